// Descriptors of built-in classes and modules (ObjectDefinition) and the
// static tables they are built from.
//
// A built-in class is written as static tables plus one descriptor object:
//
//   const IntrinsicPropertyEntry kFooProperties[] = {...};
//   const IntrinsicClassTables kFooTables = {.className = "Foo", ...};
//   ObjectDefinition gFooDescriptor{&kFooTables};
//   ObjectDefinition *FooDescriptor() { return BuildIntrinsicDescriptor(gFooDescriptor); }
//
// The descriptor object is constant-initialised, so a table may name a
// class type by the descriptor's address before the descriptor is built;
// whoever needs the class's name builds it on demand.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "object/class_definition.h"

namespace vexa {

// --- types named by the static tables --------------------------------------

enum TypeKind : uint32_t {
    kTypePrimitive = 0,
    kTypeArray = 1,
    kTypeObject = 2,  // read like kTypeClass: the record is a descriptor
    kTypeClass = 3,   // the record is the class's ObjectDefinition itself
    kTypeNamedClass = 4,  // a class named by text, for a class on a floor the table cannot see
};

struct TypeRef {
    uint32_t kind;
};

struct PrimitiveTypeRef : TypeRef {
    const char *name;
    constexpr explicit PrimitiveTypeRef(const char *typeName) : TypeRef{kTypePrimitive}, name(typeName) {}
};

// A class known only by its name: "o<name>" in signatures, like a class
// record of that class.
struct NamedClassTypeRef : TypeRef {
    const char *name;
    constexpr explicit NamedClassTypeRef(const char *className) : TypeRef{kTypeNamedClass}, name(className) {}
};

struct ArrayTypeRef : TypeRef {
    const TypeRef *element;
    int32_t dimensions;
    constexpr ArrayTypeRef(const TypeRef *elementType, int32_t dims)
        : TypeRef{kTypeArray}, element(elementType), dimensions(dims) {}
};

// --- static table rows ---------------------------------------------------

struct HookItem;
struct ObjectDefinition;

enum ParamFlags : uint32_t {
    kParamByRef = 0x1,
    kParamHasDefault = 0x100,
};

struct IntrinsicParamEntry {
    const char *name;
    const TypeRef *type;  // null: Variant
    uint32_t flags;
    union {
        int32_t integer;   // Integer, Color, Boolean (0/1)
        const char *text;  // String; null for the empty string / Nil
    } defaultValue;
    uint32_t paramArray;  // 1: ParamArray
    uint32_t reserved[3];
};
static_assert(sizeof(IntrinsicParamEntry) == 8 * 4, "parameter rows are 8 words");

enum ExtensionKind : uint32_t {
    kExtendsFirst = 1,   // first parameter is an "Extends" parameter
    kAssignsLast = 2,    // last parameter is an "Assigns" parameter
};

// The field list as documented adds up to 22 words against a stated size
// of 21; the second reserved block is one word shorter here.  No field is
// read from a position that differs.
struct IntrinsicMethodEntry {
    const char *name = nullptr;
    const TypeRef *result = nullptr;  // null: no result
    const IntrinsicParamEntry *params = nullptr;
    int32_t paramCount = 0;
    void *function = nullptr;
    const char *entryName = nullptr;
    uint32_t reserved1[5] = {};
    void *assigner = nullptr;
    const char *assignerName = nullptr;
    uint32_t reserved2[5] = {};
    uint32_t extensionKind = 0;
    uint32_t flags = 0;
    uint32_t reserved3 = 0;
};
static_assert(sizeof(IntrinsicMethodEntry) == 21 * 4, "method rows are 21 words");

struct IntrinsicPropertyEntry {
    uint32_t flags;
    const char *name;
    const TypeRef *type;
    void *getter;
    const char *getterName;
    void *setter;  // null: read-only
    const char *setterName;
    uint32_t fieldOffset;  // for the generic accessors; 0 otherwise
    uint32_t reserved;
};
static_assert(sizeof(IntrinsicPropertyEntry) == 9 * 4, "property rows are 9 words");

struct IntrinsicEventEntry {
    uint32_t flags;
    const char *name;
    const char *parameters;  // declaration text of the parameters
    const char *resultType;  // type name, null for none
    HookItem *hookItem;      // filled in when the descriptor is built
    uint32_t reserved;
};
static_assert(sizeof(IntrinsicEventEntry) == 6 * 4, "event rows are 6 words");

// A handler this class supplies for an event declared by an ancestor.
struct IntrinsicHookInstanceEntry {
    const char *eventName;
    void *handler;
};

struct IntrinsicCodeRow {
    void *function = nullptr;
    const char *entryName = nullptr;
};

template <class T>
struct TableRef {
    T *rows = nullptr;
    int32_t count = 0;
    constexpr TableRef() = default;
    template <size_t N>
    constexpr TableRef(T (&array)[N]) : rows(array), count(int32_t(N)) {}
    T *begin() const { return rows; }
    T *end() const { return rows + count; }
};

// Everything a descriptor getter needs.
struct IntrinsicClassTables {
    const char *className = nullptr;
    ObjectDefinition *super = nullptr;  // null for a root class or a module
    uint32_t objectSize = 0;            // 0 for a module
    uint8_t visibility[2] = {};
    bool isInterface = false;
    IntrinsicCodeRow initializer = {};
    IntrinsicCodeRow finalizer = {};
    TableRef<const IntrinsicMethodEntry> methods = {};
    TableRef<const IntrinsicPropertyEntry> properties = {};
    TableRef<IntrinsicEventEntry> events = {};  // receives the hook-item pointers
    TableRef<ObjectDefinition *const> interfaces = {};
    TableRef<const IntrinsicHookInstanceEntry> hookInstances = {};
    // When set, the getter converts the class at once and keeps the
    // definition here (classes the runtime itself instantiates).
    ClassDefinition **keepDefinition = nullptr;
};

// --- descriptor items ----------------------------------------------------

// Attributes decoded from a property row's flags.
enum PropertyAttributes : uint32_t {
    kPropertyPublic = 0x1,
    kPropertySecond = 0x2,
    kPropertyThird = 0x4,
    kPropertyReadOnly = 0x8,
};

enum PropertyItemKind : uint32_t {
    kPropertyItemTable = 0,   // takes a slot in the property table
    kPropertyItemNoSlot = 3,  // takes none
};

struct PropertyItem {
    VexaString *name;
    const TypeRef *type;
    uint32_t attributes;          // PropertyAttributes
    uint32_t extendedAttributes;  // the second attribute word
    void *getter;
    const char *getterName;
    void *setter;
    const char *setterName;
    uint32_t fieldOffset;
    int32_t mPropertyTableIndex;
    uint32_t kind;  // PropertyItemKind
    PropertyItem *next;
};

struct MethodItem {
    VexaString *name;
    VexaString *declaration;
    VexaString *resultSignature;
    IntrinsicMethodEntry entry;  // the row's 21 words, flags included
    MethodItem *next;
};

struct HookItem {
    VexaString *name;
    VexaString *parameters;
    VexaString *resultType;
    int32_t slotIndex;  // -1 until the class is converted
    HookItem *next;
};

struct HookInstance {
    VexaString *eventName;
    int32_t slotIndex;  // -1 until resolved by conversion
    void *handler;
    HookInstance *next;
};

struct InterfaceItem {
    ObjectDefinition *iface;
    void **methodMap;  // slot 0 unused, slots 1..n the implementations
    int32_t mapSize;   // n + 1
    uint32_t generation;
    InterfaceItem *next;
};

struct CodeRef {
    void *toc;
    const char *name;
    uint8_t flag;
    uint32_t reserved[4];
};

// The descriptor.  Field order follows the documented record; the last two
// fields are this implementation's own.
struct ObjectDefinition : TypeRef {
    uint8_t built = 0;
    uint8_t flags[2] = {};
    uint32_t reservedWord = 0;
    uint8_t reservedFlag = 0;
    PropertyItem *properties = nullptr;
    ObjectDefinition *super = nullptr;
    VexaString *className = nullptr;  // ASCII
    uint8_t visibility[2] = {};
    int32_t mPropertyTableSize = 0;
    uint32_t objectSize = sizeof(VexaObject);
    VexaString *secondName = nullptr;
    MethodItem *methods = nullptr;
    HookItem *hooks = nullptr;
    HookInstance *hookInstances = nullptr;
    void *menuHandlers = nullptr;  // always empty on this platform
    InterfaceItem *interfaces = nullptr;
    uint8_t isInterface = 0;
    CodeRef initializer = {};
    CodeRef finalizer = {};

