/* The turn pattern of the scheduler: the main thread (priority 5) with two
 * threads of priorities 5 and 10 that only yield, then two threads whose
 * priorities change while they run.  Each turn is recorded and the runs
 * of turns are printed: within a round every thread takes as many turns
 * as it has slots, in slot order, newest slots first. */
#include "vexa.h"

#include "sync_support.h"

static char turns[256];
static int turnCount;

static void Turn(char who) {
    if (turnCount < (int)sizeof turns - 1) turns[turnCount++] = who;
}

static void Worker(char name, int steps) {
    int i;
    for (i = 0; i < steps; ++i) {
        Turn(name);
        VEXA_CALL_OR_LEAVE(YieldStep, 0);
    }
}
static void RunA(VexaObject *self) { Worker('A', 12); }
static void RunB(VexaObject *self) { Worker('B', 30); }
static void RunC(VexaObject *self) { Worker('C', 16); }
static void RunD(VexaObject *self) { Worker('D', 10); }

static void PrintRuns(void) {
    int i = 0;
    while (i < turnCount) {
        int j = i;
        while (j < turnCount && turns[j] == turns[i]) ++j;
        printf(" %c%d", turns[i], j - i);
        i = j;
    }
    printf("\n");
}

VEXA_MAIN {
    RuntimeInitExternalClasses();
    VexaObject *a = NewThread(RunA, 5);
    VexaObject *b = NewThread(RunB, 10);
    printf("priorities: main 5, A %d, B %d\n", ThreadGetPriority(a, 0), ThreadGetPriority(b, 0));
    threadRun(a);
    threadRun(b);
    while (ThreadGetState(a, 0) != 4 || ThreadGetState(b, 0) != 4) {
        Turn('M');
        YieldToNextThread();
    }
    printf("turns:");
    PrintRuns();

    /* Alone again: a yield comes straight back to the main thread. */
    turnCount = 0;
    Turn('M');
    YieldToNextThread();
    Turn('M');
    printf("alone:");
    PrintRuns();
    RuntimeUnlockObject(b);
    RuntimeUnlockObject(a);

    /* Priorities changed while running: C's three new slots stand first,
     * D keeps its two first slots, and 0 is ignored. */
    turnCount = 0;
    a = NewThread(RunC, 5);
    b = NewThread(RunD, 5);
    threadRun(a);
    threadRun(b);
    ThreadSetPriority(a, 0, 8);
    ThreadSetPriority(b, 0, 2);
    ThreadSetPriority(b, 0, 0);
    printf("priorities now: C %d, D %d\n", ThreadGetPriority(a, 0), ThreadGetPriority(b, 0));
    while (ThreadGetState(a, 0) != 4 || ThreadGetState(b, 0) != 4) {
        Turn('M');
        YieldToNextThread();
    }
    printf("turns:");
    PrintRuns();
    RuntimeUnlockObject(b);
    RuntimeUnlockObject(a);
}
