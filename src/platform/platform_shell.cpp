/*
 * Implements the shell and file-system helpers declared in platform_shell.h on top of Win32, the
 * shell and the registry. Advapi32, Ole32 and Shell32 routines are reached through lazy::, while
 * kernel32 routines are called directly. Small helpers convert between std::u16string and wchar_t
 * strings, between FILETIME and 64-bit ticks, and from BOOL or HRESULT results to Win32 codes. COM
 * work runs inside a ComScope, with ComPtr owning the interface pointers. The calls that return
 * uint32_t give 0 on success and a Win32 or shell code otherwise, and the string queries return an
 * empty string when the lookup fails.
 */
#include "platform/platform_shell.h"

#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "platform/platform_imports.h"

#include "platform/platform_files.h"

namespace vexa::platform {

// Each line declares a routine of the named DLL that is then called as lazy::Name.
VEXA_LAZY_IMPORT(Advapi32, GetNamedSecurityInfoW)
VEXA_LAZY_IMPORT(Advapi32, LookupAccountNameW)
VEXA_LAZY_IMPORT(Advapi32, LookupAccountSidW)
VEXA_LAZY_IMPORT(Advapi32, RegGetValueW)
VEXA_LAZY_IMPORT(Advapi32, SetNamedSecurityInfoW)
VEXA_LAZY_IMPORT(Ole32, CoCreateInstance)
VEXA_LAZY_IMPORT(Ole32, CoInitializeEx)
VEXA_LAZY_IMPORT(Ole32, CoTaskMemFree)
VEXA_LAZY_IMPORT(Ole32, CoUninitialize)
VEXA_LAZY_IMPORT(Shell32, SHFileOperationW)
VEXA_LAZY_IMPORT(Shell32, SHGetFileInfoW)
VEXA_LAZY_IMPORT(Shell32, SHGetPathFromIDListW)
VEXA_LAZY_IMPORT(Shell32, SHGetSpecialFolderLocation)
VEXA_LAZY_IMPORT(Shell32, ShellExecuteW)

namespace {

// Both casts rely on wchar_t and char16_t being the same 16-bit UTF-16 unit, as they are on
// Windows.
const wchar_t *W(const std::u16string &s) { return reinterpret_cast<const wchar_t *>(s.c_str()); }
std::u16string U(const wchar_t *s) { return std::u16string(reinterpret_cast<const char16_t *>(s)); }
// Reads the thread's last error, so it must come right after the call whose BOOL it is given.
uint32_t Result(BOOL ok) { return ok ? 0 : uint32_t(GetLastError()); }

// FILETIME stores the 64-bit count as two halves; high 1 and low 2 give 0x100000002, and FileTime
// splits it back the same way.
uint64_t Ticks(const FILETIME &t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }
FILETIME FileTime(uint64_t ticks) { return FILETIME{DWORD(ticks), DWORD(ticks >> 32)}; }

// A shell call's HRESULT as a Win32 code: its own code when it carries one.
uint32_t FromHResult(HRESULT hr) {
    if (SUCCEEDED(hr)) return 0;
    // Win32 codes wrapped as HRESULTs keep the code in the low 16 bits; for example, 0x80070005
    // yields 5.
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return uint32_t(HRESULT_CODE(hr));
    // Any other failure collapses into one of two codes.
    return hr == E_OUTOFMEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA;
}

// COM for the current thread, for as long as the object lives.  A thread
// already in another apartment mode keeps it.
class ComScope {
public:
    // S_FALSE, returned when COM is already set up in the same mode, still counts as success and
    // is balanced; RPC_E_CHANGED_MODE fails and is not undone.
    ComScope() : hr_(lazy::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) lazy::CoUninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    HRESULT hr_;
};

template <typename T>
class ComPtr {
public:
    // Owns one reference, released when the local goes out of scope, including on each early
    // return in ResolveShortcut.
    ~ComPtr() {
        if (p) p->Release();
    }
    T *p = nullptr;
};

std::u16string FullPath(const std::u16string &path) {
    // With a zero-length buffer, the call returns the size needed, including the terminator.
    DWORD n = GetFullPathNameW(W(path), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::vector<wchar_t> buffer(n);
    n = GetFullPathNameW(W(path), n, buffer.data(), nullptr);
    // A result of at least the buffer size means the path no longer fitted; like any failure, this
    // returns the input unchanged.
    return n == 0 || n >= buffer.size() ? path : U(buffer.data());
}

std::u16string CsidlPath(int csidl) {
    LPITEMIDLIST list = nullptr;
    // The shell allocates the ID list, and it is freed below whether or not the path lookup
    // succeeds.
    if (FAILED(lazy::SHGetSpecialFolderLocation(nullptr, csidl, &list)) || !list) return {};
    wchar_t buffer[MAX_PATH];
    BOOL ok = lazy::SHGetPathFromIDListW(list, buffer);
    lazy::CoTaskMemFree(list);
    return ok ? U(buffer) : std::u16string();
}

// For calls that return the length written, or the size needed when MAX_PATH is too small; both 0
// and an oversize result give an empty string.
std::u16string DirectoryFrom(UINT(WINAPI *call)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH];
    UINT n = call(buffer, MAX_PATH);
    return n == 0 || n >= MAX_PATH ? std::u16string() : U(buffer);
}

// The default value of a key under the user's classes, then the machine's.
std::u16string ClassesValue(const std::u16string &key) {
    // The user's registrations are tried first, so they take precedence over the machine's.
    static const HKEY kRoots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    std::u16string sub = u"Software\\Classes\\" + key;
    for (HKEY root : kRoots) {
        wchar_t buffer[512];
        // RegGetValueW takes the size in bytes, not characters; an empty default value counts as
        // missing and moves on to the next root.
        DWORD size = sizeof buffer;
        if (lazy::RegGetValueW(root, W(sub), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) == ERROR_SUCCESS &&
            buffer[0])
            return U(buffer);
    }
    return {};
}

}  // namespace

uint32_t ItemTimes(const std::u16string &path, uint64_t *created, uint64_t *modified) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) return uint32_t(GetLastError());
    if (created) *created = Ticks(data.ftCreationTime);
    if (modified) *modified = Ticks(data.ftLastWriteTime);
    return 0;
}

