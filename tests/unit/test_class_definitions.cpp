// Class definition records made by compiled code: layout, inheritance of
// entries and their string references, the count checks, destruction and
// vtables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "object/class_definition.h"
#include "object/definitions_api.h"
#include "object/descriptor.h"
#include "unit_support.h"
#include "strings/string_records.h"

using vexa_test::CapturedStdout;
using vexa_test::ExpectedAssertion;

namespace {

constexpr const char *kSource = "Common/Object Model/ObjectDefinition";

// A superclass as compiled code would fill it in: 3 methods, 1 interface,
// 2 events, 2 properties, every string freshly made.
struct FilledBase {
    // Owned by this struct and destroyed with it, after any subclass made from it in the test has
    // been destroyed.
    VexaClassDefinition *cls;

    FilledBase() {
        // The counts are given in the order methods, interfaces, events, static table size,
        // properties; the static table size is 0 here.
        cls = RuntimeNewClass(nullptr, 3, 1, 2, 0, 2);
        cls->name = StringFromCString("UtBase");
        for (int i = 0; i < 3; ++i) {
            cls->methods[i].name = StringFromCString(("m" + std::to_string(i)).c_str());
            cls->methods[i].signature = StringFromCString("i4");
            // These are distinct marker addresses that are never called, only compared after
            // copying.
            cls->methods[i].implementation = reinterpret_cast<void *>(uintptr_t(0x1000 + i));
            cls->methods[i].extra = 77;
        }
        cls->events[0] = {reinterpret_cast<void *>(uintptr_t(0x2000)), StringFromCString("Open")};
        cls->events[1] = {nullptr, StringFromCString("Close")};
        cls->properties[0] = {StringFromCString("Width"), StringFromCString("i4"), 24,
                              reinterpret_cast<void *>(uintptr_t(0x3000)), nullptr, 5, 6};
        cls->properties[1] = {StringFromCString("Title"), StringFromCString("s"), 28, nullptr, nullptr, 0, 0};
        cls->interfaces[0] = {nullptr, 2, nullptr};
    }
    ~FilledBase() { RuntimeDestroyClass(cls); }
};

TEST(RuntimeNewClass, ArraysFollowTheFixedPartInOrder) {
    // With 2 methods, 3 interfaces, 4 events and 5 properties, the interfaces (12 bytes each)
    // follow a fixed part of 17 four-byte words. Methods (16 bytes) follow at 68 + 36 = 104,
    // events (8 bytes) at 136, and properties at 168. The new class starts with its fields zeroed,
    // up to the last event and property.
    VexaClassDefinition *c = RuntimeNewClass(nullptr, 2, 3, 4, 0, 5);
    ASSERT_NE(c, nullptr);
    auto *base = reinterpret_cast<unsigned char *>(c);
    EXPECT_EQ(c->interfaceCount, 3);
    EXPECT_EQ(c->methodCount, 2);
    EXPECT_EQ(c->eventCount, 4);
    EXPECT_EQ(c->propertyCount, 5);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(c->methods), base + 17 * 4 + 3 * 12);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(c->events), base + 17 * 4 + 3 * 12 + 2 * 16);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(c->properties), base + 17 * 4 + 3 * 12 + 2 * 16 + 4 * 8);
    EXPECT_EQ(c->super, nullptr);
    EXPECT_EQ(c->name, nullptr);
    EXPECT_EQ(c->vtable, nullptr);
    EXPECT_EQ(c->events[3].handler, nullptr);
    EXPECT_EQ(c->properties[4].setter, nullptr);
    RuntimeDestroyClass(c);
}

TEST(RuntimeNewClass, NewestIsHeadOfTheClassListUntilDestroyed) {
    VexaClassDefinition *a = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    VexaClassDefinition *b = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    // Each new class becomes the head of the list, and destroying a class unlinks it from any
    // position. Once b is gone, the head is whatever followed b, which may be a class left by
    // other code.
    EXPECT_EQ(RuntimeGetClassList(), b);
    EXPECT_EQ(b->next, a);
    RuntimeDestroyClass(a);  // from the middle of the list
    EXPECT_EQ(RuntimeGetClassList(), b);
    EXPECT_NE(b->next, a);
    VexaClassDefinition *after = b->next;
    RuntimeDestroyClass(b);
    EXPECT_EQ(RuntimeGetClassList(), after);
}

