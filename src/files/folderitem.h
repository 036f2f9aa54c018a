// The built-in FolderItem class: a shell around an implementation object
// that names a file or folder, whether or not it exists.
#pragma once
#include <cstdint>
#include <string>

#include "object/descriptor.h"

namespace vexa {

// The LastErrorCode for a Win32 error (0 stays 0; unmapped codes pass through).
int32_t MapFileError(uint32_t win32Error);
constexpr int32_t kMissingDestination = 100;

// File-time ticks (100 ns since 1601) of 1904-01-01 00:00:00, where a
// Date's TotalSeconds and a virtual volume's dates start.
constexpr uint64_t kTicksAt1904 = 95616288000000000ull;
constexpr double kTicksPerSecond = 1e7;

// Paths in UTF-8 and back (malformed bytes become U+FFFD).
std::string ToUtf8(const std::u16string &s);
std::u16string FromUtf8(const std::string &s);
class StreamStorage;

// What an item can do; one implementation per kind of storage.
class FolderItemImp {
public:
    virtual ~FolderItemImp() = default;
    virtual FolderItemImp *Clone() const = 0;
    virtual bool Exists() = 0;
    virtual bool IsDirectory() = 0;
    virtual std::u16string Name() const = 0;
    virtual bool SetName(const std::u16string &name) = 0;
    virtual std::u16string AbsolutePath() = 0;
    virtual std::u16string ShellPath() = 0;
    virtual std::u16string URLPath() = 0;
    virtual bool Visible() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Locked() = 0;
    virtual void SetLocked(bool locked) = 0;
    virtual bool IsAlias() = 0;
    virtual bool IsReadable() = 0;
    virtual bool IsWriteable() = 0;
    virtual uint64_t Length() = 0;
    virtual FolderItemImp *Parent() = 0;
    virtual int32_t Count() = 0;
    virtual FolderItemImp *Item(int32_t index) = 0;  // from 1
    virtual FolderItemImp *Child(const std::u16string &name) = 0;
    virtual bool CreateAsFolder() = 0;
    virtual bool Delete() = 0;
    virtual bool CopyTo(FolderItemImp *destination) = 0;
    virtual bool MoveTo(FolderItemImp *destination) = 0;
    virtual bool Launch(const std::u16string *parameters, bool activate) = 0;
    // The item's file as stream storage; null with lastError set on failure.
    virtual StreamStorage *OpenDataFile(bool readWrite) = 0;
    virtual StreamStorage *CreateDataFile() = 0;  // truncates an existing file

    // --- dates, type, access, shortcuts, saved info, the recycle bin ---
    // The path a saved reference records: the item's path, without a
    // trailing backslash.
    virtual const std::u16string &Path() const = 0;
    virtual bool IsRecycleBin() const { return false; }
    // An item inside a virtual volume (folderitem_virtual.h).
    virtual bool IsVirtual() const { return false; }
    // Creation and modification times in file-time ticks, UTC; a null
    // pointer is neither read nor changed.
    virtual bool Times(uint64_t *created, uint64_t *modified) = 0;
    virtual bool SetTimes(const uint64_t *created, const uint64_t *modified) = 0;
    virtual std::u16string Type() = 0;
    virtual std::u16string Account(bool group) = 0;  // the owner, or the group
    virtual bool SetAccount(bool group, const std::u16string &account) = 0;
    virtual int32_t Permissions() = 0;  // r, w, x for owner, group and others
    virtual bool SetPermissions(int32_t permissions) = 0;
    // The target of a shortcut; null when the item is none or the shortcut
    // cannot be read (LastErrorCode says why).
    virtual FolderItemImp *ResolveAlias() = 0;
    virtual bool Reveal() = 0;
    virtual bool MakeExecutable() = 0;
    virtual bool MoveToTrash() = 0;

    int32_t lastError = 0;
};

// An ordinary Windows path.
class WindowsFileImp final : public FolderItemImp {
public:
    // Null for a path with a zero unit.  The empty path names the current folder.
    static WindowsFileImp *FromPath(std::u16string path);
    // Null unless the text is a "file://" URL.
    static WindowsFileImp *FromURL(const std::u16string &url);

    FolderItemImp *Clone() const override { return new WindowsFileImp(*this); }
    bool Exists() override;
    bool IsDirectory() override;
    std::u16string Name() const override;
    bool SetName(const std::u16string &name) override;
    std::u16string AbsolutePath() override;
    std::u16string ShellPath() override;
    std::u16string URLPath() override;
    bool Visible() override;
    void SetVisible(bool visible) override;
    bool Locked() override;
    void SetLocked(bool locked) override;
    bool IsAlias() override;
    bool IsReadable() override;
    bool IsWriteable() override;
    uint64_t Length() override;
    FolderItemImp *Parent() override;
    int32_t Count() override;
    FolderItemImp *Item(int32_t index) override;
    FolderItemImp *Child(const std::u16string &name) override;
    bool CreateAsFolder() override;
    bool Delete() override;
    bool CopyTo(FolderItemImp *destination) override;
    bool MoveTo(FolderItemImp *destination) override;
    bool Launch(const std::u16string *parameters, bool activate) override;
    StreamStorage *OpenDataFile(bool readWrite) override;
    StreamStorage *CreateDataFile() override;