uint32_t SetItemTimes(const std::u16string &path, const uint64_t *created, const uint64_t *modified) {
    // Backup semantics open folders as well as files.
    HANDLE h = CreateFileW(W(path), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return uint32_t(GetLastError());
    FILETIME c = created ? FileTime(*created) : FILETIME{}, m = modified ? FileTime(*modified) : FILETIME{};
    // A null pointer leaves that time unchanged, and the last-access time is never passed.
    uint32_t e = Result(SetFileTime(h, created ? &c : nullptr, nullptr, modified ? &m : nullptr));
    CloseHandle(h);
    return e;
}

bool UtcToLocalTicks(uint64_t utc, uint64_t *local) {
    FILETIME u = FileTime(utc), l;
    SYSTEMTIME su, sl;
    // Passing through SYSTEMTIME with a null zone applies the current zone's rule for that date,
    // so daylight saving follows the date rather than the present.
    if (!FileTimeToSystemTime(&u, &su) || !SystemTimeToTzSpecificLocalTime(nullptr, &su, &sl) ||
        !SystemTimeToFileTime(&sl, &l))
        return false;
    *local = Ticks(l);
    return true;
}

bool LocalToUtcTicks(uint64_t local, uint64_t *utc) {
    FILETIME l = FileTime(local), u;
    SYSTEMTIME sl, su;
    if (!FileTimeToSystemTime(&l, &sl) || !TzSpecificLocalTimeToSystemTime(nullptr, &sl, &su) ||
        !SystemTimeToFileTime(&su, &u))
        return false;
    *utc = Ticks(u);
    return true;
}

uint32_t ResolveShortcut(const std::u16string &link, std::u16string *target) {
    ComScope com;
    ComPtr<IShellLinkW> shellLink;
    HRESULT hr = lazy::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void **>(&shellLink.p));
    // Each failure returns through FromHResult; the ComPtr locals are destroyed before ComScope,
    // so interfaces are released before COM is torn down.
    if (FAILED(hr)) return FromHResult(hr);
    ComPtr<IPersistFile> file;
    hr = shellLink.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file.p));
    if (FAILED(hr)) return FromHResult(hr);
    hr = file.p->Load(W(link), STGM_READ);
    if (FAILED(hr)) return FromHResult(hr);
    // No window, no search for a moved target, and the link file is not
    // rewritten; a target that is gone still has its recorded path.
    shellLink.p->Resolve(nullptr, SLR_NO_UI | SLR_NOUPDATE | SLR_NOSEARCH | SLR_NOTRACK);
    wchar_t buffer[MAX_PATH];
    hr = shellLink.p->GetPath(buffer, MAX_PATH, nullptr, 0);
    if (FAILED(hr)) return FromHResult(hr);
    // S_FALSE from GetPath means the link holds no file-system path, for example one that points
    // to a virtual shell item.
    if (hr != S_OK || !buffer[0]) return ERROR_INVALID_DATA;  // a link to no file-system item
    *target = U(buffer);
    return 0;
}

