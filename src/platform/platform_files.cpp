/*
 * Wraps Win32 file and folder calls for the runtime, reporting most outcomes as a Win32 error
 * number where 0 means success. Result turns a BOOL into 0 or GetLastError, and Opened does the
 * same for a new handle while storing it. Path routines take UTF-16 strings and pass them straight
 * to the wide API through W, while U turns returned wide text back. Data files are raw Win32
 * handles that the DataHandle functions open, read, write, position and close. The last group
 * bridges those handles to C runtime descriptors and FILE streams. No state is kept between calls.
 */
#include "platform/platform_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>

#include "platform/platform_imports.h"

namespace vexa::platform {

VEXA_LAZY_IMPORT(Advapi32, RegGetValueW)
VEXA_LAZY_IMPORT(Shell32, SHGetFolderPathW)
VEXA_LAZY_IMPORT(Shell32, ShellExecuteW)

namespace {

// Both rely on wchar_t being 16-bit UTF-16 on Windows, so the casts only relabel the units.
const wchar_t *W(const std::u16string &s) { return reinterpret_cast<const wchar_t *>(s.c_str()); }
std::u16string U(const wchar_t *s) { return std::u16string(reinterpret_cast<const char16_t *>(s)); }
// 0 on success, otherwise the calling thread's last Win32 error.
uint32_t Result(BOOL ok) { return ok ? 0 : uint32_t(GetLastError()); }

bool IsDotEntry(const wchar_t *name) {
    // Compared ignoring case in the user's locale; -1 means the text is null-terminated, and only
    // . and .. match.
    static const wchar_t *const kDots[] = {L".", L".."};
    for (const wchar_t *dot : kDots)
        if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, name, -1, dot, -1) == CSTR_EQUAL) return true;
    return false;
}

}  // namespace

uint32_t FileAttributes(const std::u16string &path, uint32_t *error) {
    DWORD a = GetFileAttributesW(W(path));
    // error gets 0 when the attributes were read; the return value then marks a failure with
    // kNoAttributes.
    if (error) *error = a == INVALID_FILE_ATTRIBUTES ? uint32_t(GetLastError()) : 0;
    return a == INVALID_FILE_ATTRIBUTES ? kNoAttributes : uint32_t(a);
}

uint32_t ChangeAttributes(const std::u16string &path, uint32_t attributes) {
    // A plain file with no other attribute must say NORMAL.
    DWORD a = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return Result(SetFileAttributesW(W(path), a));
}

// error must be non-null here; a directory reports length 0 with error 0.
uint64_t FileLength(const std::u16string &path, uint32_t *error) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) {
        *error = uint32_t(GetLastError());
        return 0;
    }
    *error = 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    // Example: high 1 and low 16 give 4294967312.
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

uint32_t CreateFolder(const std::u16string &path) { return Result(CreateDirectoryW(W(path), nullptr)); }
uint32_t RemoveFile(const std::u16string &path) { return Result(DeleteFileW(W(path))); }
uint32_t RemoveFolder(const std::u16string &path) { return Result(RemoveDirectoryW(W(path))); }
uint32_t CopyItem(const std::u16string &from, const std::u16string &to) {
    // TRUE makes the copy fail when the target exists, so an existing file is never overwritten.
    return Result(CopyFileW(W(from), W(to), TRUE));
}
uint32_t MoveItem(const std::u16string &from, const std::u16string &to) {
    // Without flags, MoveFileW fails when the target already exists.
    return Result(MoveFileW(W(from), W(to)));
}
// Moves the process-wide current directory, which every thread shares.
uint32_t ChangeDirectoryToParent() { return Result(SetCurrentDirectoryW(L"..")); }

uint32_t ListFolder(const std::u16string &path, std::vector<std::u16string> *names) {
    names->clear();
    WIN32_FIND_DATAW found;
    // *.* matches every name, including folders and names without a dot.
    HANDLE h = FindFirstFileW(W(path + u"\\*.*"), &found);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        // A folder with nothing to list is not an error: the list stays empty and 0 is returned.
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES ? 0 : uint32_t(e);
    }
    do {
        // The first entry is already in found, so the do loop handles it before FindNextFileW; the
        // loop ends at the first failure, whatever its cause.
        if (!IsDotEntry(found.cFileName)) names->push_back(U(found.cFileName));
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return 0;
}

