// The VEXA callbacks plugins call: objects, properties and methods by name,
// class introspection and facts about the runtime.
#include <cstring>
#include <string>

#include "app/background_task.h"
#include "app/scheduler.h"
#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "platform/platform_system.h"
#include "plugins/plugin_declaration.h"
#include "plugins/plugins.h"
#include "process/exports.h"
#include "process/state.h"
#include "strings/string_records.h"
#include "values/variant_boxes.h"

#ifndef VEXA_RUNTIME_VERSION_NUMBER
#define VEXA_RUNTIME_VERSION_NUMBER 0
#endif

namespace vexa {

namespace {

// Copies a runtime string's bytes into a std::string. A null string gives an empty one, so callers
// can concatenate the result without a check.
std::string TextOf(VexaString *s) { return s ? std::string(StringBytes(s), StringLength(s)) : std::string(); }

// Compares a runtime string with a C name, ignoring case. The C name is wrapped in a temporary
// UTF-8 runtime string, which StringRef releases on return.
bool SameName(VexaString *a, const char *b) {
    StringRef key(StringCreate(b, uint32_t(std::strlen(b)), VEXA_ENC_UTF8));
    return StringEqualsNoCase(a, key.get());
}

// A property found by name: its accessors take (object, offset[, value]).
struct FoundProperty {
    // Called as getter(object, offset), with the return type chosen from the signature. It is null
    // when the property cannot be read, and GetByName then skips straight to the method fallback.
    void *getter = nullptr;
    void *setter = nullptr;
    // Passed back to both getter and setter, so one accessor can serve many fields.
    uint32_t offset = 0;
    // The type code that ReadProperty and WriteProperty switch on, such as "s", "f8", "i2", "e" or
    // "b". A code starting with "o" or "a" means an object.
    std::string signature;
};

// The descriptor behind a class: a plugin class's, or a built-in one's
// (where class extensions put their items).
ObjectDefinition *DescriptorOf(VexaClassDefinition *cls) {
    // A plugin class's own descriptor comes first. Otherwise a built-in definition with the same
    // name counts only if converting it gives back this very class, so a different class that
    // shares the name is not taken.
    if (ObjectDefinition *d = PluginDescriptorOfClass(cls)) return d;
    ObjectDefinition *d = FindIntrinsicClass(cls->name);
    return d && ConvertDefinition(d) == cls ? d : nullptr;
}

// Looks up a property by name, ignoring case. Slot entries of the object's runtime class are
// searched first, then slotless items on descriptors. Returns false for a null class or a null
// name, and out is untouched on failure.
bool FindProperty(VexaObject *object, const char *name, FoundProperty &out) {
    VexaClassDefinition *cls = RuntimeClassOf(object);
    if (!cls || !name) return false;
    // Only the runtime class's own table is scanned here, and the first entry whose name matches
    // wins.
    for (int32_t i = 0; i < cls->propertyCount; ++i) {
        const VexaPropertyEntry &p = cls->properties[i];
        if (!SameName(p.name, name)) continue;
        out = {p.getter, p.setter, p.fieldOffset, TextOf(p.signature)};
        return true;
    }
    // Items that take no property slot (plugin properties) live on the
    // descriptors of the class and its ancestors.
    for (VexaClassDefinition *c = cls; c; c = c->super) {
        ObjectDefinition *d = DescriptorOf(c);
        if (!d) continue;
        for (; d; d = d->super)
            for (PropertyItem *item = d->properties; item; item = item->next) {
                // Items that take a slot are skipped here, since they are reached through the
                // class table above.
                if (item->kind != kPropertyItemNoSlot || !SameName(item->name, name)) continue;
                out = {item->getter, item->setter, item->fieldOffset, TypeSignature(item->type)};
                return true;
            }
        break;
    }
    return false;
}

// What a caller asks for.
enum class Kind { Integer, Unsigned, Boolean, Real, String, Object, Word };

struct Requested {
    Kind kind;
    const char *typeName;  // as a declaration writes it, for the method fallback
};

// A value as read, before conversion.
struct Value {
    // Tells which member holds the value. None means nothing was read.
    enum { None, Integer, Real, String, Object } kind = None;
    int64_t integer = 0;
    double real = 0;
    VexaString *string = nullptr;  // owned
    VexaObject *object = nullptr;  // owned
    // Releases whatever string or object the Value still holds. Deliver clears a member when it
    // hands that member to the caller, so it is not released twice.
    ~Value() {
        RuntimeUnlockString(string);
        RuntimeUnlockObject(object);
    }
};

template <class R>
R CallGetter(void *getter, VexaObject *object, uint32_t offset) {
    // The R chosen must match what the accessor really returns for its signature, or the result is
    // read from the wrong register or width.
    return reinterpret_cast<R (*)(VexaObject *, uint32_t)>(getter)(object, offset);
}

// Calls the getter with the return type that the signature implies, and records the result as one
// of the Value kinds.
void ReadProperty(const FoundProperty &p, VexaObject *object, Value &v) {
    const std::string &s = p.signature;
    if (s == "s") {
        v.kind = Value::String;
        v.string = CallGetter<VexaString *>(p.getter, object, p.offset);
    } else if (!s.empty() && (s[0] == 'o' || s[0] == 'a')) {
        v.kind = Value::Object;
        v.object = CallGetter<VexaObject *>(p.getter, object, p.offset);
    } else if (s == "f8") {
        v.kind = Value::Real;
        v.real = CallGetter<double>(p.getter, object, p.offset);
    } else if (s == "f4") {
        v.kind = Value::Real;
        v.real = CallGetter<float>(p.getter, object, p.offset);
    } else if (s == "i8" || s == "u8") {
        v.kind = Value::Integer;
        v.integer = CallGetter<int64_t>(p.getter, object, p.offset);
    } else if (s == "e") {
        v.kind = Value::Real;
        v.real = double(CallGetter<int64_t>(p.getter, object, p.offset)) / 10000.0;
    } else {
        // Every remaining signature returns a 32-bit word that is then narrowed. With a word of
        // 0xFF, "i1" gives -1 and "u1" gives 255. An unlisted code reads as a signed 32-bit
        // integer.
        uint32_t word = CallGetter<uint32_t>(p.getter, object, p.offset);
        v.kind = Value::Integer;
        // For a Boolean only the low byte counts, so any nonzero low byte gives 1.
        if (s == "b") v.integer = (word & 0xFF) != 0;
        else if (s == "i1") v.integer = int8_t(word);
        else if (s == "u1") v.integer = uint8_t(word);
        else if (s == "i2") v.integer = int16_t(word);
        else if (s == "u2") v.integer = uint16_t(word);
        else if (s == "u4" || s == "c" || s == "p" || s == "z" || s == "l" || s == "w") v.integer = word;
        else v.integer = int32_t(word);
    }
}

// A boxed value (a Variant holding a number, Boolean or String) gives its
// value directly.
void Unbox(Value &v) {
    BoxKind kind = BoxKindOf(v.object);
    // Only object values that are boxes get unwrapped. A non-box, or a box whose read fails,
    // leaves v exactly as it was.
    if (v.kind != Value::Object || kind == kNotABox) return;
    bool ok = false;
    VexaObject *box = v.object;
    if (kind == kBoxString) {
        VexaString *text = ReadString(box, ok);
        if (!ok) return;
        v.kind = Value::String;
        v.string = text;
    } else if (kind == kBoxInt64 || kind == kBoxUInt64) {
        int64_t integer = ReadInt64(box, ok);
        if (!ok) return;
        v.kind = Value::Integer;
        v.integer = integer;
    } else {
        double real = ReadDouble(box, ok);
        if (!ok) return;
        v.kind = Value::Real;
        v.real = real;
    }
    // The box's contents now live in v, so the box is released and v no longer refers to it. A
    // string that was read becomes owned by v.
    v.object = nullptr;
    RuntimeUnlockObject(box);
}

template <class T>
bool Store(void *out, T value) {
    // A null out still reports success, so a caller can test whether a conversion would work
    // without passing a destination.
    if (out) std::memcpy(out, &value, sizeof value);
    return true;
}

// Stores the value as the requested type: numbers convert among
// themselves, strings and objects only to their own kind.
bool Deliver(Value &v, Kind kind, size_t size, void *out) {
    // Unboxing first lets a Variant that holds a number satisfy a numeric request, or a Variant
    // that holds a String satisfy a String request.
    Unbox(v);
    switch (kind) {
    case Kind::String:
        if (v.kind != Value::String) return false;
        Store(out, v.string);
        // Ownership passes to the caller, so the member is cleared before ~Value would release it.
        v.string = nullptr;
        return true;
    case Kind::Object:
        if (v.kind != Value::Object) return false;
        Store(out, v.object);
        v.object = nullptr;
        return true;
    case Kind::Real:
        if (v.kind != Value::Integer && v.kind != Value::Real) return false;
        {
            double d = v.kind == Value::Real ? v.real : double(v.integer);
            // Only a 4-byte destination gets a float. Any other size gets a double.
            return size == 4 ? Store(out, float(d)) : Store(out, d);
        }
    case Kind::Boolean:
        if (v.kind != Value::Integer && v.kind != Value::Real) return false;
        // Any nonzero integer or real becomes 1, and zero becomes 0.
        return Store(out, uint8_t((v.kind == Value::Real ? v.real != 0 : v.integer != 0) ? 1 : 0));
    case Kind::Integer:
    case Kind::Unsigned:
    case Kind::Word:
        if (v.kind != Value::Integer && v.kind != Value::Real) return false;
        {
            // Reals are truncated toward zero, then the result is cut to the destination size. For
            // example, 300 stored into one byte gives 44, and 2.9 gives 2.
            int64_t i = v.kind == Value::Real ? int64_t(v.real) : v.integer;
            switch (size) {
            case 1: return Store(out, uint8_t(i));
            case 2: return Store(out, uint16_t(i));
            case 4: return Store(out, uint32_t(i));
            // Sizes other than 1, 2 and 4 receive all 64 bits.
            default: return Store(out, i);
            }
        }
    }
    return false;
}

// The method fallback: "name() As Type" on the object's class.
void *GetterMethod(VexaObject *object, const char *name, const char *typeName) {
    // A null type name turns the method fallback off. The getter and setter calls for Ptr, WString
    // and CFStringRef pass null.
    if (!typeName) return nullptr;
    VexaClassDefinition *cls = RuntimeClassOf(object);
    // For example, name "Width" and type "Integer" give "Width() As Integer". The declaration must
    // match a method exactly as FindMethodByDeclaration compares it.
    std::string declaration = std::string(name) + "() As " + typeName;
    // Only the nearest class that has a descriptor is searched, and its result is returned whether
    // or not a method was found.
    for (VexaClassDefinition *c = cls; c; c = c->super)
        if (ObjectDefinition *d = DescriptorOf(c)) return FindMethodByDeclaration(d, declaration.c_str());
    return nullptr;
}
void *SetterMethod(VexaObject *object, const char *name, const char *typeName) {
    if (!typeName) return nullptr;
    VexaClassDefinition *cls = RuntimeClassOf(object);
    // For example, "Width(value As Integer)".
    std::string declaration = std::string(name) + "(value As " + typeName + ")";
    for (VexaClassDefinition *c = cls; c; c = c->super)
        if (ObjectDefinition *d = DescriptorOf(c)) return FindMethodByDeclaration(d, declaration.c_str());
    return nullptr;
}

// Calls the method with only the object and reads its return as the requested kind and size. A
// 32-bit integer result is zero-extended to the size, then sign-extended instead for
// Kind::Integer. With word 0xFF at size 1, that gives 255 for Unsigned and -1 for Integer.
void ReadThroughMethod(void *method, VexaObject *object, Kind kind, size_t size, Value &v) {
    switch (kind) {
    case Kind::String:
        v.kind = Value::String;
        v.string = reinterpret_cast<VexaString *(*)(VexaObject *)>(method)(object);
        return;
    case Kind::Object:
        v.kind = Value::Object;
        v.object = reinterpret_cast<VexaObject *(*)(VexaObject *)>(method)(object);
        return;
    case Kind::Real:
        v.kind = Value::Real;
        v.real = size == 4 ? reinterpret_cast<float (*)(VexaObject *)>(method)(object)
                           : reinterpret_cast<double (*)(VexaObject *)>(method)(object);
        return;
    default:
        v.kind = Value::Integer;
        if (size == 8) {
            v.integer = reinterpret_cast<int64_t (*)(VexaObject *)>(method)(object);
        } else {
            uint32_t word = reinterpret_cast<uint32_t (*)(VexaObject *)>(method)(object);
            v.integer = size == 1 ? int64_t(uint8_t(word)) : size == 2 ? int64_t(uint16_t(word)) : int64_t(word);
            if (kind == Kind::Integer && size <= 4)
                v.integer = size == 1 ? int8_t(word) : size == 2 ? int16_t(word) : int32_t(word);
        }
    }
}

// A property read that fails to convert, for example a String property asked for as Integer, falls
// through to the getter method rather than failing. Each Value releases any leftover string or
// object when its scope ends.
bool GetByName(VexaObject *object, const char *name, Kind kind, size_t size, const char *typeName, void *out) {
    if (!object || !name) return false;
    FoundProperty p;
    if (FindProperty(object, name, p) && p.getter) {
        Value v;
        ReadProperty(p, object, v);
        if (Deliver(v, kind, size, out)) return true;
    }
    if (void *method = GetterMethod(object, name, typeName)) {
        Value v;
        ReadThroughMethod(method, object, kind, size, v);
        return Deliver(v, kind, size, out);
    }
    return false;
}

// --- setting -------------------------------------------------------------

struct Given {
    // Selects which of the integer, real, string or object members carries the value.
    Kind kind;
    int64_t integer;
    double real;
    VexaString *string;
    VexaObject *object;
};

template <class T>
void CallSetter(void *setter, VexaObject *object, uint32_t offset, T value) {
    reinterpret_cast<void (*)(VexaObject *, uint32_t, T)>(setter)(object, offset, value);
}

// Each setter call is chosen by signature. The value is converted to fit: numbers become any
// numeric type, while strings and objects go only to their own kind. It returns false on a kind
// mismatch without calling the setter.
bool WriteProperty(const FoundProperty &p, VexaObject *object, const Given &g) {
    const std::string &s = p.signature;
    bool numeric = g.kind != Kind::String && g.kind != Kind::Object;
    // Both numeric forms are computed in advance. A real of 2.7 gives integer 2, and an integer of
    // 5 gives real 5.0.
    double real = g.kind == Kind::Real ? g.real : double(g.integer);
    int64_t integer = g.kind == Kind::Real ? int64_t(g.real) : g.integer;
    if (s == "s") {
        if (g.kind != Kind::String) return false;
        CallSetter(p.setter, object, p.offset, g.string);
    } else if (!s.empty() && (s[0] == 'o' || s[0] == 'a')) {
        if (g.kind != Kind::Object) return false;
        CallSetter(p.setter, object, p.offset, g.object);
    } else if (!numeric) {
        return false;
    } else if (s == "f8") {
        CallSetter(p.setter, object, p.offset, real);
    } else if (s == "f4") {
        CallSetter(p.setter, object, p.offset, float(real));
    } else if (s == "i8" || s == "u8") {
        CallSetter(p.setter, object, p.offset, integer);
    } else if (s == "e") {
        // Scaled into fixed point, so 1.5 is stored as 15000.
        CallSetter(p.setter, object, p.offset, int64_t(real * 10000.0));
    } else if (s == "b") {
        CallSetter(p.setter, object, p.offset, uint32_t((g.kind == Kind::Real ? g.real != 0 : g.integer != 0) ? 1 : 0));
    } else {
        // Every other signature takes a 32-bit word, so 64-bit integers keep only their low 32
        // bits here.
        CallSetter(p.setter, object, p.offset, uint32_t(integer));
    }
    return true;
}

// The property is tried first. The setter method is used when there is no such property, the
// property has no setter, or its signature rejects the given kind. Once a method is found it is
// called, and true is returned with no check of its outcome.
bool SetByName(VexaObject *object, const char *name, const Given &g, size_t size, const char *typeName) {
    if (!object || !name) return false;
    FoundProperty p;
    if (FindProperty(object, name, p) && p.setter && WriteProperty(p, object, g)) return true;
    void *method = SetterMethod(object, name, typeName);
    if (!method) return false;
    switch (g.kind) {
    case Kind::String: reinterpret_cast<void (*)(VexaObject *, VexaString *)>(method)(object, g.string); break;
    case Kind::Object: reinterpret_cast<void (*)(VexaObject *, VexaObject *)>(method)(object, g.object); break;
    case Kind::Real:
        // The size decides whether the method receives a float or a double.
        if (size == 4) reinterpret_cast<void (*)(VexaObject *, float)>(method)(object, float(g.real));
        else reinterpret_cast<void (*)(VexaObject *, double)>(method)(object, g.real);
        break;
    default:
        // Only size 8 passes a 64-bit integer. Other integer sizes pass the low 32 bits as a word.
        if (size == 8) reinterpret_cast<void (*)(VexaObject *, int64_t)>(method)(object, g.integer);
        else reinterpret_cast<void (*)(VexaObject *, uint32_t)>(method)(object, uint32_t(g.integer));
    }
    return true;
}

// Used for the integer-typed setters only. The real member stays 0, and WriteProperty derives the
// real from the integer for any kind that is not Real.
Given Number(Kind kind, int64_t i) { return {kind, i, 0, nullptr, nullptr}; }

}  // namespace

}  // namespace vexa