uint32_t TryOpen(const std::u16string &path, bool forWriting) {
    // Full sharing means another handle blocks this only if it denies sharing; backup semantics
    // let folders be opened too.
    HANDLE h = CreateFileW(W(path), forWriting ? GENERIC_WRITE : GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return uint32_t(GetLastError());
    CloseHandle(h);
    return 0;
}

uint32_t ItemAccount(const std::u16string &path, bool group, std::u16string *account) {
    PSID owner = nullptr, primary = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    SECURITY_INFORMATION what = group ? GROUP_SECURITY_INFORMATION : OWNER_SECURITY_INFORMATION;
    // Only the requested part is filled, and sd owns the memory that owner and primary point into;
    // it is freed with LocalFree on every path.
    DWORD e = lazy::GetNamedSecurityInfoW(W(path), SE_FILE_OBJECT, what, &owner, &primary, nullptr, nullptr, &sd);
    if (e != ERROR_SUCCESS) return e;
    PSID sid = group ? primary : owner;
    wchar_t name[256], domain[256];
    // Both buffers hold 256 characters, and a longer name makes the lookup fail with the error
    // from GetLastError.
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    uint32_t result = 0;
    if (!sid)
        result = ERROR_NONE_MAPPED;
    else if (!lazy::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        result = uint32_t(GetLastError());
    else
        *account = domain[0] ? U(domain) + u"\\" + U(name) : U(name);
    LocalFree(sd);
    return result;
}

uint32_t SetItemAccount(const std::u16string &path, bool group, const std::u16string &account) {
    // SECURITY_MAX_SID_SIZE fits any SID, so sid itself is always large enough.
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid, domainSize = 256;
    wchar_t domain[256];
    SID_NAME_USE use;
    if (!lazy::LookupAccountNameW(nullptr, W(account), sid, &sidSize, domain, &domainSize, &use))
        return uint32_t(GetLastError());
    // SetNamedSecurityInfoW takes a non-const path, so a writable copy is passed.
    std::u16string name = path;
    SECURITY_INFORMATION what = group ? GROUP_SECURITY_INFORMATION : OWNER_SECURITY_INFORMATION;
    // Only the owner or only the group is passed, to match the SECURITY_INFORMATION flag; the
    // return value is already a Win32 code.
    return lazy::SetNamedSecurityInfoW(reinterpret_cast<wchar_t *>(name.data()), SE_FILE_OBJECT, what,
                                 group ? nullptr : PSID(sid), group ? PSID(sid) : nullptr, nullptr, nullptr);
}

std::u16string RegisteredTypeName(const std::u16string &extension) {
    if (extension.empty()) return {};
    // Two lookups: the extension's default value names a ProgID, and that ProgID's default value
    // is the description; either one missing gives an empty string.
    std::u16string progId = ClassesValue(extension);
    return progId.empty() ? std::u16string() : ClassesValue(progId);
}

std::u16string ShellFolderPath(ShellFolder which) {
    static const struct {
        ShellFolder which;
        int csidl;
    } kFolders[] = {
        {ShellFolder::kDesktop, CSIDL_DESKTOPDIRECTORY},
        {ShellFolder::kCommonDesktop, CSIDL_COMMON_DESKTOPDIRECTORY},
        {ShellFolder::kDocuments, CSIDL_PERSONAL},
        {ShellFolder::kAppData, CSIDL_APPDATA},
        {ShellFolder::kCommonAppData, CSIDL_COMMON_APPDATA},
        {ShellFolder::kLocalAppData, CSIDL_LOCAL_APPDATA},
        {ShellFolder::kProgramFiles, CSIDL_PROGRAM_FILES},
        {ShellFolder::kStartMenu, CSIDL_STARTMENU},
        {ShellFolder::kStartup, CSIDL_STARTUP},
        {ShellFolder::kFonts, CSIDL_FONTS},
        {ShellFolder::kFavorites, CSIDL_FAVORITES},
        {ShellFolder::kRecent, CSIDL_RECENT},
        {ShellFolder::kPictures, CSIDL_MYPICTURES},
        {ShellFolder::kMusic, CSIDL_MYMUSIC},
        {ShellFolder::kVideos, CSIDL_MYVIDEO},
    };
    std::u16string path;
    switch (which) {
    case ShellFolder::kSystem: path = DirectoryFrom(GetSystemDirectoryW); break;
    case ShellFolder::kWindows: path = DirectoryFrom(GetWindowsDirectoryW); break;
    case ShellFolder::kCurrent: path = CurrentFolder(); break;
    // A value not found in kFolders leaves path empty.
    default:
        for (const auto &f : kFolders)
            if (f.which == which) path = CsidlPath(f.csidl);
    }
    while (path.size() > 3 && path.back() == u'\\') path.pop_back();
    return path;
}

std::u16string RecycleBinName() {
    std::u16string name;
    LPITEMIDLIST list = nullptr;
    if (SUCCEEDED(lazy::SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &list)) && list) {
        SHFILEINFOW info{};
        // With SHGFI_PIDL, the first argument is read as an ID list rather than a path, hence the
        // cast.
        if (lazy::SHGetFileInfoW(reinterpret_cast<LPCWSTR>(list), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME))
            name = U(info.szDisplayName);
        lazy::CoTaskMemFree(list);
    }
    // Falls back to a fixed English name when the shell gives none.
    return name.empty() ? u"Recycle Bin" : name;
}

uint32_t MoveToRecycleBin(const std::u16string &path) {
    // The shell keeps what it can undo only for full paths; the list ends
    // with two zeros.
    std::u16string from = FullPath(path);
    // The string's own terminator plus this pushed zero form the double-zero end that
    // SHFileOperationW needs for its list.
    from.push_back(u'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = W(from);
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    int r = lazy::SHFileOperationW(&op);
    // A non-zero result is passed on exactly as SHFileOperationW returned it.
    if (r != 0) return uint32_t(r);
    // The operation can report success even though part of it was aborted, and that case is
    // returned as ERROR_CANCELLED.
    return op.fAnyOperationsAborted ? ERROR_CANCELLED : 0;
}

// For example, C:\a b\c.txt becomes /select, "C:\a b\c.txt", where the quotes keep a path with
// spaces together.
std::u16string RevealParameters(const std::u16string &path) { return u"/select, \"" + path + u"\""; }

uint32_t RevealItem(const std::u16string &path) {
    std::u16string parameters = RevealParameters(path);
    auto code = reinterpret_cast<INT_PTR>(
        lazy::ShellExecuteW(nullptr, L"open", L"explorer", W(parameters), nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a value above 32 on success; smaller values are error codes and are
    // passed on as they are.
    return code > 32 ? 0 : uint32_t(code);
}

}  // namespace vexa::platform
