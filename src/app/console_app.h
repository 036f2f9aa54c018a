// The console and service application objects, the quit operation, the
// event loop's poll list and the standard streams.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "object/descriptor.h"
#include "platform/platform_console.h"

namespace vexa {

struct ThreadContext;

struct ConsoleAppObject {
    VexaObject header;
    int32_t exitCode;
};

struct ServiceAppObject {
    ConsoleAppObject app;
    platform::ServiceStatus status;
    platform::ServiceStatusHandle statusHandle;
};

ObjectDefinition *ConsoleApplicationDescriptor();
ObjectDefinition *ServiceApplicationDescriptor();
ObjectDefinition *PollableDescriptor();
ObjectDefinition *ReadableDescriptor();
ObjectDefinition *WriteableDescriptor();
ObjectDefinition *StandardInputStreamDescriptor();
ObjectDefinition *StandardOutputStreamDescriptor();
// The standard input, output and error stream objects, made on first
// request and kept for the process's life (null where not made yet).
std::vector<VexaObject *> StandardStreamObjects();

// Event rows of ConsoleApplication, for raising Run and UnhandledException.
const HookItem *RunEventHook();
const HookItem *UnhandledExceptionEventHook();

// Event rows of ServiceApplication.
const HookItem *StopEventHook();
const HookItem *PauseEventHook();
const HookItem *ResumeEventHook();
const HookItem *DontDaemonizeEventHook();

// True when `object` is a ServiceApplication (or a subclass of it).
bool IsServiceApplication(VexaObject *object);

// The quit operation; endRunning raises EndException to unwind the caller.
void QuitApplication(int32_t exitCode, bool endRunning);
// True once a Quit has raised its EndException to end the run.
bool EndExceptionRaised();
// True once the run must end: a Quit's EndException, or an exception that
// escaped to the unhandled-exception hook, on the main thread or out of a
// language thread's Run event.
bool RunEnding();
// Ends the run from inside an event-loop pass: raises EndException for the
// code that called DoEvents, quitting first when no Quit was made (exit
// code 1 when an unhandled exception ends it).
void EndRunFromPass();
// For a language thread whose Run event has just ended: true when an
// exception escaped it unhandled during the run.  Then the run ends as for
// an escape on the main thread, which is asked to unwind and which the
// caller must switch to.
bool EndRunIfEscaped(ThreadContext *thread);

// Stores the exit code in the application object and the process state.
void SetApplicationExitCode(int32_t exitCode);

// Version resource values: field `index` (from 0) of a dotted version read
// as Val reads a number (0 when missing), and the stage code of a
// "Release" value.
int32_t VersionNumberField(const std::string &version, int index);
int32_t StageCodeForRelease(const std::string &release);

// Raises the application object's UnhandledException event with the
// exception; false when there is no application object or no handler.
bool RaiseApplicationUnhandledException(VexaObject *exception);

// --- service (service_app.cpp) ------------------------------------------------
inline constexpr const char *kServiceName = "Nemlo's Service";
// StartServiceCtrlDispatcherA's result.
int32_t StartServiceDispatcher();
void ServiceStop(bool shuttingDown);
void ServicePause();
void ServiceResume();
void ServiceControl(uint32_t code);
// The service's own start arguments, appended to Run's.
int32_t ServiceStartArgumentCount();
const char *ServiceStartArgument(int32_t index);
// Replaces the service status reporting; tests record the reports.
using ServiceStatusReporter = void (*)(const platform::ServiceStatus &status);
void SetServiceStatusReporterForTesting(ServiceStatusReporter reporter);

// --- event loop (event_loop.cpp) ------------------------------------------------
int32_t PollListCount();
VexaObject *PollListObject(int32_t index);  // borrowed
void PollObjects();
// The socket step of the pass: the socket layer, which sits above this
// floor, installs its poll of every socket when its classes are
// registered.  The pass runs it only when the socket library was bound.
using SocketPollRoutine = void (*)();
void SetSocketPollRoutine(SocketPollRoutine routine);
SocketPollRoutine GetSocketPollRoutine();
// The serial step, just before the socket step: the Serial class installs
// its tick of every open port when it is registered.
using SerialTickRoutine = void (*)();
void SetSerialTickRoutine(SerialTickRoutine routine);
// Removes every holder; for tests.
void ClearPollListForTesting();
// One event-loop pass on the main thread (a blocking yield elsewhere).
// False when the run ended during the pass (a Quit, or an exception that
// nothing handled): an EndException has been raised for the caller, which
// must leave at once.
bool EventLoopPass();

// --- standard streams (console_streams.cpp) ------------------------------------------
// Writes a string to a C runtime stream with the console rules: ASCII and
// 7-bit text as it is, anything else converted to the console encoding;
// then flushes.  Nothing for the empty string.
void ConsoleWrite(std::FILE *stream, VexaString *s);
void ConsoleWriteLine(std::FILE *stream, VexaString *s, const char *lineEnd);
// The bytes ConsoleWrite would write with the given console encoding.
std::string ConsoleBytes(VexaString *s, uint32_t consoleEncoding);

// The encoding of text on a standard stream, as a modern console program
// decides it: a console's own code page; else (a pipe or a file) UTF-8
// under a UTF-8 locale; else the system encoding.  consoleCodePage is 0 for
// a stream that is no console.
uint32_t ChooseStreamEncoding(uint32_t consoleCodePage, bool utf8Locale, uint32_t systemEncoding);
// The encoding chosen for standard output, standard error (by `stream`) or
// standard input (null), decided once each.
uint32_t StreamEncoding(std::FILE *stream);
// What a line read from standard input is tagged with: the input's
// encoding, or the system encoding for bytes that are not valid in it
// (UTF-8 input that is not UTF-8 keeps every byte that way).
uint32_t InputLineEncoding(const std::string &bytes, uint32_t inputEncoding);

// Where standard input comes from; tests replace it.
struct InputSource {
    int (*readByte)();             // a byte 0-255, or -1 at the end of input
    bool (*readyWithoutWaiting)();  // a next byte can be read at once
    uint32_t (*encoding)();         // the encoding text arrives in
    // Optional: appends the bytes already at hand up to (not including)
    // the first line end, 0 or 0xFF, which ReadInputLine then takes one at
    // a time; a line is then not read a call per byte.
    void (*takePlainRun)(std::string &line);
};
void SetInputSourceForTesting(const InputSource *source);  // null: standard input
// Forgets the held-back byte; for tests.
void ClearHeldBackByteForTesting();
VexaString *ReadInputLine();
VexaString *ReadInputBytes(int32_t count, uint32_t encoding);

}  // namespace vexa

extern "C" void RegisterConsoleClasses();