    const IntrinsicClassTables *tables = nullptr;
    uint32_t indexGeneration = 0;  // registry generation of mPropertyTableSize

    constexpr explicit ObjectDefinition(const IntrinsicClassTables *source = nullptr)
        : TypeRef{kTypeClass}, tables(source) {}
    ObjectDefinition(const ObjectDefinition &) = delete;
    ObjectDefinition &operator=(const ObjectDefinition &) = delete;
};

// The descriptor a kind 2 or 3 type names; null for other kinds.
inline ObjectDefinition *ClassOfType(const TypeRef *type) {
    if (!type || (type->kind != kTypeClass && type->kind != kTypeObject)) return nullptr;
    return const_cast<ObjectDefinition *>(static_cast<const ObjectDefinition *>(type));
}

// A routine's address for a table row.
template <class F>
inline void *Code(F *routine) {
    return reinterpret_cast<void *>(routine);
}

// The getter's work: builds defn from its tables on the first call and
// returns it.  Descriptors without tables are returned as they are.
ObjectDefinition *BuildIntrinsicDescriptor(ObjectDefinition &defn);

// Every descriptor built from its tables so far, in build order.  Built
// descriptors live for the process, registered or not (a superclass, an
// interface or a parameter's class may be built without being registered).
const std::vector<ObjectDefinition *> &BuiltDescriptors();

// A property row's flags as PropertyAttributes and the second attribute word.
struct DecodedPropertyFlags {
    uint32_t attributes;
    uint32_t extendedAttributes;
};
DecodedPropertyFlags DecodePropertyFlags(uint32_t flags, bool hasSetter);

// The declaration text of a method row (see the method item).
VexaString *ComposeDeclaration(const IntrinsicMethodEntry &entry, VexaString *stored = nullptr);

// Message sources of the class registry's reports.
inline constexpr const char *kDefinitionSource = "Common/Object Model/ObjectDefinition";
inline constexpr const char *kObjectsSource = "Common/objects";

}  // namespace vexa
