// Timer objects polled by RunTimers on a clock the tests drive: defaults,
// setters, due rules, receivers, a timer destroyed by its own Action and an
// Action that polls the timers itself.
#include <gtest/gtest.h>

#include <string>

#include "app/scheduler.h"
#include "app/timer.h"
#include "object/objects_api.h"
#include "unit_support.h"
#include "strings/string_records.h"

using namespace vexa;

namespace {

// Clock read by the tick source that SetUp installs, so RunTimers sees only the time a test sets
// here; each test starts it at 0x10000000.
uint32_t gNow;
uint32_t Now() { return gNow; }

// Handlers append one character each, so comparing this string gives both which timers and
// receivers fired and in what order.
std::string gLog;

// Registers the external classes and looks up the class named "timer"; the lookup string is
// unlocked once the class pointer is in hand.
VexaClassDefinition *TimerClass() {
    RuntimeInitExternalClasses();
    VexaString *s = StringFromCString("timer");
    VexaClassDefinition *cls = RuntimeLookupClass(s);
    RuntimeUnlockString(s);
    return cls;
}

// Installs the handler on this one timer instance as its Action event, which RunTimers calls when
// the timer fires.
void OnAction(VexaObject *timer, void (*handler)(VexaObject *)) {
    VexaString *event = StringFromCString("Action");
    RuntimeInstallInstanceEventHandler(timer, event, reinterpret_cast<void *>(handler));
    RuntimeUnlockString(event);
}

void LogA(VexaObject *) { gLog += 'A'; }
void LogB(VexaObject *) { gLog += 'B'; }
void LogC(VexaObject *) { gLog += 'C'; }
// Drops the reference the test handed over, destroying the timer mid-fire.
void DestroySelf(VexaObject *timer) {
    gLog += 'X';
    // The timer was made with own false, so this unlock drops its only reference while RunTimers
    // is still inside its firing.
    RuntimeUnlockObject(timer);
}

// Receivers: a tag after the header, and PerformAction only on one class.
struct Receiver {
    // The header comes first so a VexaObject pointer from RuntimeNewObject can be cast to
    // Receiver; objectSize is set to sizeof(Receiver) so tag has room.
    VexaObject header;
    int32_t tag;
};
void PerformAction(VexaObject *receiver) {
    // Tags used here are single digits (1, 2, 9), so '0' plus the tag writes that digit into the
    // log.
    gLog += char('0' + reinterpret_cast<Receiver *>(receiver)->tag);
}

class TimerTest : public testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        gNow = 0x10000000u;
        SetTickSourceForTesting(&Now);
        gDebuggerHoldsBreak = false;
        ASSERT_NE(TimerClass(), nullptr);
        // No timer may be left in the list from an earlier test; TearDown checks the same after
        // releasing what the test owned.
        ASSERT_EQ(TimerListHead(), nullptr);
        // A class with one method slot named "performaction" pointing at PerformAction;
        // withoutAction gets no method slot, so receivers of that class are expected to be skipped
        // when the timer fires.
        withAction = RuntimeNewClass(nullptr, 1, 0, 0, 0, 0);
        withAction->name = StringFromCString("UtReceiver");
        withAction->objectSize = sizeof(Receiver);
        withAction->methods[0].name = StringFromCString("performaction");
        withAction->methods[0].implementation = reinterpret_cast<void *>(&PerformAction);
        withoutAction = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
        withoutAction->name = StringFromCString("UtSilent");
        withoutAction->objectSize = sizeof(Receiver);
    }
    void TearDown() override {
        // Releasing every owned timer must unlink it, which the null list head on the next line
        // checks.
        for (VexaObject *o : owned) RuntimeUnlockObject(o);
        EXPECT_EQ(TimerListHead(), nullptr);
        RuntimeDestroyClass(withAction);
        RuntimeDestroyClass(withoutAction);
        // Puts back the default tick source so later suites do not read gNow.
        SetTickSourceForTesting(nullptr);
    }

    // Pass own false for a timer the test destroys itself, so TearDown does not unlock it a second
    // time.
    TimerObject *NewTimer(void (*action)(VexaObject *) = nullptr, bool own = true) {
        VexaObject *o = RuntimeNewObject(TimerClass());
        if (action) OnAction(o, action);
        if (own) owned.push_back(o);
        return reinterpret_cast<TimerObject *>(o);
    }
    VexaObject *NewReceiver(VexaClassDefinition *cls, int32_t tag) {
        VexaObject *o = RuntimeNewObject(cls);
        reinterpret_cast<Receiver *>(o)->tag = tag;
        owned.push_back(o);
        return o;
    }
    // Moves the clock to an absolute time, then polls once.
    void PollAt(uint32_t now) {
        gNow = now;
        RunTimers();
    }

    VexaClassDefinition *withAction = nullptr;
    VexaClassDefinition *withoutAction = nullptr;
    std::vector<VexaObject *> owned;
};

