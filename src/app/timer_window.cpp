#include "app/timer_window.h"

#include "app/background_task.h"
#include "process/state.h"

namespace vexa {

namespace {
platform::WindowHandle gTimerWindow;

intptr_t __stdcall TimerWindowProcedure(platform::WindowHandle window, unsigned message,
                                         uintptr_t wParam, intptr_t lParam) {
    // wParam carries the timer id given to SetTimer.
    if (message == platform::kTimerMessage) {
        DispatchWindowTimer(wParam);
        return 0;
    }
    return platform::DefaultWindowProcedure(window, message, wParam, lParam);
}
}  // namespace

bool CreateTimerWindow(platform::ModuleHandle module) {
    platform::RegisterWindowClass("WinTimerClass", &TimerWindowProcedure, module);
    gTimerWindow = platform::CreateHiddenWindow("WinTimerClass", module);
    return gTimerWindow != nullptr;
}

platform::WindowHandle TimerWindow() { return gTimerWindow; }

platform::WindowHandle EnsureTimerWindow() {
    // Only in a running program: tests of the tasks run without one.
    if (!gTimerWindow && gProcess.runtimeInitialised) CreateTimerWindow(gProcess.module);
    return gTimerWindow;
}

}  // namespace vexa
