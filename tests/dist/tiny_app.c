/* Built from the release folder alone: a console application that echoes
 * its arguments through a Windows DLL import, catches an exception the
 * stripped runtime raises and unwinds, and returns 40 plus the number of
 * arguments as the exit code. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(consoleApplication, "ConsoleApplication");
VEXA_STRING(tinyApp, "TinyApp");
VEXA_STRING(nilObject, "NilObjectException");

static __attribute__((noinline)) void Raise(void *unused) {
    VexaObject *e = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(nilObject)));
    RuntimeRaiseException(e);
    RuntimeUnlockObject(e);
}

/* Run(args): args(0) is the program itself. */
static int32_t Run(VexaObject *self, VexaObject *args) {
    int32_t last = RuntimeUBound(args), i;
    VexaObject *e = 0;
    for (i = 1; i <= last; ++i) {
        VexaString *arg = RuntimeDirectReadStringArray(args, i);
        printf("arg %d: %s\n", (int)i, StringToCString(arg));
        RuntimeUnlockString(arg);
    }
    if (VexaTryCall(Raise, 0, &e)) {
        printf("caught %s\n", StringToCString(RuntimeClassOf(e)->name));
        RuntimeUnlockObject(e);
    }
    return 40 + last;
}

VEXA_MAIN {
    VexaClassDefinition *base, *cls;
    VexaObject *app;
    RuntimeInitExternalClasses();
    base = RuntimeLookupClass(VEXA_STR(consoleApplication));
    cls = RuntimeNewClass(base, base->methodCount, base->interfaceCount, base->eventCount, 0,
                          base->propertyCount);
    cls->name = RuntimeLockString(VEXA_STR(tinyApp));
    cls->objectSize = base->objectSize;
    cls->events[0].handler = (void *)Run;  /* slot 0: Run */
    app = RuntimeNewObject(cls);
    RuntimeUnlockObject(app);
    RuntimeRun();
}
