/* Stack limits: deep recursion that checks its stack, as compiled code
 * does, ends in StackOverflowException on the main thread and on threads
 * with small and default stacks, and the thread can run again after. */
#include "vexa.h"

#include "sync_support.h"

static int depth;
static uintptr_t firstFrame, lowestFrame;

static void CheckStep(void *unused) { RuntimeStackCheck(); }

/* About 1 KB a level, each level checking the stack first. */
static void Recurse(void *unused) {
    volatile char frame[1000];
    uintptr_t here = (uintptr_t)frame;
    frame[0] = (char)depth;
    if (!firstFrame) firstFrame = here;
    if (here < lowestFrame) lowestFrame = here;
    VEXA_CALL_OR_LEAVE(CheckStep, 0);
    ++depth;
    VEXA_CALL_OR_LEAVE(Recurse, 0);
    --depth;
}

/* The check leaves 8 KB of the budget unused; the frames below the first
 * level take a little more. */
static void Dive(const char *who, int32_t budget) {
    VexaObject *e = 0;
    int32_t spare;
    depth = 0;
    firstFrame = 0;
    lowestFrame = ~(uintptr_t)0;
    if (!VexaTryCall(Recurse, 0, &e)) {
        SAY("%s: no exception\n", who);
        return;
    }
    spare = budget - 8192 - (int32_t)(firstFrame - lowestFrame);
    SAY("%s: %s %s\n", who, ClassName(e),
        spare < -1024 ? "past the limit" : spare > 4096 ? "well before the limit" : "at the limit");
    RuntimeUnlockObject(e);
}

static int32_t budget;
static void Diver(VexaObject *self) { Dive("thread", budget); }

VEXA_MAIN {
    static const int32_t sizes[2] = {65536, 0};
    int i;
    RuntimeInitExternalClasses();
    Dive("main", 262144);
    for (i = 0; i < 2; ++i) {
        VexaObject *t = NewThread(Diver, 5);
        ThreadSetStackSize(t, 0, sizes[i]);
        budget = ThreadGetStackSize(t, 0);
        SAY("stack size %d\n", budget);
        threadRun(t);
        YieldUntilDone(t);
        threadRun(t);
        YieldUntilDone(t);
        RuntimeUnlockObject(t);
    }
}
