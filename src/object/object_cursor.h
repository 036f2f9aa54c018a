// ObjectCursor: a built-in class whose objects come one by one from its
// "NextObject" event.
#pragma once
#include <cstdint>

#include "object/descriptor.h"

namespace vexa {

struct ObjectCursorObject {
    VexaObject header;
    VexaObject **items;  // obtained so far, each with a reference
    int32_t count;
    int32_t capacity;
    int32_t exhausted;
};

ObjectDefinition *ObjectCursorDescriptor();

}  // namespace vexa
