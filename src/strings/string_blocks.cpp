#include "strings/string_blocks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/platform_thread_id.h"

namespace vexa {

namespace {

constexpr size_t kGrain = kStringBlockGrain;
constexpr size_t kClasses = 16;  // blocks of 16 … 256 bytes: most text lines as well as words
constexpr size_t kLargest = kGrain * kClasses;
static_assert(kLargest == kLargestRecycledStringBlock, "the recycled sizes end where the header says");
constexpr size_t kChunkBytes = 16384;

struct FreeBlock {
    FreeBlock *next;
};
FreeBlock *gFree[kClasses];

inline size_t ClassOf(size_t size) { return (size + kGrain - 1) / kGrain - 1; }

bool Refill(size_t cls) {
    // Chunks are kept for the life of the process: their blocks circulate.
    size_t blockSize = (cls + 1) * kGrain;
    auto *chunk = static_cast<unsigned char *>(std::malloc(kChunkBytes));
    if (!chunk) return false;
    for (size_t at = 0; at + blockSize <= kChunkBytes; at += blockSize) {
        auto *b = reinterpret_cast<FreeBlock *>(chunk + at);
        b->next = gFree[cls];
        gFree[cls] = b;
    }
    return true;
}

}  // namespace

namespace {
// The first thread to look (the program's own, in practice) keeps its memo
// here, found without the thread-local lookup.
TextPositionMemo gFirstThreadMemo;
std::atomic<uint32_t> gFirstThreadId{0};
}  // namespace

TextPositionMemo &LastTextPosition() {
    uint32_t id = platform::CurrentThreadIdFast();
    uint32_t first = gFirstThreadId.load(std::memory_order_relaxed);
    if (id == first) return gFirstThreadMemo;
    if (first == 0 && gFirstThreadId.compare_exchange_strong(first, id)) return gFirstThreadMemo;
    // One per operating-system thread: a plugin's own threads may cut text too.
    static thread_local TextPositionMemo memo;
    return memo;
}

void ForgetTextPositionIn(const void *block, size_t size) {
    TextPositionMemo &memo = LastTextPosition();
    auto *from = static_cast<const unsigned char *>(block);
    if (memo.p && memo.p >= from && memo.p < from + size) memo.p = nullptr;
}

void *AllocateStringBlock(size_t size) {
    if (size > kLargest) return std::malloc(size);
    size_t cls = ClassOf(size);
    if (!gFree[cls] && !Refill(cls)) return nullptr;
    FreeBlock *b = gFree[cls];
    gFree[cls] = b->next;
    return b;
}

void FreeStringBlock(void *block, size_t size) {
    if (!block) return;
    ForgetTextPositionIn(block, size);
    if (size > kLargest) {
        std::free(block);
        return;
    }
    auto *b = static_cast<FreeBlock *>(block);
    size_t cls = ClassOf(size);
    b->next = gFree[cls];
    gFree[cls] = b;
}

void *ResizeStringBlock(void *block, size_t oldSize, size_t newSize, size_t keep) {
    ForgetTextPositionIn(block, oldSize);
    if (oldSize > kLargest && newSize > kLargest) return std::realloc(block, newSize);
    if (RecycledBlockHolds(oldSize, newSize)) return block;
    void *moved = AllocateStringBlock(newSize);
    if (!moved) return nullptr;
    std::memcpy(moved, block, keep < newSize ? keep : newSize);
    FreeStringBlock(block, oldSize);
    return moved;
}

}  // namespace vexa
