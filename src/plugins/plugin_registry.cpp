// Plugin records, installation, the registration routines, processing of
// plugin classes into descriptors, the plugin entry table and plugin
// background tasks.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/background_task.h"
#include "object/definitions_api.h"
#include "object/raise.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "platform/platform.h"
#include "platform/platform_modules.h"
#include "plugins/plugin_declaration.h"
#include "plugins/plugins.h"
#include "process/exports.h"
#include "process/state.h"
#include "process/report.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// --- records -----------------------------------------------------------

struct PluginRecord {
    // Handle the plugin's main entry was read from; UnloadPlugins frees it only when the plugin
    // came from an embedded copy.
    platform::ModuleHandle module = nullptr;
    std::u16string temporaryFile;  // an embedded plugin's copy, deleted at exit
    // The table given to RegisterPluginExports; version-1 global methods name their routine by an
    // index into it, and a null name ends it.
    const VEXAexportEntry *exports = nullptr;
    // Set by RegisterPluginVersion and 0 until then; the registration routines compare it to
    // refuse records (classes below 3, interfaces below 4, global methods at exactly 2).
    uint32_t version = 0;
    // Set for every loaded plugin once ProcessPendingClasses has run.
    bool classesProcessed = false;
    std::string name;
    PluginRecord *next = nullptr;
};

// Composed entry-point names and their routines, as processing finds them.
struct NamedRoutine {
    // Composed as "Owner.Member" with suffixes such as ".Get", ".Set", ".__init" or
    // ".Events.Name"; for global methods, the whole declaration text.
    std::string name;
    // May be null, for example when a thunk could not be allocated; BuildEntryTable skips null
    // routines.
    void *routine;
};

// One registered class or interface: the descriptor the runtime uses, the plugin's own definition
// and the named routines the class contributes to the entry table.
struct PluginClassNode {
    ObjectDefinition descriptor;
    PluginRecord *plugin = nullptr;
    VEXAclassDefinition *definition = nullptr;
    // processed with failed set means the class was left out; processing marks a node while
    // ProcessWithAncestors walks its superclass chain, which is how a cycle is found.
    bool processed = false;
    bool processing = false;
    bool failed = false;
    // Filled by ProcessClass; entered into the entry table only when the node is processed and not
    // failed.
    std::vector<NamedRoutine> entries;
    PluginClassNode *next = nullptr;
};

// A registered module: its descriptor is built at once by AddModule, not lazily like classes.
struct PluginModuleNode {
    ObjectDefinition descriptor;
    PluginRecord *plugin = nullptr;
    VEXAmoduleDefinition *definition = nullptr;
    std::vector<NamedRoutine> entries;
    PluginModuleNode *next = nullptr;
};

// A global method, kept in registration order; its parsed form is what
// FindGlobalMethodByDeclaration compares.
struct GlobalMethodNode {
    std::string declaration;
    ParsedDeclaration parsed;
    void *routine;
    void *assigner;
    GlobalMethodNode *next;
};

// Every loaded plugin is pushed in front, so walking from here visits the most recently loaded
// first.
PluginRecord *gPlugins;       // newest first
// Set only while a plugin's VEXAPluginMain runs; the register routines ignore calls made when it
// is null.
PluginRecord *gCurrentPlugin;  // while its VEXAPluginMain runs
// True during a plugin's main; class processing refuses to run then, since superclasses from
// plugins not yet loaded could not be found.
bool gLoadingPlugin;
// Makes InstallPlugins run once.
bool gInstalled;
int32_t gInstallValue;
// Interfaces are in this list too, already marked processed; walking it backwards gives
// registration order.
PluginClassNode *gClassNodes;  // newest first
PluginModuleNode *gModules;
GlobalMethodNode *gGlobalMethods;
// Routines from class extensions, kept apart from any class node because the extended class
// belongs to the runtime.
std::vector<NamedRoutine> gExtensionEntries;
// Classes and modules the program needs that no plugin provides (reported
// once each), and whether the program may start.
std::unordered_set<std::string> gReportedOwners;
// Set when a needed class or module is missing or has the wrong instance size;
// RuntimePluginsMissing turns it into exit code 1.
bool gPluginsMissing;

