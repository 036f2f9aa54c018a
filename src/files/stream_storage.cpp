// The three storage mechanisms behind the stream classes.
#include "files/stream_storage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "files/stream_support.h"
#include "platform/platform_files.h"
#include "process/report.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// The source name put into the assertion reports from OpenTemporary.
constexpr const char *kDataFileSource = "Universal/DataFile";
// Stored into lastError when a memory block cannot grow to the needed size.
constexpr uint32_t kNotEnoughMemory = 8;
// Stored into lastError when a data file call comes without an open handle.
constexpr uint32_t kInvalidHandle = 6;

// The block's fields as compiled code sees them.
VexaMemoryBlock *AsMemoryBlock(VexaObject *o) { return reinterpret_cast<VexaMemoryBlock *>(o); }

// The file I/O lock for the length of one call.
struct FileLockGuard {
    // Takes the lock for exactly one scope. Copying is deleted so each guard leaves the lock
    // exactly once.
    FileLockGuard() { EnterFileLock(); }
    ~FileLockGuard() { LeaveFileLock(); }
    FileLockGuard(const FileLockGuard &) = delete;
    FileLockGuard &operator=(const FileLockGuard &) = delete;
};

}  // namespace

// The default for storage types that have no system handle.
int32_t StreamStorage::GetHandle(int32_t) { return -1; }

// Copies the prefix and then reads up to count bytes, growing the buffer as it goes, and builds
// one string in the given encoding. It stops at the first short read. On allocation failure it
// sets outOfMemory and returns null.
VexaString *ReadString(StreamStorage *storage, const uint8_t *prefix, uint32_t prefixLength, uint32_t count,
                       uint32_t encoding, bool *outOfMemory) {
    *outOfMemory = false;
    // The first piece is what the storage says it still holds (a block over
    // foreign memory says 4 GB: the piece is then what was asked).
    uint64_t length = storage->GetLength(), position = storage->GetPosition();
    uint64_t there = length > position ? length - position : 0;
    // Example: 100000 bytes there with count 10000 gives a piece of 10000. Only 2000 there with
    // count 10000 gives 4096.
    uint32_t piece = uint32_t(std::clamp<uint64_t>(there, 4096, count ? count : 1));
    size_t capacity = size_t(prefixLength) + (count ? piece : 0);
    // Asks for at least one byte, so malloc is never asked for 0.
    auto *bytes = static_cast<uint8_t *>(std::malloc(capacity ? capacity : 1));
    if (!bytes) {
        *outOfMemory = true;
        return nullptr;
    }
    if (prefixLength) std::memcpy(bytes, prefix, prefixLength);
    size_t size = prefixLength;
    while (count) {
        if (size == capacity) {
            // Doubles the capacity, adding at least 4096 but never more than the bytes still
            // wanted. Example: capacity 4096 with 10000 still wanted grows to 8192.
            size_t more = std::min<size_t>(count, std::max<size_t>(capacity, 4096));
            auto *grown = static_cast<uint8_t *>(std::realloc(bytes, capacity + more));
            if (!grown) {
                std::free(bytes);
                *outOfMemory = true;
                return nullptr;
            }
            bytes = grown;
            capacity += more;
        }
        // Limited both to the free room and to the bytes still wanted.
        uint32_t want = uint32_t(std::min<size_t>(count, capacity - size)), got = 0;
        storage->Read(bytes + size, want, &got);
        size += got;
        count -= got;
        // A short read means the storage has nothing more, so the string keeps what arrived.
        if (got < want) break;
    }
    VexaString *s = StringCreate(bytes, uint32_t(size), encoding);
    std::free(bytes);
    return s;
}

// --- data file ----------------------------------------------------------------------

