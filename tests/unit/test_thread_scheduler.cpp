// The scheduler's choice, slot table and wake times, on hand-made contexts
// (no fibers involved).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/scheduler.h"
#include "app/timer.h"
#include "errors/exceptions.h"
#include "object_test_support.h"

using namespace vexa;

namespace {

struct Row {
    char name;
    int32_t priority;
    bool suspended;
    bool sleeping;
    int32_t wakeOffset;   // wake time relative to now, when sleeping
    int32_t startOffset;  // sleep start relative to now
};

class SchedulerTest : public testing::Test {
protected:
    void SetUp() override { ResetSchedulerForTesting(); }
    void TearDown() override {
        for (ThreadContext *c : made_) {
            SetContextPriority(c, 0);
            RetireContext(c);
        }
        ResetSchedulerForTesting();
    }
    ThreadContext *Make(int32_t priority) {
        auto *c = new ThreadContext;
        InsertLiveContext(c);
        SetContextPriority(c, priority);
        made_.push_back(c);
        return c;
    }
    static void Apply(ThreadContext *c, const Row &row) {
        uint32_t now = SchedulerClock();
        c->suspendCount = row.suspended ? 1 : 0;
        c->stateFlags = (row.suspended ? kThreadSuspended : 0) | (row.sleeping ? kThreadSleeping : 0);
        if (row.sleeping) {
            c->wakeTime = now + uint32_t(row.wakeOffset);
            c->sleepStart = now + uint32_t(row.startOffset);
        }
    }
    std::vector<ThreadContext *> made_;
};

TEST_F(SchedulerTest, PicksByPriorityInRounds) {
    struct Case {
        const char *label;
        Row main;
        std::vector<Row> threads;  // started in this order
        const char *picks;
    };
    const Case cases[] = {
        {"equal priorities take five turns each", {'M', 5}, {{'A', 5}}, "AAAAAMMMMMAA"},
        {"newest thread's slots stand first", {'M', 5}, {{'A', 1}, {'B', 2}}, "BBAMMMMMBBAM"},
        {"raised main priority", {'M', 7}, {{'A', 1}}, "AMMMMMMMAMMM"},
        {"suspended thread skipped", {'M', 5}, {{'A', 3, true}}, "MMMMMMMMMMMM"},
        // Wake times an hour away and a sleep start half an hour ahead (the
        // clock wrapped since): no stall of a loaded machine reaches them.
        {"sleeping thread skipped", {'M', 5}, {{'A', 3, false, true, 3600000, 0}}, "MMMMMMMMMMMM"},
        {"clock wrapped since sleep began", {'M', 2}, {{'A', 2, false, true, 3600000, 1800000}}, "AAMMAAMMAAMM"},
        {"wake time passed", {'M', 2}, {{'A', 2, false, true, -5, -50}}, "AAMMAAMMAAMM"},
        {"suspended main", {'M', 5, true}, {{'A', 2}}, "AAAAAAAAAAAA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ResetSchedulerForTesting();
        SetContextPriority(nullptr, c.main.priority);
        Apply(MainThreadContext(), c.main);
        std::vector<std::pair<ThreadContext *, char>> names{{MainThreadContext(), 'M'}};
        for (const Row &row : c.threads) {
            ThreadContext *t = Make(row.priority);
            Apply(t, row);
            names.push_back({t, row.name});
        }
        std::string picks;
        for (size_t i = 0; i < std::string(c.picks).size(); ++i) {
            ThreadContext *next = PickNextThread(false);
            char name = '?';
            for (auto &[context, n] : names)
                if (context == next) name = n;
            picks += name;
        }
        EXPECT_EQ(picks, c.picks);
        for (ThreadContext *t : made_) {
            SetContextPriority(t, 0);
            RetireContext(t);
        }
        made_.clear();
        Apply(MainThreadContext(), {'M', 0});
    }
}

TEST_F(SchedulerTest, PickingEndsASleepWhoseTimeHasCome) {
    ThreadContext *a = Make(1);
    Apply(a, {'A', 1, false, true, -1, -10});
    SetContextPriority(nullptr, 0);  // only A has slots
    EXPECT_EQ(PickNextThread(false), a);
    EXPECT_EQ(a->stateFlags, 0u);
}

TEST_F(SchedulerTest, PriorityChangesMoveSlotsAtTheEnds) {
    ThreadContext *a = Make(5);
    ASSERT_EQ(SlotCount(), 10);
    SetContextPriority(a, 8);
    ASSERT_EQ(SlotCount(), 13);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(SlotContext(i), a) << i;
    SetContextPriority(a, 2);
    ASSERT_EQ(SlotCount(), 7);
    EXPECT_EQ(SlotContext(0), a);
    EXPECT_EQ(SlotContext(1), a);
    EXPECT_EQ(SlotContext(2), MainThreadContext());
    SetContextPriority(a, 0);
    EXPECT_EQ(SlotCount(), 5);
    EXPECT_EQ(a->priority, 0);
}

// The wait is the nearest wake time less the clock at the call.  The clock
// is read before the contexts are set up and after the call, so however
// long the machine stalls in between, the wait must lie within
// [wake - stall, wake] of the sleeper that should be chosen.
TEST_F(SchedulerTest, TimeUntilNextWake) {
    struct Case {
        const char *label;
        std::vector<Row> rows;  // first is main
        int32_t wake;           // the nearest sleeper's wake offset; 0: no wait
    };
    const Case cases[] = {
        {"a ready context", {{'M', 5}}, 0},
        {"nearest of two sleepers", {{'M', 5, false, true, 5000, 0}, {'A', 1, false, true, 300, 0}}, 300},
        {"a sleeper already due", {{'M', 5, false, true, 5000, 0}, {'A', 1, false, true, -1, -9}}, 0},
        {"only suspended contexts", {{'M', 5, true}, {'A', 1, true}}, 0},
        {"suspended ones ignored", {{'M', 5, true}, {'A', 1, false, true, 800, 0}}, 800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const uint32_t before = SchedulerClock();
        Apply(MainThreadContext(), c.rows[0]);
        for (size_t i = 1; i < c.rows.size(); ++i) Apply(Make(1), c.rows[i]);
        uint32_t wait = TimeUntilNextWake();
        const uint32_t stall = SchedulerClock() - before;
        if (c.wake == 0) {
            EXPECT_EQ(wait, 0u);
        } else {
            EXPECT_LE(wait, uint32_t(c.wake));
            EXPECT_GE(int64_t(wait), int64_t(c.wake) - int64_t(stall)) << "stall " << stall;
        }
        for (ThreadContext *t : made_) {
            SetContextPriority(t, 0);
            RetireContext(t);
        }
        made_.clear();
        Apply(MainThreadContext(), {'M', 5});
    }
}

TEST_F(SchedulerTest, BlockedProgramIsReportedOnce) {
    ThreadContext *a = Make(2);
    Apply(a, {'A', 2, true});
    Apply(MainThreadContext(), {'M', 5, true});
    testing::internal::CaptureStdout();
    EXPECT_EQ(PickNextThread(true), nullptr);
    EXPECT_EQ(PickNextThread(false), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string text = "Infinite loop detected in the thread scheduler.  This is likely caused by "
                             "incorrectly locking resources with semaphores or critical sections.";
    size_t first = out.find(text);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(text, first + 1), std::string::npos);
    EXPECT_NE(out.find("Common/ClassLib/RuntimeThread"), std::string::npos);
    EXPECT_TRUE(InfiniteLoopReported());
}

TEST_F(SchedulerTest, AloneTheMainContextIsAlwaysChosen) {
    Apply(MainThreadContext(), {'M', 5, true});
    EXPECT_EQ(PickNextThread(false), MainThreadContext());
    EXPECT_EQ(MainThreadContext()->stateFlags, uint32_t(kThreadSuspended));  // no flags change
}

TEST_F(SchedulerTest, StackCheckRaisesNearTheLimit) {
    struct Case {
        int32_t budget;
        const char *raised;
    };
    const Case cases[] = {
        {4096, "StackOverflowException raised\n"},  // inside the safety margin already
        {1 << 20, ""},
    };
    ThreadContext *main = MainThreadContext();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.budget);
        VEXAInitStackChecker(c.budget, nullptr);
        EXPECT_EQ(main->stackTop - main->stackLimit, uint32_t(c.budget));
        EXPECT_EQ(main->priority, 5);
        EXPECT_EQ(CurrentStackTop(), reinterpret_cast<void *>(main->stackTop));
        EXPECT_EQ(vexa_test::CapturedStderr([] { RuntimeStackCheck(); }), c.raised);
        main->stackTop = main->stackLimit = 0;
    }
}

// A sleep that spans a wrap, on the test's tick source: the scheduler clock
// (tick count minus 2^31) wraps when the tick count passes 2^31, and the
// tick count itself wraps at 2^32.  The sleeper must stay asleep, with the
// right time left, until exactly its length has passed.
uint32_t gFakeTick;
uint32_t FakeTick() { return gFakeTick; }

TEST_F(SchedulerTest, SleepsAcrossTheClockWrap) {
    struct Case {
        const char *label;
        uint32_t startTick;
        int32_t length;
    };
    const Case cases[] = {
        {"scheduler clock wraps mid-sleep", 0x80000000u - 300, 1000},
        {"wake time exactly at the scheduler clock's wrap", 0x80000000u - 1000, 1000},
        {"tick count wraps mid-sleep", 0u - 300, 1000},
        {"a sleep of nearly 25 days across the wrap", 0x80000000u - 5, 0x7FFFFFF0},
    };
    SetTickSourceForTesting(&FakeTick);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        gFakeTick = c.startTick;
        Apply(MainThreadContext(), {'M', 0, true});  // only the sleeper counts
        ThreadContext *a = Make(1);
        SleepContext(a, c.length, false);
        const uint32_t length = uint32_t(c.length);
        for (uint32_t elapsed : {0u, 1u, 299u, 300u, 301u, length - 1, length}) {
            SCOPED_TRACE(elapsed);
            gFakeTick = c.startTick + elapsed;
            EXPECT_EQ(TimeUntilNextWake(), length - elapsed);
            EXPECT_EQ(PickNextThread(false), elapsed == length ? a : nullptr);
        }
        for (ThreadContext *t : made_) {
            SetContextPriority(t, 0);
            RetireContext(t);
        }
        made_.clear();
    }
    SetTickSourceForTesting(nullptr);
    Apply(MainThreadContext(), {'M', 0});
}

}  // namespace