// Case folding for every name comparison in this file, byte by byte in the C locale, so only ASCII
// letters change.
std::string Upper(const std::string &s) {
    std::string out = s;
    for (char &c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Upper-cased class name to node; a later registration under the same name replaces the earlier
// entry. The map is allocated once and never deleted, so it stays usable during exit.
std::unordered_map<std::string, PluginClassNode *> &ClassNameMap() {
    static auto *map = new std::unordered_map<std::string, PluginClassNode *>;
    return *map;
}

// The plugin entry table: composed name (case ignored) -> routine.
std::unordered_map<std::string, void *> *gEntryTable;

// Entry-point names live as long as the export table that points at them.
const char *KeepName(const std::string &name) {
    // A deque does not move its elements on push_back, so each returned c_str() stays valid for
    // the rest of the run.
    static auto *names = new std::deque<std::string>;
    names->push_back(name);
    return names->back().c_str();
}

VexaString *Ascii(const std::string &text) {
    return StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_UTF8);
}

std::string Text(const char *s) { return s ? s : ""; }

// Copies the string's bytes; a null string gives an empty result.
std::string TextOf(VexaString *s) { return s ? std::string(StringBytes(s), StringLength(s)) : std::string(); }

void Report(int number, const char *condition, const std::string &extra) {
    RuntimeErrorReport(number, kPluginSource, 0, condition, extra.c_str());
}

// Suffix for report texts, such as " in MyPlugin", or " in ?" without a plugin.
std::string In(const PluginRecord *plugin) { return " in " + (plugin ? plugin->name : std::string("?")); }

// --- property entry points ---------------------------------------------
// A property's entry points take (object[, value]); the accessor wants the
// field's offset after the object.  Each property gets a small routine
// that inserts it and passes the result through untouched (EAX, EDX:EAX or
// the FPU stack).

class ThunkPool {
public:
    // At entry [esp] is the caller's return address and [esp+4] the object; after the offset is
    // pushed the object sits at [esp+8]. The accessor is then called as accessor(object, offset),
    // and the 8 bytes of those two pushes are removed before returning to the original caller.
    void *Getter(void *target, uint32_t offset) {
        // The routine's bytes fit in 20; Take rounds the step up to 32.
        uint8_t *p = Take(20);
        if (!p) return nullptr;
        uint8_t *at = p;
        *at++ = 0x68;  // push offset
        Put(at, offset);
        const uint8_t pushObject[] = {0xFF, 0x74, 0x24, 0x08};  // push [esp+8]
        std::memcpy(at, pushObject, 4), at += 4;
        CallAndReturn(at, target, 8);
        return p;
    }
    // At entry the object is at [esp+4] and the value words at [esp+8] and [esp+12]. Each push of
    // [esp+12] moves esp down by 4, so the first copies the high word and the second the low word,
    // leaving them in their original order. After those two pushes and the offset push, the object
    // is at 4 + 12 = [esp+16]. The call is accessor(object, offset, low, high) and 16 bytes are
    // popped.
    void *Setter(void *target, uint32_t offset) {
        uint8_t *p = Take(32);
        if (!p) return nullptr;
        uint8_t *at = p;
        // Two value words (a Double or Int64 takes both; a smaller value
        // leaves the second unread by the accessor).
        const uint8_t pushValue[] = {0xFF, 0x74, 0x24, 0x0C};  // push [esp+12]
        std::memcpy(at, pushValue, 4), at += 4;
        std::memcpy(at, pushValue, 4), at += 4;
        *at++ = 0x68;
        Put(at, offset);
        const uint8_t pushObject[] = {0xFF, 0x74, 0x24, 0x10};  // push [esp+16]
        std::memcpy(at, pushObject, 4), at += 4;
        CallAndReturn(at, target, 16);
        return p;
    }

    // A routine that calls target(argument) inside a frame of its own, so
    // that an exception raised there is handed to the frame that called
    // the routine (its return address is the one the handler search reads).
    void *Raiser(void *target, const void *argument) {
        // The ebp frame is set up before the call and removed by leave, so esp is back where it
        // was on entry when ret runs.
        uint8_t *p = Take(20);
        if (!p) return nullptr;
        uint8_t *at = p;
        *at++ = 0x55;                // push ebp
        *at++ = 0x89, *at++ = 0xE5;  // mov ebp, esp
        *at++ = 0x68;                // push argument
        Put(at, uint32_t(reinterpret_cast<uintptr_t>(argument)));
        *at++ = 0xB8;  // mov eax, target
        Put(at, uint32_t(reinterpret_cast<uintptr_t>(target)));
        *at++ = 0xFF, *at++ = 0xD0;  // call eax
        *at++ = 0xC9;                // leave
        *at++ = 0xC3;                // ret
        return p;
    }

private:
    // Writes the word in the machine's byte order, which on x86 is the little-endian immediate the
    // instructions expect.
    static void Put(uint8_t *&at, uint32_t word) {
        std::memcpy(at, &word, 4);
        at += 4;
    }
    // The caller's return address is still on the stack below the pushed arguments, so the final
    // ret goes straight back to whoever called the generated routine.
    static void CallAndReturn(uint8_t *&at, void *target, uint8_t argumentBytes) {
        *at++ = 0xB8;  // mov eax, target
        Put(at, uint32_t(reinterpret_cast<uintptr_t>(target)));
        *at++ = 0xFF, *at++ = 0xD0;                      // call eax
        *at++ = 0x83, *at++ = 0xC4, *at++ = argumentBytes;  // add esp, n
        *at++ = 0xC3;                                    // ret
    }
    // Hands out space in 64 KiB executable blocks. Each request is rounded up to a multiple of 16:
    // 20 gives 32 and 32 stays 32, so a block holds 2048 routines of either size. When the next
    // request does not fit, a new block is taken and the rest of the old one is left unused; null
    // comes back if allocation fails.
    uint8_t *Take(size_t n) {
        if (!block_ || used_ + n > kBlock) {
            block_ = static_cast<uint8_t *>(platform::AllocateExecutable(kBlock));
            used_ = 0;
            if (!block_) return nullptr;
        }
        uint8_t *p = block_ + used_;
        used_ += (n + 15) & ~size_t(15);
        return p;
    }
    static constexpr size_t kBlock = 65536;
    uint8_t *block_ = nullptr;
    size_t used_ = 0;
};

// A single pool for the whole process, never deleted, since the generated routines must live as
// long as the entry points that refer to them.
ThunkPool &Thunks() {
    static auto *pool = new ThunkPool;
    return *pool;
}

// A call of a plugin member that is not there.
__attribute__((noinline)) void RaiseMissingPluginMember(const char *name) {
    // With name "Foo.Bar" the exception message is "The plugin method Foo.Bar is missing".
    std::string message = "The plugin method " + std::string(name) + " is missing";
    RaiseNamedException("FunctionNotFoundException", Ascii(message), 0);
}

// --- types ---------------------------------------------------------------

struct PrimitiveRow {
    // The spelling matched case-insensitively against declared types.
    const char *name;
    PrimitiveTypeRef ref;
    // The accessor used when a property record gives the generic marker (-1) in place of its own
    // getter.
    void *getter;
    void *setter;
};
// Declared types with their type record and generic accessors.  OSType is
// four bytes like a UInt32; Object has no primitive record (a class type).
PrimitiveRow kPrimitiveRows[] = {
    {"Integer", PrimitiveTypeRef("Integer"), Code(intGetter), Code(intSetter)},
    {"Int32", PrimitiveTypeRef("Int32"), Code(intGetter), Code(intSetter)},
    {"UInt32", PrimitiveTypeRef("UInt32"), Code(intGetter), Code(intSetter)},
    {"OSType", PrimitiveTypeRef("UInt32"), Code(intGetter), Code(intSetter)},
    {"Color", PrimitiveTypeRef("Color"), Code(intGetter), Code(intSetter)},
    {"Boolean", PrimitiveTypeRef("Boolean"), Code(boolGetter), Code(boolSetter)},
    {"Int16", PrimitiveTypeRef("Int16"), Code(shortGetter), Code(shortSetter)},
    {"UInt16", PrimitiveTypeRef("UInt16"), Code(shortGetter), Code(shortSetter)},
    {"Int8", PrimitiveTypeRef("Int8"), Code(byteGetter), Code(byteSetter)},
    {"UInt8", PrimitiveTypeRef("UInt8"), Code(byteGetter), Code(byteSetter)},
    {"Single", PrimitiveTypeRef("Single"), Code(singleGetter), Code(intSetter)},
    {"Double", PrimitiveTypeRef("Double"), Code(doubleGetter), Code(doubleSetter)},
    {"Int64", PrimitiveTypeRef("Int64"), Code(int64Getter), Code(int64Setter)},
    {"UInt64", PrimitiveTypeRef("UInt64"), Code(int64Getter), Code(int64Setter)},
    {"Currency", PrimitiveTypeRef("Currency"), Code(int64Getter), Code(int64Setter)},
    {"String", PrimitiveTypeRef("String"), Code(stringGetter), Code(stringSetter)},
    {"CString", PrimitiveTypeRef("CString"), Code(intGetter), Code(intSetter)},
    {"PString", PrimitiveTypeRef("PString"), Code(intGetter), Code(intSetter)},
};

// Linear search with case folded on both sides: "double" and "DOUBLE" both find the Double row.
const PrimitiveRow *PrimitiveRowOf(const std::string &name) {
    for (const PrimitiveRow &row : kPrimitiveRows)
        if (Upper(row.name) == Upper(name)) return &row;
    return nullptr;
}

// The type record of a declared type name; class names are looked up.
const TypeRef *TypeOf(const std::string &name) {
    if (const PrimitiveRow *row = PrimitiveRowOf(name)) return &row->ref;
    if (ObjectDefinition *cls = FindAnyClassDescriptor(name)) return cls;
    static auto *named = new std::deque<NamedClassTypeRef>;
    named->emplace_back(KeepName(name));
    return &named->back();
}

// Passed to ParsePluginDeclaration as its class check; the spelling written is the descriptor's
// own, so "foo" can come back as "Foo". Intrinsic classes and plugin nodes that are not failed
// both count.
bool KnownClass(const std::string &name, std::string &spelling) {
    ObjectDefinition *cls = FindAnyClassDescriptor(name);
    if (!cls) return false;
    spelling = TextOf(cls->className);
    return true;
}

// Compares only the method name, result type and, per parameter, type and array-ness, all
// case-insensitively; parameter names, ByRef, Assigns, ParamArray and Super are ignored. "Sub Go(a
// As Integer)" matches "sub go(b as integer)".
bool SameDeclaration(const ParsedDeclaration &a, const ParsedDeclaration &b) {
    if (Upper(a.name) != Upper(b.name) || a.params.size() != b.params.size() || Upper(a.result) != Upper(b.result))
        return false;
    for (size_t i = 0; i < a.params.size(); ++i)
        if (Upper(a.params[i].type) != Upper(b.params[i].type) || a.params[i].array != b.params[i].array)
            return false;
    return true;
}

// --- building descriptor items ------------------------------------------

template <class Item>
void Append(Item *&head, Item *item) {
    // Walks to the null link at the end of the list, so items stay in the order they were
    // appended.
    Item **link = &head;
    while (*link) link = &(*link)->next;
    *link = item;
}

// Method records are 3 words before version 7, 4 from it.
struct MethodRecordView {
    void *function;
    void *assigner;
    const char *declaration;
};
MethodRecordView MethodRecordAt(const void *methods, uint32_t index, uint32_t version) {
    // Records are packed back to back: index 2 starts at word 6 before version 7 and at word 8
    // from version 7 on. Only the first three words are read either way.
    const auto *words = static_cast<const uintptr_t *>(methods) + size_t(index) * (version < 7 ? 3 : 4);
    return {reinterpret_cast<void *>(words[0]), reinterpret_cast<void *>(words[1]),
            reinterpret_cast<const char *>(words[2])};
}

struct ParsedMethodItem : MethodItem {
    ParsedDeclaration parsed;
    std::vector<IntrinsicParamEntry> params;
};

// A method item from a record; null (reported) when its declaration does
// not parse.
ParsedMethodItem *MakeMethodItem(const MethodRecordView &record, const std::string &owner, PluginRecord *plugin,
                                 std::vector<NamedRoutine> &entries) {
    // Zero-initialized, so the entry fields not set below stay zero or null.
    auto *item = new ParsedMethodItem{};
    std::string message;
    if (!ParsePluginDeclaration(record.declaration, KnownClass, item->parsed, message)) {
        Report(kErrorInvalidClassDefinition, nullptr, message + In(plugin));
        delete item;
        return nullptr;
    }
    // Checked after parsing so that the report can name the method as Owner.Name.
    if (record.function == nullptr || record.function == reinterpret_cast<void *>(&VEXAnoImplementation)) {
        FailedAssertion(kPluginSource, 0, "method->function != (VEXAproc) VEXAnoImplementation",
                        (owner + "." + item->parsed.name + In(plugin)).c_str());
        delete item;
        return nullptr;
    }
    item->name = Ascii(item->parsed.name);
    item->declaration = Ascii(Text(record.declaration));
    // Each parameter's name and type are converted into the runtime's parameter entries; an array
    // parameter has its element type wrapped in an array type reference, kept in a deque so its
    // address stays valid.
    for (const ParsedParameter &p : item->parsed.params) {
        IntrinsicParamEntry entry{};
        entry.name = KeepName(p.name);
        entry.type = TypeOf(p.type);
        if (p.array) {
            static auto *arrays = new std::deque<ArrayTypeRef>;
            arrays->emplace_back(entry.type, 1);
            entry.type = &arrays->back();
        }
        // Only ByRef reaches the parameter flags; Assigns is handled below through the extension
        // kind.
        entry.flags = p.byRef ? uint32_t(kParamByRef) : 0u;
        entry.paramArray = p.paramArray ? 1 : 0;
        item->params.push_back(entry);
    }
    // e.params points into item->params, which is not changed after this point, so the pointer
    // stays valid for the item's life.
    IntrinsicMethodEntry &e = item->entry;
    e.name = KeepName(item->parsed.name);
    e.result = item->parsed.result.empty() ? nullptr : TypeOf(item->parsed.result);
    e.params = item->params.empty() ? nullptr : item->params.data();
    e.paramCount = int32_t(item->params.size());
    e.function = record.function;
    // The name under which the function goes into the entry table, for example "Widget.Resize";
    // the assigner gets "Widget.Resize.Set".
    e.entryName = KeepName(owner + "." + item->parsed.name);
    e.assigner = record.assigner;
    if (record.assigner) e.assignerName = KeepName(owner + "." + item->parsed.name + ".Set");
    if (!item->parsed.params.empty() && item->parsed.params.back().assigns) e.extensionKind |= kAssignsLast;
    e.flags = 4;
    // Only primitive results get a signature string; class results and Subs leave it unset.
    if (e.result && e.result->kind == kTypePrimitive) item->resultSignature = TypeSignatureString(e.result);
    // The raw function goes into the entry table directly, unlike property accessors, which go
    // through thunks.
    entries.push_back({e.entryName, e.function});
    if (e.assigner) entries.push_back({e.assignerName, e.assigner});
    return item;
}

// A property item (kind 3) of an instance property: the accessors get the
// field's offset in the object.  Null when the record names no accessor
// the runtime can use.
PropertyItem *MakePropertyItem(VEXAproperty &record, const std::string &owner, uint32_t dataOffset,
                               PluginRecord *plugin, std::vector<NamedRoutine> &entries) {
    // The value -1 in an accessor slot asks for the table's accessor for the property's type.
    const void *const generic = reinterpret_cast<void *>(intptr_t(-1));
    std::string type = Text(record.type);
    const PrimitiveRow *row = PrimitiveRowOf(type);
    bool isObject = !row;
    void *getter = reinterpret_cast<void *>(record.getter);
    // Read-only is applied before the generic marker is resolved, so a read-only property never
    // gets a setter, even a generic one.
    void *setter = (record.flags & VEXA_PROPERTY_READ_ONLY) ? nullptr : reinterpret_cast<void *>(record.setter);
    // Any type not in the primitive table, a class name included, uses the object accessors.
    if (getter == generic) getter = row ? row->getter : Code(objGetter);
    if (setter == generic) setter = row ? row->setter : Code(objSetter);
    // Marked as seen even when no item is made below.
    record.flags |= VEXA_PROPERTY_SEEN;
    // A property with neither accessor yields no item and no report.
    if (!getter && !setter) return nullptr;
    // A non-primitive type has to be a known class, Object or Variant; for example "Unknown type
    // \"Widgt in MyPlugin" is reported for a misspelled class.
    if (isObject && !FindAnyClassDescriptor(type) && Upper(type) != "OBJECT" && Upper(type) != "VARIANT") {
        Report(kErrorInvalidClassDefinition, nullptr, "Unknown type \"" + type + In(plugin));
        return nullptr;
    }
    auto *item = new PropertyItem{};
    std::string name = Text(record.name);
    item->name = Ascii(name);
    item->type = TypeOf(type);
    DecodedPropertyFlags decoded = DecodePropertyFlags(4, setter != nullptr);
    item->attributes = decoded.attributes;
    // The offset counts from the object's start: with dataOffset 40 and a field at 4 in the
    // plugin's data, the accessor gets 44.
    item->fieldOffset = dataOffset + record.offset;
    item->getter = getter;
    item->setter = setter;
    item->mPropertyTableIndex = -1;
    item->kind = kPropertyItemNoSlot;
    // The entry points are the generated routines that insert that offset, while item->getter and
    // item->setter keep the plugin's own accessors.
    if (getter) {
        item->getterName = KeepName(owner + "." + name + ".Get");
        entries.push_back({item->getterName, Thunks().Getter(getter, item->fieldOffset)});
    }
    if (setter) {
        item->setterName = KeepName(owner + "." + name + ".Set");
        entries.push_back({item->setterName, Thunks().Setter(setter, item->fieldOffset)});
    }
    return item;
}

// Events the class declares; a name given twice is reported with both
// spellings and the second left out.
void AddEvents(ObjectDefinition &d, const VEXAevent *events, uint32_t count, PluginRecord *plugin) {
    // A null events pointer is treated as no events, whatever the count.
    for (uint32_t i = 0; events && i < count; ++i) {
        std::string name, params, result;
        if (!SplitEventDeclaration(events[i].declaration, name, params, result)) {
            Report(kErrorInvalidClassDefinition, nullptr, "Invalid plugin method format" + In(plugin));
            continue;
        }
        HookItem *same = nullptr;
        // Compares with every hook already on the descriptor, those added by an earlier extension
        // included, ignoring case.
        for (HookItem *h = d.hooks; h && !same; h = h->next)
            if (Upper(TextOf(h->name)) == Upper(name)) same = h;
        if (same) {
            Report(kErrorInvalidClassDefinition, nullptr,
                   "Duplicate name found while trying to build class events.  Matched names are: " +
                       TextOf(same->name) + ", " + name);
            continue;
        }
        // Slot index -1: no slot assigned yet. An empty result text is stored as null.
        auto *hook = new HookItem{Ascii(name), Ascii(params), result.empty() ? nullptr : Ascii(result), -1, nullptr};
        Append(d.hooks, hook);
    }
}

// --- processing plugin classes -------------------------------------------

PluginClassNode *FindNode(const std::string &name) {
    // Lookup is case-insensitive because the map keys are upper-cased names.
    auto it = ClassNameMap().find(Upper(name));
    return it == ClassNameMap().end() ? nullptr : it->second;
}

// Marks the node as finished and failed and removes its map entry, but only if the map still
// points at this node, so a later class registered under the same name stays findable.
void LeaveOut(PluginClassNode *node) {
    node->failed = true;
    node->processed = true;
    auto it = ClassNameMap().find(Upper(TextOf(node->descriptor.className)));
    if (it != ClassNameMap().end() && it->second == node) ClassNameMap().erase(it);
}

bool ProcessClass(PluginClassNode *node);

// Follows the superclass chain first, without recursion, so that a long
// chain or a cycle cannot run the stack out: the chain's root is processed
// first, each subclass after its superclass.
bool ProcessWithAncestors(PluginClassNode *start) {
    // Nodes met on the way up, the starting class first and the topmost plugin class last.
    std::vector<PluginClassNode *> chain;
    // The walk ends at a processed node, at a superclass that is intrinsic or not named, or when
    // FindNode finds no node; ProcessClass reports a missing superclass later.
    for (PluginClassNode *n = start; n && !n->processed; ) {
        // Meeting a node already in this walk means a cycle. With A extending B and B extending A
        // the report reads "Superclass cycle: A -> B -> A", and every node in the chain is left
        // out.
        if (n->processing) {
            std::string path;
            for (PluginClassNode *c : chain) path += TextOf(c->descriptor.className) + " -> ";
            path += TextOf(n->descriptor.className);
            Report(kErrorInvalidClassDefinition, nullptr, "Superclass cycle: " + path + In(n->plugin));
            for (PluginClassNode *c : chain) {
                c->processing = false;
                LeaveOut(c);
            }
            return false;
        }
        n->processing = true;
        chain.push_back(n);
        std::string super = Text(n->definition->superName);
        if (super.empty() || FindIntrinsicClass(StringRef(Ascii(super)).get())) break;
        n = FindNode(super);
    }
    bool ok = true;
    // Processes from the end of the chain, so each superclass is finished before its subclass
    // reads its object size.
    for (size_t i = chain.size(); i-- > 0;) {
        // Cleared before ProcessClass, so that a later walk from another class does not mistake
        // this node for a cycle.
        chain[i]->processing = false;
        ok = ProcessClass(chain[i]);
    }
    // The start node's failed flag is checked as well, since a failure higher up makes its
    // subclasses fail through ProcessClass.
    return ok && !start->failed;
}

bool ProcessClass(PluginClassNode *node) {
    // A node left out earlier returns false without a second report.
    if (node->processed) return !node->failed;
    VEXAclassDefinition *def = node->definition;
    ObjectDefinition &d = node->descriptor;
    PluginRecord *plugin = node->plugin;
    const std::string owner = TextOf(d.className);
    std::string superName = Text(def->superName);
    uint32_t superSize = sizeof(VexaObject);
    if (!superName.empty()) {
        // Intrinsic classes are tried first; a plugin class is used only when no intrinsic class
        // has the name.
        ObjectDefinition *super = FindIntrinsicClass(StringRef(Ascii(superName)).get());
        if (!super) {
            PluginClassNode *superNode = FindNode(superName);
            // Reached when this node is processed on its own, not through ProcessWithAncestors;
            // the superclass chain is then finished first.
            if (superNode && !superNode->processed) ProcessWithAncestors(superNode);
            // A failed superclass counts as missing, so its subclasses are left out as well.
            if (superNode && !superNode->failed) super = &superNode->descriptor;
        }
        if (!super) {
            Report(kErrorUnknownClass, nullptr,
                   "Superclass " + superName + " of " + owner + " is not a class" + In(plugin));
            LeaveOut(node);
            return false;
        }
        // The superclass's descriptor is built before its objectSize is read.
        BuildIntrinsicDescriptor(*super);
        d.super = super;
        superSize = super->objectSize;
    }
    // Plugin data follows the superclass's fields: with a superclass of 40 bytes and dataSize 12,
    // instances take 52 bytes and the plugin's data starts at 40.
    d.objectSize = def->dataSize + superSize;
    // Written back into the plugin's own definition, where the plugin can read where its data
    // begins.
    def->dataOffset = superSize;

    // Constructor and destructor are entered as "Owner.__init" and "Owner.__exit".
    if (def->constructor) node->entries.push_back({owner + ".__init", reinterpret_cast<void *>(def->constructor)});
    if (def->destructor) node->entries.push_back({owner + ".__exit", reinterpret_cast<void *>(def->destructor)});
    for (uint32_t i = 0; def->properties && i < def->propertyCount; ++i)
        if (PropertyItem *item = MakePropertyItem(def->properties[i], owner, def->dataOffset, plugin, node->entries))
            Append(d.properties, item);
    for (uint32_t i = 0; def->methods && i < def->methodCount; ++i)
        if (MethodItem *item = MakeMethodItem(MethodRecordAt(def->methods, i, def->version), owner, plugin,
                                              node->entries))
            Append(d.methods, item);
    // Only definitions above version 8 carry shared members.
    if (def->version > 8) {
        // Shared members have no instance: their routines are reached by
        // name only.
        for (uint32_t i = 0; def->sharedMethods && i < def->sharedMethodCount; ++i) {
            // A shared method gets no method item, only its entry "Owner.Name"; a declaration that
            // does not parse is reported and skipped.
            MethodRecordView m = MethodRecordAt(def->sharedMethods, i, def->version);
            ParsedDeclaration parsed;
            std::string message;
            if (!ParsePluginDeclaration(m.declaration, KnownClass, parsed, message)) {
                Report(kErrorInvalidClassDefinition, nullptr, message + In(plugin));
                continue;
            }
            node->entries.push_back({owner + "." + parsed.name, m.function});
        }
        for (uint32_t i = 0; def->sharedProperties && i < def->sharedPropertyCount; ++i) {
            VEXAproperty &p = def->sharedProperties[i];
            p.flags |= VEXA_PROPERTY_SEEN;
            const void *const generic = reinterpret_cast<void *>(intptr_t(-1));
            // Shared accessors are entered as given, without offset routines, since there is no
            // object; generic markers are skipped.
            if (p.getter && reinterpret_cast<void *>(p.getter) != generic)
                node->entries.push_back({owner + "." + Text(p.name) + ".Get", reinterpret_cast<void *>(p.getter)});
            if (p.setter && reinterpret_cast<void *>(p.setter) != generic)
                node->entries.push_back({owner + "." + Text(p.name) + ".Set", reinterpret_cast<void *>(p.setter)});
        }
    }
    AddEvents(d, def->events, def->eventCount, plugin);
    // Each handler is attached to the descriptor and also entered as "Owner.Events.Name".
    for (uint32_t i = 0; def->eventInstances && i < def->eventInstanceCount; ++i) {
        const VEXAeventInstance &ev = def->eventInstances[i];
        std::string name = Text(ev.name);
        Append(d.hookInstances,
               new HookInstance{Ascii(name), -1, reinterpret_cast<void *>(ev.function), nullptr});
        node->entries.push_back({owner + ".Events." + name, reinterpret_cast<void *>(ev.function)});
    }
    if (def->interfaces) {
        std::string list = def->interfaces;
        size_t start = 0;
        // "A, B" yields "A" and "B"; the test start <= size lets the last piece after the final
        // comma be read, and an empty piece, as in "A,", is skipped.
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            std::string name = list.substr(start, comma - start);
            while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
            while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
            ObjectDefinition *iface = name.empty() ? nullptr : FindAnyClassDescriptor(name);
            // Names that are unknown or name a non-interface class are skipped without a report.
            if (iface && iface->isInterface)
                Append(d.interfaces, new InterfaceItem{iface, nullptr, 0, 0, nullptr});
            start = comma + 1;
        }
    }
    // Set only on success; the early return above leaves it unset.
    d.built = 1;
    node->processed = true;
    return true;
}