// Closes a temporary file when the image's entry routine has returned.
class DataFile::TemporaryHolder final : public CleanupHolder {
public:
    // The link runs both ways. The holder's destructor unhooks itself from the file before closing
    // it, and the file's Close calls Forget before deleting the holder, so neither side deletes or
    // closes the other twice.
    explicit TemporaryHolder(DataFile *file) : file_(file) {}
    ~TemporaryHolder() override {
        if (!file_) return;
        // Cleared before Close, which would otherwise delete this holder while it is being
        // destroyed.
        file_->holder_ = nullptr;
        file_->Close();
    }
    void Forget() { file_ = nullptr; }

private:
    DataFile *file_;
};

DataFile::~DataFile() { Close(); }

void DataFile::Destroy() { delete this; }

// Returns true only when error is 0, so !Fail(x) reads as "x failed". A zero error leaves an
// earlier lastError in place.
bool DataFile::Fail(uint32_t error) {
    if (error) lastError = int32_t(error);
    return error == 0;
}

bool DataFile::Read(void *buffer, uint32_t count, uint32_t *bytesRead) {
    // Zeroed first, so every early return reports 0 bytes.
    if (bytesRead) *bytesRead = 0;
    // An empty read succeeds even without a handle.
    if (count == 0) return true;
    if (!handle_) return Fail(kInvalidHandle);
    uint32_t n = 0;
    uint32_t error;
    {
        FileLockGuard lock;
        error = buffering_ ? ReadBuffered(static_cast<uint8_t *>(buffer), count, &n)
                           : platform::ReadDataFile(handle_, buffer, count, &n);
    }
    // Set after the lock is released: got counts from the buffer and the file together.
    if (bytesRead) *bytesRead = n;
    return Fail(error);
}

// Under the file lock.  What the buffer holds first, then one read of the
// file: into the buffer, or straight to the caller when the rest would not
// fit.  Each read of the file fetches twice as much as the one before, up
// to the whole buffer, so a file read a little here and there does not pay
// for a full buffer each time.
uint32_t DataFile::ReadBuffered(uint8_t *to, uint32_t count, uint32_t *bytesRead) {
    // Serve what the buffer still holds first.
    uint32_t n = std::min(count, bufferFill_ - bufferIndex_);
    if (n) std::memcpy(to, buffer_ + bufferIndex_, n);
    bufferIndex_ += n;
    *bytesRead = n;
    // Fully served from the buffer, so no file read is needed.
    if (n == count) return 0;

    // A known buffer position means the file now sits at bufferStart_ + bufferFill_, so the empty
    // buffer restarts there. Otherwise the system is asked where the file stands.
    if (bufferKnown_) {
        bufferStart_ += bufferFill_;
        bufferFill_ = bufferIndex_ = 0;
    } else {
        uint64_t position = 0;
        if (uint32_t e = platform::DataFilePosition(handle_, &position)) return e;
        BufferAt(position);
    }
    // Allocated on first need. If the allocation fails, reads bypass the buffer instead of
    // failing.
    if (!buffer_) buffer_ = new (std::nothrow) uint8_t[kReadBufferSize];

    uint32_t rest = count - n, got = 0;
    uint32_t e;
    // Example: with refillSize_ at R, a remainder of R or more goes straight to the caller and
    // leaves the buffer empty.
    if (rest >= refillSize_ || !buffer_) {
        e = platform::ReadDataFile(handle_, to + n, rest, &got);
        // Advances with the bytes read, so bufferStart_ keeps matching the file position while the
        // buffer stays empty.
        bufferStart_ += got;
        *bytesRead = n + got;
    } else {
        e = platform::ReadDataFile(handle_, buffer_, refillSize_, &got);
        bufferFill_ = got;
        // The buffer may hold more than was asked for; bufferIndex_ marks where the caller
        // stopped.
        bufferIndex_ = std::min(rest, got);
        std::memcpy(to + n, buffer_, bufferIndex_);
        *bytesRead = n + bufferIndex_;
    }
    // Goes R, 2R, 4R and so on, capped at kReadBufferSize.
    refillSize_ = std::min(refillSize_ * 2, kReadBufferSize);
    if (e) ForgetBuffer();  // where a failed read leaves the handle is the system's to say
    return e;
}

