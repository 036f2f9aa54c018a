#include "comms/byte_queue.h"

#include <algorithm>
#include <cstring>

namespace vexa::comms {

ByteQueue::~ByteQueue() {
    for (uint8_t *c : chunks_) delete[] c;
    for (uint8_t *c : spare_) delete[] c;
}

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

void ByteQueue::Append(const void *bytes, size_t length) {
    auto *from = static_cast<const uint8_t *>(bytes);
    while (length > 0) {
        if (chunks_.empty() || tail_ == kChunkSize) {
            chunks_.push_back(NewChunk());
            tail_ = 0;
        }
        size_t n = std::min(length, kChunkSize - tail_);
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
    size_t done = 0, offset = head_;
    for (size_t i = 0; done < n; ++i) {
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
    while (n > 0) {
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
    size_t end = chunks_.size() == 1 ? tail_ : kChunkSize;
    length = end - head_;
    return chunks_.front() + head_;
}

void ByteQueue::Clear() {
    for (uint8_t *c : chunks_) Recycle(c);
    chunks_.clear();
    head_ = tail_ = size_ = 0;
}

}  // namespace vexa::comms
