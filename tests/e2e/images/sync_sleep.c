/* Sleeping and waking: threads that sleep different times wake in the
 * order of their wake times, not of their slots; Resume ends a sleep at
 * once; Suspend and Resume are counted, but never below zero; the main
 * thread may put another thread to sleep or suspend it; Kill ends a
 * sleep; Run raises while the thread runs and starts it again after. */
#include "vexa.h"

#include "sync_support.h"

/* ---- wake order ------------------------------------------------------ */

/* Seconds apart: all three must be asleep before the first wakes, and
 * each must be picked before the next is due (once two are due, the slot
 * order decides), so neither may hang on how fast a loaded machine starts
 * threads or gets back to the main thread. */
static int sleepFor[3] = {2000, 4000, 6000};
static int started;

/* The threads are started shortest sleep first, so their slots stand in
 * the opposite order (newest first): picking by slot would wake the
 * longest sleeper first. */
static void Sleeper(VexaObject *self) {
    int me = started++;
    SAY("T%d sleeps %d ms\n", me + 1, sleepFor[me]);
    ThreadSleep(self, sleepFor[me], 0);
    SAY("T%d woke\n", me + 1);
}

static void WakeOrder(void) {
    VexaObject *t[3];
    int i;
    for (i = 0; i < 3; ++i) {
        t[i] = NewThread(Sleeper, 5);
        threadRun(t[i]);
    }
    SAY("states while asleep: %d %d %d\n", ThreadGetState(t[0], 0), ThreadGetState(t[1], 0),
        ThreadGetState(t[2], 0));
    for (i = 0; i < 3; ++i) YieldUntilDone(t[i]);
    for (i = 0; i < 3; ++i) RuntimeUnlockObject(t[i]);
}

/* ---- Resume ends a sleep ---------------------------------------------- */

static void LongSleeper(VexaObject *self) {
    ThreadSleep(self, 60000, 0);
    SAY("long sleeper woke\n");
}

static void ResumeWakes(void) {
    VexaObject *t = NewThread(LongSleeper, 5);
    threadRun(t);
    SAY("long sleeper state %d\n", ThreadGetState(t, 0));
    ThreadResume(t);
    SAY("after Resume state %d\n", ThreadGetState(t, 0));
    YieldToNextThread();
    SAY("after one yield state %d\n", ThreadGetState(t, 0));
    RuntimeUnlockObject(t);
}

/* ---- Suspend, Resume, Sleep from outside ------------------------------- */

static int spins;

static void Spin(void *unused) {
    for (;;) {
        ++spins;
        VEXA_CALL_OR_LEAVE(YieldStep, 0);
    }
}
static void Spinner(VexaObject *self) {
    VexaObject *e = 0;
    if (VexaTryCall(Spin, 0, &e)) {
        SAY("spinner ends with %s\n", ClassName(e));
        RuntimeUnlockObject(e);
    }
}

/* The state, then whether the thread ran during ten yields of the main
 * thread (enough to give every ready thread turns). */
static void Show(const char *what, VexaObject *t) {
    int state = ThreadGetState(t, 0), before = spins, i;
    for (i = 0; i < 10; ++i) YieldToNextThread();
    SAY("%s: state %d, %s\n", what, state, spins != before ? "ran" : "did not run");
}

static void SuspendResume(void) {
    VexaObject *t = NewThread(Spinner, 5);
    threadRun(t);
    ThreadSuspend(t);
    Show("suspended", t);
    ThreadResume(t);
    ThreadResume(t);
    Show("resumed twice", t);
    ThreadSuspend(t);
    Show("suspended once more", t);
    ThreadResume(t);
    Show("resumed", t);
    ThreadSleep(t, 60000, 0);
    Show("put to sleep by main", t);
    ThreadResume(t);
    Show("resumed", t);
    ThreadKill(t);
    SAY("killed: state %d\n", ThreadGetState(t, 0));
    RuntimeUnlockObject(t);
}

/* ---- a thread that suspends itself -------------------------------------- */

static void SelfSuspender(VexaObject *self) {
    SAY("thread suspends itself\n");
    ThreadSuspend(self);
    SAY("thread resumed\n");
}

static void SelfSuspend(void) {
    VexaObject *t = NewThread(SelfSuspender, 5);
    threadRun(t);
    SAY("main sees state %d and resumes it\n", ThreadGetState(t, 0));
    ThreadResume(t);
    YieldUntilDone(t);
    SAY("main sees state %d\n", ThreadGetState(t, 0));
    RuntimeUnlockObject(t);
}

/* ---- Kill of a sleeper; Run while running and after the end -------------- */

static void SleepStep(void *self) { ThreadSleep((VexaObject *)self, 60000, 0); }
static void RunStep(void *t) { threadRun((VexaObject *)t); }

static int runs;
static void KilledSleeper(VexaObject *self) {
    ++runs;
    ShowRaised("sleeper's Sleep", SleepStep, self);
}

static void KillAndRunAgain(void) {
    VexaObject *t = NewThread(KilledSleeper, 5);
    threadRun(t);
    ShowRaised("Run while running", RunStep, t);
    SAY("sleeper state %d; main kills it\n", ThreadGetState(t, 0));
    ThreadKill(t);
    SAY("state %d, ThreadID %d\n", ThreadGetState(t, 0), ThreadGetID(t, 0));
    threadRun(t);
    SAY("run again: runs %d, state %d\n", runs, ThreadGetState(t, 0));
    ThreadKill(t);
    RuntimeUnlockObject(t);
}

VEXA_MAIN {
    RuntimeInitExternalClasses();
    WakeOrder();
    ResumeWakes();
    SuspendResume();
    SelfSuspend();
    KillAndRunAgain();
}