// Marks the file position as known with an empty buffer and starts the refill size over at
// kFirstRefillSize.
void DataFile::BufferAt(uint64_t position) {
    bufferKnown_ = true;
    bufferStart_ = position;
    bufferFill_ = bufferIndex_ = 0;
    refillSize_ = kFirstRefillSize;
}

void DataFile::ForgetBuffer() {
    // Resets the counters through BufferAt, then marks the position unknown, so the next buffered
    // read asks the system.
    BufferAt(0);
    bufferKnown_ = false;
}

// Read-ahead leaves the system's position past the logical one. Example: a buffer from 1000 filled
// with 512 bytes, of which 100 were read, leaves the file at 1512, and this seeks back to 1100.
bool DataFile::DropBuffer() {
    if (!bufferKnown_) return true;
    uint64_t position = bufferStart_ + bufferIndex_;
    // No seek is needed when every buffered byte was consumed, since the file already sits at the
    // logical position.
    if (bufferIndex_ < bufferFill_ && !Fail(platform::SetDataFilePosition(handle_, position))) {
        ForgetBuffer();
        return false;
    }
    BufferAt(position);
    return true;
}

bool DataFile::Write(const void *buffer, uint32_t count) {
    if (count == 0) return true;
    if (!handle_) return Fail(kInvalidHandle);
    FileLockGuard lock;
    // Dropped first, so the write lands at the logical position and not after the read-ahead.
    if (!DropBuffer()) return false;
    if (!Fail(platform::WriteDataFile(handle_, buffer, count))) {
        ForgetBuffer();
        return false;
    }
    // Writes bypass the buffer, so only the known position moves forward.
    if (bufferKnown_) bufferStart_ += count;
    return true;
}

void DataFile::Close() {
    FileLockGuard lock;
    // Buffering is off after a close until Create, Open or OpenTemporary turns it on again.
    ForgetBuffer();
    delete[] buffer_;
    buffer_ = nullptr;
    buffering_ = false;
    // Detached before deleting, so the holder's destructor does not call Close again.
    if (holder_) {
        TemporaryHolder *h = holder_;
        holder_ = nullptr;
        h->Forget();
        delete h;
    }
    // When inner_ is set, it is deleted instead of the handle being closed.
    if (inner_) {
        delete inner_;
        inner_ = nullptr;
    } else if (handle_) {
        platform::CloseDataFile(handle_);
    }
    handle_ = nullptr;
}

bool DataFile::AtEnd() {
    FileLockGuard lock;
    // Unread bytes in the buffer are bytes before the end.
    if (bufferIndex_ < bufferFill_) return false;
    // Compares the logical position against the length the system reports.
    return GetPosition() >= GetLength();
}

void DataFile::SetPosition(uint64_t position) {
    if (!handle_) return;
    FileLockGuard lock;
    // A plain seek needs no DropBuffer, because the target is absolute. On success a buffered file
    // restarts its buffer there; on failure or without buffering the position becomes unknown.
    if (Fail(platform::SetDataFilePosition(handle_, position)) && buffering_)
        BufferAt(position);
    else
        ForgetBuffer();
}

uint64_t DataFile::GetPosition() {
    if (!handle_) return 0;
    FileLockGuard lock;
    // The logical position, which can be behind where the system's handle stands.
    if (bufferKnown_) return bufferStart_ + bufferIndex_;
    uint64_t position = 0;
    Fail(platform::DataFilePosition(handle_, &position));
    return position;
}

uint64_t DataFile::GetLength() {
    if (!handle_) return 0;
    uint64_t length = 0;
    FileLockGuard lock;
    // Writes are never buffered, so the system's length is already current.
    Fail(platform::DataFileLength(handle_, &length));
    return length;
}

