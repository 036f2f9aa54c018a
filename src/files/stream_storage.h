// Where a stream's bytes live: a Windows file (the data file), the bytes of
// a string, or a MemoryBlock.  The stream classes talk only to this
// interface.
#pragma once
#include <cstdint>
#include <string>

#include "process/state.h"
#include "vexa.h"

namespace vexa {

constexpr int32_t kStorageUnsupported = 100;  // the storage cannot do this (writing to a string)

// Handle kinds of Attach and GetHandle.
enum HandleType : int32_t {
    kWin32Handle = 1,
    kCFile = 2,
    kCDescriptor = 3,
};

// The virtual operations keep a fixed slot order that code outside the
// runtime may call through; that is why destruction is an ordinary virtual
// (slot 0) instead of a virtual destructor, which takes two slots.
class StreamStorage {
public:
    virtual void Destroy() = 0;                                               // closes first when open
    virtual bool Read(void *buffer, uint32_t count, uint32_t *bytesRead) = 0;  // bytesRead may be null
    virtual bool Write(const void *buffer, uint32_t count) = 0;
    virtual void Close() = 0;
    virtual bool AtEnd() = 0;
    virtual void SetPosition(uint64_t position) = 0;
    virtual uint64_t GetLength() = 0;
    virtual bool SetLength(uint64_t length) = 0;
    virtual uint64_t GetPosition() = 0;
    virtual void Flush() {}
    // A mark for callers' own use; nothing in the streams reads it.
    virtual void SetMark() { mark = true; }
    virtual void ClearMark() { mark = false; }
    virtual int32_t GetHandle(int32_t type);  // -1 when there is none

    int32_t lastError = 0;  // Win32 code, or kStorageUnsupported
    bool mark = false;

protected:
    StreamStorage() = default;
    ~StreamStorage() = default;
    StreamStorage(const StreamStorage &) = delete;
    StreamStorage &operator=(const StreamStorage &) = delete;
};

// Something a data file owns instead of a handle (an item inside a
// container file, say); it is destroyed where the handle would be closed.
class DataFileInner {
public:
    virtual ~DataFileInner() = default;
};

// A Win32 file.  Reads, writes, seeks and size queries run under the
// process's file I/O lock: a service's dispatcher thread may use files too.
//
// A file the data file opened itself (Create, Open, OpenTemporary) is read
// through a read buffer, so small reads do not each cost a system call.
// What the stream shows stays what the file holds: a write, a seek, a
// length change, Flush and Close drop the buffer and put the handle's
// position back where the stream's is.  Nothing else can change the file
// meanwhile: it is opened sharing reading only, so no other handle may
// write to it.  The one way in is the handle itself: once GetHandle gives
// it out (or Attach took it from someone else) the file reads unbuffered,
// every read going through the handle's own position.
class DataFile final : public StreamStorage {
public:
    static constexpr uint32_t kReadBufferSize = 65536;
    static constexpr uint32_t kFirstRefillSize = 4096;

    DataFile() = default;

    void Destroy() override;
    bool Read(void *buffer, uint32_t count, uint32_t *bytesRead) override;
    bool Write(const void *buffer, uint32_t count) override;
    void Close() override;
    bool AtEnd() override;
    void SetPosition(uint64_t position) override;
    uint64_t GetLength() override;
    bool SetLength(uint64_t length) override;
    uint64_t GetPosition() override;
    void Flush() override;
    int32_t GetHandle(int32_t type) override;

    virtual bool Create(const std::u16string &path);
    virtual bool Open(const std::u16string &path, uint32_t mode);  // mode 1 read-only, else read-write
    virtual bool Attach(intptr_t value, int32_t type);
    // Empty path: a new file in the temporary folder.  The system deletes
    // the file when it is closed, and it is closed when the image's entry
    // routine returns at the latest.
    virtual bool OpenTemporary(const std::u16string &path);

    void Adopt(DataFileInner *inner);  // replaces the handle
    bool IsOpen() const { return handle_ || inner_; }
    bool created = false;  // a file was created

private:
    class TemporaryHolder;
    ~DataFile();
    bool Fail(uint32_t error);  // records a Win32 error; true for 0
    uint32_t ReadBuffered(uint8_t *to, uint32_t count, uint32_t *bytesRead);  // a Win32 error
    // Moves the handle back to the stream's position and empties the
    // buffer: before anything but a read touches the file.
    bool DropBuffer();
    void BufferAt(uint64_t position);  // empties the buffer, the handle being at `position`
    void ForgetBuffer();               // empties the buffer, the handle's position unknown

    DataFileInner *inner_ = nullptr;
    void *handle_ = nullptr;
    TemporaryHolder *holder_ = nullptr;

    // The read buffer holds the file's bytes [bufferStart_, bufferStart_ +
    // bufferFill_); while bufferKnown_ the handle's position is the end of
    // that range and the stream's is bufferStart_ + bufferIndex_.
    bool buffering_ = false;
    bool bufferKnown_ = false;
    uint8_t *buffer_ = nullptr;  // kReadBufferSize bytes, made at the first read
    uint64_t bufferStart_ = 0;
    uint32_t bufferFill_ = 0;
    uint32_t bufferIndex_ = 0;
    uint32_t refillSize_ = kFirstRefillSize;
};

// A read-only view of a string's bytes; the string is referenced until Close.
class StringStorage final : public StreamStorage {
public:
    explicit StringStorage(VexaString *s);

    void Destroy() override;
    bool Read(void *buffer, uint32_t count, uint32_t *bytesRead) override;
    bool Write(const void *buffer, uint32_t count) override;
    void Close() override;
    bool AtEnd() override;
    void SetPosition(uint64_t position) override;
    uint64_t GetLength() override;
    bool SetLength(uint64_t length) override;
    uint64_t GetPosition() override;

private:
    ~StringStorage();

    VexaString *string_;
    uint32_t position_ = 0;
    uint32_t size_;
};

// A view of a MemoryBlock that grows it when writing past its end.  A block
// over foreign memory has no known size: nothing is clamped then.
class MemoryBlockStorage final : public StreamStorage {
public:
    explicit MemoryBlockStorage(VexaObject *block);

    void Destroy() override;
    bool Read(void *buffer, uint32_t count, uint32_t *bytesRead) override;
    bool Write(const void *buffer, uint32_t count) override;
    void Close() override;
    bool AtEnd() override;
    void SetPosition(uint64_t position) override;
    uint64_t GetLength() override;
    bool SetLength(uint64_t length) override;
    uint64_t GetPosition() override;

    bool BlockLittleEndian() const;

private:
    ~MemoryBlockStorage();
    bool SizeKnown() const;
    int32_t BlockSize() const;
    // The program may resize the block while the stream is open: every
    // operation first takes the block's size as it is now.
    void FollowBlock();

    VexaObject *block_;
    uint32_t position_ = 0;
    uint32_t length_;
    // The block's size when the stream last set or saw it.  Any other size
    // was set by the program, and becomes the stream's length.
    uint32_t seenSize_;
};

}  // namespace vexa
