/* Serial on a real COM device: the test script pairs two pseudo-terminals,
 * links one as the port given on the command line and drives the other.
 * Arguments: the case, then the port number.  Lines the script waits for
 * are flushed at once; every wait here is bounded. */
#include "vexa.h"

#include "../e2e/images/app_support.h"
#include "../e2e/images/property_support.h"

/* These C library functions are declared by hand and bound to msvcrt.dll through VEXA_LIBRARY.
   Passing a null stream to fflush flushes every output stream. */
int printf(const char *format, ...);
int fflush(void *stream);
int strcmp(const char *a, const char *b);
int atoi(const char *text);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", fflush);
VEXA_LIBRARY("msvcrt.dll", strcmp);
VEXA_LIBRARY("msvcrt.dll", atoi);

/* These are the class, event and property names looked up at run time. The greeting is 17 bytes,
   counting the CR and LF, and is what the port sends. */
VEXA_STRING(consoleAppName, "ConsoleApplication");
VEXA_STRING(myAppName, "SerialApp");
VEXA_STRING(serialName, "Serial");
VEXA_STRING(dataName, "DataAvailable");
VEXA_STRING(errorName, "Error");
VEXA_STRING(linesName, "LineStateChanged");
VEXA_STRING(baudName, "Baud");
VEXA_STRING(bitsName, "Bits");
VEXA_STRING(stopName, "Stop");
VEXA_STRING(portName, "Port");
VEXA_STRING(xonName, "XON");
VEXA_STRING(ctsName, "CTS");
VEXA_STRING(errorCodeName, "LastErrorCode");
VEXA_STRING(dtrLineName, "DataTerminalReady");
VEXA_STRING(rtsLineName, "RequestToSend");
VEXA_STRING(ctsLineName, "ClearToSend");
VEXA_STRING(greeting, "hello from vexa\r\n");

/* `port` is set from the second argument before any case runs. The event counters are never reset,
   so they add up over a whole case. */
static int port;
static int dataEvents, errorEvents, lineEvents;

/* The format may use at most the two ints passed; extra arguments are ignored. The line is flushed
   at once, as in Say("reading", 0, 0). */
static void Say(const char *format, int a, int b) {
    printf(format, a, b);
    printf("\n");
    fflush(0);
}
/* Reads and missing arguments can yield null, and this gives printf "(nil)" instead. */
static const char *Text(VexaString *s) { return s ? StringToCString(s) : "(nil)"; }

static void OnData(VexaObject *self) { (void)self; ++dataEvents; }
/* LastErrorCode is read while the Error event is running, so the code printed is the one that
   raised it. */
static void OnError(VexaObject *self) {
    ++errorEvents;
    printf("Error event: LastErrorCode %d\n", GetInt(self, VEXA_STR(errorCodeName)));
    fflush(0);
}
static void OnLines(VexaObject *self, VexaObject *changed) { (void)self; (void)changed; ++lineEvents; }

/* Handlers are installed before Port is set and before any Open, so events from the first Open are
   counted. The caller owns the object and unlocks it. */
static VexaObject *NewSerial(void) {
    VexaObject *s = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(serialName)));
    RuntimeInstallInstanceEventHandler(s, VEXA_STR(dataName), (void *)OnData);
    RuntimeInstallInstanceEventHandler(s, VEXA_STR(errorName), (void *)OnError);
    RuntimeInstallInstanceEventHandler(s, VEXA_STR(linesName), (void *)OnLines);
    SetInt(s, VEXA_STR(portName), port);
    return s;
}

/* Open through the exception handler: the framing refusal raises. */
static VexaObject *target;
/* VexaTryCall passes a null argument, so the target object and the Open result travel through
   these statics. ResetTarget never sets `opened`, so after a Reset with no exception it prints the
   -1 that Guarded stored. */
static int32_t opened;
static void OpenTarget(void *arg) { (void)arg; opened = serialOpen(target); }
static void ResetTarget(void *arg) { (void)arg; serialReset(target); }

/* A true result from VexaTryCall means an exception was caught into `e`. Its class name and
   message are printed, then it is unlocked. */
static void Guarded(const char *label, void (*op)(void *)) {
    VexaObject *e = 0;
    opened = -1;
    if (VexaTryCall(op, 0, &e)) {
        printf("%s: %s \"%s\"\n", label, Text(RuntimeClassOf(e)->name), Text(((VexaException *)e)->message));
        RuntimeUnlockObject(e);
    } else {
        printf("%s: no exception, result %d\n", label, opened);
    }
}

