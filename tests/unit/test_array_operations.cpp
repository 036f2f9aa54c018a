// Arrays: creation per element type, element access and its bounds, the
// dimension arithmetic, redim, insert growth, remove, structure arrays,
// cast wrappers, the direct-access entry points and the String-array
// helpers.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "test_array_support.h"
#include "unit_support.h"
#include "values/arrays_support.h"
#include "values/arrays_internal.h"

using namespace array_test;
using namespace vexa;

namespace {

// Upper is the last index, so `upper` 2 gives three elements and -1 gives an empty array with no
// buffer.
VexaObject *Make1(int32_t type, int32_t upper) { return RuntimeArrayCreateSingleDimBoundedArray(type, upper); }

// Returns a new string the caller owns and must release with RuntimeUnlockString; each test here
// balances these calls so the refCount checks stay exact.
VexaString *Str(const char *s) { return StringFromCString(s); }
// Copies exactly StringLength bytes, so the result does not depend on a terminator.
std::string Text(VexaString *s) { return std::string(StringBytes(s), StringLength(s)); }

// Deleter for classes from MakeClass; it releases the name while the block is still valid, then
// frees the block.
struct ClassFree {
    void operator()(VexaClassDefinition *c) const {
        RuntimeUnlockString(c->name);
        std::free(c);
    }
};
using ClassPtr = std::unique_ptr<VexaClassDefinition, ClassFree>;
// calloc zeroes every field not set here; objectSize is a bare VexaObject so RuntimeNewObject can
// allocate instances, and `super` links subclasses for the cast checks (Dog under Animal below).
ClassPtr MakeClass(const char *name, VexaClassDefinition *super = nullptr) {
    auto *c = static_cast<VexaClassDefinition *>(std::calloc(1, sizeof(VexaClassDefinition)));
    c->name = StringFromCString(name);
    c->objectSize = sizeof(VexaObject);
    c->super = super;
    return ClassPtr(c);
}

// --- every element type ----------------------------------------------------

// Stores `in` at index 1 of a three-element array and expects `out` back
// through both getters, the element found by indexOf, and zeros around it.
template <class Arg>
std::function<void(VexaObject *)> RoundTrip(Arg in, Arg out) {
    // The lambda first checks that a fresh element reads as zero. It then looks up `in` rather
    // than `out` with indexOf, so the query must be narrowed the same way as the stored value
    // (0x1FF in a UInt8 array is found as 0xFF). The final unchecked set restores zero, which the
    // last check confirms.
    return [in, out](VexaObject *a) {
        EXPECT_EQ(Call<Arg>(a, kOpCheckedGet, 0), Arg());
        Call(a, kOpCheckedSet, in, 1);
        EXPECT_EQ(Call<Arg>(a, kOpCheckedGet, 1), out);
        EXPECT_EQ(Call<Arg>(a, kOpUncheckedGet, 1), out);
        EXPECT_EQ(Call<Arg>(a, kOpCheckedGet, 2), Arg());
        EXPECT_EQ(Call<int32_t>(a, kOpIndexOf, in, 0), 1);
        Call(a, kOpUncheckedSet, Arg(), 1);
        EXPECT_EQ(Call<Arg>(a, kOpCheckedGet, 1), Arg());
    };
}

// One row per element code; `width` is the element size in bytes, and roundTrip is null where the
// generic value check does not apply.
struct TypeCase {
    int32_t code;
    int32_t width;
    std::function<void(VexaObject *)> roundTrip;
};

// Built once and shared; the width column is checked against both bufferLength and the
// element-size entry.
const std::vector<TypeCase> &TypeCases() {
    static const std::vector<TypeCase> cases = {
        {kArrayInteger, 4, RoundTrip<int32_t>(-7, -7)},
        {kArraySingle, 4, RoundTrip<float>(1.5f, 1.5f)},
        {kArrayDouble, 8, RoundTrip<double>(-2.25, -2.25)},
        {kArrayObject, 4, nullptr},  // reference types have their own tests
        {kArrayString, 4, nullptr},
        {kArrayUInt8, 1, RoundTrip<uint32_t>(0x1FF, 0xFF)},
        {kArrayInt8, 1, RoundTrip<int32_t>(0x80, -128)},
        {kArrayUInt16, 2, RoundTrip<uint32_t>(0x18000, 0x8000)},
        {kArrayInt16, 2, RoundTrip<int32_t>(0x8000, -32768)},
        {kArrayUInt32, 4, RoundTrip<uint32_t>(0xFFFFFFFFu, 0xFFFFFFFFu)},
        {kArrayUInt64, 8, RoundTrip<uint64_t>(0x8000000000000001ull, 0x8000000000000001ull)},
        {kArrayInt64, 8, RoundTrip<int64_t>(-5000000000ll, -5000000000ll)},
        {kArrayPtr, 4, RoundTrip<int32_t>(0x401000, 0x401000)},
        {kArrayColor, 4, RoundTrip<int32_t>(0xFF8040, 0xFF8040)},
        {kArrayCurrency, 8, RoundTrip<int64_t>(123450000ll, 123450000ll)},
        {kArrayBoolean, 1, RoundTrip<int32_t>(1, 1)},
    };
    return cases;
}

// Three elements (upper 2) with no reserve give a buffer of exactly 3 * width bytes, while growth
// starts at 16 for the first insert.
TEST(ArrayTypes, EveryElementTypeHasThreeTablesAndKeepsItsValues) {
    for (const TypeCase &c : TypeCases()) {
        SCOPED_TRACE("element type " + std::to_string(c.code));
        VexaObject *a = Make1(c.code, 2);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->classDefinition, ArrayClass());
        EXPECT_EQ(a->refCount, 1);
        EXPECT_EQ(Plain(a)->shape.bufferLength, 3 * c.width);
        EXPECT_EQ(Plain(a)->shape.growth, 16);
        if (c.roundTrip) c.roundTrip(a);
        RuntimeUnlockObject(a);

        // Only String and Object arrays have per-element lock and unlock entries, because only
        // their elements hold references.
        const bool counted = c.code == kArrayString || c.code == kArrayObject;
        for (int32_t dims : {1, 2, 3}) {
            SCOPED_TRACE("dimensions " + std::to_string(dims));
            VexaObject *m = CreateArray(dims, c.code, 1, 1, 1);
            ASSERT_NE(m, nullptr);
            ArrayOperations ops = OperationsOf(m);
            EXPECT_EQ(Call<int32_t>(m, kOpElementSize), c.width);
            EXPECT_EQ(Call<int32_t>(m, kOpElementTypeGetter), c.code);
            // The UBound entry with -1 yields the number of dimensions rather than a bound.
            EXPECT_EQ(Call<int32_t>(m, kOpUBound, -1), dims);
            EXPECT_EQ(ops[kOpElementInfo], nullptr);
            EXPECT_EQ(ops[kOpLockElement] != nullptr, counted);
            EXPECT_EQ(ops[kOpUnlockElement] != nullptr, counted);
            // These entries exist for every shape.
            for (int op : {kOpCheckedGet, kOpCheckedSet, kOpUncheckedGet, kOpUncheckedSet, kOpRedim, kOpShuffle,
                           kOpUBound, kOpDestroy})
                EXPECT_NE(ops[op], nullptr) << "entry " << op;
            // Insert, remove, sorting and indexOf exist only for one-dimensional arrays; with 2 or
            // 3 dimensions these slots are null.
            for (int op : {kOpInsert, kOpRemove, kOpSort, kOpSortWith, kOpIndexOf})
                EXPECT_EQ(ops[op] != nullptr, dims == 1) << "entry " << op;
            RuntimeUnlockObject(m);
        }
    }
}

