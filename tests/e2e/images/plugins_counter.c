/* The example plugin's Counter class and CounterTools module as compiled
 * code uses them: the class looked up and instantiated, methods and
 * property accessors bound by composed import names, properties by name,
 * a subclass made by compiled code, the background task. */
#include "vexa.h"

/* Sleep is declared stdcall to match kernel32's calling convention. */
int printf(const char *format, ...);
__attribute__((stdcall)) void Sleep(uint32_t milliseconds);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("kernel32.dll", Sleep);

/* Plugin routines, by their composed names. */
void CounterAdd(VexaObject *self, int32_t amount) __asm__("Counter.Add");
/* Each assembler name is a composed import name: class and member, plus .Get or .Set for property
   accessors. The image binds that name to the plugin routine, not to the C identifier. */
void CounterAdvance(VexaObject *self) __asm__("Counter.Advance");
int32_t CounterTotal(VexaObject *self) __asm__("Counter.Total");
VexaString *CounterDescribe(VexaObject *self) __asm__("Counter.Describe");
int32_t CounterValueGet(VexaObject *self) __asm__("Counter.Value.Get");
void CounterValueSet(VexaObject *self, int32_t value) __asm__("Counter.Value.Set");
int32_t CounterStepGet(VexaObject *self) __asm__("Counter.Step.Get");
void CounterStepSet(VexaObject *self, int32_t value) __asm__("Counter.Step.Set");
VexaString *CounterLabelGet(VexaObject *self) __asm__("Counter.Label.Get");
VexaObject *CounterCopy(VexaObject *self) __asm__("Counter.Copy");
VexaObject *CounterFresh(VexaObject *self) __asm__("Counter.Fresh");
/* Module routines are named after CounterTools and take no self. */
int32_t ToolsTwice(int32_t x) __asm__("CounterTools.Twice");
int32_t ToolsTicks(void) __asm__("CounterTools.Ticks");

/* The runtime's callbacks for plugins, which compiled code may call too. */
uint32_t VEXAGetPropValueInt(VexaObject *o, const char *name, int32_t *out);
/* Each callback returns a status that main prints as is and writes its result through out. Callers
   preset out to -1 so a read that writes nothing shows. */
uint32_t VEXAGetPropValueDouble(VexaObject *o, const char *name, double *out);
uint32_t VEXAGetPropValueString(VexaObject *o, const char *name, VexaString **out);
uint32_t VEXASetPropValueInt(VexaObject *o, const char *name, int32_t value);
uint32_t VEXASetPropValueString(VexaObject *o, const char *name, VexaString *value);
/* Fills the declaration string and the routine address for a method index. main unlocks the
   declaration it gets. */
int32_t VEXACountClassMethods(VexaClassDefinition *cls);
uint32_t VEXAGetClassMethod(VexaClassDefinition *cls, int32_t index, VexaString **declaration, void **function);
int32_t VEXACountClassProperties(VexaClassDefinition *cls);

/* Maps a null string to an empty one so printf never gets a null %s. */
static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

/* Reads Value by name as Integer, Double and String, asking first with lowercase "value". It then
   asks the property callback for Describe, which is a method, and prints the string it yields. */
static void ShowByName(VexaObject *o) {
    int32_t i = -1;
    double d = -1;
    VexaString *s = 0;
    uint32_t ok = VEXAGetPropValueInt(o, "value", &i);
    printf("by name: Value as Integer %u %d", ok, i);
    ok = VEXAGetPropValueDouble(o, "Value", &d);
    printf(", as Double %u %.1f", ok, d);
    ok = VEXAGetPropValueString(o, "Value", &s);
    printf(", as String %u\n", ok);
    ok = VEXAGetPropValueString(o, "Describe", &s);
    printf("by name: Describe as String (the method) %u \"%s\"\n", ok, Text(s));
    RuntimeUnlockString(s);
}

/* The class is looked up by lowercase "counter". Several checks follow: plugin routines on a new
   object; properties by name, including "LABEL" and a missing "Nope"; Counter.Total found through
   RuntimeLookupPluginEntrypoint; and an application subclass four bytes larger. The subclass gets
   Copy and Fresh, each unlocked after use. After the background task, introspection checks whether
   method 2's routine is the same address as viaTable. */
