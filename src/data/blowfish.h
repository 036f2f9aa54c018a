// The built-in _Blowfish class: the Blowfish block cipher (64-bit blocks,
// 16 rounds) keyed from a string, one block at a time or over a MemoryBlock.
#pragma once
#include <cstdint>

#include "object/descriptor.h"

namespace vexa {

// Field order is what compiled code sees after the header: 4,192 bytes.
struct BlowfishObject {
    VexaObject header;
    uint32_t s[4][256];
    uint32_t p[18];
};
static_assert(sizeof(BlowfishObject) == 4192, "compiled code expects 4,192-byte instances");

ObjectDefinition *BlowfishDescriptor();

inline BlowfishObject *AsBlowfish(VexaObject *o) { return reinterpret_cast<BlowfishObject *>(o); }

// The untouched start tables (the fractional hex digits of pi).
const uint32_t *BlowfishStartP();           // 18 words
const uint32_t *BlowfishStartS(int box);    // 256 words

void BlowfishEncipherBlock(const BlowfishObject *b, uint32_t &xl, uint32_t &xr);
void BlowfishDecipherBlock(const BlowfishObject *b, uint32_t &xl, uint32_t &xr);
// Key schedule from raw key bytes; an empty key is the caller's to refuse.
void BlowfishSetKey(BlowfishObject *b, const uint8_t *key, uint32_t length);

}  // namespace vexa

extern "C" void RegisterBlowfishClass();
