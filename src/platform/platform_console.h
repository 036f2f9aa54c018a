// Win32 behind the console and service applications: the command line,
// standard input peeking, performance counter, beep, the version resource,
// the trace file and the service control manager.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vexa::platform {

// --- command line --------------------------------------------------------
// The process's command line (GetCommandLineW) split by SplitCommandLineText.
std::vector<std::u16string> CommandLineArguments();

// Splits a command line as the shell's CommandLineToArgvW does (the
// program name up to a space or between quotes as it is; then arguments
// apart at spaces and tabs outside quotes, backslashes doubled before a
// quote).  Done here because shell32 would bring in the window modules
// at the start of every console program.  An empty line gives the
// executable's path alone.
std::vector<std::u16string> SplitCommandLineText(const char16_t *line);

// --- standard input -------------------------------------------------------
// Whether a byte of standard input can be read without waiting for the
// writer: true for files and consoles (their next byte is already there or
// the read ends at once), for a pipe only while bytes sit in it or the
// writer has gone.
bool StandardInputReadyWithoutWaiting();

// --- text on the standard streams -------------------------------------------
enum class StandardStream { Input, Output, Error };
// The code page of the console a standard stream is attached to (the
// console's input or output code page); 0 when the stream is no console (a
// pipe, a file, nothing).
uint32_t ConsoleCodePage(StandardStream stream);
// True when the user's locale writes text as UTF-8: the ANSI code page is
// 65001, or the process runs under a Unix locale (LC_ALL, LC_CTYPE, LANG,
// the first one set, as Wine hands them on) whose character set is UTF-8.
bool LocaleIsUTF8();
// Writes UTF-16 text to the console standard output or error is attached
// to; false when it is no console or the write failed.
bool WriteConsoleText(StandardStream stream, const char16_t *text, size_t length);

// --- time and sound -------------------------------------------------------
int64_t PerformanceCounter();
int64_t PerformanceFrequency();
void Beep();

// --- version resource ------------------------------------------------------
// "\StringFileInfo\040904B0\<key>" of the executable's version resource;
// empty when the resource or the value is missing.
std::u16string ExecutableVersionString(const char16_t *key);

// --- plain files -------------------------------------------------------------
// Created or truncated, readable and writable, others may read meanwhile.
FileHandle CreateFileForWriting(const std::wstring &path);
bool WriteFileBytes(FileHandle file, const void *bytes, size_t size);

// --- service control manager --------------------------------------------------
struct ServiceStatus {  // SERVICE_STATUS, word for word
    uint32_t serviceType;
    uint32_t currentState;
    uint32_t controlsAccepted;
    uint32_t win32ExitCode;
    uint32_t serviceSpecificExitCode;
    uint32_t checkPoint;
    uint32_t waitHint;
};
using ServiceStatusHandle = void *;
using ServiceMainProcedure = void(__stdcall *)(unsigned long argc, char **argv);
using ServiceControlProcedure = void(__stdcall *)(unsigned long control);

// StartServiceCtrlDispatcherA with one entry; its result (nonzero on success).
int32_t RunServiceDispatcher(const char *serviceName, ServiceMainProcedure main);
ServiceStatusHandle RegisterServiceControlHandler(const char *serviceName, ServiceControlProcedure handler);
void ReportServiceStatus(ServiceStatusHandle handle, const ServiceStatus &status);

}  // namespace vexa::platform
