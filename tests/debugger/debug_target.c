/* A program built for debugging, written as compiled debug code would be:
 * it connects at start (RuntimeDebuggerEntry), reports each statement to
 * DebuggerHook with its line index (0 at each routine's entry) and says
 * goodbye at the end.  The tool's address comes from VEXA_DEBUGGER
 * ("127.0.0.1:PORT"), so tests pick their own port. */
#include "vexa.h"

char *getenv(const char *name);
int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", getenv);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(dictionaryName, "dictionary");
VEXA_STRING(valueText, "kept value");

/* Text in the encodings the tool must see converted to UTF-8: ISO Latin-1,
 * DOS Latin-1 (code page 850) and Windows code page 1252. */
VEXA_STRING_ENC(latinText, "Gr\xFC\xDF" "e", 0x0201u);
VEXA_STRING_ENC(dosText, "Gr\x81\xE1" "e", 0x0410u);
VEXA_STRING_ENC(windowsText, "Gr\xFC\xDF" "e", VEXA_ENC_CODEPAGE(1252));
#define X16 "xxxxxxxxxxxxxxxx"
#define X256 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16
VEXA_STRING(longText, X256 X256 X256 X256 X256 X256 X256 X256 X256 X256 X256 X256 X256 X256 X256 X256);
VEXA_STRING(breakerName, "Breaker");

int total = 5;
int calls = 0;
VexaObject *kept;
VexaString *latin, *dos, *windows, *longString;
/* An object whose destructor reaches a break statement: a release the tool
 * causes (SLW) runs it while the tool's command is being answered. */
VexaObject *breaker;
int breakOnRelease = 0;  /* set by the tool */

static void BreakerGone(VexaObject *self) {
    (void)self;
    if (breakOnRelease) RuntimeDebuggerBreak();
}

__attribute__((noinline)) int Work(int n) {
    DebuggerHook(0);
    DebuggerHook(20);
    total += n;
    DebuggerHook(21);
    ++calls;
    return total;
}

static void RaiseOne(void *unused) {
    (void)unused;
    DebuggerHook(0);
    RaiseOutOfBoundsException();
}

__attribute__((noinline)) void Outer(void) {
    DebuggerHook(0);
    DebuggerHook(30);
    Work(100);
    DebuggerHook(31);
}

VEXA_MAIN {
    const char *where;
    VexaObject *key, *value;
    int i;

    DebugRuntimeInit();
    where = getenv("VEXA_DEBUGGER");
    if (where) RemoteDebuggerStartup(StringFromCString(where));
    RuntimeDebuggerEntry();
    DebuggerHook(10);
    RuntimeInitExternalClasses();
    latin = VEXA_STR(latinText);
    dos = VEXA_STR(dosText);
    windows = VEXA_STR(windowsText);
    longString = VEXA_STR(longText);
    {
        VexaClassDefinition *cls = RuntimeNewClass(0, 0, 0, 0, 0, 0);
        cls->name = RuntimeLockString(VEXA_STR(breakerName));
        cls->objectSize = 24;
        cls->destructor = BreakerGone;
        breaker = RuntimeNewObject(cls);
    }
    kept = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(dictionaryName)));
    key = Int32ToVariant(7);
    value = StringToVariant(VEXA_STR(valueText));
    dictionaryValueSetter(kept, key, value);
    RuntimeUnlockObject(key);
    RuntimeUnlockObject(value);
    for (i = 1; i <= 3; ++i) {
        DebuggerHook(11);
        Work(i);
    }
    DebuggerHook(12);
    Outer();
    DebuggerHook(13);
    {
        VexaObject *caught = 0;
        if (VexaTryCall(RaiseOne, 0, &caught)) RuntimeUnlockObject(caught);
    }
    DebuggerHook(15);
    RuntimeUnlockObject(kept);
    kept = 0;
    RuntimeUnlockObject(breaker);
    breaker = 0;
    printf("total %d after %d calls\n", total, calls);
    RuntimeDebuggerShutdown();
    DebuggerHook(14);
    printf("done\n");
}