TEST(ArrayTypes, CodesWithoutATableGiveTheReportAndNoArray) {
    // Structure arrays need RuntimeCreateStructureArray, so their code has no table here, the same
    // as the unknown codes 17 and -1.
    for (int32_t code : {int32_t(kArrayStructure), 17, -1}) {
        // Starts from a non-null sentinel, so a null result proves the call returned null and not
        // that `a` was never assigned.
        VexaObject *a = reinterpret_cast<VexaObject *>(1);
        std::string out = vexa_test::CapturedStdout([&] { a = Make1(code, 3); });
        EXPECT_EQ(a, nullptr) << code;
        EXPECT_EQ(out, vexa_test::ExpectedAssertion(kArraySource, 0, "0")) << code;
    }
}

TEST(ArrayTypes, EmptyArrayHasNoBuffer) {
    // Upper -1 means zero elements, so no buffer is allocated until the first insert.
    VexaObject *a = Make1(kArrayInteger, -1);
    EXPECT_EQ(Plain(a)->buffer, nullptr);
    EXPECT_EQ(RuntimeUBound(a), -1);
    Call(a, kOpInsert, 0, 42);
    EXPECT_EQ(RuntimeUBound(a), 0);
    EXPECT_EQ(Call<int32_t>(a, kOpCheckedGet, 0), 42);
    RuntimeUnlockObject(a);
}

// --- references owned by elements --------------------------------------------

TEST(ArrayReferences, StringElementsOwnOneReferenceEach) {
    // Str's reference gives refCount 1, and storing it adds the element's own reference, making 2.
    VexaString *s = Str("owned");
    VexaObject *a = Make1(kArrayString, 1);
    Call(a, kOpCheckedSet, s, 0);
    EXPECT_EQ(s->refCount, 2);
    VexaString *got = Call<VexaString *>(a, kOpCheckedGet, 0);  // the caller's reference
    EXPECT_EQ(got, s);
    EXPECT_EQ(s->refCount, 3);
    RuntimeUnlockString(got);
    EXPECT_EQ(Call<VexaString *>(a, kOpUncheckedGet, 0), s);  // borrowed
    EXPECT_EQ(s->refCount, 2);
    Call(a, kOpCheckedSet, s, 0);  // the same value again
    EXPECT_EQ(s->refCount, 2);
    Call(a, kOpInsert, 1, s);
    EXPECT_EQ(s->refCount, 3);
    RuntimeUnlockObject(a);  // destroy releases every element
    EXPECT_EQ(s->refCount, 1);
    RuntimeUnlockString(s);
}