using namespace vexa;

extern "C" {

// --- objects -----------------------------------------------------------

VexaObject *PluginNewInstance(const VEXAclassDefinition *definition) {
    // A plugin definition that has a descriptor is resolved through it. Otherwise the runtime
    // class list is scanned for a name equal ignoring case, and the first match wins. Interfaces
    // are never instantiated and give null.
    if (!definition) return nullptr;
    VexaClassDefinition *cls = nullptr;
    if (ObjectDefinition *d = PluginDescriptorOfDefinition(definition)) cls = ConvertDefinition(d);
    if (!cls && definition->name) {
        StringRef name(StringCreate(definition->name, uint32_t(std::strlen(definition->name)), VEXA_ENC_UTF8));
        for (VexaClassDefinition *c = RuntimeGetClassList(); c && !cls; c = c->next)
            if (StringEqualsNoCase(c->name, name.get())) cls = c;
    }
    return cls && !cls->isAnInterface ? RuntimeNewObject(cls) : nullptr;
}

VexaObject *PluginNewOfSameClass(VexaObject *object) {
    // Makes a fresh instance of the object's runtime class. It gives null when no class is found.
    VexaClassDefinition *cls = RuntimeClassOf(object);
    return cls ? RuntimeNewObject(cls) : nullptr;
}

// Returns 1 when the object is an instance of the class named by the definition, as
// RuntimeObjectIsa judges it. Returns 0 for null input or a name the runtime does not know.
uint32_t pluginObjectType(VexaObject *object, const VEXAclassDefinition *definition) {
    if (!object || !definition || !definition->name) return 0;
    StringRef name(StringCreate(definition->name, uint32_t(std::strlen(definition->name)), VEXA_ENC_UTF8));
    VexaClassDefinition *cls = RuntimeLookupClass(name.get());
    return cls && RuntimeObjectIsa(object, cls) ? 1 : 0;
}

// --- properties by name --------------------------------------------------

#define VEXA_GET_BY_NAME(Name, T, kind, typeName)                                 \
    uint32_t VEXAGetPropValue##Name(VexaObject *object, const char *name, T *out) { \
        return GetByName(object, name, kind, sizeof(T), typeName, out) ? 1 : 0;   \
    }