TEST_F(TimerTest, ConstructionDefaultsAndListOrder) {
    TimerObject *a = NewTimer();
    TimerObject *b = NewTimer();
    EXPECT_EQ(a->mode, 0);
    EXPECT_EQ(a->period, 1000);
    EXPECT_EQ(a->enabled, 1);
    EXPECT_EQ(a->implementation, 0);
    // Construction sets lastFire half the 32-bit range behind now: with gNow 0x10000000 it holds
    // 0x90000000 after wrapping.
    EXPECT_EQ(a->lastFire, gNow - 0x80000000u);
    // Each new timer is put at the head, so b, made second, comes before a.
    EXPECT_EQ(TimerListHead(), b);
    EXPECT_EQ(b->next, a);
}

TEST_F(TimerTest, PeriodSetterClampsAndKeepsThePeriodRunning) {
    const struct {
        int32_t value, stored;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {250, 250}};
    TimerObject *t = NewTimer();
    uint32_t started = t->lastFire;
    for (const auto &c : cases) {
        // The clock moves 7 ms before each set, yet lastFire stays as construction left it:
        // setting Period does not restart the count.
        gNow += 7;
        timerPeriodSetter(&t->header, 0, c.value);
        EXPECT_EQ(t->period, c.stored) << c.value;
    }
    EXPECT_EQ(t->lastFire, started);
}

TEST_F(TimerTest, ModeEnabledAndResetRestartThePeriod) {
    const struct {
        const char *name;
        void (*change)(VexaObject *);
    } cases[] = {
        {"Mode", [](VexaObject *o) { timerModeSetter(o, 0, 7); }},
        {"Enabled", [](VexaObject *o) { TimerEnabledSetter(o, 0, 1); }},
        {"Reset", [](VexaObject *o) { RuntimeTimerReset(o); }},
    };
    TimerObject *t = NewTimer();
    for (const auto &c : cases) {
        gNow += 50;
        c.change(&t->header);
        // Each of the three setters puts lastFire at the current time minus 0x80000000, the same
        // mark construction uses.
        EXPECT_EQ(t->lastFire, gNow - 0x80000000u) << c.name;
    }
    EXPECT_EQ(t->mode, 7);  // stored unchecked
}

TEST_F(TimerTest, ResetOfNilReportsAFailedAssertion) {
    // Reset with no timer prints the assertion for condition "timer" to stdout instead of
    // crashing.
    std::string out = vexa_test::CapturedStdout([] { RuntimeTimerReset(nullptr); });
    EXPECT_EQ(out, vexa_test::ExpectedAssertion("Common/RunTimer", 0, "timer"));
}

TEST_F(TimerTest, ModeZeroOrDisabledNeverFires) {
    NewTimer(LogA);  // Mode 0 after construction
    TimerObject *off = NewTimer(LogB);
    timerModeSetter(&off->header, 0, 2);
    TimerEnabledSetter(&off->header, 0, 0);
    // Five polls each 5000 ms apart, far past the default 1000 ms period, still fire neither
    // timer.
    for (int i = 1; i <= 5; ++i) PollAt(gNow + 5000);
    EXPECT_EQ(gLog, "");
}

