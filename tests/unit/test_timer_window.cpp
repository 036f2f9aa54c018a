// The hidden timer window: it must come up under Wine's null graphics
// driver, and a WM_TIMER reaching its window procedure must run the
// background tasks owning that timer, and only those.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/background_task.h"
#include "app/timer_window.h"
#include "platform/platform.h"

namespace {

// Counts its runs.  A positive interval gives it a Windows timer.
struct CountingTask final : vexa::BackgroundTask {
    explicit CountingTask(uint32_t interval) : BackgroundTask(0, interval) {}
    void run() override { ++runs; }
    int runs = 0;
};

// The window is made once per process; a test run on its own makes it.
HWND Window() {
    if (!vexa::TimerWindow()) vexa::CreateTimerWindow(vexa::platform::ExecutableModule());
    return static_cast<HWND>(vexa::TimerWindow());
}

// A timer id no task owns.
constexpr WPARAM kUnknownId = 0x7FFF0001;

TEST(TimerWindow, CreatesHiddenWindow) {
    EXPECT_EQ(vexa::TimerWindow(), nullptr);
    ASSERT_TRUE(vexa::CreateTimerWindow(vexa::platform::ExecutableModule()));
    HWND window = static_cast<HWND>(vexa::TimerWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST(TimerWindow, TimerMessageRunsOnlyTheTaskOwningItsId) {
    HWND window = Window();
    ASSERT_NE(window, nullptr);
    // Intervals far longer than the test: only the messages sent here arrive.
    CountingTask mine(600000), other(600000);
    ASSERT_NE(mine.osTimerId, other.osTimerId);

    EXPECT_EQ(SendMessageW(window, WM_TIMER, mine.osTimerId, 0), 0);
    EXPECT_EQ(mine.runs, 1);
    EXPECT_EQ(other.runs, 0);
    SendMessageW(window, WM_TIMER, other.osTimerId, 0);
    SendMessageW(window, WM_TIMER, other.osTimerId, 0);
    EXPECT_EQ(mine.runs, 1);
    EXPECT_EQ(other.runs, 2);

    SendMessageW(window, WM_TIMER, kUnknownId, 0);
    uint32_t goneId;
    {
        CountingTask gone(600000);
        goneId = gone.osTimerId;
    }
    SendMessageW(window, WM_TIMER, goneId, 0);
    EXPECT_EQ(mine.runs, 1);
    EXPECT_EQ(other.runs, 2);

    // Other messages go to the default procedure and run nothing.
    EXPECT_EQ(SendMessageW(window, WM_USER + 7, mine.osTimerId, 0), 0);
    EXPECT_EQ(mine.runs, 1);
}

TEST(TimerWindow, WindowsTimerArrivesThroughTheMessageLoop) {
    HWND window = Window();
    ASSERT_NE(window, nullptr);
    uint32_t id;
    {
        CountingTask ticking(10);
        id = ticking.osTimerId;
        // A pump as a message loop runs it.  The deadline only keeps a
        // broken timer from hanging the run; the count is what is checked.
        const DWORD start = GetTickCount();
        MSG message;
        while (ticking.runs < 3 && GetTickCount() - start < 30000) {
            if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_TIMER) EXPECT_EQ(message.hwnd, window);
                DispatchMessageW(&message);
            } else {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            }
        }
        EXPECT_GE(ticking.runs, 3);
    }
    // The task took its Windows timer with it.
    EXPECT_FALSE(KillTimer(window, id));
}

}  // namespace
