/* Semaphore: the constructor's count check, permits handed to waiters in
 * the order they came (not in slot order) before Release returns, Release
 * beyond the count, and a waiter killed while it waits giving its place
 * back. */
#include "vexa.h"

#include "sync_support.h"

VEXA_STRING(semaphoreName, "Semaphore");

static VexaObject *sem;
/* ConstructStep's one pointer carries the semaphore, so the count travels through this variable. */
static int32_t constructorCount;

static void ConstructStep(void *s) { Semaphore_Constructor((VexaObject *)s, constructorCount); }
static void SignalStep(void *s) { Semaphore_Signal((VexaObject *)s); }
static void ReleaseStep(void *s) { semaphore_release((VexaObject *)s); }

static void ConstructorCases(void) {
    /* A zero count, a negative one and a valid one are each tried on a fresh semaphore. The empty
       label lets ShowRaised continue the printf line. */
    static const int32_t counts[3] = {0, -3, 2};
    int i;
    for (i = 0; i < 3; ++i) {
        VexaObject *s = NewOf(VEXA_STR(semaphoreName));
        constructorCount = counts[i];
        printf("new Semaphore(%d)", counts[i]);
        ShowRaised("", ConstructStep, s);
        RuntimeUnlockObject(s);
    }
}

static int waiterCount;

static void Waiter(VexaObject *self) {
    /* Numbering happens when each thread runs, giving W1, W2, W3 in the order the waiters start. */
    int me = ++waiterCount;
    SAY("W%d waits\n", me);
    VEXA_CALL_OR_LEAVE(SignalStep, sem);
    SAY("W%d got a permit\n", me);
    semaphore_release(sem);
}

static void HandOverInOrder(void) {
    VexaObject *w[3];
    int i;
    sem = NewOf(VEXA_STR(semaphoreName));
    Semaphore_Constructor(sem, 2);
    Semaphore_Signal(sem);
    Semaphore_Signal(sem);
    /* Both permits of a count of two are taken, so this TrySignal and each waiter's Signal find
       none free. */
    SAY("main took both permits; TrySignal %d\n", Semaphore_TrySignal(sem));
    for (i = 0; i < 3; ++i) {
        w[i] = NewThread(Waiter, 5);
        threadRun(w[i]);
    }
    SAY("waiter states %d %d %d\n", ThreadGetState(w[0], 0), ThreadGetState(w[1], 0), ThreadGetState(w[2], 0));
    SAY("main releases one permit\n");
    /* Only one permit is released for three waiters. Each waiter releases after getting it, so the
       single permit passes along the queue. */
    semaphore_release(sem);
    SAY("main's Release returned\n");
    for (i = 0; i < 3; ++i) YieldUntilDone(w[i]);
    /* The main thread still holds one permit. */
    SAY("free permits: TrySignal %d", Semaphore_TrySignal(sem));
    SAY(", %d\n", Semaphore_TrySignal(sem));
    /* Two Releases follow, then a third that goes beyond the count of two. */
    semaphore_release(sem);
    semaphore_release(sem);
    ShowRaised("a third Release", ReleaseStep, sem);
    SAY("the count stays at two: TrySignal");
    /* With the count at two, three TrySignals show how many of them get through. */
    for (i = 0; i < 3; ++i) SAY(" %d", Semaphore_TrySignal(sem));
    SAY("\n");
    for (i = 0; i < 3; ++i) RuntimeUnlockObject(w[i]);
    RuntimeUnlockObject(sem);
}

static void KilledWaiter(VexaObject *self) {
    SAY("K waits\n");
    ShowRaised("K's Signal", SignalStep, sem);
}

/* K is created before the semaphore exists but runs only after main has taken its one permit, so
   K's Signal has to wait. */
static void KillWhileWaiting(void) {
    VexaObject *k = NewThread(KilledWaiter, 5);
    sem = NewOf(VEXA_STR(semaphoreName));
    Semaphore_Constructor(sem, 1);
    Semaphore_Signal(sem);
    threadRun(k);
    SAY("K state %d; main kills it\n", ThreadGetState(k, 0));
    ThreadKill(k);
    /* The Release after the kill meets a queue that K has left. */
    ShowRaised("main's Release", ReleaseStep, sem);
    SAY("free permits: TrySignal %d", Semaphore_TrySignal(sem));
    SAY(", %d\n", Semaphore_TrySignal(sem));
    RuntimeUnlockObject(k);
    RuntimeUnlockObject(sem);
}

/* W1 is handed the permit while it is also suspended, so it cannot take
 * it yet; killed then, it passes the permit on to W2. */
static void NamedWaiter(VexaObject *self) {
    int me = ++waiterCount;
    SAY("W%d waits\n", me);
    /* A nonzero result from ShowRaised ends the waiter before it prints or releases anything. */
    if (ShowRaised(me == 1 ? "W1's Signal" : "W2's Signal", SignalStep, sem)) return;
    SAY("W%d got a permit\n", me);
    semaphore_release(sem);
}

static void KilledAfterHandOver(void) {
    VexaObject *w1 = NewThread(NamedWaiter, 5), *w2 = NewThread(NamedWaiter, 5);
    /* The counter is reset before the threads run, so numbering starts at 1 again after earlier
       sections. */
    waiterCount = 0;
    sem = NewOf(VEXA_STR(semaphoreName));
    Semaphore_Constructor(sem, 1);
    Semaphore_Signal(sem);
    threadRun(w1);
    threadRun(w2);
    /* W1 is suspended before the Release, so the permit handed to it cannot be taken until it is
       killed. */
    ThreadSuspend(w1);
    SAY("main releases while W1 is suspended\n");
    semaphore_release(sem);
    SAY("main kills W1 (state %d)\n", ThreadGetState(w1, 0));
    ThreadKill(w1);
    YieldUntilDone(w2);
    SAY("free permits: TrySignal %d", Semaphore_TrySignal(sem));
    SAY(", %d\n", Semaphore_TrySignal(sem));
    RuntimeUnlockObject(w1);
    RuntimeUnlockObject(w2);
    RuntimeUnlockObject(sem);
}

/* Each section builds and releases its own semaphore through the shared sem. */
VEXA_MAIN {
    RuntimeInitExternalClasses();
    ConstructorCases();
    HandOverInOrder();
    KillWhileWaiting();
    KilledAfterHandOver();
}
