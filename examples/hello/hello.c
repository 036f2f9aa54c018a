/* The demo: a console application.  Its Run event greets every name given
 * on the command line, reads one more name from standard input when asked
 * to with "-", and returns the number of greetings as the exit code;
 * without arguments it prints how to use it and quits with code 2. */
#include "vexa.h"

VEXA_STRING(consoleApplication, "ConsoleApplication");
VEXA_STRING(helloApp, "HelloApp");
VEXA_STRING(hello, "Hello, ");
VEXA_STRING(bang, "!");
VEXA_STRING(dash, "-");
VEXA_STRING(usage, "usage: hello NAME... (a name of - is read from standard input)");
VEXA_STRING(askName, "Your name? ");

static void Greet(VexaString *name) {
    VexaString *line = RuntimeAddString(VEXA_STR(hello), name);
    VexaString *full = RuntimeAddString(line, VEXA_STR(bang));
    RuntimeConsolePrint(full);
    RuntimeUnlockString(full);
    RuntimeUnlockString(line);
}

static void QuitWithUsage(void *unused) {
    VexaObject *err = RuntimeGetStdErr();
    RuntimeStdOutputStreamWriteLine(err, VEXA_STR(usage));
    RuntimeUnlockObject(err);
    VX_ApplicationQuit(2);
}

/* Run(args): args(0) is the program itself. */
static int32_t Run(VexaObject *self, VexaObject *args) {
    int32_t last = RuntimeUBound(args), i, greeted = 0;
    if (last < 1) VEXA_CALL_OR_LEAVE(QuitWithUsage, 0, 0);
    for (i = 1; i <= last; ++i) {
        VexaString *name = RuntimeDirectReadStringArray(args, i);
        if (RuntimeStringCompare(name, VEXA_STR(dash)) == 0) {
            VexaObject *out = RuntimeGetStdOut();
            RuntimeStdOutputStreamWrite(out, VEXA_STR(askName));
            RuntimeUnlockObject(out);
            RuntimeUnlockString(name);
            name = RuntimeConsoleInput();
        }
        Greet(name);
        RuntimeUnlockString(name);
        ++greeted;
    }
    return greeted;
}

VEXA_MAIN {
    VexaClassDefinition *base, *cls;
    VexaObject *app;
    RuntimeInitExternalClasses();
    base = RuntimeLookupClass(VEXA_STR(consoleApplication));
    cls = RuntimeNewClass(base, base->methodCount, base->interfaceCount, base->eventCount, 0,
                          base->propertyCount);
    cls->name = RuntimeLockString(VEXA_STR(helloApp));
    cls->objectSize = base->objectSize;
    cls->events[0].handler = (void *)Run;  /* slot 0: Run */
    app = RuntimeNewObject(cls);            /* creating it registers it */
    RuntimeUnlockObject(app);
    RuntimeRun();                           /* Run, then quit with its result */
}
