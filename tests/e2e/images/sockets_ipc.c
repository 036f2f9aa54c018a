/* IPCSocket over real Winsock: two processes meet through a name.  The
 * parent listens on "ABC" and starts a copy of itself that connects to
 * "abc": both names give the same port.  The other cases stay in one
 * process. */
#include "vexa.h"

#include "app_support.h"

int printf(const char *format, ...);
int sprintf(char *buffer, const char *format, ...);
int strcmp(const char *a, const char *b);
void *memset(void *p, int c, uint32_t n);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", sprintf);
VEXA_LIBRARY("msvcrt.dll", strcmp);
VEXA_LIBRARY("msvcrt.dll", memset);

#include "process_support.h"

VEXA_STRING(consoleAppName, "ConsoleApplication");
VEXA_STRING(myAppName, "IpcApp");
VEXA_STRING(ipcName, "IPCSocket");
VEXA_STRING(connectedName, "Connected");
VEXA_STRING(dataName, "DataAvailable");
VEXA_STRING(errorName, "Error");
VEXA_STRING(pathName, "Path");

/* Shared by the handlers of the object NewIpc made last; NewIpc zeroes them, so each case reads
   only the counts of its own object. */
static int connected, errors, lastError;
static char text[256];
static int received;

static void OnConnected(VexaObject *self) { ++connected; }
static void OnData(VexaObject *self) {
    VexaString *s = IPCSocketReadAll(self, 0);
    uint32_t i, n = s ? s->length : 0;
    /* At most 255 characters are kept, so text[received] always stays inside the buffer for the
       terminator; received counts characters kept, not characters read. */
    for (i = 0; i < n && received < 255; ++i) text[received++] = StringToCString(s)[i];
    text[received] = 0;
    RuntimeUnlockString(s);
}
static void OnError(VexaObject *self) {
    ++errors;
    lastError = IPCSocketLastErrorGetter(self, 0);
}

/* The handlers are installed before Path is set; Path is found by walking the class chain for a
   row named Path, and its setter is called with that row's fieldOffset, as Property does in
   property_support.h. */
static VexaObject *NewIpc(const char *path) {
    VexaObject *s = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(ipcName)));
    VexaClassDefinition *cls;
    VexaString *p = StringFromCString(path);
    int i;
    RuntimeInstallInstanceEventHandler(s, VEXA_STR(connectedName), (void *)OnConnected);
    RuntimeInstallInstanceEventHandler(s, VEXA_STR(dataName), (void *)OnData);
    RuntimeInstallInstanceEventHandler(s, VEXA_STR(errorName), (void *)OnError);
    for (cls = RuntimeClassOf(s); cls; cls = cls->super)
        for (i = 0; i < cls->propertyCount; ++i)
            if (RuntimeStringCompare(cls->properties[i].name, VEXA_STR(pathName)) == 0)
                ((void (*)(VexaObject *, uint32_t, VexaString *))cls->properties[i].setter)(
                    s, cls->properties[i].fieldOffset, p);
    RuntimeUnlockString(p);
    /* The counters are reset after the object exists, so every case starts from zero counts and an
       empty text. */
    connected = errors = lastError = received = 0;
    text[0] = 0;
    return s;
}

/* Runs up to 1000 DoEvents passes and stops early once *flag reaches atLeast; the return value
   says whether it got there. */
static int Passes(int *flag, int atLeast) {
    int i;
    for (i = 0; i < 1000 && *flag < atLeast; ++i) RuntimeDoEvents(0, 5);
    return *flag >= atLeast;
}

/* ---- one process --------------------------------------------------------------- */

static void Alone(void) {
    char name[64];
    /* With an empty Path, Connect and Listen are expected to report through Error and
       LastErrorCode instead of connecting. */
    VexaObject *s = NewIpc("");
    printf("fresh: ReadError %d, WriteError %d, LastErrorCode %d, IsConnected %d, EOF %d, Handle %d\n",
           IPCSocketHadError(s), IPCSocketHadError(s), IPCSocketLastErrorGetter(s, 0), IPCSocketIsConnected(s, 0),
           IPCSocketEOF(s), IPCSocketGetHandle(s, 0));
    IPCSocketConnect(s);
    printf("Connect with an empty Path: Error %d times, LastErrorCode %d, ReadError %d, Handle %d\n", errors,
           IPCSocketLastErrorGetter(s, 0), IPCSocketHadError(s), IPCSocketGetHandle(s, 0));
    /* Clearing errors makes the Listen line count only the Error events that Listen itself raised. */
    errors = 0;
    IPCSocketListen(s);
    printf("Listen with an empty Path: Error %d times, LastErrorCode %d\n", errors, IPCSocketLastErrorGetter(s, 0));
    RuntimeUnlockObject(s);

    /* The process id makes the name unique to this run, so nothing is listening on it. */
    sprintf(name, "vexa-ipc-nobody-%u", GetCurrentProcessId());
    s = NewIpc(name);
    IPCSocketConnect(s);
    Passes(&errors, 1);
    printf("Connect to a name nobody listens on: Error %d times, LastErrorCode %d, IsConnected %d\n", errors,
           lastError, IPCSocketIsConnected(s, 0));
    RuntimeUnlockObject(s);
}

