// Background tasks on a driven tick-60 clock: due rules, pass order, timed
// tasks and their WM_TIMER path, the auto wait cursor, RuntimeBackgroundTask
// with the Esc check, and the thread-yield task handing over to a thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/background_task.h"
#include "app/scheduler.h"
#include "app/timer.h"
#include "object/objects_api.h"
#include "strings/string_records.h"

using namespace vexa;

namespace {

uint32_t gNow;
uint32_t Now() { return gNow; }
// Mid-sixtieth, clear of the truncation boundary.
void SetTick60(int32_t n) { gNow = uint32_t((int64_t(n) * 50 + 25) / 3); }

bool gEscDown;
int gKeyReads;
bool ReadKey(int key) {
    ++gKeyReads;
    return key == 0x1B && gEscDown;
}

std::string gLog;

struct LoggingTask : BackgroundTask {
    LoggingTask(char tag_, int32_t period_, uint32_t interval = 0) : BackgroundTask(period_, interval), tag(tag_) {}
    void run() override { gLog += tag; }
    char tag;
};

class BackgroundTest : public testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        gEscDown = false;
        gKeyReads = 0;
        SetTick60(1000);
        SetTickSourceForTesting(&Now);
        SetKeyReaderForTesting(&ReadKey);
        ResetBackgroundTickForTesting();
        SetThreadYieldTask(false);
        SyncThreadYieldTask();
        ClearAutoWaitCursorBusy();
        SetLastIdleMoment(1000);
        ASSERT_EQ(BackgroundTaskCount(), 0);
    }
    void TearDown() override {
        EXPECT_EQ(BackgroundTaskCount(), 0);
        SetTickSourceForTesting(nullptr);
        SetKeyReaderForTesting(nullptr);
    }
};

TEST_F(BackgroundTest, TaskRunsWhenItsPeriodHasPassed) {
    LoggingTask t('a', 3);
    const struct {
        int32_t at;
        const char *log;
    } steps[] = {{1000, "a"}, {1001, "a"}, {1002, "a"}, {1003, "aa"}, {1003, "aa"}, {1010, "aaa"}};
    for (const auto &s : steps) {
        SetTick60(s.at);
        RunBackgroundTasks(true);
        EXPECT_EQ(gLog, s.log) << s.at;
    }
    EXPECT_EQ(t.lastRun, 1010);
}

TEST_F(BackgroundTest, PassWalksFromTheNewestTask) {
    LoggingTask a('a', 0), b('b', 0), c('c', 0);
    RunBackgroundTasks(true);
    EXPECT_EQ(gLog, "cba");
}

TEST_F(BackgroundTest, TimedTasksRunOnlyFromFullPassesAndTheirWindowTimer) {
    LoggingTask untimed('u', 0);
    LoggingTask first('1', 1, 16), second('2', 10, 166);
    EXPECT_EQ(untimed.osTimerId, 0u);
    EXPECT_NE(first.osTimerId, 0u);
    EXPECT_EQ(second.osTimerId, first.osTimerId + 1);

    RunBackgroundTasks(true);
    EXPECT_EQ(gLog, "u");
    gLog.clear();
    SetTick60(1020);
    RunBackgroundTasks(false);
    EXPECT_EQ(gLog, "21u");

    // WM_TIMER ignores lastRun: the task has just run, and runs again.
    gLog.clear();
    EXPECT_TRUE(DispatchWindowTimer(second.osTimerId));
    EXPECT_EQ(gLog, "2");
    EXPECT_FALSE(DispatchWindowTimer(second.osTimerId + 1));
}

TEST_F(BackgroundTest, WindowTimerRecordGoesWithItsTask) {
    uint32_t id;
    {
        LoggingTask t('t', 1, 16);
        id = t.osTimerId;
    }
    EXPECT_FALSE(DispatchWindowTimer(id));
    EXPECT_EQ(gLog, "");
}

