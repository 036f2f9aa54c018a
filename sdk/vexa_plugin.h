/* Writing a plugin DLL for Vexa in C or C++.
 *
 * A plugin is a Windows DLL (i686) that exports one routine,
 * VEXAPluginMain.  The runtime loads every plugin an application image
 * carries as a resource, calls VEXAPluginMain with a resolver, and the
 * plugin describes its classes, modules, global methods, interfaces and
 * background tasks by calling the registration routines it resolves.
 * The DLL links to nothing of the runtime: every runtime routine it uses
 * comes through the resolver, by name (VEXAResolveCallbacks below fills
 * the whole table at once).
 *
 *   #include "vexa_plugin.h"
 *   static VEXAcallbacks rt;
 *   VEXA_PLUGIN_EXPORT void VEXAPluginMain(VEXAresolver resolve) {
 *       VEXAResolveCallbacks(resolve, &rt);
 *       rt.RegisterPluginVersion(VEXA_PLUGIN_VERSION);
 *       rt.PluginRegisterClass(&myClass);
 *   }
 *
 *   i686-w64-mingw32-gcc -shared -O2 -I sdk my_plugin.c -o my_plugin.dll
 *
 * OLE: when the plugin's imports (or those of the DLLs it imports) bind
 * COM -- ole32, combase or oleaut32 -- the runtime has set OLE up on the
 * program's thread (OleInitialize) before VEXAPluginMain runs.  A plugin
 * that loads COM itself while VEXAPluginMain runs finds it set up from the
 * first call after that.  Plugins that do not touch COM leave the program
 * without it, and without the window modules it brings in.
 *
 * Records are read as 32-bit words in the order declared here.  Every
 * routine uses the C calling convention.  Objects and strings follow the
 * runtime's reference rules: arguments are borrowed, returned references
 * are new and released with VEXAUnlockObject / VEXAUnlockString.
 *
 * Composed entry-point names: compiled code reaches a plugin's routines by
 * these names (the plugin entry table):
 *   constructor / destructor          Class.__init / Class.__exit
 *   property getter / setter          Class.Property.Get / Class.Property.Set
 *   method / its assigner             Class.Method / Class.Method.Set
 *   event instance                    Class.Events.EventName
 *   module members                    Module.Member (as for classes)
 *   global method                     its whole declaration text
 * Every composed entry point takes the object first for an instance
 * member, then the method's arguments or the property's value:
 *   Class.Method(object, args...)      Class.Property.Get(object)
 *                                      Class.Property.Set(object, value)
 * Shared methods and properties of a class (version > 8) and a module's
 * members take no object: Class.Shared(args...), Module.Property.Get(),
 * Module.Property.Set(value).  For an instance property the runtime calls
 * the record's accessor with the field's offset after the object (see
 * VEXAproperty), or the generic accessor of the type for VEXA_GENERIC;
 * shared and module accessors are the entry points themselves.  The
 * compiler's declaration files (docs/compiler.md) follow the same rule.
 */
#ifndef VEXA_PLUGIN_H
#define VEXA_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_PLUGIN_EXPORT __declspec(dllexport)

/* The layout version this header describes.  It selects the method record
 * size (3 words below 7, else 4) and whether class records carry shared
 * members (above 8).  Registrations need at least: classes and class
 * extensions 3, interfaces 4. */
#define VEXA_PLUGIN_VERSION 9

typedef struct VEXAobjectHeader *VEXAobject; /* an object or array reference */
typedef struct VEXAstringRecord *VEXAstring; /* a string reference; null is "" */
typedef struct VEXAclassRecord *VEXAclass;   /* a runtime class definition */
typedef void (*VEXAproc)(void);              /* any routine, cast at the call */
typedef uint32_t VEXAboolean;                /* 0 or 1 */

/* Getter or setter word of a property record: the generic accessor of the
 * property's type over the field at the property's offset. */
#define VEXA_GENERIC ((VEXAproc)(intptr_t)-1)

/* Property flags. */
#define VEXA_PROPERTY_READ_ONLY 0x2u
#define VEXA_PROPERTY_SEEN 0x2000u /* set by the runtime once it has read the record */

/* Property record (10 words).  The accessors are called as
 *   getter(object, offset)  and  setter(object, offset, value)
 * where offset is the byte offset of the property's field in the object:
 * the class's dataOffset plus `offset` below.  A module property's and a
 * shared property's accessors are called with no object: getter() and
 * setter(value). */