// Each line defines VEXAGetPropValue<Name>. sizeof(T) is the size Deliver converts to, and the
// type name builds the getter-method declaration. Bool writes a single byte of 0 or 1.
VEXA_GET_BY_NAME(Int, int32_t, Kind::Integer, "Integer")
VEXA_GET_BY_NAME(Int64, int64_t, Kind::Integer, "Int64")
VEXA_GET_BY_NAME(UInt64, uint64_t, Kind::Unsigned, "UInt64")
VEXA_GET_BY_NAME(UInt32, uint32_t, Kind::Unsigned, "UInt32")
VEXA_GET_BY_NAME(UInt16, uint16_t, Kind::Unsigned, "UInt16")
VEXA_GET_BY_NAME(Int16, int16_t, Kind::Integer, "Int16")
VEXA_GET_BY_NAME(Bool, uint8_t, Kind::Boolean, "Boolean")
VEXA_GET_BY_NAME(Int8, int8_t, Kind::Integer, "Int8")
VEXA_GET_BY_NAME(Double, double, Kind::Real, "Double")
VEXA_GET_BY_NAME(Single, float, Kind::Real, "Single")
VEXA_GET_BY_NAME(String, VexaString *, Kind::String, "String")
VEXA_GET_BY_NAME(Object, VexaObject *, Kind::Object, "Object")
VEXA_GET_BY_NAME(Ptr, uint32_t, Kind::Word, nullptr)
VEXA_GET_BY_NAME(CString, uint32_t, Kind::Word, "CString")
VEXA_GET_BY_NAME(WString, uint32_t, Kind::Word, nullptr)
VEXA_GET_BY_NAME(PString, uint32_t, Kind::Word, "PString")
VEXA_GET_BY_NAME(CFStringRef, uint32_t, Kind::Word, nullptr)
VEXA_GET_BY_NAME(OSType, uint32_t, Kind::Unsigned, "OSType")
#undef VEXA_GET_BY_NAME