// Processes every class not yet processed; called after all plugins are loaded, so a superclass
// from a later plugin can be found.
void ProcessPendingClasses() {
    if (gLoadingPlugin) {
        FailedAssertion(kPluginSource, 0, "!loadingPlugin");
        return;
    }
    // Oldest registration first, so reports come in the order classes were
    // registered.
    std::vector<PluginClassNode *> nodes;
    for (PluginClassNode *n = gClassNodes; n; n = n->next) nodes.push_back(n);
    for (size_t i = nodes.size(); i-- > 0;)
        if (!nodes[i]->processed) ProcessWithAncestors(nodes[i]);
    // Every loaded plugin is marked, including those whose classes failed.
    for (PluginRecord *p = gPlugins; p; p = p->next) p->classesProcessed = true;
}

// Handed to the runtime by InstallPlugins so a class lookup reaches plugin classes, processing one
// on first request.
ObjectDefinition *FindPluginClass(VexaString *name) {
    PluginClassNode *node = FindNode(TextOf(name));
    if (!node) return nullptr;
    if (!node->processed) {
        if (gLoadingPlugin) {
            FailedAssertion(kPluginSource, 0, "!loadingPlugin");
            return nullptr;
        }
        ProcessWithAncestors(node);
    }
    // A failed class is reported as not found.
    return node->failed ? nullptr : &node->descriptor;
}

