// Memory for string records.  Short strings come and go at a high rate
// (every join, cut and conversion makes one), so small blocks are recycled
// through free lists instead of going to the C heap each time.
// All three calls expect the string lock to be held.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vexa.h"

namespace vexa {

void *AllocateStringBlock(size_t size);
void FreeStringBlock(void *block, size_t size);
// Moves the block to one of `newSize` bytes, keeping the first `keep` bytes.
void *ResizeStringBlock(void *block, size_t oldSize, size_t newSize, size_t keep);
// Where the character-position functions last were in a text (its bytes
// at p, n of them, in `encoding`): character `index` starts at byte
// `position`, and the text holds `count` characters (-1: not counted).  A
// loop over a text's characters then walks each byte once, not once per
// character.  Freeing or moving a string block and writing into a record
// in place forget it.
struct TextPositionMemo {
    const unsigned char *p;
    uint32_t n;
    uint32_t encoding;
    int64_t index;
    uint32_t position;
    int64_t count;
};
TextPositionMemo &LastTextPosition();
// Forgets the memo when its text lies in [block, block + size).
void ForgetTextPositionIn(const void *block, size_t size);

// Blocks above this size come from the C heap and are freed whatever size
// the caller names; below it the size picks the free list.
inline constexpr size_t kLargestRecycledStringBlock = VEXA_STRING_RECYCLED_BLOCK;
// Recycled blocks come in multiples of this size.
inline constexpr size_t kStringBlockGrain = VEXA_STRING_BLOCK_GRAIN;

// Whether a recycled block of `oldSize` bytes also holds `newSize`: both
// fall in its size class, so resizing leaves it where it is.
inline bool RecycledBlockHolds(size_t oldSize, size_t newSize) {
    return oldSize <= kLargestRecycledStringBlock && newSize <= kLargestRecycledStringBlock &&
           (oldSize + kStringBlockGrain - 1) / kStringBlockGrain == (newSize + kStringBlockGrain - 1) / kStringBlockGrain;
}

}  // namespace vexa