TEST_F(BackgroundTest, TasksAddedOrRemovedByARunAreTolerated) {
    struct SelfDeleting : BackgroundTask {
        SelfDeleting() : BackgroundTask(0, 0) {}
        void run() override {
            gLog += 'd';
            delete this;
        }
    };
    struct Spawning : BackgroundTask {
        Spawning() : BackgroundTask(0, 0) {}
        void run() override {
            gLog += 's';
            if (!child) child = std::make_unique<LoggingTask>('n', 0);
        }
        std::unique_ptr<LoggingTask> child;
    };
    LoggingTask oldest('a', 0);
    Spawning spawner;
    new SelfDeleting;
    RunBackgroundTasks(true);
    EXPECT_EQ(gLog, "dsa");
    EXPECT_EQ(BackgroundTaskCount(), 3);
    gLog.clear();
    RunBackgroundTasks(true);
    EXPECT_EQ(gLog, "nsa");
}

TEST_F(BackgroundTest, AutoWaitCursorBusyAfterAQuarterSecondOfWork) {
    const struct {
        const char *name;
        int32_t disables;
        int32_t onlyTimed;
        int32_t at;
        bool busy;
    } cases[] = {
        {"recently idle", 0, 0, 1015, false},
        {"long busy", 0, 0, 1016, true},
        {"disabled", 1, 0, 1100, false},
        {"enabled again", 0, 0, 1100, true},
        {"no untimed task", 0, 1, 1100, false},
    };
    for (const auto &c : cases) {
        ClearAutoWaitCursorBusy();
        for (int i = 0; i < c.disables; ++i) DisableAutoWaitCursor();
        {
            LoggingTask t('t', 0, c.onlyTimed ? 16 : 0);
            SetTick60(c.at);
            RunBackgroundTasks(true);
        }
        EXPECT_EQ(AutoWaitCursorBusy(), c.busy) << c.name;
        for (int i = 0; i < c.disables; ++i) EnableAutoWaitCursor();
        EXPECT_EQ(AutoWaitCursorDisableCount(), 0);
    }
}

TEST_F(BackgroundTest, TickRunsTasksOncePerSixtieth) {
    LoggingTask t('t', 0);
    LoggingTask timed('w', 0, 16);
    for (int i = 0; i < 50; ++i) RuntimeBackgroundTask();
    EXPECT_EQ(gLog, "t");
    gNow += 1;  // still the same sixtieth
    RuntimeBackgroundTask();
    EXPECT_EQ(gLog, "t");
    SetTick60(1001);
    RuntimeBackgroundTask();
    EXPECT_EQ(gLog, "tt");
}

TEST_F(BackgroundTest, TickChecksEscOnceASecondOnceAsked) {
    gEscDown = true;
    RuntimeBackgroundTask();
    // Nobody has asked yet: the key (and the window modules behind it) is
    // left alone.
    EXPECT_EQ(gKeyReads, 0);
    EXPECT_EQ(getUserCancelled(), 1);
    EXPECT_EQ(gKeyReads, 1);
    RuntimeBackgroundTask();
    EXPECT_EQ(gKeyReads, 1);
    gEscDown = false;
    const struct {
        int32_t at;
        int reads;
        int32_t cancelled;
    } steps[] = {{1030, 1, 1}, {1060, 1, 1}, {1061, 2, 0}, {1100, 2, 0}, {500, 3, 0}};
    for (const auto &s : steps) {
        SetTick60(s.at);
        RuntimeBackgroundTask();
        EXPECT_EQ(gKeyReads, s.reads) << s.at;
        EXPECT_EQ(getUserCancelled(), s.cancelled) << s.at;
    }
    gEscDown = true;
    SetTick60(600);
    RuntimeBackgroundTask();
    EXPECT_EQ(getUserCancelled(), 1);
    ClearUserCancelled();
    EXPECT_EQ(getUserCancelled(), 0);
}

// The tick-60 clock falls back to 0 when the millisecond tick wraps, every
// 49.7 days: a normal life for a service.  Each interval runs on across the
// fall as if it had not happened.
constexpr uint32_t kBeforeWrap = 0xFFFFFFFFu - 20;  // two sixtieths before the fall

