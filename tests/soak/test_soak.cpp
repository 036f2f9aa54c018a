// The soak run: a service-style program kept alive by DoEvents for an hour
// of simulated time, with timers of several periods, sleeping threads, a
// background task and a TCP echo over loopback.  The tick source is the
// test's; the scheduler's idle waits move it on, so an hour passes in
// seconds.  Each run starts shortly before a wrap: the tick count's own at
// 2^32 (the tick-60 clock falls back to 0) and the timer and scheduler
// clock's at a tick count of 2^31.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/background_task.h"
#include "app/console_app.h"
#include "app/scheduler.h"
#include "app/timer.h"
#include "comms/socket_classes.h"
#include "object_test_support.h"
#include "platform/platform.h"
#include "process/state.h"
#include "strings/string_records.h"
#include "vexa.h"

using namespace vexa;
using vexa_test::ClassNamed;

namespace {

constexpr uint64_t kMinute = 60000;
constexpr uint64_t kRunLength = 60 * kMinute;
constexpr uint64_t kWarmUp = 5 * kMinute;
constexpr int32_t kPassSleep = 100;  // the service's DoEvents(100) loop

// ---- the simulated clock ----------------------------------------------------------

uint32_t gTick;
uint64_t gElapsed;  // milliseconds since the run's start
uint32_t gReadsSinceMove;
// The clock moves only when the scheduler waits.  A scheduler that never
// waits again, its threads ready at once for ever, would hang the run:
// it ends the process instead, after far more readings than any stretch
// of the run takes.
uint32_t Tick() {
    if (++gReadsSinceMove > 20000000) {
        std::fprintf(stderr, "the simulated clock stopped %llu ms into the run\n",
                     static_cast<unsigned long long>(gElapsed));
        std::fflush(stderr);
        std::_Exit(3);
    }
    return gTick;
}
void Idle(uint32_t milliseconds) {
    gTick += milliseconds;
    gElapsed += milliseconds;
    gReadsSinceMove = 0;
}

// ---- timers --------------------------------------------------------------------------

struct TimerRecord {
    int32_t period;
    int32_t mode;  // 1: re-armed by its own Action, 2: repeating
    VexaObject *timer = nullptr;
    uint64_t armed = 0;  // when it was last started
    int64_t lastFire = -1;
    int32_t fires = 0;
    int32_t wrongGaps = 0;
    uint64_t firstWrongAt = 0;
    uint64_t firstWrongGap = 0;
};
std::vector<TimerRecord> gTimers;

// Timers are polled on the passes, every kPassSleep ms, and fire on the
// first poll more than a period after the last fire (or the start).
uint64_t FireInterval(int32_t period) { return (uint64_t(period) / kPassSleep + 1) * kPassSleep; }

void OnTimerAction(VexaObject *self) {
    for (TimerRecord &r : gTimers) {
        if (r.timer != self) continue;
        uint64_t from = r.lastFire < 0 ? r.armed : uint64_t(r.lastFire);
        if (gElapsed - from != FireInterval(r.period) && r.wrongGaps++ == 0) {
            r.firstWrongAt = gElapsed;
            r.firstWrongGap = gElapsed - from;
        }
        r.lastFire = int64_t(gElapsed);
        ++r.fires;
        if (r.mode == 1) timerModeSetter(self, 0, 1);  // once more
    }
}

// ---- threads -------------------------------------------------------------------------

struct SleeperRecord {
    int32_t sleep;
    VexaObject *thread = nullptr;
    int32_t wakes = 0;
    int32_t wrongWakes = 0;
    uint64_t firstWrongDue = 0;
    uint64_t firstWrongAt = 0;
};
std::vector<SleeperRecord> gSleepers;
bool gStop;

// ---- the echo ------------------------------------------------------------------------

VexaObject *gServer;
VexaObject *gClient;
bool gConnected;
uint64_t gSent, gReceived, gMismatches;

uint8_t PatternByte(uint64_t i) { return uint8_t(i * 31 + i / 251); }

void SendChunk(int32_t n) {
    std::string bytes(size_t(1 + (n * 7919) % 3000), '\0');
    for (char &b : bytes) b = char(PatternByte(gSent++));
    VexaString *s = StringCreate(bytes.data(), uint32_t(bytes.size()));
    SocketWrite(gClient, s);
    RuntimeUnlockString(s);
}

void OnServerData(VexaObject *self) {
    VexaString *s = SocketReadAll(self, nullptr);
    SocketWrite(self, s);
    RuntimeUnlockString(s);
}

void OnClientData(VexaObject *self) {
    VexaString *s = SocketReadAll(self, nullptr);
    const char *bytes = StringBytes(s);
    for (uint32_t i = 0, n = StringLength(s); i < n; ++i)
        if (uint8_t(bytes[i]) != PatternByte(gReceived++)) ++gMismatches;
    RuntimeUnlockString(s);
}

void OnConnected(VexaObject *) { gConnected = true; }

// The one-second sleeper sends a chunk on each wake; every sleeper makes
// and drops a few strings as compiled code would, and calls the
// background tick of a loop.
void SleeperBody(VexaObject *self) {
    SleeperRecord *record = nullptr;
    for (SleeperRecord &r : gSleepers)
        if (r.thread == self) record = &r;
    if (!record) return;
    while (!gStop) {
        uint64_t due = gElapsed + uint64_t(record->sleep);
        ThreadSleep(self, record->sleep, 0);
        if (CurrentThreadContext()->killRequested) return;
        if (gElapsed != due && record->wrongWakes++ == 0) {
            record->firstWrongDue = due;
            record->firstWrongAt = gElapsed;
        }
        ++record->wakes;
        VexaString *text = StringFromCString("soak text");
        VexaString *part = StringMiddle(text, 5, 4);
        RuntimeUnlockString(part);
        RuntimeUnlockString(text);
        RuntimeBackgroundTask();
        if (record->sleep == 1000 && gConnected && !gStop) SendChunk(record->wakes);
    }
}

// ---- a background task of one second -------------------------------------------------

struct SecondTask final : BackgroundTask {
    SecondTask() : BackgroundTask(60, 0) {}
    void run() override {
        if (last >= 0) {
            uint64_t gap = gElapsed - uint64_t(last);
            if (gap < minGap) minGap = gap;
            if (gap > maxGap) maxGap = gap;
        }
        last = int64_t(gElapsed);
        ++runs;
    }
    int64_t last = -1;
    int32_t runs = 0;
    uint64_t minGap = UINT64_MAX, maxGap = 0;
};

void On(VexaObject *o, const char *event, void (*handler)(VexaObject *)) {
    VexaString *name = StringFromCString(event);
    RuntimeInstallInstanceEventHandler(o, name, reinterpret_cast<void *>(handler));
    RuntimeUnlockString(name);
}

// Passes in real time until `done`, at most a few seconds of it.
template <class F>
bool PassUntil(F done) {
    uint32_t start = platform::TickCount();
    while (!done()) {
        if (platform::TickCount() - start > 10000) return false;
        RuntimeDoEvents(nullptr, kPassSleep);
    }
    return true;
}

struct SoakCase {
    const char *label;
    uint32_t startTick;
};

class Soak : public testing::TestWithParam<SoakCase> {
protected:
    void SetUp() override {
        ClassNamed("Timer");  // registers the built-in classes
        ResetSchedulerForTesting();
        SetContextPriority(nullptr, kDefaultPriority);  // as start-up leaves it
        ResetBackgroundTickForTesting();
        savedBound_ = gProcess.socketLibraryBound;
        gProcess.socketLibraryBound = true;
        gTick = GetParam().startTick;
        gElapsed = 0;
        SetTickSourceForTesting(&Tick);
        SetIdleWaitForTesting(&Idle);
        gStop = gConnected = false;
        gSent = gReceived = gMismatches = 0;
    }
    void TearDown() override {
        SetIdleWaitForTesting(nullptr);
        SetTickSourceForTesting(nullptr);
        ResetSchedulerForTesting();
        ResetBackgroundTickForTesting();
        gProcess.socketLibraryBound = savedBound_;
    }
    bool savedBound_ = false;
};

TEST_P(Soak, AnHourAcrossTheWrap) {
    // The echo: a listening socket on a free port and a client on loopback.
    gServer = RuntimeNewObject(ClassNamed("TCPSocket"));
    gClient = RuntimeNewObject(ClassNamed("TCPSocket"));
    On(gServer, "DataAvailable", OnServerData);
    On(gClient, "DataAvailable", OnClientData);
    On(gClient, "Connected", OnConnected);
    SocketPortSetter(gServer, 0, 0);
    SocketListen(gServer);
    ASSERT_EQ(socketLastErrorCode(gServer), 0);
    auto *client = reinterpret_cast<comms::TCPSocketObject *>(gClient);
    client->address = StringFromCString("127.0.0.1");
    SocketPortSetter(gClient, 0, SocketPortGetter(gServer, 0));
    SocketConnect(gClient);
    ASSERT_TRUE(PassUntil([] { return gConnected && SocketIsConnected(gServer, 0); })) << "no loopback connection";

    const uint64_t start = gElapsed;
    gTimers = {{250, 2}, {1000, 2}, {7000, 2}, {60000, 2}, {330, 1}, {45000, 1}};
    for (TimerRecord &r : gTimers) {
        r.timer = RuntimeNewObject(ClassNamed("Timer"));
        On(r.timer, "Action", OnTimerAction);
        timerPeriodSetter(r.timer, 0, r.period);
        timerModeSetter(r.timer, 0, r.mode);
        r.armed = start;
    }
    gSleepers = {{1000}, {45000}, {29}};
    for (SleeperRecord &s : gSleepers) {
        s.thread = RuntimeNewObject(ClassNamed("Thread"));
        On(s.thread, "Run", SleeperBody);
    }
    for (SleeperRecord &s : gSleepers) threadRun(s.thread);
    auto *task = new SecondTask;

    // The service's loop, sampling the live objects and strings once a
    // simulated minute after the warm-up.
    std::vector<std::pair<int32_t, uint32_t>> samples;
    uint64_t nextSample = start + kWarmUp;
    // A clock that stops (a sleep that never waits) must end the run, not
    // hang it: there should be one pass per kPassSleep.
    uint64_t passes = 0;
    while (gElapsed - start < kRunLength) {
        if (++passes > 2 * kRunLength / kPassSleep) {
            ADD_FAILURE() << "the simulated clock stopped at " << gElapsed - start << " ms";
            break;
        }
        RuntimeDoEvents(nullptr, kPassSleep);
        if (gElapsed >= nextSample) {
            samples.push_back({RuntimeDebugObjectCount(), LiveStringRecords()});
            nextSample += kMinute;
        }
    }
    const uint64_t ran = gElapsed - start;
    EXPECT_EQ(ran, kRunLength) << "the clock moved past the main thread's wake time";
    const std::vector<TimerRecord> timers = gTimers;
    const std::vector<SleeperRecord> sleepers = gSleepers;
    for (TimerRecord &r : gTimers) TimerEnabledSetter(r.timer, 0, 0);

    gStop = true;
    bool ended = PassUntil([] {
        for (SleeperRecord &s : gSleepers)
            if (ThreadGetState(s.thread, 0) != 4) return false;
        return true;
    });
    bool drained = PassUntil([] { return gReceived >= gSent; });

    EXPECT_TRUE(ended) << "the sleepers did not end";
    for (const TimerRecord &r : timers) {
        SCOPED_TRACE("timer of " + std::to_string(r.period) + " ms, mode " + std::to_string(r.mode));
        // The last pass polled the timers one pass before the end.
        EXPECT_EQ(uint64_t(r.fires), (ran - kPassSleep) / FireInterval(r.period));
        EXPECT_EQ(r.wrongGaps, 0) << "first at " << r.firstWrongAt << " ms: a gap of " << r.firstWrongGap;
    }
    for (const SleeperRecord &s : sleepers) {
        SCOPED_TRACE("sleeper of " + std::to_string(s.sleep) + " ms");
        // A wake due at the very end may come before or after the loop's.
        EXPECT_LE(uint64_t(s.wakes), ran / uint64_t(s.sleep));
        EXPECT_GE(uint64_t(s.wakes), ran / uint64_t(s.sleep) - 1);
        EXPECT_EQ(s.wrongWakes, 0) << "first due at " << s.firstWrongDue << " ms, woke at " << s.firstWrongAt;
    }
    // The task's marks are truncated sixtieths of a second: a run may come
    // up to a sixtieth early, one more where the tick-60 clock falls back to
    // 0, and up to a poll late; the threads' background ticks poll it too.
    SCOPED_TRACE("background task gaps " + std::to_string(task->minGap) + " to " + std::to_string(task->maxGap) +
                 " ms");
    EXPECT_GE(task->minGap, 1000u - 2 * 17);
    EXPECT_LE(task->maxGap, 1000u + kPassSleep);
    EXPECT_GE(uint64_t(task->runs), ran / (1000 + kPassSleep));
    EXPECT_LE(uint64_t(task->runs), ran / (1000 - 2 * 17) + 1);
    EXPECT_TRUE(drained) << "sent " << gSent << ", echoed back " << gReceived;
    EXPECT_EQ(gReceived, gSent);
    EXPECT_EQ(gMismatches, 0u);
    EXPECT_GT(gSent, 1000000u);
    ASSERT_FALSE(samples.empty());
    for (size_t i = 1; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].first, samples[0].first) << "live objects, minute " << i;
        EXPECT_EQ(samples[i].second, samples[0].second) << "live strings, minute " << i;
    }

    delete task;
    socketClose(gClient);
    socketClose(gServer);
    for (SleeperRecord &s : gSleepers) RuntimeUnlockObject(s.thread);
    for (TimerRecord &r : gTimers) RuntimeUnlockObject(r.timer);
    RuntimeUnlockObject(gClient);
    RuntimeUnlockObject(gServer);
    gTimers.clear();
    gSleepers.clear();
}

INSTANTIATE_TEST_SUITE_P(Wraps, Soak,
                         testing::Values(SoakCase{"tick count wraps", 0u - 10 * 60000u},
                                         SoakCase{"timer and scheduler clocks wrap", 0x80000000u - 10 * 60000u}),
                         [](const testing::TestParamInfo<SoakCase> &info) {
                             return info.index == 0 ? std::string("TickCountWrap") : std::string("SchedulerClockWrap");
                         });

}  // namespace
