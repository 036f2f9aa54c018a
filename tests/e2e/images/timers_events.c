/* Timers in a console application, driven by DoEvents.  The first argument
 * names the case: the three modes, Period and what restarts the period,
 * action receivers, timers destroyed while the timers are polled,
 * threads beside the event loop, an Action that raises or quits, an Action
 * that loops on DoEvents, and a pollable object that raises. */
#include "vexa.h"

#include "app_support.h"

int printf(const char *format, ...);
int fflush(void *stream);
int strcmp(const char *a, const char *b);
void __stdcall Sleep(uint32_t milliseconds);
uint32_t __stdcall GetTickCount(void);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", fflush);
VEXA_LIBRARY("msvcrt.dll", strcmp);
VEXA_LIBRARY("kernel32.dll", Sleep);
VEXA_LIBRARY("kernel32.dll", GetTickCount);

VEXA_STRING(consoleAppName, "ConsoleApplication");
VEXA_STRING(myAppName, "TimerApp");
VEXA_STRING(timerName, "Timer");
VEXA_STRING(actionName, "Action");
VEXA_STRING(modeName, "Mode");
VEXA_STRING(periodName, "Period");
VEXA_STRING(enabledName, "Enabled");
VEXA_STRING(receiverName, "Receiver");
VEXA_STRING(plainName, "Plain");
VEXA_STRING(performName, "PerformAction");
VEXA_STRING(performSig, "()");

#define TIMERS 5

static VexaObject *timers[TIMERS];
static int fired[TIMERS];
static int pass;
static int firedInPass[TIMERS];

static int IndexOf(VexaObject *timer) {
    int i;
    for (i = 0; i < TIMERS; ++i)
        if (timers[i] == timer) return i;
    return -1;
}

static void OnAction(VexaObject *timer) {
    int i = IndexOf(timer);
    if (i < 0) return;
    ++fired[i];
    firedInPass[i] = pass;
}

static VexaObject *NewTimerWith(int index, void (*action)(VexaObject *)) {
    VexaObject *t = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(timerName)));
    RuntimeInstallInstanceEventHandler(t, VEXA_STR(actionName), (void *)action);
    timers[index] = t;
    fired[index] = 0;
    firedInPass[index] = 0;
    return t;
}
static VexaObject *NewTimer(int index) { return NewTimerWith(index, OnAction); }

static void DropTimers(void) {
    int i;
    for (i = 0; i < TIMERS; ++i) {
        RuntimeUnlockObject(timers[i]);
        timers[i] = 0;
    }
}

/* A property read through the class's own table, as compiled code does. */
static int32_t Prop(VexaObject *o, VexaString *name) {
    VexaClassDefinition *cls = RuntimeClassOf(o);
    int i;
    for (i = 0; i < cls->propertyCount; ++i)
        if (RuntimeStringCompare(cls->properties[i].name, name) == 0)
            return ((int32_t(*)(VexaObject *, uint32_t))cls->properties[i].getter)(o, cls->properties[i].fieldOffset);
    return -999;
}

static void Passes(int count, int32_t sleep) {
    while (count-- > 0) {
        ++pass;
        RuntimeDoEvents(0, sleep);
    }
}

/* ---- modes ------------------------------------------------------------ */

static void Modes(void) {
    static const int32_t modes[TIMERS] = {0, 1, 2, 5, 2};
    static const int32_t periods[TIMERS] = {30, 100, 30, 30, 30};
    int i;
    for (i = 0; i < TIMERS; ++i) NewTimer(i);
    printf("a new Timer: Mode %d, Period %d, Enabled %d\n", Prop(timers[0], VEXA_STR(modeName)),
           Prop(timers[0], VEXA_STR(periodName)), Prop(timers[0], VEXA_STR(enabledName)));
    for (i = 0; i < TIMERS; ++i) {
        timerPeriodSetter(timers[i], 0, periods[i]);
        if (modes[i]) timerModeSetter(timers[i], 0, modes[i]);
    }
    TimerEnabledSetter(timers[0], 0, 1);
    TimerEnabledSetter(timers[4], 0, 0);

    /* Time passes without DoEvents: nothing fires until a pass runs. */
    Sleep(150);
    printf("after 150 ms without DoEvents: fired %d %d %d %d %d\n", fired[0], fired[1], fired[2], fired[3],
           fired[4]);
    Passes(1, -1);
    printf("after one pass: once %d, repeating %d %d\n", fired[1], fired[2], fired[3]);
    for (i = 0; i < 400 && (fired[2] < 3 || fired[3] < 3); ++i) Passes(1, 10);
    Passes(10, 10);
    printf("mode 0: fired %d\n", fired[0]);
    printf("mode 1: fired %d, Mode now %d\n", fired[1], Prop(timers[1], VEXA_STR(modeName)));
    printf("mode 2: fired %s, Mode still %d\n", fired[2] >= 3 ? "repeatedly" : "too few times",
           Prop(timers[2], VEXA_STR(modeName)));
    printf("mode 5: fired %s, Mode still %d\n", fired[3] >= 3 ? "repeatedly" : "too few times",
           Prop(timers[3], VEXA_STR(modeName)));
    printf("disabled: fired %d\n", fired[4]);
    DropTimers();
}

