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

    const std::u16string &Path() const { return path_; }
    bool IsRoot() const { return root_; }

private:
    explicit WindowsFileImp(std::u16string path);
    bool Fail(uint32_t win32Error);  // records the mapped code; true on success
    std::u16string TargetIn(FolderItemImp *destination);
    bool ChangeAttribute(uint32_t bit, bool set);

    std::u16string path_;  // no trailing backslash
    bool root_ = false;    // a drive or a network share root
    bool created_ = false;  // a data file was created here
};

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
