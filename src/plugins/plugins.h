// Plugins: DLLs carried by the application image as resources, loaded at
// start-up, that add classes, modules, global methods, interfaces and
// background tasks through registration routines, and reach the runtime
// through the VEXA callbacks (sdk/vexa_plugin.h is the plugin's side).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "object/descriptor.h"
#include "vexa_plugin.h"

namespace vexa {

// Resource types of plugins in the image: a UTF-16 path ('VXPx') or a
// name-prefixed DLL ('VXPl').
constexpr uint32_t kPluginPathResource = 0x56585078;      // 'VXPx'
constexpr uint32_t kPluginEmbeddedResource = 0x5658506C;  // 'VXPl'

struct PluginResource {
    uint32_t type;
    uint16_t id;
    const uint8_t *data;
    uint32_t size;
};

inline bool IsPluginResource(uint32_t type) {
    return type == kPluginPathResource || type == kPluginEmbeddedResource;
}

// Loads the plugins among `resources` in order, calls each one's
// VEXAPluginMain, then processes every plugin class.  Runs once; later
// calls do nothing.
void InstallPlugins(const PluginResource *resources, size_t count);

// True once at least one plugin has been loaded.
bool PluginsInstalled();

// At exit: frees the plugins loaded from temporary copies and deletes the
// copies.
void UnloadPlugins();

// The plugin entry table (built on first use): the routine of a composed
// name, or null after the runtime error report "can't find plugin method".
void *LookupPluginEntry(const char *name);

// The plugin class whose converted definition is `cls`, or null.
const VEXAclassDefinition *PluginDefinitionOfClass(VexaClassDefinition *cls);
// The descriptor made from a plugin's class record, or null.
ObjectDefinition *PluginDescriptorOfDefinition(const VEXAclassDefinition *definition);
ObjectDefinition *PluginDescriptorOfClass(VexaClassDefinition *cls);

// Module and global method lookup for VEXALoadGlobalMethod.
ObjectDefinition *FindPluginModule(const char *name);
void *FindGlobalMethodByDeclaration(const char *declaration);

// A descriptor's method items matching a declaration (name, parameter types
// and result), searching the class and then its ancestors.
void *FindMethodByDeclaration(ObjectDefinition *defn, const char *declaration);

// The class descriptor of `name` among built-in and plugin classes.
ObjectDefinition *FindAnyClassDescriptor(const std::string &name);

// Report source of the plugin interface's runtime error reports.
inline constexpr const char *kPluginSource = "Common/plugin";

// Forgets every plugin record, class, module, task and the entry table:
// for unit tests that load plugins more than once.  Loaded DLLs stay.
void ResetPluginsForTesting();
// Loads one plugin module as installation does (for unit tests).
bool LoadPluginForTesting(const char16_t *path, const char *name);
void ProcessPluginClassesForTesting();

}  // namespace vexa

