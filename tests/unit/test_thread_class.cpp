// Thread objects on real fibers: starting, turns, sleeping, suspension,
// killing, the waits of Semaphore, CriticalSection and Mutex, and an
// exception that escapes a thread's Run event.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/console_app.h"
#include "app/scheduler.h"
#include "app/sync.h"
#include "app/thread.h"
#include "app/unhandled_exception.h"
#include "errors/exceptions.h"
#include "object/objects_api.h"
#include "object_test_support.h"
#include "platform/platform.h"
#include "process/state.h"
#include "strings/string_records.h"

using namespace vexa;
using vexa_test::ClassNamed;
using vexa_test::CapturedStderr;

namespace {

// Drives the runtime's cooperative thread scheduler from the test's main thread, with each thread
// running on its own fiber. A thread object gets a body installed as its run event. Bodies append
// letters to gLog, so the order of the letters shows which fiber ran, and when, around each yield,
// wait or kill. The bodies share gLog, gTurns and gShared, which the fixture clears before each
// test together with the scheduler. After each test the fixture kills all threads, yields once so
// finished contexts are freed, and restores the unhandled-exception hook. ThreadEscapeTest adds a
// registered application object and a run marked in progress, so an exception escaping a thread's
// Run event ends the whole run.
std::string gLog;
VexaObject *gShared;  // the synchronisation object a thread body works on
// TakeTurns takes this many turns, and LoopUntilKilled counts its turns in it.
int gTurns;

// Installs the handler as the thread object's run event, which later threadRun calls use as the
// body.
void OnRun(VexaObject *thread, void (*handler)(VexaObject *)) {
    VexaString *event = StringFromCString("run");
    RuntimeInstallInstanceEventHandler(thread, event, reinterpret_cast<void *>(handler));
    RuntimeUnlockString(event);
}

// True once a kill has been requested for the thread whose fiber is running now.
bool Killed() { return CurrentThreadContext()->killRequested; }

// Bodies.  After a call that may raise they leave at once when killed, as
// compiled code leaves on a raised exception.
void TakeTurns(VexaObject *) {
    // Yields after each 'a', so the letters between the a's show who ran in the meantime.
    for (int i = 0; i < gTurns; ++i) {
        gLog += 'a';
        YieldToNextThread();
        if (Killed()) return;
    }
}
// The body stops at ThreadSuspend until it is resumed, so 'r' shows that a resume took effect.
void SuspendSelf(VexaObject *self) {
    gLog += "s";
    ThreadSuspend(self);
    gLog += "r";
}
// Sleeps for 60 ms.
void SleepSelf(VexaObject *self) {
    ThreadSleep(self, 60, 0);
    gLog += "w";
}
void LoopUntilKilled(VexaObject *) {
    for (;;) {
        // Counts turns so a test can see the loop actually ran before it was killed.
        ++gTurns;
        YieldToNextThread();
        if (Killed()) {
            gLog += "k";
            return;
        }
    }
}
void SignalShared(VexaObject *) {
    // '<' marks the start of the wait on the semaphore, and '>' marks that the wait returned. A
    // body killed while it waits leaves without '>'.
    gLog += "<";
    Semaphore_Signal(gShared);
    if (Killed()) return;
    gLog += ">";
}
void EnterShared(VexaObject *) {
    // Leaves the section only when it actually entered it. A killed body returns before the Leave.
    gLog += "<";
    criticalsection_enter(gShared);
    if (Killed()) return;
    gLog += ">";
    criticalsection_leave(gShared);
}
// Logs T or F for a try that never waits and is never undone, so on success the thread keeps the
// section.
void TryEnterShared(VexaObject *) { gLog += CriticalSection_TryEnter(gShared) ? "T" : "F"; }
void TryLockShared(VexaObject *) { gLog += MutexTryLock(gShared) ? "T" : "F"; }
// Leaves a section that this thread does not own.
void LeaveShared(VexaObject *) { criticalsection_leave(gShared); }
void ReRun(VexaObject *self) { threadRun(self); }

class ThreadTest : public testing::Test {
protected:
    // The runtime's own hook is installed so escapes from bodies are handled as they are in a run.
    // The hook found before is saved for TearDown.
    void SetUp() override {
        ResetSchedulerForTesting();
        savedHook_ = gUnhandledExceptionHook;
        gUnhandledExceptionHook = HandleUnhandledException;
        gLog.clear();
        gTurns = 0;
        gShared = nullptr;
    }
    void TearDown() override {
        KillAllThreads();
        YieldToNextThread();  // frees finished contexts
        gUnhandledExceptionHook = savedHook_;
        ResetSchedulerForTesting();
        // gShared is unlocked last, after every thread that might still use it has been killed.
        RuntimeUnlockObject(gShared);
    }
    VexaObject *NewThread(void (*body)(VexaObject *)) {
        VexaObject *t = RuntimeNewObject(ClassNamed("thread"));
        OnRun(t, body);
        return t;
    }
    // State 4 is what a new or finished thread reads. The loop yields until that state is reached
    // or 5000 ms pass, so a stuck thread fails the later checks instead of hanging the test.
    static void WaitUntilEnded(VexaObject *t) {
        uint32_t start = platform::TickCount();
        while (ThreadGetState(t, 0) != 4 && platform::TickCount() - start < 5000) YieldToNextThread();
    }
    UnhandledExceptionHook savedHook_;
};

// The thread's first turn comes inside threadRun. After that, the expected string shows runs of
// six a's, five M's, five a's, five M's, and the last of the twelve a's.
TEST_F(ThreadTest, MainAndThreadAlternateByPriority) {
    gTurns = 12;
    VexaObject *t = NewThread(TakeTurns);
    threadRun(t);  // the thread starts at once
    while (ThreadGetState(t, 0) != 4) {
        gLog += 'M';
        YieldToNextThread();
    }
    EXPECT_EQ(gLog, "aaaaaaMMMMMaaaaaMMMMMa");
    RuntimeUnlockObject(t);
}

// A new thread reads state 4, ID 0 and priority 5. Stack sizes 0 and -1 both read back as the
// default 925696, while 65536 is kept. Priority 0 is refused and leaves 5 in place, while 3 is
// kept.
TEST_F(ThreadTest, PropertiesAndStates) {
    VexaObject *t = NewThread(SuspendSelf);
    EXPECT_EQ(ThreadGetState(t, 0), 4);
    EXPECT_EQ(ThreadGetID(t, 0), 0);
    EXPECT_EQ(ThreadGetPriority(t, 0), 5);
    struct { int32_t set, read; } stackCases[] = {{0, 925696}, {-1, 925696}, {65536, 65536}};
    for (auto c : stackCases) {
        ThreadSetStackSize(t, 0, c.set);
        EXPECT_EQ(ThreadGetStackSize(t, 0), c.read) << c.set;
    }
    ThreadSetPriority(t, 0, 0);
    EXPECT_EQ(ThreadGetPriority(t, 0), 5);
    ThreadSetPriority(t, 0, 3);
    EXPECT_EQ(ThreadGetPriority(t, 0), 3);

    threadRun(t);
    EXPECT_EQ(gLog, "s");
    // The body has suspended itself, so the thread reads state 2 with a nonzero ID. While it runs,
    // setting the stack size and starting it again both raise, and the size stays at 65536.
    EXPECT_EQ(ThreadGetState(t, 0), 2);
    EXPECT_NE(ThreadGetID(t, 0), 0);
    std::string raised = CapturedStderr([&] {
        ThreadSetStackSize(t, 0, 1234);
        threadRun(t);
    });
    EXPECT_EQ(raised, "ThreadAlreadyRunningException raised\nThreadAlreadyRunningException raised\n");
    EXPECT_EQ(ThreadGetStackSize(t, 0), 65536);

    ThreadResume(t);
    ThreadResume(t);  // one too many: the count stays at zero
    // State 0: the thread is runnable again.
    EXPECT_EQ(ThreadGetState(t, 0), 0);
    WaitUntilEnded(t);
    EXPECT_EQ(gLog, "sr");
    // The ID returns to 0 once the thread has ended.
    EXPECT_EQ(ThreadGetID(t, 0), 0);

    // A finished thread may run again.
    threadRun(t);
    // The body suspends itself again, so a resume is needed for this run as well.
    ThreadResume(t);
    WaitUntilEnded(t);
    EXPECT_EQ(gLog, "srsr");
    RuntimeUnlockObject(t);
}

// The outside Suspend adds to the body's own suspension. After one Resume, twenty yields still log
// nothing more, and only the second Resume lets the body print 'r'.
TEST_F(ThreadTest, SuspendedThreadGetsNoTurnsUntilResumed) {
    VexaObject *t = NewThread(SuspendSelf);
    threadRun(t);
    ThreadSuspend(t);  // twice suspended now
    for (int i = 0; i < 20; ++i) YieldToNextThread();
    ThreadResume(t);
    for (int i = 0; i < 20; ++i) YieldToNextThread();
    EXPECT_EQ(gLog, "s");
    ThreadResume(t);
    WaitUntilEnded(t);
    EXPECT_EQ(gLog, "sr");
    RuntimeUnlockObject(t);
}

TEST_F(ThreadTest, SleepsUntilWakeTimeOrResume) {
    VexaObject *t = NewThread(SleepSelf);
    uint32_t start = platform::TickCount();
    threadRun(t);
    // State 3: the body is asleep.
    EXPECT_EQ(ThreadGetState(t, 0), 3);
    WaitUntilEnded(t);
    // The bound of 40 leaves some slack below the 60 ms the body asked for.
    EXPECT_GE(platform::TickCount() - start, 40u);
    EXPECT_EQ(gLog, "w");

    // Resume ends a sleep at once.
    threadRun(t);
    // Main replaces the body's 60 ms sleep with a far longer one. Ending well inside 5000 ms shows
    // that Resume cut the sleep short.
    ThreadSleep(t, 100000, 0);
    ThreadResume(t);
    start = platform::TickCount();
    WaitUntilEnded(t);
    EXPECT_LT(platform::TickCount() - start, 5000u);
    EXPECT_EQ(gLog, "ww");

    // Alone, the main thread's sleep is the process's.
    start = platform::TickCount();
    // No thread is left to run, and the application argument is null here.
    AppSleepCurrentThread(nullptr, 60);
    EXPECT_GE(platform::TickCount() - start, 40u);
    RuntimeUnlockObject(t);
}

// The body loops, yielding each turn. Kill raises ThreadEndException for the thread, which is
// reported on stderr. The body sees the request, logs 'k' and returns, and only then does
// ThreadKill return.
TEST_F(ThreadTest, KillUnwindsTheThreadWithThreadEndException) {
    VexaObject *t = NewThread(LoopUntilKilled);
    threadRun(t);
    for (int i = 0; i < 7; ++i) YieldToNextThread();
    int before = gTurns;
    std::string raised = CapturedStderr([&] { ThreadKill(t); });
    EXPECT_EQ(raised, "ThreadEndException raised\n");
    EXPECT_EQ(gLog, "k");  // Kill returns only after the body has left
    EXPECT_EQ(ThreadGetState(t, 0), 4);
    EXPECT_GT(before, 0);
    ThreadKill(t);  // not running: nothing happens
    RuntimeUnlockObject(t);
}

// Construction with 0 permits raises IllegalLockingException. After construction with 2, two
// Signals take both permits, so TrySignal fails and count reads 0. The thread then blocks in
// Signal, which shows as state 1. Release hands the permit straight to the waiter, so '>' is
// logged before main adds 'r'. Two later Releases restore both permits, and a third, beyond the
// constructed count, raises.
TEST_F(ThreadTest, SemaphoreCountsAndHandsPermitsToWaiters) {
    VexaObject *sem = RuntimeNewObject(ClassNamed("semaphore"));
    gShared = sem;
    std::string raised = CapturedStderr([&] { Semaphore_Constructor(sem, 0); });
    EXPECT_EQ(raised, "IllegalLockingException raised\n");
    Semaphore_Constructor(sem, 2);
    Semaphore_Signal(sem);
    Semaphore_Signal(sem);
    EXPECT_EQ(Semaphore_TrySignal(sem), 0);
    EXPECT_EQ(reinterpret_cast<SemaphoreObject *>(sem)->count, 0);

    VexaObject *t = NewThread(SignalShared);
    threadRun(t);
    EXPECT_EQ(gLog, "<");
    EXPECT_EQ(ThreadGetState(t, 0), 1);
    gLog += "R";
    semaphore_release(sem);  // the waiter runs before Release returns
    gLog += "r";
    EXPECT_EQ(gLog, "<R>r");
    WaitUntilEnded(t);
    semaphore_release(sem);
    semaphore_release(sem);
    raised = CapturedStderr([&] { semaphore_release(sem); });
    EXPECT_EQ(raised, "IllegalLockingException raised\n");
    EXPECT_EQ(Semaphore_TrySignal(sem), 1);
    RuntimeUnlockObject(t);
}

// A new semaphore here starts with one permit, which the first Signal takes. Killing the waiter
// removes it from the queue, so the next Release goes back to the count and TrySignal succeeds.
TEST_F(ThreadTest, KilledWaiterGivesItsPlaceBack) {
    VexaObject *sem = RuntimeNewObject(ClassNamed("semaphore"));
    gShared = sem;
    Semaphore_Signal(sem);  // count 0
    VexaObject *t = NewThread(SignalShared);
    threadRun(t);
    ASSERT_EQ(ThreadGetState(t, 0), 1);
    CapturedStderr([&] { ThreadKill(t); });
    EXPECT_EQ(gLog, "<");
    semaphore_release(sem);  // no finished thread receives it
    EXPECT_EQ(Semaphore_TrySignal(sem), 1);
    RuntimeUnlockObject(t);
}

// With main as the only thread and the count at 0, no one could ever release a permit. The
// blocking Signal therefore raises and returns without taking anything, so the count is still 0
// until main releases one.
TEST_F(ThreadTest, UnsatisfiableWaitRaisesInsteadOfReturning) {
    VexaObject *sem = RuntimeNewObject(ClassNamed("semaphore"));
    gShared = sem;
    Semaphore_Signal(sem);
    std::string raised = CapturedStderr([&] { Semaphore_Signal(sem); });  // alone: nobody can release
    EXPECT_EQ(raised, "IllegalLockingException raised\n");
    EXPECT_EQ(Semaphore_TrySignal(sem), 0);
    semaphore_release(sem);
    EXPECT_EQ(Semaphore_TrySignal(sem), 1);
}

// Main holds the section and the thread waits for it. Main then blocks on an empty semaphore,
// which leaves no runnable thread at all. The scheduler reports this on stdout, and main's wait
// raises instead of hanging.
TEST_F(ThreadTest, AllThreadsBlockedIsReportedAndTheWaitFails) {
    VexaObject *section = RuntimeNewObject(ClassNamed("criticalsection"));
    VexaObject *sem = RuntimeNewObject(ClassNamed("semaphore"));
    gShared = section;
    criticalsection_enter(section);
    VexaObject *t = NewThread(EnterShared);
    threadRun(t);  // waits for the section
    Semaphore_Signal(sem);
    testing::internal::CaptureStdout();
    std::string raised = CapturedStderr([&] { Semaphore_Signal(sem); });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Infinite loop detected in the thread scheduler."), std::string::npos);
    EXPECT_EQ(raised, "IllegalLockingException raised\n");
    criticalsection_leave(section);  // hands over: the thread enters and leaves
    EXPECT_EQ(gLog, "<>");
    WaitUntilEnded(t);
    RuntimeUnlockObject(sem);
    RuntimeUnlockObject(t);
}

// Two Enters need two Leaves: after only one, another thread's TryEnter fails. A Leave from a
// thread that does not own the section raises. After main's last Leave, the thread's TryEnter
// succeeds, and the section stays owned by that thread after it ends, so main's further Leave
// raises.
TEST_F(ThreadTest, CriticalSectionReentryAndMisuse) {
    VexaObject *section = RuntimeNewObject(ClassNamed("criticalsection"));
    gShared = section;
    criticalsection_enter(section);
    criticalsection_enter(section);
    criticalsection_leave(section);
    VexaObject *t = NewThread(TryEnterShared);
    threadRun(t);
    WaitUntilEnded(t);
    EXPECT_EQ(gLog, "F");  // still owned after one Leave

    VexaObject *leaver = NewThread(LeaveShared);
    std::string raised = CapturedStderr([&] {
        threadRun(leaver);
        WaitUntilEnded(leaver);
    });
    EXPECT_EQ(raised, "IllegalLockingException raised\n");

    criticalsection_leave(section);  // free now
    threadRun(t);
    WaitUntilEnded(t);
    EXPECT_EQ(gLog, "FT");
    raised = CapturedStderr([&] { criticalsection_leave(section); });  // owned by the finished thread
    EXPECT_EQ(raised, "IllegalLockingException raised\n");
    RuntimeUnlockObject(leaver);
    RuntimeUnlockObject(t);
}

TEST_F(ThreadTest, ThreadWaitsForCriticalSectionUntilLeave) {
    VexaObject *section = RuntimeNewObject(ClassNamed("criticalsection"));
    gShared = section;
    criticalsection_enter(section);
    VexaObject *t = NewThread(EnterShared);
    threadRun(t);
    for (int i = 0; i < 10; ++i) YieldToNextThread();
    EXPECT_EQ(gLog, "<");
    gLog += "L";
    // Leave hands the section to the waiting thread before it returns, so '>' follows 'L' at once.
    criticalsection_leave(section);
    EXPECT_EQ(gLog, "<L>");
    WaitUntilEnded(t);
    EXPECT_EQ(CriticalSection_TryEnter(section), 1);
    criticalsection_leave(section);
    RuntimeUnlockObject(t);
}

// Locks are counted per holder. After two Locks and one Unlock, the thread still fails twice, and
// after the second Unlock its TryLock succeeds. The thread ends while still holding the lock, so
// main's Unlock raises.
TEST_F(ThreadTest, MutexHoldsItsLockFile) {
    VexaObject *mutex = RuntimeNewObject(ClassNamed("mutex"));
    gShared = mutex;
    VexaString *name = StringFromCString("vexa-thread-test.lock");
    MutexContructor(mutex, name);
    RuntimeUnlockString(name);
    MutexLock(mutex);
    MutexLock(mutex);
    VexaObject *t = NewThread(TryLockShared);
    threadRun(t);
    WaitUntilEnded(t);
    MutexUnlock(mutex);
    threadRun(t);
    WaitUntilEnded(t);
    EXPECT_EQ(gLog, "FF");
    MutexUnlock(mutex);
    threadRun(t);
    WaitUntilEnded(t);
    EXPECT_EQ(gLog, "FFT");
    std::string raised = CapturedStderr([&] { MutexUnlock(mutex); });
    EXPECT_EQ(raised, "IllegalLockingException raised\n");
    RuntimeUnlockObject(t);
}

// ---- an exception that escapes a thread's Run event ---------------------------

void RaiseInRun(VexaObject *) {
    gLog += "raise ";
    // A null class raises NilObjectException, but the call returns and the body goes on.
    RuntimeNewObject(nullptr);  // NilObjectException, handled nowhere
    // The exception escapes only when the body returns, so 'after' is logged before the hook names
    // it.
    gLog += "after ";
}
void OnUnhandledEvent(VexaObject *, VexaObject *error) {
    // Logs the class name of the error the application's event receives.
    gLog += "event:" + std::string(StringBytes(RuntimeClassOf(error)->name)) + " ";
}
// Every exception that reaches the hook by name, then the runtime's hook.
void NamingHook(VexaObject *e) {
    gLog += std::string(StringBytes(RuntimeClassOf(e)->name)) + " ";
    HandleUnhandledException(e);
}

// A run in progress, with an application object that handles
// UnhandledException.
class ThreadEscapeTest : public ThreadTest {
protected:
    // Builds a subclass of ConsoleApplication with the same layout, whose event 1 handler is
    // OnUnhandledEvent. gProcess.application is cleared so that the new object registers itself as
    // the application. The run is then marked in progress with the quit, exit-code, report and
    // handler flags cleared. gProcess and gRunFailed are saved for TearDown.
    void SetUp() override {
        ThreadTest::SetUp();
        savedProcess_ = gProcess;
        gUnhandledExceptionHook = NamingHook;
        VexaClassDefinition *base = ClassNamed("ConsoleApplication");
        appClass_ = RuntimeNewClass(base, base->methodCount, base->interfaceCount, base->eventCount, 0,
                                    base->propertyCount);
        appClass_->name = StringFromCString("UtEscapeApp");
        appClass_->objectSize = base->objectSize;
        appClass_->events[1].handler = reinterpret_cast<void *>(&OnUnhandledEvent);
        gProcess.application = nullptr;
        RuntimeUnlockObject(RuntimeNewObject(appClass_));  // registered: the registration keeps it
        gProcess.runInProgress = true;
        gProcess.quitting = gProcess.exitCodeFixed = gProcess.reportSuppressed = false;
        gProcess.inUnhandledHandler = false;
        savedRunFailed_ = gRunFailed;
        gRunFailed = false;
    }
    // Threads are killed first. The saved process state then returns, and the registered
    // application is unlocked before its class is destroyed.
    void TearDown() override {
        ThreadTest::TearDown();
        VexaObject *app = gProcess.application;
        gProcess = savedProcess_;
        gRunFailed = savedRunFailed_;
        RuntimeUnlockObject(app);
        RuntimeDestroyClass(appClass_);
    }
    ProcessState savedProcess_{};
    bool savedRunFailed_ = false;
    VexaClassDefinition *appClass_ = nullptr;
};

// As on the main thread: the UnhandledException event, the report, then the
// end of the run.  The other threads are killed, and the main thread's code
// unwinds with an EndException as soon as it runs again, wherever it
// waited: in the Run that started the thread, asleep, or waiting for a lock
// (which it leaves without taking).
void SleepThenRaise(VexaObject *self) {
    ThreadSleep(self, 20, 0);
    RaiseInRun(self);
}
void HoldSharedUntilKilled(VexaObject *self) {
    criticalsection_enter(gShared);
    LoopUntilKilled(self);
}

// Whatever main waits in, the log must read in the same order. First comes the raising body's two
// entries and the hook naming NilObjectException. Then the application's event, then 'k' and
// ThreadEndException as the looping thread is killed, then EndException as main unwinds, and
// finally main returning. In the lock case, the section has no owner when main goes on, so
// "entered " never appears.
TEST_F(ThreadEscapeTest, EscapeFromRunEndsTheRun) {
    const struct {
        const char *label;
        void (*looper)(VexaObject *);
        void (*raiser)(VexaObject *);
        std::function<void()> mainWaits;
    } cases[] = {
        {"starting the thread", LoopUntilKilled, RaiseInRun, [] {}},
        {"asleep", LoopUntilKilled, SleepThenRaise, [] { AppSleepCurrentThread(gProcess.application, 2000); }},
        {"waiting for a lock", HoldSharedUntilKilled, SleepThenRaise,
         [] {
             criticalsection_enter(gShared);
             if (reinterpret_cast<CriticalSectionObject *>(gShared)->owner) gLog += "entered ";
         }},
    };
    for (const auto &c : cases) {
        // TearDown and SetUp run between cases, so each case starts with a fresh scheduler, hook,
        // application and run state.
        TearDown();
        SetUp();
        gShared = RuntimeNewObject(ClassNamed("CriticalSection"));
        VexaObject *looping = NewThread(c.looper);
        VexaObject *raising = NewThread(c.raiser);
        // The looping thread is started first, so it is running, and in the lock case holds
        // gShared, before the exception is raised.
        threadRun(looping);
        gLog += "| ";
        // The unhandled-exception report is written to stderr, so stderr is captured from the
        // raising thread's start until main returns.
        testing::internal::CaptureStderr();
        threadRun(raising);
        // In the first case, main is already unwinding from the threadRun above, and this wait
        // does nothing.
        c.mainWaits();
        gLog += "main returns ";
        std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(gLog,
                  "| raise after NilObjectException event:NilObjectException kThreadEndException EndException "
                  "main returns ")
            << c.label;
        EXPECT_NE(report.find("An exception of class NilObjectException was not handled.  The application must "
                              "shut down."),
                  std::string::npos)
            << c.label;
        EXPECT_EQ(ThreadGetState(raising, 0), 4) << c.label;
        EXPECT_EQ(ThreadGetState(looping, 0), 4) << c.label;
        EXPECT_TRUE(RunEnding()) << c.label;
        EXPECT_TRUE(gProcess.quitting) << c.label;
        // An exception escaping during the run makes the exit status 1.
        EXPECT_EQ(RuntimeExit(), 1) << c.label << ": the escape fails the run";
        RuntimeUnlockObject(raising);
        RuntimeUnlockObject(looping);
    }
}

}  // namespace