/* ---- two processes ------------------------------------------------------------- */

VEXA_STRING(helloText, "hello from abc");
VEXA_STRING(replyText, "hello from ABC");

/* The exit code tells the parent which step failed: 2 means no Connected event, 3 means fewer than
   14 characters arrived ("hello from ABC" has 14), 4 means the text differed, and 0 means every
   step passed. */
static int32_t Child(void) {
    VexaObject *s = NewIpc("abc");
    int32_t result = 0;
    IPCSocketConnect(s);
    if (!Passes(&connected, 1)) result = 2;
    if (!result) {
        IPCSocketWrite(s, VEXA_STR(helloText));
        IPCSocketFlush(s);
        if (!Passes(&received, 14)) result = 3;
        else if (strcmp(text, "hello from ABC")) result = 4;
    }
    /* Closing after the reply arrives is what the parent's wait for Error, after it writes,
       depends on. */
    IPCSocketClose(s);
    RuntimeUnlockObject(s);
    return result;
}

static void Parent(void) {
    VexaObject *s = NewIpc("ABC");
    char path[300], line[400];
    StartupInfo si;
    ProcessInformation pi;
    uint32_t code = 99;
    int i;
    /* Listen comes before the child starts, so the name is already served when the child connects. */
    IPCSocketListen(s);
    printf("listening: LastErrorCode %d, Handle %s\n", IPCSocketLastErrorGetter(s, 0),
           IPCSocketGetHandle(s, 0) != -1 ? "set" : "none");
    GetModuleFileNameA(0, path, sizeof path);
    /* The quoted module path followed by "child"; Run reads that word back as argument 1. */
    sprintf(line, "\"%s\" child", path);
    memset(&si, 0, sizeof si);
    memset(&pi, 0, sizeof pi);
    si.cb = sizeof si;
    /* With no application name, the program is taken from the command line; no handles are
       inherited, so the child reaches the parent only through the IPC name. */
    if (!CreateProcessA(0, line, 0, 0, 0, 0, 0, 0, &si, &pi)) {
        printf("could not start the child\n");
        return;
    }
    /* Only the process handle is kept, for the wait and the exit code. */
    CloseHandle(pi.thread);
    Passes(&connected, 1);
    printf("Connected %d, IsConnected %d, EOF %d\n", connected, IPCSocketIsConnected(s, 0), IPCSocketEOF(s));
    Passes(&received, 14);
    printf("got \"%s\" from the other process\n", text);
    IPCSocketWrite(s, VEXA_STR(replyText));
    Passes(&errors, 1);
    printf("then the other process went: Error %d, LastErrorCode %d, ReadError %d, EOF %d\n", errors, lastError,
           IPCSocketHadError(s), IPCSocketEOF(s));
    /* Polls the child with a zero timeout between DoEvents passes, up to 2000 times, so the socket
       keeps being serviced while the child exits; a return of 0 means the process has ended. */
    for (i = 0; i < 2000 && WaitForSingleObject(pi.process, 0) != 0; ++i) RuntimeDoEvents(0, 5);
    GetExitCodeProcess(pi.process, &code);
    CloseHandle(pi.process);
    printf("child exit code %u\n", code);
    IPCSocketClose(s);
    RuntimeUnlockObject(s);
}

static int32_t Run(VexaObject *self, VexaObject *args) {
    /* Argument 1 picks the case; with no argument, first is 0. */
    VexaString *first = RuntimeUBound(args) >= 1 ? RuntimeDirectReadStringArray(args, 1) : 0;
    const char *mode = StringToCString(first);
    int32_t result = 0;
    if (!strcmp(mode, "alone"))
        Alone();
    else if (!strcmp(mode, "two-processes"))
        Parent();
    else if (!strcmp(mode, "child")) {
        /* The child returns before "done" is printed, so only the parent's output ends with it. */
        result = Child();
        RuntimeUnlockString(first);
        return result;
    }
    RuntimeUnlockString(first);
    printf("done\n");
    return result;
}

/* Run goes into the subclass's first event slot before the class is registered and the runtime
   started. */
VEXA_MAIN {
    VexaClassDefinition *cls = AppSubclass(VEXA_STR(consoleAppName), VEXA_STR(myAppName), 0);
    cls->events[0].handler = (void *)Run;
    RegisterApp(cls, 0);
    RuntimeRun();
}
