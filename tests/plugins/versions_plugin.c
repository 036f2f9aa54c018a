/* A plugin of an old layout version (PLUGIN_VERSION 1 or 2): version 1
 * registers a global method by index into its export table, version 2's
 * global methods are ignored, and neither may register classes (3 and up). */
#include "vexa_plugin.h"

#define STR2(x) #x
#define STR(x) STR2(x)

static int32_t Quadruple(int32_t x) { return 4 * x; }
static int32_t Other(int32_t x) { return x; }

static VEXAexportEntry Exports[] = {
    {"Other", (VEXAproc)Other, 0},
    {"Quadruple", (VEXAproc)Quadruple, 0},
    {0, 0, 0},
};

__attribute__((unused)) static VEXAglobalMethod1 ByIndex = {1, "Function Quadruple" STR(PLUGIN_VERSION) "(x As Integer) As Integer"};
__attribute__((unused)) static VEXAglobalMethod1 PastTheEnd = {7, "Function Beyond(x As Integer) As Integer"};
__attribute__((unused)) static VEXAglobalMethod Direct = {(VEXAproc)Quadruple, 0,
                                  "Function Direct" STR(PLUGIN_VERSION) "(x As Integer) As Integer"};
static VEXAclassDefinition TooOld = {PLUGIN_VERSION, "TooOld" STR(PLUGIN_VERSION), 0, 4, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, {0}, 0, 0, 0, 0};

VEXA_PLUGIN_EXPORT void VEXAPluginMain(VEXAresolver resolve) {
    void (*version)(uint32_t) = (void (*)(uint32_t))resolve("RegisterPluginVersion");
    void (*exports)(const VEXAexportEntry *) = (void (*)(const VEXAexportEntry *))resolve("registerpluginexports");
    void (*method)(const void *) = (void (*)(const void *))resolve("PluginRegisterMethod");
    void (*cls)(VEXAclassDefinition *) = (void (*)(VEXAclassDefinition *))resolve("PluginRegisterClass");
    version(PLUGIN_VERSION);
    exports(Exports);
#if PLUGIN_VERSION == 1
    method(&ByIndex);
    method(&PastTheEnd);
#else
    method(&Direct);
#endif
    cls(&TooOld);
}
