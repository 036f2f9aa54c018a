// Memory for string records.  Short strings come and go at a high rate
// (every join, cut and conversion makes one), so small blocks are recycled
// through free lists instead of going to the C heap each time.
// All three calls expect the string lock to be held.
#pragma once
#include <cstddef>

namespace vexa {

void *AllocateStringBlock(size_t size);
void FreeStringBlock(void *block, size_t size);
// Moves the block to one of `newSize` bytes, keeping the first `keep` bytes.
void *ResizeStringBlock(void *block, size_t oldSize, size_t newSize, size_t keep);
// Blocks above this size come from the C heap and are freed whatever size
// the caller names; below it the size picks the free list.
inline constexpr size_t kLargestRecycledStringBlock = 256;

}  // namespace vexa
