// Process entry: brings the runtime up in a fixed order, runs the image and
// returns the application's exit code.
#include "app/scheduler.h"
#include "app/timer_window.h"
#include "platform/platform_sockets.h"
#include "app/unhandled_exception.h"
#include "errors/exceptions.h"
#include "platform/platform.h"
#include "plugins/plugins.h"
#include "startup/live_report.h"
#include "startup/loader.h"
#include "process/state.h"

using namespace vexa;

namespace {
void StartRuntimeServices(void *callerFrame) {
    gProcess.runtimeInitialised = true;
    gUnhandledExceptionHook = HandleUnhandledException;
    platform::InitializeOle();
    VEXAInitStackChecker(kMainStackBudget, callerFrame);
    if (!gProcess.socketLibraryBound && LoadWinsockTable(gWinsock) &&
        LoadNetworkHelperTable(gNetworkHelpers))
        gProcess.socketLibraryBound = true;
}
}  // namespace

int main(int argc, char **argv) {
    gProcess.scriptCode = ScriptCodeForLanguage(platform::UserDefaultLanguage());
    gProcess.module = platform::ExecutableModule();
    gProcess.argc = argc;
    gProcess.argv = argv;
    InitProcessLocks();
    CreateTimerWindow(gProcess.module);
    StartRuntimeServices(__builtin_frame_address(0));
    LoadAndRunImage();
    ReportLiveAtExit();
    UnloadPlugins();
    // A program that refused to start (a plugin it needs is missing) fixed
    // its code without an application object.
    return (gProcess.application || gProcess.exitCodeFixed) ? gProcess.exitCode : 0;
}
