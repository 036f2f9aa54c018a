// Building descriptors of built-in classes and modules from their tables.
#include "object/descriptor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// A null text gives a null string rather than an empty one.
VexaString *AsciiString(const char *text) {
    return text ? StringCreate(text, uint32_t(std::strlen(text)), VEXA_ENC_ASCII) : nullptr;
}

// Appends at the tail so that lists keep table order.
template <class Item>
void Append(Item *&head, Item *item) {
    // Walks the whole chain on every call, so items keep the order of their rows.
    Item **link = &head;
    while (*link) link = &(*link)->next;
    *link = item;
}

// Property-row flag decoding.  (0x14000 gives 0x21 "else" 0x4000 gives 0x01:
// since 0x21 includes 0x01, applying every matching row says the same.)
struct PropertyFlagRule {
    // A rule applies when the bits of flags under mask equal equals; its two words are then ORed
    // into the result.
    uint32_t mask;
    uint32_t equals;
    uint32_t attributes;
    uint32_t extendedAttributes;
};
// Example: flags 0x80C matches the first three rows, so attributes are Public|Second|Third = 0x7
// and the extended word is 0.
constexpr PropertyFlagRule kPropertyFlagRules[] = {
    {0x4, 0x4, kPropertyPublic, 0},
    {0x8, 0x8, kPropertySecond, 0},
    {0x804, 0x804, kPropertyThird | kPropertyPublic, 0},
    {0x14000, 0x14000, 0, 0x21},
    {0x4000, 0x4000, 0, 0x01},
    {0x2000, 0x2000, 0, 0x10},
};

// How a parameter's default value is written, by type name.
enum class DefaultStyle { Decimal, Boolean, Hex, Quoted, Nil };
struct DefaultStyleRow {
    const char *typeName;
    DefaultStyle style;
};
constexpr DefaultStyleRow kDefaultStyles[] = {
    {"Boolean", DefaultStyle::Boolean},
    {"Color", DefaultStyle::Hex},
    {"String", DefaultStyle::Quoted},
};

// Variant (a null type) and every class kind get Nil. A primitive is looked up by name in
// kDefaultStyles. Arrays and unlisted primitives such as Integer fall to Decimal.
DefaultStyle StyleFor(const TypeRef *type) {
    if (!type || type->kind == kTypeClass || type->kind == kTypeObject || type->kind == kTypeNamedClass)
        return DefaultStyle::Nil;
    if (type->kind == kTypePrimitive) {
        const char *name = static_cast<const PrimitiveTypeRef *>(type)->name;
        for (const DefaultStyleRow &row : kDefaultStyles)
            if (name && std::strcmp(row.typeName, name) == 0) return row.style;
    }
    return DefaultStyle::Decimal;
}

// Example: a Color default of 255 gives "=&h0000FF", a Boolean 1 gives "=True", and a String with
// null text gives "=\"\"".
std::string DefaultText(const IntrinsicParamEntry &param) {
    char number[16];
    switch (StyleFor(param.type)) {
    case DefaultStyle::Boolean:
        return param.defaultValue.integer ? "=True" : "=False";
    case DefaultStyle::Hex:
        std::snprintf(number, sizeof number, "=&h%06X", unsigned(param.defaultValue.integer));
        return number;
    case DefaultStyle::Quoted:
        return std::string("=\"") + (param.defaultValue.text ? param.defaultValue.text : "") + "\"";
    case DefaultStyle::Nil:
        return "=Nil";
    case DefaultStyle::Decimal:
        break;
    }
    // Decimal reads the union's integer member as signed, so -1 prints as "=-1".
    std::snprintf(number, sizeof number, "=%d", int(param.defaultValue.integer));
    return number;
}

// Keeps a copy of all 21 words of the row. The declaration is composed with no stored text, so it
// is always built from the parameters.
MethodItem *MakeMethodItem(const IntrinsicMethodEntry &row) {
    auto *item = new MethodItem{};
    item->entry = row;
    item->name = AsciiString(row.name);
    if (row.result) item->resultSignature = TypeSignatureString(row.result);
    item->declaration = ComposeDeclaration(row);
    return item;
}

// A row without a setter comes out read-only. The table index stays -1 until a slot is assigned.
PropertyItem *MakePropertyItem(const IntrinsicPropertyEntry &row) {
    auto *item = new PropertyItem{};
    item->name = AsciiString(row.name);
    item->type = row.type;
    DecodedPropertyFlags decoded = DecodePropertyFlags(row.flags, row.setter != nullptr);
    item->attributes = decoded.attributes;
    item->extendedAttributes = decoded.extendedAttributes;
    item->getter = row.getter;
    item->getterName = row.getterName;
    item->setter = row.setter;
    item->setterName = row.setterName;
    item->fieldOffset = row.fieldOffset;
    item->mPropertyTableIndex = -1;
    item->kind = kPropertyItemTable;
    return item;
}