extern "C" {
void *RuntimeLookupPluginEntrypoint(VexaString *name);
void RuntimeAllocatePluginEntrypointsTable(void);
void Win32InstallPlugins(int32_t value);
VexaClassDefinition *RuntimeLookupPluginClass(VexaString *name, int32_t expectedSize);
void *RuntimeBindPluginEntrypoint(VexaString *name);
int32_t RuntimePluginsMissing(void);
void VEXAnoImplementation(void);

void RegisterPluginVersion(uint32_t version);
void RegisterPluginExports(const VEXAexportEntry *table);
void PluginRegisterClass(VEXAclassDefinition *definition);
void PluginRegisterClassExtension(VEXAclassExtension *extension);
void PluginRegisterInterface(VEXAinterfaceDefinition *definition);
void PluginRegisterModule(VEXAmoduleDefinition *definition);
void PluginRegisterMethod(const void *record);
uint32_t PluginRegisterBackgroundTask(VEXAbackgroundProc proc, int32_t period, void *data);
void PluginUnregisterBackgroundTask(uint32_t task);

VexaObject *PluginNewInstance(const VEXAclassDefinition *definition);
VexaObject *PluginNewOfSameClass(VexaObject *object);
uint32_t pluginObjectType(VexaObject *object, const VEXAclassDefinition *definition);

#define VEXA_PROPERTY_BY_NAME(Name, T)                                              \
    uint32_t VEXAGetPropValue##Name(VexaObject *object, const char *name, T *out); \
    uint32_t VEXASetPropValue##Name(VexaObject *object, const char *name, T value);
VEXA_PROPERTY_BY_NAME(Int, int32_t)
VEXA_PROPERTY_BY_NAME(Int64, int64_t)
VEXA_PROPERTY_BY_NAME(Double, double)
VEXA_PROPERTY_BY_NAME(Single, float)
VEXA_PROPERTY_BY_NAME(String, VexaString *)
VEXA_PROPERTY_BY_NAME(Object, VexaObject *)
#undef VEXA_PROPERTY_BY_NAME
uint32_t VEXAGetPropValueUInt64(VexaObject *object, const char *name, uint64_t *out);
uint32_t VEXASetPropValueUInt64(VexaObject *object, const char *name, uint64_t value);
uint32_t VEXAGetPropValueUInt32(VexaObject *object, const char *name, uint32_t *out);
uint32_t VEXASetPropValueUInt32(VexaObject *object, const char *name, uint32_t value);
uint32_t VEXAGetPropValueUInt16(VexaObject *object, const char *name, uint16_t *out);
uint32_t VEXASetPropValueUInt16(VexaObject *object, const char *name, uint32_t value);
uint32_t VEXAGetPropValueInt16(VexaObject *object, const char *name, int16_t *out);
uint32_t VEXASetPropValueInt16(VexaObject *object, const char *name, int32_t value);
uint32_t VEXAGetPropValueBool(VexaObject *object, const char *name, uint8_t *out);
uint32_t VEXASetPropValueBool(VexaObject *object, const char *name, uint32_t value);
uint32_t VEXASetPropValueUInt8(VexaObject *object, const char *name, uint32_t value);
uint32_t VEXAGetPropValueInt8(VexaObject *object, const char *name, int8_t *out);
uint32_t VEXASetPropValueInt8(VexaObject *object, const char *name, int32_t value);
#define VEXA_WORD_BY_NAME(Name)                                                            \
    uint32_t VEXAGetPropValue##Name(VexaObject *object, const char *name, uint32_t *out); \
    uint32_t VEXASetPropValue##Name(VexaObject *object, const char *name, uint32_t value);
VEXA_WORD_BY_NAME(Ptr)
VEXA_WORD_BY_NAME(CString)
VEXA_WORD_BY_NAME(WString)
VEXA_WORD_BY_NAME(PString)
VEXA_WORD_BY_NAME(CFStringRef)
VEXA_WORD_BY_NAME(OSType)
#undef VEXA_WORD_BY_NAME

void *VEXALoadObjectMethod(VexaObject *object, const char *declaration);
void *VEXALoadGlobalMethod(const char *module, const char *declaration);
int32_t VEXACountClassMethods(VexaClassDefinition *cls);
uint32_t VEXAGetClassMethod(VexaClassDefinition *cls, int32_t index, VexaString **declaration, void **function);
int32_t VEXACountClassProperties(VexaClassDefinition *cls);
uint32_t VEXAGetClassProperty(VexaClassDefinition *cls, int32_t index, VexaString **declaration, void **getter,
                              void **setter);

int32_t VEXAGetRuntimeVersion(void);
uint32_t VEXAInDebugMode(void);
void VEXAYieldToRuntime(void);
uint32_t VEXAGetStackLimit(void);
void VEXASetStackLimit(uint32_t limit);
VexaString *VEXAStripAmpersands(VexaString *s);
VexaObject *VEXAGetProjectFolder(void);
}