// Three dimensions with bound 1 each give 2 * 2 * 2 = 8 slots. After two stores the count is 3:
// the creator plus two elements.
TEST(ArrayReferences, ObjectElementsAndMultiDimensionalAccessCount) {
    ClassPtr cls = MakeClass("Thing");
    VexaObject *o = RuntimeNewObject(cls.get());
    VexaObject *a = CreateArray(3, kArrayObject, 1, 1, 1);
    Call(a, kOpCheckedSet, o, 1, 1, 1);
    Call(a, kOpUncheckedSet, o, 0, 1, 0);  // many dimensions: counted even unchecked
    EXPECT_EQ(o->refCount, 3);
    // In a multi-dimensional array the unchecked getter also returns a counted reference, so it
    // must be released.
    VexaObject *got = Call<VexaObject *>(a, kOpUncheckedGet, 0, 1, 0);
    EXPECT_EQ(got, o);
    EXPECT_EQ(o->refCount, 4);
    RuntimeUnlockObject(got);
    // Storing nil over (1,1,1) releases that slot's reference, leaving the creator and (0,1,0).
    Call(a, kOpCheckedSet, static_cast<VexaObject *>(nullptr), 1, 1, 1);
    EXPECT_EQ(o->refCount, 2);
    RuntimeUnlockObject(a);
    EXPECT_EQ(o->refCount, 1);
    RuntimeUnlockObject(o);
}

// --- bounds ------------------------------------------------------------------------

TEST(ArrayBounds, AccessOutsideAnyDimensionRaisesAndChangesNothing) {
    // Each Take is compared with the raises expected since the previous Take. Raised(n, name)
    // expects n raises of that name.
    RaiseLog log;
    const Raised oob = {"OutOfBoundsException"};
    VexaObject *one = Make1(kArrayInteger, 2);
    VexaObject *two = CreateArray(2, kArrayInteger, 2, 3);
    VexaObject *three = CreateArray(3, kArrayDouble, 1, 2, 3);
    // -1 and 3 lie on each side of the valid range 0..2; the getter returns 0 and each call raises
    // once.
    for (int32_t i : {-1, 3}) {
        EXPECT_EQ(Call<int32_t>(one, kOpCheckedGet, i), 0);
        EXPECT_EQ(log.Take(), oob);
        Call(one, kOpCheckedSet, 9, i);
        EXPECT_EQ(log.Take(), oob);
    }
    struct Pair {
        int32_t i, j;
    };
    // `two` spans 0..2 by 0..3, so each pair is out in exactly one dimension. Each iteration makes
    // one get and one set, hence two raises.
    for (Pair p : {Pair{3, 0}, Pair{0, 4}, Pair{-1, 0}, Pair{0, -1}}) {
        EXPECT_EQ(Call<int32_t>(two, kOpCheckedGet, p.i, p.j), 0);
        Call(two, kOpCheckedSet, 9, p.i, p.j);
        EXPECT_EQ(log.Take(), Raised(2, "OutOfBoundsException"));
    }
    // `three` spans 0..1, 0..2, 0..3, so index 4 is out in the third dimension and 2 in the first.
    EXPECT_EQ(Call<double>(three, kOpCheckedGet, 0, 0, 4), 0.0);
    Call(three, kOpCheckedSet, 1.5, 2, 0, 0);
    EXPECT_EQ(log.Take(), Raised(2, "OutOfBoundsException"));
    // The buffers are still all zero, so no rejected set wrote anything.
    for (VexaObject *a : {one, two, three})
        for (int32_t k = 0; k < FlatCount(Plain(a)->shape); ++k)
            EXPECT_EQ(static_cast<char *>(Plain(a)->buffer)[k], 0);
    for (VexaObject *a : {one, two, three}) RuntimeUnlockObject(a);
}

