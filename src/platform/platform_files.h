// The Windows file-system calls behind FolderItem.  Paths are UTF-16 without
// a terminating zero in the string; every call that can fail returns the
// Win32 error code (0 for success).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vexa::platform {

constexpr uint32_t kAttrReadOnly = 0x1;
constexpr uint32_t kAttrHidden = 0x2;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kNoAttributes = 0xFFFFFFFFu;

// The file's attributes, or kNoAttributes when it cannot be read (*error set).
uint32_t FileAttributes(const std::u16string &path, uint32_t *error = nullptr);
uint32_t ChangeAttributes(const std::u16string &path, uint32_t attributes);
// Size in bytes; 0 with an error for a missing file.
uint64_t FileLength(const std::u16string &path, uint32_t *error);

uint32_t CreateFolder(const std::u16string &path);
uint32_t RemoveFile(const std::u16string &path);
uint32_t RemoveFolder(const std::u16string &path);
uint32_t CopyItem(const std::u16string &from, const std::u16string &to);  // never overwrites
uint32_t MoveItem(const std::u16string &from, const std::u16string &to);
uint32_t ChangeDirectoryToParent();

// The folder's entries except "." and "..", in the file system's order.
uint32_t ListFolder(const std::u16string &path, std::vector<std::u16string> *names);

// The 8.3 form of the path; empty when the system has none.
std::u16string ShortPath(const std::u16string &path);
std::u16string TemporaryFolder();  // without a trailing backslash
std::u16string DesktopFolder();    // empty when unknown
std::u16string CurrentFolder();

// Opens the item with its registered program; a Win32 error or, for a
// shell result of 32 or less, that result.
uint32_t LaunchItem(const std::u16string &path, const std::u16string *parameters, bool activate);

// Explorer's "hide extensions for known types" setting, inverted.
bool ExtensionsVisible();

// --- data files: a Win32 file handle read and written at a position ------
// Null stands for no handle.  Calls return 0 or the Win32 error code.
using DataHandle = void *;
constexpr uint32_t kDataReadOnly = 1;  // any other mode opens for reading and writing

uint32_t OpenDataFile(const std::u16string &path, uint32_t mode, DataHandle *handle);
uint32_t CreateDataFile(const std::u16string &path, DataHandle *handle);  // truncates
// Opened for reading and writing and deleted by the system when closed;
// `createAlways` replaces (or makes) the file, else it must exist.
uint32_t OpenTemporaryDataFile(const std::u16string &path, bool createAlways, DataHandle *handle);
// A new empty file in the temporary folder: its path, or empty with
// *failedStep 1 (the folder) or 2 (the name).
std::u16string NewTemporaryDataFilePath(int *failedStep);
uint32_t ReadDataFile(DataHandle handle, void *buffer, uint32_t count, uint32_t *bytesRead);
uint32_t WriteDataFile(DataHandle handle, const void *buffer, uint32_t count);
uint32_t DataFilePosition(DataHandle handle, uint64_t *position);
uint32_t SetDataFilePosition(DataHandle handle, uint64_t position);
uint32_t DataFileLength(DataHandle handle, uint64_t *length);
uint32_t EndDataFileHere(DataHandle handle);  // the length becomes the position
uint32_t FlushDataFile(DataHandle handle);
void CloseDataFile(DataHandle handle);

// The C runtime's views of a handle: -1 or null when there is none.
DataHandle HandleOfDescriptor(int descriptor);
int DescriptorOfCFile(void *file);
int NewDescriptorForHandle(DataHandle handle);  // read-write, binary
void *NewCFileForHandle(DataHandle handle);     // mode "r+b"

}  // namespace vexa::platform
