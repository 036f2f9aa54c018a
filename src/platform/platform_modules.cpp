#include "platform/platform_modules.h"

#include <windows.h>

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

std::u16string WriteTemporaryModule(const void *bytes, size_t size) {
    wchar_t folder[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) return {};
    wchar_t name[MAX_PATH];
    if (!GetTempFileNameW(folder, L"vxp", 0, name)) return {};
    // GetTempFileNameW made an empty file of that name; the module gets its
    // own name beside it so that LoadLibraryW sees a .dll.
    std::wstring reserved = name;
    std::wstring path = reserved + L".dll";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DeleteFileW(reserved.c_str());
    if (file == INVALID_HANDLE_VALUE) return {};
    const auto *p = static_cast<const unsigned char *>(bytes);
    bool ok = true;
    while (size > 0 && ok) {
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