    const std::u16string &Path() const override { return path_; }
    bool Times(uint64_t *created, uint64_t *modified) override;
    bool SetTimes(const uint64_t *created, const uint64_t *modified) override;
    std::u16string Type() override;
    std::u16string Account(bool group) override;
    bool SetAccount(bool group, const std::u16string &account) override;
    int32_t Permissions() override;
    bool SetPermissions(int32_t permissions) override;
    FolderItemImp *ResolveAlias() override;
    bool Reveal() override;
    bool MakeExecutable() override;
    bool MoveToTrash() override;

    bool IsRoot() const { return root_; }

private:
    explicit WindowsFileImp(std::u16string path);
    bool Fail(uint32_t win32Error);  // records the mapped code; true on success
    std::u16string TargetIn(FolderItemImp *destination);
    bool ChangeAttribute(uint32_t bit, bool set);
    // The path to ask the system about: a root needs its backslash.
    std::u16string QueryPath() const { return root_ ? path_ + u"\\" : path_; }

    std::u16string path_;  // no trailing backslash
    bool root_ = false;    // a drive or a network share root
    bool created_ = false;  // a data file was created here
};

// The recycle bin, through the shell: a folder that exists, lists nothing
// and takes items moved into it.  Its path is the shell's name for it.
class RecycleBinImp final : public FolderItemImp {
public:
    static const std::u16string kPath;
    static bool IsItsPath(const std::u16string &path);  // letter case ignored

    FolderItemImp *Clone() const override { return new RecycleBinImp(*this); }
    bool Exists() override { return true; }
    bool IsDirectory() override { return true; }
    std::u16string Name() const override;
    bool SetName(const std::u16string &) override { return Refuse(); }
    std::u16string AbsolutePath() override { return kPath; }
    std::u16string ShellPath() override { return kPath; }
    std::u16string URLPath() override { return {}; }
    bool Visible() override { return true; }
    void SetVisible(bool) override { Refuse(); }
    bool Locked() override { return false; }
    void SetLocked(bool) override { Refuse(); }
    bool IsAlias() override { return false; }
    bool IsReadable() override { return true; }
    bool IsWriteable() override { return true; }
    uint64_t Length() override { return 0; }
    FolderItemImp *Parent() override { return nullptr; }
    int32_t Count() override { return 0; }
    FolderItemImp *Item(int32_t) override { return nullptr; }
    FolderItemImp *Child(const std::u16string &) override { return nullptr; }
    bool CreateAsFolder() override { return Refuse(); }
    bool Delete() override { return Refuse(); }
    bool CopyTo(FolderItemImp *destination) override;
    bool MoveTo(FolderItemImp *destination) override;
    bool Launch(const std::u16string *parameters, bool activate) override;
    // The bin holds no data of its own to stream.
    StreamStorage *OpenDataFile(bool) override { return Refuse(), nullptr; }
    StreamStorage *CreateDataFile() override { return Refuse(), nullptr; }

    const std::u16string &Path() const override { return kPath; }
    bool IsRecycleBin() const override { return true; }
    bool Times(uint64_t *, uint64_t *) override { return Refuse(); }
    bool SetTimes(const uint64_t *, const uint64_t *) override { return Refuse(); }
    std::u16string Type() override { return {}; }
    std::u16string Account(bool) override { return {}; }
    bool SetAccount(bool, const std::u16string &) override { return Refuse(); }
    int32_t Permissions() override { return 0; }
    bool SetPermissions(int32_t) override { return Refuse(); }
    FolderItemImp *ResolveAlias() override { return nullptr; }
    bool Reveal() override { return Refuse(); }
    bool MakeExecutable() override { return Refuse(); }
    bool MoveToTrash() override { return Refuse(); }

private:
    bool Refuse();  // the bin is not a file: "not supported"
};

// An implementation for a native path: the recycle bin for its shell
// name, else the Windows file system (null for a path with a zero unit).
FolderItemImp *ImpFromNativePath(std::u16string path);

// Copies `source` (a file, or a folder with all it holds) to `target`,
// which must not exist, between implementations of any kinds through their
// data files.  False with target->lastError (or source->lastError) set.
bool CopyItemAcross(FolderItemImp *source, FolderItemImp *target);

// Saved references (GetSaveInfo / GetRelative).  The form:
//   00 F1 D1 73, version 01, flags (1: relative part, 2: absolute part),
//   then each part present, relative first: a 32-bit little-endian byte
//   count and the path in UTF-8.
// The relative part leads from the base folder to the item ("..\x\y";
// empty for the base itself).
struct SavedReference {
    bool hasRelative = false, hasAbsolute = false;
    std::u16string relative, absolute;
};
std::string EncodeSavedReference(const SavedReference &ref);
bool DecodeSavedReference(const std::string &bytes, SavedReference *ref);  // false: not one
bool IsSavedReference(const char *bytes, size_t length);
// The way from the folder `base` to `target`; false when they lie on
// different drives or shares (or either has none).
bool RelativePath(const std::u16string &base, const std::u16string &target, std::u16string *relative);
// `base` followed by `relative`, ".." taking a component off (never the root).
std::u16string JoinRelative(const std::u16string &base, const std::u16string &relative);

struct FolderItemObject {
    VexaObject header;
    FolderItemImp *imp;  // owned; null for an invalid item
};

inline FolderItemObject *AsFolderItem(VexaObject *o) { return reinterpret_cast<FolderItemObject *>(o); }
ObjectDefinition *FolderItemDescriptor();
// A new FolderItem taking over `imp`; nil when imp is null.
VexaObject *NewFolderItem(FolderItemImp *imp);

}  // namespace vexa

extern "C" void *FolderItemGetImp(VexaObject *item);
extern "C" void RegisterFolderItemClass();
