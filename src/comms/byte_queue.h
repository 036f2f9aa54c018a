// A FIFO of bytes for the sockets' receive and send queues: chunks of
// 1 MiB in a list, emptied chunks kept for reuse, no upper size limit.
// The first chunk of an empty queue starts small and grows to full size
// before a second one is added, so a thousand connections that each hold
// a kilobyte do not hold a gigabyte.  A large block that is immutable
// while its owner keeps it (a string) may be lent to an empty queue
// instead of copied: it is read in place and given back when drained.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "vexa.h"

namespace vexa::comms {

class ByteQueue {
public:
    static constexpr size_t kChunkSize = 0x100000;

    ByteQueue() = default;
    ~ByteQueue();
    ByteQueue(const ByteQueue &) = delete;
    ByteQueue &operator=(const ByteQueue &) = delete;

    // Called with the token when the queue is done with a lent block.
    using ReleaseLent = void (*)(void *token);

    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    void Append(const void *bytes, size_t length);
    // Only into an empty queue; false (nothing taken) otherwise.  The
    // bytes come first, before anything appended later.
    bool AppendLent(const void *bytes, size_t length, ReleaseLent release, void *token);
    // Copies the first min(n, Size()) bytes without taking them.
    size_t Peek(void *out, size_t n) const;
    size_t Take(void *out, size_t n);
    void Discard(size_t n);
    // The first contiguous run of bytes (null when empty).
    const uint8_t *FirstRun(size_t &length) const;
    void Clear();
    size_t SpareChunks() const { return spare_.size(); }

private:
    uint8_t *NewChunk();
    void Recycle(uint8_t *chunk);
    void GiveBackLent();

    std::deque<uint8_t *> chunks_;
    size_t head_ = 0;  // read offset in the first chunk
    size_t tail_ = 0;  // fill of the last chunk
    size_t lastCapacity_ = 0;  // below kChunkSize only while the last chunk is the only one
    size_t size_ = 0;
    std::vector<uint8_t *> spare_;
    // The lent block: its unread bytes precede the chunks.
    const uint8_t *lent_ = nullptr;
    size_t lentLeft_ = 0;
    ReleaseLent release_ = nullptr;
    void *token_ = nullptr;
};

// What Read, ReadAll and Lookahead of the sockets and serial ports return:
// the first min(count, Size()) bytes as a string tagged with `encoding`,
// taken from the queue or (take false) only copied; null when none.
VexaString *TakeBytes(ByteQueue &queue, size_t count, uint32_t encoding, bool take);

}  // namespace vexa::comms