// --- modules and global methods -------------------------------------------

void AddModule(VEXAmoduleDefinition *def, PluginRecord *plugin) {
    // Modules are built at once: their method items are made here and their properties become
    // entry points only, with no property items.
    auto *node = new PluginModuleNode{};
    node->plugin = plugin;
    node->definition = def;
    std::string owner = Text(def->name);
    node->descriptor.className = Ascii(owner);
    // Instance size 0: the descriptor has no fields of its own.
    node->descriptor.objectSize = 0;
    for (uint32_t i = 0; def->methods && i < def->methodCount; ++i)
        if (MethodItem *item = MakeMethodItem(MethodRecordAt(def->methods, i, def->version),
                                              owner, plugin, node->entries))
            Append(node->descriptor.methods, item);
    for (uint32_t i = 0; def->properties && i < def->propertyCount; ++i) {
        VEXAproperty &p = def->properties[i];
        p.flags |= VEXA_PROPERTY_SEEN;
        const void *const generic = reinterpret_cast<void *>(intptr_t(-1));
        // Module accessors are entered unchanged, without offset routines; generic markers are
        // skipped and a read-only property gets no setter.
        if (p.getter && reinterpret_cast<void *>(p.getter) != generic)
            node->entries.push_back({owner + "." + Text(p.name) + ".Get", reinterpret_cast<void *>(p.getter)});
        if (p.setter && reinterpret_cast<void *>(p.setter) != generic && !(p.flags & VEXA_PROPERTY_READ_ONLY))
            node->entries.push_back({owner + "." + Text(p.name) + ".Set", reinterpret_cast<void *>(p.setter)});
    }
    node->descriptor.built = 1;
    // Newest first, so FindPluginModule and the entry table see the most recently registered
    // module of a name first.
    node->next = gModules;
    gModules = node;
}

