/* A service application.  Run logs its arguments to the file named by its
 * first argument (and whether DontDaemonize came first), then serves DoEvents until Stop arrives and quits with
 * code 2.  Stop, Pause and Resume come on the dispatcher's thread: they log
 * and set flags only.  Started from a command prompt, the dispatcher fails
 * at once and Run never runs. */
#include "vexa.h"

#include "app_support.h"

int printf(const char *format, ...);
void *fopen(const char *path, const char *mode);
int fprintf(void *file, const char *format, ...);
int fclose(void *file);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", fopen);
VEXA_LIBRARY("msvcrt.dll", fprintf);
VEXA_LIBRARY("msvcrt.dll", fclose);

VEXA_STRING(serviceAppName, "ServiceApplication");
VEXA_STRING(myServiceName, "MyService");

static char logPath[260];
static volatile int stopRequested;
static int ranRun;

static void Log(const char *text, int value) {
    void *f;
    if (!logPath[0]) return;
    f = fopen(logPath, "a");
    if (!f) return;
    fprintf(f, "%s %d\n", text, value);
    fclose(f);
}

static void OnStop(VexaObject *self, int32_t shuttingDown) {
    Log("Stop shuttingDown", shuttingDown);
    stopRequested = 1;
}
static void OnPause(VexaObject *self) { Log("Pause", 0); }
static void OnResume(VexaObject *self) { Log("Resume", 0); }
static int dontDaemonizeSeen;
static int32_t OnDontDaemonize(VexaObject *self) {
    dontDaemonizeSeen = 1;
    return 1;
}

static void Quit2(void *unused) { VX_ApplicationQuit(2); }

static int32_t Run(VexaObject *self, VexaObject *args) {
    VexaString *path = RuntimeDirectReadStringArray(args, 1);
    const char *p = StringToCString(path);
    int i, passes = 0;
    ranRun = 1;
    for (i = 0; p[i] && i < 259; ++i) logPath[i] = p[i];
    logPath[i] = 0;
    RuntimeUnlockString(path);
    Log("DontDaemonize before Run", dontDaemonizeSeen);
    Log("Run with arguments", RuntimeUBound(args) + 1);
    while (!stopRequested && passes < 3000) {
        RuntimeDoEvents(self, 20);
        ++passes;
    }
    Log("Run quits, stop seen", stopRequested);
    VEXA_CALL_OR_LEAVE(Quit2, 0, 0);
    Log("not reached", 0);
    return 0;
}

VEXA_MAIN {
    VexaClassDefinition *cls = AppSubclass(VEXA_STR(serviceAppName), VEXA_STR(myServiceName), 0);
    int32_t result;
    cls->events[0].handler = (void *)Run;
    cls->events[2].handler = (void *)OnStop;
    cls->events[3].handler = (void *)OnPause;
    cls->events[4].handler = (void *)OnResume;
    cls->events[5].handler = (void *)OnDontDaemonize;
    result = RegisterApp(cls, 1);
    printf("dispatcher result %d, Run %s\n", result, ranRun ? "ran" : "did not run");
}
