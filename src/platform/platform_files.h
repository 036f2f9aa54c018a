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

}  // namespace vexa::platform