std::u16string ShortPath(const std::u16string &path) {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetShortPathNameW(W(path), buffer, MAX_PATH);
    // An n of MAX_PATH or more would be the size needed, so a path that did not fit gives empty.
    return n == 0 || n >= MAX_PATH ? std::u16string() : U(buffer);
}

std::u16string TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // A result above MAX_PATH is the required size, meaning the path did not fit.
    if (n == 0 || n > MAX_PATH) return {};
    std::u16string s = U(buffer);
    while (s.size() > 3 && s.back() == u'\\') s.pop_back();
    return s;
}

std::u16string DesktopFolder() {
    wchar_t buffer[MAX_PATH];
    // CSIDL_DESKTOPDIRECTORY is the file-system folder behind the desktop; failure gives empty.
    if (FAILED(lazy::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, buffer))) return {};
    return U(buffer);
}

std::u16string CurrentFolder() {
    // The call without a buffer returns the size including the terminator, and the second call
    // returns the length without it, so resize drops the null; example: C:\x gives 5, then 4.
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::u16string s(n, u'\0');
    n = GetCurrentDirectoryW(n, reinterpret_cast<wchar_t *>(s.data()));
    s.resize(n);
    return s;
}

uint32_t LaunchItem(const std::u16string &path, const std::u16string *parameters, bool activate) {
    HINSTANCE r = lazy::ShellExecuteW(nullptr, L"open", W(path), parameters ? W(*parameters) : nullptr, nullptr,
                                activate ? SW_SHOW : SW_SHOWNOACTIVATE);
    auto code = reinterpret_cast<INT_PTR>(r);
    // A ShellExecuteW result above 32 means success; 32 or less is its own error code, returned as
    // is.
    return code > 32 ? 0 : uint32_t(code);
}

bool ExtensionsVisible() {
    DWORD value = 0, size = sizeof value;
    // RRF_RT_REG_DWORD accepts only a DWORD value, so a value of any other type also fails.
    LSTATUS s = lazy::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced",
                             L"HideFileExt", RRF_RT_REG_DWORD, nullptr, &value, &size);
    // Windows hides known extensions unless told otherwise.
    return s == ERROR_SUCCESS ? value == 0 : false;
}

// --- data files -----------------------------------------------------------------

namespace {
uint32_t Opened(HANDLE h, DataHandle *handle) {
    // On failure the handle is nulled and the error returned; on success the handle is stored and
    // 0 returned.
    if (h == INVALID_HANDLE_VALUE) {
        *handle = nullptr;
        return uint32_t(GetLastError());
    }
    *handle = h;
    return 0;
}
}  // namespace

uint32_t OpenDataFile(const std::u16string &path, uint32_t mode, DataHandle *handle) {
    // Any mode other than kDataReadOnly opens for reading and writing; the file must already
    // exist.
    DWORD access = mode == kDataReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    return Opened(CreateFileW(W(path), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr),
                  handle);
}

uint32_t CreateDataFile(const std::u16string &path, DataHandle *handle) {
    // Creates or truncates the file; others may read it, but not write it, while it is open.
    return Opened(CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  handle);
}

uint32_t OpenTemporaryDataFile(const std::u16string &path, bool createAlways, DataHandle *handle) {
    // Deleted when its last handle closes; createAlways chooses between replacing any existing
    // file and requiring one.
    return Opened(CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              createAlways ? CREATE_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr),
                  handle);
}

std::u16string NewTemporaryDataFilePath(int *failedStep) {
    wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
    // failedStep tells which call failed: 1 getting the folder, 2 making the name, 0 success.
    if (GetTempPathW(MAX_PATH, dir) == 0) {
        *failedStep = 1;
        return {};
    }
    // With a unique value of 0, GetTempFileNameW also creates the empty file, which keeps the name
    // reserved; vxt is the name's prefix.
    if (GetTempFileNameW(dir, L"vxt", 0, name) == 0) {
        *failedStep = 2;
        return {};
    }
    *failedStep = 0;
    return U(name);
}

