// The TextEncoding and TextConverter classes and the Encodings module.
#pragma once
#include <cstdint>

#include "object/descriptor.h"

namespace vexa {

struct TextConverterObject {
    VexaObject header;
    uint32_t sourceCode;
    uint32_t targetCode;
};

ObjectDefinition *TextEncodingDescriptor();
ObjectDefinition *TextConverterDescriptor();
ObjectDefinition *EncodingsModuleDescriptor();

// A TextEncoding for the code (base = code, UTF-8 split into base and
// format); null for kEncodingUnknown.  A new reference.
VexaObject *TextEncodingForCode(uint32_t code);

// Registers the two classes and the module.
void RegisterEncodingClasses();

}  // namespace vexa
