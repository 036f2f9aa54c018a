/*
 * ObjectCursor pulls objects one at a time from the handler of its NextObject event and keeps each
 * one in a growing list, so that later index lookups can return earlier objects. NextObject asks
 * the handler for one more, appends it and marks the cursor exhausted at the first null. After
 * that the handler is never raised again. Count and GetItem call NextObject until they have enough
 * or the source ends, and they drop the extra reference it hands back. The list holds one
 * reference per item, and the destructor releases them.
 */
#include "object/object_cursor.h"

#include <cstdlib>

#include "object/raise.h"
#include "object/definitions_api.h"
#include "object/event_raise.h"
#include "object/intrinsic_classes.h"
#include "object/objects_api.h"
#include "object/type_signature.h"

namespace vexa {

namespace {

// This table is not const because NextObject raises through its hookItem. Until that hook has a
// slot, the raise returns null and the cursor ends at once.
IntrinsicEventEntry kObjectCursorEvents[] = {
    {0, "NextObject", "", "Object", nullptr, 0},
};

// GetItem's index is 1-based.
const IntrinsicParamEntry kGetItemParams[] = {
    {"index", &types::kInteger, 0, {0}, 0, {}},
};

const IntrinsicMethodEntry kObjectCursorMethods[] = {
    {.name = "NextObject",
     .result = &gObjectDescriptor,
     .function = Code(objectCursorNextObject),
     .entryName = "objectCursorNextObject",
     .flags = 4},
    {.name = "GetItem",
     .result = &gObjectDescriptor,
     .params = kGetItemParams,
     .paramCount = 1,
     .function = Code(objectCursorGetItem),
     .entryName = "objectCursorGetItem",
     .flags = 4},
};

const IntrinsicPropertyEntry kObjectCursorProperties[] = {
    {4, "Count", &types::kInteger, Code(objectCursorCountGetter), "objectCursorCountGetter", nullptr, nullptr, 0, 0},
};

const IntrinsicClassTables kObjectCursorTables = {
    .className = "ObjectCursor",
    .super = nullptr,
    .objectSize = sizeof(ObjectCursorObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(objectCursorConstructor), "objectCursorConstructor"},
    .finalizer = {Code(objectCursorDestructor), "objectCursorDestructor"},
    .methods = kObjectCursorMethods,
    .properties = kObjectCursorProperties,
    .events = kObjectCursorEvents,
    .interfaces = {},
    .hookInstances = {},
    .keepDefinition = nullptr,
};
ObjectDefinition gObjectCursorDescriptor{&kObjectCursorTables};

inline ObjectCursorObject *AsCursor(VexaObject *object) { return reinterpret_cast<ObjectCursorObject *>(object); }

// Capacity doubles as 0, 8, 16, 32 and so on. If realloc fails, the list and its count stay as
// they were.
bool Append(ObjectCursorObject *c, VexaObject *object) {
    if (c->count == c->capacity) {
        int32_t capacity = c->capacity ? c->capacity * 2 : 8;
        auto **grown = static_cast<VexaObject **>(std::realloc(c->items, size_t(capacity) * sizeof(VexaObject *)));
        if (!grown) return false;
        c->items = grown;
        c->capacity = capacity;
    }
    c->items[c->count++] = object;
    return true;
}

}  // namespace

ObjectDefinition *ObjectCursorDescriptor() { return BuildIntrinsicDescriptor(gObjectCursorDescriptor); }

}  // namespace vexa

using namespace vexa;

extern "C" {

void objectCursorConstructor(VexaObject *cursor) {
    ObjectCursorObject *c = AsCursor(cursor);
    c->items = nullptr;
    c->count = c->capacity = 0;
    c->exhausted = 0;
}

// The list is detached before the unlocks, so nothing that runs during them can see items already
// released.
void objectCursorDestructor(VexaObject *cursor) {
    ObjectCursorObject *c = AsCursor(cursor);
    VexaObject **items = c->items;
    int32_t count = c->count;
    c->items = nullptr;
    c->count = c->capacity = 0;
    for (int32_t i = 0; i < count; ++i) RuntimeUnlockObject(items[i]);
    std::free(items);
}

VexaObject *objectCursorNextObject(VexaObject *cursor) {
    if (!cursor) return nullptr;
    ObjectCursorObject *c = AsCursor(cursor);
    if (c->exhausted) return nullptr;
    // The handler's result carries the reference the list keeps.
    VexaObject *next =
        RaiseEvent<VexaObject *>(cursor, kObjectCursorEvents[0].hookItem, static_cast<VexaObject *>(nullptr));
    // A null comes either from the handler or from there being no handler at all.
    if (!next) {
        c->exhausted = 1;
        return nullptr;
    }
    // No list keeps this object, so the handler's reference is dropped here.
    if (!Append(c, next)) {
        RuntimeUnlockObject(next);
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    // This is a second reference, for the caller, who must unlock it.
    RuntimeLockObject(next);
    return next;
}

// Count drains the source. For example, a handler that gives 3 objects and then null yields 3, and
// later calls return 3 without raising.
int32_t objectCursorCountGetter(VexaObject *cursor, uint32_t) {
    if (!cursor) return 0;
    while (VexaObject *next = objectCursorNextObject(cursor)) RuntimeUnlockObject(next);
    return AsCursor(cursor)->count;
}

VexaObject *objectCursorGetItem(VexaObject *cursor, int32_t index) {
    if (!cursor || index < 1) return nullptr;
    ObjectCursorObject *c = AsCursor(cursor);
    // With a count of 2 and an index of 5, this makes at most three NextObject calls. If the
    // source ends after one of them, the count of 3 is below 5, so the result is null.
    while (c->count < index) {
        VexaObject *next = objectCursorNextObject(cursor);
        if (!next) break;
        RuntimeUnlockObject(next);
    }
    if (c->count < index) return nullptr;
    VexaObject *item = c->items[index - 1];
    // The list keeps its own reference, and this one goes to the caller.
    RuntimeLockObject(item);
    return item;
}

}