TEST(ArrayBounds, UBoundPerDimension) {
    RaiseLog log;
    // A dimension with upper -1 has no elements, so the product is zero. That is why the buffer
    // stays null even though the other dimensions are 4 and 7.
    VexaObject *a = CreateArray(3, kArrayInt16, 4, -1, 7);
    EXPECT_EQ(RuntimeUBound(a), 4);
    // Dimensions are numbered from 1; RuntimeUBound alone reports dimension 1.
    EXPECT_EQ(RuntimeUBound2Param(a, 2), -1);
    EXPECT_EQ(RuntimeUBound2Param(a, 3), 7);
    EXPECT_EQ(RuntimeUBound2Param(a, -1), 3);
    EXPECT_EQ(Plain(a)->buffer, nullptr);  // an empty dimension leaves no element
    EXPECT_EQ(log.Take(), Raised());
    // Dimension numbers 0 and 4 lie outside 1..3; each returns -1 and raises.
    EXPECT_EQ(RuntimeUBound2Param(a, 0), -1);
    EXPECT_EQ(RuntimeUBound2Param(a, 4), -1);
    EXPECT_EQ(log.Take(), Raised(2, "OutOfBoundsException"));
    // For nil the two queries return different values (0 and -1), but each raises
    // NilObjectException once.
    EXPECT_EQ(RuntimeUBound(nullptr), 0);
    EXPECT_EQ(RuntimeUBound2Param(nullptr, 1), -1);
    EXPECT_EQ(log.Take(), Raised(2, "NilObjectException"));
    RuntimeUnlockObject(a);
}

// --- shape ---------------------------------------------------------------------------

TEST(ArrayShape, FirstIndexVariesFastest) {
    // With bounds (2,3) a row holds 3 elements, so (2,1) lands at flat index 2 + 3 * 1 = 5.
    VexaObject *two = CreateArray(2, kArrayInteger, 2, 3);
    Call(two, kOpCheckedSet, 77, 2, 1);
    EXPECT_EQ(static_cast<int32_t *>(Plain(two)->buffer)[5], 77);
    // Sizes 3, 4, 5: (1,2,3) lands at 1 + 3 * 2 + (3 * 4) * 3 = 43.
    VexaObject *three = CreateArray(3, kArrayInteger, 2, 3, 4);
    Call(three, kOpCheckedSet, 88, 1, 2, 3);
    EXPECT_EQ(static_cast<int32_t *>(Plain(three)->buffer)[1 + 3 * 2 + 12 * 3], 88);
    EXPECT_EQ(Call<int32_t>(three, kOpUncheckedGet, 1, 2, 3), 88);
    RuntimeUnlockObject(two);
    RuntimeUnlockObject(three);
}

TEST(ArrayShape, RedimManyDimensionsKeepsCommonIndexPairs) {
    // A 3-by-4 String array where each slot holds its own string named "i,j", so position mixups
    // show up in the text.
    VexaObject *a = CreateArray(2, kArrayString, 2, 3);
    std::vector<VexaString *> owned;
    for (int32_t j = 0; j <= 3; ++j)
        for (int32_t i = 0; i <= 2; ++i) {
            owned.push_back(Str((std::to_string(i) + "," + std::to_string(j)).c_str()));
            Call(a, kOpCheckedSet, owned.back(), i, j);
        }
    // Redim to 2-by-6 keeps elements by index pair, not by flat position. If flat order were kept,
    // (0,1) would read the old flat slot 2, "2,0". The bufferLength is then 2 * 6 * 4 = 48 bytes.
    Call(a, kOpRedim, 1, 5);
    EXPECT_EQ(RuntimeUBound2Param(a, 1), 1);
    EXPECT_EQ(RuntimeUBound2Param(a, 2), 5);
    EXPECT_EQ(Plain(a)->shape.bufferLength, 2 * 6 * 4);
    for (int32_t j = 0; j <= 5; ++j)
        for (int32_t i = 0; i <= 1; ++i) {
            VexaString *s = Call<VexaString *>(a, kOpCheckedGet, i, j);
            // Slots with j above 3 are new and read empty.
            EXPECT_EQ(Text(s), j <= 3 ? std::to_string(i) + "," + std::to_string(j) : "") << i << "," << j;
            RuntimeUnlockString(s);
        }
    size_t k = 0;
    for (int32_t j = 0; j <= 3; ++j)
        for (int32_t i = 0; i <= 2; ++i, ++k) EXPECT_EQ(owned[k]->refCount, i <= 1 ? 2 : 1) << i << "," << j;
    RuntimeUnlockObject(a);
    for (VexaString *s : owned) {
        EXPECT_EQ(s->refCount, 1);
        RuntimeUnlockString(s);
    }
}

TEST(ArrayShape, RedimOneDimension) {
    RaiseLog log;
    VexaString *s = Str("x");
    VexaObject *a = Make1(kArrayString, 2);
    // Storing the same string three times gives it refCount 4.
    for (int32_t i = 0; i <= 2; ++i) Call(a, kOpCheckedSet, s, i);
    Call(a, kOpRedim, 0);  // shrinking releases what falls off
    EXPECT_EQ(s->refCount, 2);
    // Shrinking keeps no reserve: one element of 4 bytes.
    EXPECT_EQ(Plain(a)->shape.bufferLength, 4);
    Call(a, kOpRedim, 3);  // growing adds empty elements
    EXPECT_EQ(Call<VexaString *>(a, kOpUncheckedGet, 0), s);
    for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(Call<VexaString *>(a, kOpUncheckedGet, i), nullptr);
    // A bound below -1 raises and leaves the array at its previous bound of 3.
    Call(a, kOpRedim, -2);
    EXPECT_EQ(log.Take(), Raised{"OutOfBoundsException"});
    EXPECT_EQ(RuntimeUBound(a), 3);
    // Redim to -1 empties the array, frees the buffer and releases the last element.
    Call(a, kOpRedim, -1);
    EXPECT_EQ(Plain(a)->buffer, nullptr);
    EXPECT_EQ(s->refCount, 1);
    RuntimeUnlockObject(a);
    RuntimeUnlockString(s);
}

