/* An exception that no handler catches escapes a language thread's Run
 * event while the main thread loops on DoEvents: the application's
 * UnhandledException event runs, the report goes to standard error, and
 * the run ends as it would for an exception on the main thread: the other
 * thread is killed, Run unwinds out of DoEvents and the exit code is 0,
 * not what Run would have returned. */
#include "vexa.h"

#include "app_support.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(consoleAppName, "ConsoleApplication");
VEXA_STRING(myAppName, "EscapeApp");
VEXA_STRING(threadName, "Thread");
VEXA_STRING(runName, "Run");
VEXA_STRING(nilName, "NilObjectException");

static const char *ClassName(VexaObject *o) { return StringToCString(RuntimeClassOf(o)->name); }

static void YieldStep(void *unused) { YieldToNextThread(); }
static void Spin(void *unused) {
    for (;;) VEXA_CALL_OR_LEAVE(YieldStep, 0);
}
static void Looper(VexaObject *self) {
    VexaObject *e = 0;
    if (VexaTryCall(Spin, 0, &e)) {
        printf("looping thread caught %s\n", ClassName(e));
        RuntimeUnlockObject(e);
    }
}

static void Raiser(VexaObject *self) {
    VexaObject *e;
    ThreadSleep(self, 30, 0);
    printf("thread raises\n");
    e = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(nilName)));
    RuntimeRaiseException(e);
    RuntimeUnlockObject(e);
}

static VexaObject *StartThread(void (*body)(VexaObject *)) {
    VexaObject *t = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(threadName)));
    RuntimeInstallInstanceEventHandler(t, VEXA_STR(runName), (void *)body);
    threadRun(t);
    return t;
}

static void PassStep(void *unused) { RuntimeDoEvents(0, 10); }

static void Loop(void *unused) {
    int i;
    for (i = 0; i < 300; ++i) VEXA_CALL_OR_LEAVE(PassStep, 0);
    printf("Run went on after the exception\n");
}

static int32_t Run(VexaObject *self, VexaObject *args) {
    VexaObject *looper = StartThread(Looper);
    VexaObject *raiser = StartThread(Raiser);
    VexaObject *e = 0;
    printf("main loops on DoEvents\n");
    if (VexaTryCall(Loop, 0, &e)) {
        /* Leaving Run with the exception: the threads are released first. */
        RuntimeUnlockObject(raiser);
        RuntimeUnlockObject(looper);
        RuntimeReraiseException(e);
        RuntimeUnlockObject(e);
        return 7;
    }
    RuntimeUnlockObject(raiser);
    RuntimeUnlockObject(looper);
    return 7;
}

static void OnUnhandled(VexaObject *self, VexaObject *error) {
    VexaObject *current = VEXAGetCurrentThread();
    printf("UnhandledException event on %s: %s\n", current ? "the thread" : "the main thread", ClassName(error));
    RuntimeUnlockObject(current);
}

VEXA_MAIN {
    VexaClassDefinition *cls = AppSubclass(VEXA_STR(consoleAppName), VEXA_STR(myAppName), 0);
    cls->events[0].handler = (void *)Run;
    cls->events[1].handler = (void *)OnUnhandled;
    RegisterApp(cls, 0);
    RuntimeRun();
}