TEST_F(BackgroundTest, IntervalsRunOnAcrossTheTickWrap) {
    const struct {
        const char *label;
        int32_t period;
        uint32_t after;  // milliseconds of the tick after the wrap
        const char *log;
    } periods[] = {
        {"period 3, four sixtieths later", 3, 40, "tt"},
        {"period 10, four sixtieths later", 10, 40, "t"},
        {"period 10, fourteen sixtieths later", 10, 200, "tt"},
    };
    for (const auto &c : periods) {
        gLog.clear();
        LoggingTask t('t', c.period);
        gNow = kBeforeWrap;
        RunBackgroundTasks(true);
        gNow = c.after;
        RunBackgroundTasks(true);
        EXPECT_EQ(gLog, c.log) << c.label;
    }

    const struct {
        const char *label;
        uint32_t after;
        bool busy;      // the auto wait cursor, idle last before the wrap
        int keyReads;   // Esc, checked last before the wrap
    } intervals[] = {
        {"eight sixtieths later", 100, false, 0},
        {"twenty sixtieths later", 300, true, 0},
        {"32 sixtieths later", 500, true, 0},
        {"68 sixtieths later", 1100, true, 1},
    };
    for (const auto &c : intervals) {
        LoggingTask t('t', 0);
        gNow = kBeforeWrap;
        ResetBackgroundTickForTesting();
        getUserCancelled();  // the program asks: the Esc check from now on
        RuntimeBackgroundTask();
        SetLastIdleMoment(Tick60Clock());
        ClearAutoWaitCursorBusy();
        gKeyReads = 0;
        gNow = c.after;
        RuntimeBackgroundTask();
        EXPECT_EQ(AutoWaitCursorBusy(), c.busy) << c.label;
        EXPECT_EQ(gKeyReads, c.keyReads) << c.label;
    }
}

TEST_F(BackgroundTest, ThreadYieldTaskFollowsTheSchedulerFlag) {
    SetThreadYieldTask(true);
    RunBackgroundTasks(false);
    EXPECT_TRUE(ThreadYieldTaskRegistered());
    ASSERT_EQ(BackgroundTaskCount(), 1);
    EXPECT_EQ(BackgroundTaskAt(0)->period, 0);
    EXPECT_EQ(BackgroundTaskAt(0)->osTimerId, 0u);
    SetThreadYieldTask(false);
    RunBackgroundTasks(true);
    EXPECT_FALSE(ThreadYieldTaskRegistered());
}

// A thread that waits for the main thread's release: once released, only
// the thread-yield task of a pass can give it another turn.
bool gReleased;
void TwoSteps(VexaObject *) {
    gLog += '1';
    while (!gReleased) YieldToNextThread();
    gLog += '2';
}

TEST_F(BackgroundTest, ThreadYieldTaskHandsOverToAnotherThread) {
    ResetSchedulerForTesting();
    RuntimeInitExternalClasses();
    VexaString *name = StringFromCString("Thread");
    VexaClassDefinition *cls = RuntimeLookupClass(name);
    RuntimeUnlockString(name);
    ASSERT_NE(cls, nullptr);
    VexaObject *thread = RuntimeNewObject(cls);
    VexaString *event = StringFromCString("Run");
    RuntimeInstallInstanceEventHandler(thread, event, reinterpret_cast<void *>(&TwoSteps));
    RuntimeUnlockString(event);
    gReleased = false;
    threadRun(thread);
    EXPECT_EQ(gLog, "1");
    gReleased = true;
    for (int i = 0; i < 50 && gLog != "12"; ++i) {
        SetTick60(1001 + i);
        RunBackgroundTasks(true);
    }
    EXPECT_EQ(gLog, "12");
    RunBackgroundTasks(true);  // the thread has ended: the task goes
    EXPECT_FALSE(ThreadYieldTaskRegistered());
    RuntimeUnlockObject(thread);
    YieldToNextThread();  // frees the finished context
    ResetSchedulerForTesting();
}

}  // namespace