#define VEXA_SET_NUMBER(Name, T, kind, typeName)                                                 \
    uint32_t VEXASetPropValue##Name(VexaObject *object, const char *name, T value) {             \
        return SetByName(object, name, Number(kind, int64_t(value)), sizeof(T), typeName) ? 1 : 0; \
    }
VEXA_SET_NUMBER(Int, int32_t, Kind::Integer, "Integer")
VEXA_SET_NUMBER(Int64, int64_t, Kind::Integer, "Int64")
VEXA_SET_NUMBER(UInt64, uint64_t, Kind::Unsigned, "UInt64")
VEXA_SET_NUMBER(UInt32, uint32_t, Kind::Unsigned, "UInt32")
VEXA_SET_NUMBER(UInt16, uint32_t, Kind::Unsigned, "UInt16")
VEXA_SET_NUMBER(Int16, int32_t, Kind::Integer, "Int16")
VEXA_SET_NUMBER(Bool, uint32_t, Kind::Boolean, "Boolean")
VEXA_SET_NUMBER(Int8, int32_t, Kind::Integer, "Int8")
VEXA_SET_NUMBER(UInt8, uint32_t, Kind::Unsigned, "UInt8")
VEXA_SET_NUMBER(Ptr, uint32_t, Kind::Word, nullptr)
VEXA_SET_NUMBER(CString, uint32_t, Kind::Word, "CString")
VEXA_SET_NUMBER(WString, uint32_t, Kind::Word, nullptr)
VEXA_SET_NUMBER(PString, uint32_t, Kind::Word, "PString")
VEXA_SET_NUMBER(CFStringRef, uint32_t, Kind::Word, nullptr)
VEXA_SET_NUMBER(OSType, uint32_t, Kind::Unsigned, "OSType")
#undef VEXA_SET_NUMBER