// --- background tasks -------------------------------------------------------

class PluginTask final : public BackgroundTask {
public:
    // A period of 0 or less becomes 10.
    PluginTask(uint32_t number_, VEXAbackgroundProc proc_, int32_t period_, void *data_)
        : BackgroundTask(period_ > 0 ? period_ : 10, 0), number(number_), proc(proc_), data(data_) {}
    // Nothing of the task is read after the call: the routine may
    // unregister it.
    void run() override {
        // Copied to locals first so the call reads nothing from the task, which the routine may
        // delete by unregistering.
        VEXAbackgroundProc call = proc;
        void *argument = data;
        call(argument);
    }
    uint32_t number;
    VEXAbackgroundProc proc;
    void *data;
    // Chains the tasks whose numbers share a bucket in gTaskBuckets.
    PluginTask *nextInBucket = nullptr;
};

// Task numbers hashed into 1024 buckets, each a singly linked list.
PluginTask *gTaskBuckets[1024];
// Task numbers start at 1; 0 is what PluginRegisterBackgroundTask returns for a null routine.
uint32_t gNextTaskNumber = 1;

// Number 80 goes to bucket (80 * 13) % 1024 = 1040 % 1024 = 16.
unsigned TaskBucket(uint32_t number) { return unsigned((number * 13u) % 1024u); }

// --- the entry table -------------------------------------------------------

void BuildEntryTable() {
    // The table is filled once: after the map exists, nothing registered later gets into it.
    if (gEntryTable) return;
    gEntryTable = new std::unordered_map<std::string, void *>;
    // emplace leaves an existing key alone, so for names equal apart from case the first one
    // entered stays in the table; each routine is still passed to RegisterEntryPoint.
    auto enter = [](const NamedRoutine &e) {
        if (!e.routine) return;
        gEntryTable->emplace(Upper(e.name), e.routine);
        RegisterEntryPoint(KeepName(e.name), e.routine);
    };
    std::vector<PluginClassNode *> nodes;
    for (PluginClassNode *n = gClassNodes; n; n = n->next) nodes.push_back(n);
    // Class nodes go in oldest first, so when two classes produce the same name the one registered
    // earlier wins.
    for (size_t i = nodes.size(); i-- > 0;)
        if (nodes[i]->processed && !nodes[i]->failed)
            for (const NamedRoutine &e : nodes[i]->entries) enter(e);
    for (PluginModuleNode *m = gModules; m; m = m->next)
        for (const NamedRoutine &e : m->entries) enter(e);
    for (const NamedRoutine &e : gExtensionEntries) enter(e);
    // A global method's key is its whole declaration, such as "Function Twice(x As Integer) As
    // Integer", with ".Set" added for the assigner.
    for (GlobalMethodNode *g = gGlobalMethods; g; g = g->next) {
        enter({g->declaration, g->routine});
        if (g->assigner) enter({g->declaration + ".Set", g->assigner});
    }
}

// --- loading ---------------------------------------------------------------