bool DataFile::SetLength(uint64_t length) {
    if (!handle_) return Fail(kInvalidHandle);
    FileLockGuard lock;
    // The buffer is dropped and forgotten before the position is moved, so no stale read-ahead
    // survives the change of length.
    if (!DropBuffer()) return false;
    ForgetBuffer();
    uint64_t old = 0;
    if (!Fail(platform::DataFilePosition(handle_, &old))) return false;
    if (!Fail(platform::SetDataFilePosition(handle_, length))) return false;
    // The result tells whether the cut worked. A failed restore of the old position is still
    // recorded in lastError.
    bool ended = Fail(platform::EndDataFileHere(handle_));
    // Restores the position, which may now lie past the new end.
    Fail(platform::SetDataFilePosition(handle_, old));
    return ended;
}

void DataFile::Flush() {
    if (!handle_) return;
    FileLockGuard lock;
    // Brings the system position back to the logical one before flushing.
    DropBuffer();
    Fail(platform::FlushDataFile(handle_));
}

// Answers -1 without a handle or for an unknown type. kCFile and kCDescriptor ask the platform for
// a new object over the same handle.
int32_t DataFile::GetHandle(int32_t type) {
    if (!handle_) return -1;
    {
        // The caller may now move or change the file behind the stream's back.
        FileLockGuard lock;
        DropBuffer();
        ForgetBuffer();
        // Stays off until the file is opened again through Create, Open or OpenTemporary.
        buffering_ = false;
    }
    switch (type) {
    case kWin32Handle: return int32_t(reinterpret_cast<intptr_t>(handle_));
    case kCFile: return int32_t(reinterpret_cast<intptr_t>(platform::NewCFileForHandle(handle_)));
    case kCDescriptor: return platform::NewDescriptorForHandle(handle_);
    default: return -1;
    }
}

bool DataFile::Create(const std::u16string &path) {
    Close();
    if (!Fail(platform::CreateDataFile(path, &handle_))) return false;
    created = true;
    // Buffering is turned on only after a successful create, together with created.
    buffering_ = true;
    return true;
}

bool DataFile::Open(const std::u16string &path, uint32_t mode) {
    Close();
    // Buffering is on exactly when the open succeeded.
    buffering_ = Fail(platform::OpenDataFile(path, mode, &handle_));
    return buffering_;
}

// A C file is turned into a descriptor and a descriptor into a handle, then stored. Buffering
// stays off because Close cleared it. A failed conversion returns false before any Close, so the
// current file stays open.
bool DataFile::Attach(intptr_t value, int32_t type) {
    switch (type) {
    case kWin32Handle:
        Close();
        handle_ = reinterpret_cast<void *>(value);
        return true;
    case kCFile: {
        int descriptor = platform::DescriptorOfCFile(reinterpret_cast<void *>(value));
        return descriptor != -1 && Attach(descriptor, kCDescriptor);
    }
    case kCDescriptor: {
        void *h = platform::HandleOfDescriptor(int(value));
        return h && Attach(reinterpret_cast<intptr_t>(h), kWin32Handle);
    }
    default: return false;
    }
}

bool DataFile::OpenTemporary(const std::u16string &path) {
    Close();
    std::u16string name = path;
    // given decides whether the platform creates a fresh name or uses the path that was passed.
    bool given = !name.empty();
    if (!given) {
        int failedStep = 0;
        name = platform::NewTemporaryDataFilePath(&failedStep);
        if (failedStep == 1) FailedAssertion(kDataFileSource, 320, "0 != ::GetTempPathW( _MAX_PATH, dir )");
        if (failedStep == 2)
            FailedAssertion(kDataFileSource, 321, "0 != ::GetTempFileNameW( dir, L\"vxt\", 0, filePath )");
        // Either failed step was already reported above; no handle has been opened.
        if (failedStep) return false;
    }
    // A named temporary file starts empty like a fresh one.
    if (!Fail(platform::OpenTemporaryDataFile(name, given, &handle_))) return false;
    // Created only after a successful open; Close unhooks and deletes it.
    holder_ = new TemporaryHolder(this);
    buffering_ = true;
    return true;
}