uint32_t VEXASetPropValueDouble(VexaObject *object, const char *name, double value) {
    // The value travels in the real member. Size 8 makes a fallback setter method receive a
    // double.
    return SetByName(object, name, {Kind::Real, 0, value, nullptr, nullptr}, 8, "Double") ? 1 : 0;
}
uint32_t VEXASetPropValueSingle(VexaObject *object, const char *name, float value) {
    // Size 4 makes a fallback setter method receive a float.
    return SetByName(object, name, {Kind::Real, 0, value, nullptr, nullptr}, 4, "Single") ? 1 : 0;
}
uint32_t VEXASetPropValueString(VexaObject *object, const char *name, VexaString *value) {
    // Strings go only to "s" properties or to a method declared "(value As String)". The size does
    // not affect them.
    return SetByName(object, name, {Kind::String, 0, 0, value, nullptr}, 4, "String") ? 1 : 0;
}
uint32_t VEXASetPropValueObject(VexaObject *object, const char *name, VexaObject *value) {
    return SetByName(object, name, {Kind::Object, 0, 0, nullptr, value}, 4, "Object") ? 1 : 0;
}

// --- methods ----------------------------------------------------------------

void *VEXALoadObjectMethod(VexaObject *object, const char *declaration) {
    // Every ancestor is tried in turn, through its descriptor, for an exact declaration match.
    VexaClassDefinition *cls = RuntimeClassOf(object);
    for (VexaClassDefinition *c = cls; c; c = c->super)
        if (ObjectDefinition *d = DescriptorOf(c))
            if (void *found = FindMethodByDeclaration(d, declaration)) return found;
    // Methods compiled code added to the class definition, by name.
    ParsedDeclaration parsed;
    std::string message;
    // The declaration is parsed only for its name, with no class check. The class's own method
    // table is then searched by name alone, from the last entry backward, so a later entry beats
    // an earlier one with the same name.
    if (!cls || !ParsePluginDeclaration(declaration, nullptr, parsed, message)) return nullptr;
    for (int32_t i = cls->methodCount; i-- > 0;)
        if (SameName(cls->methods[i].name, parsed.name.c_str())) return cls->methods[i].implementation;
    return nullptr;
}

