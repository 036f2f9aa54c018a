/* The plugin of bench_plugins: 1,000 classes (each with a property, two
 * methods and an event, superclasses forming a tree) and one method that
 * the call benchmark times. */
#include "vexa_plugin.h"

#define CLASSES 1000

static VEXAcallbacks rt;
static char names[CLASSES][16];
static VEXAclassDefinition classes[CLASSES];

static int32_t Get(VEXAobject self) { (void)self; return 0; }
static void Put(VEXAobject self, int32_t v) { (void)self; (void)v; }

static VEXAproperty properties[] = {{0, "Level", "Integer", 0, VEXA_GENERIC, VEXA_GENERIC, 0, {0}}};
static VEXAmethod methods[] = {
    {(VEXAproc)Get, 0, "Function Get() As Integer", 0},
    {(VEXAproc)Put, 0, "Sub Put(v As Integer)", 0},
};
static VEXAevent events[] = {{"Changed(v As Integer)", 0}};

/* The routine the call benchmark times, also exported under its own name
 * so that the image can bind it directly as a library routine. */
VEXA_PLUGIN_EXPORT int32_t BenchMix(VEXAobject self, int32_t x) {
    (void)self;
    return x * 31 + (x >> 3);
}
static VEXAmethod benchMethods[] = {{(VEXAproc)BenchMix, 0, "Function Mix(x As Integer) As Integer", 0}};
static VEXAclassDefinition benchClass = {VEXA_PLUGIN_VERSION, "BenchCalls", 0, 4, 0, 0, 0, 0, 0,
                                         benchMethods, 1, 0, 0, 0, 0, 0, {0}, 0, 0, 0, 0};

static void Name(char *out, int i) {
    const char *prefix = "Bench";
    int n = 0;
    while (*prefix) out[n++] = *prefix++;
    out[n++] = (char)('0' + i / 1000 % 10);
    out[n++] = (char)('0' + i / 100 % 10);
    out[n++] = (char)('0' + i / 10 % 10);
    out[n++] = (char)('0' + i % 10);
    out[n] = 0;
}

VEXA_PLUGIN_EXPORT void VEXAPluginMain(VEXAresolver resolve) {
    int i;
    VEXAResolveCallbacks(resolve, &rt);
    rt.RegisterPluginVersion(VEXA_PLUGIN_VERSION);
    for (i = 0; i < CLASSES; ++i) Name(names[i], i);
    for (i = 0; i < CLASSES; ++i) {
        VEXAclassDefinition *c = &classes[i];
        c->version = VEXA_PLUGIN_VERSION;
        c->name = names[i];
        c->superName = i > 0 ? names[(i - 1) / 2] : 0;
        c->dataSize = 4;
        c->properties = properties;
        c->propertyCount = 1;
        c->methods = methods;
        c->methodCount = 2;
        c->events = events;
        c->eventCount = 1;
        rt.PluginRegisterClass(c);
    }
    rt.PluginRegisterClass(&benchClass);
}