/* ---- Period, and what restarts the period ------------------------------ */

static void PeriodCases(void) {
    static const int32_t values[5] = {0, -5, 1, 250, 0x7FFFFFFF};
    VexaObject *t = NewTimer(0);
    int i;
    for (i = 0; i < 5; ++i) {
        timerPeriodSetter(t, 0, values[i]);
        printf("Period = %d reads %d\n", values[i], Prop(t, VEXA_STR(periodName)));
    }
    DropTimers();

    /* Four one-shot timers with a long period; after 1200 ms each gets a
     * 1000 ms period and one more change: only a changed Period leaves the
     * elapsed time counting, so only that timer is due at once. */
    for (i = 0; i < 4; ++i) {
        NewTimer(i);
        timerPeriodSetter(timers[i], 0, 100000);
        timerModeSetter(timers[i], 0, 1);
    }
    Sleep(1200);
    for (i = 0; i < 4; ++i) timerPeriodSetter(timers[i], 0, 1000);
    RuntimeTimerReset(timers[1]);
    timerModeSetter(timers[2], 0, 1);
    TimerEnabledSetter(timers[3], 0, 1);
    Passes(1, -1);
    printf("next pass: Period only %d, Reset %d, Mode set %d, Enabled set %d\n", fired[0], fired[1], fired[2],
           fired[3]);
    for (i = 0; i < 1000 && fired[1] + fired[2] + fired[3] < 3; ++i) Passes(1, 10);
    printf("later: Period only %d, Reset %d, Mode set %d, Enabled set %d\n", fired[0], fired[1], fired[2],
           fired[3]);
    DropTimers();
}

/* ---- receivers ---------------------------------------------------------- */

typedef struct {
    VexaObject header;
    int32_t id;
} Receiver;

static void PerformAction(VexaObject *self) { printf(" R%d", ((Receiver *)self)->id); }
static void PrintingAction(VexaObject *timer) {
    ++fired[0];
    printf(" Action");
}

static VexaClassDefinition *NewReceiverClass(VexaString *name, int withMethod) {
    VexaClassDefinition *cls = RuntimeNewClass(0, withMethod, 0, 0, 0, 0);
    cls->name = RuntimeLockString(name);
    cls->objectSize = sizeof(Receiver);
    if (withMethod) {
        cls->methods[0].name = RuntimeLockString(VEXA_STR(performName));
        cls->methods[0].signature = RuntimeLockString(VEXA_STR(performSig));
        cls->methods[0].implementation = (void *)PerformAction;
    }
    return cls;
}

static VexaObject *NewReceiver(VexaClassDefinition *cls, int id) {
    Receiver *r = (Receiver *)RuntimeNewObject(cls);
    r->id = id;
    return &r->header;
}

static void FireOnce(const char *what) {
    int before = fired[0], i;
    printf("%s:", what);
    timerPeriodSetter(timers[0], 0, 1);
    timerModeSetter(timers[0], 0, 1);
    for (i = 0; i < 2000 && fired[0] == before; ++i) Passes(1, 1);
    printf("\n");
}

