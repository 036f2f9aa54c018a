// Collection: order, positions and keys (first match, case ignored),
// removal closing the gap, the bounds and Nil exceptions, and the
// references the entries own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "data/collection.h"
#include "object_test_support.h"
#include "strings/string_records.h"

using namespace vexa;
using namespace vexa_test;

namespace {

using Owned = ObjectRef;

// Returns a new object reference, which the caller wraps in Owned or must unlock itself.
VexaObject *NewOf(const char *cls) { return RuntimeNewObject(ClassNamed(cls)); }

// The StringRef owns the new string, so a Key("...").get() argument stays valid only until the end
// of the full expression that uses it.
StringRef Key(const char *text) { return StringRef(StringCreate(text, uint32_t(std::strlen(text)), VEXA_ENC_UTF8)); }

}  // namespace

TEST(Collection, PositionsAndKeysFirstMatchWhateverTheCase) {
    Owned c(NewOf("Collection")), a(NewOf("Random")), b(NewOf("Random")), x(NewOf("Random"));
    EXPECT_EQ(collectionCount(c, 0), 0);
    collectionAdd(c, a, nullptr);
    collectionAdd(c, b, Key("x").get());
    // The keys of b and x differ only in case, which sets up the first-match check below.
    collectionAdd(c, x, Key("X").get());
    EXPECT_EQ(collectionCount(c, 0), 3);

    struct Case {
        int32_t index;
        VexaObject *expected;
    } positions[] = {{1, a}, {2, b}, {3, x}};
    for (const Case &p : positions) {
        Owned got(collectionIdxItem(c, p.index));
        EXPECT_EQ(static_cast<VexaObject *>(got), p.expected) << p.index;
    }
    Owned byKey(collectionItem(c, Key("X").get()));
    EXPECT_EQ(static_cast<VexaObject *>(byKey), static_cast<VexaObject *>(b)) << "first match, case ignored";
    EXPECT_EQ(collectionItem(c, Key("missing").get()), nullptr);
    // This returned reference is not wrapped in Owned, which is why the next line unlocks it by
    // hand.
    EXPECT_EQ(collectionItem(c, nullptr), static_cast<VexaObject *>(a)) << "no key matches the empty key";
    RuntimeUnlockObject(a);  // the reference the line above returned

    // Removes only the first entry whose key matches without regard to case, which is b's "x",
    // leaving a and x.
    collectionKeyRemove(c, Key("X").get());
    EXPECT_EQ(collectionCount(c, 0), 2);
    Owned second(collectionIdxItem(c, 2));
    EXPECT_EQ(static_cast<VexaObject *>(second), static_cast<VexaObject *>(x)) << "later entries move forward";
    // A key that matches nothing is ignored, and the count stays at 2.
    collectionKeyRemove(c, Key("nothing").get());
    EXPECT_EQ(collectionCount(c, 0), 2);
}

TEST(Collection, BoundsAndNil) {
    Owned c(NewOf("Collection")), v(NewOf("Random"));
    collectionAdd(c, v, nullptr);
    collectionAdd(c, nullptr, Key("nil").get());  // Nil values are allowed
    // Looking up the key of a Nil value returns nullptr, the same result as a missing key.
    EXPECT_EQ(collectionItem(c, Key("NIL").get()), nullptr);
    EXPECT_EQ(collectionCount(c, 0), 2);

    struct Case {
        const char *what;
        std::function<void()> call;
        const char *raised;
    } cases[] = {
        {"Item(0)", [&] { RuntimeUnlockObject(collectionIdxItem(c, 0)); }, "OutOfBoundsException raised\n"},
        {"Item(Count + 1)", [&] { RuntimeUnlockObject(collectionIdxItem(c, 3)); }, "OutOfBoundsException raised\n"},
        {"Remove(0)", [&] { collectionIdxRemove(c, 0); }, "OutOfBoundsException raised\n"},
        {"Remove(-1)", [&] { collectionIdxRemove(c, -1); }, "OutOfBoundsException raised\n"},
        {"Remove(3)", [&] { collectionIdxRemove(c, 3); }, "OutOfBoundsException raised\n"},
        {"Nil Add", [&] { collectionAdd(nullptr, v, nullptr); }, "NilObjectException raised\n"},
        {"Nil Item", [&] { RuntimeUnlockObject(collectionIdxItem(nullptr, 1)); }, "NilObjectException raised\n"},
        {"Nil Item(key)", [&] { RuntimeUnlockObject(collectionItem(nullptr, nullptr)); }, "NilObjectException raised\n"},
        {"Nil Remove", [&] { collectionIdxRemove(nullptr, 1); }, "NilObjectException raised\n"},
        {"Nil Remove(key)", [&] { collectionKeyRemove(nullptr, nullptr); }, "NilObjectException raised\n"},
    };
    // Each case must print exactly its one raised line to stderr; the count check after the loop
    // shows that no failing call changed the collection.
    for (const Case &k : cases) EXPECT_EQ(CapturedStderr(k.call), k.raised) << k.what;
    EXPECT_EQ(collectionCount(c, 0), 2) << "nothing removed";
    // Count on a Nil collection returns 0, and the destructor accepts a null pointer.
    EXPECT_EQ(collectionCount(nullptr, 0), 0);
    collectionDestructor(nullptr);
}

TEST(Collection, EntriesOwnOneReferenceEach) {
    Owned v(NewOf("Random"));
    int32_t base = v.refs();
    {
        Owned c(NewOf("Collection"));
        // Adds the same value 100 times under the same key, so each entry holds its own reference
        // and v's count rises by exactly 100.
        for (int i = 0; i < 100; ++i) collectionAdd(c, v, Key("k").get());  // grows past its first block
        EXPECT_EQ(v.refs(), base + 100);
        collectionIdxRemove(c, 50);
        EXPECT_EQ(v.refs(), base + 99);
        // Removing by key drops only the first matching entry, releasing one reference.
        collectionKeyRemove(c, Key("K").get());
        EXPECT_EQ(v.refs(), base + 98);
        EXPECT_EQ(collectionCount(c, 0), 98);
    }
    // When c goes out of scope, its destructor releases the 98 remaining references.
    EXPECT_EQ(v.refs(), base) << "the destructor releases every value";

    // Keys are held too: the key string outlives its caller's reference.
    Owned c(NewOf("Collection"));
    VexaString *key = StringCreate("held", 4, VEXA_ENC_ASCII);
    collectionAdd(c, v, key);
    // The count is 2 because the collection took a reference to the key alongside the caller's.
    EXPECT_EQ(key->refCount, 2);
    RuntimeUnlockString(key);
    // After the caller's release, the upper-case lookup still finds the value, because the
    // collection's own reference keeps the key alive.
    Owned got(collectionItem(c, Key("HELD").get()));
    EXPECT_EQ(static_cast<VexaObject *>(got), static_cast<VexaObject *>(v));
}
