/* An example plugin: the class Counter, the module CounterTools and a
 * background task.  Copy this file to start a plugin of your own.
 *
 *   i686-w64-mingw32-gcc -shared -O2 -I ../../sdk counter_plugin.c -o counter.dll
 */
#include <stddef.h>

#include "vexa_plugin.h"

static VEXAcallbacks rt;

/* --- the class Counter ------------------------------------------------------
 * Each instance carries this after the object header (and after the data of
 * any superclass): the runtime says where in CounterClass.dataOffset. */
typedef struct {
    int32_t value; /* Value: the generic Integer accessors read it directly */
    int32_t step;  /* Step: read and written through the routines below */
    VEXAstring label; /* Label: the generic String accessors keep a reference */
    int64_t big;      /* Big: a 64-bit value through the generic accessors */
} CounterData;

static VEXAclassDefinition CounterClass;

static CounterData *Data(VEXAobject self) { return VEXA_CLASS_DATA(&CounterClass, self, CounterData); }

static void CounterConstructor(VEXAobject self) { Data(self)->step = 1; }

/* The generic String setter took a reference; the destructor gives it back. */
static void CounterDestructor(VEXAobject self) {
    rt.VEXAUnlockString(Data(self)->label);
    Data(self)->label = 0;
}

/* Accessors get the object and the byte offset of the property's field. */
static int32_t StepGetter(VEXAobject self, uint32_t offset) {
    (void)offset;
    return Data(self)->step;
}
static void StepSetter(VEXAobject self, uint32_t offset, int32_t value) {
    (void)offset;
    Data(self)->step = value < 1 ? 1 : value; /* a step is at least 1 */
}

static void CounterAdvance(VEXAobject self) { Data(self)->value += Data(self)->step; }
static void CounterAdd(VEXAobject self, int32_t amount) { Data(self)->value += amount; }
static int32_t CounterTotal(VEXAobject self) { return Data(self)->value; }

static VEXAstring CounterDescribe(VEXAobject self) {
    char text[64];
    int n = 0;
    int32_t v = Data(self)->value;
    const char *prefix = "count ";
    char digits[12];
    int d = 0;
    uint32_t u = v < 0 ? (uint32_t)-v : (uint32_t)v;
    while (*prefix) text[n++] = *prefix++;
    if (v < 0) text[n++] = '-';
    do digits[d++] = (char)('0' + u % 10); while ((u /= 10) != 0);
    while (d > 0) text[n++] = digits[--d];
    return rt.VEXABuildString(text, (uint32_t)n);
}

/* A new Counter of the same class as self (a subclass stays a subclass)
 * with the same count and step. */
static VEXAobject CounterCopy(VEXAobject self) {
    VEXAobject copy = rt.PluginNewOfSameClass(self);
    if (copy && rt.pluginObjectType(copy, &CounterClass)) {
        Data(copy)->value = Data(self)->value;
        Data(copy)->step = Data(self)->step;
    }
    return copy;
}

/* A new plain Counter. */
static VEXAobject CounterFresh(VEXAobject self) {
    (void)self;
    return rt.PluginNewInstance(&CounterClass);
}

/* Rate: a Double computed from the count, and setting it sets the count
 * (rounded down to a whole number of tenths). */
static double RateGetter(VEXAobject self, uint32_t offset) {
    (void)offset;
    return Data(self)->value / 10.0;
}
static void RateSetter(VEXAobject self, uint32_t offset, double rate) {
    (void)offset;
    Data(self)->value = (int32_t)(rate * 10.0);
}

/* Shared members have no object: Counter.Made() counts the counters Make
 * made, and Counter.Limit is one value for the whole class. */
static int32_t gMade;
static int32_t gLimit = 100;

static VEXAobject CounterMake(int32_t start) {
    VEXAobject made = rt.PluginNewInstance(&CounterClass);
    if (made) {
        Data(made)->value = start;
        ++gMade;
    }
    return made;
}
static int32_t CounterMade(void) { return gMade; }
static int32_t LimitGetter(void) { return gLimit; }
static void LimitSetter(int32_t limit) { gLimit = limit < 0 ? 0 : limit; }