/* Each call here except Open runs while the object has no open port, and the counts printed show
   what each call raised. */
static void Missing(void) {
    VexaObject *s = NewSerial();
    VexaString *r;
    int32_t result;
    /* This Read comes before any Open, and its result may be null. */
    r = serialRead(s, 5, 0);
    printf("fresh: BytesAvailable %d, Read(5) %s, EOF %d, ReadError %d\n", SerialBytesAvailable(s, 0), Text(r),
           SerialEof(s), SerialError(s));
    RuntimeUnlockString(r);
    result = serialOpen(s);
    printf("Open: %d, errors %d, LastErrorCode %d, ReadError %d, open ports %d\n", result, errorEvents,
           GetInt(s, VEXA_STR(errorCodeName)), SerialError(s), DebuggerSerialCount());
    /* LastErrorCode is cleared so the value printed after Write shows only what Write set. */
    SetInt(s, VEXA_STR(errorCodeName), 0);
    serialWrite(s, VEXA_STR(greeting));
    printf("Write on a closed port: errors %d, LastErrorCode %d, BytesLeftToSend %d\n", errorEvents,
           GetInt(s, VEXA_STR(errorCodeName)), SerialBytesLeftToSend(s, 0));
    serialTick(s);
    serialFlush(s);
    serialXmitWait(s);
    serialSetBreak(s);
    serialClearBreak(s);
    printf("Poll, Flush, XmitWait and the breaks on a closed port: errors %d\n", errorEvents);
    /* `target` must be set before Guarded, because ResetTarget reads it. */
    target = s;
    SetInt(s, VEXA_STR(bitsName), 5);
    SetInt(s, VEXA_STR(stopName), 2);
    Guarded("Reset with 5 bits and 2 stop bits", ResetTarget);
    RuntimeUnlockObject(s);
}

/* This polls at most 1000 passes of the event loop. It stops once `count` bytes are waiting and at
   least one DataAvailable event has come, and returns what is waiting, which may be fewer if the
   passes run out. */
static int WaitBytes(VexaObject *s, int count) {
    int i;
    for (i = 0; i < 1000 && (SerialBytesAvailable(s, 0) < count || !dataEvents); ++i) RuntimeDoEvents(0, 10);
    return SerialBytesAvailable(s, 0);
}

static void Exchange(void) {
    /* Each value is set as Baud and then Reset, and the resulting LastErrorCode is printed. Baud
       is set to 8 afterwards, before the exchange. */
    static const int bauds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 31250};
    VexaObject *s = NewSerial(), *other, *found;
    VexaString *a, *b, *r;
    int i;
    i = serialOpen(s);
    printf("Open: %d, open ports %d, LastErrorCode %d\n", i, DebuggerSerialCount(), GetInt(s, VEXA_STR(errorCodeName)));
    /* The object found for port 0 is compared with `s` and then unlocked. Port 1 is only tested
       for nil. */
    found = DebuggerSerialLookup(0);
    printf("debugger: port 0 is the object %s, port 1 %s\n", found == s ? "yes" : "no",
           DebuggerSerialLookup(1) ? "found" : "nil");
    RuntimeUnlockObject(found);
    for (i = 0; i < (int)(sizeof bauds / sizeof bauds[0]); ++i) {
        SetInt(s, VEXA_STR(baudName), bauds[i]);
        serialReset(s);
        printf("Baud %d: LastErrorCode %d\n", bauds[i], GetInt(s, VEXA_STR(errorCodeName)));
    }
    SetInt(s, VEXA_STR(baudName), 8);
    serialReset(s);
    serialWrite(s, VEXA_STR(greeting));
    serialFlush(s);
    Say("sent: BytesLeftToSend %d, errors %d", SerialBytesLeftToSend(s, 0), errorEvents);
    i = WaitBytes(s, 8);
    printf("received %d bytes; DataAvailable raised: %s\n", i, dataEvents ? "yes" : "no");
    /* Two LookAheads printed side by side show whether the first one consumed anything. Read(4)
       and ReadAll then take the rest, and the last Read runs on an emptied buffer. */
    a = serialLookahead(s, 0);
    b = serialLookahead(s, 0);
    printf("LookAhead twice: \"%s\" \"%s\"\n", Text(a), Text(b));
    RuntimeUnlockString(a);
    RuntimeUnlockString(b);
    r = serialRead(s, 4, 0);
    printf("Read(4): \"%s\"\n", Text(r));
    RuntimeUnlockString(r);
    r = serialReadAll(s, 0);
    printf("ReadAll: \"%s\", then BytesAvailable %d\n", Text(r), SerialBytesAvailable(s, 0));
    RuntimeUnlockString(r);
    r = serialRead(s, 10, 0);
    printf("Read with nothing there: %s\n", Text(r));
    RuntimeUnlockString(r);

    /* This is an Open on an object whose port is already open. */
    i = serialOpen(s);
    printf("Open on the open port: %d, open ports %d\n", i, DebuggerSerialCount());
    /* Windows refuses a second open of a port; Wine shares it.  Either way
     * the answer and the error agree. */
    other = NewSerial();
    /* `i` now holds the error count from before the second object's Open. The result is consistent
       either as a success with no new event and a zero code, or as a failure with exactly one new
       event and a nonzero code. */
    i = errorEvents;
    opened = serialOpen(other);
    printf("a second object on the same port: %s\n",
           (opened == 1 && errorEvents == i && GetInt(other, VEXA_STR(errorCodeName)) == 0) ||
                   (opened == 0 && errorEvents == i + 1 && GetInt(other, VEXA_STR(errorCodeName)) != 0)
               ? "consistent"
               : "inconsistent");
    RuntimeUnlockObject(other);
    serialClose(s);
    printf("closed: EOF %d, open ports %d\n", SerialEof(s), DebuggerSerialCount());
    /* The port is reopened and the object released without a Close. The count printed shows
       whether releasing ends the port. */
    printf("reopened: %d\n", serialOpen(s));
    RuntimeUnlockObject(s);
    printf("released while open: open ports %d\n", DebuggerSerialCount());
}

