// Process entry: brings the runtime up in a fixed order, runs the image and
// returns the application's exit code.
#include "app/console_buffer.h"
#include "app/scheduler.h"
#include "app/timer_window.h"
#include "platform/platform_sockets.h"
#include "app/unhandled_exception.h"
#include "errors/exceptions.h"
#include "platform/platform.h"
#include "startup/live_report.h"
#include "startup/loader.h"
#include "process/state.h"

using namespace vexa;

namespace {
void StartRuntimeServices(void *callerFrame) {
    gProcess.runtimeInitialised = true;
    gUnhandledExceptionHook = HandleUnhandledException;
    VEXAInitStackChecker(kMainStackBudget, callerFrame);
    // Winsock, the hidden timer window and OLE come with their first use
    // (BindSocketLibrary, EnsureTimerWindow, the plugin loader): a program
    // that needs none of them starts with the few DLLs it imports.
}
}  // namespace

int main(int argc, char **argv) {
    gProcess.scriptCode = ScriptCodeForLanguage(platform::UserDefaultLanguage());
    gProcess.module = platform::ExecutableModule();
    gProcess.argc = argc;
    gProcess.argv = argv;
    InitProcessLocks();
    StartRuntimeServices(__builtin_frame_address(0));
    LoadAndRunImage();
    FlushStandardOutput();
    ReportLiveAtExit();
    return gProcess.application ? gProcess.exitCode : 0;
}
