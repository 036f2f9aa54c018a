/*
 * Implements the process and machine queries declared in platform_system.h on top of Win32:
 * executable path, event log, debugger output, environment, command line, network state, memory
 * counters, adapters and serial ports. Advapi32, Iphlpapi and Sensapi routines are reached through
 * VEXA_LAZY_IMPORT wrappers in the lazy namespace. Psapi and any library passed to
 * FunctionAvailable are loaded with LoadLibraryW for one call only and freed again. The W helper
 * hands a std::u16string's own storage to wide APIs, and U copies a counted wide buffer back into
 * a std::u16string.
 */
#include "platform/platform_system.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <sensapi.h>

#include <cstdio>

#include "platform/platform_imports.h"

namespace vexa::platform {

// Each entry declares one lazy:: wrapper for an export; NetworkAlive checks imports::Available
// before calling its wrapper, while the other callers here call theirs directly.
VEXA_LAZY_IMPORT(Advapi32, DeregisterEventSource)
VEXA_LAZY_IMPORT(Advapi32, RegCloseKey)
VEXA_LAZY_IMPORT(Advapi32, RegEnumValueW)
VEXA_LAZY_IMPORT(Advapi32, RegOpenKeyExW)
VEXA_LAZY_IMPORT(Advapi32, RegisterEventSourceW)
VEXA_LAZY_IMPORT(Advapi32, ReportEventW)
VEXA_LAZY_IMPORT(Iphlpapi, GetAdaptersInfo)
VEXA_LAZY_IMPORT(Sensapi, IsNetworkAlive)

namespace {
// Reads char16_t storage as wchar_t, which holds because wchar_t is 16 bits on Windows; the
// pointer stays valid only while s lives unchanged.
const wchar_t *W(const std::u16string &s) { return reinterpret_cast<const wchar_t *>(s.c_str()); }
std::u16string U(const wchar_t *s, size_t n) { return std::u16string(reinterpret_cast<const char16_t *>(s), n); }
}  // namespace

std::u16string ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // A result equal to the buffer size means the path was cut, so the buffer doubles and the
        // call repeats: a 300-character path in 260 slots returns 260, the buffer grows to 520,
        // and the next call returns 300.
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return U(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

bool ReportToEventLog(const std::u16string &source, uint16_t eventType, uint32_t eventId,
                      const std::u16string &text) {
    // A null server name opens the source on the local machine.
    HANDLE log = lazy::RegisterEventSourceW(nullptr, W(source));
    if (!log) return false;
    const wchar_t *strings[] = {W(text)};
    // The result of ReportEventW is not checked, so true only means that the source opened.
    lazy::ReportEventW(log, eventType, 0, eventId, nullptr, 1, 0, strings, nullptr);
    lazy::DeregisterEventSource(log);
    return true;
}

void WriteDebugOutput(const std::u16string &text) { OutputDebugStringW(W(text)); }

std::u16string EnvironmentValue(const std::u16string &name) {
    std::vector<wchar_t> buffer(1024);
    DWORD n = GetEnvironmentVariableW(W(name), buffer.data(), DWORD(buffer.size()));
    // On success the call returns the length without the terminator, and when the buffer is too
    // small it returns the size needed including it: a 1500-character value first returns 1501,
    // then 1500 into the resized buffer. A missing variable returns 0 and gives an empty string.
    if (n > buffer.size()) {
        // Too long for the usual buffer: n is the size it needs.  Fetched
        // whole, never cut.
        buffer.resize(n);
        n = GetEnvironmentVariableW(W(name), buffer.data(), DWORD(buffer.size()));
        // If the value grew between the two calls it still does not fit, and an empty string is
        // returned rather than part of it.
        if (n >= buffer.size()) return {};
    }
    return U(buffer.data(), n);
}

void SetEnvironmentValue(const std::u16string &name, const std::u16string &value) {
    SetEnvironmentVariableW(W(name), W(value));
}

std::u16string ProcessCommandLine() {
    const wchar_t *line = GetCommandLineW();
    return line ? U(line, wcslen(line)) : std::u16string();
}

bool NetworkAlive() {
    // Without the SensApi export the network is reported as down, not as unknown.
    if (!imports::Available(lazy::kIsNetworkAlive)) return false;
    DWORD flags = 0;
    // flags receives the connection type, which is not used.
    return lazy::IsNetworkAlive(&flags) != FALSE;
}

bool ProcessWorkingSet(uint64_t *current, uint64_t *peak) {
    // PROCESS_MEMORY_COUNTERS, declared here so psapi.h is not needed.
    struct Counters {
        DWORD cb, pageFaultCount;
        SIZE_T peakWorkingSetSize, workingSetSize, quotaPeakPagedPoolUsage, quotaPagedPoolUsage,
            quotaPeakNonPagedPoolUsage, quotaNonPagedPoolUsage, pagefileUsage, peakPagefileUsage;
    };
    using Routine = BOOL(WINAPI *)(HANDLE, Counters *, DWORD);
    HMODULE psapi = LoadLibraryW(L"psapi.dll");
    if (!psapi) return false;
    // The library is loaded for each call and freed afterwards, so no handle is kept; a missing
    // export leaves routine null and the call returns false.
    auto routine = reinterpret_cast<Routine>(reinterpret_cast<void *>(GetProcAddress(psapi, "GetProcessMemoryInfo")));
    Counters c{};
    // cb tells the routine how large the caller's record is, so the struct must keep the layout of
    // PROCESS_MEMORY_COUNTERS.
    c.cb = sizeof c;
    bool ok = routine && routine(GetCurrentProcess(), &c, sizeof c);
    FreeLibrary(psapi);
    if (!ok) return false;
    *current = c.workingSetSize;
    *peak = c.peakWorkingSetSize;
    return true;
}

bool FunctionAvailable(const std::string &function, const std::u16string &library) {
    // Loading the library for the test also runs its start-up code; it is freed before returning.
    HMODULE module = LoadLibraryW(W(library));
    if (!module) return false;
    bool found = GetProcAddress(module, function.c_str()) != nullptr;
    FreeLibrary(module);
    return found;
}

std::vector<NetworkAdapter> NetworkAdapters() {
    std::vector<NetworkAdapter> adapters;
    ULONG size = 0;
    // The first call with a null buffer only asks for the size; any other result than
    // ERROR_BUFFER_OVERFLOW, such as no adapters at all, gives an empty list.
    if (lazy::GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return adapters;
    std::vector<unsigned char> buffer(size);
    // The adapter records form a linked list whose Next pointers point into this buffer, so every
    // field is copied out before the buffer is freed.
    auto *info = reinterpret_cast<IP_ADAPTER_INFO *>(buffer.data());
    if (lazy::GetAdaptersInfo(info, &size) != NO_ERROR) return adapters;
    for (IP_ADAPTER_INFO *a = info; a; a = a->Next) {
        NetworkAdapter adapter;
        for (UINT i = 0; i < a->AddressLength && i < MAX_ADAPTER_ADDRESS_LENGTH; ++i) {
            char byte[4];
            // byte holds at most ":XX" and its terminator; bytes 0x0A and 0xFF give "0A:FF".
            std::snprintf(byte, sizeof byte, i ? ":%02X" : "%02X", a->Address[i]);
            adapter.macAddress += byte;
        }
        // Only the first address in each adapter's address list is kept.
        adapter.ipAddress = a->IpAddressList.IpAddress.String;
        adapter.subnetMask = a->IpAddressList.IpMask.String;
        adapters.push_back(adapter);
    }
    return adapters;
}

std::vector<std::u16string> SerialPortNames() {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (lazy::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256], data[256];
        DWORD n = 256, size = sizeof(data), type = 0;
        LONG rc = lazy::RegEnumValueW(key, i, name, &n, nullptr, &type, reinterpret_cast<BYTE *>(data), &size);
        // A name or value longer than 256 units skips that entry and moves on to the next index.
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) break;
        if (type != REG_SZ) continue;
        size_t units = size / sizeof(wchar_t);
        while (units && data[units - 1] == 0) --units;
        names.push_back(U(data, units));
    }
    lazy::RegCloseKey(key);
    return names;
}

}  // namespace vexa::platform
