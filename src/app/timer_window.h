// The hidden "WinTimerClass" window whose WM_TIMER messages drive timers.
#pragma once
#include "platform/platform.h"

namespace vexa {
bool CreateTimerWindow(platform::ModuleHandle module);
platform::WindowHandle TimerWindow();
// The window, created with the executable's module on the first call.
platform::WindowHandle EnsureTimerWindow();
}  // namespace vexa
