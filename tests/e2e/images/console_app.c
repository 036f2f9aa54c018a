/* A console application whose Run event does what its first argument
 * names: the exit-code rules, the output line ends, the input line rules,
 * the three kinds of DoEvents, pollable objects, the unhandled-exception
 * path, the version properties and the line trace. */
#include "vexa.h"

#include "capture.h"
#include "app_support.h"

int strcmp(const char *a, const char *b);
int atoi(const char *text);
VEXA_LIBRARY("msvcrt.dll", strcmp);
VEXA_LIBRARY("msvcrt.dll", atoi);

VEXA_STRING(consoleAppName, "ConsoleApplication");
VEXA_STRING(myAppName, "MyApp");
VEXA_STRING(pollableName, "_Pollable");
VEXA_STRING(probeName, "Probe");
VEXA_STRING(timerName, "Timer");
VEXA_STRING(actionName, "Action");
VEXA_STRING(nilName, "NilObjectException");
VEXA_STRING(hello, "hello");
VEXA_STRING(world, "world");
VEXA_STRING(partial, "partial");
VEXA_STRING(traceOne, "first trace line");
VEXA_STRING(traceTwo, "second trace line");

/* Instance layout handed by size to AppSubclass; the object header comes first so the object
   pointer the runtime passes to handlers is also the App pointer. */
typedef struct {
    VexaObject header;
    int32_t exitCode;
} App;

/* Set by Run just before it raises, and read by OnUnhandled to choose whether to quit from inside
   the event. */
static int quitInUnhandled;

static const char *Text(VexaString *s) { return StringToCString(s); }
static const char *ClassName(VexaObject *o) { return Text(RuntimeClassOf(o)->name); }

/* ---- exit codes ---------------------------------------------------- */

static void Quit3(void *unused) { VX_ApplicationQuit(3); }

/* Quit leaves by unwinding, not by returning, so the printf and the return of 7 below it are never
   expected to run. */
static int32_t QuitInRun(void) {
    VEXA_CALL_OR_LEAVE(Quit3, 0, 99);
    printf("not reached\n");
    return 7;
}

static int32_t QuitTwice(void) {
    VexaObject *e = 0;
    /* The first quit is seen here as a caught exception, and its class name is printed before the
       reference to it is dropped. */
    if (VexaTryCall(Quit3, 0, &e)) {
        printf("first quit unwinds with %s\n", ClassName(e));
        RuntimeUnlockObject(e);
    }
    VX_ApplicationQuit(9);
    printf("second quit returns and changes nothing\n");
    return 5;
}

/* Quit while a language thread runs: the thread is killed first. */
VEXA_STRING(threadName, "Thread");
VEXA_STRING(runName, "Run");
/* Wraps YieldToNextThread in the void-pointer signature that VEXA_CALL_OR_LEAVE needs. */
static void YieldStep(void *unused) { YieldToNextThread(); }
static void Spin(void *unused) {
    /* The loop has no exit of its own: it ends only by leaving through VEXA_CALL_OR_LEAVE, and
       ThreadBody's VexaTryCall reports the exception it ends with. */
    for (;;) VEXA_CALL_OR_LEAVE(YieldStep, 0);
}
static void ThreadBody(VexaObject *self) {
    VexaObject *e = 0;
    if (VexaTryCall(Spin, 0, &e)) {
        printf("thread ends with %s\n", ClassName(e));
        RuntimeUnlockObject(e);
    }
}
static int32_t QuitWithThread(void) {
    VexaObject *t = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(threadName)));
    RuntimeInstallInstanceEventHandler(t, VEXA_STR(runName), (void *)ThreadBody);
    threadRun(t);
    /* A single yield lets the new thread start spinning before its state is printed. */
    YieldToNextThread();
    printf("thread state before quit %d\n", ThreadGetState(t, 0));
    RuntimeUnlockObject(t); /* the running thread keeps itself alive */
    VEXA_CALL_OR_LEAVE(Quit3, 0, 99);
    printf("not reached\n");
    return 7;
}