static VEXAproperty CounterProperties[] = {
    {0, "Value", "Integer", 0, VEXA_GENERIC, VEXA_GENERIC, 0, {0}},
    {0, "Step", "Integer", 0, (VEXAproc)StepGetter, (VEXAproc)StepSetter, 4, {0}},
    {0, "Label", "String", 0, VEXA_GENERIC, VEXA_GENERIC, 8, {0}},
    {0, "Rate", "Double", 0, (VEXAproc)RateGetter, (VEXAproc)RateSetter, 0, {0}},
    {0, "Big", "Int64", 0, VEXA_GENERIC, VEXA_GENERIC, offsetof(CounterData, big), {0}},
};

static VEXAproperty CounterSharedProperties[] = {
    {0, "Limit", "Integer", 0, (VEXAproc)LimitGetter, (VEXAproc)LimitSetter, 0, {0}},
};

static VEXAmethod CounterMethods[] = {
    {(VEXAproc)CounterAdvance, 0, "Sub Advance()", 0},
    {(VEXAproc)CounterAdd, 0, "Sub Add(amount As Integer)", 0},
    {(VEXAproc)CounterTotal, 0, "Function Total() As Integer", 0},
    {(VEXAproc)CounterDescribe, 0, "Function Describe() As String", 0},
    {(VEXAproc)CounterCopy, 0, "Function Copy() As Counter", 0},
    {(VEXAproc)CounterFresh, 0, "Function Fresh() As Counter", 0},
};

static VEXAmethod CounterSharedMethods[] = {
    {(VEXAproc)CounterMake, 0, "Function Make(start As Integer) As Counter", 0},
    {(VEXAproc)CounterMade, 0, "Function Made() As Integer", 0},
};

/* Subclasses written in the language handle this event. */
static VEXAevent CounterEvents[] = {
    {"Changed(newValue As Integer)", 0},
};

static VEXAclassDefinition CounterClass = {
    VEXA_PLUGIN_VERSION, "Counter", 0, sizeof(CounterData), 0,
    (VEXAproc)CounterConstructor, (VEXAproc)CounterDestructor,
    CounterProperties, sizeof CounterProperties / sizeof CounterProperties[0],
    CounterMethods, sizeof CounterMethods / sizeof CounterMethods[0],
    CounterEvents, sizeof CounterEvents / sizeof CounterEvents[0],
    0, 0, 0, {0},
    CounterSharedProperties, sizeof CounterSharedProperties / sizeof CounterSharedProperties[0],
    CounterSharedMethods, sizeof CounterSharedMethods / sizeof CounterSharedMethods[0],
};

/* --- the module CounterTools and a background task ---------------------------- */
static volatile int32_t gTicks;

static void Tick(void *data) { ++*(volatile int32_t *)data; }

static int32_t ToolsTwice(int32_t x) { return 2 * x; }
static int32_t ToolsTicks(void) { return gTicks; }

/* A module property: its accessors take no object. */
static VEXAstring gGreeting;
static VEXAstring GreetingGetter(void) {
    rt.VEXALockString(gGreeting);
    return gGreeting;
}
static void GreetingSetter(VEXAstring text) {
    rt.VEXALockString(text);
    rt.VEXAUnlockString(gGreeting);
    gGreeting = text;
}

static VEXAproperty ToolsProperties[] = {
    {0, "Greeting", "String", 0, (VEXAproc)GreetingGetter, (VEXAproc)GreetingSetter, 0, {0}},
};

static VEXAmethod ToolsMethods[] = {
    {(VEXAproc)ToolsTwice, 0, "Function Twice(x As Integer) As Integer", 0},
    {(VEXAproc)ToolsTicks, 0, "Function Ticks() As Integer", 0},
};

static VEXAmoduleDefinition ToolsModule = {
    VEXA_PLUGIN_VERSION, "CounterTools", ToolsMethods, sizeof ToolsMethods / sizeof ToolsMethods[0],
    ToolsProperties, sizeof ToolsProperties / sizeof ToolsProperties[0], 0, 0,
};

VEXA_PLUGIN_EXPORT void VEXAPluginMain(VEXAresolver resolve) {
    if (VEXAResolveCallbacks(resolve, &rt) != 0 && !rt.PluginRegisterClass) return;
    rt.RegisterPluginVersion(VEXA_PLUGIN_VERSION);
    rt.PluginRegisterClass(&CounterClass);
    rt.PluginRegisterModule(&ToolsModule);
    rt.PluginRegisterBackgroundTask(Tick, 1, (void *)&gTicks);
}