// Writes the new item back into the row, which is why the events table is not const.
HookItem *MakeHookItem(IntrinsicEventEntry &row) {
    auto *item = new HookItem{};
    item->name = AsciiString(row.name);
    item->parameters = AsciiString(row.parameters);
    item->resultType = AsciiString(row.resultType);
    item->slotIndex = -1;
    row.hookItem = item;
    return item;
}

std::vector<ObjectDefinition *> &BuiltList() {
    static auto *list = new std::vector<ObjectDefinition *>;  // never freed: descriptors outlive static destruction
    return *list;
}

}  // namespace

const std::vector<ObjectDefinition *> &BuiltDescriptors() { return BuiltList(); }

// Every matching rule is applied, not just the first. A missing setter adds kPropertyReadOnly
// whatever the flags say.
DecodedPropertyFlags DecodePropertyFlags(uint32_t flags, bool hasSetter) {
    DecodedPropertyFlags out{0, 0};
    for (const PropertyFlagRule &rule : kPropertyFlagRules) {
        if ((flags & rule.mask) != rule.equals) continue;
        out.attributes |= rule.attributes;
        out.extendedAttributes |= rule.extendedAttributes;
    }
    if (!hasSetter) out.attributes |= kPropertyReadOnly;
    return out;
}

// Stored text is reused, with one more reference, only when there are no parameters. Otherwise the
// text is built: (x As Integer, ByRef s As String default "a") becomes "x As Integer, ByRef s As
// String=\"a\"". No parameters and no stored text give an empty string.
VexaString *ComposeDeclaration(const IntrinsicMethodEntry &entry, VexaString *stored) {
    if (entry.paramCount <= 0 && StringLength(stored) > 0) {
        RuntimeLockString(stored);
        return stored;
    }
    std::string text;
    // A null params pointer ends the loop at once, whatever paramCount says.
    for (int32_t i = 0; i < entry.paramCount && entry.params; ++i) {
        const IntrinsicParamEntry &p = entry.params[i];
        if (i > 0) text += ", ";
        if (i == 0 && (entry.extensionKind & kExtendsFirst)) text += "Extends ";
        if (i == entry.paramCount - 1 && (entry.extensionKind & kAssignsLast)) text += "Assigns ";
        if (p.paramArray & 1) text += "ParamArray ";
        if (p.flags & kParamByRef) text += "ByRef ";
        text += p.name ? p.name : "";
        // An array parameter is written with "()" after its name.
        text += (p.type && p.type->kind == kTypeArray) ? "() As " : " As ";
        text += TypeName(p.type);
        if (p.flags & kParamHasDefault) text += DefaultText(p);
    }
    return StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_ASCII);
}

// The descriptor is named and appended to BuiltList before its superclass is built, so build order
// lists a class ahead of its ancestors. A cycle through super or interfaces comes back here and
// returns early because the name is already set.
ObjectDefinition *BuildIntrinsicDescriptor(ObjectDefinition &defn) {
    // A non-empty name means built or being built: a table that names this
    // class while it is being built gets the name and no second build.
    if (!defn.tables || defn.built || StringLength(defn.className) > 0) return &defn;
    const IntrinsicClassTables &t = *defn.tables;
    defn.className = AsciiString(t.className);
    BuiltList().push_back(&defn);
    if (t.super) defn.super = BuildIntrinsicDescriptor(*t.super);
    defn.objectSize = t.objectSize;
    defn.visibility[0] = t.visibility[0];
    defn.visibility[1] = t.visibility[1];
    defn.isInterface = t.isInterface ? 1 : 0;
    defn.initializer.toc = t.initializer.function;
    defn.initializer.name = t.initializer.entryName;
    defn.finalizer.toc = t.finalizer.function;
    defn.finalizer.name = t.finalizer.entryName;

    for (const IntrinsicMethodEntry &row : t.methods) Append(defn.methods, MakeMethodItem(row));
    for (const IntrinsicPropertyEntry &row : t.properties) Append(defn.properties, MakePropertyItem(row));
    for (IntrinsicEventEntry &row : t.events) Append(defn.hooks, MakeHookItem(row));
    for (const IntrinsicHookInstanceEntry &row : t.hookInstances)
        Append(defn.hookInstances, new HookInstance{AsciiString(row.eventName), -1, row.handler, nullptr});
    for (ObjectDefinition *iface : t.interfaces)
        Append(defn.interfaces, new InterfaceItem{BuildIntrinsicDescriptor(*iface), nullptr, 0, 0, nullptr});
    // built is set only once every list is complete.
    defn.built = 1;

    // Conversion happens at most once: a keepDefinition that already holds a definition is left as
    // it is.
    if (t.keepDefinition && !*t.keepDefinition) *t.keepDefinition = ConvertDefinition(&defn);
    return &defn;
}

}  // namespace vexa
