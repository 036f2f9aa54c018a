// FolderItem inside a virtual volume: items of a volume::Tree kept in one
// ordinary file, and streams over their data.  A volume stays open while
// any of its items or streams lives.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "files/folderitem.h"
#include "files/stream_storage.h"
#include "files/volume_tree.h"

namespace vexa {

// The Win32 code reported when the volume file holds no valid volume or a
// volume operation fails below the item layer.
constexpr uint32_t kVolumeDamaged = 1392;  // "the file is corrupted"

// The bytes of a volume file through a storage mechanism (a data file, or
// an item of another volume); owns the storage.
class StorageByteStore final : public volume::ByteStore {
public:
    explicit StorageByteStore(StreamStorage *storage) : storage_(storage) {}
    ~StorageByteStore() override { storage_->Destroy(); }
    bool ReadAt(uint64_t position, void *buffer, uint32_t count) override;
    bool WriteAt(uint64_t position, const void *bytes, uint32_t count) override;
    uint64_t Length() override;
    bool SetLength(uint64_t length) override;
    void Flush() override { storage_->Flush(); }

private:
    // The storage is this store's alone, so its length and position are
    // known without asking it each time: a seek or a size query can cost a
    // system call.  Unknown again after any failure.
    StreamStorage *storage_;
    bool lengthKnown_ = false, positionKnown_ = false;
    uint64_t length_ = 0, position_ = 0;
};

// One open volume, shared by its items and streams.  The block map is
// saved after every change made through an item and when a stream is
// flushed or closed, so that a program that never releases its items
// still leaves a volume that opens.
class SharedVolume {
public:
    // `path`: the volume file's absolute path (no trailing backslash); it
    // names the volume's items and finds a volume that is open already.
    SharedVolume(std::unique_ptr<volume::Tree> tree, std::u16string path);
    ~SharedVolume();
    SharedVolume(const SharedVolume &) = delete;
    SharedVolume &operator=(const SharedVolume &) = delete;

    volume::Tree &tree() { return *tree_; }
    const std::u16string &path() const { return path_; }
    bool Save();  // the block map, then the file's buffers
    // Streams open on an item: such an item cannot be deleted.
    std::map<uint32_t, int> streams;

    // The open volume kept in the file at `path` (letter case ignored), if any.
    static std::shared_ptr<SharedVolume> Find(const std::u16string &path);
    // Makes `volume` findable by its path.
    static void Register(const std::shared_ptr<SharedVolume> &volume);

private:
    class ExitSave;

    std::unique_ptr<volume::Tree> tree_;
    std::u16string path_;
    // Saves the volume when the image's entry routine returns, should a
    // program end with streams it never closed: their headers are kept in
    // memory until then.
    ExitSave *exitSave_;
};

// Local seconds since 1904-01-01, as the volume stamps its items.
double VolumeNow();

// An item of a volume, named by its folder and its name, whether or not it
// exists; the root has no folder.  Every query asks the volume afresh.
class VirtualItemImp final : public FolderItemImp {
public:
    static VirtualItemImp *Root(std::shared_ptr<SharedVolume> volume) {
        return new VirtualItemImp(std::move(volume), 0, std::string());
    }

    FolderItemImp *Clone() const override { return new VirtualItemImp(*this); }
    bool Exists() override { return Id() != 0; }
    bool IsDirectory() override;
    std::u16string Name() const override;
    bool SetName(const std::u16string &name) override;
    std::u16string AbsolutePath() override;
    std::u16string ShellPath() override { return AbsolutePath(); }
    std::u16string URLPath() override { return {}; }  // no URL reaches inside a volume
    bool Visible() override { return true; }
    void SetVisible(bool) override { Refuse(); }
    bool Locked() override { return false; }
    void SetLocked(bool) override { Refuse(); }
    bool IsAlias() override { return false; }
    bool IsReadable() override { return Exists(); }
    bool IsWriteable() override { return Exists(); }
    uint64_t Length() override;
    FolderItemImp *Parent() override;
    int32_t Count() override;
    FolderItemImp *Item(int32_t index) override;
    FolderItemImp *Child(const std::u16string &name) override;
    bool CreateAsFolder() override;
    bool Delete() override;
    bool CopyTo(FolderItemImp *destination) override;
    bool MoveTo(FolderItemImp *destination) override;
    bool Launch(const std::u16string *, bool) override { return Refuse(); }
    StreamStorage *OpenDataFile(bool readWrite) override;
    StreamStorage *CreateDataFile() override;