void *VEXALoadGlobalMethod(const char *module, const char *declaration) {
    // When a module is named, only that module is searched: the plugin module first, then a
    // built-in module by that name. A null or empty module searches the global methods.
    if (module && *module) {
        ObjectDefinition *d = FindPluginModule(module);
        if (!d) {
            StringRef name(StringCreate(module, uint32_t(std::strlen(module)), VEXA_ENC_UTF8));
            d = FindIntrinsicModule(name.get());
        }
        return d ? FindMethodByDeclaration(d, declaration) : nullptr;
    }
    return FindGlobalMethodByDeclaration(declaration);
}

// Introspection: the plugin items of a plugin class, then the entries of
// its class definition.
namespace {
// Counts descriptor methods, or only slotless properties, so the totals match the indexing in
// VEXAGetClassMethod and VEXAGetClassProperty.
int32_t CountItems(ObjectDefinition *d, bool methods) {
    int32_t n = 0;
    if (!d) return 0;
    if (methods)
        for (MethodItem *m = d->methods; m; m = m->next) ++n;
    else
        for (PropertyItem *p = d->properties; p; p = p->next) n += p->kind == kPropertyItemNoSlot;
    return n;
}
}  // namespace

int32_t VEXACountClassMethods(VexaClassDefinition *cls) {
    if (!cls) return 0;
    // Indices cover the descriptor's methods first and then the class table. VEXAGetClassMethod
    // follows the same order.
    return CountItems(DescriptorOf(cls), true) + cls->methodCount;
}

