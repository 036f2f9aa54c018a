/* A plugin whose registrations exercise the runtime's checks: declaration
 * texts with each error, a method without its routine, events declared
 * twice, two classes that name each other as superclass, a subclass
 * registered before its superclass, interfaces (one unknown) and a global
 * method. */
#include "vexa_plugin.h"

static VEXAcallbacks rt;

static int32_t Good(VEXAobject self) { (void)self; return 42; }
static int32_t Unused(VEXAobject self) { (void)self; return 0; }

/* --- declaration texts ------------------------------------------------------ */
static VEXAmethod DeclMethods[] = {
    {(VEXAproc)Unused, 0, "Function (x As Integer) As Integer", 0},  /* no name */
    {(VEXAproc)Unused, 0, "Sub Reset() As Integer", 0},              /* a Sub with a result */
    {(VEXAproc)Unused, 0, "Function Super Size() As Integer", 0},    /* Super without "." */
    {(VEXAproc)Unused, 0, "Function Size(x As Gizmo) As Integer", 0}, /* unknown type */
    {(VEXAproc)Unused, 0, "Function Count(x As Integer", 0},         /* unclosed list */
    {0, 0, "Function Missing() As Integer", 0},                       /* no routine */
    {0, 0, "Function Placeholder() As Integer", 0},                   /* the runtime's placeholder */
    {(VEXAproc)Good, 0, "Function Good() As Integer", 0},
};

/* --- events ------------------------------------------------------------------- */
static VEXAevent TwiceEvents[] = {
    {"Ping()", 0},
    {"Done(ok As Boolean)", 0},
    {"PING(n As Integer)", 0},
};

/* --- interfaces --------------------------------------------------------------- */
static VEXAmethod ShapeMethods[] = {
    {0, 0, "Function Good() As Integer", 0},
};
static VEXAinterfaceDefinition Shape = {VEXA_PLUGIN_VERSION, "IShape", ShapeMethods, 1};

static VEXAclassDefinition Decl = {
    VEXA_PLUGIN_VERSION, "DeclTest", 0, 4, 0, 0, 0, 0, 0,
    DeclMethods, sizeof DeclMethods / sizeof DeclMethods[0],
    TwiceEvents, sizeof TwiceEvents / sizeof TwiceEvents[0], 0, 0,
    "IShape, INoSuchInterface", {0}, 0, 0, 0, 0,
};

/* --- superclasses --------------------------------------------------------------- */
static VEXAclassDefinition Egg = {VEXA_PLUGIN_VERSION, "Egg", "Hen", 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0}, 0, 0, 0, 0};
static VEXAclassDefinition Hen = {VEXA_PLUGIN_VERSION, "Hen", "Egg", 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0}, 0, 0, 0, 0};

static VEXAproperty ParentProperties[] = {
    {0, "Level", "Integer", 0, VEXA_GENERIC, VEXA_GENERIC, 4, {0}},
};
static VEXAproperty ChildProperties[] = {
    {0, "Depth", "Integer", 0, VEXA_GENERIC, VEXA_GENERIC, 0, {0}},
};
static VEXAclassDefinition Child = {
    VEXA_PLUGIN_VERSION, "Child", "Parent", 4, 0, 0, 0, ChildProperties, 1, 0, 0, 0, 0, 0, 0, 0, {0}, 0, 0, 0, 0};
static VEXAclassDefinition Parent = {
    VEXA_PLUGIN_VERSION, "Parent", 0, 8, 0, 0, 0, ParentProperties, 1, 0, 0, 0, 0, 0, 0, 0, {0}, 0, 0, 0, 0};

/* --- a global method ------------------------------------------------------------ */
static int32_t Triple(int32_t x) { return 3 * x; }
static VEXAglobalMethod TripleMethod = {(VEXAproc)Triple, 0, "Function Triple(x As Integer) As Integer"};

/* --- a class extension of the System module, and of no class at all -------------- */
static int32_t Answer(VEXAobject self) { (void)self; return 42; }
static VEXAmethod SystemMethods[] = {{(VEXAproc)Answer, 0, "Function Answer() As Integer", 0}};
static VEXAclassExtension SystemExtension = {VEXA_PLUGIN_VERSION, "SystemClass", 0, 0, SystemMethods, 1, 0, 0};
static VEXAclassExtension NowhereExtension = {VEXA_PLUGIN_VERSION, "NoSuchClass", 0, 0, SystemMethods, 1, 0, 0};

/* --- background tasks: the first is unregistered before it runs -------------------- */
static int32_t taskRuns[2];
static uint32_t taskNumbers[2];
static void Count(void *data) { ++*(int32_t *)data; }
VEXA_PLUGIN_EXPORT int32_t TaskRuns(int32_t which) { return taskRuns[which]; }
VEXA_PLUGIN_EXPORT uint32_t TaskNumber(int32_t which) { return taskNumbers[which]; }

/* What VEXAPluginMain saw: callbacks the resolver did not answer, and
 * whether an instance could be made while the plugin was still loading
 * (it cannot: its classes are processed after every plugin is loaded). */
static int missingCallbacks = -1;
static VEXAobject madeWhileLoading;
VEXA_PLUGIN_EXPORT int32_t MissingCallbacks(void) { return missingCallbacks; }
VEXA_PLUGIN_EXPORT int32_t MadeWhileLoading(void) { return madeWhileLoading != 0; }

/* The offsets the runtime wrote, for the image to read back. */
VEXA_PLUGIN_EXPORT uint32_t ChildDataOffset(void) { return Child.dataOffset; }
VEXA_PLUGIN_EXPORT uint32_t ParentDataOffset(void) { return Parent.dataOffset; }

VEXA_PLUGIN_EXPORT void VEXAPluginMain(VEXAresolver resolve) {
    missingCallbacks = VEXAResolveCallbacks(resolve, &rt);
    DeclMethods[6].function = rt.VEXAnoImplementation;
    rt.RegisterPluginVersion(VEXA_PLUGIN_VERSION);
    rt.PluginRegisterInterface(&Shape);
    rt.PluginRegisterClass(&Decl);
    rt.PluginRegisterClass(&Egg);
    rt.PluginRegisterClass(&Hen);
    rt.PluginRegisterClass(&Child);
    rt.PluginRegisterClass(&Parent);
    rt.PluginRegisterMethod(&TripleMethod);
    rt.PluginRegisterClassExtension(&SystemExtension);
    rt.PluginRegisterClassExtension(&NowhereExtension);
    taskNumbers[0] = rt.PluginRegisterBackgroundTask(Count, 1, &taskRuns[0]);
    taskNumbers[1] = rt.PluginRegisterBackgroundTask(Count, 1, &taskRuns[1]);
    rt.PluginUnregisterBackgroundTask(taskNumbers[0]);
    rt.PluginUnregisterBackgroundTask(999); /* unknown: ignored */
    madeWhileLoading = rt.PluginNewInstance(&Parent);
}