static void Framing(void) {
    VexaObject *s = NewSerial();
    target = s;
    /* Bits 5 with Stop 2 is the combination the file expects to be refused with an exception. */
    SetInt(s, VEXA_STR(bitsName), 5);
    SetInt(s, VEXA_STR(stopName), 2);
    Guarded("Open with 5 bits and 2 stop bits", OpenTarget);
    printf("open ports %d\n", DebuggerSerialCount());
    SetInt(s, VEXA_STR(bitsName), 6);
    SetInt(s, VEXA_STR(stopName), 1);
    /* A Stop value of 1 is printed as 1.5 stop bits. */
    Guarded("Open with 6 bits and 1.5 stop bits", OpenTarget);
    SetInt(s, VEXA_STR(bitsName), 5);
    Guarded("Open with 5 bits and 1.5 stop bits", OpenTarget);
    SetInt(s, VEXA_STR(stopName), 2);
    /* The Reset uses a refused framing while the port is open. The count printed next shows
       whether the port stays open. */
    Guarded("Reset on the open port with 5 bits and 2 stop bits", ResetTarget);
    printf("the refused Reset left the port open: %d\n", DebuggerSerialCount());
    SetInt(s, VEXA_STR(bitsName), 8);
    SetInt(s, VEXA_STR(xonName), 1);
    SetInt(s, VEXA_STR(ctsName), 1);
    /* Bits go back to 8 while Stop stays 2, with XON and CTS both on. */
    Guarded("Reset with 8 bits, 2 stop bits, XON and CTS", ResetTarget);
    printf("errors %d, LastErrorCode %d\n", errorEvents, GetInt(s, VEXA_STR(errorCodeName)));
    serialClose(s);
    RuntimeUnlockObject(s);
}

static void Lines(void) {
    VexaObject *s = NewSerial(), *watch;
    int32_t upper = 1, i, *elements;
    /* `opened` is reused here only to hold the Open result for printing. */
    opened = serialOpen(s);
    printf("Open: %d\n", opened);
    printf("DataTerminalReady %d, RequestToSend %d\n", GetInt(s, VEXA_STR(dtrLineName)),
           GetInt(s, VEXA_STR(rtsLineName)));
    SetInt(s, VEXA_STR(dtrLineName), 0);
    SetInt(s, VEXA_STR(rtsLineName), 0);
    printf("cleared: DataTerminalReady %d, RequestToSend %d\n", GetInt(s, VEXA_STR(dtrLineName)),
           GetInt(s, VEXA_STR(rtsLineName)));
    printf("ClearToSend %d\n", GetInt(s, VEXA_STR(ctsLineName)));
    serialSetBreak(s);
    serialClearBreak(s);
    serialLeaveDTROnClose(s);
    /* An array with bounds 0 to 1 holds the two line codes to watch. Its elements are written
       through the element pointer, not through runtime calls. */
    watch = RuntimeArrayCreateSingleDimBoundedArray(0, upper);
    elements = *(int32_t **)((char *)watch + sizeof(VexaObject) + 4); /* after the operations table */
    elements[0] = 0x04;                                                /* ClearToSend */
    elements[1] = 0x20;                                                /* DataSetReady */
    SerialWatchLines(s, watch);
    /* The watch array is unlocked as soon as SerialWatchLines returns. */
    RuntimeUnlockObject(watch);
    /* Five event passes give LineStateChanged a chance to be raised. Its count is printed but not
       required. */
    for (i = 0; i < 5; ++i) RuntimeDoEvents(0, 10);
    printf("after five passes watching: errors %d, LineStateChanged %d, still open %d\n", errorEvents, lineEvents,
           DebuggerSerialCount());
    serialClose(s);
    RuntimeUnlockObject(s);
}