uint32_t VEXAGetClassMethod(VexaClassDefinition *cls, int32_t index, VexaString **declaration, void **function) {
    // Index walk example: with 2 descriptor methods and index 3, the loop ends with index 1, which
    // selects cls->methods[1].
    if (!cls || index < 0) return 0;
    ObjectDefinition *d = DescriptorOf(cls);
    for (MethodItem *m = d ? d->methods : nullptr; m; m = m->next, --index)
        if (index == 0) {
            // The declaration goes through RuntimeLockString, so the caller receives a locked
            // reference.
            if (declaration) *declaration = RuntimeLockString(m->declaration);
            if (function) *function = m->entry.function;
            return 1;
        }
    if (index >= cls->methodCount) return 0;
    // For class-table entries only the method's name is returned, not a full declaration.
    if (declaration) *declaration = RuntimeLockString(cls->methods[index].name);
    if (function) *function = cls->methods[index].implementation;
    return 1;
}

int32_t VEXACountClassProperties(VexaClassDefinition *cls) {
    if (!cls) return 0;
    return CountItems(DescriptorOf(cls), false) + cls->propertyCount;
}

uint32_t VEXAGetClassProperty(VexaClassDefinition *cls, int32_t index, VexaString **declaration, void **getter,
                              void **setter) {
    if (!cls || index < 0) return 0;
    ObjectDefinition *d = DescriptorOf(cls);
    for (PropertyItem *p = d ? d->properties : nullptr; p; p = p->next) {
        if (p->kind != kPropertyItemNoSlot) continue;
        // The index is decremented only on slotless items, which keeps it in step with CountItems.
        if (index-- != 0) continue;
        // Descriptor properties get a newly created declaration of the form "Name As Type".
        // Class-table entries get their locked name instead.
        std::string text = TextOf(p->name) + " As " + TypeName(p->type);
        if (declaration) *declaration = StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_UTF8);
        if (getter) *getter = p->getter;
        if (setter) *setter = p->setter;
        return 1;
    }
    if (index >= cls->propertyCount) return 0;
    const VexaPropertyEntry &e = cls->properties[index];
    if (declaration) *declaration = RuntimeLockString(e.name);
    if (getter) *getter = e.getter;
    if (setter) *setter = e.setter;
    return 1;
}