typedef struct VEXAproperty {
    uint32_t group;        /* not read by the runtime */
    const char *name;
    const char *type;      /* "Integer", "String", ..., or a class name */
    uint32_t flags;        /* VEXA_PROPERTY_READ_ONLY */
    VEXAproc getter;       /* or VEXA_GENERIC */
    VEXAproc setter;       /* or VEXA_GENERIC; null for none */
    uint32_t offset;       /* the field's offset in the plugin data */
    uint32_t reserved[3];
} VEXAproperty;

/* Method record: 4 words from version 7, 3 words before (VEXAmethod6).
 * The declaration is the language's text:
 *   "Function Scale(ByRef x As Integer, factor As Double) As Boolean"
 * Methods of a class receive the object first, then the parameters. */
typedef struct VEXAmethod {
    VEXAproc function;
    VEXAproc assigner;        /* for a method that can be assigned to, or null */
    const char *declaration;
    uint32_t flags;
} VEXAmethod;

typedef struct VEXAmethod6 {
    VEXAproc function;
    VEXAproc assigner;
    const char *declaration;
} VEXAmethod6;

/* An event the class declares: "Changed(newValue As Integer) As Boolean". */
typedef struct VEXAevent {
    const char *declaration;
    uint32_t flags;
} VEXAevent;

/* A handler the class supplies for an event one of its ancestors declares. */
typedef struct VEXAeventInstance {
    const char *name;
    VEXAproc function;
} VEXAeventInstance;

/* Class record (25 words). */
typedef struct VEXAclassDefinition {
    uint32_t version;            /* VEXA_PLUGIN_VERSION */
    const char *name;
    const char *superName;       /* null or "" for none */
    uint32_t dataSize;           /* bytes of plugin data per instance */
    uint32_t dataOffset;         /* written by the runtime: where the data starts */
    VEXAproc constructor;        /* void (VEXAobject), or null */
    VEXAproc destructor;         /* void (VEXAobject), or null */
    VEXAproperty *properties;
    uint32_t propertyCount;
    void *methods;               /* VEXAmethod[] (version >= 7) or VEXAmethod6[] */
    uint32_t methodCount;
    VEXAevent *events;
    uint32_t eventCount;
    VEXAeventInstance *eventInstances;
    uint32_t eventInstanceCount;
    const char *interfaces;      /* "IFoo, IBar" or null */
    uint32_t reserved[5];
    VEXAproperty *sharedProperties; /* version > 8 */
    uint32_t sharedPropertyCount;
    void *sharedMethods;            /* version > 8 */
    uint32_t sharedMethodCount;
} VEXAclassDefinition;

/* The plugin data of an object of a class described by `def`. */
#define VEXA_CLASS_DATA(def, object, type) ((type *)((char *)(object) + (def)->dataOffset))

/* Adds members to a class that exists (a built-in one, or another
 * plugin's).  "SystemClass" names the System module's class. */
typedef struct VEXAclassExtension {
    uint32_t version;
    const char *className;
    VEXAproperty *properties;  /* routine accessors only */
    uint32_t propertyCount;
    void *methods;             /* as in VEXAclassDefinition */
    uint32_t methodCount;
    VEXAevent *events;         /* only while the class is not yet in use */
    uint32_t eventCount;
} VEXAclassExtension;

/* An interface: method declarations (the functions are not read). */
typedef struct VEXAinterfaceDefinition {
    uint32_t version;
    const char *name;
    void *methods;
    uint32_t methodCount;
} VEXAinterfaceDefinition;

/* A constant of a module: compiled code writes its value in place; the
 * runtime keeps the record only. */
typedef struct VEXAconstant {
    const char *declaration; /* "Limit As Integer" */
    const char *value;       /* "100" */
} VEXAconstant;

/* A module: methods (no object argument), properties (accessors without an
 * object; VEXA_GENERIC is not available) and constants under one name. */
typedef struct VEXAmoduleDefinition {
    uint32_t version;
    const char *name;
    void *methods;
    uint32_t methodCount;
    VEXAproperty *properties;
    uint32_t propertyCount;
    VEXAconstant *constants;
    uint32_t constantCount;
} VEXAmoduleDefinition;

/* A global method (PluginRegisterMethod), reached by its declaration. */
typedef struct VEXAglobalMethod {
    VEXAproc function;
    VEXAproc assigner;
    const char *declaration;
} VEXAglobalMethod;