VEXA_MAIN {
    VexaString *name = StringFromCString("counter");
    VexaClassDefinition *cls = RuntimeLookupClass(name);
    RuntimeUnlockString(name);
    if (!cls) {
        printf("no class Counter\n");
        return;
    }
    printf("class %s: size %u, events %d (%s)\n", Text(cls->name), cls->objectSize, cls->eventCount,
           cls->eventCount > 0 ? Text(cls->events[0].name) : "-");

    VexaObject *o = RuntimeNewObject(cls);
    printf("new: Step %d (the constructor ran), Value %d\n", CounterStepGet(o), CounterValueGet(o));
    CounterAdd(o, 5);
    CounterAdvance(o);
    printf("Add 5, Advance: Total %d\n", CounterTotal(o));
    CounterValueSet(o, 10);
    CounterStepSet(o, 0);
    printf("Value.Set 10, Step.Set 0: Value %d, Step %d\n", CounterValueGet(o), CounterStepGet(o));
    CounterStepSet(o, 3);
    CounterAdvance(o);
    VexaString *described = CounterDescribe(o);
    printf("Step.Set 3, Advance: %s\n", Text(described));
    RuntimeUnlockString(described);

    ShowByName(o);
    VexaString *label = StringFromCString("tally");
    printf("set Label by name: %u", VEXASetPropValueString(o, "LABEL", label));
    RuntimeUnlockString(label);
    label = CounterLabelGet(o);
    printf(", Label.Get \"%s\"", Text(label));
    RuntimeUnlockString(label);
    printf(", set Nope by name: %u\n", VEXASetPropValueInt(o, "Nope", 1));

    VexaString *total = StringFromCString("counter.total");
    int32_t (*viaTable)(VexaObject *) = (int32_t(*)(VexaObject *))RuntimeLookupPluginEntrypoint(total);
    RuntimeUnlockString(total);
    printf("RuntimeLookupPluginEntrypoint(\"counter.total\") gives %d\n", viaTable ? viaTable(o) : -1);

    /* A class of the application derived from the plugin's. */
    VexaClassDefinition *sub =
        RuntimeNewClass(cls, cls->methodCount, cls->interfaceCount, cls->eventCount, 0, cls->propertyCount);
    sub->name = StringFromCString("TallyCounter");
    sub->objectSize = cls->objectSize + 4;
    VexaObject *t = RuntimeNewObject(sub);
    int32_t step = 0;
    VEXASetPropValueInt(t, "Value", 40);
    VEXAGetPropValueInt(t, "Step", &step);
    CounterAdvance(t);
    printf("subclass %s: Step %d by name, Total %d, is a Counter %d\n", Text(sub->name), step, CounterTotal(t),
           RuntimeObjectIsa(t, cls));
    VexaObject *copy = CounterCopy(t);
    VexaObject *fresh = CounterFresh(t);
    printf("Copy: %s with Total %d; Fresh: %s with Total %d, Step %d\n", Text(RuntimeClassOf(copy)->name),
           CounterTotal(copy), Text(RuntimeClassOf(fresh)->name), CounterTotal(fresh), CounterStepGet(fresh));
    RuntimeUnlockObject(copy);
    RuntimeUnlockObject(fresh);
    RuntimeUnlockObject(t);

    printf("CounterTools.Twice(21) = %d\n", ToolsTwice(21));
    int i;
    for (i = 0; i < 200 && ToolsTicks() == 0; ++i) {
        /* Runs the background task and waits until Ticks is nonzero, for at most 200 rounds of 5
           ms sleep, about one second. */
        RuntimeBackgroundTask();
        Sleep(5);
    }
    printf("background task ran: %s\n", ToolsTicks() > 0 ? "yes" : "no");
    /* No property "Add": the method Add(amount As Integer) takes the value. */
    uint32_t added = VEXASetPropValueInt(o, "Add", 2);
    printf("set Add by name (the method): %u, Total %d\n", added, CounterTotal(o));

    VexaString *declaration = 0;
    void *routine = 0;
    printf("introspection: %d methods, %d properties", VEXACountClassMethods(cls), VEXACountClassProperties(cls));
    if (VEXAGetClassMethod(cls, 2, &declaration, &routine))
        printf("; method 2 \"%s\" is Counter.Total: %d", Text(declaration), routine == (void *)viaTable);
    RuntimeUnlockString(declaration);
    printf("; method 99: %u\n", VEXAGetClassMethod(cls, 99, &declaration, &routine));
    RuntimeUnlockObject(o);
    printf("done\n");
}