TEST(ArrayShape, RedimOfNullIsTheReport) {
    VexaObject *a = Make1(kArrayInteger, 0);
    // Table entries take the array as their first argument, so any Integer array's redim can be
    // called directly with nil.
    auto redim = reinterpret_cast<void (*)(VexaObject *, int32_t)>(OperationsOf(a)[kOpRedim]);
    // A nil array here produces an assertion report on stdout, not a raised exception.
    std::string out = vexa_test::CapturedStdout([&] { redim(nullptr, 3); });
    EXPECT_EQ(out, vexa_test::ExpectedAssertion(kArraySource, 0, "array"));
    RuntimeUnlockObject(a);
}

TEST(ArrayShape, InsertGrowthDoublesFrom16To131072) {
    // Bytes are divided by 4 (Integer width) to get elements. Growth is read after each
    // reallocation, so it already holds the next step.
    VexaObject *a = Make1(kArrayInteger, -1);
    std::vector<int32_t> lengths;  // bufferLength in elements at each reallocation
    std::vector<int32_t> growths;
    int32_t lastLength = 0;
    auto insert = reinterpret_cast<void (*)(VexaObject *, int32_t, int32_t)>(RuntimeArrayDirectGetInsertProc(a));
    // 16 + 32 + ... + 131072 = 262128 elements fill every doubling step. 131072 more fill the
    // first step at the cap, and the extra 1 forces the second capped reallocation.
    for (int32_t n = 0; n < 262128 + 131072 + 1; ++n) {
        insert(a, n, n);
        if (Plain(a)->shape.bufferLength != lastLength) {
            lastLength = Plain(a)->shape.bufferLength;
            lengths.push_back(lastLength / 4);
            growths.push_back(Plain(a)->shape.growth);
        }
    }
    ASSERT_GE(lengths.size(), 3u);
    EXPECT_EQ(lengths[0], 16);  // at the 1st element
    // For example, the 17th insert finds 16 slots full and adds the current growth of 32, giving
    // 48.
    EXPECT_EQ(lengths[1], 48);  // at the 17th: 32 more
    std::vector<int32_t> expectedGrowth;
    for (int32_t g = 32; g <= 131072; g *= 2) expectedGrowth.push_back(g);
    // The step that adds 131072 elements (reaching 262128), then two at the cap.
    expectedGrowth.insert(expectedGrowth.end(), 3, 131072);
    EXPECT_EQ(growths, expectedGrowth);
    EXPECT_EQ(lengths.back(), 262128 + 2 * 131072);
    auto *x = static_cast<int32_t *>(Plain(a)->buffer);
    // Every value survived all the reallocations in order.
    for (int32_t n = 0; n <= Bound(a); ++n) ASSERT_EQ(x[n], n);
    RuntimeUnlockObject(a);
}

TEST(ArrayShape, InsertAndRemoveInTheMiddle) {
    RaiseLog log;
    VexaObject *a = Make1(kArrayInt16, -1);
    // An insert at Bound + 1 appends; the two appends give 10, 30.
    for (int32_t v : {10, 30}) Call(a, kOpInsert, Bound(a) + 1, v);
    Call(a, kOpInsert, 1, 20);
    Call(a, kOpInsert, 0, 5);
    auto values = [&] {
        std::vector<int32_t> v;
        for (int32_t i = 0; i <= Bound(a); ++i) v.push_back(Call<int32_t>(a, kOpCheckedGet, i));
        return v;
    };
    EXPECT_EQ(values(), (std::vector<int32_t>{5, 10, 20, 30}));
    // Insert accepts 0..Bound+1 (here 0..4) and remove accepts 0..Bound (0..3); these four calls
    // fall outside and change nothing.
    Call(a, kOpInsert, 5, 1);
    Call(a, kOpInsert, -1, 1);
    Call(a, kOpRemove, 4);
    Call(a, kOpRemove, -1);
    EXPECT_EQ(log.Take(), Raised(4, "OutOfBoundsException"));
    EXPECT_EQ(values(), (std::vector<int32_t>{5, 10, 20, 30}));

    Call(a, kOpRemove, 1);
    EXPECT_EQ(values(), (std::vector<int32_t>{5, 20, 30}));
    // After a remove the buffer is cut to exactly the remaining 3 Int16 elements, and growth is
    // reset to its initial 16.
    EXPECT_EQ(Plain(a)->shape.bufferLength, 3 * 2);  // trimmed
    EXPECT_EQ(Plain(a)->shape.growth, 16);
    for (int i = 0; i < 3; ++i) Call(a, kOpRemove, 0);
    EXPECT_EQ(Bound(a), -1);
    // Removing the last element frees the buffer, as for an empty array.
    EXPECT_EQ(Plain(a)->buffer, nullptr);
    Call(a, kOpRemove, 0);
    EXPECT_EQ(log.Take(), Raised{"OutOfBoundsException"});

    auto remove = reinterpret_cast<void (*)(VexaObject *, int32_t)>(OperationsOf(a)[kOpRemove]);
    auto insert = reinterpret_cast<void (*)(VexaObject *, int32_t, int32_t)>(OperationsOf(a)[kOpInsert]);
    // With a nil array, remove raises OutOfBoundsException while insert raises NilObjectException.
    remove(nullptr, 0);
    insert(nullptr, 0, 1);
    EXPECT_EQ(log.Take(), (Raised{"OutOfBoundsException", "NilObjectException"}));
    RuntimeUnlockObject(a);
}