static void Big(void) {
    enum { kSize = 1 << 20 };
    static unsigned char bytes[kSize];
    VexaObject *s = NewSerial();
    VexaString *text;
    int i;
    /* This is a 1 MiB pattern truncated to bytes. For example, at i = 300 the value is 2100 + 1 =
       2101, which becomes 53. */
    for (i = 0; i < kSize; ++i) bytes[i] = (unsigned char)(i * 7 + i / 253);
    text = VEXABuildString(bytes, kSize);
    opened = serialOpen(s);
    printf("Open: %d\n", opened);
    /* The whole megabyte goes out in one Write, and the text is unlocked as soon as it returns.
       The check after it only asks whether some bytes were still queued. */
    serialWrite(s, text);
    RuntimeUnlockString(text);
    printf("after Write: some left to send %s\n", SerialBytesLeftToSend(s, 0) > 0 ? "yes" : "no");
    serialFlush(s);
    Say("flushed: BytesLeftToSend %d, errors %d", SerialBytesLeftToSend(s, 0), errorEvents);
    serialClose(s);
    RuntimeUnlockObject(s);
}

static void Hangup(void) {
    VexaObject *s = NewSerial();
    VexaString *r;
    int i, got = 0;
    opened = serialOpen(s);
    printf("Open: %d\n", opened);
    /* "reading" is printed through Say, so the line is flushed before the 300 read passes begin. */
    Say("reading", 0, 0);
    for (i = 0; i < 300; ++i) {
        RuntimeDoEvents(0, 10);
        r = serialReadAll(s, 0);
        /* Only non-null results add to the count. */
        if (r) got += (int)r->length;
        RuntimeUnlockString(r);
    }
    serialWrite(s, VEXA_STR(greeting));
    serialFlush(s);
    /* After 300 passes a write is tried. Up to two Error events count as "at most two", and any
       more as "many". */
    printf("after the other end closed: received %d, errors %s\n", got, errorEvents <= 2 ? "at most two" : "many");
    serialClose(s);
    RuntimeUnlockObject(s);
}

static int32_t Run(VexaObject *self, VexaObject *args) {
    /* Argument elements 1 and 2 are read, and element 0 is not used here. A missing first argument
       becomes "(nil)", which matches no case, and a missing port becomes 0, as atoi also gives for
       text that is not a number. */
    VexaString *first = RuntimeUBound(args) >= 1 ? RuntimeDirectReadStringArray(args, 1) : 0;
    VexaString *second = RuntimeUBound(args) >= 2 ? RuntimeDirectReadStringArray(args, 2) : 0;
    const char *mode = Text(first);
    (void)self;
    port = second ? atoi(StringToCString(second)) : 0;
    if (!strcmp(mode, "missing"))
        Missing();
    else if (!strcmp(mode, "exchange"))
        Exchange();
    else if (!strcmp(mode, "framing"))
        Framing();
    else if (!strcmp(mode, "lines"))
        Lines();
    else if (!strcmp(mode, "big"))
        Big();
    else if (!strcmp(mode, "hangup"))
        Hangup();
    /* Both arguments are released even when they are null. */
    RuntimeUnlockString(first);
    RuntimeUnlockString(second);
    /* "done" is printed and flushed after every case, including an unknown one. */
    printf("done\n");
    fflush(0);
    return 0;
}

/* SerialApp is made as a subclass of ConsoleApplication, with Run installed in its first event
   slot, then registered before the runtime loop starts. */
VEXA_MAIN {
    VexaClassDefinition *cls = AppSubclass(VEXA_STR(consoleAppName), VEXA_STR(myAppName), 0);
    cls->events[0].handler = (void *)Run;
    RegisterApp(cls, 0);
    RuntimeRun();
}
