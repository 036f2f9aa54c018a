// The Dictionary class: pair order under adds and removals, reads and their
// failures, automatic and fixed bin sizing, Clear, reference ownership,
// the refusal of re-entry, key comparisons that run application code, and
// the consistency reports of removal, and boxed-key reads agreeing with the
// generic comparison.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/dictionary.h"
#include "object/raise.h"
#include "process/exports.h"
#include "test_variant_support.h"

using namespace vexa;
using namespace vexa_test;

namespace {

// An Integer variant owned by a Var, which releases it at the end of its scope.
Var Int(int32_t n) { return Var(Int32ToVariant(n)); }

class DictionaryTest : public testing::Test {
protected:
    // Each test gets one new dictionary of the registered class, released in TearDown. A test that
    // frees it earlier sets the pointer to null.
    void SetUp() override {
        RuntimeInitExternalClasses();
        cls = RuntimeLookupDictionaryClass();
        ASSERT_NE(cls, nullptr);
        object = RuntimeNewObject(cls);
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override { RuntimeUnlockObject(object); }

    // The object viewed as its runtime layout, to reach its entries, slots and busy flag directly.
    DictionaryObject *d() const { return reinterpret_cast<DictionaryObject *>(object); }
    int32_t Count() const { return dictionaryCount(object, 0); }
    int32_t Bins() const { return dictionaryGetBins(object, 0); }
    // Key and value are temporary Vars released after the call, so afterwards only the table's own
    // references keep them.
    void Set(int32_t key, int32_t value) { dictionaryValueSetter(object, Int(key), Int(value)); }
    void AddKeys(int32_t from, int32_t to) {
        for (int32_t k = from; k <= to; ++k) Set(k, k);
    }
    void Remove(int32_t key) { dictionaryRemove(object, Int(key)); }

    // The elements of a Keys or Values array as text, space separated.
    static std::string Joined(VexaObject *array) {
        std::string s;
        // Reads the element buffer up to UBound, showing nil slots as "nil", and releases the
        // array it was given, so callers pass fresh results.
        int32_t upper = RuntimeUBound(array);
        auto *slots = static_cast<VexaObject **>(reinterpret_cast<ArrayObject *>(array)->buffer);
        for (int32_t i = 0; i <= upper; ++i) {
            if (i) s += ' ';
            s += slots[i] ? TextOf(slots[i]) : "nil";
        }
        RuntimeUnlockObject(array);
        return s;
    }
    std::string Keys() const { return Joined(dictionaryKeys(object)); }
    std::string Values() const { return Joined(dictionaryValues(object)); }

    // Every entry sits at its own index and in exactly one place of the
    // index, with no free place between its hash's home and it (a search
    // would stop there), and the index is at most half full.
    void ExpectConsistent() const {
        const DictionaryEntryList &list = d()->entries;
        const uint32_t places = SlotMask(d()) + 1;
        int32_t placed = 0;
        for (uint32_t i = 0; i < places; ++i) {
            const DictionarySlot &slot = d()->slots[i];
            if (!slot.entry) continue;
            ++placed;
            EXPECT_EQ(slot.hash, slot.entry->hash);
            ASSERT_GE(slot.entry->index, 0);
            ASSERT_LT(slot.entry->index, list.count);
            EXPECT_EQ(list.items[slot.entry->index], slot.entry);
            // Walks from the hash's home place to the entry's own, wrapping with the mask: with 8
            // places, a home of 6 and an entry at 1, it checks 6, 7 and 0.
            for (uint32_t j = HomeSlot(d(), slot.hash); j != i; j = (j + 1) & SlotMask(d()))
                ASSERT_NE(d()->slots[j].entry, nullptr) << "free place before the entry of index " << slot.entry->index;
        }
        EXPECT_EQ(placed, list.count);
        // The bound checked is count × 4 ≤ places × 3, so 64 places take at most 48 entries; the
        // 64-bit products cannot overflow.
        EXPECT_LE(uint64_t(list.count) * 4, uint64_t(places) * 3);
        // Every item's stored index matches its position in the list.
        for (int32_t i = 0; i < list.count; ++i) EXPECT_EQ(list.items[i]->index, i);
    }

    VexaClassDefinition *cls = nullptr;
    VexaObject *object = nullptr;
};

// Adds (+key=value) and removals (-key) in order, and what follows.
struct OrderCase {
    // '+' carries a key and a value; '-' carries a key and an unused second number.
    const char *label;
    std::vector<std::pair<char, std::pair<int32_t, int32_t>>> steps;
    const char *keys;
    const char *values;
};

TEST_F(DictionaryTest, PairsKeepInsertionOrderAndTheLastFillsARemovedPlace) {
    // A removal fills its place with the last pair, so removing 1 from 1 2 3 gives 3 2. Replacing
    // a value keeps the key's place, and a removed key added again goes to the end.
    const OrderCase cases[] = {
        {"three adds", {{'+', {1, 10}}, {'+', {2, 20}}, {'+', {3, 30}}}, "1 2 3", "10 20 30"},
        {"remove the first", {{'+', {1, 10}}, {'+', {2, 20}}, {'+', {3, 30}}, {'-', {1, 0}}}, "3 2", "30 20"},
        {"remove the last", {{'+', {1, 10}}, {'+', {2, 20}}, {'+', {3, 30}}, {'-', {3, 0}}}, "1 2", "10 20"},
        {"replace keeps the place", {{'+', {1, 10}}, {'+', {2, 20}}, {'+', {3, 30}}, {'+', {1, 11}}}, "1 2 3",
         "11 20 30"},
        {"remove then add again", {{'+', {1, 10}}, {'+', {2, 20}}, {'-', {1, 0}}, {'+', {1, 12}}}, "2 1", "20 12"},
        {"remove everything", {{'+', {1, 10}}, {'+', {2, 20}}, {'-', {2, 0}}, {'-', {1, 0}}}, "", ""},
    };
    for (const OrderCase &c : cases) {
        // Each case starts from an empty table.
        dictionaryRemoveAll(object);
        for (const auto &[op, kv] : c.steps)
            op == '+' ? Set(kv.first, kv.second) : Remove(kv.first);
        EXPECT_EQ(Keys(), c.keys) << c.label;
        EXPECT_EQ(Values(), c.values) << c.label;
        ExpectConsistent();
    }
}

TEST_F(DictionaryTest, KeysThatCompareEqualAreOneKeyKeepingTheFirstKeyObject) {
    // 1 and 1.0 compare equal, so the second set replaces the value under the first key, and
    // Key(0) returns the very Integer object stored first.
    Var one = Int(1);
    dictionaryValueSetter(object, one, Str("int"));
    Var oneDouble(DoubleToVariant(1.0));
    dictionaryValueSetter(object, oneDouble, Str("double"));
    EXPECT_EQ(Count(), 1);
    Var key(dictionaryKey(object, 0));
    EXPECT_EQ(key.get(), one.get());
    EXPECT_EQ(TextOf(Var(dictionaryValueGetter(object, Int(1)))), "double");
    EXPECT_EQ(dictionaryHasKey(object, oneDouble), 1);
}

TEST_F(DictionaryTest, MixedKeyKindsAndNilValues) {
    dictionaryValueSetter(object, Str("name"), Str("Ada"));
    // A Nil value and a Nil key are both stored. HasKey tells a key with a Nil value from an
    // absent one, where Value gives nil for the first.
    dictionaryValueSetter(object, Int(7), nullptr);
    dictionaryValueSetter(object, nullptr, Int(0));  // a Nil key is a key too
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(dictionaryHasKey(object, Int(7)), 1);
    EXPECT_EQ(dictionaryValueGetter(object, Int(7)), nullptr);
    EXPECT_EQ(dictionaryHasKey(object, nullptr), 1);
    EXPECT_EQ(Values(), "Ada nil 0");
    EXPECT_EQ(TextOf(Var(dictionaryValueGetter(object, Str("name")))), "Ada");
}

TEST_F(DictionaryTest, FailedReadsAndRemovalsRaiseAndChangeNothing) {
    AddKeys(1, 3);
    struct Case {
        const char *label;
        // action returns the call's result, so a failed read can be seen to return nil.
        std::function<VexaObject *()> action;
        const char *raised;
    };
    const Case cases[] = {
        {"Value of an absent key", [&] { return dictionaryValueGetter(object, Int(9)); }, "KeyNotFoundException"},
        {"Remove of an absent key",
         [&] {
             dictionaryRemove(object, Int(9));
             return nullptr;
         },
         "KeyNotFoundException"},
        {"Key(-1)", [&] { return dictionaryKey(object, -1); }, "OutOfBoundsException"},
        {"Key(Count)", [&] { return dictionaryKey(object, 3); }, "OutOfBoundsException"},
        {"Key(most negative)", [&] { return dictionaryKey(object, INT32_MIN); }, "OutOfBoundsException"},
        {"value by index Count", [&] { return dictionaryValueByIndex(object, 3); }, "OutOfBoundsException"},
        {"value by index -1", [&] { return dictionaryValueByIndex(object, -1); }, "OutOfBoundsException"},
        {"Value on Nil", [&] { return dictionaryValueGetter(nullptr, Int(1)); }, "NilObjectException"},
        {"Keys on Nil", [&] { return dictionaryKeys(nullptr); }, "NilObjectException"},
    };
    for (const Case &c : cases) {
        // Starts non-null so the check below sees the routine's own nil result.
        VexaObject *result = reinterpret_cast<VexaObject *>(1);
        // Raised collects the reported exception line, and RaisedLine forms the expected one.
        // Valid indexes run from 0 to Count - 1, so 3, -1 and INT32_MIN all fail.
        EXPECT_EQ(Raised([&] { result = c.action(); }), RaisedLine(c.raised)) << c.label;
        EXPECT_EQ(result, nullptr) << c.label;
        EXPECT_EQ(Keys(), "1 2 3") << c.label;
    }
}

TEST_F(DictionaryTest, IndexAndLookupReadsSucceedWithoutRaising) {
    AddKeys(1, 3);
    // Lookup returns its default, or nil, for an absent key instead of raising, and adds nothing.
    std::string raised = Raised([&] {
        EXPECT_EQ(TextOf(Var(dictionaryKey(object, 0))), "1");
        EXPECT_EQ(TextOf(Var(dictionaryKey(object, 2))), "3");
        EXPECT_EQ(TextOf(Var(dictionaryValueByIndex(object, 1))), "2");
        EXPECT_EQ(TextOf(Var(DictionaryLookup(object, Int(2), Int(-1)))), "2");
        EXPECT_EQ(TextOf(Var(DictionaryLookup(object, Int(9), Int(-1)))), "-1");
        EXPECT_EQ(DictionaryLookup(object, Int(9), nullptr), nullptr);
        EXPECT_EQ(dictionaryHasKey(object, Int(9)), 0);
    });
    EXPECT_EQ(raised, "");
    EXPECT_EQ(Count(), 3);  // Lookup adds nothing
}

TEST_F(DictionaryTest, EmptyDictionaryGivesEmptyArrays) {
    // Both arrays come back non-nil, with UBound -1.
    for (VexaObject *array : {dictionaryKeys(object), dictionaryValues(object)}) {
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(RuntimeUBound(array), -1);
        RuntimeUnlockObject(array);
    }
}

TEST_F(DictionaryTest, AutomaticGrowthFollowsTheBinSizesAndStopsAtTheLargest) {
    // A new table starts at 61 bins.
    EXPECT_EQ(Bins(), 61);
    // The pair count at which each larger size is reached.
    const std::pair<int32_t, int32_t> steps[] = {{47, 127},    {96, 251},     {189, 509},   {383, 1021},
                                                 {767, 2039},  {1530, 4093},  {3071, 8191}, {6144, 16381},
                                                 {12287, 32749}, {24563, 65521}};
    // Each step fills to one pair below its threshold, checks that the size is unchanged, then
    // adds the threshold pair: 46 pairs stay in 61 bins, and the 47th moves the table to 127.
    int32_t added = 0;
    int32_t previous = 61;
    for (const auto &[at, bins] : steps) {
        AddKeys(added + 1, at - 1);
        EXPECT_EQ(Bins(), previous) << "before pair " << at;
        Set(at, at);
        EXPECT_EQ(Bins(), bins) << "at pair " << at;
        added = at;
        previous = bins;
    }
    // Past 24563 pairs the size stays at 65521, here up to 60000 pairs.
    AddKeys(added + 1, 60000);
    EXPECT_EQ(Bins(), 65521);
    ExpectConsistent();
    EXPECT_EQ(TextOf(Var(dictionaryValueGetter(object, Int(59999)))), "59999");
}

// Past the largest bin count the index keeps growing with the pairs while
// BinCount stays; fixing or clearing the table keeps every pair findable.
TEST_F(DictionaryTest, TheIndexGrowsPastTheLargestBinCount) {
    // 100000 pairs keep BinCount at 65521 while the index places grow; ExpectConsistent checks the
    // three-quarter bound on them.
    AddKeys(1, 100000);
    EXPECT_EQ(Bins(), 65521);
    ExpectConsistent();
    for (int32_t k = 1; k <= 100000; k += 997) EXPECT_EQ(dictionaryHasKey(object, Int(k)), 1) << k;
    // Removes every even key, half the table.
    for (int32_t k = 2; k <= 100000; k += 2) Remove(k);
    ExpectConsistent();
    EXPECT_EQ(dictionaryHasKey(object, Int(4)), 0);
    EXPECT_EQ(TextOf(Var(dictionaryValueGetter(object, Int(99999)))), "99999");
    const std::string order = Keys();
    // 0 returns to automatic sizing, which for the remaining 50000 pairs picks the largest size,
    // 65521, again.
    dictionarySetBins(object, 0, 0);
    EXPECT_EQ(Bins(), 65521);
    ExpectConsistent();
    // A fixed size of 1000 re-places all 50000 pairs, and both their order and their membership
    // survive.
    dictionarySetBins(object, 0, 1000);
    ExpectConsistent();
    EXPECT_EQ(Keys(), order) << "resizing keeps the order";
    for (int32_t k = 1; k <= 100000; k += 2) EXPECT_EQ(dictionaryHasKey(object, Int(k)), 1) << k;
    // Clear resets both the count and the automatic 61 bins.
    dictionaryRemoveAll(object);
    EXPECT_EQ(Bins(), 61);
    EXPECT_EQ(Count(), 0);
    ExpectConsistent();
}

// Removals pull back the places after them: keys whose searches pass the
// removed place stay findable, in any order of removal, around the end of
// the index too.  The keys are chosen to share home places.
TEST_F(DictionaryTest, RemovalsKeepEveryOtherKeyFindable) {
    const struct {
        const char *label;
        int32_t stride;  // keys stride, 2 * stride, ...
        int32_t step;    // remove every step-th key, starting from `first`
        int32_t first;
    } cases[] = {
        {"neighbours, every second", 1, 2, 0},
        {"neighbours, every third from the last", 1, 3, 2},
        {"keys of equal low bits", 1 << 16, 2, 1},
        {"keys of equal high bits", 1, 5, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        dictionaryRemoveAll(object);
        std::vector<int32_t> keys;
        // 700 multiples of the stride; with stride 65536 all their low 16 bits are zero.
        for (int32_t i = 1; i <= 700; ++i) keys.push_back(i * c.stride);
        for (int32_t k : keys) Set(k, k);
        std::vector<bool> removed(keys.size());
        // Removes the keys at first, first + step, and so on: step 3 from 2 removes the 3rd, 6th,
        // 9th and following keys.
        for (size_t i = size_t(c.first); i < keys.size(); i += size_t(c.step)) {
            Remove(keys[i]);
            removed[i] = true;
        }
        ExpectConsistent();
        for (size_t i = 0; i < keys.size(); ++i)
            ASSERT_EQ(dictionaryHasKey(object, Int(keys[i])), removed[i] ? 0 : 1) << keys[i];
        // The rest removed from the last added, then the table used again.
        for (size_t i = keys.size(); i-- > 0;)
            if (!removed[i]) Remove(keys[i]);
        EXPECT_EQ(Count(), 0);
        ExpectConsistent();
        // The emptied table takes new keys in order from the start.
        AddKeys(1, 20);
        EXPECT_EQ(Keys().substr(0, 6), "1 2 3 ");
    }
}

TEST_F(DictionaryTest, FixedBinCountHoldsUntilResetToAutomatic) {
    // A fixed size of 10 holds even for 1000 pairs.
    dictionarySetBins(object, 0, 10);
    EXPECT_EQ(Bins(), 10);
    AddKeys(1, 1000);
    EXPECT_EQ(Bins(), 10);
    ExpectConsistent();
    for (int32_t k : {1, 500, 1000}) EXPECT_EQ(dictionaryHasKey(object, Int(k)), 1) << k;
    // Back to automatic: 1000 pairs lie between the thresholds 767 and 1530, so the size becomes
    // 2039.
    dictionarySetBins(object, 0, 0);
    EXPECT_EQ(Bins(), 2039);
    ExpectConsistent();
    EXPECT_EQ(Keys().substr(0, 6), "1 2 3 ");  // rehashing keeps the order
    // The 1530th pair reaches the next threshold, moving the size to 4093.
    AddKeys(1001, 1530);  // growth is on again
    EXPECT_EQ(Bins(), 4093);
}

TEST_F(DictionaryTest, BinCountSetterUsesAnyPositiveValueAndFixesIt) {
    // Each value is used exactly, not moved to a size from the growth list, and stays through 195
    // more adds; 100000 is above the largest automatic size.
    const int32_t values[] = {1, 61, 100, 65521, 100000};
    for (int32_t value : values) {
        dictionaryRemoveAll(object);
        AddKeys(1, 5);
        dictionarySetBins(object, 0, value);
        EXPECT_EQ(Bins(), value);
        AddKeys(6, 200);
        EXPECT_EQ(Bins(), value) << "stays fixed";
        ExpectConsistent();
    }
}

TEST_F(DictionaryTest, BinsThatCannotBeAllocatedRaiseAndLeaveTheTable) {
    AddKeys(1, 3);
    // INT32_MAX bins cannot be allocated. The call raises OutOfMemoryException and leaves the 61
    // bins and automatic growth in place, so pair 47 still moves the table to 127.
    EXPECT_EQ(Raised([&] { dictionarySetBins(object, 0, INT32_MAX); }), RaisedLine("OutOfMemoryException"));
    EXPECT_EQ(Bins(), 61);
    AddKeys(4, 47);
    EXPECT_EQ(Bins(), 127) << "still automatic";
    EXPECT_EQ(Keys().substr(0, 6), "1 2 3 ");
}

TEST_F(DictionaryTest, ClearReturnsToTheInitialState) {
    // Clear also drops a fixed size and returns to the automatic 61 bins.
    dictionarySetBins(object, 0, 10);
    AddKeys(1, 50);
    dictionaryRemoveAll(object);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Bins(), 61);
    EXPECT_EQ(Keys(), "");
    AddKeys(1, 47);
    EXPECT_EQ(Bins(), 127) << "automatic growth again";
}

TEST_F(DictionaryTest, KeysAndValuesAreHeldOnceUntilDropped) {
    Var key = Str("k");
    Var value = Str("v");
    Var other = Str("w");
    // Each Var holds one reference, so a count of 2 means the table holds one more.
    auto refs = [](VexaObject *o) { return o->refCount; };
    dictionaryValueSetter(object, key, value);
    EXPECT_EQ(refs(key), 2);
    EXPECT_EQ(refs(value), 2);
    // A fresh but equal "k" replaces the value. The table keeps its first key object, so key stays
    // at 2 and the temporary is released.
    dictionaryValueSetter(object, Str("k"), other);  // replaced: old value dropped
    EXPECT_EQ(refs(key), 2);
    EXPECT_EQ(refs(value), 1);
    EXPECT_EQ(refs(other), 2);
    {
        // A read returns a new reference, and the Keys array holds one to each key; both are
        // released at the closing brace.
        Var read(dictionaryValueGetter(object, key));
        EXPECT_EQ(refs(other), 3);
        Var arrayKeys(dictionaryKeys(object));
        EXPECT_EQ(refs(key), 3);
    }
    EXPECT_EQ(refs(key), 2);
    // Remove releases both the key and the value.
    dictionaryRemove(object, key);
    EXPECT_EQ(refs(key), 1);
    EXPECT_EQ(refs(other), 1);

    dictionaryValueSetter(object, key, value);
    dictionaryRemoveAll(object);
    EXPECT_EQ(refs(key), 1);
    EXPECT_EQ(refs(value), 1);

    dictionaryValueSetter(object, key, value);
    // Dropping the last reference destroys the dictionary; object is set to null so TearDown does
    // not release it again.
    RuntimeUnlockObject(object);  // the destructor lets go of both
    object = nullptr;
    EXPECT_EQ(refs(key), 1);
    EXPECT_EQ(refs(value), 1);
}

TEST_F(DictionaryTest, ManyRemovalsKeepTheTableConsistent) {
    AddKeys(1, 300);
    // Removes 1, 4, 7 and so on up to 298, 100 keys, leaving 200; the check keeps exactly the keys
    // where k % 3 != 1.
    for (int32_t k = 1; k <= 300; k += 3) Remove(k);
    ExpectConsistent();
    EXPECT_EQ(Count(), 200);
    for (int32_t k = 1; k <= 300; ++k) EXPECT_EQ(dictionaryHasKey(object, Int(k)), k % 3 != 1) << k;
}

// A change that starts while another is under way (key comparison code
// touching the same dictionary) is refused instead of waiting for ever.
TEST_F(DictionaryTest, ChangesDuringAChangeAreRefusedReadsStillWork) {
    AddKeys(1, 3);
    // busy marks a change under way. While it is set, every change raises RuntimeException and
    // reads go on.
    d()->busy = true;
    const std::function<void()> changes[] = {
        [&] { Set(4, 4); },
        [&] { Remove(1); },
        [&] { dictionaryRemoveAll(object); },
        [&] { dictionarySetBins(object, 0, 7); },
    };
    for (const auto &change : changes) EXPECT_EQ(Raised(change), RaisedLine("RuntimeException"));
    EXPECT_EQ(Raised([&] { EXPECT_EQ(dictionaryHasKey(object, Int(2)), 1); }), "");
    // Cleared so later reads and TearDown see a normal table, which the refused calls left
    // unchanged.
    d()->busy = false;
    EXPECT_EQ(Keys(), "1 2 3");
    EXPECT_EQ(Bins(), 61);
}

// ---- key comparisons that run application code ------------------------------

// A Date whose TotalSeconds getter is application code.  Armed, reading the
// trap key's seconds runs an action once: only a comparison in a bin walk
// reads them, since the dictionary keeps the hash of a stored key.
struct TrapDateObject {
    // The header comes first so the object can be used as a VexaObject; seconds sits at the offset
    // the TotalSeconds property names.
    VexaObject header;
    double seconds;
};
// The key whose seconds, when read, fire the armed action.
VexaObject *gTrapKey;
std::function<void()> gTrapAction;

double TrapSeconds(VexaObject *date, uint32_t) {
    // exchange empties gTrapAction before running it, so the action runs once, even if it searches
    // the dictionary and compares the trap key again.
    if (date == gTrapKey && gTrapAction) std::exchange(gTrapAction, nullptr)();
    return reinterpret_cast<TrapDateObject *>(date)->seconds;
}

class ComparisonCodeTest : public DictionaryTest {
protected:
    void SetUp() override {
        DictionaryTest::SetUp();
        // A class named Date, sized for TrapDateObject, with one property: TotalSeconds of type
        // "f8" at the seconds field, read through TrapSeconds.
        dateClass_ = NewClass("Date", sizeof(TrapDateObject), 0, 1);
        dateClass_->properties[0] = {Text("TotalSeconds", VEXA_ENC_ASCII), Text("f8", VEXA_ENC_ASCII),
                                     offsetof(TrapDateObject, seconds), reinterpret_cast<void *>(&TrapSeconds),
                                     nullptr, 0, 0};
        trap = Date(5);
        probe = Date(5);  // equal to the trap key: a search for it compares with the trap
    }
    void TearDown() override {
        gTrapKey = nullptr;
        gTrapAction = nullptr;
        DictionaryTest::TearDown();
    }
    // The Var owns the new Date's single reference.
    Var Date(double seconds) {
        auto *d = reinterpret_cast<TrapDateObject *>(RuntimeNewObject(dateClass_.get()));
        d->seconds = seconds;
        return Var(&d->header);
    }
    // Keys 1 and 2, then the trap key; the trap armed with `action`.
    void Fill(std::function<void()> action) {
        dictionaryRemoveAll(object);
        AddKeys(1, 2);
        // The trap key is stored before it is armed, so storing it fires nothing.
        dictionaryValueSetter(object, trap, Str("trap"));
        gTrapKey = trap;
        gTrapAction = std::move(action);
    }

