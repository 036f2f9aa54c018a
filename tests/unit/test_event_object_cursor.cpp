// ObjectCursor: objects come from the "NextObject" event, one at a time.
#include <gtest/gtest.h>

#include "object/definitions_api.h"
#include "object/object_cursor.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "process/exports.h"
#include "strings/string_records.h"

using namespace vexa;

namespace {

// Registers the external classes, then looks the cursor class up by name. The name string is
// released, and the class is returned without any change to its references.
VexaClassDefinition *CursorClass() {
    RuntimeInitExternalClasses();
    VexaString *name = StringFromCString("objectcursor");
    VexaClassDefinition *cls = RuntimeLookupClass(name);
    RuntimeUnlockString(name);
    return cls;
}

// Items the handler hands out; freed items count themselves.
int gFreed;
// The finalizer of the items class, so the test can count how many items were freed.
void CountFree(VexaObject *) { ++gFreed; }

// An objectSize of 28 is the 24-byte header plus one int32 tag, read through int index 6.
struct Items {
    VexaClassDefinition *cls;
    int remaining = 0;
    Items() {
        cls = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
        cls->objectSize = 28;
        cls->finalizer = &CountFree;
    }
    ~Items() { RuntimeDestroyClass(cls); }
};
// The handler receives only the cursor, so it reaches its items through this global.
Items *gItems;
int32_t gCalls;

// As compiled code returns an object: with a new reference.
VexaObject *NextItem(VexaObject *) {
    ++gCalls;
    // A null result tells the cursor that there are no more objects.
    if (gItems->remaining == 0) return nullptr;
    VexaObject *o = RuntimeNewObject(gItems->cls);
    // Tags count down: with 3 remaining, the first item is tagged 3, the second 2 and the third 1.
    reinterpret_cast<int32_t *>(o)[6] = gItems->remaining--;
    return o;
}

VexaObject *NewCursor(bool withHandler) {
    VexaObject *c = RuntimeNewObject(CursorClass());
    if (withHandler) {
        VexaString *event = StringFromCString("nextobject");
        RuntimeInstallInstanceEventHandler(c, event, reinterpret_cast<void *>(&NextItem));
        RuntimeUnlockString(event);
    }
    return c;
}

int32_t Tag(VexaObject *o) { return reinterpret_cast<int32_t *>(o)[6]; }

TEST(ObjectCursor, ClassFromItsTables) {
    VexaClassDefinition *cls = CursorClass();
    ASSERT_NE(cls, nullptr);
    // The class's size, initializer and finalizer must come from the cursor's own tables.
    EXPECT_EQ(cls->objectSize, sizeof(ObjectCursorObject));
    EXPECT_EQ(cls->initializer, &objectCursorConstructor);
    EXPECT_EQ(cls->finalizer, &objectCursorDestructor);
    ASSERT_EQ(cls->eventCount, 1);
    EXPECT_TRUE(StringEqualsNoCase(cls->events[0].name, "NextObject"));
    ASSERT_EQ(cls->propertyCount, 1);
    EXPECT_TRUE(StringEqualsNoCase(cls->properties[0].name, "Count"));
    EXPECT_TRUE(StringEqualsNoCase(cls->properties[0].signature, "i4"));
    EXPECT_EQ(cls->properties[0].setter, nullptr);
    // The methods form a linked list: the first returns an object, and the next is declared with
    // an index parameter.
    MethodItem *next = ObjectCursorDescriptor()->methods;
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(StringEqualsNoCase(next->resultSignature, "o<Object>"));
    EXPECT_TRUE(StringEqualsNoCase(next->next->declaration, "index As Integer"));
    EXPECT_EQ(LookupEntryPoint("objectCursorGetItem"), reinterpret_cast<void *>(&objectCursorGetItem));
}

TEST(ObjectCursor, WithoutHandlerIsEmpty) {
    VexaObject *c = NewCursor(false);
    // With no handler, the count is 0 and both fetches return null.
    EXPECT_EQ(objectCursorCountGetter(c, 0), 0);
    EXPECT_EQ(objectCursorNextObject(c), nullptr);
    EXPECT_EQ(objectCursorGetItem(c, 1), nullptr);
    RuntimeUnlockObject(c);
}

TEST(ObjectCursor, HandlerDrivenCursor) {
    Items items;
    gItems = &items;
    items.remaining = 3;
    gCalls = 0;
    gFreed = 0;
    VexaObject *c = NewCursor(true);

    // Indices are 1-based. An index of 0 or below returns null without calling the handler.
    EXPECT_EQ(objectCursorGetItem(c, 0), nullptr);  // 1-based: asks nothing
    EXPECT_EQ(objectCursorGetItem(c, -4), nullptr);
    EXPECT_EQ(gCalls, 0);

    // Item 2 is not yet fetched, so the handler is called twice and the second result (tag 2) is
    // returned.
    VexaObject *second = objectCursorGetItem(c, 2);  // fetches two
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Tag(second), 2);
    EXPECT_EQ(gCalls, 2);
    EXPECT_EQ(second->refCount, 2);  // the list's and ours

    // The cursor continues after what is already fetched: a third call gives tag 1.
    VexaObject *third = objectCursorNextObject(c);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Tag(third), 1);
    EXPECT_EQ(third->refCount, 2);
    RuntimeUnlockObject(third);

    // Counting needs one more call that returns null to find the end, which brings the calls to 4.
    EXPECT_EQ(objectCursorCountGetter(c, 0), 3);  // one more call finds the end
    EXPECT_EQ(gCalls, 4);
    // Once the end is found, neither fetch calls the handler again.
    EXPECT_EQ(objectCursorNextObject(c), nullptr);  // exhausted: no further calls
    EXPECT_EQ(objectCursorGetItem(c, 4), nullptr);
    EXPECT_EQ(gCalls, 4);
    // Already fetched items are returned from the list: item 1 is the first result, tagged 3.
    VexaObject *first = objectCursorGetItem(c, 1);
    EXPECT_EQ(Tag(first), 3);
    RuntimeUnlockObject(first);

    RuntimeUnlockObject(c);  // the destructor releases the list
    // Destroying the cursor frees items 1 and 3. Item 2 survives on the test's reference until
    // 403.
    EXPECT_EQ(gFreed, 2);
    EXPECT_EQ(second->refCount, 1);
    RuntimeUnlockObject(second);
    EXPECT_EQ(gFreed, 3);
}

}  // namespace
