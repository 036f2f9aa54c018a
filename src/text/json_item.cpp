/*
 * Implements the JSONItem class on top of the json tree. Static tables register its methods and
 * properties with the runtime, and the extern "C" entry points turn each call into work on the
 * item's counted Node. Entry points reach the tree through NodeOf, which raises for a Nil item,
 * and find a member through Locate: by index in an array, by UTF-8 key in an object. They convert
 * between runtime variants and json::Value with ToVariant and FromVariant. Items returned for
 * nested arrays and objects share their parent's Node, so an edit made through either one is seen
 * by both. Load parses into the item's own Node in place, ToString writes it out, and both are
 * given StackFloor. JSON_GUARD turns exceptions from the standard containers into
 * OutOfMemoryException.
 */
#include "text/json_item.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <string>

#include "app/scheduler.h"
#include "object/raise.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "process/exports.h"
#include "strings/string_records.h"
#include "text/utf8_text.h"
#include "values/arrays.h"
#include "values/variant_boxes.h"

namespace vexa {

namespace {

// Defaults that the initializer gives every new item; MaxSize counts bytes of text, here 256 MiB.
constexpr int32_t kDefaultMaxDepth = 1000;
constexpr int32_t kDefaultMaxSize = 256 * 1024 * 1024;
// Beyond this the parser's own recursion would need more stack than a
// thread is sure to have.
constexpr int32_t kMaxDepthCeiling = 10000;

// Result types for Child and Keys: a JSONItem, and a one-dimensional array of String.
constexpr NamedClassTypeRef kJsonItemType{"JSONItem"};
constexpr ArrayTypeRef kStringArray{&types::kString, 1};

// The key, value and defaultValue entries carry no type; their entry points receive a VexaObject
// and check its box kind themselves.
const IntrinsicParamEntry kTextParam[] = {{"text", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kKeyParam[] = {{"key", nullptr, 0, {0}, 0, {}}};
const IntrinsicParamEntry kNameParam[] = {{"name", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kValueParam[] = {{"value", nullptr, 0, {0}, 0, {}}};
const IntrinsicParamEntry kLookupParams[] = {
    {"key", nullptr, 0, {0}, 0, {}},
    {"defaultValue", nullptr, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kInsertParams[] = {
    {"index", &types::kInteger, 0, {0}, 0, {}},
    {"value", nullptr, 0, {0}, 0, {}},
};

// Each entry binds a method name to its extern "C" function and records that function's name. The
// two Constructor overloads share a name and differ only by their parameter table.
#define JSON_METHOD(NAME, RESULT, PARAMS, COUNT, ENTRY)                                                     \
    {.name = NAME, .result = RESULT, .params = PARAMS, .paramCount = COUNT, .function = Code(ENTRY),        \
     .entryName = #ENTRY, .flags = 4}

const IntrinsicMethodEntry kJsonItemMethods[] = {
    JSON_METHOD("Constructor", nullptr, nullptr, 0, JSONItemConstructor),
    JSON_METHOD("Constructor", nullptr, kTextParam, 1, JSONItemConstructorText),
    JSON_METHOD("Load", nullptr, kTextParam, 1, JSONItemLoad),
    JSON_METHOD("ToString", &types::kString, nullptr, 0, JSONItemToString),
    {.name = "Value",
     .result = nullptr,
     .params = kKeyParam,
     .paramCount = 1,
     .function = Code(JSONItemValue),
     .entryName = "JSONItemValue",
     .assigner = Code(JSONItemValueSetter),
     .assignerName = "JSONItemValueSetter",
     .flags = 4},
    JSON_METHOD("Lookup", nullptr, kLookupParams, 2, JSONItemLookup),
    JSON_METHOD("Child", &kJsonItemType, kKeyParam, 1, JSONItemChild),
    JSON_METHOD("StringValue", &types::kString, kKeyParam, 1, JSONItemStringValue),
    JSON_METHOD("IntegerValue", &types::kInt64, kKeyParam, 1, JSONItemIntegerValue),
    JSON_METHOD("DoubleValue", &types::kDouble, kKeyParam, 1, JSONItemDoubleValue),
    JSON_METHOD("BooleanValue", &types::kBoolean, kKeyParam, 1, JSONItemBooleanValue),
    JSON_METHOD("IsNull", &types::kBoolean, kKeyParam, 1, JSONItemIsNull),
    JSON_METHOD("KindOf", &types::kString, kKeyParam, 1, JSONItemKindOf),
    JSON_METHOD("HasKey", &types::kBoolean, kNameParam, 1, JSONItemHasKey),
    JSON_METHOD("Keys", &kStringArray, nullptr, 0, JSONItemKeys),
    JSON_METHOD("Remove", nullptr, kKeyParam, 1, JSONItemRemove),
    JSON_METHOD("RemoveAll", nullptr, nullptr, 0, JSONItemRemoveAll),
    JSON_METHOD("Append", nullptr, kValueParam, 1, JSONItemAppend),
    JSON_METHOD("Insert", nullptr, kInsertParams, 2, JSONItemInsert),
};
#undef JSON_METHOD

// Compact, Indent and MaxSize are plain fields, read and written at their offsets in
// JsonItemObject. MaxDepth is read the same way but is set through JSONItemMaxDepthSetter, which
// checks its range. Count and IsArray are computed from the tree.
const IntrinsicPropertyEntry kJsonItemProperties[] = {
    {4, "Count", &types::kInteger, Code(JSONItemCount), "JSONItemCount", nullptr, nullptr, 0, 0},
    {4, "IsArray", &types::kBoolean, Code(JSONItemIsArrayGetter), "JSONItemIsArrayGetter",
     Code(JSONItemIsArraySetter), "JSONItemIsArraySetter", 0, 0},
    {4, "Compact", &types::kBoolean, Code(boolGetter), "boolGetter", Code(boolSetter), "boolSetter",
     offsetof(JsonItemObject, compact), 0},
    {4, "Indent", &types::kInteger, Code(intGetter), "intGetter", Code(intSetter), "intSetter",
     offsetof(JsonItemObject, indent), 0},
    {4, "MaxDepth", &types::kInteger, Code(intGetter), "intGetter", Code(JSONItemMaxDepthSetter),
     "JSONItemMaxDepthSetter", offsetof(JsonItemObject, maxDepth), 0},
    {4, "MaxSize", &types::kInteger, Code(intGetter), "intGetter", Code(intSetter), "intSetter",
     offsetof(JsonItemObject, maxSize), 0},
};

// Filled in through the tables' keepDefinition when the descriptor is built; NewItemOver and
// IsItem build the descriptor before they read it.
ClassDefinition *gJsonItemClass;

const IntrinsicClassTables kJsonItemTables = {
    .className = "JSONItem",
    .super = nullptr,
    .objectSize = sizeof(JsonItemObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(JSONItemInitializer), "JSONItemInitializer"},
    .finalizer = {Code(JSONItemFinalizer), "JSONItemFinalizer"},
    .methods = kJsonItemMethods,
    .properties = kJsonItemProperties,
    .events = {},
    .interfaces = {},
    .hookInstances = {},
    .keepDefinition = &gJsonItemClass,
};

inline JsonItemObject *AsItem(VexaObject *o) { return reinterpret_cast<JsonItemObject *>(o); }

// Room kept below the parser and the writer for raising and reporting.
constexpr uintptr_t kStackReserve = 64 * 1024;

// The lowest stack address the parser and the writer may reach on this
// thread; 0 when the thread's extent is not known.
uintptr_t StackFloor() {
    // A stackLimit of 0 means the extent is unknown and is passed on as 0, which turns the stack
    // check off. Otherwise 64 KiB above the limit is kept free for raising.
    ThreadContext *context = CurrentThreadContext();
    return context && context->stackLimit ? context->stackLimit + kStackReserve : 0;
}

// The item's tree, or null after raising for a missing item.
json::Node *NodeOf(VexaObject *self) {
    if (!self) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    JsonItemObject *item = AsItem(self);
    // An item whose node is null, as after a failed allocation in the initializer, gets an empty
    // object here, so a caller past this point always has a node.
    if (!item->node) item->node = json::NewNode(false);
    return item->node;
}

void Raise(const char *className, const std::string &message) {
    RaiseNamedException(className, StringCreate(message.data(), uint32_t(message.size()), VEXA_ENC_UTF8));
}

// A new JSONItem over `node` (one more reference to it).
VexaObject *NewItemOver(json::Node *node) {
    JsonItemDescriptor();
    // RuntimeNewObject runs JSONItemInitializer, which has already given the item a fresh empty
    // node. That node is released only after the shared one has been retained and stored, so the
    // new item ends up holding a single reference, to `node`.
    VexaObject *o = RuntimeNewObject(gJsonItemClass);
    if (!o) return nullptr;
    JsonItemObject *item = AsItem(o);
    json::Node *fresh = item->node;
    json::Retain(node);
    item->node = node;
    json::Release(fresh);
    return o;
}

bool IsItem(VexaObject *o) {
    JsonItemDescriptor();
    // False for Nil, and for every object when the class definition has not been filled in.
    return o && gJsonItemClass && RuntimeObjectIsa(o, gJsonItemClass);
}

// Keys and texts enter the tree as well-formed UTF-8 (a stray byte becomes
// U+FFFD, as when a RegEx reads it), so that ToString always writes JSON
// that reads back.
std::string UTF8Of(VexaString *s) {
    StringRef utf8(WellFormedUtf8(s));
    return std::string(StringBytes(utf8.get()), StringLength(utf8.get()));
}

VexaString *TextOf(const std::string &s) {
    return StringCreate(s.data(), uint32_t(s.size()), VEXA_ENC_UTF8);
}

// --- keys ----------------------------------------------------------------------

// Where a key points in a node: a member's position, or -1 after raising
// (absent members raise only when `mustExist`).
struct Place {
    int32_t position = -1;
    bool raised = false;
};

// Arrays accept any numeric box, read through ReadInt64, and need 0 <= index < Count; with 3
// values, index 3 raises OutOfBoundsException. A failed read is treated as already raised. Objects
// accept any string box and look the key up in its well-formed UTF-8 form. A missing key gives -1,
// and raises KeyNotFoundException only when mustExist is set.
Place Locate(json::Node *node, VexaObject *key, bool mustExist) {
    Place place;
    BoxKind kind = BoxKindOf(key);
    if (node->isArray) {
        bool numeric = kind == kBoxInt32 || kind == kBoxUInt32 || kind == kBoxInt64 || kind == kBoxUInt64 ||
                       kind == kBoxSingle || kind == kBoxDouble || kind == kBoxCurrency;
        if (!numeric) {
            Raise("TypeMismatchException", "The members of a JSON array are reached by index (an Integer)");
            place.raised = true;
            return place;
        }
        bool ok = true;
        int64_t index = ReadInt64(key, ok);
        if (!ok) {
            place.raised = true;
            return place;
        }
        if (index < 0 || uint64_t(index) >= node->values.size()) {
            RaiseNamedException("OutOfBoundsException");
            place.raised = true;
            return place;
        }
        place.position = int32_t(index);
        return place;
    }
    if (kind != kBoxString && kind != kBoxCString && kind != kBoxWString && kind != kBoxPString) {
        Raise("TypeMismatchException", "The members of a JSON object are reached by key (a String)");
        place.raised = true;
        return place;
    }
    bool ok = true;
    StringRef text(ReadString(key, ok));
    if (!ok) {
        place.raised = true;
        return place;
    }
    place.position = node->Find(UTF8Of(text.get()));
    if (place.position < 0 && mustExist) {
        std::string message = "The JSON object has no member \"" + UTF8Of(text.get()) + "\"";
        Raise("KeyNotFoundException", message);
        place.raised = true;
    }
    return place;
}

// The member `key` names, or null after raising.
json::Value *Member(VexaObject *self, VexaObject *key) {
    // Used by the getters that need an existing member: for arrays and objects alike, every
    // absence has already raised by the time this returns null.
    json::Node *node = NodeOf(self);
    if (!node) return nullptr;
    Place place = Locate(node, key, true);
    if (place.raised) return nullptr;
    return &node->values[size_t(place.position)];
}

// --- values <-> variants ---------------------------------------------------------

VexaObject *ToVariant(const json::Value &v) {
    switch (v.kind) {
    // JSON null becomes Nil.
    case json::Kind::kNull: return nullptr;
    case json::Kind::kBoolean: return BooleanToVariant(v.boolean);
    case json::Kind::kInteger: return Int64ToVariant(v.integer);
    case json::Kind::kDouble: return DoubleToVariant(v.number);
    case json::Kind::kString: {
        // The local lock that TextOf gives the new string is dropped once the box has been made
        // from it.
        VexaString *s = TextOf(v.text);
        VexaObject *box = StringToVariant(s);
        RuntimeUnlockString(s);
        return box;
    }
    case json::Kind::kArray:
    // Nested arrays and objects come back as new JSONItems over the same Node, so changes made
    // through them show in this tree.
    case json::Kind::kObject: return NewItemOver(v.node);
    }
    return nullptr;
}

// Reads a variant as a JSON value to be stored in `into`; false after
// raising.
bool FromVariant(VexaObject *variant, json::Node *into, json::Value &out) {
    // out starts as null, and a Nil variant leaves it that way.
    out = json::Value{};
    if (!variant) return true;  // Nil: null
    bool ok = true;
    switch (BoxKindOf(variant)) {
    case kBoxInt32:
    case kBoxUInt32:
    case kBoxInt64:
        out.kind = json::Kind::kInteger;
        out.integer = ReadInt64(variant, ok);
        return ok;
    case kBoxUInt64:
        // A UInt64 above INT64_MAX cannot be an integer member, so it is stored as a rounded
        // double: 18446744073709551615 becomes 1.8446744073709552e19.
        if (AsBox(variant)->value.u64 <= uint64_t(INT64_MAX)) {
            out.kind = json::Kind::kInteger;
            out.integer = int64_t(AsBox(variant)->value.u64);
        } else {
            out.kind = json::Kind::kDouble;
            out.number = double(AsBox(variant)->value.u64);
        }
        return true;
    case kBoxSingle:
    case kBoxDouble:
    case kBoxCurrency:
        out.kind = json::Kind::kDouble;
        out.number = ReadDouble(variant, ok);
        return ok;
    case kBoxBoolean:
        out.kind = json::Kind::kBoolean;
        out.boolean = AsBox(variant)->value.i32 != 0;
        return true;
    case kBoxString:
    case kBoxCString:
    case kBoxWString:
    case kBoxPString: {
        StringRef text(ReadString(variant, ok));
        if (!ok) return false;
        out.kind = json::Kind::kString;
        out.text = UTF8Of(text.get());
        return true;
    }
    case kNotABox:
        if (IsItem(variant)) {
            // Another JSONItem is stored by sharing its Node, with Value::Of taking a reference,
            // rather than by copying it.
            json::Node *node = NodeOf(variant);
            // A tree that holds itself could never be written out.
            if (json::Contains(node, into)) {
                // For example, a.Append(a), or a.Append(b) when b already holds a, finds `into`
                // inside the value's tree and is refused.
                Raise("RuntimeException", "A JSONItem cannot be placed inside itself");
                return false;
            }
            out = json::Value::Of(node);
            return true;
        }
        break;
    default: break;
    }
    Raise("TypeMismatchException",
          "A JSON value is Nil, a Boolean, a number, a String or a JSONItem");
    return false;
}

void RaiseOutOfMemory() { RaiseNamedException("OutOfMemoryException"); }

// Parses `text` into the item's own tree (replacing what it held).
void LoadInto(VexaObject *self, VexaString *text) {
    json::Node *node = NodeOf(self);
    if (!node) return;
    JsonItemObject *item = AsItem(self);
    json::Limits limits;
    // A MaxDepth or MaxSize of zero or below is passed to the parser as 0.
    limits.maxDepth = uint32_t(item->maxDepth > 0 ? item->maxDepth : 0);
    limits.maxSize = uint64_t(item->maxSize > 0 ? item->maxSize : 0);
    limits.stackLimit = StackFloor();
    json::ParseError error;
    json::Value v;
    {
        // The parser reads bytes, so the text is first put into UTF-8 form. The inner scope
        // releases that form before the result is handled.
        StringRef utf8(Utf8Form(text));
        v = json::Parse(std::string_view(StringBytes(utf8.get()), StringLength(utf8.get())), limits, error);
    }
    if (!error.message.empty()) {
        std::string message = error.message;
        if (error.offset || error.line > 1 || error.column > 1 || message.find("size limit") == std::string::npos)
            message += " (line " + std::to_string(error.line) + ", column " + std::to_string(error.column) + ")";
        RaiseNamedException("JSONException", TextOf(message),
                            int32_t(error.character < INT32_MAX ? error.character + 1 : INT32_MAX));
        return;
    }
    // Only an array or an object can become the item's contents. A text such as 42 parses but is
    // refused here, before Clear, so the item keeps what it held.
    if (v.kind != json::Kind::kArray && v.kind != json::Kind::kObject) {
        RaiseNamedException("JSONException",
                            TextOf("A JSONItem holds an object or an array; the text is a single value"), 1);
        return;
    }
    // Take over the parsed node's contents so that other items sharing
    // this tree see the new document.
    node->Clear();
    // After the swaps, v.node holds the empty vectors and is released when v goes out of scope.
    node->isArray = v.node->isArray;
    node->values.swap(v.node->values);
    node->keys.swap(v.node->keys);
}

}  // namespace

ObjectDefinition gJsonItemDescriptor{&kJsonItemTables};
ObjectDefinition *JsonItemDescriptor() { return BuildIntrinsicDescriptor(gJsonItemDescriptor); }

}  // namespace vexa

using namespace vexa;

// Registers the class with the runtime, building its descriptor on first use.
extern "C" void RegisterJsonItemClass() { RegisterIntrinsicClass(JsonItemDescriptor()); }

// Every entry point below may meet an allocation failure inside the
// standard containers; it becomes OutOfMemoryException here, since no C++
// exception may reach compiled code.
#define JSON_GUARD(failure, ...)       \
    try {                              \
        __VA_ARGS__                    \
    } catch (...) {                    \
        RaiseOutOfMemory();            \
        return failure;                \
    }

extern "C" {

void JSONItemInitializer(VexaObject *self) {
    if (!self) return;
    JsonItemObject *item = AsItem(self);
    // A failed allocation leaves node null; NodeOf creates an empty object later.
    JSON_GUARD(, item->node = json::NewNode(false);)
    item->compact = 1;
    item->indent = 2;
    item->maxDepth = kDefaultMaxDepth;
    item->maxSize = kDefaultMaxSize;
}

void JSONItemFinalizer(VexaObject *self) {
    if (!self) return;
    JsonItemObject *item = AsItem(self);
    // The field is cleared before Release so that the item never points at a node that may already
    // be freed.
    json::Node *node = item->node;
    item->node = nullptr;
    json::Release(node);
}

// Nothing is left to do here: the initializer has already made an empty object.
void JSONItemConstructor(VexaObject *) {}

void JSONItemConstructorText(VexaObject *self, VexaString *text) { JSONItemLoad(self, text); }

void JSONItemLoad(VexaObject *self, VexaString *text) { JSON_GUARD(, LoadInto(self, text);) }

// Value::Of holds a reference only while the write runs. When Compact is false, the text uses
// Indent spaces per level.
VexaString *JSONItemToString(VexaObject *self) {
    json::Node *node = NodeOf(self);
    if (!node) return nullptr;
    JsonItemObject *item = AsItem(self);
    JSON_GUARD(nullptr, {
        json::WriteOptions options;
        options.compact = item->compact != 0;
        options.indent = item->indent;
        options.maxDepth = uint32_t(item->maxDepth > 0 ? item->maxDepth : 0);
        options.stackLimit = StackFloor();
        std::string out, error;
        if (!json::Write(json::Value::Of(node), options, out, error)) {
            RaiseNamedException("JSONException", TextOf(error));
            return nullptr;
        }
        return TextOf(out);
    })
}

int32_t JSONItemCount(VexaObject *self, uint32_t) {
    // Count is the number of members for both kinds; it is 0 after raising for Nil.
    json::Node *node = NodeOf(self);
    return node ? int32_t(node->values.size()) : 0;
}

int32_t JSONItemIsArrayGetter(VexaObject *self, uint32_t) {
    json::Node *node = NodeOf(self);
    return node && node->isArray ? 1 : 0;
}

// Only the low byte of the Boolean is read. The kind may change only while the item is empty,
// since an array's values have no keys to become object members.
void JSONItemIsArraySetter(VexaObject *self, uint32_t, int32_t value) {
    json::Node *node = NodeOf(self);
    if (!node) return;
    bool isArray = (value & 0xFF) != 0;
    if (node->isArray == isArray) return;
    if (!node->values.empty()) {
        Raise("RuntimeException", "Only an empty JSONItem can change between object and array");
        return;
    }
    node->isArray = isArray;
}

// The range 1 to 10000 keeps the parser's recursion within what a thread is sure to have. A value
// out of range raises and leaves the old one in place.
void JSONItemMaxDepthSetter(VexaObject *self, uint32_t, int32_t value) {
    if (!NodeOf(self)) return;
    if (value < 1 || value > kMaxDepthCeiling) {
        Raise("OutOfBoundsException", "MaxDepth is from 1 to " + std::to_string(kMaxDepthCeiling));
        return;
    }
    AsItem(self)->maxDepth = value;
}

VexaObject *JSONItemValue(VexaObject *self, VexaObject *key) {
    JSON_GUARD(nullptr, {
        json::Value *v = Member(self, key);
        return v ? ToVariant(*v) : nullptr;
    })
}

// For arrays, mustExist is true, so only an existing index may be replaced. For objects, a present
// key is replaced in place and a new one is appended, which keeps arrival order. Locate runs
// before FromVariant, so a bad key raises before the value is read.
void JSONItemValueSetter(VexaObject *self, VexaObject *key, VexaObject *value) {
    json::Node *node = NodeOf(self);
    if (!node) return;
    JSON_GUARD(, {
        Place place = Locate(node, key, node->isArray);
        if (place.raised) return;
        json::Value v;
        if (!FromVariant(value, node, v)) return;
        if (place.position >= 0) {
            node->values[size_t(place.position)] = std::move(v);
            return;
        }
        bool ok = true;
        StringRef text(ReadString(key, ok));
        if (ok) node->Set(UTF8Of(text.get()), std::move(v));
    })
}

// On absence this returns defaultValue with an extra lock for the caller, where Value would raise.
// An integer index outside an array's bounds is caught before Locate, which would raise
// OutOfBoundsException: Lookup(5, d) on a 3-member array returns d. A key of the wrong type still
// raises, and so does a Double index out of range.
VexaObject *JSONItemLookup(VexaObject *self, VexaObject *key, VexaObject *defaultValue) {
    json::Node *node = NodeOf(self);
    if (!node) return nullptr;
    JSON_GUARD(nullptr, {
        // An index outside an array's bounds is absent too.
        if (node->isArray) {
            BoxKind kind = BoxKindOf(key);
            if (kind == kBoxInt32 || kind == kBoxInt64 || kind == kBoxUInt32 || kind == kBoxUInt64) {
                bool ok = true;
                int64_t index = ReadInt64(key, ok);
                if (ok && (index < 0 || uint64_t(index) >= node->values.size())) {
                    RuntimeLockObject(defaultValue);
                    return defaultValue;
                }
            }
        }
        Place place = Locate(node, key, false);
        if (place.raised) return nullptr;
        if (place.position < 0) {
            RuntimeLockObject(defaultValue);
            return defaultValue;
        }
        return ToVariant(node->values[size_t(place.position)]);
    })
}

// Scalars have no Node. Only arrays and objects can come back, as a JSONItem that shares this
// tree.
VexaObject *JSONItemChild(VexaObject *self, VexaObject *key) {
    JSON_GUARD(nullptr, {
        json::Value *v = Member(self, key);
        if (!v) return nullptr;
        if (!v->node) {
            Raise("TypeMismatchException", "The member is not a JSON object or array");
            return nullptr;
        }
        return NewItemOver(v->node);
    })
}

VexaString *JSONItemStringValue(VexaObject *self, VexaObject *key) {
    JSON_GUARD(nullptr, {
        json::Value *v = Member(self, key);
        if (!v) return nullptr;
        if (v->kind != json::Kind::kString) {
            Raise("TypeMismatchException", "The member is not a JSON string");
            return nullptr;
        }
        return TextOf(v->text);
    })
}

// 3.0 reads as 3, while 2.5 or 1e19 raise. The bounds are -2^63 inclusive and 2^63 exclusive, the
// doubles whose conversion to int64_t is defined.
int64_t JSONItemIntegerValue(VexaObject *self, VexaObject *key) {
    JSON_GUARD(0, {
        json::Value *v = Member(self, key);
        if (!v) return 0;
        if (v->kind == json::Kind::kInteger) return v->integer;
        // A Double that is a whole number within 64 bits reads as one.
        if (v->kind == json::Kind::kDouble && std::trunc(v->number) == v->number && v->number >= -9.2233720368547758e18 &&
            v->number < 9.2233720368547758e18)
            return int64_t(v->number);
        Raise("TypeMismatchException", "The member is not a whole JSON number");
        return 0;
    })
}

// Integers widen to double, which rounds above 2^53: 9007199254740993 reads as 9007199254740992.
double JSONItemDoubleValue(VexaObject *self, VexaObject *key) {
    JSON_GUARD(0, {
        json::Value *v = Member(self, key);
        if (!v) return 0;
        if (v->kind == json::Kind::kDouble) return v->number;
        if (v->kind == json::Kind::kInteger) return double(v->integer);
        Raise("TypeMismatchException", "The member is not a JSON number");
        return 0;
    })
}

int32_t JSONItemBooleanValue(VexaObject *self, VexaObject *key) {
    JSON_GUARD(0, {
        json::Value *v = Member(self, key);
        if (!v) return 0;
        if (v->kind != json::Kind::kBoolean) {
            Raise("TypeMismatchException", "The member is not true or false");
            return 0;
        }
        return v->boolean ? 1 : 0;
    })
}

// An absent member raises through Member, so the answer is true only for a present member that is
// null.
int32_t JSONItemIsNull(VexaObject *self, VexaObject *key) {
    JSON_GUARD(0, {
        json::Value *v = Member(self, key);
        return v && v->kind == json::Kind::kNull ? 1 : 0;
    })
}

VexaString *JSONItemKindOf(VexaObject *self, VexaObject *key) {
    // The names follow the order of json::Kind and are indexed by its value.
    static const char *const kNames[] = {"null", "boolean", "integer", "double", "string", "array", "object"};
    JSON_GUARD(nullptr, {
        json::Value *v = Member(self, key);
        if (!v) return nullptr;
        return StringFromCString(kNames[int(v->kind)]);
    })
}

// Arrays have no keys, so the answer is false without raising. The name is compared in well-formed
// UTF-8, the form in which keys are stored.
int32_t JSONItemHasKey(VexaObject *self, VexaString *name) {
    json::Node *node = NodeOf(self);
    if (!node || node->isArray) return 0;
    JSON_GUARD(0, return node->Find(UTF8Of(name)) >= 0 ? 1 : 0;)
}

VexaObject *JSONItemKeys(VexaObject *self) {
    json::Node *node = NodeOf(self);
    if (!node) return nullptr;
    // The array's upper bound is count - 1, so an array or an empty object gives a bound of -1.
    // The keys come in arrival order.
    int32_t count = int32_t(node->keys.size());
    VexaObject *array = RuntimeArrayCreateSingleDimBoundedArray(kArrayString, count - 1);
    if (!array) return nullptr;
    auto *slots = static_cast<VexaString **>(reinterpret_cast<ArrayObject *>(array)->buffer);
    for (int32_t i = 0; i < count; ++i) slots[i] = TextOf(node->keys[size_t(i)]);
    return array;
}

// Removes an existing member; an absent key or an out-of-range index raises, because mustExist is
// true.
void JSONItemRemove(VexaObject *self, VexaObject *key) {
    json::Node *node = NodeOf(self);
    if (!node) return;
    JSON_GUARD(, {
        Place place = Locate(node, key, true);
        if (place.raised) return;
        node->RemoveAt(size_t(place.position));
    })
}

void JSONItemRemoveAll(VexaObject *self) {
    json::Node *node = NodeOf(self);
    if (node) node->Clear();
}

void JSONItemAppend(VexaObject *self, VexaObject *value) {
    json::Node *node = NodeOf(self);
    if (!node) return;
    // An empty item becomes an array by its first Append.
    if (!node->isArray && node->values.empty()) node->isArray = true;
    if (!node->isArray) {
        Raise("TypeMismatchException", "Append adds to a JSON array; this JSONItem is an object");
        return;
    }
    // FromVariant checks the value against `node`, so an item cannot be appended into its own
    // tree.
    JSON_GUARD(, {
        json::Value v;
        if (!FromVariant(value, node, v)) return;
        node->values.push_back(std::move(v));
    })
}

void JSONItemInsert(VexaObject *self, int32_t index, VexaObject *value) {
    json::Node *node = NodeOf(self);
    if (!node) return;
    if (!node->isArray && node->values.empty()) node->isArray = true;
    if (!node->isArray) {
        Raise("TypeMismatchException", "Insert adds to a JSON array; this JSONItem is an object");
        return;
    }
    // The 0-based index may equal Count, which appends: with 2 members, 0 to 2 are accepted.
    if (index < 0 || size_t(index) > node->values.size()) {
        RaiseNamedException("OutOfBoundsException");
        return;
    }
    JSON_GUARD(, {
        json::Value v;
        if (!FromVariant(value, node, v)) return;
        node->values.insert(node->values.begin() + index, std::move(v));
    })
}

}  // extern "C"