// Start-up messages about plugins go to standard error, one line each: a
// program that cannot work without a plugin says why before it fails.
void PluginMessage(const std::string &text) {
    std::string line = "vexa: " + text + "\n";
    // stdout is flushed first, so on a shared terminal these lines come after anything the program
    // already printed.
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Plugins may use OLE as the runtime sets it up for them.  A plugin that
// can call COM has bound its modules by the time it is loaded (its imports,
// or its dependencies' imports, brought them in), so OLE is set up before
// its main entry runs; a main that loads them itself gets OLE when it
// returns.  Plugins that never touch COM spare the program ole32, user32
// and the desktop process Wine starts for OLE's window: most of their
// start-up cost.
void InitializeOleIfComLoaded() {
    // Set only after OLE has been initialized, so the module check is skipped from then on.
    static bool oleReady;
    if (oleReady || !platform::ComModulesLoaded()) return;
    platform::InitializeOle();
    oleReady = true;
}

bool LoadPlugin(platform::ModuleHandle module, const std::string &name, const std::u16string &temporaryFile = {}) {
    // A null handle, for example from a failed load in LoadPluginForTesting, adds no record.
    if (!module) return false;
    InitializeOleIfComLoaded();
    auto main = reinterpret_cast<void (*)(VEXAresolver)>(platform::GetProcedure(module, "VEXAPluginMain"));
    if (!main) {
        // Without the entry point the module is freed and an embedded copy deleted at once, since
        // no record will remember them.
        PluginMessage("plugin " + name + " was not loaded: the DLL exports no VEXAPluginMain");
        platform::FreeDll(module);
        if (!temporaryFile.empty()) platform::DeleteModuleFile(temporaryFile);
        return false;
    }
    auto *record = new PluginRecord{};
    record->module = module;
    record->temporaryFile = temporaryFile;
    record->name = name;
    // The record is added before main runs, so the registration calls made from main can attach to
    // it through gCurrentPlugin.
    record->next = gPlugins;
    gPlugins = record;
    gCurrentPlugin = record;
    // Set around main, so anything that would process classes refuses while a plugin is still
    // registering.
    gLoadingPlugin = true;
    // The plugin receives LookupEntryPoint to resolve runtime routines by name.
    main(reinterpret_cast<VEXAresolver>(&LookupEntryPoint));
    gLoadingPlugin = false;
    gCurrentPlugin = nullptr;
    InitializeOleIfComLoaded();
    return true;
}

// The file name part of a path, as UTF-8, for messages.
std::string Utf8OfPath(const std::u16string &path) {
    // Converts the whole path; the caller strips the folder when it needs the file name.
    StringRef text(StringCreateWide(reinterpret_cast<const uint16_t *>(path.data()), uint32_t(path.size())));
    StringRef utf8(StringToUTF8(text.get()));
    return TextOf(utf8.get());
}

void LoadPathResource(const PluginResource &r) {
    // Zero-terminated UTF-16, read without assuming alignment.
    std::u16string path;
    // Bytes are read in little-endian pairs, and i + 1 < size means an odd last byte is ignored.
    for (uint32_t i = 0; i + 1 < r.size; i += 2) {
        char16_t c = char16_t(r.data[i] | (r.data[i + 1] << 8));
        if (!c) break;
        path += c;
    }
    // A relative path is the executable's neighbour, wherever the program
    // is started from.
    if (!path.empty() && !platform::IsAbsolutePath(path)) path = platform::ExecutableFolder() + path;
    std::string name = Utf8OfPath(path);
    // Both separators are accepted: "plugins\\Foo.dll" and "plugins/Foo.dll" both give "Foo.dll".
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (!platform::PathExists(path)) {
        PluginMessage("plugin " + name + " was not loaded: " + Utf8OfPath(path) + " does not exist");
        return;
    }
    platform::ModuleHandle module = platform::LoadDllFromPath(path);
    if (!module) {
        PluginMessage("plugin " + name + " was not loaded from " + Utf8OfPath(path) + ": " +
                      platform::LastLoadErrorText());
        return;
    }
    LoadPlugin(module, name);
}

void LoadEmbeddedResource(const PluginResource &r) {
    // The first byte is the name's length: with size 100 and a length of 5, the name is bytes 1 to
    // 5 and the DLL is the 94 bytes from offset 6. A length that runs past the end is reported.
    if (r.size < 1 || uint32_t(r.data[0]) + 1 > r.size) {
        Report(kErrorPluginTOCLoad, nullptr,
               "Can't load library (the name of plugin resource " + std::to_string(r.id) + " runs past its end)");
        return;
    }
    std::string name(reinterpret_cast<const char *>(r.data + 1), r.data[0]);
    const uint8_t *bytes = r.data + 1 + r.data[0];
    uint32_t size = r.size - 1 - r.data[0];
    std::u16string file = platform::WriteTemporaryModule(bytes, size);
    if (file.empty()) {
        PluginMessage("plugin " + name + " was not loaded: it could not be written to the temporary folder (" +
                      platform::LastLoadErrorText() + ")");
        Report(kErrorPluginTOCLoad, nullptr, "Can't load library " + name);
        return;
    }
    platform::ModuleHandle module = platform::LoadDllFromPath(file);
    if (!module) {
        std::string why = platform::LastLoadErrorText();
        // The copy is deleted at once because no record is made to delete it later.
        platform::DeleteModuleFile(file);
        PluginMessage("plugin " + name + " was not loaded: " + why);
        Report(kErrorPluginTOCLoad, nullptr, "Can't load library " + name);
        return;
    }
    // The copy stays while the module is loaded; UnloadPlugins deletes it.
    LoadPlugin(module, name, file);
}

}  // namespace

// --- interface of the folder ------------------------------------------------

void InstallPlugins(const PluginResource *resources, size_t count) {
    // A second call does nothing, even with other resources.
    if (gInstalled) return;
    gInstalled = true;
    // The finder is set before any plugin loads, so class lookups can reach plugin classes from
    // then on.
    SetPluginClassFinder(&FindPluginClass);
    // Stale copies are removed once, and only when at least one resource is embedded.
    for (size_t i = 0; i < count; ++i)
        if (resources[i].type == kPluginEmbeddedResource) {
            // Copies that earlier runs could not delete (they crashed).
            platform::RemoveStaleTemporaryModules();
            break;
        }
    // Resources load in the order given; path and embedded resources are mixed freely.
    for (size_t i = 0; i < count; ++i) {
        if (resources[i].type == kPluginPathResource) LoadPathResource(resources[i]);
        else if (resources[i].type == kPluginEmbeddedResource) LoadEmbeddedResource(resources[i]);
    }
    // Classes are processed only after every plugin is loaded, so a class can extend one from a
    // plugin loaded after its own.
    ProcessPendingClasses();
}

// True once any plugin record exists, even if that plugin registered nothing.
bool PluginsInstalled() { return gPlugins != nullptr; }

void UnloadPlugins() {
    // Only embedded plugins are freed and their copies deleted; plugins loaded from a path stay
    // loaded. Clearing the file name makes a second call skip the record.
    for (PluginRecord *p = gPlugins; p; p = p->next) {
        if (p->temporaryFile.empty()) continue;
        platform::FreeDll(p->module);
        platform::DeleteModuleFile(p->temporaryFile);
        p->temporaryFile.clear();
    }
}

void *LookupPluginEntry(const char *name) {
    // A null or empty name returns null without an assertion.
    if (!name || !*name) return nullptr;
    BuildEntryTable();
    // The name is matched without regard to case; a miss fires the assertion and returns null.
    auto it = gEntryTable->find(Upper(name));
    if (it != gEntryTable->end()) return it->second;
    FailedAssertion(kPluginSource, 0, "pluginEntryTable.GetEntry( entrypointName, out )",
                    (std::string("can't find plugin method ") + name).c_str());
    return nullptr;
}

ObjectDefinition *PluginDescriptorOfClass(VexaClassDefinition *cls) {
    if (!cls) return nullptr;
    PluginClassNode *node = FindNode(TextOf(cls->name));
    if (!node || !node->processed || node->failed) return nullptr;
    // Only the descriptor whose converted definition is this very class counts; a different class
    // with the same name gives null.
    return ConvertDefinition(&node->descriptor) == cls ? &node->descriptor : nullptr;
}

ObjectDefinition *PluginDescriptorOfDefinition(const VEXAclassDefinition *definition) {
    // Matched by the definition pointer, not by name, so a class replaced in the name map can
    // still be found here.
    for (PluginClassNode *n = gClassNodes; n; n = n->next) {
        if (n->definition != definition) continue;
        if (!n->processed) {
            // A plugin's classes are processed once every plugin is loaded.
            if (gLoadingPlugin) {
                FailedAssertion(kPluginSource, 0, "!loadingPlugin");
                return nullptr;
            }
            ProcessWithAncestors(n);
        }
        return n->failed ? nullptr : &n->descriptor;
    }
    return nullptr;
}

const VEXAclassDefinition *PluginDefinitionOfClass(VexaClassDefinition *cls) {
    ObjectDefinition *d = PluginDescriptorOfClass(cls);
    if (!d) return nullptr;
    // FindNode cannot miss here, since PluginDescriptorOfClass just found the same node.
    return FindNode(TextOf(cls->name))->definition;
}

ObjectDefinition *FindAnyClassDescriptor(const std::string &name) {
    StringRef key(Ascii(name));
    // An intrinsic class is preferred and built before it is returned.
    if (ObjectDefinition *d = FindIntrinsicClass(key.get())) return BuildIntrinsicDescriptor(*d);
    PluginClassNode *node = FindNode(name);
    // A plugin class is returned even when it is not processed yet, so its descriptor may still
    // lack members.
    return node && !node->failed ? &node->descriptor : nullptr;
}

