/*
 * Keeps values, each with an optional string key, in a growable array of pointers to heap entries;
 * the array is created on the first Add. Each entry holds one reference to its key and one to its
 * value. Item hands out a further reference for the caller, and removal closes the gap in the
 * array before releasing both references. Positions seen by compiled code are 1-based and are
 * turned into 0-based array indexes here. Key lookups take the first match, so duplicate keys are
 * allowed but only the earliest one can be reached by key.
 */
#include "data/collection.h"

#include <cstdlib>
#include <cstring>

#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/raise.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// --- static tables -----------------------------------------------------------

// The value is a Variant (any object); the key may be left out.
const IntrinsicParamEntry kAddParams[] = {
    {"value", nullptr, 0, {0}, 0, {}},
    {"key", &types::kString, kParamHasDefault, {0}, 0, {}},
};
const IntrinsicParamEntry kIndexParam[] = {{"index", &types::kInteger, 0, {0}, 0, {}}};
const IntrinsicParamEntry kKeyParam[] = {{"key", &types::kString, 0, {0}, 0, {}}};

// Item and Remove are each listed twice, once taking an Integer index and once a String key, and
// each listing has its own entry point.
const IntrinsicMethodEntry kCollectionMethods[] = {
    {.name = "Add", .params = kAddParams, .paramCount = 2, .function = Code(collectionAdd),
     .entryName = "collectionAdd", .flags = 4},
    {.name = "Item", .result = nullptr, .params = kIndexParam, .paramCount = 1, .function = Code(collectionIdxItem),
     .entryName = "collectionIdxItem", .flags = 4},
    {.name = "Item", .result = nullptr, .params = kKeyParam, .paramCount = 1, .function = Code(collectionItem),
     .entryName = "collectionItem", .flags = 4},
    {.name = "Remove", .params = kIndexParam, .paramCount = 1, .function = Code(collectionIdxRemove),
     .entryName = "collectionIdxRemove", .flags = 4},
    {.name = "Remove", .params = kKeyParam, .paramCount = 1, .function = Code(collectionKeyRemove),
     .entryName = "collectionKeyRemove", .flags = 4},
};

const IntrinsicPropertyEntry kCollectionProperties[] = {
    {4, "Count", &types::kInteger, Code(collectionCount), "collectionCount", nullptr, nullptr, 0, 0},
};

const IntrinsicClassTables kCollectionTables = {
    .className = "Collection",
    .super = nullptr,
    .objectSize = sizeof(CollectionObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {},
    .finalizer = {Code(collectionDestructor), "collectionDestructor"},
    .methods = kCollectionMethods,
    .properties = kCollectionProperties,
};
ObjectDefinition gCollectionDescriptor{&kCollectionTables};

// A nil collection, or one that has never been added to, counts as 0, so every range check and
// lookup treats it as empty.
int32_t Count(VexaObject *c) { return c && AsCollection(c)->list ? AsCollection(c)->list->count : 0; }

// Grows by doubling from 8 (0, 8, 16, 32 and so on), and the limit check keeps capacity * 2 within
// int32. When it returns false the list is unchanged, because a failed realloc leaves the old
// block in place.
bool Append(CollectionList &list, CollectionEntry *entry) {
    if (list.count == list.capacity) {
        if (list.capacity > INT32_MAX / 2 - 8) return false;
        int32_t capacity = list.capacity ? list.capacity * 2 : 8;
        void *grown = std::realloc(list.entries, size_t(capacity) * sizeof(CollectionEntry *));
        if (!grown) return false;
        list.entries = static_cast<CollectionEntry **>(grown);
        list.capacity = capacity;
    }
    list.entries[list.count++] = entry;
    return true;
}

// Scans in order and returns the 0-based index of the first entry whose key compares equal, or -1
// when there is none.
int32_t FindKey(VexaObject *c, VexaString *key) {
    int32_t n = Count(c);
    for (int32_t i = 0; i < n; ++i) {
        CollectionList *list = AsCollection(c)->list;
        // A key comparison runs no application code, but the list is read
        // afresh each time all the same.
        if (i < list->count && RuntimeStringCompare(list->entries[i]->key, key) == 0) return i;
    }
    return -1;
}

// Closes the gap first and releases afterwards: a value's destructor may
// reach this collection again.
void RemoveAt(VexaObject *c, int32_t i) {
    CollectionList *list = AsCollection(c)->list;
    CollectionEntry *entry = list->entries[i];
    // Shifts the count - i - 1 pointers after i down by one: with 5 entries and i = 1, entries 2
    // to 4 move to slots 1 to 3.
    std::memmove(list->entries + i, list->entries + i + 1, size_t(list->count - i - 1) * sizeof(CollectionEntry *));
    --list->count;
    RuntimeUnlockString(entry->key);
    RuntimeUnlockObject(entry->value);
    std::free(entry);
}

// A value handed out with a reference for the caller.
VexaObject *Shared(VexaObject *value) {
    RuntimeLockObject(value);
    return value;
}

// Accepts 1 to Count; 0, negatives and anything past the end raise OutOfBoundsException. After
// raising it returns false, so callers return nil or do nothing.
bool InRange(VexaObject *c, int32_t index) {
    if (!c) {
        RaiseNamedException("NilObjectException");
        return false;
    }
    if (index >= 1 && index <= Count(c)) return true;
    RaiseNamedException("OutOfBoundsException");
    return false;
}

}  // namespace

