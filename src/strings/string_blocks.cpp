#include "strings/string_blocks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/platform_thread_id.h"
#include "process/state.h"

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
// The owner thread's lists, with their lengths; the others' lists, under
// the string lock.
FreeBlock *gOwnFree[kClasses];
uint32_t gOwnFreeCount[kClasses];
FreeBlock *gSharedFree[kClasses];

// Blocks another thread made and the owner freed stay on the owner's lists
// up to this many bytes per size class; beyond it they go back to the
// shared lists, so that a thread that makes strings the owner drops does
// not cut new chunks for ever while the owner hoards the old blocks.
constexpr size_t kOwnListBytes = 256 * 1024;

inline size_t ClassOf(size_t size) { return (size + kGrain - 1) / kGrain - 1; }
inline uint32_t OwnLimit(size_t cls) { return uint32_t(kOwnListBytes / ((cls + 1) * kGrain)); }

// Adds a new chunk's blocks to `list`; answers how many (0: no memory).
uint32_t Refill(FreeBlock *&list, size_t cls) {
    // Chunks are kept for the life of the process: their blocks circulate.
    size_t blockSize = (cls + 1) * kGrain;
    auto *chunk = static_cast<unsigned char *>(std::malloc(kChunkBytes));
    if (!chunk) return 0;
    uint32_t n = 0;
    for (size_t at = 0; at + blockSize <= kChunkBytes; at += blockSize, ++n) {
        auto *b = reinterpret_cast<FreeBlock *>(chunk + at);
        b->next = list;
        list = b;
    }
    return n;
}

// The owner's list of `cls` is empty: it takes over what the other threads
// gave back, or cuts a new chunk.
bool RefillOwn(size_t cls) {
    FreeBlock *taken;
    {
        StringLockGuard guard;
        taken = gSharedFree[cls];
        gSharedFree[cls] = nullptr;
    }
    if (!taken) {
        gOwnFreeCount[cls] = Refill(gOwnFree[cls], cls);
        return gOwnFreeCount[cls] != 0;
    }
    uint32_t n = 0;
    for (FreeBlock *b = taken; b; b = b->next) ++n;
    gOwnFree[cls] = taken;
    gOwnFreeCount[cls] = n;
    return true;
}

}  // namespace

namespace detail {
uint32_t gStringOwnerThread;

uint32_t ClaimStringOwnerThread() {
    // The first thread to ask becomes the owner, for good.
    static std::atomic<uint32_t> owner{0};
    uint32_t first = owner.load(std::memory_order_acquire);
    if (first == 0) {
        uint32_t id = platform::CurrentThreadIdFast();
        if (owner.compare_exchange_strong(first, id, std::memory_order_acq_rel)) {
            first = id;
            gStringOwnerThread = id;  // read by the owner alone before the call
        }
    }
    return first;
}
}  // namespace detail

namespace {
// The owner thread keeps its memo here, found without the thread-local
// lookup.
TextPositionMemo gFirstThreadMemo;
}  // namespace

TextPositionMemo &LastTextPosition() {
    if (!StringBlocksNeedLock()) return gFirstThreadMemo;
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
    FreeBlock *b;
    if (!StringBlocksNeedLock()) {
        if (!gOwnFree[cls] && !RefillOwn(cls)) return nullptr;
        b = gOwnFree[cls];
        gOwnFree[cls] = b->next;
        --gOwnFreeCount[cls];
        return b;
    }
    if (!gSharedFree[cls] && Refill(gSharedFree[cls], cls) == 0) return nullptr;
    b = gSharedFree[cls];
    gSharedFree[cls] = b->next;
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
    if (!StringBlocksNeedLock()) {
        if (gOwnFreeCount[cls] < OwnLimit(cls)) {
            b->next = gOwnFree[cls];
            gOwnFree[cls] = b;
            ++gOwnFreeCount[cls];
            return;
        }
        StringLockGuard guard;
        b->next = gSharedFree[cls];
        gSharedFree[cls] = b;
        return;
    }
    b->next = gSharedFree[cls];
    gSharedFree[cls] = b;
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
