/* Plugins that fail or register badly, and what remains usable: the
 * reports come at start-up; the image then checks which classes and
 * routines exist. */
#include "vexa.h"

/* Sleep is declared stdcall to match kernel32's calling convention. */
int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);
__attribute__((stdcall)) void Sleep(uint32_t milliseconds);
VEXA_LIBRARY("kernel32.dll", Sleep);
/* Routines of the errors plugin itself: already loaded, found by name. */
int32_t TaskRuns(int32_t which);
/* Indexes 0 and 1 select the plugin's two background tasks. */
uint32_t TaskNumber(int32_t which);
VEXA_LIBRARY("errors_plugin.dll", TaskRuns);
VEXA_LIBRARY("errors_plugin.dll", TaskNumber);
/* Counts the plugin recorded at load time; main prints them first. */
int32_t MissingCallbacks(void);
int32_t MadeWhileLoading(void);
VEXA_LIBRARY("errors_plugin.dll", MissingCallbacks);
VEXA_LIBRARY("errors_plugin.dll", MadeWhileLoading);

/* A composed name no plugin supplies: reported when the image is bound. */
int32_t NothingThere(VexaObject *self) __asm__("DeclTest.Nothing");

/* These are the runtime's by-name callbacks for properties and for loading methods by declaration. */
uint32_t VEXAGetPropValueInt(VexaObject *o, const char *name, int32_t *out);
uint32_t VEXASetPropValueInt(VexaObject *o, const char *name, int32_t value);
void *VEXALoadObjectMethod(VexaObject *o, const char *declaration);
void *VEXALoadGlobalMethod(const char *module, const char *declaration);

static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

/* Looks up a class by name, using a temporary string that is unlocked before return; yields null
   when no class has that name. */
static VexaClassDefinition *Lookup(const char *name) {
    VexaString *s = StringFromCString(name);
    VexaClassDefinition *cls = RuntimeLookupClass(s);
    RuntimeUnlockString(s);
    return cls;
}

static void ShowLookup(const char *name) { printf("lookup %s: %s\n", name, Lookup(name) ? "found" : "null"); }

/* Looks up a routine by composed name or by declaration. The name string is unlocked before
   return. */
static void *Entry(const char *name) {
    VexaString *s = StringFromCString(name);
    void *routine = RuntimeLookupPluginEntrypoint(s);
    RuntimeUnlockString(s);
    return routine;
}

/* Calls the routine with 5, or prints -1 when the lookup gives null. */
static void CallGlobal(const char *declaration) {
    int32_t (*f)(int32_t) = (int32_t(*)(int32_t))Entry(declaration);
    printf("%s: %d\n", declaration, f ? f(5) : -1);
}

/* The start-up reports come before this runs; main only probes what is left. It checks which class
   names resolve and whether Child's Level and Depth land at bytes 28 and 32. It checks DeclTest's
   Good method, events and interfaces. It looks up global routines by declaration, with a different
   parameter name and case, and tries an empty name. It checks the _SystemClass extension both
   ways, then the background tasks. */
VEXA_MAIN {
    int i;
    printf("--- the image runs\n");
    printf("callbacks the resolver did not answer: %d; instance made while loading: %d\n", MissingCallbacks(),
           MadeWhileLoading());
    ShowLookup("Egg");
    ShowLookup("Hen");
    ShowLookup("TooOld1");
    ShowLookup("TooOld2");
    ShowLookup("Counter");
    ShowLookup("DeclTest");
    ShowLookup("Child");
    /* Never true: the import is bound (and reported) all the same. */
    if (Lookup("NoSuchClassAtAll")) NothingThere(0);

    VexaClassDefinition *child = Lookup("Child");
    VexaObject *c = RuntimeNewObject(child);
    int32_t level = 0, depth = 0;
    VEXASetPropValueInt(c, "Level", 7);
    VEXASetPropValueInt(c, "Depth", 9);
    VEXAGetPropValueInt(c, "level", &level);
    VEXAGetPropValueInt(c, "depth", &depth);
    printf("Child: size %u, super %s; Level %d at byte 28 %d; Depth %d at byte 32 %d\n", child->objectSize,
           Text(child->super->name), level, *(int32_t *)((char *)c + 28), depth, *(int32_t *)((char *)c + 32));
    RuntimeUnlockObject(c);

    VexaClassDefinition *decl = Lookup("DeclTest");
    VexaObject *d = RuntimeNewObject(decl);
    int32_t (*good)(VexaObject *) = (int32_t(*)(VexaObject *))VEXALoadObjectMethod(d, "Function Good() As Integer");
    printf("DeclTest: Good() %d; events %d:", good ? good(d) : -1, decl->eventCount);
    for (i = 0; i < decl->eventCount; ++i) printf(" %s", Text(decl->events[i].name));
    printf("; interfaces %d:", decl->interfaceCount);
    for (i = 0; i < decl->interfaceCount; ++i) printf(" %s", Text(decl->interfaces[i].iface->name));
    printf("\n");
    printf("DeclTest.Size: %s\n", Entry("DeclTest.Size") ? "found" : "null");
    RuntimeUnlockObject(d);

    CallGlobal("Function Triple(x As Integer) As Integer");
    int32_t (*triple)(int32_t) = (int32_t(*)(int32_t))VEXALoadGlobalMethod(0, "triple(y as integer) as integer");
    printf("VEXALoadGlobalMethod triple: %d\n", triple ? triple(7) : -1);
    CallGlobal("Function Quadruple1(x As Integer) As Integer");
    CallGlobal("Function Direct2(x As Integer) As Integer");
    printf("empty name: %s\n", Entry("") ? "found" : "null");

    int32_t (*answer)(VexaObject *) = (int32_t(*)(VexaObject *))Entry("_SystemClass.Answer");
    int32_t (*loaded)(VexaObject *) =
        (int32_t(*)(VexaObject *))VEXALoadGlobalMethod("_SystemClass", "Function Answer() As Integer");
    printf("SystemClass extension: _SystemClass.Answer %d, loaded from the module %d\n", answer ? answer(0) : -1,
           loaded ? loaded(0) : -1);

    for (i = 0; i < 200 && TaskRuns(1) == 0; ++i) {
        /* Drives the background tasks until task 1 reports a run, for at most 200 rounds of 5 ms
           sleep. */
        RuntimeBackgroundTask();
        Sleep(5);
    }
    printf("background tasks %u and %u: the unregistered one ran %d times, the other %s\n", TaskNumber(0),
           TaskNumber(1), TaskRuns(0), TaskRuns(1) > 0 ? "ran" : "did not run");
}