ObjectDefinition *CollectionDescriptor() { return BuildIntrinsicDescriptor(gCollectionDescriptor); }

}  // namespace vexa

using namespace vexa;

extern "C" {

void RegisterCollectionClass() { RegisterIntrinsicClass(CollectionDescriptor()); }

// The entry is appended before its references are taken. If creating the list, allocating the
// entry or growing the array fails, NilObjectException is raised and nothing is added.
void collectionAdd(VexaObject *collection, VexaObject *value, VexaString *key) {
    if (!collection) return RaiseNamedException("NilObjectException");
    CollectionObject *c = AsCollection(collection);
    if (!c->list) {
        c->list = static_cast<CollectionList *>(std::calloc(1, sizeof(CollectionList)));
        if (!c->list) return RaiseNamedException("NilObjectException");
    }
    auto *entry = static_cast<CollectionEntry *>(std::malloc(sizeof(CollectionEntry)));
    if (!entry || !Append(*c->list, entry)) {
        std::free(entry);
        return RaiseNamedException("NilObjectException");
    }
    entry->key = RuntimeLockString(key);
    RuntimeLockObject(value);
    entry->value = value;
}

int32_t collectionCount(VexaObject *collection, uint32_t) { return Count(collection); }

VexaObject *collectionIdxItem(VexaObject *collection, int32_t index) {
    if (!InRange(collection, index)) return nullptr;
    // Position 1 is array slot 0.
    return Shared(AsCollection(collection)->list->entries[index - 1]->value);
}

VexaObject *collectionItem(VexaObject *collection, VexaString *key) {
    if (!collection) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    int32_t i = FindKey(collection, key);
    // A key that is not present yields nil without raising.
    return i < 0 ? nullptr : Shared(AsCollection(collection)->list->entries[i]->value);
}

void collectionIdxRemove(VexaObject *collection, int32_t index) {
    if (InRange(collection, index)) RemoveAt(collection, index - 1);
}

void collectionKeyRemove(VexaObject *collection, VexaString *key) {
    if (!collection) return RaiseNamedException("NilObjectException");
    int32_t i = FindKey(collection, key);
    // Only the first entry with that key is removed, and a missing key is ignored.
    if (i >= 0) RemoveAt(collection, i);
}

void collectionDestructor(VexaObject *collection) {
    if (!collection) return;
    CollectionObject *c = AsCollection(collection);
    CollectionList *list = c->list;
    if (!list) return;
    // Emptied from the end, one entry at a time, so that a value's
    // destructor that reaches the collection sees a consistent list.
    while (list->count > 0) RemoveAt(collection, list->count - 1);
    // The object stops pointing at the list before the list is freed.
    c->list = nullptr;
    std::free(list->entries);
    std::free(list);
}

}  // extern "C"
