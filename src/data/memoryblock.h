// The built-in MemoryBlock class: a byte buffer read and written at byte
// offsets in either byte order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "object/descriptor.h"

namespace vexa {

// Field order is what compiled code and the debugger see after the header.
struct MemoryBlockObject {
    VexaObject header;
    int32_t size;       // 0 for a wrapped pointer
    uint8_t *data;      // null for an empty owned block
    uint8_t owned;      // the block allocated data and frees it
    uint8_t littleEndian;
};

// Other floors read blocks through the SDK's copy of this layout.
static_assert(sizeof(MemoryBlockObject) == sizeof(VexaMemoryBlock) &&
                  offsetof(MemoryBlockObject, data) == offsetof(VexaMemoryBlock, data) &&
                  offsetof(MemoryBlockObject, owned) == offsetof(VexaMemoryBlock, owned) &&
                  offsetof(MemoryBlockObject, littleEndian) == offsetof(VexaMemoryBlock, littleEndian),
              "the SDK's MemoryBlock layout");

ObjectDefinition *MemoryBlockDescriptor();

inline MemoryBlockObject *AsMemoryBlock(VexaObject *o) { return reinterpret_cast<MemoryBlockObject *>(o); }

}  // namespace vexa

extern "C" void RegisterMemoryBlockClass();