uint32_t ReadDataFile(DataHandle handle, void *buffer, uint32_t count, uint32_t *bytesRead) {
    DWORD n = 0;
    // A failed read reports 0 bytes read, whatever the call left in n.
    uint32_t e = Result(::ReadFile(handle, buffer, count, &n, nullptr));
    *bytesRead = e ? 0 : uint32_t(n);
    return e;
}

uint32_t WriteDataFile(DataHandle handle, const void *buffer, uint32_t count) {
    DWORD n = 0;
    if (!::WriteFile(handle, buffer, count, &n, nullptr)) return uint32_t(GetLastError());
    // A write that ends short reports disk full, even though WriteFile itself succeeded.
    return n == count ? 0 : uint32_t(ERROR_HANDLE_DISK_FULL);
}

uint32_t DataFilePosition(DataHandle handle, uint64_t *position) {
    LONG high = 0;
    // Moving by 0 from the current position reads the position without changing it; high receives
    // the upper 32 bits.
    DWORD low = SetFilePointer(handle, 0, &high, FILE_CURRENT);
    // An all-ones low part can be a valid position, so only a nonzero last error marks failure.
    if (low == INVALID_SET_FILE_POINTER) {
        DWORD e = GetLastError();
        if (e != NO_ERROR) {
            *position = 0;
            return uint32_t(e);
        }
    }
    *position = (uint64_t(uint32_t(high)) << 32) | low;
    return 0;
}

uint32_t SetDataFilePosition(DataHandle handle, uint64_t position) {
    LONG high = LONG(position >> 32);
    // The 64-bit target is split: the low 32 bits go in as the distance, the high ones through
    // high.
    DWORD low = SetFilePointer(handle, LONG(uint32_t(position)), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER) {
        DWORD e = GetLastError();
        if (e != NO_ERROR) return uint32_t(e);
    }
    return 0;
}

uint32_t DataFileLength(DataHandle handle, uint64_t *length) {
    DWORD high = 0;
    DWORD low = GetFileSize(handle, &high);
    // INVALID_FILE_SIZE can be the real low part of a large file's size; the last error tells the
    // two cases apart.
    if (low == INVALID_FILE_SIZE) {
        DWORD e = GetLastError();
        if (e != NO_ERROR) {
            *length = 0;
            return uint32_t(e);
        }
    }
    *length = (uint64_t(high) << 32) | low;
    return 0;
}

// Truncates or extends the file to the current position.
uint32_t EndDataFileHere(DataHandle handle) { return Result(SetEndOfFile(handle)); }
uint32_t FlushDataFile(DataHandle handle) { return Result(FlushFileBuffers(handle)); }
void CloseDataFile(DataHandle handle) {
    // A null handle is ignored, so closing after a failed open does nothing.
    if (handle) CloseHandle(handle);
}

DataHandle HandleOfDescriptor(int descriptor) {
    intptr_t h = _get_osfhandle(descriptor);
    // -1 is the C runtime's mark for a descriptor with no handle.
    return h == -1 ? nullptr : reinterpret_cast<DataHandle>(h);
}

// A null stream gives -1, the same as an invalid descriptor.
int DescriptorOfCFile(void *file) { return file ? _fileno(static_cast<std::FILE *>(file)) : -1; }

int NewDescriptorForHandle(DataHandle handle) {
    // On success the descriptor owns the handle, so closing it closes the handle too; the mode is
    // always read-write and binary.
    return _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
}

void *NewCFileForHandle(DataHandle handle) {
    int descriptor = NewDescriptorForHandle(handle);
    // r+b matches the descriptor's read-write binary mode; a failed _fdopen gives null.
    return descriptor == -1 ? nullptr : _fdopen(descriptor, "r+b");
}

}  // namespace vexa::platform