ObjectDefinition *FindPluginModule(const char *name) {
    for (PluginModuleNode *m = gModules; m; m = m->next)
        if (Upper(TextOf(m->descriptor.className)) == Upper(Text(name))) return &m->descriptor;
    return nullptr;
}

void *FindMethodByDeclaration(ObjectDefinition *defn, const char *declaration) {
    ParsedDeclaration wanted;
    std::string message;
    // A declaration that does not parse finds nothing.
    if (!ParsePluginDeclaration(declaration, KnownClass, wanted, message)) return nullptr;
    // The class's own methods are searched before its superclasses', so an override is found
    // first. Each method's declaration is parsed again on every call, and matching follows
    // SameDeclaration.
    for (ObjectDefinition *d = defn; d; d = d->super)
        for (MethodItem *m = d->methods; m; m = m->next) {
            ParsedDeclaration have;
            if (ParsePluginDeclaration(TextOf(m->declaration).c_str(), KnownClass, have, message) &&
                SameDeclaration(have, wanted))
                return m->entry.function;
        }
    return nullptr;
}

void *FindGlobalMethodByDeclaration(const char *declaration) {
    ParsedDeclaration wanted;
    std::string message;
    if (!ParsePluginDeclaration(declaration, KnownClass, wanted, message)) return nullptr;
    // Global methods are kept in registration order, so the earliest matching registration wins.
    for (GlobalMethodNode *g = gGlobalMethods; g; g = g->next)
        if (SameDeclaration(g->parsed, wanted)) return g->routine;
    return nullptr;
}

// Drops every list and map without freeing the nodes, and deletes all background tasks; loaded
// modules stay loaded. The class finder is set again so lookups still reach this file.
void ResetPluginsForTesting() {
    gPlugins = nullptr;
    gCurrentPlugin = nullptr;
    gLoadingPlugin = false;
    gInstalled = false;
    gClassNodes = nullptr;
    gModules = nullptr;
    gGlobalMethods = nullptr;
    gExtensionEntries.clear();
    ClassNameMap().clear();
    gEntryTable = nullptr;
    for (PluginTask *&bucket : gTaskBuckets)
        while (bucket) {
            PluginTask *t = bucket;
            bucket = t->nextInBucket;
            delete t;
        }
    SetPluginClassFinder(&FindPluginClass);
}

bool LoadPluginForTesting(const char16_t *path, const char *name) {
    SetPluginClassFinder(&FindPluginClass);
    return LoadPlugin(platform::LoadDllFromPath(path), name);
}

void ProcessPluginClassesForTesting() { ProcessPendingClasses(); }

}  // namespace vexa

using namespace vexa;