    const std::u16string &Path() const override;
    bool IsVirtual() const override { return true; }
    bool Times(uint64_t *created, uint64_t *modified) override;
    bool SetTimes(const uint64_t *created, const uint64_t *modified) override;
    std::u16string Type() override { return {}; }
    std::u16string Account(bool) override { return {}; }
    bool SetAccount(bool, const std::u16string &) override { return Refuse(); }
    int32_t Permissions() override;
    bool SetPermissions(int32_t) override { return Refuse(); }
    FolderItemImp *ResolveAlias() override { return nullptr; }
    bool Reveal() override { return Refuse(); }
    bool MakeExecutable() override;
    bool MoveToTrash() override { return Refuse(); }

    const std::shared_ptr<SharedVolume> &volume() const { return volume_; }
    uint32_t Id() const;  // 0 when the item does not exist

private:
    VirtualItemImp(std::shared_ptr<SharedVolume> volume, uint32_t folder, std::string name)
        : volume_(std::move(volume)), folder_(folder), name_(std::move(name)) {}
    bool IsRoot() const { return folder_ == 0; }
    bool Fail(uint32_t win32Error);  // records the mapped code; true for 0
    bool Refuse();                   // "not supported"
    // Where a copy or a move of this item into `destination` lands: inside
    // it when it is a folder, else in its place.
    FolderItemImp *TargetIn(FolderItemImp *destination);
    bool Saved(bool ok);  // saves the map after a change; passes `ok` on
    // Whether `folder` lies outside item `id` (is not it nor inside it);
    // false too when the folder's chain of parents is damaged.
    bool OutsideOf(uint32_t id, uint32_t folder);

    std::shared_ptr<SharedVolume> volume_;
    uint32_t folder_;   // the containing folder's id; 0 for the root
    std::string name_;  // UTF-8; empty for the root
    mutable std::u16string path_;  // Path()'s answer, made when asked
};

// A stream's storage over one file of a volume.  Positions count data
// bytes; writing past the end fills the gap with zeros.
class VolumeItemStorage final : public StreamStorage {
public:
    VolumeItemStorage(std::shared_ptr<SharedVolume> volume, uint32_t id, bool writable);

    void Destroy() override { delete this; }
    bool Read(void *buffer, uint32_t count, uint32_t *bytesRead) override;
    bool Write(const void *buffer, uint32_t count) override;
    void Close() override;
    bool AtEnd() override { return position_ >= GetLength(); }
    void SetPosition(uint64_t position) override { position_ = position; }
    uint64_t GetLength() override;
    bool SetLength(uint64_t length) override;
    uint64_t GetPosition() override { return position_; }
    void Flush() override;

private:
    ~VolumeItemStorage() { Close(); }
    bool Fail(uint32_t win32Error);

    std::shared_ptr<SharedVolume> volume_;  // null once closed
    uint32_t id_;
    bool writable_;
    bool held_ = false;  // the item's header is kept in memory while open
    uint64_t position_ = 0;
};

// CreateVirtualVolume and OpenAsVirtualVolume on the item that holds (or
// is to hold) the volume: the volume's root, or null with file->lastError set.
FolderItemImp *CreateVirtualVolume(FolderItemImp *file);
FolderItemImp *OpenVirtualVolume(FolderItemImp *file);

}  // namespace vexa