static void Receivers(void) {
    VexaClassDefinition *receiverClass = NewReceiverClass(VEXA_STR(receiverName), 1);
    VexaClassDefinition *plainClass = NewReceiverClass(VEXA_STR(plainName), 0);
    VexaObject *r1 = NewReceiver(receiverClass, 1), *r2 = NewReceiver(receiverClass, 2);
    VexaObject *plain = NewReceiver(plainClass, 9), *r3;
    VexaObject *t = NewTimerWith(0, PrintingAction);
    TimerAddActionNotificationReceiver(t, r1);
    TimerAddActionNotificationReceiver(t, plain);
    TimerAddActionNotificationReceiver(t, 0);
    TimerAddActionNotificationReceiver(t, r2);
    FireOnce("R1, a plain object, nil, R2 added");
    TimerRemoveActionNotificationReceiver(t, r2);
    TimerRemoveActionNotificationReceiver(t, r2);
    FireOnce("R2 removed (twice)");
    r3 = NewReceiver(receiverClass, 3);
    TimerAddActionNotificationReceiver(t, r3);
    RuntimeUnlockObject(r3); /* the timer keeps it */
    FireOnce("R3 added and let go");
    DropTimers();
    RuntimeUnlockObject(r1);
    RuntimeUnlockObject(r2);
    RuntimeUnlockObject(plain);
}

/* ---- timers destroyed during a poll ---------------------------------------- */

/* Timer 1's Action lets go of it, which destroys it once the Action has
 * returned; timer 3's Action destroys timer 2, which stands after it in
 * the timer list and is due in the same poll. */
static void DestroyingAction(VexaObject *timer) {
    int i = IndexOf(timer), victim = i == 1 ? 1 : 2;
    ++fired[i];
    firedInPass[i] = pass;
    RuntimeUnlockObject(timers[victim]);
    timers[victim] = 0;
}

static void Destroyed(void) {
    int i;
    /* Newest first in the timer list: 3, 2, 1, 0. */
    for (i = 0; i < 4; ++i) {
        NewTimerWith(i, i == 1 || i == 3 ? DestroyingAction : OnAction);
        timerPeriodSetter(timers[i], 0, 20);
        timerModeSetter(timers[i], 0, 1);
    }
    Sleep(100);
    pass = 0;
    Passes(1, -1);
    printf("first pass: timer 3 fired %d, timer 2 gone %d, timer 1 fired %d, timer 0 fired %d\n", fired[3],
           timers[2] == 0, fired[1], fired[0]);
    for (i = 0; i < 2000 && !fired[0]; ++i) Passes(1, 1);
    printf("timer 1 gone %d; timer 0 fired %d in a later pass: %s\n", timers[1] == 0, fired[0],
           firedInPass[0] > firedInPass[1] ? "yes" : "no");
    DropTimers();
}

/* ---- threads beside the event loop ----------------------------------------- */

VEXA_STRING(threadName, "Thread");
VEXA_STRING(runName, "Run");

static int offMainActions, workerSteps;

static void MainOnlyAction(VexaObject *timer) {
    VexaObject *current = VEXAGetCurrentThread();
    ++fired[0];
    if (current) ++offMainActions;
    RuntimeUnlockObject(current);
}

/* A thread's DoEvents yields and sleeps; it never polls the timers. */
static void Worker(VexaObject *self) {
    int i;
    for (i = 1; i <= 5; ++i) {
        workerSteps = i;
        RuntimeDoEvents(0, 20);
    }
}

static VexaObject *theApp;
static int spinnerTurns;
static void SpinStep(void *unused) { YieldToNextThread(); }
static void Spin(void *unused) {
    for (;;) {
        ++spinnerTurns;
        VEXA_CALL_OR_LEAVE(SpinStep, 0);
    }
}
static void Spinner(VexaObject *self) {
    VexaObject *e = 0;
    if (VexaTryCall(Spin, 0, &e)) RuntimeUnlockObject(e);
}

static volatile int busyWorkerRan;
static void BusyWorker(VexaObject *self) {
    ThreadSleep(self, 50, 0);
    busyWorkerRan = 1;
}

static VexaObject *StartThread(void (*body)(VexaObject *)) {
    VexaObject *t = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(threadName)));
    RuntimeInstallInstanceEventHandler(t, VEXA_STR(runName), (void *)body);
    threadRun(t);
    return t;
}