void DataFile::Adopt(DataFileInner *inner) {
    Close();
    // Set after Close, which would otherwise delete the new inner_ again.
    inner_ = inner;
}

// --- string ------------------------------------------------------------------------------

StringStorage::StringStorage(VexaString *s) : string_(RuntimeLockString(s)), size_(StringLength(s)) {}

// The string is locked in the constructor and unlocked here through Close.
StringStorage::~StringStorage() { Close(); }

void StringStorage::Destroy() { delete this; }

bool StringStorage::Read(void *buffer, uint32_t count, uint32_t *bytesRead) {
    if (bytesRead) *bytesRead = 0;
    // At or past the end this returns false with 0 bytes, unlike DataFile, which reports a short
    // read as success.
    if (position_ >= size_) return false;
    // Example: 10 bytes at position 7 with a count of 5 copies 3.
    uint32_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, StringBytes(string_) + position_, n);
    position_ += n;
    if (bytesRead) *bytesRead = n;
    return true;
}

bool StringStorage::Write(const void *, uint32_t) {
    lastError = kStorageUnsupported;
    return false;
}

void StringStorage::Close() {
    RuntimeUnlockString(string_);
    string_ = nullptr;
    size_ = 0;
    position_ = 0;
}

bool StringStorage::AtEnd() { return position_ >= size_; }
// Clamped to the size: 100 on a 10-byte string gives 10.
void StringStorage::SetPosition(uint64_t position) { position_ = uint32_t(std::min<uint64_t>(position, size_)); }
uint64_t StringStorage::GetLength() { return size_; }
bool StringStorage::SetLength(uint64_t) {
    lastError = kStorageUnsupported;
    return false;
}
uint64_t StringStorage::GetPosition() { return position_; }

// --- memory block ----------------------------------------------------------------------

namespace {
// Growth adds the current size clamped to between these bounds: a 100-byte block grows by 100, a
// 10-byte block by 32.
constexpr uint32_t kMinimumGrowth = 32;
constexpr uint32_t kMaximumGrowth = 1048576;
// Reported as the length of a block whose size is not known.
constexpr uint32_t kUnknownLength = 0xFFFFFFFFu;
}  // namespace

MemoryBlockStorage::MemoryBlockStorage(VexaObject *block) : block_(block) {
    RuntimeLockObject(block_);
    // Both start at the block's size, or at 0 when the size is not known.
    length_ = seenSize_ = uint32_t(BlockSize());
}

MemoryBlockStorage::~MemoryBlockStorage() { Close(); }

void MemoryBlockStorage::Destroy() { delete this; }

// The size is known only for an owned block. Over foreign memory, reads and writes are not
// bounded.
bool MemoryBlockStorage::SizeKnown() const { return block_ && AsMemoryBlock(block_)->owned; }
int32_t MemoryBlockStorage::BlockSize() const { return SizeKnown() ? AsMemoryBlock(block_)->size : 0; }
bool MemoryBlockStorage::BlockLittleEndian() const { return block_ && AsMemoryBlock(block_)->littleEndian; }

// length_ is the written extent and seenSize_ the last block size seen. When the program resizes
// the block, length_ is reset to the new size. Example: a written length of 10 in a block the
// program set to 20 becomes 20.
void MemoryBlockStorage::FollowBlock() {
    if (!SizeKnown()) return;
    uint32_t size = uint32_t(BlockSize());
    if (size == seenSize_) return;
    length_ = seenSize_ = size;
}

bool MemoryBlockStorage::Read(void *buffer, uint32_t count, uint32_t *bytesRead) {
    if (bytesRead) *bytesRead = 0;
    // Missing data fails even for a zero count.
    if (!block_ || !AsMemoryBlock(block_)->data) return false;
    FollowBlock();
    uint32_t n = count;
    if (SizeKnown()) n = position_ >= length_ ? 0 : std::min(count, length_ - position_);
    // Zero bytes available is a success only when zero were asked for.
    if (n == 0) return count == 0;
    std::memcpy(buffer, AsMemoryBlock(block_)->data + position_, n);
    position_ += n;
    if (bytesRead) *bytesRead = n;
    return true;
}