/* Version 1 plugins register global methods by index into the export
 * table they gave RegisterPluginExports.  That table ends with an entry
 * whose name is null. */
typedef struct VEXAexportEntry {
    const char *name;
    VEXAproc routine;
    uint32_t flags;
} VEXAexportEntry;
typedef struct VEXAglobalMethod1 {
    uint32_t exportIndex;
    const char *declaration;
} VEXAglobalMethod1;

/* A background task: called from the runtime's event loop at most once
 * per `period` sixtieths of a second (10 when 0 or less). */
typedef void (*VEXAbackgroundProc)(void *data);

/* The resolver handed to VEXAPluginMain: the routine the runtime exports
 * under `name` (letter case ignored), or null. */
typedef VEXAproc (*VEXAresolver)(const char *name);

/* The entry point every plugin exports. */
VEXA_PLUGIN_EXPORT void VEXAPluginMain(VEXAresolver resolve);

/* --- the runtime's routines, resolved by name ----------------------------
 * Field names are the entry-point names.  Control and picture routines of
 * the windowing flavour do nothing on this console runtime and are left
 * out. */
#define VEXA_CALLBACK_LIST(X)                                                                     \
    /* registration */                                                                            \
    X(void, RegisterPluginVersion, (uint32_t version))                                            \
    X(void, RegisterPluginExports, (const VEXAexportEntry *table))                                \
    X(void, PluginRegisterClass, (VEXAclassDefinition *definition))                               \
    X(void, PluginRegisterClassExtension, (VEXAclassExtension *extension))                        \
    X(void, PluginRegisterInterface, (VEXAinterfaceDefinition *definition))                       \
    X(void, PluginRegisterModule, (VEXAmoduleDefinition *definition))                             \
    X(void, PluginRegisterMethod, (const void *record))                                           \
    X(uint32_t, PluginRegisterBackgroundTask, (VEXAbackgroundProc proc, int32_t period, void *data)) \
    X(void, PluginUnregisterBackgroundTask, (uint32_t task))                                      \
    X(void, VEXAnoImplementation, (void)) /* the placeholder of a missing routine: refused */     \
    /* strings */                                                                                 \
    X(VEXAstring, VEXABuildString, (const void *bytes, uint32_t length))                           \
    X(VEXAstring, VEXABuildStringWithEncoding, (const void *bytes, uint32_t length, uint32_t encoding)) \
    X(void, VEXALockString, (VEXAstring s))                                                       \
    X(void, VEXAUnlockString, (VEXAstring s))                                                     \
    X(uint32_t, VEXAGetStringEncoding, (VEXAstring s))                                            \
    X(void, VEXASetStringEncoding, (VEXAstring s, uint32_t encoding))                             \
    X(VEXAstring, VEXAConvertString, (VEXAstring s, uint32_t encoding))                           \
    X(const char *, StringGetCString, (VEXAstring s))                                             \
    /* objects */                                                                                 \
    X(void, VEXALockObject, (VEXAobject o))                                                       \
    X(void, VEXAUnlockObject, (VEXAobject o))                                                     \
    X(VEXAobject, PluginNewInstance, (const VEXAclassDefinition *definition))                     \
    X(VEXAobject, PluginNewOfSameClass, (VEXAobject o))                                           \
    X(VEXAboolean, pluginObjectType, (VEXAobject o, const VEXAclassDefinition *definition))       \
    /* properties by name */                                                                      \
    X(VEXAboolean, VEXAGetPropValueInt, (VEXAobject o, const char *name, int32_t *out))           \
    X(VEXAboolean, VEXAGetPropValueInt64, (VEXAobject o, const char *name, int64_t *out))         \
    X(VEXAboolean, VEXAGetPropValueUInt64, (VEXAobject o, const char *name, uint64_t *out))       \
    X(VEXAboolean, VEXAGetPropValueUInt32, (VEXAobject o, const char *name, uint32_t *out))       \
    X(VEXAboolean, VEXAGetPropValueUInt16, (VEXAobject o, const char *name, uint16_t *out))       \
    X(VEXAboolean, VEXAGetPropValueInt16, (VEXAobject o, const char *name, int16_t *out))         \
    X(VEXAboolean, VEXAGetPropValueBool, (VEXAobject o, const char *name, uint8_t *out))          \
    X(VEXAboolean, VEXAGetPropValueUInt8, (VEXAobject o, const char *name, uint8_t *out))         \
    X(VEXAboolean, VEXAGetPropValueInt8, (VEXAobject o, const char *name, int8_t *out))           \
    X(VEXAboolean, VEXAGetPropValueDouble, (VEXAobject o, const char *name, double *out))         \
    X(VEXAboolean, VEXAGetPropValueSingle, (VEXAobject o, const char *name, float *out))          \
    X(VEXAboolean, VEXAGetPropValueString, (VEXAobject o, const char *name, VEXAstring *out))     \
    X(VEXAboolean, VEXAGetPropValueObject, (VEXAobject o, const char *name, VEXAobject *out))     \
    X(VEXAboolean, VEXASetPropValueInt, (VEXAobject o, const char *name, int32_t value))          \
    X(VEXAboolean, VEXASetPropValueInt64, (VEXAobject o, const char *name, int64_t value))        \
    X(VEXAboolean, VEXASetPropValueUInt64, (VEXAobject o, const char *name, uint64_t value))      \
    X(VEXAboolean, VEXASetPropValueUInt32, (VEXAobject o, const char *name, uint32_t value))      \
    X(VEXAboolean, VEXASetPropValueUInt16, (VEXAobject o, const char *name, uint32_t value))      \
    X(VEXAboolean, VEXASetPropValueInt16, (VEXAobject o, const char *name, int32_t value))        \
    X(VEXAboolean, VEXASetPropValueBool, (VEXAobject o, const char *name, uint32_t value))        \
    X(VEXAboolean, VEXASetPropValueUInt8, (VEXAobject o, const char *name, uint32_t value))       \
    X(VEXAboolean, VEXASetPropValueInt8, (VEXAobject o, const char *name, int32_t value))         \
    X(VEXAboolean, VEXASetPropValueDouble, (VEXAobject o, const char *name, double value))        \
    X(VEXAboolean, VEXASetPropValueSingle, (VEXAobject o, const char *name, float value))         \
    X(VEXAboolean, VEXASetPropValueString, (VEXAobject o, const char *name, VEXAstring value))     \
    X(VEXAboolean, VEXASetPropValueObject, (VEXAobject o, const char *name, VEXAobject value))     \
    /* methods */                                                                                 \
    X(VEXAproc, VEXALoadObjectMethod, (VEXAobject o, const char *declaration))                    \
    X(VEXAproc, VEXALoadGlobalMethod, (const char *module, const char *declaration))              \
    X(int32_t, VEXACountClassMethods, (VEXAclass cls))                                            \
    X(VEXAboolean, VEXAGetClassMethod, (VEXAclass cls, int32_t index, VEXAstring *declaration, VEXAproc *function)) \
    X(int32_t, VEXACountClassProperties, (VEXAclass cls))                                         \
    X(VEXAboolean, VEXAGetClassProperty, (VEXAclass cls, int32_t index, VEXAstring *declaration, VEXAproc *getter, VEXAproc *setter)) \
    /* environment */                                                                             \
    X(int32_t, VEXAGetRuntimeVersion, (void))                                                     \
    X(VEXAboolean, VEXAInDebugMode, (void))                                                       \
    X(void, VEXAYieldToRuntime, (void))                                                           \
    X(uint32_t, VEXAGetStackLimit, (void))                                                        \
    X(void, VEXASetStackLimit, (uint32_t limit))                                                  \
    X(int32_t, VEXAGetWin32Charset, (void))                                                       \
    X(VEXAstring, VEXAStripAmpersands, (VEXAstring s))                                            \
    X(VEXAobject, VEXAGetProjectFolder, (void))

#define VEXA_CALLBACK_FIELD(result, name, params) result(*name) params;
typedef struct VEXAcallbacks {
    VEXA_CALLBACK_LIST(VEXA_CALLBACK_FIELD)
} VEXAcallbacks;
#undef VEXA_CALLBACK_FIELD

/* Fills `out` through the resolver; returns the number of names the
 * runtime did not answer (their fields are null). */
static inline int VEXAResolveCallbacks(VEXAresolver resolve, VEXAcallbacks *out) {
    int missing = 0;
#define VEXA_CALLBACK_RESOLVE(result, name, params)                         \
    out->name = (result(*) params)resolve(#name);                           \
    if (!out->name) ++missing;
    VEXA_CALLBACK_LIST(VEXA_CALLBACK_RESOLVE)
#undef VEXA_CALLBACK_RESOLVE
    return missing;
}

#ifdef __cplusplus
}
#endif

#endif /* VEXA_PLUGIN_H */
