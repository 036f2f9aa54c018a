// The hidden timer window must come up under Wine's null graphics driver.
#include <gtest/gtest.h>

#include "app/timer_window.h"
#include "platform/platform.h"

namespace {

TEST(TimerWindow, CreatesHiddenWindow) {
    EXPECT_EQ(vexa::TimerWindow(), nullptr);
    ASSERT_TRUE(vexa::CreateTimerWindow(vexa::platform::ExecutableModule()));
    EXPECT_NE(vexa::TimerWindow(), nullptr);
}

}  // namespace