static void Threads(void) {
    VexaObject *worker, *busy;
    uint32_t start;
    int i;
    NewTimerWith(0, MainOnlyAction);
    timerPeriodSetter(timers[0], 0, 5);
    timerModeSetter(timers[0], 0, 2);
    worker = StartThread(Worker);
    printf("worker started: step %d, state %d\n", workerSteps, ThreadGetState(worker, 0));
    for (i = 0; i < 2000 && ThreadGetState(worker, 0) != 4; ++i) Passes(1, 10);
    printf("worker steps %d, state %d; Action fired %s, %d times off the main thread\n", workerSteps,
           ThreadGetState(worker, 0), fired[0] > 0 ? "while it ran" : "never", offMainActions);
    RuntimeUnlockObject(worker);
    DropTimers();

    /* A busy loop that only calls the background-task tick still gives
     * the other threads turns. */
    busy = StartThread(BusyWorker);
    start = GetTickCount();
    while (!busyWorkerRan && GetTickCount() - start < 20000) RuntimeBackgroundTask();
    printf("busy loop calling the tick: sleeping thread %s\n", busyWorkerRan ? "got its turn" : "never ran");
    printf("busy thread state %d\n", ThreadGetState(busy, 0));
    RuntimeUnlockObject(busy);

    /* SleepCurrentThread on the main thread: the other thread has the
     * time, and a due timer waits for the next pass. */
    NewTimerWith(0, MainOnlyAction);
    timerPeriodSetter(timers[0], 0, 5);
    timerModeSetter(timers[0], 0, 2);
    busy = StartThread(Spinner);
    spinnerTurns = 0;
    AppSleepCurrentThread(theApp, 200);
    printf("during the main thread's sleep: the thread %s, the timer fired %d times\n",
           spinnerTurns > 0 ? "ran" : "did not run", fired[0]);
    Passes(1, -1);
    printf("after one pass the timer fired %d time\n", fired[0]);
    ThreadKill(busy);
    RuntimeUnlockObject(busy);
    DropTimers();
}

/* ---- an Action that loops on DoEvents ------------------------------------ */

static int actionDepth, deepestAction;

/* Timer 0's Action keeps the event loop going for 200 ms; timer 1 has the
 * same short period. */
static void LoopingAction(VexaObject *timer) {
    uint32_t start = GetTickCount();
    ++fired[0];
    if (++actionDepth > deepestAction) deepestAction = actionDepth;
    while (GetTickCount() - start < 200) RuntimeDoEvents(0, 5);
    --actionDepth;
}

static void LoopingInAction(void) {
    int i;
    NewTimerWith(0, LoopingAction);
    NewTimer(1);
    for (i = 0; i < 2; ++i) {
        timerPeriodSetter(timers[i], 0, 20);
        timerModeSetter(timers[i], 0, 2);
    }
    for (i = 0; i < 2000 && fired[0] < 2; ++i) Passes(1, 5);
    printf("the looping Action ran %d times, never inside itself: %s\n", fired[0],
           deepestAction == 1 ? "yes" : "no");
    printf("the other timer fired while it ran: %s\n", fired[1] >= 2 ? "yes" : "no");
    DropTimers();
}

/* ---- an Action that raises ---------------------------------------------- */

VEXA_STRING(nilName, "NilObjectException");

static void RaisingAction(VexaObject *timer) {
    int i = IndexOf(timer);
    VexaObject *e;
    ++fired[i];
    firedInPass[i] = pass;
    printf("timer %d raises in pass %d\n", i, pass);
    e = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(nilName)));
    RuntimeRaiseException(e);
    RuntimeUnlockObject(e);
}

static void TellingAction(VexaObject *timer) {
    int i = IndexOf(timer);
    ++fired[i];
    firedInPass[i] = pass;
    printf("timer %d fires in pass %d\n", i, pass);
}

static int quitInUnhandled;

static int32_t OnUnhandled(VexaObject *self, VexaObject *error) {
    printf("UnhandledException event in pass %d: %s\n", pass, StringToCString(RuntimeClassOf(error)->name));
    if (quitInUnhandled) {
        printf("the event calls Quit(4)\n");
        VX_ApplicationQuit(4);
    }
    return 1;
}

static void PassStepOneMs(void *unused) {
    ++pass;
    RuntimeDoEvents(0, 1);
}

/* Timers 2 and 1 raise, timer 0 does not; all three are due in the first
 * pass.  The exception ends the poll and, reported as not handled, the
 * run: DoEvents leaves with an EndException. */
static void Raising(void *unused) {
    int i;
    /* Newest first in the timer list: 2, 1, 0. */
    NewTimerWith(0, TellingAction);
    NewTimerWith(1, RaisingAction);
    NewTimerWith(2, RaisingAction);
    for (i = 0; i < 3; ++i) {
        timerPeriodSetter(timers[i], 0, 20);
        timerModeSetter(timers[i], 0, 1);
    }
    Sleep(100);
    pass = 0;
    for (i = 0; i < 200; ++i) VEXA_CALL_OR_LEAVE(PassStepOneMs, 0);
    printf("Run went on after the exception\n");
}

/* ---- a pollable object that raises ----------------------------------------- */