bool MemoryBlockStorage::Write(const void *buffer, uint32_t count) {
    if (!block_) return false;
    if (count == 0) return true;
    FollowBlock();
    if (SizeKnown()) {
        uint64_t end = uint64_t(position_) + count;
        uint32_t size = uint32_t(BlockSize());
        // Also grows when the write ends exactly at the block's size, leaving spare room.
        if (end >= size) {
            // Example: size 100, position 90, count 20 gives end 110 and grown 200. Size 0 with
            // count 50 gives 32, which is below 50, so 82.
            uint64_t grown = uint64_t(size) + std::clamp(size, kMinimumGrowth, kMaximumGrowth);
            if (grown < end) grown += count;
            // The position may lie past the end of a block the program cut.
            grown = std::max(grown, end);
            // Larger sizes cannot go into memoryBlockSetSize's int32.
            if (grown > uint64_t(INT32_MAX)) {
                lastError = int32_t(kNotEnoughMemory);
                return false;
            }
            memoryBlockSetSize(block_, 0, int32_t(grown));
            // The resize is checked against the block itself; a block that did not change size
            // means memory ran out.
            if (BlockSize() != int32_t(grown)) {
                lastError = int32_t(kNotEnoughMemory);
                return false;
            }
            // Only seenSize_ moves here, so FollowBlock does not mistake our own growth for a
            // resize by the program.
            seenSize_ = uint32_t(grown);
        }
    }
    if (!AsMemoryBlock(block_)->data) return false;  // foreign memory at address 0
    std::memcpy(AsMemoryBlock(block_)->data + position_, buffer, count);
    position_ += count;
    // A high-water mark: writing earlier in the block never shrinks it.
    if (SizeKnown()) length_ = std::max(length_, position_);
    return true;
}

void MemoryBlockStorage::Close() {
    if (!block_) return;
    // The block keeps what was written and loses the growth's spare room;
    // it is only ever cut here, never grown.
    FollowBlock();
    // Example: 110 bytes written in a block grown to 200 cuts it to 110. A length of 0 is not cut.
    if (SizeKnown() && length_ > 0 && length_ < uint32_t(BlockSize())) memoryBlockSetSize(block_, 0, int32_t(length_));
    RuntimeUnlockObject(block_);
    block_ = nullptr;
    position_ = length_ = seenSize_ = 0;
}

bool MemoryBlockStorage::AtEnd() {
    FollowBlock();
    // With an unknown size, the storage is at the end only once it is closed.
    return SizeKnown() ? position_ >= length_ : !block_;
}

void MemoryBlockStorage::SetPosition(uint64_t position) {
    FollowBlock();
    // Clamped to the block's size, not to length_, so the position may sit in spare room past the
    // written length.
    if (SizeKnown()) position = std::min<uint64_t>(position, uint32_t(BlockSize()));
    position_ = uint32_t(position);
}

uint64_t MemoryBlockStorage::GetLength() {
    if (!block_) return 0;
    FollowBlock();
    // For foreign memory this is 0xFFFFFFFF, which BinaryStreamRead uses as its limit.
    return SizeKnown() ? length_ : kUnknownLength;
}

bool MemoryBlockStorage::SetLength(uint64_t length) {
    // Lengths from 2^31 upward cannot be passed as an int32 size.
    if (!block_ || length >= (uint64_t(1) << 31)) return false;
    memoryBlockSetSize(block_, 0, int32_t(length));
    // The resize is checked against the block itself; on a mismatch nothing else changes.
    if (BlockSize() != int32_t(length)) return false;
    length_ = seenSize_ = uint32_t(length);
    // The position is pulled back when the block was cut below it.
    position_ = std::min(position_, length_);
    return true;
}

uint64_t MemoryBlockStorage::GetPosition() { return position_; }

}  // namespace vexa
