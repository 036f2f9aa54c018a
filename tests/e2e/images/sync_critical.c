/* CriticalSection: re-entry by the owner is counted, TryEnter from another
 * thread fails until the last Leave, Leave by a thread that does not own
 * it raises, and waiters get it in the order they came, each before the
 * Leave that freed it returns. */
#include "vexa.h"

#include "sync_support.h"

VEXA_STRING(sectionName, "CriticalSection");

static VexaObject *cs;

static void EnterStep(void *c) { criticalsection_enter((VexaObject *)c); }
static void LeaveStep(void *c) { criticalsection_leave((VexaObject *)c); }

/* Another thread's TryEnter, undone at once when it succeeds. */
static int probeResult;
static void Probe(VexaObject *self) {
    probeResult = CriticalSection_TryEnter(cs);
    if (probeResult) criticalsection_leave(cs);
}
static int OtherThreadTryEnter(void) {
    RunOnOtherThread(Probe);
    return probeResult;
}

static void Reentry(void) {
    criticalsection_enter(cs);
    criticalsection_enter(cs);
    SAY("entered twice; other thread's TryEnter %d\n", OtherThreadTryEnter());
    criticalsection_leave(cs);
    SAY("left once; other thread's TryEnter %d\n", OtherThreadTryEnter());
    criticalsection_leave(cs);
    SAY("left twice; other thread's TryEnter %d\n", OtherThreadTryEnter());
    ShowRaised("a third Leave", LeaveStep, cs);
}

static void Intruder(VexaObject *self) { ShowRaised("Leave by a thread that does not own it", LeaveStep, cs); }

static void LeaveByOther(void) {
    VexaObject *t = NewThread(Intruder, 5);
    criticalsection_enter(cs);
    threadRun(t);
    YieldUntilDone(t);
    RuntimeUnlockObject(t);
    ShowRaised("the owner's Leave", LeaveStep, cs);
}

static int waiterCount;
static void Waiter(VexaObject *self) {
    int me = ++waiterCount;
    SAY("W%d waits\n", me);
    VEXA_CALL_OR_LEAVE(EnterStep, cs);
    SAY("W%d entered\n", me);
    criticalsection_leave(cs);
}

static void WaitersInOrder(void) {
    VexaObject *w[2];
    int i;
    criticalsection_enter(cs);
    for (i = 0; i < 2; ++i) {
        w[i] = NewThread(Waiter, 5);
        threadRun(w[i]);
    }
    SAY("waiter states %d %d\n", ThreadGetState(w[0], 0), ThreadGetState(w[1], 0));
    SAY("main leaves\n");
    criticalsection_leave(cs);
    SAY("main's Leave returned\n");
    for (i = 0; i < 2; ++i) YieldUntilDone(w[i]);
    SAY("free again: TryEnter %d\n", CriticalSection_TryEnter(cs));
    criticalsection_leave(cs);
    for (i = 0; i < 2; ++i) RuntimeUnlockObject(w[i]);
}

/* A thread that ends while it holds the section, killed or not, gives it
 * up: the first waiter gets it, and no later thread passes for the owner
 * because its record happens to reuse the ended thread's memory. */
static void EnterAndSpin(VexaObject *self) {
    criticalsection_enter(cs);
    SAY("K entered and spins\n");
    for (;;) VEXA_CALL_OR_LEAVE(YieldStep, 0);
}

static void LateWaiter(VexaObject *self) {
    SAY("W waits\n");
    VEXA_CALL_OR_LEAVE(EnterStep, cs);
    SAY("W entered\n");
    criticalsection_leave(cs);
}

static void EnterAndEnd(VexaObject *self) {
    criticalsection_enter(cs);
    criticalsection_enter(cs);
    SAY("E entered twice and ends\n");
}

static void OwnerEnds(void) {
    VexaObject *k = NewThread(EnterAndSpin, 5), *w = NewThread(LateWaiter, 5), *e = NewThread(EnterAndEnd, 5);
    int i;
    threadRun(k);
    threadRun(w);
    ThreadKill(k);
    SAY("Kill returned\n");
    YieldUntilDone(w);
    for (i = 0; i < 3; ++i) SAY("new thread's TryEnter %d\n", OtherThreadTryEnter());
    threadRun(e);
    YieldUntilDone(e);
    for (i = 0; i < 3; ++i) SAY("new thread's TryEnter %d\n", OtherThreadTryEnter());
    RuntimeUnlockObject(k);
    RuntimeUnlockObject(w);
    RuntimeUnlockObject(e);
}

VEXA_MAIN {
    RuntimeInitExternalClasses();
    cs = NewOf(VEXA_STR(sectionName));
    Reentry();
    LeaveByOther();
    WaitersInOrder();
    OwnerEnds();
    RuntimeUnlockObject(cs);
}
