/* Mutex: within one process it is a CriticalSection (re-entry counted,
 * Leave by a non-owner raises, a thread that ends holding it gives it up);
 * across processes the lock file keeps a second copy of this program out
 * while the first holds it.  Run without arguments the program is the
 * first copy; "child NAME" is the second. */
#include "vexa.h"

#include "app_support.h"

#include "sync_support.h"

#include "process_support.h"

/* These Win32 and C library functions are declared here and bound to their DLLs with VEXA_LIBRARY. */
void *__stdcall GetStdHandle(uint32_t which);
void *__stdcall CreateEventA(void *attributes, int manualReset, int initialState, const char *name);
void *__stdcall OpenEventA(uint32_t access, int inherit, const char *name);
int __stdcall SetEvent(void *event);
int sprintf(char *buffer, const char *format, ...);
int strcmp(const char *a, const char *b);
VEXA_LIBRARY("kernel32.dll", GetStdHandle);
VEXA_LIBRARY("kernel32.dll", CreateEventA);
VEXA_LIBRARY("kernel32.dll", OpenEventA);
VEXA_LIBRARY("kernel32.dll", SetEvent);
VEXA_LIBRARY("msvcrt.dll", sprintf);
VEXA_LIBRARY("msvcrt.dll", strcmp);

/* ConsoleApplication is the parent class of the MutexApp subclass that main registers. */
VEXA_STRING(consoleAppName, "ConsoleApplication");
VEXA_STRING(myAppName, "MutexApp");
VEXA_STRING(mutexName, "Mutex");

/* EVENT_MODIFY_STATE is the only access the child needs to call SetEvent on the parent's event. */
#define EVENT_MODIFY_STATE 0x0002
/* With this flag, CreateProcessA uses the three standard handles placed in si. */
#define STARTF_USESTDHANDLES 0x0100

static VexaObject *mutex;

static void LeaveStep(void *m) { MutexUnlock((VexaObject *)m); }

/* Both processes call this with the same name, which ties their mutexes together. The name string
   is released once the constructor returns. */
static VexaObject *NewMutex(const char *name) {
    VexaObject *m = NewOf(VEXA_STR(mutexName));
    VexaString *s = StringFromCString(name);
    MutexContructor(m, s);
    RuntimeUnlockString(s);
    return m;
}

/* ---- one process ------------------------------------------------------ */

static int probeResult;
/* Runs on another thread and undoes a successful TryLock at once, so probing leaves the lock as it
   found it. */
static void Probe(VexaObject *self) {
    probeResult = MutexTryLock(mutex);
    if (probeResult) MutexUnlock(mutex);
}
static int OtherThreadTryEnter(void) {
    RunOnOtherThread(Probe);
    return probeResult;
}

static void Intruder(VexaObject *self) { ShowRaised("Leave by a thread that does not own it", LeaveStep, mutex); }

/* The order matters: an Unlock before any Lock, a doubled Lock, an Unlock from a thread holding
   nothing, then one probe after each of the owner's two Unlocks. */
static void InOneProcess(void) {
    VexaObject *t;
    ShowRaised("Leave before any Enter", LeaveStep, mutex);
    MutexLock(mutex);
    MutexLock(mutex);
    SAY("entered twice; other thread's TryEnter %d\n", OtherThreadTryEnter());
    t = NewThread(Intruder, 5);
    threadRun(t);
    YieldUntilDone(t);
    RuntimeUnlockObject(t);
    MutexUnlock(mutex);
    SAY("left once; other thread's TryEnter %d\n", OtherThreadTryEnter());
    MutexUnlock(mutex);
    SAY("left twice; other thread's TryEnter %d\n", OtherThreadTryEnter());
}

/* A thread that ends while it holds the mutex gives it up to its waiter. */
static void LockStep(void *m) { MutexLock((VexaObject *)m); }
static void LockAndSpin(VexaObject *self) {
    MutexLock(mutex);
    SAY("K entered and spins\n");
    for (;;) VEXA_CALL_OR_LEAVE(YieldStep, 0);
}
static void Waiter(VexaObject *self) {
    SAY("W waits\n");
    VEXA_CALL_OR_LEAVE(LockStep, mutex);
    SAY("W entered\n");
    MutexUnlock(mutex);
}

static void OwnerKilled(void) {
    /* K takes the mutex and keeps yielding while W blocks on it. Killing K is what lets W in, and
       after W leaves, a probe tests the mutex once more. */
    VexaObject *k = NewThread(LockAndSpin, 5), *w = NewThread(Waiter, 5);
    threadRun(k);
    threadRun(w);
    SAY("W state %d; main kills K\n", ThreadGetState(w, 0));
    ThreadKill(k);
    YieldUntilDone(w);
    SAY("other thread's TryEnter %d\n", OtherThreadTryEnter());
    RuntimeUnlockObject(k);
    RuntimeUnlockObject(w);
}