TEST(RuntimeNewClass, SubclassCopiesEntriesAndReferencesEveryString) {
    FilledBase base;
    VexaClassDefinition *b = base.cls;
    // The subclass copies each superclass entry at the same index and takes one more reference on
    // each copied string, so counts go from 1 to 2. Properties are copied byte for byte, offsets
    // and accessors included. Destroying the subclass drops every count back to 1.
    VexaClassDefinition *sub = RuntimeNewClass(b, 4, 2, 3, 0, 3);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->super, b);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(sub->methods[k].name, b->methods[k].name);
        EXPECT_EQ(sub->methods[k].implementation, b->methods[k].implementation);
        EXPECT_EQ(sub->methods[k].extra, 77u);
        EXPECT_EQ(b->methods[k].name->refCount, 2);
        EXPECT_EQ(b->methods[k].signature->refCount, 2);
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(sub->events[k].handler, b->events[k].handler) << k;
        EXPECT_EQ(sub->events[k].name, b->events[k].name) << k;
        EXPECT_EQ(b->events[k].name->refCount, 2);
        EXPECT_EQ(0, std::memcmp(&sub->properties[k], &b->properties[k], sizeof(VexaPropertyEntry))) << k;
        EXPECT_EQ(b->properties[k].name->refCount, 2);
        EXPECT_EQ(b->properties[k].signature->refCount, 2);
    }
    EXPECT_EQ(sub->interfaces[0].methodCount, 2);
    // The new entries stay empty for compiled code to fill.
    EXPECT_EQ(sub->methods[3].name, nullptr);
    EXPECT_EQ(sub->events[2].name, nullptr);
    EXPECT_EQ(sub->properties[2].name, nullptr);

    RuntimeDestroyClass(sub);
    EXPECT_EQ(b->methods[0].name->refCount, 1);
    EXPECT_EQ(b->events[1].name->refCount, 1);
    EXPECT_EQ(b->properties[1].signature->refCount, 1);
}

struct CountCase {
    int methods, interfaces, events, properties;
    const char *condition;
};

TEST(RuntimeNewClass, CountsBelowTheSuperclassAreReported) {
    // Each case sets one count one below the superclass's. The named condition is reported, the
    // class is still made, and only the entries that fit are copied and referenced.
    const CountCase cases[] = {
        {2, 1, 2, 2, "out->methods.count >= base->methods.count"},
        {3, 0, 2, 2, "out->interfaceCount >= base->interfaceCount"},
        {3, 1, 1, 2, "out->events.count >= base->events.count"},
        {3, 1, 2, 1, "out->properties.count >= base->properties.count"},
    };
    FilledBase base;
    for (const CountCase &c : cases) {
        VexaClassDefinition *sub = nullptr;
        std::string out = CapturedStdout(
            [&] { sub = RuntimeNewClass(base.cls, c.methods, c.interfaces, c.events, 0, c.properties); });
        EXPECT_EQ(out, ExpectedAssertion(kSource, 0, c.condition)) << c.condition;
        ASSERT_NE(sub, nullptr);
        // Only what fits was copied, and referenced.
        EXPECT_EQ(sub->methodCount, c.methods);
        RuntimeDestroyClass(sub);
        EXPECT_EQ(base.cls->methods[2].name->refCount, 1);
        EXPECT_EQ(base.cls->events[1].name->refCount, 1);
        EXPECT_EQ(base.cls->properties[1].name->refCount, 1);
    }
}

TEST(RuntimeNewClass, StaticTableSizeMustBeZero) {
    VexaClassDefinition *c = nullptr;
    // A nonzero static table size is reported, but a class is still returned and has to be
    // destroyed.
    std::string out = CapturedStdout([&] { c = RuntimeNewClass(nullptr, 0, 0, 0, 4, 0); });
    EXPECT_EQ(out, ExpectedAssertion(kSource, 0, "0 == sTableSize"));
    RuntimeDestroyClass(c);
}

TEST(RuntimeDestroyClass, NullIsReported) {
    EXPECT_EQ(CapturedStdout([] { RuntimeDestroyClass(nullptr); }), ExpectedAssertion(kSource, 0, "it"));
}

TEST(RuntimeDestroyClass, ReleasesNameAndOwnedVtable) {
    // The name holds five references: one from StringFromCString and four locks. Destroying the
    // class releases its name, the method and event names and the property signature, leaving 1,
    // and frees the vtable made by RuntimeNewVtable.
    VexaClassDefinition *c = RuntimeNewClass(nullptr, 1, 0, 1, 0, 1);
    VexaString *name = StringFromCString("UtDoomed");
    c->name = RuntimeLockString(name);
    c->vtable = RuntimeNewVtable(4);
    c->methods[0].name = RuntimeLockString(name);
    c->events[0].name = RuntimeLockString(name);
    c->properties[0].signature = RuntimeLockString(name);
    EXPECT_EQ(name->refCount, 5);
    RuntimeDestroyClass(c);
    EXPECT_EQ(name->refCount, 1);
    RuntimeUnlockString(name);
}

TEST(RuntimeNewVtable, CountsUpToZeroGiveNull) {
    // A count of zero or below gives null. A positive count gives that many pointer slots, and the
    // table is released with std::free.
    EXPECT_EQ(RuntimeNewVtable(0), nullptr);
    EXPECT_EQ(RuntimeNewVtable(-3), nullptr);
    void **table = RuntimeNewVtable(3);
    ASSERT_NE(table, nullptr);
    table[2] = table;  // three slots are writable
    std::free(table);
}

}  // namespace
