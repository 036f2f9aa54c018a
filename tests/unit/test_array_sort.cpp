// Arrays: sort orders per element type, sortWith, indexOf and shuffle.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "test_array_support.h"

using namespace array_test;
using namespace vexa;

namespace {

// Size 0 gives upper -1 and an empty array. Elements are stored with the checked setter, so String
// elements each take a reference.
template <class Arg>
VexaObject *ArrayOf(int32_t type, const std::vector<Arg> &values) {
    VexaObject *a = RuntimeArrayCreateSingleDimBoundedArray(type, int32_t(values.size()) - 1);
    for (size_t i = 0; i < values.size(); ++i) Call(a, kOpCheckedSet, values[i], int32_t(i));
    return a;
}

// Reads use the unchecked getter, which borrows String elements in one dimension, so callers
// release nothing.
template <class Arg>
std::vector<Arg> ValuesOf(VexaObject *a) {
    std::vector<Arg> v;
    for (int32_t i = 0; i <= Bound(a); ++i) v.push_back(Call<Arg>(a, kOpUncheckedGet, i));
    return v;
}

// Sorts `in` as an array of `type` and expects `out`.
template <class Arg>
void ExpectSorted(int32_t type, std::vector<Arg> in, std::vector<Arg> out) {
    SCOPED_TRACE("element type " + std::to_string(type));
    VexaObject *a = ArrayOf(type, in);
    // Sorts the array in place.
    Call(a, kOpSort);
    EXPECT_EQ(ValuesOf<Arg>(a), out);
    RuntimeUnlockObject(a);
}

TEST(ArraySort, OrderPerElementType) {
    ExpectSorted<int32_t>(kArrayInteger, {3, -1, 2, -7, 0}, {-7, -1, 0, 2, 3});
    ExpectSorted<int32_t>(kArrayPtr, {5, -5}, {-5, 5});
    // Color compares as signed: 0xFF000000 is negative as int32, so it stays ahead of 1.
    ExpectSorted<int32_t>(kArrayColor, {int32_t(0xFF000000), 1}, {int32_t(0xFF000000), 1});
    ExpectSorted<int32_t>(kArrayInt8, {0x7F, -128, 0}, {-128, 0, 0x7F});
    ExpectSorted<int32_t>(kArrayInt16, {300, -300}, {-300, 300});
    // Boolean compares as a signed byte, so -1 sorts first.
    ExpectSorted<int32_t>(kArrayBoolean, {1, 0, -1}, {-1, 0, 1});  // a signed byte
    // Unsigned types compare unsigned, so 0x80 and 0xFF follow 0x7F.
    ExpectSorted<uint32_t>(kArrayUInt8, {0x80, 0x7F, 0xFF}, {0x7F, 0x80, 0xFF});
    ExpectSorted<uint32_t>(kArrayUInt16, {0x8000, 1}, {1, 0x8000});
    ExpectSorted<uint32_t>(kArrayUInt32, {0xFFFFFFFFu, 0, 0x80000000u}, {0, 0x80000000u, 0xFFFFFFFFu});
    ExpectSorted<uint64_t>(kArrayUInt64, {~0ull, 1, 1ull << 63}, {1, 1ull << 63, ~0ull});
    ExpectSorted<int64_t>(kArrayInt64, {1ll << 40, -(1ll << 40), 0}, {-(1ll << 40), 0, 1ll << 40});
    ExpectSorted<int64_t>(kArrayCurrency, {20000, -10000}, {-10000, 20000});
    ExpectSorted<float>(kArraySingle, {2.5f, -0.5f, 1.0f}, {-0.5f, 1.0f, 2.5f});
    ExpectSorted<double>(kArrayDouble, {1e300, -1e-300, 0.0}, {-1e-300, 0.0, 1e300});
}

TEST(ArraySort, StringsFollowRuntimeStringCompare) {
    std::vector<std::string> words = {"pear", "Apple", "apple", "", "banana", "APPLE", "Cherry", "b"};
    std::vector<VexaString *> in;
    for (const std::string &w : words) in.push_back(StringFromCString(w.c_str()));
    VexaObject *a = ArrayOf(kArrayString, in);
    Call(a, kOpSort);
    std::vector<VexaString *> out = ValuesOf<VexaString *>(a);
    // The test checks that the output is a permutation and is ordered by RuntimeStringCompare pair
    // by pair, not a fixed list. This holds whatever order the case-varying words take.
    EXPECT_TRUE(std::is_permutation(out.begin(), out.end(), in.begin()));
    for (size_t i = 1; i < out.size(); ++i) EXPECT_LE(RuntimeStringCompare(out[i - 1], out[i]), 0) << i;
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(StringBytes(out.back()), std::string("pear"));
    RuntimeUnlockObject(a);
    for (VexaString *s : in) RuntimeUnlockString(s);
}

TEST(ArraySort, LargeInputsMatchStdSort) {
    // Fixed seeds make every run draw the same inputs.
    std::mt19937 rng(7);
    // Sizes around the insertion-sort threshold, and value ranges from
    // all-equal to mostly distinct.
    for (int32_t size : {0, 1, 2, 15, 16, 17, 100, 5000}) {
        for (int32_t range : {1, 3, 1000000}) {
            std::vector<int32_t> v(static_cast<size_t>(size));
            // range 1 makes every value 0, and range 3 gives only -1, 0, 1.
            for (int32_t &x : v) x = int32_t(rng() % uint32_t(range)) - range / 2;
            VexaObject *a = RuntimeArrayCreateSingleDimBoundedArray(kArrayInteger, size - 1);
            // A size of 0 has no buffer, so there is nothing to copy.
            if (size) std::copy(v.begin(), v.end(), static_cast<int32_t *>(Plain(a)->buffer));
            Call(a, kOpSort);
            std::sort(v.begin(), v.end());
            EXPECT_EQ(ValuesOf<int32_t>(a), v) << size << " / " << range;
            RuntimeUnlockObject(a);
        }
    }
}

// Inputs shaped to reach every step of the partition: runs, mirrors and
// plateaus, at sizes around the insertion-sort threshold and well above it.
// sortWith is checked on the same inputs, since it moves a second array
// along with every element.
TEST(ArraySort, PatternedInputsSortAndCarryTheirPartners) {
    // Each pattern maps position i of n to a value.
    struct Pattern {
        const char *name;
        int32_t (*value)(int32_t i, int32_t n);
    };
    const Pattern patterns[] = {
        {"ascending", [](int32_t i, int32_t) { return i; }},
        {"descending", [](int32_t i, int32_t n) { return n - i; }},
        {"organ pipe", [](int32_t i, int32_t n) { return std::min(i, n - i); }},
        {"sawtooth", [](int32_t i, int32_t) { return i % 7; }},
        {"all equal", [](int32_t, int32_t) { return 5; }},
        {"two values", [](int32_t i, int32_t) { return (i * 7919) % 3 == 0 ? 1 : 0; }},
        {"extremes", [](int32_t i, int32_t) { return i % 2 ? INT32_MAX - i : INT32_MIN + i; }},
    };
    for (const Pattern &p : patterns) {
        for (int32_t n : {15, 16, 17, 18, 33, 1000}) {
            SCOPED_TRACE(std::string(p.name) + " / " + std::to_string(n));
            std::vector<int32_t> v(static_cast<size_t>(n)), tags(static_cast<size_t>(n));
            // Each tag is the element's original index, so after sortWith it shows where each key
            // came from.
            for (int32_t i = 0; i < n; ++i) v[size_t(i)] = p.value(i, n), tags[size_t(i)] = i;
            VexaObject *sorted = ArrayOf<int32_t>(kArrayInteger, v);
            VexaObject *keys = ArrayOf<int32_t>(kArrayInteger, v);
            VexaObject *partners = ArrayOf<int32_t>(kArrayInteger, tags);
            Call(sorted, kOpSort);
            // The list of arrays to move along is ended by a null pointer.
            Call(keys, kOpSortWith, partners, static_cast<VexaObject *>(nullptr));
            std::vector<int32_t> expected = v;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(ValuesOf<int32_t>(sorted), expected);
            EXPECT_EQ(ValuesOf<int32_t>(keys), expected);
            std::vector<int32_t> moved = ValuesOf<int32_t>(partners);
            // Each moved tag must point back to an original value equal to the sorted key at that
            // position. Sorting the tags back to 0..n-1 then proves no partner was lost or
            // duplicated.
            for (int32_t i = 0; i < n; ++i) ASSERT_EQ(v[size_t(moved[size_t(i)])], expected[size_t(i)]) << i;
            std::sort(moved.begin(), moved.end());
            EXPECT_EQ(moved, tags);
            for (VexaObject *a : {sorted, keys, partners}) RuntimeUnlockObject(a);
        }
    }
}

// NaN compares equal to everything, so the order is not transitive: the
// result need not be sorted, but every element must stay in the array.
TEST(ArraySort, NaNsStayInsideTheArray) {
    std::mt19937 rng(3);
    std::vector<double> v(500);
    // About a quarter of the values are NaN and the rest are integers 0..99.
    for (double &d : v) d = rng() % 4 == 0 ? std::nan("") : double(rng() % 100);
    VexaObject *a = ArrayOf<double>(kArrayDouble, v);
    Call(a, kOpSort);
    std::vector<double> out = ValuesOf<double>(a);
    // NaN maps to -1, which no real value here can take, so the sorted key lists compare the two
    // arrays as multisets.
    auto key = [](double d) { return std::isnan(d) ? -1.0 : d; };
    std::vector<double> in(v.size()), got(out.size());
    std::transform(v.begin(), v.end(), in.begin(), key);
    std::transform(out.begin(), out.end(), got.begin(), key);
    std::sort(in.begin(), in.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, in);
    RuntimeUnlockObject(a);
}

TEST(ArraySortWith, OtherArraysFollowWhateverTheirWidth) {
    VexaObject *keys = ArrayOf<int32_t>(kArrayInteger, {30, 10, 40, 20});
    VexaObject *bytes = ArrayOf<uint32_t>(kArrayUInt8, {3, 1, 4, 2});
    VexaObject *shorts = ArrayOf<int32_t>(kArrayInt16, {-3, -1, -4, -2});
    VexaObject *doubles = ArrayOf<double>(kArrayDouble, {3.5, 1.5, 4.5, 2.5});
    VexaString *t = StringFromCString("three");
    VexaObject *strings = ArrayOf<VexaString *>(kArrayString, {t, nullptr, nullptr, nullptr});
    // Keys 30, 10, 40, 20 are ordered by taking old indices 1, 3, 0, 2. Each partner is reordered
    // the same way, so shorts become -1, -2, -3, -4.
    Call(keys, kOpSortWith, bytes, shorts, doubles, strings, static_cast<VexaObject *>(nullptr));
    EXPECT_EQ(ValuesOf<int32_t>(keys), (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(ValuesOf<uint32_t>(bytes), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(ValuesOf<int32_t>(shorts), (std::vector<int32_t>{-1, -2, -3, -4}));
    EXPECT_EQ(ValuesOf<double>(doubles), (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
    // The string at old index 0 (key 30) ends at position 2.
    EXPECT_EQ(ValuesOf<VexaString *>(strings), (std::vector<VexaString *>{nullptr, nullptr, t, nullptr}));
    EXPECT_EQ(t->refCount, 2);  // moved, not copied
    for (VexaObject *a : {keys, bytes, shorts, doubles, strings}) RuntimeUnlockObject(a);
    RuntimeUnlockString(t);
}

TEST(ArraySortWith, LargeInputKeepsPairsTogether) {
    std::mt19937 rng(11);
    const int32_t n = 3000;
    // 3000 keys drawn from 0..499 guarantee many duplicate keys.
    VexaObject *keys = RuntimeArrayCreateSingleDimBoundedArray(kArrayInt64, n - 1);
    VexaObject *tags = RuntimeArrayCreateSingleDimBoundedArray(kArrayInteger, n - 1);
    std::vector<std::pair<int64_t, int32_t>> pairs;
    for (int32_t i = 0; i < n; ++i) {
        int64_t k = int64_t(rng() % 500);
        Call(keys, kOpCheckedSet, k, i);
        Call(tags, kOpCheckedSet, i, i);
        pairs.emplace_back(k, i);
    }
    Call(keys, kOpSortWith, tags, static_cast<VexaObject *>(nullptr));
    std::vector<int64_t> k = ValuesOf<int64_t>(keys);
    std::vector<int32_t> t = ValuesOf<int32_t>(tags);
    EXPECT_TRUE(std::is_sorted(k.begin(), k.end()));
    // Every tag still sits beside its original key.
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(pairs[size_t(t[size_t(i)])].first, k[size_t(i)]) << i;
    std::sort(t.begin(), t.end());
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(t[size_t(i)], i);
    RuntimeUnlockObject(keys);
    RuntimeUnlockObject(tags);
}

TEST(ArraySortWith, MismatchRaisesBeforeAnythingMoves) {
    RaiseLog log;
    VexaObject *keys = ArrayOf<int32_t>(kArrayInteger, {3, 2, 1});
    VexaObject *good = ArrayOf<int32_t>(kArrayInteger, {30, 20, 10});
    VexaObject *shorter = ArrayOf<int32_t>(kArrayInteger, {1, 2});
    VexaObject *square = CreateArray(2, kArrayInteger, 2, 2);
    // One array has 2 elements against 3, and the other is two-dimensional; each is listed after
    // `good`.
    for (VexaObject *bad : {shorter, square}) {
        Call(keys, kOpSortWith, good, bad, static_cast<VexaObject *>(nullptr));
        EXPECT_EQ(log.Take(), Raised{"OutOfBoundsException"});
        // Neither keys nor the earlier partner moved, so the check happens before any element is
        // moved.
        EXPECT_EQ(ValuesOf<int32_t>(keys), (std::vector<int32_t>{3, 2, 1}));
        EXPECT_EQ(ValuesOf<int32_t>(good), (std::vector<int32_t>{30, 20, 10}));
    }
    EXPECT_EQ(ValuesOf<int32_t>(shorter), (std::vector<int32_t>{1, 2}));
    for (VexaObject *a : {keys, good, shorter, square}) RuntimeUnlockObject(a);
}

TEST(ArrayIndexOf, FindsTheFirstMatchFromStart) {
    RaiseLog log;
    VexaString *abc = StringFromCString("Abc");
    // The query differs from the stored text only in case, and the test expects it to match.
    VexaString *query = StringFromCString("aBC");
    VexaObject *strings = ArrayOf<VexaString *>(kArrayString, {nullptr, abc, abc});
    EXPECT_EQ(Call<int32_t>(strings, kOpIndexOf, query, 0), 1);
    EXPECT_EQ(Call<int32_t>(strings, kOpIndexOf, query, 2), 2);
    // Element 0 is nil, but the search starts at 1 and finds no nil.
    EXPECT_EQ(Call<int32_t>(strings, kOpIndexOf, static_cast<VexaString *>(nullptr), 1), -1);

    VexaObject *ints = ArrayOf<int32_t>(kArrayInteger, {5, 6, 5});
    struct Case {
        int32_t value, start, expected;
    };
    // Start -1 is accepted without a raise and finds 6 at index 1.
    for (Case c : {Case{5, 0, 0}, Case{5, 1, 2}, Case{6, 2, -1}, Case{7, 0, -1}, Case{6, -1, 1}})
        EXPECT_EQ(Call<int32_t>(ints, kOpIndexOf, c.value, c.start), c.expected) << c.value << " from " << c.start;
    EXPECT_EQ(log.Take(), Raised());
    // Start 3 is past the bound 2 and -2 is below -1; each returns -1 and raises.
    EXPECT_EQ(Call<int32_t>(ints, kOpIndexOf, 5, 3), -1);
    EXPECT_EQ(Call<int32_t>(ints, kOpIndexOf, 5, -2), -1);
    EXPECT_EQ(log.Take(), Raised(2, "OutOfBoundsException"));

    VexaObject *empty = RuntimeArrayCreateSingleDimBoundedArray(kArrayInteger, -1);
    EXPECT_EQ(Call<int32_t>(empty, kOpIndexOf, 5, 7), -1);  // nothing to search, nothing raised
    EXPECT_EQ(log.Take(), Raised());
    for (VexaObject *a : {strings, ints, empty}) RuntimeUnlockObject(a);
    RuntimeUnlockString(abc);
    RuntimeUnlockString(query);
}

TEST(ArrayShuffle, PermutesAnyShapeReproducibly) {
    auto shuffled = [](uint32_t seed, int32_t dims) {
        // The two-dimensional case is 5 by 10, the same 50 elements as the one-dimensional one.
        VexaObject *a = dims == 1 ? RuntimeArrayCreateSingleDimBoundedArray(kArrayInt16, 49)
                                  : CreateArray(2, kArrayInt16, 4, 9);
        auto *x = static_cast<int16_t *>(Plain(a)->buffer);
        for (int16_t i = 0; i < 50; ++i) x[i] = i;
        // Seeding fixes the random sequence, so the same seed must give the same permutation.
        SeedArrayRandom(seed);
        Call(a, kOpShuffle);
        std::vector<int16_t> v(x, x + 50);
        RuntimeUnlockObject(a);
        return v;
    };
    std::vector<int16_t> identity(50);
    for (int16_t i = 0; i < 50; ++i) identity[size_t(i)] = i;
    for (int32_t dims : {1, 2}) {
        std::vector<int16_t> first = shuffled(12345, dims);
        EXPECT_TRUE(std::is_permutation(first.begin(), first.end(), identity.begin()));
        // The shuffle changes the order of the 50 values, and a different seed gives a different
        // result.
        EXPECT_NE(first, identity);
        EXPECT_EQ(shuffled(12345, dims), first);
        EXPECT_NE(shuffled(54321, dims), first);
    }
    VexaObject *one = RuntimeArrayCreateSingleDimBoundedArray(kArrayInteger, 0);
    Call(one, kOpShuffle);  // fewer than two elements: untouched
    RuntimeUnlockObject(one);
}

TEST(ArrayShuffle, RandomSourceStaysInTheUnitInterval) {
    // Over 10000 draws with seed 1, every value must lie in [0, 1) and reach near both ends.
    SeedArrayRandom(1);
    double lowest = 1, highest = 0;
    for (int i = 0; i < 10000; ++i) {
        double r = ArrayRandom();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
    }
    EXPECT_LT(lowest, 0.01);
    EXPECT_GT(highest, 0.99);
}

}  // namespace