// A full buffer (no reserve) makes every insert grow it: the elements
// before the index and from it on must land on both sides of the new one.
TEST(ArrayShape, InsertIntoAFullBufferAtEveryPosition) {
    // Widths 2 and 8 bytes cover a small and a large element move. Index 0..3 covers the front,
    // both middle positions and the append position of a 3-element array.
    for (int32_t type : {kArrayInt16, kArrayInt64}) {
        for (int32_t index = 0; index <= 3; ++index) {
            SCOPED_TRACE(std::to_string(type) + " at " + std::to_string(index));
            VexaObject *a = Make1(type, 2);
            auto values = [&] {
                std::vector<int64_t> v;
                for (int32_t i = 0; i <= Bound(a); ++i)
                    v.push_back(type == kArrayInt64 ? Call<int64_t>(a, kOpCheckedGet, i)
                                                    : Call<int32_t>(a, kOpCheckedGet, i));
                return v;
            };
            for (int32_t i = 0; i < 3; ++i) {
                if (type == kArrayInt64) Call(a, kOpCheckedSet, int64_t(i + 1), i);
                else Call(a, kOpCheckedSet, i + 1, i);
            }
            if (type == kArrayInt64) Call(a, kOpInsert, index, int64_t(-9));
            else Call(a, kOpInsert, index, -9);
            std::vector<int64_t> expected{1, 2, 3};
            expected.insert(expected.begin() + index, -9);
            EXPECT_EQ(values(), expected);
            // One reallocation adds growth 16 to the 3 existing elements.
            EXPECT_EQ(Plain(a)->shape.bufferLength, (3 + 16) * ArrayElementWidth(type));
            RuntimeUnlockObject(a);
        }
    }
}

TEST(ArrayShape, RemoveReleasesTheElement) {
    // Insert takes its own reference and remove gives it back.
    VexaString *s = Str("gone");
    VexaObject *a = Make1(kArrayString, -1);
    Call(a, kOpInsert, 0, s);
    EXPECT_EQ(s->refCount, 2);
    Call(a, kOpRemove, 0);
    EXPECT_EQ(s->refCount, 1);
    RuntimeUnlockObject(a);
    RuntimeUnlockString(s);
}

// --- structure arrays ----------------------------------------------------------------

struct Point {
    // Two int32 fields, 8 bytes, matching the element size reported below.
    int32_t x, y;
};