/* ---- output -------------------------------------------------------- */

static void PrintCases(void) {
    RuntimeConsolePrint(VEXA_STR(hello));
    /* A Nil string is printed as well as text, to show which line end each call writes for Nil. */
    RuntimeConsolePrint(0);
    VexaObject *out = RuntimeGetStdOut();
    RuntimeStdOutputStreamWriteLine(out, VEXA_STR(world));
    RuntimeStdOutputStreamWriteLine(out, 0);
    /* Write adds no line end, so the captured output finishes on text with no line end. */
    RuntimeStdOutputStreamWrite(out, VEXA_STR(partial));
    RuntimeUnlockObject(out);
}

static void ErrorCases(void) {
    VexaObject *err = RuntimeGetStdErr();
    RuntimeStdOutputStreamWriteLine(err, VEXA_STR(hello));
    RuntimeStdOutputStreamWriteLine(err, 0);
    RuntimeStdOutputStreamWrite(err, VEXA_STR(world));
    RuntimeUnlockObject(err);
}

/* ---- input --------------------------------------------------------- */

static void ReadAll(void) {
    VexaObject *in = RuntimeGetStdIn();
    int i;
    /* At most 20 reads; the loop stops only when a Nil line meets end of input, so a Nil line
       before the end, or a last line read at the end, is still printed. */
    for (i = 0; i < 20; ++i) {
        VexaString *line = RuntimeConsoleInput();
        int atEnd = RuntimeStdInputEof(in);
        if (!line && atEnd) break;
        /* The encoding is printed in hex and shown as 0 for a Nil line. */
        printf("line [%s] encoding %X\n", Text(line), line ? line->encoding : 0);
        RuntimeUnlockString(line);
        if (i == 3) { /* after a held-back byte: Read takes it first */
            VexaString *two = RuntimeStdInputRead(in, 2, 0);
            printf("read [%s]\n", Text(two));
            RuntimeUnlockString(two);
        }
    }
    printf("end of input %d, error %d\n", RuntimeStdInputEof(in), RuntimeStdInputError(in));
    RuntimeUnlockObject(in);
}

/* ---- DoEvents ------------------------------------------------------ */

static int fired;
/* Counts timer firings; PassesUntilTimer sets the count back to zero for each run. */
static void OnAction(VexaObject *timer) { ++fired; }

/* Passes until a 100 ms timer fires: many without a sleep, about ten with
 * 10 ms sleeps (the bounds leave room for a busy machine). */
static int PassesUntilTimer(int32_t milliseconds) {
    VexaObject *timer = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(timerName)));
    int passes = 0;
    fired = 0;
    RuntimeInstallInstanceEventHandler(timer, VEXA_STR(actionName), (void *)OnAction);
    timerPeriodSetter(timer, 0, 100);
    timerModeSetter(timer, 0, 1);
    /* The cap of 100000 passes ends the loop if the timer never fires, so each run finishes. */
    while (!fired && passes < 100000) {
        RuntimeDoEvents(0, milliseconds);
        ++passes;
    }
    RuntimeUnlockObject(timer);
    return passes;
}

static void DoEventsCases(void) {
    int none = PassesUntilTimer(-1);
    int zero = PassesUntilTimer(0);
    int ten = PassesUntilTimer(10);
    /* With a 100 ms timer and 10 ms sleeps about ten passes are expected, so 3 to 15 is accepted;
       the two runs without sleeps must both exceed 25. */
    printf("DoEvents(-1): %s\n", none > 25 ? "many passes, no sleep" : "too few passes");
    printf("DoEvents(0): %s\n", zero > 25 ? "many passes, zero-length sleeps" : "too few passes");
    printf("DoEvents(10): %s\n", ten >= 3 && ten <= 15 ? "a few passes, 10 ms sleeps" : "wrong number of passes");
}