TEST_F(TimerTest, FireOnceIsStrictlyAfterThePeriodThenModeIsZero) {
    TimerObject *t = NewTimer(LogA);
    timerPeriodSetter(&t->header, 0, 100);
    timerModeSetter(&t->header, 0, 1);
    uint32_t set = gNow;
    // Exactly the period after Mode was set is not enough; one millisecond more fires it, and Mode
    // 1 then drops back to 0.
    PollAt(set + 100);
    EXPECT_EQ(gLog, "");
    PollAt(set + 101);
    EXPECT_EQ(gLog, "A");
    EXPECT_EQ(t->mode, 0);
    PollAt(set + 1000);
    EXPECT_EQ(gLog, "A");
}

TEST_F(TimerTest, RepeatingMeasuresFromTheFiringAndNeverCatchesUp) {
    TimerObject *t = NewTimer(LogA);
    timerPeriodSetter(&t->header, 0, 100);
    timerModeSetter(&t->header, 0, 2);
    uint32_t set = gNow;
    const struct {
        uint32_t at;
        const char *log;
    } steps[] = {{150, "A"}, {250, "A"}, {251, "AA"}, {900, "AAA"}, {1000, "AAA"}, {1001, "AAAA"}};
    for (const auto &s : steps) {
        PollAt(set + s.at);
        EXPECT_EQ(gLog, s.log) << s.at;
    }
    EXPECT_EQ(t->mode, 2);
}

TEST_F(TimerTest, SecondPollInTheSameMillisecondDoesNothing) {
    TimerObject *t = NewTimer(LogA);
    timerPeriodSetter(&t->header, 0, 1);
    timerModeSetter(&t->header, 0, 2);
    PollAt(gNow + 5);
    EXPECT_EQ(gLog, "A");
    // Pulling lastFire back makes the timer due by its period, but a second poll at an unchanged
    // clock runs nothing.
    t->lastFire -= 10;  // due again, but the clock has not moved
    RunTimers();
    EXPECT_EQ(gLog, "A");
    PollAt(gNow + 1);
    EXPECT_EQ(gLog, "AA");
}

TEST_F(TimerTest, DueRuleSurvivesTheTickCountWrap) {
    // 0xFFFFFFA0 is 96 ms before the counter wraps, so 0x00000004 is 96 + 4 = 100 ms later:
    // elapsed time is taken across the wrap.
    gNow = 0xFFFFFFA0u;
    TimerObject *t = NewTimer(LogA);
    timerPeriodSetter(&t->header, 0, 100);
    timerModeSetter(&t->header, 0, 1);
    PollAt(0x00000004u);  // 100 ms later
    EXPECT_EQ(gLog, "");
    PollAt(0x00000005u);
    EXPECT_EQ(gLog, "A");
}

TEST_F(TimerTest, NothingFiresWhileTheDebuggerHoldsABreak) {
    TimerObject *t = NewTimer(LogA);
    timerPeriodSetter(&t->header, 0, 10);
    timerModeSetter(&t->header, 0, 2);
    gDebuggerHoldsBreak = true;
    PollAt(gNow + 50);
    EXPECT_EQ(gLog, "");
    gDebuggerHoldsBreak = false;
    // The held poll does not count as this millisecond's poll: the same clock, polled again once
    // the break is released, fires.
    RunTimers();
    EXPECT_EQ(gLog, "A");
}

TEST_F(TimerTest, ReceiversFirstNewestFirstSilentOnesSkipped) {
    TimerObject *t = NewTimer(LogA);
    VexaObject *r1 = NewReceiver(withAction, 1);
    VexaObject *silent = NewReceiver(withoutAction, 9);
    VexaObject *r2 = NewReceiver(withAction, 2);
    for (VexaObject *r : {r1, silent, r2}) {
        ASSERT_EQ(r->refCount, 1);
        // Adding a receiver takes a reference to it, so each count goes from 1 to 2.
        TimerAddActionNotificationReceiver(&t->header, r);
        EXPECT_EQ(r->refCount, 2) << "the timer holds its receivers";
    }
    timerPeriodSetter(&t->header, 0, 10);
    timerModeSetter(&t->header, 0, 2);
    PollAt(gNow + 11);
    // Receivers run newest first (r2 then r1), the one whose class has no performaction is
    // skipped, and the timer's own Action runs last.
    EXPECT_EQ(gLog, "21A");

    TimerRemoveActionNotificationReceiver(&t->header, r2);
    EXPECT_EQ(r2->refCount, 1);
    // Removing a receiver no longer held changes no count.
    TimerRemoveActionNotificationReceiver(&t->header, r2);  // absent: nothing
    EXPECT_EQ(r2->refCount, 1);
    EXPECT_EQ(r1->refCount, 2);
    gLog.clear();
    PollAt(gNow + 11);
    EXPECT_EQ(gLog, "1A");
}

