// Memory for string records.  Short strings come and go at a high rate
// (every join, cut and conversion makes one), so small blocks are recycled
// through free lists instead of going to the C heap each time.
//
// The thread that first makes a string (the program's own, where all
// compiled code runs) keeps free lists of its own, which it uses without
// the string lock: an interlocked exchange to take the lock would cost as
// much as the rest of a short join.  Every other thread (a plugin's own)
// uses shared lists under the lock.  So the three calls expect the string
// lock to be held unless StringBlocksNeedLock() says no.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/platform_thread_id.h"
#include "vexa.h"

namespace vexa {

namespace detail {
extern uint32_t gStringOwnerThread;
uint32_t ClaimStringOwnerThread();
}  // namespace detail

// True on every thread but the one that owns the private free lists.
inline bool StringBlocksNeedLock() {
    uint32_t id = platform::CurrentThreadIdFast();
    if (id == detail::gStringOwnerThread) return false;
    return id != detail::ClaimStringOwnerThread();
}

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