// --- environment ----------------------------------------------------------

int32_t VEXAGetRuntimeVersion(void) { return VEXA_RUNTIME_VERSION_NUMBER; }

// Reports the debugRuntime flag of the global process state as 1 or 0.
uint32_t VEXAInDebugMode(void) { return gProcess.debugRuntime ? 1 : 0; }

// Runs pending background tasks, passing false to RunBackgroundTasks.
void VEXAYieldToRuntime(void) { RunBackgroundTasks(false); }

uint32_t VEXAGetStackLimit(void) {
    ThreadContext *context = CurrentThreadContext();
    // Gives 0 when the current thread has no context.
    return context ? uint32_t(context->stackLimit) : 0;
}

void VEXASetStackLimit(uint32_t limit) {
    // When the current thread has no context, the call does nothing.
    if (ThreadContext *context = CurrentThreadContext()) context->stackLimit = limit;
}

// A single ampersand is dropped and a doubled one becomes one literal ampersand, so "&File &&
// Edit" gives "File & Edit". A trailing lone "&" is dropped. A null input gives an empty UTF-8
// string.
VexaString *VEXAStripAmpersands(VexaString *s) {
    std::string text = TextOf(s), out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') out += text[i];
        else if (i + 1 < text.size() && text[i + 1] == '&') out += text[++i];  // "&&" is a literal "&"
    }
    return StringCreate(out.data(), uint32_t(out.size()), s ? StringEncoding(s) : VEXA_ENC_UTF8);
}

// The folder holding the executable, as a FolderItem (a class of a floor
// this one does not include: reached by name).
VexaObject *VEXAGetProjectFolder(void) {
    using PathToItem = VexaObject *(*)(VexaString *path, int32_t pathMode);
    // The factory is found by its exported name at run time. If it is not found, the result is
    // null.
    auto make = reinterpret_cast<PathToItem>(LookupEntryPoint("RuntimeGetTrueFolderItem"));
    std::u16string path = platform::ExecutablePath();
    // Either kind of separator ends the folder part.
    size_t slash = path.find_last_of(u"\\/");
    if (!make || slash == std::u16string::npos) return nullptr;
    // The trailing separator is kept, so "C:\App\run.exe" becomes "C:\App\".
    path.erase(slash + 1);
    StringRef text(StringCreateWide(reinterpret_cast<const uint16_t *>(path.data()), uint32_t(path.size())));
    return make(text.get(), 0);
}

}  // extern "C"