extern "C" {

// Same lookup as LookupPluginEntry, assertion on a miss included.
void *RuntimeLookupPluginEntrypoint(VexaString *name) { return LookupPluginEntry(TextOf(name).c_str()); }

void RuntimeAllocatePluginEntrypointsTable(void) {
    // Creates an empty table if none exists; BuildEntryTable fills a table only when none exists
    // yet.
    if (!gEntryTable) gEntryTable = new std::unordered_map<std::string, void *>;
}

// Only stores the value.
void Win32InstallPlugins(int32_t value) { gInstallValue = value; }

// --- what a compiled program needs of its plugins ---------------------------
// The program looks up every plugin class and member it uses before it
// starts: a missing class or module means the program cannot run (it is
// reported and the start refused); a member its plugin does not export is
// reported once and raises FunctionNotFoundException when called.

VexaClassDefinition *RuntimeLookupPluginClass(VexaString *name, int32_t expectedSize) {
    // The lookup goes through the runtime's class search, not straight to the plugin nodes.
    std::string text = TextOf(name);
    VexaClassDefinition *cls = RuntimeLookupClass(name);
    if (!cls) {
        // Missing classes are reported once per name, whatever its case, sharing the record with
        // RuntimeBindPluginEntrypoint; the flag is set every time.
        if (gReportedOwners.insert(Upper(text)).second)
            PluginMessage("this program needs the plugin class " + text + ", which " +
                          (gPlugins ? "none of its plugins provides" : "no plugin provides (none was loaded)"));
        gPluginsMissing = true;
        return nullptr;
    }
    // A non-positive expectedSize skips the check. A mismatch is reported on every call and blocks
    // the start like a missing class.
    if (expectedSize > 0 && uint32_t(expectedSize) != cls->objectSize) {
        PluginMessage("plugin class " + text + " has instances of " + std::to_string(cls->objectSize) +
                      " bytes, but the program was compiled for " + std::to_string(expectedSize) +
                      " (the data_size of its declarations does not match the plugin)");
        gPluginsMissing = true;
        return nullptr;
    }
    return cls;
}

void *RuntimeBindPluginEntrypoint(VexaString *name) {
    std::string text = TextOf(name);
    if (text.empty()) return nullptr;
    BuildEntryTable();
    auto it = gEntryTable->find(Upper(text));
    // A name in the table is returned directly; everything below only decides how a miss is
    // reported.
    if (it != gEntryTable->end()) return it->second;
    // "Class.Member...": the owner is the part before the first dot; a
    // global method's name is its declaration, which has a space first.
    size_t dot = text.find('.'), space = text.find(' ');
    // "Widget.Resize.Set" gives owner "Widget"; "Sub Log(x As Foo.Bar)" has a space before its
    // first dot, so it is a global method and has no owner.
    std::string owner = (dot != std::string::npos && (space == std::string::npos || dot < space)) ? text.substr(0, dot)
                                                                                              : std::string();
    PluginRecord *plugin = nullptr;
    bool ownerFound = false;
    if (!owner.empty()) {
        // A class that failed processing does not count as an owner, so its members are reported
        // as part of a missing class.
        if (PluginClassNode *node = FindNode(owner); node && !node->failed) ownerFound = true, plugin = node->plugin;
        for (PluginModuleNode *m = gModules; m && !ownerFound; m = m->next)
            if (Upper(TextOf(m->descriptor.className)) == Upper(owner)) ownerFound = true, plugin = m->plugin;
        // A missing owner is reported once, blocks the start and returns null rather than a
        // raising routine.
        if (!ownerFound) {
            if (gReportedOwners.insert(Upper(owner)).second)
                PluginMessage("this program needs the plugin class or module " + owner + ", which " +
                              (gPlugins ? "none of its plugins provides" : "no plugin provides (none was loaded)"));
            gPluginsMissing = true;
            return nullptr;
        }
    }
    // The owner exists but lacks the member, or it is a global method nobody registered: the
    // program may still start, and calling the member raises.
    PluginMessage((plugin ? "plugin " + plugin->name + " has no " + text : "no plugin has the global method \"" + text + "\"") +
                  "; the program calls it, which raises FunctionNotFoundException");
    // The name text must outlive the generated routine, which holds its address; a deque keeps the
    // address fixed.
    static auto *names = new std::deque<std::string>;
    names->push_back(text);
    // The routine calls RaiseMissingPluginMember inside its own frame, so the exception is handed
    // to the caller of the missing member.
    return Thunks().Raiser(reinterpret_cast<void *>(&RaiseMissingPluginMember), names->back().c_str());
}

int32_t RuntimePluginsMissing(void) {
    if (!gPluginsMissing) return 0;
    // The program will not run: the process ends with code 1.
    gProcess.exitCode = 1;
    gProcess.exitCodeFixed = true;
    return 1;
}

// The placeholder a plugin may put where a routine is missing: a method
// record naming it is refused when the class is processed.
void VEXAnoImplementation(void) {}

void RegisterPluginVersion(uint32_t version) {
    // Ignored outside a plugin's main.
    if (gCurrentPlugin) gCurrentPlugin->version = version;
}

// The table pointer is stored as given, not copied, so it must stay valid while the plugin is
// loaded.
void RegisterPluginExports(const VEXAexportEntry *table) {
    if (gCurrentPlugin) gCurrentPlugin->exports = table;
}

void PluginRegisterClass(VEXAclassDefinition *definition) {
    PluginRecord *plugin = gCurrentPlugin;
    // Ignored outside a plugin's main, below version 3, or for a definition without a name.
    if (!plugin || plugin->version < 3 || !definition || !definition->name || !*definition->name) return;
    auto *node = new PluginClassNode{};
    node->plugin = plugin;
    node->definition = definition;
    // Only names and constructor, destructor and flags are set here; members, size and superclass
    // come when the class is processed.
    node->descriptor.className = Ascii(definition->name);
    node->descriptor.initializer.toc = reinterpret_cast<void *>(definition->constructor);
    node->descriptor.finalizer.toc = reinterpret_cast<void *>(definition->destructor);
    node->descriptor.flags[0] = 1;
    node->descriptor.flags[1] = 1;
    node->next = gClassNodes;
    gClassNodes = node;
    // A second class with the same name, ignoring case, replaces the first in the map; both stay
    // in gClassNodes.
    ClassNameMap()[Upper(definition->name)] = node;
}

void PluginRegisterClassExtension(VEXAclassExtension *extension) {
    PluginRecord *plugin = gCurrentPlugin;
    if (!plugin || plugin->version < 3 || !extension || !extension->className) return;
    std::string name = extension->className;
    // "SystemClass", in any case, extends the class named "_SystemClass".
    if (Upper(name) == "SYSTEMCLASS") name = "_SystemClass";
    // A class is tried first, then an intrinsic module.
    ObjectDefinition *d = FindAnyClassDescriptor(name);
    if (!d) d = FindIntrinsicModule(StringRef(Ascii(name)).get());
    if (!d) {
        Report(kErrorUnknownClass, nullptr, "Class extension of unknown class " + name + In(plugin));
        return;
    }
    BuildIntrinsicDescriptor(*d);
    // Entry names use the extended class's own spelling, not the one the plugin wrote.
    std::string owner = TextOf(d->className);
    for (uint32_t i = 0; extension->properties && i < extension->propertyCount; ++i) {
        VEXAproperty &p = extension->properties[i];
        const void *const generic = reinterpret_cast<void *>(intptr_t(-1));
        // If either accessor is the generic marker, the property is skipped entirely.
        if (reinterpret_cast<void *>(p.getter) == generic || reinterpret_cast<void *>(p.setter) == generic) {
            // The class's own fields are not the plugin's to address.
            p.flags |= VEXA_PROPERTY_SEEN;
            continue;
        }
        // An offset base of 0: the record's offset is used unchanged.
        if (PropertyItem *item = MakePropertyItem(p, owner, 0, plugin, gExtensionEntries))
            Append(d->properties, item);
    }
    for (uint32_t i = 0; extension->methods && i < extension->methodCount; ++i)
        if (MethodItem *item = MakeMethodItem(MethodRecordAt(extension->methods, i, extension->version), owner,
                                              plugin, gExtensionEntries))
            Append(d->methods, item);
    if (extension->events && extension->eventCount) {
        // Event slots are fixed once the class has a definition.
        if (d->built && d->hooks && d->hooks->slotIndex >= 0) {
            Report(kErrorInvalidClassDefinition, nullptr, "Events added to " + owner + " after it is in use" + In(plugin));
        } else {
            AddEvents(*d, extension->events, extension->eventCount, plugin);
        }
    }
}

void PluginRegisterInterface(VEXAinterfaceDefinition *definition) {
    PluginRecord *plugin = gCurrentPlugin;
    // Interfaces need version 4 or later.
    if (!plugin || plugin->version < 4 || !definition || !definition->name) return;
    auto *node = new PluginClassNode{};
    node->plugin = plugin;
    // Every interface node shares one zeroed definition, so it has no superclass, members or
    // counts of its own.
    static VEXAclassDefinition empty{};
    node->definition = &empty;
    node->descriptor.className = Ascii(definition->name);
    node->descriptor.isInterface = 1;
    for (uint32_t i = 0; definition->methods && i < definition->methodCount; ++i) {
        MethodRecordView m = MethodRecordAt(definition->methods, i, definition->version);
        ParsedDeclaration parsed;
        std::string message;
        if (!ParsePluginDeclaration(m.declaration, KnownClass, parsed, message)) {
            Report(kErrorInvalidClassDefinition, nullptr, message + In(plugin));
            continue;
        }
        // Interface methods keep only a name and declaration; their functions are not read, and
        // they add no entry points.
        auto *item = new MethodItem{};
        item->name = Ascii(parsed.name);
        item->declaration = Ascii(Text(m.declaration));
        item->entry.name = KeepName(parsed.name);
        Append(node->descriptor.methods, item);
    }
    node->descriptor.objectSize = sizeof(VexaObject);
    node->descriptor.built = 1;
    // Marked processed at once, so ProcessClass never runs for an interface.
    node->processed = true;
    node->next = gClassNodes;
    gClassNodes = node;
    ClassNameMap()[Upper(definition->name)] = node;
}

void PluginRegisterModule(VEXAmoduleDefinition *definition) {
    PluginRecord *plugin = gCurrentPlugin;
    // Modules have no version requirement.
    if (!plugin || !definition || !definition->name) return;
    AddModule(definition, plugin);
}

void PluginRegisterMethod(const void *record) {
    PluginRecord *plugin = gCurrentPlugin;
    // Version 2 records are ignored; version 1 and version 3 or later are read below, in two
    // different layouts.
    if (!plugin || !record || plugin->version == 2) return;
    void *routine = nullptr, *assigner = nullptr;
    const char *declaration = nullptr;
    if (plugin->version == 1) {
        const auto *r = static_cast<const VEXAglobalMethod1 *>(record);
        // The export table ends at a null name; an index past it names
        // nothing.
        uint32_t count = 0;
        while (plugin->exports && plugin->exports[count].name) ++count;
        if (r->exportIndex >= count) {
            Report(kErrorInvalidClassDefinition, nullptr,
                   "Export index " + std::to_string(r->exportIndex) + " out of range" + In(plugin));
            return;
        }
        // Version-1 methods have no assigner.
        routine = reinterpret_cast<void *>(plugin->exports[r->exportIndex].routine);
        declaration = r->declaration;
    } else {
        const auto *r = static_cast<const VEXAglobalMethod *>(record);
        routine = reinterpret_cast<void *>(r->function);
        assigner = reinterpret_cast<void *>(r->assigner);
        declaration = r->declaration;
    }
    ParsedDeclaration parsed;
    std::string message;
    if (!ParsePluginDeclaration(declaration, KnownClass, parsed, message)) {
        Report(kErrorInvalidClassDefinition, nullptr, message + In(plugin));
        return;
    }
    // The declaration text is copied, so the plugin's buffer is not needed afterwards.
    auto *node = new GlobalMethodNode{Text(declaration), parsed, routine, assigner, nullptr};
    Append(gGlobalMethods, node);
}

uint32_t PluginRegisterBackgroundTask(VEXAbackgroundProc proc, int32_t period, void *data) {
    // A null routine gets number 0 and nothing is registered.
    if (!proc) return 0;
    uint32_t number = gNextTaskNumber++;
    auto *task = new PluginTask(number, proc, period, data);
    unsigned b = TaskBucket(number);
    // The newest task goes at the head of its bucket.
    task->nextInBucket = gTaskBuckets[b];
    gTaskBuckets[b] = task;
    return number;
}

void PluginUnregisterBackgroundTask(uint32_t number) {
    // An unknown number, 0 included, is ignored.
    for (PluginTask **link = &gTaskBuckets[TaskBucket(number)]; *link; link = &(*link)->nextInBucket) {
        if ((*link)->number != number) continue;
        PluginTask *task = *link;
        *link = task->nextInBucket;
        delete task;
        return;
    }
}

}  // extern "C"