TEST(StructureArrays, ElementsAreBytesOfTheStoredWidth) {
    RaiseLog log;
    VexaString *name = Str("Point");
    // Arguments: name, 1 dimension, element width in bytes, upper bound 1. That gives two 8-byte
    // elements, 16 bytes, and the array holds its own reference to the name.
    VexaObject *a = RuntimeCreateStructureArray(name, 1, sizeof(Point), 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(name->refCount, 2);
    auto *s = reinterpret_cast<StructureArrayObject *>(a);
    EXPECT_EQ(s->shape.bufferLength, 16);
    EXPECT_EQ(Call<int32_t>(a, kOpElementTypeGetter), kArrayStructure);
    EXPECT_EQ(Call<int32_t>(a, kOpElementSize), 8);
    // The info entry returns the name with a reference the caller releases.
    VexaString *info = Call<VexaString *>(a, kOpElementInfo);
    EXPECT_EQ(info, name);
    RuntimeUnlockString(info);
    for (int op : {kOpSort, kOpSortWith, kOpIndexOf, kOpLockElement, kOpUnlockElement})
        EXPECT_EQ(OperationsOf(a)[op], nullptr) << op;

    Point p{3, 4}, q{5, 6};
    // The setter copies the element width in bytes from the pointer given.
    Call(a, kOpCheckedSet, static_cast<const void *>(&p), 1);
    // The getter returns a pointer into the buffer, not a copy, so writes through it change the
    // array.
    auto *at = Call<Point *>(a, kOpCheckedGet, 1);
    EXPECT_EQ(at, static_cast<Point *>(s->buffer) + 1);
    EXPECT_EQ(at->y, 4);
    // Inserting q at 0 shifts p to index 2, where the direct read then copies it into `out`.
    Call(a, kOpInsert, 0, static_cast<const void *>(&q));
    Point out{};
    RuntimeDirectReadStructureArray(a, 2, &out);
    EXPECT_EQ(out.x, 3);
    EXPECT_EQ(Call<Point *>(a, kOpCheckedGet, 0)->x, 5);
    EXPECT_EQ(log.Take(), Raised());
    // An out-of-bounds get returns null and raises.
    EXPECT_EQ(Call<Point *>(a, kOpCheckedGet, 3), nullptr);
    EXPECT_EQ(log.Take(), Raised{"OutOfBoundsException"});
    // A nil destination for the direct read produces an assertion report instead of a raise.
    std::string report = vexa_test::CapturedStdout([&] { RuntimeDirectReadStructureArray(a, 0, nullptr); });
    EXPECT_EQ(report, vexa_test::ExpectedAssertion("Common/commonruntime", 0, "structure"));
    // Removing index 0 shifts p back to index 1.
    Call(a, kOpRemove, 0);
    EXPECT_EQ(Call<Point *>(a, kOpCheckedGet, 1)->x, 3);
    RuntimeUnlockObject(a);
    EXPECT_EQ(name->refCount, 1);
    RuntimeUnlockString(name);
}

TEST(StructureArrays, ManyDimensionsAndRedim) {
    // A nil name is accepted. Three dimensions of upper 1 with 3-byte elements give eight slots.
    VexaObject *a = RuntimeCreateStructureArray(nullptr, 3, 3, 1, 1, 1);
    const char abc[3] = {'a', 'b', 'c'};
    Call(a, kOpCheckedSet, static_cast<const void *>(abc), 1, 1, 1);
    // Growing only the third dimension keeps the value at (1,1,1), as for other arrays.
    Call(a, kOpRedim, 1, 1, 2);
    EXPECT_EQ(std::memcmp(Call<const char *>(a, kOpCheckedGet, 1, 1, 1), abc, 3), 0);
    EXPECT_EQ(RuntimeUBound2Param(a, 3), 2);
    RuntimeUnlockObject(a);
}

// --- cast wrappers -------------------------------------------------------------------

TEST(CastWrappers, SettersCheckTheTargetClass) {
    RaiseLog log;
    ClassPtr animal = MakeClass("Animal");
    ClassPtr dog = MakeClass("Dog", animal.get());
    ClassPtr rock = MakeClass("Rock");
    VexaObject *d = RuntimeNewObject(dog.get());
    VexaObject *r = RuntimeNewObject(rock.get());
    VexaObject *a = Make1(kArrayObject, 1);
    // The wrapper checks element classes against Animal, holds its own reference to `a`, and reads
    // the same buffer.
    VexaObject *w = RuntimeCreateArrayCastWrapper(a, animal.get());
    ASSERT_NE(w, a);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_TRUE(IsCastWrapper(w));
    EXPECT_EQ(Call<int32_t>(w, kOpElementTypeGetter), kArrayObject);
    EXPECT_EQ(Call<VexaClassDefinition *>(w, kOpElementInfo), animal.get());

    // Rock does not descend from Animal, so checked set, unchecked set and insert each raise once
    // and store nothing. The bound, the slot and Rock's refCount all stay unchanged.
    Call(w, kOpCheckedSet, r, 0);
    Call(w, kOpUncheckedSet, r, 0);
    Call(w, kOpInsert, 0, r);
    EXPECT_EQ(log.Take(), Raised(3, "IllegalCastException"));
    EXPECT_EQ(Bound(a), 1);
    EXPECT_EQ(Call<VexaObject *>(a, kOpUncheckedGet, 0), nullptr);
    EXPECT_EQ(r->refCount, 1);

    // Dog passes through its super link to Animal, and nil is always accepted.
    Call(w, kOpCheckedSet, d, 1);
    Call(w, kOpCheckedSet, static_cast<VexaObject *>(nullptr), 0);
    Call(w, kOpInsert, 2, d);
    EXPECT_EQ(log.Take(), Raised());
    EXPECT_EQ(RuntimeUBound(w), 2);
    VexaObject *got = Call<VexaObject *>(w, kOpCheckedGet, 1);
    EXPECT_EQ(got, d);
    RuntimeUnlockObject(got);
    EXPECT_EQ(Call<int32_t>(w, kOpIndexOf, d, 0), 1);
    EXPECT_EQ(reinterpret_cast<CastWrapperObject *>(w)->buffer, Plain(a)->buffer);
    // Dog's count of 3 is the creator plus elements 1 and 2, which are now owned by `a`.
    EXPECT_EQ(d->refCount, 3);

    // Wrapping an existing wrapper, or giving a null class, returns the input itself with an added
    // reference, which is released below. A nil array gives nil.
    VexaObject *same = RuntimeCreateArrayCastWrapper(w, rock.get());  // already a wrapper
    EXPECT_EQ(same, w);
    VexaObject *plain = RuntimeCreateArrayCastWrapper(a, nullptr);
    EXPECT_EQ(plain, a);
    EXPECT_EQ(RuntimeCreateArrayCastWrapper(nullptr, dog.get()), nullptr);
    RuntimeUnlockObject(same);
    RuntimeUnlockObject(plain);

    // Releasing the wrapper drops only its hold on `a`; the elements stay owned by `a` until `a`
    // is destroyed.
    RuntimeUnlockObject(w);  // gives back its reference only
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(d->refCount, 3);
    RuntimeUnlockObject(a);
    EXPECT_EQ(d->refCount, 1);
    RuntimeUnlockObject(d);
    RuntimeUnlockObject(r);
}

// --- direct access -------------------------------------------------------------------

TEST(DirectAccess, EntriesAreTheTableEntries) {
    RaiseLog log;
    VexaObject *ints = Make1(kArrayInteger, 0);
    // The direct getters return exactly the table's checked entries, so they raise on bounds the
    // same way.
    EXPECT_EQ(RuntimeArrayDirectGetGetProc(ints), OperationsOf(ints)[kOpCheckedGet]);
    EXPECT_EQ(RuntimeArrayDirectGetSetProc(ints), OperationsOf(ints)[kOpCheckedSet]);
    EXPECT_EQ(RuntimeArrayDirectGetInsertProc(ints), OperationsOf(ints)[kOpInsert]);
    Call(ints, kOpCheckedSet, -3, 0);
    EXPECT_EQ(RuntimeDirectReadIntArray(ints, 0), -3);
    // An index past the bound returns 0 and raises once.
    EXPECT_EQ(RuntimeDirectReadIntArray(ints, 1), 0);
    EXPECT_EQ(log.Take(), Raised{"OutOfBoundsException"});

    VexaString *s = Str("direct");
    VexaObject *strings = Make1(kArrayString, 0);
    Call(strings, kOpCheckedSet, s, 0);
    // The direct string read returns a counted reference: creator, element and this one make 3.
    VexaString *got = RuntimeDirectReadStringArray(strings, 0);
    EXPECT_EQ(got, s);
    EXPECT_EQ(s->refCount, 3);
    RuntimeUnlockString(got);
    // A nil array yields nil and raises in both calls, hence two NilObjectExceptions.
    EXPECT_EQ(RuntimeDirectReadObjectArray(nullptr, 0), nullptr);
    EXPECT_EQ(RuntimeArrayDirectGetGetProc(nullptr), nullptr);
    EXPECT_EQ(log.Take(), Raised(2, "NilObjectException"));
    RuntimeUnlockObject(ints);
    RuntimeUnlockObject(strings);
    RuntimeUnlockString(s);
}

// --- String arrays for the runtime ---------------------------------------------------

TEST(StringArraySupport, AppendReadClear) {
    // The helper array starts empty (upper bound -1), and reading any index of it returns null.
    VexaObject *a = NewStringArray();
    EXPECT_EQ(StringArrayUpperBound(a), -1);
    EXPECT_EQ(StringArrayItem(a, 0), nullptr);
    VexaString *one = Str("one");
    // Each append of a string takes a reference, and nil entries are stored as nil.
    StringArrayAppend(a, one);
    StringArrayAppend(a, nullptr);
    StringArrayAppend(a, one);
    EXPECT_EQ(StringArrayUpperBound(a), 2);
    EXPECT_EQ(StringArrayItem(a, 0), one);
    EXPECT_EQ(StringArrayItem(a, 1), nullptr);
    // Indices outside 0..2 return null.
    EXPECT_EQ(StringArrayItem(a, 3), nullptr);
    EXPECT_EQ(StringArrayItem(a, -1), nullptr);
    EXPECT_EQ(one->refCount, 3);  // items are borrowed
    // Clear releases every element's reference and empties the array.
    StringArrayClear(a);
    EXPECT_EQ(StringArrayUpperBound(a), -1);
    EXPECT_EQ(one->refCount, 1);
    StringArrayAppend(a, one);
    // Destroying the array releases whatever it still holds.
    RuntimeUnlockObject(a);
    EXPECT_EQ(one->refCount, 1);
    RuntimeUnlockString(one);
    // A nil array reports -1, the same as an empty one.
    EXPECT_EQ(StringArrayUpperBound(nullptr), -1);
}

}  // namespace