/* ---- two processes ------------------------------------------------------ */

/* Starts this program again with "child NAME"; its standard output is
 * ours, so its lines mix with ours in the order they happen. */
static void *StartChild(const char *name) {
    /* line holds the quoted path, " child " and a name of at most 63 characters. */
    char path[300], line[400];
    StartupInfo si = {0};
    ProcessInformation pi = {0};
    /* GetModuleFileNameA with a null module gives this executable's path, so the child is another
       copy of this program. */
    GetModuleFileNameA(0, path, sizeof path);
    sprintf(line, "\"%s\" child %s", path, name);
    si.cb = sizeof si;
    si.flags = STARTF_USESTDHANDLES;
    /* -10, -11 and -12 are the Win32 codes for standard input, output and error. */
    si.stdInput = GetStdHandle((uint32_t)-10);
    si.stdOutput = GetStdHandle((uint32_t)-11);
    si.stdError = GetStdHandle((uint32_t)-12);
    /* bInheritHandles is 1 so the child can use the standard handles. The thread handle is closed
       at once, since only the process handle is waited on. */
    if (!CreateProcessA(0, line, 0, 0, 1, 0, 0, 0, &si, &pi)) return 0;
    CloseHandle(pi.thread);
    return pi.process;
}

static int32_t Parent(void) {
    char name[64], eventName[80];
    void *tried, *child;
    uint32_t code = 0;
    /* The process id makes the name differ between overlapping runs. */
    sprintf(name, "vexa-e2e-mutex-%u", GetCurrentProcessId());
    sprintf(eventName, "%s-tried", name);
    mutex = NewMutex(name);
    InOneProcess();
    OwnerKilled();

    /* A manual-reset, initially unset event must exist before the child starts, since the child
       only opens it. The child sets it after its TryLock, so the parent knows the child tried
       while the mutex was still held. */
    tried = CreateEventA(0, 1, 0, eventName);
    MutexLock(mutex);
    SAY("parent holds the mutex\n");
    child = StartChild(name);
    if (!child) {
        SAY("could not start the child\n");
        return 1;
    }
    /* The timeout is 60000 ms. Any result other than 0 means a timeout or a failure, after which
       the parent goes on anyway. */
    if (WaitForSingleObject(tried, 60000) != 0) SAY("the child never tried\n");
    SAY("parent leaves\n");
    /* Only this Unlock lets the child's blocking Lock proceed. */
    MutexUnlock(mutex);
    WaitForSingleObject(child, 60000);
    GetExitCodeProcess(child, &code);
    SAY("child exit code %u\n", code);
    CloseHandle(child);
    CloseHandle(tried);
    /* With the child gone, the parent's TryLock shows whether the child left the mutex free. */
    SAY("parent enters again: TryEnter %d\n", MutexTryLock(mutex));
    MutexUnlock(mutex);
    RuntimeUnlockObject(mutex);
    return 0;
}

static int32_t Child(const char *name) {
    char eventName[80];
    void *tried;
    /* The same suffix as the parent's, so OpenEventA finds the parent's event. */
    sprintf(eventName, "%s-tried", name);
    mutex = NewMutex(name);
    SAY("child: TryEnter %d while the parent holds it\n", MutexTryLock(mutex));
    tried = OpenEventA(EVENT_MODIFY_STATE, 0, eventName);
    SetEvent(tried);
    CloseHandle(tried);
    MutexLock(mutex);
    SAY("child: entered after the parent left\n");
    MutexUnlock(mutex);
    RuntimeUnlockObject(mutex);
    /* 7 is distinct from Parent's 0 and 1 and from the 2 returned for an unknown mode. */
    return 7;
}

static int32_t Run(VexaObject *self, VexaObject *args) {
    int32_t result;
    /* args elements 1 and 2 are the mode and the name, so an upper bound of 2 or more means both
       were given. Any mode other than child returns 2. */
    if (RuntimeUBound(args) >= 2) {
        VexaString *mode = RuntimeDirectReadStringArray(args, 1);
        VexaString *name = RuntimeDirectReadStringArray(args, 2);
        result = strcmp(StringToCString(mode), "child") ? 2 : Child(StringToCString(name));
        RuntimeUnlockString(name);
        RuntimeUnlockString(mode);
        return result;
    }
    return Parent();
}

/* Run is installed as the first event handler of the MutexApp subclass before the class is
   registered and RuntimeRun starts the application. */
VEXA_MAIN {
    VexaClassDefinition *cls = AppSubclass(VEXA_STR(consoleAppName), VEXA_STR(myAppName), 0);
    cls->events[0].handler = (void *)Run;
    RegisterApp(cls, 0);
    RuntimeRun();
}
