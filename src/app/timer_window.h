// The hidden "WinTimerClass" window whose WM_TIMER messages drive timers.
#pragma once
#include "platform/platform.h"

namespace vexa {
bool CreateTimerWindow(platform::ModuleHandle module);
platform::WindowHandle TimerWindow();
}  // namespace vexa
