/*
 * Loads plugin DLLs from paths and writes embedded ones to temporary files named with the process
 * id and a per-process counter. From those names, RemoveStaleTemporaryModules can tell which
 * process owns a file and delete the files whose process has ended. LastLoadErrorText reads
 * GetLastError, so it must be called right after the failed load. The system's error dialogs are
 * suppressed only for the duration of a load.
 */
#include "platform/platform_modules.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>

namespace vexa::platform {

namespace {
const wchar_t *Wide(const std::u16string &text) { return reinterpret_cast<const wchar_t *>(text.c_str()); }
}  // namespace

bool PathExists(const std::u16string &path) {
    return !path.empty() && GetFileAttributesW(Wide(path)) != INVALID_FILE_ATTRIBUTES;
}

ModuleHandle LoadDllFromPath(const std::u16string &path) {
    if (path.empty()) return nullptr;
    // No error dialog for a damaged module: the caller reports it.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryW(Wide(path));
    SetErrorMode(previous);
    return module;
}

namespace {
constexpr wchar_t kTemporaryPrefix[] = L"vexa-plugin-";

std::wstring TemporaryFolder() {
    wchar_t folder[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    // n is the length without the terminator, or the size needed when the folder did not fit. The
    // folder GetTempPathW returns ends in a backslash, so file names are appended directly.
    if (n == 0 || n > MAX_PATH) return {};
    return std::wstring(folder, n);
}

bool ProcessIsRunning(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // someone else's: running
    // A zero wait times out only while the process has not ended. A process id that has been
    // reused also counts as running, so that file stays.
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}
}  // namespace

std::string LastLoadErrorText() {
    DWORD code = GetLastError();
    wchar_t *text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out;
    if (n && text) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, text, int(n), nullptr, 0, nullptr, nullptr);
        // n is the message length without its terminator, so no terminator is converted.
        out.resize(bytes > 0 ? size_t(bytes) : 0);
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(n), &out[0], bytes, nullptr, nullptr);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
            out.pop_back();
    }
    if (text) LocalFree(text);
    std::string number = "error " + std::to_string(code);
    // Returns the text and the number together, or only the number when the system has no text for
    // the code.
    return out.empty() ? number : out + " (" + number + ")";
}

std::u16string ExecutableFolder() {
    std::wstring path = ModuleFileName(nullptr);
    size_t slash = path.find_last_of(L"\\/");
    // Keeps everything up to the last backslash or slash, so "C:\app\vexa.exe" becomes "C:\app\".
    // With no separator the result is empty.
    path.erase(slash == std::wstring::npos ? 0 : slash + 1);
    return std::u16string(reinterpret_cast<const char16_t *>(path.c_str()), path.size());
}

bool IsAbsolutePath(const std::u16string &path) {
    if (path.size() >= 2 && path[1] == u':') return true;
    return !path.empty() && (path[0] == u'\\' || path[0] == u'/');
}

void RemoveStaleTemporaryModules() {
    std::wstring folder = TemporaryFolder();
    if (folder.empty()) return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + kTemporaryPrefix + L"*.dll").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const size_t prefix = wcslen(kTemporaryPrefix);
    do {
        std::wstring name = found.cFileName;
        // vexa-plugin-<process id>-<n>.dll: the owner's number comes first.
        wchar_t *end = nullptr;
        // For "vexa-plugin-4120-3.dll", owner is 4120 and end points at "-3.dll". A name without
        // '-' after the digits is skipped, as are this process's files and those of running
        // processes.
        unsigned long owner = wcstoul(name.c_str() + prefix, &end, 10);
        if (!end || *end != L'-' || owner == GetCurrentProcessId() || ProcessIsRunning(DWORD(owner))) continue;
        // A file still mapped by some process cannot be deleted: it stays.
        DeleteFileW((folder + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Earlier versions named their copies vxpXXXX.tmp.dll (GetTempFileName's
    // pattern) and could not delete them while loaded.  A copy still in use
    // cannot be deleted now either: only abandoned ones go.
    search = FindFirstFileW((folder + L"vxp????.tmp.dll").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = found.cFileName;
        // Length 15 is "vxp", four characters and ".tmp.dll". Positions 3 to 6 must all be hex
        // digits before the file is deleted.
        bool hex = name.size() == 15;
        for (size_t i = 3; hex && i < 7; ++i) hex = iswxdigit(name[i]) != 0;
        if (hex) DeleteFileW((folder + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

std::u16string WriteTemporaryModule(const void *bytes, size_t size) {
    std::wstring folder = TemporaryFolder();
    if (folder.empty()) return {};
    // Keeps counting across calls, so each attempt in this process tries a fresh number.
    static unsigned counter;
    std::wstring path;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        path = folder + kTemporaryPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
               L".dll";
        file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // CREATE_NEW fails on a name already taken, and the loop moves on to the next number. Any
        // other failure gives up, and after 100 taken names the call returns empty.
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return {};
    }
    if (file == INVALID_HANDLE_VALUE) return {};
    const auto *p = static_cast<const unsigned char *>(bytes);
    bool ok = true;
    while (size > 0 && ok) {
        // WriteFile takes a DWORD count, so a large module goes out in chunks of at most
        // 0x10000000 bytes. A short write ends the loop as a failure.
        DWORD chunk = size > 0x10000000 ? 0x10000000 : DWORD(size), written = 0;
        ok = WriteFile(file, p, chunk, &written, nullptr) && written == chunk;
        p += written;
        size -= written;
    }
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(path.c_str());
        return {};
    }
    return std::u16string(reinterpret_cast<const char16_t *>(path.c_str()), path.size());
}

bool DeleteModuleFile(const std::u16string &path) { return DeleteFileW(Wide(path)) != 0; }

}  // namespace vexa::platform
