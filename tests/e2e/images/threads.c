/* Two language threads take turns with the main thread at their yields in
 * an order fixed by their priorities; a third is killed and sees
 * ThreadEndException in its own handler before its Run event ends. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(threadName, "Thread");
VEXA_STRING(runName, "Run");

/* Counts C's loop turns, so that main can tell after the kill whether C ran at all. */
static int spins;

static void YieldStep(void *unused) { YieldToNextThread(); }

/* Each step prints its name and number, then yields through VEXA_CALL_OR_LEAVE, so an exception
   that comes out of the yield leaves the loop at once. */
static void Worker(char name, int steps) {
    for (int i = 1; i <= steps; ++i) {
        printf("%c%d\n", name, i);
        VEXA_CALL_OR_LEAVE(YieldStep, 0);
    }
}
static void RunA(VexaObject *self) { Worker('A', 4); }
static void RunB(VexaObject *self) { Worker('B', 4); }

/* Never returns by itself: only an exception coming out of a yield, such as the one ThreadKill
   causes, ends it. */
static void Spin(void *unused) {
    for (;;) {
        ++spins;
        VEXA_CALL_OR_LEAVE(YieldStep, 0);
    }
}
static void RunC(VexaObject *self) {
    VexaObject *e = 0;
    if (VexaTryCall(Spin, 0, &e)) {
        /* Prints the class of what was caught, then releases the exception, which VexaTryCall
           handed over. */
        printf("C caught %s\n", (const char *)((VexaString *)((VexaClassDefinition *)RuntimeClassOf(e))->name)->text + 1);
        RuntimeUnlockObject(e);
    }
}

/* The thread is only made here, with its Run handler and priority; nothing runs until threadRun. */
static VexaObject *NewThread(void (*body)(VexaObject *), int32_t priority) {
    VexaObject *t = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(threadName)));
    RuntimeInstallInstanceEventHandler(t, VEXA_STR(runName), (void *)body);
    ThreadSetPriority(t, 0, priority);
    return t;
}

VEXA_MAIN {
    RuntimeInitExternalClasses();
    VexaObject *a = NewThread(RunA, 1);
    VexaObject *b = NewThread(RunB, 2);
    threadRun(a);
    printf("main after A started\n");
    threadRun(b);
    printf("main after B started\n");
    while (ThreadGetState(a, 0) != 4 || ThreadGetState(b, 0) != 4) {
        /* Main prints once for each turn it gets until both threads show state 4, the ended state. */
        printf("main\n");
        YieldToNextThread();
    }
    printf("both done\n");

    VexaObject *c = NewThread(RunC, 5);
    threadRun(c);
    for (int i = 0; i < 3; ++i) YieldToNextThread();
    ThreadKill(c);
    printf("C state %d, spun %s\n", ThreadGetState(c, 0), spins > 0 ? "yes" : "no");
    RuntimeUnlockObject(c);
    RuntimeUnlockObject(b);
    RuntimeUnlockObject(a);
}