VEXA_STRING(pollableName, "_Pollable");
VEXA_STRING(probeName, "Probe");

static void *pollMethods[1];

static void Poll(VexaObject *self) {
    Receiver *r = (Receiver *)self;
    printf("probe %d polled in pass %d\n", r->id, pass);
    if (r->id == 1) {
        VexaObject *e = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(nilName)));
        RuntimeRaiseException(e);
        RuntimeUnlockObject(e);
    }
}

/* Probe 1 (polled first: newest) raises; neither probe 0 nor the due timer
 * runs after it, and the run ends. */
static VexaObject *probes[2];

static void PollRaises(void *unused) {
    VexaClassDefinition *cls = RuntimeNewClass(0, 0, 1, 0, 0, 0);
    int i;
    cls->name = RuntimeLockString(VEXA_STR(probeName));
    cls->objectSize = sizeof(Receiver);
    pollMethods[0] = (void *)Poll;
    cls->interfaces[0].iface = RuntimeLookupClass(VEXA_STR(pollableName));
    cls->interfaces[0].methodCount = 1;
    cls->interfaces[0].methods = pollMethods;
    NewTimerWith(0, TellingAction);
    timerPeriodSetter(timers[0], 0, 20);
    timerModeSetter(timers[0], 0, 1);
    for (i = 0; i < 2; ++i) {
        probes[i] = NewReceiver(cls, i);
        ApplicationAddPollableObject(0, probes[i]);
        RuntimeUnlockObject(probes[i]); /* the poll list holds it until removed */
    }
    Sleep(100);
    pass = 0;
    for (i = 0; i < 20; ++i) VEXA_CALL_OR_LEAVE(PassStepOneMs, 0);
    printf("Run went on after the exception\n");
}

/* ---- Quit in an Action ------------------------------------------------------ */

static void QuittingAction(VexaObject *timer) {
    printf("Action calls Quit(5)\n");
    VX_ApplicationQuit(5);
}

static void PassStep(void *unused) { RuntimeDoEvents(0, 10); }

/* Quit's EndException must come out of DoEvents to end Run. */
static void QuitInAction(void *unused) {
    int i;
    NewTimerWith(0, QuittingAction);
    timerPeriodSetter(timers[0], 0, 10);
    timerModeSetter(timers[0], 0, 2);
    for (i = 0; i < 100; ++i) VEXA_CALL_OR_LEAVE(PassStep, 0);
    printf("Run went on after Quit\n");
}

static int32_t Run(VexaObject *self, VexaObject *args) {
    VexaString *first = RuntimeUBound(args) >= 1 ? RuntimeDirectReadStringArray(args, 1) : 0;
    const char *mode = StringToCString(first);
    void (*leaving)(void *) = 0; /* a mode whose exception may end Run */
    theApp = self;
    if (!strcmp(mode, "modes"))
        Modes();
    else if (!strcmp(mode, "period"))
        PeriodCases();
    else if (!strcmp(mode, "receivers"))
        Receivers();
    else if (!strcmp(mode, "destroyed"))
        Destroyed();
    else if (!strcmp(mode, "threads"))
        Threads();
    else if (!strcmp(mode, "looping-action"))
        LoopingInAction();
    else if (!strcmp(mode, "raising"))
        leaving = Raising;
    else if (!strcmp(mode, "raising-quit")) {
        quitInUnhandled = 1;
        leaving = Raising;
    }
    else if (!strcmp(mode, "poll-raises"))
        leaving = PollRaises;
    else if (!strcmp(mode, "quit"))
        leaving = QuitInAction;
    /* Released before a call that may leave Run. */
    RuntimeUnlockString(first);
    if (leaving) {
        VexaObject *e = 0;
        if (VexaTryCall(leaving, 0, &e)) {
            /* What the mode made is released before the exception leaves Run. */
            int i;
            DropTimers();
            for (i = 0; i < 2; ++i)
                if (probes[i]) ApplicationRemovePollableObject(0, probes[i]);
            RuntimeReraiseException(e);
            RuntimeUnlockObject(e);
            return 9;
        }
    }
    printf("done\n");
    return 0;
}

VEXA_MAIN {
    VexaClassDefinition *cls = AppSubclass(VEXA_STR(consoleAppName), VEXA_STR(myAppName), 0);
    cls->events[0].handler = (void *)Run;
    cls->events[1].handler = (void *)OnUnhandled;
    RegisterApp(cls, 0);
    RuntimeRun();
}