/* ---- pollable objects ---------------------------------------------- */

typedef struct {
    VexaObject header;
    int32_t id;
    int32_t removeSelf;
} Probe;

/* One-entry method table for the _Pollable interface; it is static because the class keeps this
   pointer after PollCases returns. */
static void *pollMethods[1];

static void Poll(VexaObject *self) {
    Probe *p = (Probe *)self;
    printf(" %c", 'A' + p->id);
    /* A probe that removes itself during its own poll is polled in the first pass only. */
    if (p->removeSelf) ApplicationRemovePollableObject(0, self);
}

/* RuntimeNewObject sizes the object from cls->objectSize, which is set to sizeof(Probe) so id and
   removeSelf fit after the header. */
static VexaObject *NewProbe(VexaClassDefinition *cls, int id, int removeSelf) {
    Probe *p = (Probe *)RuntimeNewObject(cls);
    p->id = id;
    p->removeSelf = removeSelf;
    return &p->header;
}

static void PollCases(void) {
    /* Only cls gets an interface entry, filled below with _Pollable and Poll; plain has the same
       name and size but no interface, which is what keeps d from being polled. */
    VexaClassDefinition *cls = RuntimeNewClass(0, 0, 1, 0, 0, 0);
    VexaClassDefinition *plain = RuntimeNewClass(0, 0, 0, 0, 0, 0);
    VexaObject *a, *b, *c, *d;
    int pass;
    cls->name = RuntimeLockString(VEXA_STR(probeName));
    cls->objectSize = sizeof(Probe);
    pollMethods[0] = (void *)Poll;
    cls->interfaces[0].iface = RuntimeLookupClass(VEXA_STR(pollableName));
    cls->interfaces[0].methodCount = 1;
    cls->interfaces[0].methods = pollMethods;
    plain->name = RuntimeLockString(VEXA_STR(probeName));
    plain->objectSize = sizeof(Probe);

    a = NewProbe(cls, 0, 0);
    b = NewProbe(cls, 1, 1);
    c = NewProbe(cls, 2, 0);
    d = NewProbe(plain, 3, 0);
    ApplicationAddPollableObject(0, a);
    ApplicationAddPollableObject(0, b);
    ApplicationAddPollableObject(0, d); /* no _Pollable: never polled */
    ApplicationAddPollableObject(0, c);
    ApplicationAddPollableObject(0, c); /* twice: polled twice */
    RuntimeUnlockObject(b);             /* the poll list keeps it alive */
    for (pass = 1; pass <= 2; ++pass) {
        printf("pass %d:", pass);
        RuntimeDoEvents(0, -1);
        printf("\n");
    }
    ApplicationRemovePollableObject(0, c);
    printf("after removing C:");
    RuntimeDoEvents(0, -1);
    printf("\n");
    /* a and d are taken off the poll list before their last references are dropped; b was removed
       by its own Poll. */
    ApplicationRemovePollableObject(0, a);
    ApplicationRemovePollableObject(0, d);
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(c);
    RuntimeUnlockObject(d);
}

/* ---- unhandled exceptions ------------------------------------------ */

static void OnUnhandled(VexaObject *self, VexaObject *error) {
    printf("UnhandledException event: %s\n", ClassName(error));
    /* In unhandled-quit mode the quit comes from inside the event, with code 4. */
    if (quitInUnhandled) VX_ApplicationQuit(4);
}

static void RaiseNil(void *unused) {
    VexaObject *e = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(nilName)));
    /* The unlock after the raise runs only if the raise returns. */
    RuntimeRaiseException(e);
    RuntimeUnlockObject(e);
}

/* ---- the rest ------------------------------------------------------ */

