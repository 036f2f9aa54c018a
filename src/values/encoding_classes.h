// The TextEncoding and TextConverter classes and the Encodings module.
#pragma once
#include <cstdint>
#include <vector>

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

// The UTF-8, UTF-16 and ASCII objects, made once on first use and shared
// for the process's life (null where not made yet).
std::vector<VexaObject *> SharedTextEncodings();

// Registers the two classes and the module.
void RegisterEncodingClasses();

}  // namespace vexa
