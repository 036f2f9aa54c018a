/* A program whose every thread waits on something nothing can release:
 * the scheduler reports it once, and the wait that could never end fails
 * with IllegalLockingException instead of hanging; a second such wait, or
 * a later deadlock, fails the same way without a second report. */
#include "vexa.h"

#include "sync_support.h"

VEXA_STRING(semaphoreName, "Semaphore");
VEXA_STRING(sectionName, "CriticalSection");

static VexaObject *sem;

static void SignalStep(void *s) { Semaphore_Signal((VexaObject *)s); }

static void Waiter(VexaObject *self) {
    SAY("thread waits for the permit\n");
    Semaphore_Signal(sem);
    SAY("thread got the permit\n");
    semaphore_release(sem);
}

/* ---- a deadlock of two threads, then the main thread joins it ---- */

static VexaObject *first, *second;

static void EnterStep(void *c) { criticalsection_enter((VexaObject *)c); }

static void HoldFirstWantSecond(VexaObject *self) {
    criticalsection_enter(first);
    SAY("A holds the first section\n");
    ThreadSuspend(self);
    SAY("A wants the second\n");
    ShowRaised("A's Enter", EnterStep, second);
}

static void HoldSecondWantFirst(VexaObject *self) {
    criticalsection_enter(second);
    SAY("B holds the second section and wants the first\n");
    ShowRaised("B's Enter", EnterStep, first);
}

static void Deadlock(void) {
    VexaObject *a = NewThread(HoldFirstWantSecond, 5), *b = NewThread(HoldSecondWantFirst, 5);
    first = NewOf(VEXA_STR(sectionName));
    second = NewOf(VEXA_STR(sectionName));
    threadRun(a);
    threadRun(b);
    ThreadResume(a);
    while (ThreadGetState(a, 0) != 1) YieldToNextThread();
    SAY("A and B wait on each other: states %d %d\n", ThreadGetState(a, 0), ThreadGetState(b, 0));
    ShowRaised("main's Enter, no second report", EnterStep, first);
    /* A's end gives up the first section, which lets B finish. */
    ThreadKill(a);
    ThreadKill(b);
    SAY("after Kill: states %d %d\n", ThreadGetState(a, 0), ThreadGetState(b, 0));
    SAY("both sections free: TryEnter %d", CriticalSection_TryEnter(first));
    SAY(" %d\n", CriticalSection_TryEnter(second));
    criticalsection_leave(first);
    criticalsection_leave(second);
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(b);
    RuntimeUnlockObject(first);
    RuntimeUnlockObject(second);
}

VEXA_MAIN {
    VexaObject *t;
    RuntimeInitExternalClasses();
    sem = NewOf(VEXA_STR(semaphoreName));
    Semaphore_Constructor(sem, 1);
    Semaphore_Signal(sem);
    SAY("main took the only permit\n");
    /* Alone, the main thread is not a blocked program: no report, but the
     * wait fails all the same. */
    ShowRaised("main waits alone", SignalStep, sem);
    t = NewThread(Waiter, 5);
    threadRun(t);
    ShowRaised("main waits too", SignalStep, sem);
    ShowRaised("main waits again", SignalStep, sem);
    SAY("thread state %d; main releases\n", ThreadGetState(t, 0));
    semaphore_release(sem);
    YieldUntilDone(t);
    SAY("free permits: TrySignal %d", Semaphore_TrySignal(sem));
    SAY(", %d\n", Semaphore_TrySignal(sem));
    RuntimeUnlockObject(t);
    RuntimeUnlockObject(sem);
    Deadlock();
}
