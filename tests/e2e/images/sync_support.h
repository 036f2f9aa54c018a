/* Shared by the thread and synchronisation images: language threads made
 * from C bodies, exceptions caught and shown with their class and message,
 * and output flushed at once so that what other processes (or the
 * runtime's own reports) print lands in the order it happened. */
#ifndef SYNC_SUPPORT_H
#define SYNC_SUPPORT_H

int printf(const char *format, ...);
int fflush(void *stream);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", fflush);

VEXA_STRING(threadClassName, "Thread");
VEXA_STRING(runEventName, "Run");

#define SAY(...) (printf(__VA_ARGS__), fflush(0))

static inline const char *ClassName(VexaObject *o) { return StringToCString(RuntimeClassOf(o)->name); }

static inline VexaObject *NewThread(void (*body)(VexaObject *), int32_t priority) {
    VexaObject *t = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(threadClassName)));
    RuntimeInstallInstanceEventHandler(t, VEXA_STR(runEventName), (void *)body);
    ThreadSetPriority(t, 0, priority);
    return t;
}

static inline VexaObject *NewOf(VexaString *className) { return RuntimeNewObject(RuntimeLookupClass(className)); }

/* Runs fn(arg); prints "<what>: <class>: <message>" for an exception that
 * comes out of it, or "<what>: no exception".  1 when one was caught. */
static inline int ShowRaised(const char *what, void (*fn)(void *), void *arg) {
    VexaObject *e = 0;
    if (!VexaTryCall(fn, arg, &e)) {
        SAY("%s: no exception\n", what);
        return 0;
    }
    SAY("%s: %s: %s\n", what, ClassName(e), StringToCString(((VexaException *)e)->message));
    RuntimeUnlockObject(e);
    return 1;
}

static inline void YieldStep(void *unused) { YieldToNextThread(); }

/* Yields until the thread has ended (a thread that never ends shows as the
 * case's time-out). */
static inline void YieldUntilDone(VexaObject *t) {
    while (ThreadGetState(t, 0) != 4) YieldToNextThread();
}

/* Runs `body` on a new thread of priority 5 to its end. */
static inline void RunOnOtherThread(void (*body)(VexaObject *)) {
    VexaObject *t = NewThread(body, 5);
    threadRun(t);
    YieldUntilDone(t);
    RuntimeUnlockObject(t);
}

#endif
