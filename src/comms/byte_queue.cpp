/*
 * Keeps bytes in arrival order in a deque of heap chunks, with an optional lent block read ahead
 * of them. Append writes into the last chunk: a lone small chunk grows by doubling until it
 * reaches kChunkSize, and after that full chunks are added. Peek, Take, Discard and FirstRun read
 * the lent block first, then the chunks from head_ in the front chunk. Full chunks freed by
 * Discard or Clear go to spare_ for NewChunk to reuse, and the lent block's release callback runs
 * once its last byte is discarded or the queue is cleared.
 */
#include "comms/byte_queue.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "strings/string_records.h"

namespace vexa::comms {

namespace {
constexpr size_t kSmallestChunk = 4096;
}

// The lent block is given back first, so its owner's callback runs before the chunks are freed.
ByteQueue::~ByteQueue() {
    GiveBackLent();
    for (uint8_t *c : chunks_) delete[] c;
    for (uint8_t *c : spare_) delete[] c;
}

// Spares are always full size: Recycle receives only front chunks of a queue with several chunks,
// which are full, or chunks that Clear judged full.
uint8_t *ByteQueue::NewChunk() {
    if (spare_.empty()) return new uint8_t[kChunkSize];
    uint8_t *c = spare_.back();
    spare_.pop_back();
    return c;
}

void ByteQueue::Recycle(uint8_t *chunk) {
    // One spare is enough to avoid churn when a queue fills and drains
    // around a chunk boundary; more would only hold memory.
    if (spare_.size() < 2)
        spare_.push_back(chunk);
    else
        delete[] chunk;
}

// The fields are cleared before release runs, so a callback that reaches this queue again finds no
// lent block.
void ByteQueue::GiveBackLent() {
    if (!release_) return;
    ReleaseLent release = release_;
    void *token = token_;
    lent_ = nullptr;
    lentLeft_ = 0;
    release_ = nullptr;
    token_ = nullptr;
    release(token);
}

bool ByteQueue::AppendLent(const void *bytes, size_t length, ReleaseLent release, void *token) {
    // Example: with size_ 0, 5000 lent bytes are counted in size_ and read in place through lent_,
    // with no copy.
    if (size_ != 0 || length == 0 || !release) return false;
    lent_ = static_cast<const uint8_t *>(bytes);
    lentLeft_ = length;
    release_ = release;
    token_ = token;
    size_ = length;
    return true;
}

void ByteQueue::Append(const void *bytes, size_t length) {
    auto *from = static_cast<const uint8_t *>(bytes);
    while (length > 0) {
        if (chunks_.empty()) {
            if (spare_.empty()) {
                // With no spare, the first chunk starts at 4096 and doubles until it holds length,
                // capped at kChunkSize. For example, length 10000 gives 16384.
                lastCapacity_ = kSmallestChunk;
                while (lastCapacity_ < length && lastCapacity_ < kChunkSize) lastCapacity_ *= 2;
                chunks_.push_back(new uint8_t[lastCapacity_]);
            } else {
                chunks_.push_back(NewChunk());
                lastCapacity_ = kChunkSize;
            }
            tail_ = 0;
        } else if (tail_ == lastCapacity_ && lastCapacity_ < kChunkSize) {
            // The sole small chunk grows (geometrically, so its copies
            // stay below one chunk's worth in all).
            size_t capacity = lastCapacity_ * 2;
            while (capacity < tail_ + length && capacity < kChunkSize) capacity *= 2;
            // Example: a full 16384-byte chunk and 50000 more bytes give 32768, then 65536, then
            // 131072, the first size of at least 66384. The copy keeps every offset, so head_
            // stays valid.
            capacity = std::min(capacity, kChunkSize);
            auto *grown = new uint8_t[capacity];
            std::memcpy(grown, chunks_.back(), tail_);
            delete[] chunks_.back();
            chunks_.back() = grown;
            lastCapacity_ = capacity;
        } else if (tail_ == kChunkSize) {
            // This is reached only when the last chunk is full size, so every chunk after the
            // first is kChunkSize.
            chunks_.push_back(NewChunk());
            lastCapacity_ = kChunkSize;
            tail_ = 0;
        }
        size_t n = std::min(length, lastCapacity_ - tail_);
        std::memcpy(chunks_.back() + tail_, from, n);
        tail_ += n;
        size_ += n;
        from += n;
        length -= n;
    }
}

size_t ByteQueue::Peek(void *out, size_t n) const {
    n = std::min(n, size_);
    auto *to = static_cast<uint8_t *>(out);
    // The lent bytes are copied first. offset starts at head_ for the front chunk and is 0 for
    // every chunk after it.
    size_t done = std::min(n, lentLeft_), offset = head_;
    if (done) std::memcpy(to, lent_, done);
    for (size_t i = 0; done < n; ++i) {
        // Only the last chunk ends at tail_; every earlier chunk is full.
        size_t end = i + 1 == chunks_.size() ? tail_ : kChunkSize;
        size_t part = std::min(n - done, end - offset);
        std::memcpy(to + done, chunks_[i] + offset, part);
        done += part;
        offset = 0;
    }
    return n;
}

size_t ByteQueue::Take(void *out, size_t n) {
    n = Peek(out, n);
    Discard(n);
    return n;
}

void ByteQueue::Discard(size_t n) {
    n = std::min(n, size_);
    size_ -= n;
    if (lentLeft_) {
        size_t part = std::min(n, lentLeft_);
        lent_ += part;
        lentLeft_ -= part;
        n -= part;
        if (lentLeft_ == 0) GiveBackLent();
    }
    while (n > 0) {
        // The last chunk is never popped here, even when it has been read to its end. Clear below
        // releases it once size_ reaches 0.
        size_t end = chunks_.size() == 1 ? tail_ : kChunkSize;
        size_t part = std::min(n, end - head_);
        head_ += part;
        n -= part;
        if (head_ == end && chunks_.size() > 1) {
            Recycle(chunks_.front());
            chunks_.pop_front();
            head_ = 0;
        }
    }
    if (size_ == 0) Clear();
}

const uint8_t *ByteQueue::FirstRun(size_t &length) const {
    if (size_ == 0) {
        length = 0;
        return nullptr;
    }
    // The lent block forms a run of its own, even when chunks follow it.
    if (lentLeft_) {
        length = lentLeft_;
        return lent_;
    }
    size_t end = chunks_.size() == 1 ? tail_ : kChunkSize;
    length = end - head_;
    return chunks_.front() + head_;
}

void ByteQueue::Clear() {
    GiveBackLent();
    // Only full chunks are kept for reuse; a small one is let go.
    for (uint8_t *c : chunks_) {
        // A lone chunk that never reached kChunkSize is freed instead of kept, so spare_ holds
        // only full-size chunks.
        if (chunks_.size() == 1 && lastCapacity_ < kChunkSize)
            delete[] c;
        else
            Recycle(c);
    }
    chunks_.clear();
    head_ = tail_ = size_ = 0;
    lastCapacity_ = 0;
}

VexaString *TakeBytes(ByteQueue &queue, size_t count, uint32_t encoding, bool take) {
    count = std::min(count, queue.Size());
    if (count == 0) return nullptr;
    // A string may not be longer than its 32-bit length field says.
    count = std::min<size_t>(count, 0x7FFFFFFF);
    // The bytes are gathered into this buffer first because they may span the lent block and
    // several chunks.
    std::vector<uint8_t> bytes(count);
    if (take)
        queue.Take(bytes.data(), count);
    else
        queue.Peek(bytes.data(), count);
    return StringCreate(bytes.data(), uint32_t(count), encoding);
}

}  // namespace vexa::comms