static void VersionCases(VexaObject *app) {
    int i;
    /* Major, Minor, Bug, StageCode, NonRelease, RegionCode */
    for (i = 0; i < 6; ++i) printf("version number %d: %d\n", i, AppIntegerVersionStuffGetter(app, i));
    for (i = 0; i < 3; ++i) {
        VexaString *s = AppStringVersionStuffGetter(app, i);
        printf("version text %d [%s]\n", i, Text(s));
        RuntimeUnlockString(s);
    }
    /* DaemonizeApp's result is printed as a plain number. */
    printf("Daemonize %d\n", DaemonizeApp(app));
}

static void TraceCases(void) {
    char buffer[256];
    int file, n;
    lineTrace(VEXA_STR(traceOne));
    lineTrace(VEXA_STR(traceTwo));
    file = _open("trace.log", 0x8000);
    n = file >= 0 ? _read(file, buffer, sizeof buffer - 1) : 0;
    if (file >= 0) _close(file);
    /* Ends the text after the bytes read, or at the start if the file did not open or the read
       failed, so ShowBytes always gets a terminated string. */
    buffer[n > 0 ? n : 0] = 0;
    printf("trace.log [");
    ShowBytes(buffer);
    printf("]\n");
}

static int32_t Run(VexaObject *self, VexaObject *args) {
    /* RuntimeUBound gives the last index, so count is UBound + 1. Element 0 is skipped, and the
       mode is element 1; for example, with three elements and a mode of return, element 2 holds
       the number that becomes result. */
    int32_t count = RuntimeUBound(args) + 1, i;
    VexaString *first = count > 1 ? RuntimeDirectReadStringArray(args, 1) : 0;
    const char *mode = Text(first);
    int32_t result = 0;
    printf("Run with %d arguments:", count);
    for (i = 1; i < count; ++i) {
        VexaString *arg = RuntimeDirectReadStringArray(args, i);
        printf(" [%s]", Text(arg));
        RuntimeUnlockString(arg);
    }
    printf("\n");
    if (!strcmp(mode, "return")) {
        VexaString *code = RuntimeDirectReadStringArray(args, 2);
        result = atoi(Text(code));
        RuntimeUnlockString(code);
    } else if (!strcmp(mode, "quit")) {
        result = QuitInRun();
    } else if (!strcmp(mode, "quit-twice")) {
        result = QuitTwice();
    } else if (!strcmp(mode, "quit-with-thread")) {
        result = QuitWithThread();
    } else if (!strcmp(mode, "print")) {
        PrintCaptured("standard output", 1, PrintCases);
        PrintCaptured("standard error", 2, ErrorCases);
    } else if (!strcmp(mode, "input")) {
        ReadAll();
    } else if (!strcmp(mode, "doevents")) {
        DoEventsCases();
    } else if (!strcmp(mode, "poll")) {
        PollCases();
    } else if (!strcmp(mode, "unhandled") || !strcmp(mode, "unhandled-quit")) {
        quitInUnhandled = !strcmp(mode, "unhandled-quit");
        RuntimeUnlockString(first); /* the call leaves Run */
        /* The 6 is what Run returns if the call leaves through the raised exception. */
        VEXA_CALL_OR_LEAVE(RaiseNil, 0, 6);
        return 6;
    } else if (!strcmp(mode, "version")) {
        VersionCases(self);
    } else if (!strcmp(mode, "trace")) {
        TraceCases();
    }
    RuntimeUnlockString(first);
    return result;
}

/* Events 0 and 1 of the subclass are Run and the unhandled-exception handler; after RuntimeRun
   returns, the exit code that RuntimeExit reports is printed. */
VEXA_MAIN {
    VexaClassDefinition *cls = AppSubclass(VEXA_STR(consoleAppName), VEXA_STR(myAppName), sizeof(App));
    cls->events[0].handler = (void *)Run;
    cls->events[1].handler = (void *)OnUnhandled;
    RegisterApp(cls, 0);
    RuntimeRun();
    printf("RuntimeRun returned; RuntimeExit %d\n", RuntimeExit());
}