    OwnedClass dateClass_;
    Var trap, probe;
};

// What the comparison's code does to the dictionary being searched: reads
// may nest, a change is refused (it could free the entry under the walk),
// and an exception the code raises leaves the dictionary usable.
TEST_F(ComparisonCodeTest, ChangesFromInsideAComparisonAreRefusedReadsNest) {
    std::string nested;
    const std::function<void()> removeTrap = [&] { dictionaryRemove(object, trap); };
    const std::function<void()> readOther = [&] { nested += std::to_string(dictionaryHasKey(object, Int(1))); };
    const std::function<void()> raise = [] { RaiseNamedException("TypeMismatchException"); };
    const std::function<std::string()> hasKey = [&] { return std::to_string(dictionaryHasKey(object, probe)); };
    const std::function<std::string()> value = [&] { return TextOf(Var(dictionaryValueGetter(object, probe))); };
    const std::function<std::string()> lookup = [&] {
        return TextOf(Var(DictionaryLookup(object, probe, Str("absent"))));
    };
    const std::function<std::string()> remove = [&] {
        dictionaryRemove(object, probe);
        return std::string();
    };
    const std::function<std::string()> replace = [&] {
        dictionaryValueSetter(object, probe, Str("new"));
        return std::string();
    };
    // The columns are the outer search, the action nested in its comparison, the lines reported,
    // the outer result, the count afterwards, the trap key's value afterwards ("" when gone), and
    // what nested reads recorded.
    const struct {
        const char *label;
        std::function<std::string()> outer;  // searches for the probe
        std::function<void()> nested;        // runs inside its comparison with the trap key
        const char *raised;
        const char *result;
        int32_t count;
        const char *trapValue;  // "" once the trap pair is gone
        const char *nestedRead = "";
    } cases[] = {
        {"HasKey, the pair removed", hasKey, removeTrap, "RuntimeException raised\n", "1", 3, "trap"},
        {"Value, the pair removed", value, removeTrap, "RuntimeException raised\n", "trap", 3, "trap"},
        {"Lookup, the pair removed", lookup, removeTrap, "RuntimeException raised\n", "trap", 3, "trap"},
        {"Remove, the same pair removed", remove, removeTrap, "RuntimeException raised\n", "", 2, ""},
        {"Value =, the pair removed", replace, removeTrap, "RuntimeException raised\n", "", 3, "new"},
        {"HasKey, a pair added", hasKey, [&] { Set(9, 9); }, "RuntimeException raised\n", "1", 3, "trap"},
        {"HasKey, Clear", hasKey, [&] { dictionaryRemoveAll(object); }, "RuntimeException raised\n", "1", 3,
         "trap"},
        {"HasKey, BinCount set", hasKey, [&] { dictionarySetBins(object, 0, 7); }, "RuntimeException raised\n",
         "1", 3, "trap"},
        {"HasKey, another key read", hasKey, readOther, "", "1", 3, "trap", "1"},
        {"Value =, another key read", replace, readOther, "", "", 3, "new", "1"},
        {"HasKey, the comparison raises", hasKey, raise, "TypeMismatchException raised\n", "1", 3, "trap"},
        {"Remove, the comparison raises", remove, raise, "TypeMismatchException raised\n", "", 2, ""},
        {"Value =, the comparison raises", replace, raise, "TypeMismatchException raised\n", "", 3, "new"},
    };
    // A nested change is refused with RuntimeException, yet the outer call still completes: an
    // outer Remove leaves 2 pairs. An exception raised by the comparison likewise leaves the outer
    // call finished.
    for (const auto &c : cases) {
        Fill(c.nested);
        nested.clear();
        std::string result;
        EXPECT_EQ(Raised([&] { result = c.outer(); }), c.raised) << c.label;
        // An empty action shows that the comparison with the trap key really ran.
        EXPECT_EQ(gTrapAction, nullptr) << c.label << ": the comparison ran the code";
        EXPECT_EQ(result, c.result) << c.label;
        EXPECT_EQ(nested, c.nestedRead) << c.label;
        EXPECT_EQ(Count(), c.count) << c.label;
        EXPECT_EQ(TextOf(Var(DictionaryLookup(object, trap, Str("")))), c.trapValue) << c.label;
        // After every case, busy is cleared, the bins are unchanged, the table is consistent, and
        // a new add raises nothing.
        EXPECT_FALSE(d()->busy) << c.label;
        EXPECT_EQ(Bins(), 61) << c.label;
        ExpectConsistent();
        EXPECT_EQ(Raised([&] { Set(3, 3); }), "") << c.label << ": changes work again";
    }
}

// The dictionary being searched outlives a comparison that drops the last
// reference to it, and goes when the search is over.
TEST_F(ComparisonCodeTest, LastReferenceDroppedInAComparisonWaitsForTheSearch) {
    int32_t countInside = -1;
    VexaObject *dictionary = object;
    Fill([&] {
        // object is set to null first so TearDown skips it; the unlock drops the dictionary's last
        // reference in the middle of the search.
        object = nullptr;
        RuntimeUnlockObject(dictionary);
        countInside = dictionaryCount(dictionary, 0);
    });
    // 2: the trap's Var and the table's key.
    EXPECT_EQ(trap.get()->refCount, 2);
    EXPECT_EQ(dictionaryHasKey(dictionary, probe), 1);
    // The count is still 3 inside the comparison, so the object has not been destroyed there yet.
    EXPECT_EQ(countInside, 3);
    EXPECT_EQ(trap.get()->refCount, 1) << "destroyed after the search, its keys released";
}

TEST_F(DictionaryTest, RemovalReportsAWrongIndexWithoutLeavingAFreedEntryBehind) {
    AddKeys(1, 3);
    Remove(2);
    // After removing 2 the list is 1, 3; key 1's entry is given index 7, which lies outside it.
    d()->entries.items[0]->index = 7;  // key 1 with a wrong index
    // The removal prints the failed assertion and still removes key 1, leaving a consistent table.
    EXPECT_EQ(CapturedStdout([&] { Remove(1); }),
              ExpectedAssertion(kDictionarySource, 0, "index >= 0 and index <= lastIndex"));
    EXPECT_EQ(Keys(), "3");
    ExpectConsistent();
}

// A String box of UTF-16 text (little-endian units).
Var Wide(const std::u16string &text) {
    // The bytes of the char16_t units in host order, tagged UTF-16; the Str overload that takes an
    // encoding makes the box.
    return Str(std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2), VEXA_ENC_UTF16);
}

// Builds a double from a bit pattern, so NaNs with different bits can be made.
double NaN(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Reads of boxed keys take a shorter path when the key and the stored key
// are boxes of one kind; it must find what the generic comparison finds.
// Each pair: the stored key, the key searched for, whether it is found.
TEST_F(DictionaryTest, BoxedKeyReadsAgreeWithTheGenericComparison) {
    const std::function<Var()> ascii = [] { return Str("Key", VEXA_ENC_ASCII); };
    const struct {
        const char *label;
        std::function<Var()> stored, searched;
        bool found;
    } cases[] = {
        {"Integer, same", [] { return Int(5); }, [] { return Int(5); }, true},
        {"Integer, different", [] { return Int(5); }, [] { return Int(-5); }, false},
        {"Integer and Double", [] { return Int(5); }, [] { return Var(DoubleToVariant(5.0)); }, true},
        {"Double and Integer", [] { return Var(DoubleToVariant(5.0)); }, [] { return Int(5); }, true},
        {"Currency and Integer", [] { return Var(CurrencyToVariant(50000)); }, [] { return Int(5); }, true},
        {"Double and Currency", [] { return Var(DoubleToVariant(5.0)); }, [] { return Var(CurrencyToVariant(50000)); },
         true},
        {"Int64, same", [] { return Var(Int64ToVariant(int64_t(1) << 40)); },
         [] { return Var(Int64ToVariant(int64_t(1) << 40)); }, true},
        // Both hash to 1: equal hashes alone do not make equal keys.
        {"Int64, hashes alike", [] { return Var(Int64ToVariant(int64_t(1) << 32)); },
         [] { return Var(Int64ToVariant(1)); }, false},
        {"Double, -0 and 0", [] { return Var(DoubleToVariant(-0.0)); }, [] { return Var(DoubleToVariant(0.0)); },
         true},
        {"Double, fractions", [] { return Var(DoubleToVariant(0.5)); }, [] { return Var(DoubleToVariant(0.5)); },
         true},
        {"Double, other fraction", [] { return Var(DoubleToVariant(0.5)); },
         [] { return Var(DoubleToVariant(0.25)); }, false},
        // NaN orders equal to everything: the same NaN is found by its hash.
        {"Double, the same NaN", [] { return Var(DoubleToVariant(NaN(0x7FF8000000000000))); },
         [] { return Var(DoubleToVariant(NaN(0x7FF8000000000000))); }, true},
        {"Double, NaNs of other bits", [] { return Var(DoubleToVariant(NaN(0x7FF8000000000000))); },
         [] { return Var(DoubleToVariant(NaN(0x7FF8000000000001))); }, false},
        {"String, case", [] { return Str("abc"); }, [] { return Str("ABC"); }, true},
        {"String, different", [] { return Str("abc"); }, [] { return Str("abd"); }, false},
        {"String, prefix", [] { return Str("abc"); }, [] { return Str("ab"); }, false},
        // "AA" and "B\"" fold to the same hash.
        {"String, hashes alike", [] { return Str("aa"); }, [] { return Str("B\""); }, false},
        {"String, empty", [] { return Str(""); }, [] { return Str(""); }, true},
        {"String, accented case", [] { return Str("caf\xC3\xA9"); }, [] { return Str("CAF\xC3\x89"); }, true},
        {"String, UTF-8 and UTF-16", [] { return Str("caf\xC3\xA9"); }, [] { return Wide(u"CAF\u00C9"); }, true},
        {"String, UTF-16 both", [] { return Wide(u"caf\u00E9"); }, [] { return Wide(u"CAF\u00C9"); }, true},
        {"String, UTF-16 different", [] { return Wide(u"caf\u00E9"); }, [] { return Wide(u"cafe"); }, false},
        {"String, Windows-1252 and UTF-8", [] { return Str("caf\xE9", VEXA_ENC_CODEPAGE(1252)); },
         [] { return Str("CAF\xC3\x89"); }, true},
        {"String, ASCII and UTF-8", ascii, [] { return Str("KEY"); }, true},
        {"String, UTF-8 and ASCII", [] { return Str("kEy"); }, ascii, true},
        // Keys of up to 32 bytes are also compared through the entry's copy
        // of their bytes, longer ones through their record only.
        {"String, 32 bytes, same", [] { return Str(std::string(31, 'k') + "z"); },
         [] { return Str(std::string(31, 'k') + "z"); }, true},
        {"String, 32 bytes, hashes alike", [] { return Str(std::string(30, 'k') + "aa"); },
         [] { return Str(std::string(30, 'k') + "B\""); }, false},
        {"String, 33 bytes, case", [] { return Str(std::string(32, 'k') + "z"); },
         [] { return Str(std::string(32, 'K') + "Z"); }, true},
        {"String, 33 bytes, hashes alike", [] { return Str(std::string(31, 'k') + "aa"); },
         [] { return Str(std::string(31, 'k') + "B\""); }, false},
        {"String, same bytes, ASCII and Windows-1252", ascii, [] { return Str("Key", VEXA_ENC_CODEPAGE(1252)); },
         true},
        {"String and Integer", [] { return Str("5"); }, [] { return Int(5); }, false},
        {"CString and String", [] { return Var(CStringToVariant("abc")); }, [] { return Str("ABC"); }, true},
    };
    for (const auto &c : cases) {
        dictionaryRemoveAll(object);
        Var stored = c.stored(), searched = c.searched();
        dictionaryValueSetter(object, stored, Str("value"));
        // What the generic comparison says, for agreement.
        bool generic = VariantHash(stored) == VariantHash(searched) && VariantCompare(searched, stored) == 0;
        EXPECT_EQ(generic, c.found) << c.label;
        EXPECT_EQ(dictionaryHasKey(object, searched), int32_t(c.found)) << c.label;
        EXPECT_EQ(TextOf(Var(DictionaryLookup(object, searched, Str("absent")))), c.found ? "value" : "absent")
            << c.label;
        // For String searches, the unboxed lookup is checked as well.
        if (BoxKindOf(searched) == kBoxString)  // and compiled code's lookup of a String without its box
            EXPECT_EQ(TextOf(Var(DictionaryLookupString(object, AsBox(searched)->value.string, Str("absent")))),
                      c.found ? "value" : "absent")
                << c.label;
        EXPECT_EQ(Raised([&] { Var value(dictionaryValueGetter(object, searched)); }),
                  c.found ? "" : "KeyNotFoundException raised\n")
            << c.label;
        // 2: the Var and the table. No reference leaks from the reads, and the table's own count
        // stays at 1.
        EXPECT_EQ(stored.get()->refCount, 2) << c.label;
        EXPECT_EQ(object->refCount, 1) << c.label;
        EXPECT_FALSE(d()->busy) << c.label;
    }
}

// A String key looked up without its box gives what the boxed lookup gives,
// in a table whose keys the plain String path can and cannot compare
// (other box kinds, text of other encodings, a Nil String).
TEST_F(DictionaryTest, StringKeyLookupAgreesWithTheBoxedLookup) {
    const std::string longKey(40, 'w');
    Var keys[] = {Int(5), Str("five"), Var(CStringToVariant("abc")), Str(longKey), Str(""),
                  Wide(u"caf\u00E9"), Var(DoubleToVariant(2.5))};
    int32_t n = 0;
    // Values 0 to 6 follow the keys' order: the empty key holds 4 and the UTF-16 key holds 5.
    for (const Var &k : keys) dictionaryValueSetter(object, k, Int(n++));
    // Each key is searched for as the text of a String box (none: Nil).
    const struct {
        const char *label;
        std::function<Var()> key;
        const char *expected;
    } cases[] = {
        {"String, other case", [] { return Str("FIVE"); }, "1"},
        {"digits beside an Integer key", [] { return Str("5"); }, "absent"},
        {"a CString key", [] { return Str("ABC"); }, "2"},
        {"long key, other case", [] { return Str(std::string(40, 'W')); }, "3"},
        {"long key, one shorter", [] { return Str(std::string(39, 'w')); }, "absent"},
        {"empty", [] { return Str(""); }, "4"},
        {"Nil String as the empty key", nullptr, "4"},
        {"UTF-8 against a UTF-16 key", [] { return Str("CAF\xC3\x89"); }, "5"},
        {"Windows-1252 against a UTF-16 key", [] { return Str("CAF\xC9", VEXA_ENC_CODEPAGE(1252)); }, "5"},
        {"digits beside a Double key", [] { return Str("2.5"); }, "absent"},
        {"absent", [] { return Str("six"); }, "absent"},
    };
    for (const auto &c : cases) {
        Var holder = c.key ? c.key() : Var(nullptr);
        // The search key is the String inside a box, and nil stands for a Nil String.
        VexaString *key = c.key ? AsBox(holder)->value.string : nullptr;
        Var boxed(StringToVariant(key));
        std::string byBox = TextOf(Var(DictionaryLookup(object, boxed, Str("absent"))));
        EXPECT_EQ(byBox, c.expected) << c.label;
        // The unboxed lookup must give the same text as the boxed one.
        EXPECT_EQ(TextOf(Var(DictionaryLookupString(object, key, Str("absent")))), byBox) << c.label;
        EXPECT_EQ(object->refCount, 1) << c.label;
        EXPECT_FALSE(d()->busy) << c.label;
    }
    Var absent = Str("six");
    // With a Nil default, an absent key gives nil; a nil dictionary raises NilObjectException.
    EXPECT_EQ(DictionaryLookupString(object, AsBox(absent)->value.string, nullptr), nullptr);  // Nil default
    EXPECT_EQ(Raised([&] { DictionaryLookupString(nullptr, nullptr, nullptr); }), "NilObjectException raised\n");
}

// d.Value(k) = d.Lookup(k, default) + addend in one call: done only for
// Integer operands in a plain table, then with the three steps' result
// (checked on a twin table); otherwise refused with nothing changed.
TEST_F(DictionaryTest, StringKeyAdditionAgreesWithTheThreeSteps) {
    const std::function<void(VexaObject *)> none = [](VexaObject *) {};
    const struct {
        const char *label;
        std::function<void(VexaObject *)> setup;
        std::function<Var()> defaultValue, addend;
        bool done;
    } cases[] = {
        {"existing Integer", [](VexaObject *t) { dictionaryValueSetter(t, Str("k"), Int(41)); }, [] { return Int(0); },
         [] { return Int(1); }, true},
        {"absent, Integer default", none, [] { return Int(10); }, [] { return Int(5); }, true},
        {"absent in a table of other keys", [](VexaObject *t) { dictionaryValueSetter(t, Str("j"), Int(1)); },
         [] { return Int(0); }, [] { return Int(1); }, true},
        {"wraps as Integer variants do", [](VexaObject *t) { dictionaryValueSetter(t, Str("k"), Int(INT32_MAX)); },
         [] { return Int(0); }, [] { return Int(1); }, true},
        {"stored in other case", [](VexaObject *t) { dictionaryValueSetter(t, Str("K"), Int(2)); },
         [] { return Int(0); }, [] { return Int(1); }, true},
        {"existing Double", [](VexaObject *t) { dictionaryValueSetter(t, Str("k"), Var(DoubleToVariant(1.5))); },
         [] { return Int(0); }, [] { return Int(1); }, false},
        {"existing Nil", [](VexaObject *t) { dictionaryValueSetter(t, Str("k"), nullptr); }, [] { return Int(0); },
         [] { return Int(1); }, false},
        {"absent, Double default", none, [] { return Var(DoubleToVariant(0.5)); }, [] { return Int(1); }, false},
        {"absent, Nil default", none, [] { return Var(nullptr); }, [] { return Int(1); }, false},
        {"Double addend", [](VexaObject *t) { dictionaryValueSetter(t, Str("k"), Int(1)); }, [] { return Int(0); },
         [] { return Var(DoubleToVariant(1.0)); }, false},
        {"Nil addend", none, [] { return Int(0); }, [] { return Var(nullptr); }, false},
        // Hashes as "k" does, but only the generic comparison decides it.
        {"a CString key alike", [](VexaObject *t) { dictionaryValueSetter(t, Var(CStringToVariant("k")), Int(1)); },
         [] { return Int(0); }, [] { return Int(1); }, false},
        {"case-sensitive table", [](VexaObject *t) { dictionarySetCaseSensitive(t, 0, 1); }, [] { return Int(0); },
         [] { return Int(1); }, false},
    };
    for (const auto &c : cases) {
        // The twin gets the same setup and does the three steps through the generic routines, so
        // its keys, values and value type are the expected result.
        Var twin(RuntimeNewObject(cls));
        dictionaryRemoveAll(object);
        // Each case resets case sensitivity, since the last case turns it on.
        dictionarySetCaseSensitive(object, 0, 0);
        c.setup(object);
        c.setup(twin);
        Var key = Str("k"), defaultValue = c.defaultValue(), addend = c.addend();
        VexaString *text = AsBox(key)->value.string;
        // A snapshot to show that a refused call changes nothing.
        std::string before = Keys() + " / " + Values();
        int32_t done = DictionaryAddString(object, text, defaultValue, addend);
        EXPECT_EQ(done, int32_t(c.done)) << c.label;
        if (!done) {
            EXPECT_EQ(Keys() + " / " + Values(), before) << c.label;
            continue;
        }
        Var current(DictionaryLookupString(twin, text, defaultValue));
        // For "existing Integer", Lookup gives 41 and adding 1 stores 42 under "k". For an absent
        // key, a default of 10 plus 5 gives 15.
        Var sum(VariantAdd(current, addend));
        DictionaryValueSetString(twin, text, sum);
        EXPECT_EQ(Keys(), Joined(dictionaryKeys(twin))) << c.label;
        EXPECT_EQ(Values(), Joined(dictionaryValues(twin))) << c.label;
        Var value(DictionaryLookupString(object, text, nullptr));
        EXPECT_EQ(VarType(value, -1), VarType(Var(DictionaryLookupString(twin, text, nullptr)), -1)) << c.label;
        // 2 means only the table and this Var hold the value.
        EXPECT_EQ(value.get()->refCount, 2) << c.label << ": held by the table and here only";
        EXPECT_EQ(object->refCount, 1) << c.label;
        ExpectConsistent();
    }
    Var key = Str("k");
    Var one = Int(1);
    // A nil dictionary gives 0, refused, without raising.
    EXPECT_EQ(Raised([&] { EXPECT_EQ(DictionaryAddString(nullptr, AsBox(key)->value.string, one, one), 0); }), "");

    // A value box someone else also holds keeps its value; the table's own
    // gets the sum.
    dictionaryRemoveAll(object);
    dictionarySetCaseSensitive(object, 0, 0);
    Var held = Int(7);
    // held shares the value box with the table.
    dictionaryValueSetter(object, key, held);
    for (const char *expected : {"8", "9"}) {
        // Each call adds 1: 7 + 1 = 8, then 9.
        EXPECT_EQ(DictionaryAddString(object, AsBox(key)->value.string, one, one), 1);
        EXPECT_EQ(TextOf(Var(DictionaryLookupString(object, AsBox(key)->value.string, nullptr))), expected);
    }
    // The shared box still reads 7 and only held refers to it, so the table stored a box of its
    // own.
    EXPECT_EQ(TextOf(held), "7");
    EXPECT_EQ(held.get()->refCount, 1);
}

TEST(DictionaryClass, RegisteredByNameWithItsNamedEntryPoints) {
    // Class lookup by name ignores case.
    EXPECT_EQ(ClassNamed("dictionary"), RuntimeLookupDictionaryClass());
    EXPECT_EQ(ClassNamed("Dictionary")->objectSize, sizeof(DictionaryObject));
    const std::pair<const char *, void *> names[] = {
        {"dictionaryValueByIndex", reinterpret_cast<void *>(&dictionaryValueByIndex)},
        {"RuntimeLookupDictionaryClass", reinterpret_cast<void *>(&RuntimeLookupDictionaryClass)},
        {"dictionaryHasKey", reinterpret_cast<void *>(&dictionaryHasKey)},
        {"dictionaryValueSetter", reinterpret_cast<void *>(&dictionaryValueSetter)},
        {"dictionarySetBins", reinterpret_cast<void *>(&dictionarySetBins)},
        {"DictionaryLookup", reinterpret_cast<void *>(&DictionaryLookup)},
    };
    // Each routine is found by its own name.
    for (const auto &[name, routine] : names) EXPECT_EQ(LookupEntryPoint(name), routine) << name;
}

}  // namespace
