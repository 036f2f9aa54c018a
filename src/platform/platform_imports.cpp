/*
 * Binds system functions on first use. LoadModule loads each module once from the system folder
 * and caches its handle in an atomic slot. Bind looks the function up and stores its address in
 * the caller's slot, while Available only probes. A module or function that cannot be found goes
 * to Missing, which runs the registered hook, writes a one-line report to standard error and ends
 * the process with exit code 1.
 */
#include "platform/platform_imports.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace vexa::platform::imports {

namespace {

constexpr const wchar_t *kModuleNames[] = {
    L"advapi32.dll", L"iphlpapi.dll", L"ole32.dll",  L"sensapi.dll",
    L"shell32.dll",  L"shlwapi.dll",  L"user32.dll", L"version.dll",
};
static_assert(sizeof kModuleNames / sizeof kModuleNames[0] == size_t(Module::Count));

// One handle per Module, indexed by the enum's value in the same order as kModuleNames, and null
// until its first load.
std::atomic<HMODULE> sModules[size_t(Module::Count)];
std::atomic<BeforeFatalExit> sBeforeFatalExit{nullptr};

HMODULE LoadModule(Module module) {
    std::atomic<HMODULE> &slot = sModules[size_t(module)];
    HMODULE handle = slot.load(std::memory_order_acquire);
    if (handle) return handle;
    // No error dialog for a module that is missing or damaged: the caller reports it.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The system folder only, as the loader takes it for an import; systems
    // without that flag refuse it as an invalid parameter.
    handle = LoadLibraryExW(kModuleNames[size_t(module)], nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!handle && GetLastError() == ERROR_INVALID_PARAMETER) handle = LoadLibraryW(kModuleNames[size_t(module)]);
    DWORD error = GetLastError();  // why it failed, for the report
    SetErrorMode(previous);
    // The load's error is put back after SetErrorMode so that Bind's GetLastError reads it.
    SetLastError(error);
    // A thread that raced this one stored the same module: either handle will do.
    if (handle) slot.store(handle, std::memory_order_release);
    return handle;
}

std::string Utf8(const wchar_t *text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // bytes counts the terminator, so 1 or less means empty text or a failed conversion. The
    // string takes bytes - 1 characters, and the conversion's terminator goes into the null slot
    // the string keeps after them.
    if (bytes <= 1) return {};
    std::string out(size_t(bytes - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string SystemErrorText(DWORD code) {
    wchar_t *text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out = n && text ? Utf8(text) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // Trailing line breaks, spaces and periods are dropped, so a message ending in ".\r\n" fits
    // inside the report's parentheses.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

[[noreturn]] void Missing(const Import &import, bool moduleMissing, DWORD error) {
    // The hook runs before anything is written, so output the program buffered comes out first.
    if (BeforeFatalExit hook = sBeforeFatalExit.load()) hook();
    std::string module = Utf8(kModuleNames[size_t(import.module)]);
    std::string text = moduleMissing ? "Runtime error: the system module " + module +
                                           " could not be loaded (" + SystemErrorText(error) + "); " +
                                           import.name + " is needed\r\n"
                                     : std::string("Runtime error: the system function ") + import.name +
                                           " was not found in " + module + "\r\n";
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, text.data(), DWORD(text.size()), &written, nullptr);
    ExitProcess(1);
}

}  // namespace

void *Bind(const Import &import, std::atomic<void *> &slot) {
    HMODULE module = LoadModule(import.module);
    if (!module) Missing(import, true, GetLastError());
    void *address = reinterpret_cast<void *>(GetProcAddress(module, import.name));
    if (!address) Missing(import, false, GetLastError());
    // The release store pairs with the acquire load in Thunk::Call, which then calls through this
    // address without binding again.
    slot.store(address, std::memory_order_release);
    return address;
}

bool Available(const Import &import) {
    HMODULE module = LoadModule(import.module);
    // Nothing is stored in a slot, so a later call through the thunk still binds once.
    return module && GetProcAddress(module, import.name);
}

void SetBeforeFatalExit(BeforeFatalExit hook) { sBeforeFatalExit.store(hook); }

}  // namespace vexa::platform::imports