TEST_F(TimerTest, DestroyedTimerReleasesItsReceivers) {
    TimerObject *t = NewTimer(nullptr, false);
    VexaObject *r = NewReceiver(withAction, 1);
    TimerAddActionNotificationReceiver(&t->header, r);
    EXPECT_EQ(r->refCount, 2);
    // Destroying the timer releases the reference it held on its receiver.
    RuntimeUnlockObject(&t->header);
    EXPECT_EQ(r->refCount, 1);
}

TEST_F(TimerTest, TimerDestroyedByItsActionEndsThePoll) {
    TimerObject *oldest = NewTimer(LogC);
    TimerObject *doomed = NewTimer(DestroySelf, false);
    TimerObject *newest = NewTimer(LogA);
    for (TimerObject *t : {oldest, doomed, newest}) {
        timerPeriodSetter(&t->header, 0, 10);
        timerModeSetter(&t->header, 0, 2);
    }
    // The list is newest, doomed, oldest: newest logs A, doomed logs X and frees itself, and the
    // poll stops there, so oldest does not fire this time.
    PollAt(gNow + 20);
    EXPECT_EQ(gLog, "AX");
    EXPECT_EQ(TimerListHead(), newest);
    // The destroyed timer is unlinked, joining newest straight to oldest.
    EXPECT_EQ(newest->next, oldest);
    // One millisecond later only oldest is due (newest fired 1 ms ago against a 10 ms period), so
    // it now logs C.
    PollAt(gNow + 1);
    EXPECT_EQ(gLog, "AXC");
}

// An Action that loops on DoEvents: three polls 20 ms apart from inside
// it.  A firing from inside itself would nest only once more.
int gActionDepth;
void PollingAction(VexaObject *) {
    gLog += '(';
    if (++gActionDepth == 1)
        for (int i = 0; i < 3; ++i) {
            gNow += 20;
            RunTimers();
        }
    --gActionDepth;
    gLog += ')';
}

TEST_F(TimerTest, TimerWhoseActionRunsIsNotFiredAgainUntilItReturns) {
    TimerObject *looping = NewTimer(PollingAction);
    TimerObject *other = NewTimer(LogB);
    for (TimerObject *t : {looping, other}) {
        timerPeriodSetter(&t->header, 0, 10);
        timerModeSetter(&t->header, 0, 2);
    }
    // other is the list head and logs B; looping then opens '(' and polls three times 20 ms apart,
    // each firing other but not looping itself, before closing ')'.
    PollAt(gNow + 11);
    EXPECT_EQ(gLog, "B(BBB)") << "the other timer fires at every poll inside the Action";
    PollAt(gNow + 11);
    EXPECT_EQ(gLog, "B(BBB)B(BBB)") << "once returned, the timer fires again";
}

TEST_F(TimerTest, ClassDeclaresItsMembers) {
    VexaClassDefinition *cls = TimerClass();
    // The class's object size must match the TimerObject layout the tests cast to.
    EXPECT_EQ(cls->objectSize, sizeof(TimerObject));
    std::string names;
    for (int32_t i = 0; i < cls->propertyCount; ++i) names += std::string(StringBytes(cls->properties[i].name)) + ' ';
    // Methods are read from the descriptor's linked list, not from the class definition.
    for (MethodItem *m = TimerDescriptor()->methods; m; m = m->next) names += std::string(StringBytes(m->name)) + ' ';
    for (int32_t i = 0; i < cls->eventCount; ++i) names += std::string(StringBytes(cls->events[i].name)) + ' ';
    // Each name carries a trailing space, so a match is a whole collected name or the end of a
    // longer one.
    for (const char *name : {"Mode ", "Period ", "Enabled ", "Reset ", "addActionNotificationReceiver ",
                             "removeActionNotificationReceiver ", "Action "})
        EXPECT_NE(names.find(name), std::string::npos) << name;
}

}  // namespace
