/*
 * Implements the console and service side of the platform layer directly over Win32. It splits the
 * command line by hand, checks whether standard input would block, finds console code pages and
 * writes UTF-16 to the console, and reads the locale's character set. It also covers the
 * performance counter, the executable's version strings, plain file writing and the service
 * control manager calls. No state is kept between calls; each function fetches its standard handle
 * or module path afresh. The service routines follow the Windows order: RunServiceDispatcher
 * blocks and calls the service main, which registers a control handler and then reports status
 * through the returned handle.
 */
#include "platform/platform_console.h"

#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <cwctype>
#include <string>

#include "platform/platform_imports.h"

namespace vexa::platform {

VEXA_LAZY_IMPORT(Advapi32, RegisterServiceCtrlHandlerA)
VEXA_LAZY_IMPORT(Advapi32, SetServiceStatus)
VEXA_LAZY_IMPORT(Advapi32, StartServiceCtrlDispatcherA)
VEXA_LAZY_IMPORT(User32, MessageBeep)
VEXA_LAZY_IMPORT(Version, GetFileVersionInfoSizeW)
VEXA_LAZY_IMPORT(Version, GetFileVersionInfoW)
VEXA_LAZY_IMPORT(Version, VerQueryValueW)

std::vector<std::u16string> SplitCommandLineText(const char16_t *line) {
    std::vector<std::u16string> out;
    // With no text there is nothing to split, so the only element is this executable's full path;
    // wchar_t is UTF-16 on Windows, so the cast only relabels the units.
    if (!line || !*line) {
        std::wstring path = ModuleFileName(nullptr);
        out.emplace_back(reinterpret_cast<const char16_t *>(path.c_str()), path.size());
        return out;
    }
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    // The program name: no escapes, a quote only opens and closes it.
    size_t i = 0;
    std::u16string arg;
    // Example: "C:\My App\x.exe" -v gives C:\My App\x.exe as the name; backslashes stay, and the
    // space inside the quotes does not split it.
    if (line[0] == u'"') {
        for (i = 1; line[i] && line[i] != u'"'; ++i) arg += line[i];
        // Skip the closing quote when there is one; an unclosed quote runs to the end of the line.
        if (line[i]) ++i;
    } else {
        for (; line[i] && !blank(line[i]); ++i) arg += line[i];
    }
    out.push_back(arg);
    // Each pass skips blanks and collects one argument; the loop ends only on the terminating null
    // reached after blanks.
    for (;;) {
        while (blank(line[i])) ++i;
        if (!line[i]) break;
        arg.clear();
        // Counts the run of backslashes just appended to arg, so that run can be trimmed when a
        // quote follows.
        size_t backslashes = 0;
        unsigned quotes = 0;  // 1 inside quotes
        // A blank ends the argument only outside quotes; inside quotes, spaces and tabs are kept.
        while (line[i] && !(quotes == 0 && blank(line[i]))) {
            char16_t c = line[i++];
            if (c == u'\\') {
                arg += c;
                ++backslashes;
                continue;
            }
            if (c != u'"') {
                arg += c;
                backslashes = 0;
                continue;
            }
            // Backslashes before a quote are halved; an odd one left over
            // makes the quote a character, an even count makes it open or
            // close the quoted part.
            if (backslashes % 2 == 0) {
                // Example: two backslashes, then a quote: arg keeps one backslash, and the quote
                // toggles quoting instead of being added.
                arg.resize(arg.size() - backslashes / 2);
                ++quotes;
            } else {
                // Example: a, three backslashes, a quote, then b: arg is 4 units, drops 1 + 1 to
                // leave a\, adds the quote and then b, giving a\"b.
                arg.resize(arg.size() - backslashes / 2 - 1);
                arg += u'"';
            }
            // Reset after every quote, so a later quote sees only the backslashes directly before
            // it.
            backslashes = 0;
            // A run of quotes: every third one is a quote character.
            for (; line[i] == u'"'; ++i)
                if (++quotes == 3) {
                    // Example: "a"""b: the opening quote sets 1, the quote after a makes 2, the
                    // next makes 3, which adds one quote and resets to 0; the last makes 1, so b
                    // is still quoted and arg is a"b.
                    arg += u'"';
                    quotes = 0;
                }
            // Two is a closing quote after an opening one, so parsing is back outside quotes.
            if (quotes == 2) quotes = 0;
        }
        // A lone "" still yields an empty element, because the loop body ran.
        out.push_back(arg);
    }
    return out;
}

std::vector<std::u16string> CommandLineArguments() {
    return SplitCommandLineText(reinterpret_cast<const char16_t *>(GetCommandLineW()));
}

bool StandardInputReadyWithoutWaiting() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // With no standard input there is no writer to wait for, so it counts as ready.
    if (!in || in == INVALID_HANDLE_VALUE) return true;
    // Files and console devices count as ready; only pipes are probed.
    if (GetFileType(in) != FILE_TYPE_PIPE) return true;
    // Called with a null buffer, PeekNamedPipe only reports the byte count and consumes nothing.
    DWORD available = 0;
    if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) return true;  // writer gone: end of input
    return available > 0;
}

