// Process entry: brings the runtime up in a fixed order, runs the image and
// returns the application's exit code.
#include <cstdio>
#include <cstring>

#include "app/console_buffer.h"
#include "app/scheduler.h"
#include "app/timer_window.h"
#include "platform/platform_sockets.h"
#include "app/unhandled_exception.h"
#include "errors/exceptions.h"
#include "platform/platform.h"
#include "platform/platform_imports.h"
#include "plugins/plugins.h"
#include "startup/live_report.h"
#include "startup/loader.h"
#include "process/state.h"
#include "startup/process_entry_points.h"

using namespace vexa;

namespace {
void StartRuntimeServices(void *callerFrame) {
    gProcess.runtimeInitialised = true;
    gUnhandledExceptionHook = HandleUnhandledException;
    VEXAInitStackChecker(kMainStackBudget, callerFrame);
    // A system function missing at its first call ends the process: what
    // the program printed before goes out ahead of the report.
    platform::imports::SetBeforeFatalExit(FlushStandardOutput);
    // Winsock, the hidden timer window and OLE come with their first use
    // (BindSocketLibrary, EnsureTimerWindow, the plugin loader): a program
    // that needs none of them starts with the few DLLs it imports.
}
// The runtime started on its own, with no application to run: a script
// must see that nothing ran.  `--version` is an answer, not a failure.
int NoImage(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Vexa runtime %s\n", RuntimeVersionText());
        return 0;
    }
    std::fprintf(stderr,
                 "No application image: this runtime carries none and the current folder holds no code.dat.\n"
                 "Vexa runtime %s. Usage: build an application with tools/vexac (vexac app.vxb -o app.exe) "
                 "and run app.exe. vexa.exe --version prints the version.\n",
                 RuntimeVersionText());
    return 2;
}
}  // namespace

int main(int argc, char **argv) {
    gProcess.scriptCode = ScriptCodeForLanguage(platform::UserDefaultLanguage());
    gProcess.module = platform::ExecutableModule();
    gProcess.argc = argc;
    gProcess.argv = argv;
    InitProcessLocks();
    StartRuntimeServices(__builtin_frame_address(0));
    ImageRun run = LoadAndRunImage();
    // What the program left in standard output's buffer, before any report.
    FlushStandardOutput();
    switch (run) {
    case ImageRun::NoImage:
        return NoImage(argc, argv);
    case ImageRun::Refused:
        return 1;  // the loader has reported why
    case ImageRun::Ran:
        break;
    }
    ReportLiveAtExit();
    UnloadPlugins();
    if (gProcess.application) return gProcess.exitCode;
    // A program that refused to start (a plugin it needs is missing) fixed
    // its code without an application object.
    if (gProcess.exitCodeFixed) return gProcess.exitCode;
    // An exception nothing handled before any application object existed.
    return gRunFailed ? 1 : 0;
}
