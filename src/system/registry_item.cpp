/*
 * Implements the built-in RegistryItem class. The static tables describe its constructors, methods
 * and properties to the runtime, and each row points at one of the extern "C" routines below. Each
 * object holds a RegistryKeyRecord after its header. Constructors and OpenItem open a key through
 * system::OpenKeyPath and hand it to Attach, which builds the record and frees any earlier one;
 * the destructor frees it through FreeRecord. Each routine that uses the key first fetches the
 * record with RECORD_OR. Values are read into variants by their registry type (ReadValue) and
 * written by their variant type (WriteValue).
 */
#include "system/registry_item.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/raise.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_records.h"
#include "system/registry_key.h"
#include "system/system_text.h"
#include "values/variant_boxes.h"

namespace vexa {

namespace {

using system::Text;
using system::Wide;

// Filled through the tables' keepDefinition slot. OpenItem builds the descriptor when this is
// still null and checks it again afterwards before making an object.
ClassDefinition *gRegistryItemClass;
// Declared ahead of its definition so that the parameter rows and method results above it can name
// the RegistryItem type.
extern ObjectDefinition gRegistryItemDescriptor;

// --- static tables -----------------------------------------------------------

const IntrinsicParamEntry kPathParams[] = {
    {"Path", &types::kString, 0, {0}, 0, {}},
    {"Create", &types::kBoolean, kParamHasDefault, {1}, 0, {}},
};
const IntrinsicParamEntry kSourceParam[] = {{"Source", &gRegistryItemDescriptor, 0, {0}, 0, {}}};
const IntrinsicParamEntry kNameParam[] = {{"Name", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kIndexParam[] = {{"index", &types::kInteger, 0, {0}, 0, {}}};
// The assigned value follows the name or index.
const IntrinsicParamEntry kNameValueParams[] = {
    {"name", &types::kString, 0, {0}, 0, {}},
    {"value", nullptr, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kIndexValueParams[] = {
    {"index", &types::kInteger, 0, {0}, 0, {}},
    {"value", nullptr, 0, {0}, 0, {}},
};

// Each row gets flags 4, and the routine's own identifier, as text through #routine, as its entry
// name.
#define VEXA_METHOD(text, type, rows, n, routine) \
    {.name = text, .result = type, .params = rows, .paramCount = n, .function = Code(routine), .entryName = #routine, .flags = 4}
// One name with a reading function and an assigner. paramCount stays 1 because the row lists only
// the name or index; the setter routine takes the assigned value as one more argument after it.
#define VEXA_VALUE(text, rows, getter, setter)                                                                 \
    {.name = text, .result = nullptr, .params = rows, .paramCount = 1, .function = Code(getter),               \
     .entryName = #getter, .assigner = Code(setter), .assignerName = #setter, .flags = 4}

// The two Constructor rows overload by parameters: a path with an optional Create flag, or another
// RegistryItem to copy. The two Value rows overload by a String name or an Integer index.
const IntrinsicMethodEntry kRegistryItemMethods[] = {
    VEXA_METHOD("Constructor", nullptr, kPathParams, 2, RegistryItemPathCtor),
    VEXA_METHOD("Constructor", nullptr, kSourceParam, 1, RegistryItemCopyCtor),
    VEXA_METHOD("AddFolder", &gRegistryItemDescriptor, kNameParam, 1, RegistryItemAddFolder),
    VEXA_METHOD("Delete", nullptr, kNameParam, 1, RegistryItemDelete),
    VEXA_METHOD("Child", &gRegistryItemDescriptor, kNameParam, 1, RegistryItemChild),
    VEXA_METHOD("Item", &gRegistryItemDescriptor, kIndexParam, 1, RegistryItemItem),
    VEXA_METHOD("Name", &types::kString, kIndexParam, 1, RegistryItemNameGetter),
    VEXA_METHOD("KeyType", &types::kInteger, kIndexParam, 1, RegistryItemKeyTypeGetter),
    VEXA_VALUE("Value", kNameParam, RegistryItemValueGetter, RegistryItemValueSetter),
    VEXA_VALUE("Value", kIndexParam, RegistryItemNumValueGetter, RegistryItemNumValueSetter),
};
#undef VEXA_METHOD
#undef VEXA_VALUE

// A read-only property row: both assigner slots are null.
#define VEXA_READ(text, type, getter) {4, text, type, Code(getter), #getter, nullptr, nullptr, 0, 0}
// DefaultValue is the only property here with a setter. Its null result type matches the Value
// rows, which return variants of any kind.
const IntrinsicPropertyEntry kRegistryItemProperties[] = {
    {4, "DefaultValue", nullptr, Code(RegistryItemDefaultValueGetter), "RegistryItemDefaultValueGetter",
     Code(RegistryItemDefaultValueSetter), "RegistryItemDefaultValueSetter", 0, 0},
    VEXA_READ("Parent", &gRegistryItemDescriptor, RegistryParentGetter),
    VEXA_READ("KeyCount", &types::kInteger, RegistryItemKeyCountGetter),
    VEXA_READ("FolderCount", &types::kInteger, RegistryItemFolderCountGetter),
    VEXA_READ("Path", &types::kString, RegistryItemPathGetter),
};
#undef VEXA_READ

// objectSize makes the runtime reserve room for the record pointer after the header. The finalizer
// frees that record.
const IntrinsicClassTables kRegistryItemTables = {
    .className = "RegistryItem",
    .super = nullptr,
    .objectSize = sizeof(RegistryItemObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {},
    .finalizer = {Code(RegistryItemDestructor), "RegistryItemDestructor"},
    .methods = kRegistryItemMethods,
    .properties = kRegistryItemProperties,
    .keepDefinition = &gRegistryItemClass,
};
ObjectDefinition gRegistryItemDescriptor{&kRegistryItemTables};

// --- the record ----------------------------------------------------------------

inline RegistryItemObject *AsItem(VexaObject *o) { return reinterpret_cast<RegistryItemObject *>(o); }

// Raised whenever a key cannot be opened, created or written.
void RaiseAccessError() { RaiseNamedException("RegistryAccessErrorException"); }

// The item's record; null after raising (NilObjectException for a null
// object, RegistryAccessErrorException for one whose key never opened).
RegistryKeyRecord *RecordOf(VexaObject *item) {
    if (!item) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    // Null after the destructor and whenever no Attach has stored a record, so both cases raise
    // the access error.
    RegistryKeyRecord *r = AsItem(item)->record;
    if (!r) RaiseAccessError();
    return r;
}
// Declares a local named record in the calling function and returns failed from it. With an empty
// second argument it suits void routines, as in RECORD_OR(source, ).
#define RECORD_OR(item, failed)                 \
    RegistryKeyRecord *record = RecordOf(item); \
    if (!record) return failed

// The record holds locked references to both strings and owns the open key, so all three are
// released here. It accepts null so that Attach and the destructor can call it unconditionally.
void FreeRecord(RegistryKeyRecord *r) {
    if (!r) return;
    platform::CloseKey(r->key);
    RuntimeUnlockString(r->path);
    RuntimeUnlockString(r->name);
    delete r;
}

// Takes over `key` for the item at `path`; false (key closed) when out of memory.
// `given` is the caller's own path string, kept as it was passed.
bool Attach(VexaObject *item, platform::RegKey key, const std::u16string &path, VexaString *given = nullptr) {
    // Either locks the caller's string so the record shares it, or builds a new string from the
    // UTF-16 path. The copy constructor uses the first way to share the source's path string.
    VexaString *pathText = given ? RuntimeLockString(given) : Text(path);
    // For "HKEY_CURRENT_USER\Software\Foo" the name is "Foo". For a bare root the name is the
    // whole path.
    auto *r = new (std::nothrow) RegistryKeyRecord{key, pathText, Text(system::LastSegment(path))};
    if (!r) {
        platform::CloseKey(key);
        RuntimeUnlockString(pathText);
        return false;
    }
    // The old record is freed only after the new one exists, so a failed Attach leaves the item's
    // previous record in place.
    FreeRecord(AsItem(item)->record);
    AsItem(item)->record = r;
    return true;
}

// A new item for the key at `path`; null after raising when it cannot be opened.
VexaObject *OpenItem(const std::u16string &path, bool create) {
    platform::RegKey key = nullptr;
    if (!system::OpenKeyPath(path, create, key)) {
        RaiseAccessError();
        return nullptr;
    }
    // Building the descriptor fills gRegistryItemClass through keepDefinition. If the class is
    // still null afterwards, no object is made.
    if (!gRegistryItemClass) RegistryItemDescriptor();
    VexaObject *o = gRegistryItemClass ? RuntimeNewObject(gRegistryItemClass) : nullptr;
    if (!o || !Attach(o, key, path)) {
        // When the object was made but Attach failed, Attach has already closed the key. The key
        // is closed here only when there is no object.
        if (!o) platform::CloseKey(key);
        RuntimeUnlockObject(o);
        RaiseAccessError();
        return nullptr;
    }
    return o;
}

// Joins with one backslash: "HKEY_CURRENT_USER\Software" and "Foo" give
// "HKEY_CURRENT_USER\Software\Foo".
std::u16string ChildPath(const RegistryKeyRecord *r, const std::u16string &name) {
    return Wide(r->path) + u"\\" + name;
}

bool InRange(int32_t index, uint32_t count) {
    // The sign is tested before the unsigned cast, so -1 cannot wrap past the count. With a count
    // of 3, indexes 0 to 2 pass and anything else raises.
    if (index >= 0 && uint32_t(index) < count) return true;
    RaiseNamedException("OutOfBoundsException");
    return false;
}

// KeyCounts reports both counts; only the number of values is used here.
uint32_t ValueCount(const RegistryKeyRecord *r) {
    uint32_t values = 0, subkeys = 0;
    platform::KeyCounts(r->key, values, subkeys);
    return values;
}

// The name of the value at an index; false after raising.
bool ValueNameAt(const RegistryKeyRecord *r, int32_t index, std::u16string &name, uint32_t *type = nullptr) {
    if (!InRange(index, ValueCount(r))) return false;
    // A zero result means the name, and the type when a pointer is given, were filled in.
    if (platform::ValueAt(r->key, uint32_t(index), name, type) == 0) return true;
    // Removed by someone else since the count was taken.
    RaiseNamedException("OutOfBoundsException");
    return false;
}

// --- values --------------------------------------------------------------------

std::u16string UnitsOf(const std::vector<uint8_t> &data) {
    // Two bytes per unit; an odd trailing byte is dropped, so 7 bytes give 3 units.
    std::u16string s(data.size() / 2, u'\0');
    if (!s.empty()) std::memcpy(s.data(), data.data(), s.size() * 2);
    // The stored terminators are not part of the text; a list keeps the
    // zeros between its strings.
    while (!s.empty() && s.back() == u'\0') s.pop_back();
    return s;
}

VexaObject *BinaryBlock(const std::vector<uint8_t> &data) {
    // Returns null when the block cannot be made. The bytes are then copied one at a time.
    VexaObject *block = newMemoryBlock(int32_t(data.size()));
    if (!block) return nullptr;
    for (size_t i = 0; i < data.size(); ++i) memorySetByte(block, int32_t(i), data[i]);
    return block;
}

// A null name is passed straight to QueryValue, which is how the DefaultValue property reads. A
// failed query, or a type that RegistryValueKind maps to -1, gives null without raising.
VexaObject *ReadValue(const RegistryKeyRecord *r, const std::u16string *name) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (platform::QueryValue(r->key, name, type, data) != 0) return nullptr;
    switch (RegistryValueKind(type)) {
    case 0:
    // Single strings, expandable strings and string lists all become one String; a list keeps the
    // zeros that separate its parts.
    case 3: {
        std::u16string text = UnitsOf(data);
        if (type == platform::kRegExpandSz) text = platform::ExpandEnvironment(text);
        StringRef s(Text(text));
        return StringToVariant(s.get());
    }
    case 1: {
        uint32_t v = 0;
        // At most 4 bytes are copied and the rest stay zero. The value is then read as signed, so
        // 0xFFFFFFFF becomes -1.
        std::memcpy(&v, data.data(), std::min<size_t>(data.size(), 4));
        return Int32ToVariant(int32_t(v));
    }
    case 5: {
        uint64_t v = 0;
        std::memcpy(&v, data.data(), std::min<size_t>(data.size(), 8));
        // A QWORD becomes an unsigned 64-bit variant, unlike the DWORD, which becomes signed.
        return UInt64ToVariant(v);
    }
    case 2:
        return BinaryBlock(data);
    default:
        return nullptr;
    }
}

bool IsMemoryBlock(VexaObject *o) {
    // Looks the class up by name on every call. The result is false when no MemoryBlock class is
    // registered.
    StringRef name(StringFromCString("MemoryBlock"));
    ObjectDefinition *defn = FindIntrinsicClass(name.get());
    ClassDefinition *cls = defn ? ConvertDefinition(defn) : nullptr;
    return cls && RuntimeObjectIsa(o, cls);
}

bool WriteBytes(const RegistryKeyRecord *r, const std::u16string *name, uint32_t type, const void *data,
                uint32_t size) {
    if (platform::SetValue(r->key, name, type, data, size) == 0) return true;
    RaiseAccessError();
    return false;
}

// The size includes the terminator: "ab" is written as 6 bytes.
bool WriteText(const RegistryKeyRecord *r, const std::u16string *name, VexaString *text) {
    std::u16string units = Wide(text);
    return WriteBytes(r, name, platform::kRegSz, units.c_str(), uint32_t((units.size() + 1) * 2));
}

void WriteValue(const RegistryKeyRecord *r, const std::u16string *name, VexaObject *v) {
    // Returns before the switch, so nothing is written and nothing is raised.
    if (!v) return;  // Nil writes nothing
    switch (VarType(v, kVarObject)) {
    case kVarInt32:
    // A Color is stored as its raw 32-bit box value in a DWORD.
    case kVarColor: {
        uint32_t dword = AsBox(v)->value.u32;
        WriteBytes(r, name, platform::kRegDword, &dword, 4);
        return;
    }
    case kVarBoolean: {
        uint32_t dword = VariantToBoolean(v) ? 1 : 0;
        WriteBytes(r, name, platform::kRegDword, &dword, 4);
        return;
    }
    case kVarInt64: {
        uint64_t qword = AsBox(v)->value.u64;
        WriteBytes(r, name, platform::kRegQword, &qword, 8);
        return;
    }
    case kVarString:
    case kVarDouble:
    // Doubles and Dates are written as their string form, so reading them back gives a String, not
    // a number.
    case kVarDate: {
        StringRef text(VariantToString(v));
        WriteText(r, name, text.get());
        return;
    }
    case kVarObject: {
        // Objects other than MemoryBlocks are ignored without raising.
        if (!IsMemoryBlock(v)) return;
        int32_t size = memoryBlockGetSize(v);
        if (size < 0) return;  // a wrapped pointer has no known length
        std::vector<uint8_t> bytes(size_t(size), 0);
        for (int32_t i = 0; i < size; ++i) bytes[size_t(i)] = uint8_t(memoryGetByte(v, i));
        WriteBytes(r, name, platform::kRegBinary, bytes.data(), uint32_t(size));
        return;
    }
    default:
        return;  // Single, Currency and the rest are not written
    }
}

}  // namespace

// Both string types share kind 0, so KeyType cannot tell them apart. Kind 4 is never returned, and
// any other type gives -1.
int32_t RegistryValueKind(uint32_t type) {
    switch (type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
        return 0;
    case platform::kRegDword:
        return 1;
    case platform::kRegBinary:
        return 2;
    case platform::kRegMultiSz:
        return 3;
    case platform::kRegQword:
        return 5;
    default:
        return -1;
    }
}

// Also the call OpenItem makes to get gRegistryItemClass filled.
ObjectDefinition *RegistryItemDescriptor() { return BuildIntrinsicDescriptor(gRegistryItemDescriptor); }

}  // namespace vexa

using namespace vexa;

extern "C" {

void RegisterRegistryItemClass() { RegisterIntrinsicClass(RegistryItemDescriptor()); }

void RegistryItemPathCtor(VexaObject *item, VexaString *path, int32_t create) {
    if (!item) return RaiseNamedException("NilObjectException");
    std::u16string p = Wide(path);
    platform::RegKey key = nullptr;
    // Only the low byte of create is tested, so 0x100 counts as false.
    if (!system::OpenKeyPath(p, (create & 0xFF) != 0, key)) return RaiseAccessError();
    // Passing path makes the object keep the caller's own string rather than one rebuilt from the
    // UTF-16 copy.
    if (!Attach(item, key, p, path)) RaiseAccessError();
}

void RegistryItemCopyCtor(VexaObject *item, VexaObject *source) {
    if (!item) return RaiseNamedException("NilObjectException");
    // Checks the source, not the new item. A null or unopened source raises and leaves item
    // untouched.
    RECORD_OR(source, );
    // A handle of its own to the same key, even if its path is gone.
    platform::RegKey key = nullptr;
    if (platform::OpenKey(record->key, u"", key) != 0) return RaiseAccessError();
    // The copy shares the source's path string instead of building a new one.
    if (!Attach(item, key, Wide(record->path), record->path)) RaiseAccessError();
}

void RegistryItemDestructor(VexaObject *item) {
    if (!item) return;
    FreeRecord(AsItem(item)->record);
    // Cleared so that a second destructor call frees nothing.
    AsItem(item)->record = nullptr;
}

VexaObject *RegistryItemAddFolder(VexaObject *item, VexaString *name) {
    RECORD_OR(item, nullptr);
    // Opens the child when it exists already, and creates it otherwise.
    return OpenItem(ChildPath(record, Wide(name)), true);
}

void RegistryItemDelete(VexaObject *item, VexaString *name) {
    RECORD_OR(item, );
    std::u16string n = Wide(name);
    // A value of that name is tried first. Only when deleting it fails is a subkey tree of that
    // name deleted, and that result is not checked.
    if (platform::DeleteValue(record->key, n) == 0) return;
    platform::DeleteTree(record->key, n);
}

VexaObject *RegistryItemChild(VexaObject *item, VexaString *name) {
    RECORD_OR(item, nullptr);
    // With create false, a missing child raises the access error; OpenKeyPath deletes any key its
    // attempt made.
    return OpenItem(ChildPath(record, Wide(name)), false);
}

VexaObject *RegistryItemItem(VexaObject *item, int32_t index) {
    RECORD_OR(item, nullptr);
    uint32_t values = 0, subkeys = 0;
    platform::KeyCounts(record->key, values, subkeys);
    // Item indexes subkeys, while Name, KeyType and the numbered Value index values.
    if (!InRange(index, subkeys)) return nullptr;
    std::u16string name;
    // The subkey can vanish between counting and enumerating it.
    if (platform::SubkeyAt(record->key, uint32_t(index), name) != 0) {
        RaiseNamedException("OutOfBoundsException");
        return nullptr;
    }
    return OpenItem(ChildPath(record, name), false);
}

VexaString *RegistryItemNameGetter(VexaObject *item, int32_t index) {
    RECORD_OR(item, nullptr);
    std::u16string name;
    return ValueNameAt(record, index, name) ? Text(name) : nullptr;
}

int32_t RegistryItemKeyTypeGetter(VexaObject *item, int32_t index) {
    RECORD_OR(item, -1);
    std::u16string name;
    uint32_t type = 0;
    // -1 comes both from a failed lookup, after raising, and from a type with no kind.
    return ValueNameAt(record, index, name, &type) ? RegistryValueKind(type) : -1;
}

VexaObject *RegistryItemValueGetter(VexaObject *item, VexaString *name) {
    RECORD_OR(item, nullptr);
    std::u16string n = Wide(name);
    // A missing value yields null without raising.
    return ReadValue(record, &n);
}

void RegistryItemValueSetter(VexaObject *item, VexaString *name, VexaObject *value) {
    RECORD_OR(item, );
    std::u16string n = Wide(name);
    WriteValue(record, &n, value);
}

VexaObject *RegistryItemNumValueGetter(VexaObject *item, int32_t index) {
    RECORD_OR(item, nullptr);
    std::u16string name;
    // Two steps: the index gives a name, then the value is read by that name.
    return ValueNameAt(record, index, name) ? ReadValue(record, &name) : nullptr;
}

void RegistryItemNumValueSetter(VexaObject *item, int32_t index, VexaObject *value) {
    RECORD_OR(item, );
    std::u16string name;
    if (ValueNameAt(record, index, name)) WriteValue(record, &name, value);
}

VexaObject *RegistryItemDefaultValueGetter(VexaObject *item, uint32_t) {
    RECORD_OR(item, nullptr);
    return ReadValue(record, nullptr);
}

void RegistryItemDefaultValueSetter(VexaObject *item, uint32_t, VexaObject *value) {
    RECORD_OR(item, );
    WriteValue(record, nullptr, value);
}

VexaObject *RegistryParentGetter(VexaObject *item, uint32_t) {
    RECORD_OR(item, nullptr);
    std::u16string parent;
    // Cuts at the last backslash: "HKEY_CURRENT_USER\Software" gives "HKEY_CURRENT_USER", which
    // opens the root itself. A bare root has no parent and raises.
    if (!system::ParentPath(Wide(record->path), parent)) {
        RaiseAccessError();
        return nullptr;
    }
    return OpenItem(parent, false);
}

int32_t RegistryItemKeyCountGetter(VexaObject *item, uint32_t) {
    RECORD_OR(item, 0);
    uint32_t values = 0, subkeys = 0;
    platform::KeyCounts(record->key, values, subkeys);
    return int32_t(values);
}

int32_t RegistryItemFolderCountGetter(VexaObject *item, uint32_t) {
    RECORD_OR(item, 0);
    uint32_t values = 0, subkeys = 0;
    platform::KeyCounts(record->key, values, subkeys);
    return int32_t(subkeys);
}

VexaString *RegistryItemPathGetter(VexaObject *item, uint32_t) {
    RECORD_OR(item, nullptr);
    // Hands out one more locked reference to the stored string rather than a copy.
    return RuntimeLockString(record->path);
}

}  // extern "C"
