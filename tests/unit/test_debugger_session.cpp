// The remote debugger's session against a tool played by the test on a
// loopback socket: Ctrl+Break seen by the background tick becomes a break
// that holds the program, with the break flag set, until RUN.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/background_task.h"
#include "app/scheduler.h"
#include "debugger/debugger_session.h"
#include "platform/platform_sockets.h"
#include "vexa.h"

namespace {

using namespace vexa;

// Reads until `text` has arrived whole; what arrived.
std::string ReadUntil(winsock::Handle peer, const std::string &text) {
    std::string got;
    char buffer[512];
    while (got.find(text) == std::string::npos) {
        int n = winsock::Receive(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

TEST(DebuggerSession, CtrlBreakInTheTickHoldsTheProgramUntilRun) {
    ASSERT_TRUE(winsock::Available() || LoadWinsockTable(gWinsock));
    uint32_t loopback = 0;
    ASSERT_TRUE(winsock::ParseDotted("127.0.0.1", loopback));
    winsock::Handle listener = winsock::NewStreamSocket();
    ASSERT_NE(listener, winsock::kNoHandle);
    ASSERT_TRUE(winsock::Bind(listener, loopback, 0));
    ASSERT_TRUE(winsock::Listen(listener, 1));
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_TRUE(winsock::LocalName(listener, address, port));

    debugger::SetDebuggerAddress("127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(debugger::StartSession());
    winsock::Handle peer = winsock::Accept(listener);
    ASSERT_NE(peer, winsock::kNoHandle);
    EXPECT_EQ(ReadUntil(peer, "READY\r"), "READY\r");

    static bool breakKeyDown;
    SetKeyReaderForTesting([](int key) { return key == 3 && breakKeyDown; });
    breakKeyDown = true;
    ResetBackgroundTickForTesting();
    RuntimeBackgroundTask();
    breakKeyDown = false;
    EXPECT_TRUE(debugger::SessionCommands().breakRequested) << "Ctrl+Break is a break request";

    // The next tick holds; the tool lets it go after a while.
    bool heldMeanwhile = false;
    std::thread tool([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        heldMeanwhile = gDebuggerHoldsBreak;
        winsock::Send(peer, "RUN\r", 4);
    });
    ResetBackgroundTickForTesting();
    RuntimeBackgroundTask();
    tool.join();
    EXPECT_TRUE(heldMeanwhile) << "the break flag is set while the program is held";
    EXPECT_FALSE(gDebuggerHoldsBreak);
    EXPECT_EQ(ReadUntil(peer, "OK\r"), "STOP break - 0 ?\rOK\r");

    RuntimeDebuggerShutdown();
    EXPECT_EQ(ReadUntil(peer, "BYE\r"), "BYE\r");
    EXPECT_EQ(ReadUntil(peer, "never"), "") << "the runtime closed its end";
    winsock::Close(peer);
    winsock::Close(listener);
    SetKeyReaderForTesting(nullptr);
    ResetBackgroundTickForTesting();
}

}  // namespace