uint32_t ConsoleCodePage(StandardStream stream) {
    // Input asks for the console's input code page; Output and Error both use the output code
    // page.
    DWORD which = stream == StandardStream::Input    ? STD_INPUT_HANDLE
                  : stream == StandardStream::Output ? STD_OUTPUT_HANDLE
                                                     : STD_ERROR_HANDLE;
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    // A character device that is not a console, such as NUL, fails GetConsoleMode, so it also
    // gives 0.
    if (!h || h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_CHAR || !GetConsoleMode(h, &mode)) return 0;
    return stream == StandardStream::Input ? GetConsoleCP() : GetConsoleOutputCP();
}

bool WriteConsoleText(StandardStream stream, const char16_t *text, size_t length) {
    HANDLE h = GetStdHandle(stream == StandardStream::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode failing is how a redirected stream, such as a file or pipe, is told apart.
    if (!h || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
    while (length > 0) {
        // Writes at most 8192 UTF-16 units per call and advances by what was actually written; a
        // zero count stops the loop instead of spinning.
        DWORD chunk = length > 8192 ? 8192 : DWORD(length), written = 0;
        if (!WriteConsoleW(h, text, chunk, &written, nullptr) || written == 0) return false;
        text += written;
        length -= written;
    }
    return true;
}

bool LocaleIsUTF8() {
    // A UTF-8 ANSI code page decides at once, before any environment variable is read.
    if (GetACP() == CP_UTF8) return true;
    for (const wchar_t *name : {L"LC_ALL", L"LC_CTYPE", L"LANG"}) {
        wchar_t value[128];
        DWORD n = GetEnvironmentVariableW(name, value, 128);
        // Unset (0), or too long for the buffer (n is then the needed size, at least 128): move on
        // to the next variable; the first one that fits decides.
        if (n == 0 || n >= 128) continue;
        // "de_DE.UTF-8", "C.utf8": the character set follows the dot.
        std::wstring text(value, n);
        size_t dot = text.find(L'.');
        // A value without a dot, such as C or POSIX, names no character set, so it is not UTF-8.
        if (dot == std::wstring::npos) return false;
        std::wstring charset;
        // Lower-cases and drops hyphens up to any @modifier, so UTF-8, utf8 and the charset of
        // en_US.UTF-8@euro all become utf8, while ISO-8859-1 becomes iso88591 and fails.
        for (wchar_t c : text.substr(dot + 1)) {
            if (c == L'@') break;
            if (c != L'-') charset += wchar_t(towlower(c));
        }
        return charset == L"utf8";
    }
    return false;
}

int64_t PerformanceCounter() {
    LARGE_INTEGER v;
    // Gives 0 when the counter cannot be read.
    return QueryPerformanceCounter(&v) ? v.QuadPart : 0;
}

int64_t PerformanceFrequency() {
    LARGE_INTEGER v;
    return QueryPerformanceFrequency(&v) ? v.QuadPart : 0;
}

// Type 0 is MB_OK, the default system sound.
void Beep() { lazy::MessageBeep(0); }

std::u16string ExecutableVersionString(const char16_t *key) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(GetModuleHandleW(nullptr), path, MAX_PATH);
    // A path that fills the whole buffer may be truncated, so it is refused like a failure.
    if (n == 0 || n >= MAX_PATH) return {};
    DWORD ignored = 0;
    // Returns the size of the whole version block; 0 means there is no version resource.
    DWORD size = lazy::GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return {};
    std::string block(size, '\0');
    if (!lazy::GetFileVersionInfoW(path, 0, size, block.data())) return {};
    // Only this one translation block is searched; strings stored under any other translation give
    // an empty result.
    std::wstring query = L"\\StringFileInfo\\040904B0\\";
    query += reinterpret_cast<const wchar_t *>(key);
    void *value = nullptr;
    UINT length = 0;
    if (!lazy::VerQueryValueW(block.data(), query.c_str(), &value, &length) || !value || length == 0) return {};
    // length counts UTF-16 units and may include the terminator; the text is copied because value
    // points into block, which is freed on return.
    std::u16string text(static_cast<const char16_t *>(value), length);
    while (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

FileHandle CreateFileForWriting(const std::wstring &path) {
    // CREATE_ALWAYS truncates an existing file; FILE_SHARE_READ lets others read it, but no second
    // writer can open it.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool WriteFileBytes(FileHandle file, const void *bytes, size_t size) {
    if (!file) return false;
    DWORD written = 0;
    // A null handle or a short write counts as failure.
    return ::WriteFile(static_cast<HANDLE>(file), bytes, DWORD(size), &written, nullptr) && written == size;
}

namespace {
// The service control manager starts every own-process service itself.  A
// program started any other way cannot connect, and the dispatcher would
// only say so after a long wait under some systems; answer at once instead.
// A parent that is no Windows process at all (started from a Unix shell
// under Wine) counts as not the manager; when this process itself is not in
// the list, the dispatcher decides.
bool ParentIsNotServiceManager() {
    // One process snapshot serves both passes, so self and parent are seen at the same moment.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // Without a snapshot nothing can be told, so false leaves the decision to the dispatcher.
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD self = GetCurrentProcessId(), parent = 0;
    bool selfFound = false, parentIsManager = false;
    // First pass: find this process and its parent id; the pass runs to the end of the list.
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID != self) continue;
        selfFound = true;
        parent = entry.th32ParentProcessID;
    }
    entry.dwSize = sizeof entry;
    // Second pass: find the parent by id and compare its executable name with services.exe,
    // ignoring case; a parent id of 0, or one not in the list, leaves parentIsManager false.
    for (BOOL more = Process32First(snapshot, &entry); more && parent; more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == parent) parentIsManager = lstrcmpiA(entry.szExeFile, "services.exe") == 0;
    CloseHandle(snapshot);
    // Example: started from cmd.exe, this gives true; started by services.exe, or absent from the
    // snapshot, it gives false.
    return selfFound && !parentIsManager;
}
}  // namespace

int32_t RunServiceDispatcher(const char *serviceName, ServiceMainProcedure main) {
    if (ParentIsNotServiceManager()) {
        // Sets the same error StartServiceCtrlDispatcherA reports when it cannot connect, so
        // callers see one cause on either path.
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return 0;
    }
    // The table must end with a null entry; main is cast to the ANSI service-main type, which has
    // the same shape.
    SERVICE_TABLE_ENTRYA table[] = {
        {const_cast<char *>(serviceName), reinterpret_cast<LPSERVICE_MAIN_FUNCTIONA>(main)},
        {nullptr, nullptr},
    };
    // Blocks until the service stops, then returns nonzero; 0 means failure, with the last error
    // set.
    return lazy::StartServiceCtrlDispatcherA(table) ? 1 : 0;
}

ServiceStatusHandle RegisterServiceControlHandler(const char *serviceName, ServiceControlProcedure handler) {
    // The handle is passed through unchanged; null means registration failed.
    return reinterpret_cast<ServiceStatusHandle>(
        lazy::RegisterServiceCtrlHandlerA(serviceName, reinterpret_cast<LPHANDLER_FUNCTION>(handler)));
}

void ReportServiceStatus(ServiceStatusHandle handle, const ServiceStatus &status) {
    static_assert(sizeof(ServiceStatus) == sizeof(SERVICE_STATUS), "the status record is SERVICE_STATUS");
    SERVICE_STATUS s;
    static_assert(sizeof s == 28);
    // Copied byte for byte, since both are seven 32-bit fields in the same order, as the size
    // asserts check.
    CopyMemory(&s, &status, sizeof s);
    lazy::SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(handle), &s);
}

}  // namespace vexa::platform
