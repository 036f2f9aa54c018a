// Random: seeding, the additive stream, bounded integers, the clock-derived
// seed and the normal distribution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "data/random.h"
#include "object_test_support.h"

using namespace vexa;
using namespace vexa_test;

namespace {

// Owns one new Random object.
class Rng {
public:
    Rng() : o_(RuntimeNewObject(ClassNamed("Random"))) {}
    explicit Rng(double seed) : Rng() { RandomSeedSetter(o_, 0, seed); }
    Rng(const Rng &) = delete;
    ~Rng() { RuntimeUnlockObject(o_); }
    operator VexaObject *() const { return o_; }
    RandomObject *operator->() const { return AsRandom(o_); }

private:
    VexaObject *o_;
};

}  // namespace

TEST(RandomSeeding, ZeroSeedTableAndFirstNumbers) {
    Rng r(0);
    EXPECT_EQ(r->index, 55);
    EXPECT_EQ(r->a[0], 0u);
    EXPECT_EQ(r->a[1], 1u);
    EXPECT_EQ(r->a[2], 31415822u);
    EXPECT_EQ(r->a[3], 40519863u);
    EXPECT_EQ(doubleGetter(r, offsetof(RandomObject, seed)), 0.0);
    const double expected[] = {0.80711944, 0.65977969, 0.44759495};
    for (double e : expected) EXPECT_DOUBLE_EQ(RandomNumber(r), e);
    // The first number is a[1] = a[0] + a[24].
    EXPECT_EQ(r->index, 3);
}

// The first eight numbers of a few seeds, worked out apart from the runtime
// (the table a[j] = a[j-1] * 31415821 + 1 and the additive step a[i] =
// a[i-55] + a[i-24], both modulo 10^8, in unbounded integers).  Seed 0's
// first three are those the design gives; 3141592653 is past 10^8, so its
// products no longer fit 32 bits.
TEST(RandomSeeding, FirstNumbersOfSeveralSeeds) {
    const struct {
        double seed;
        double first[8];
    } cases[] = {
        {0, {0.80711944, 0.65977969, 0.44759495, 0.63682342, 0.37844730, 0.44185279, 0.96611009, 0.46085340}},
        {99, {0.31566062, 0.74866686, 0.27638991, 0.15276397, 0.75076724, 0.43850192, 0.04087421, 0.07887431}},
        {12, {0.35360928, 0.42812965, 0.03290343, 0.85087682, 0.45388002, 0.04750723, 0.21759665, 0.99031048}},
        {3141592653.0,
         {0.33071490, 0.01551668, 0.15647807, 0.95262927, 0.54076448, 0.02192190, 0.40146373, 0.59475617}},
    };
    for (const auto &c : cases) {
        Rng r(c.seed);
        for (double e : c.first) EXPECT_DOUBLE_EQ(RandomNumber(r), e) << "seed " << c.seed;
    }
}

// Only the low 32 bits of the seed truncated toward zero count.
TEST(RandomSeeding, SeedIsTruncatedAndCutTo32Bits) {
    struct Case {
        double seed;
        uint32_t a0;
    };
    const Case cases[] = {
        {12.9, 12},
        {-12.9, uint32_t(-12)},
        {-0.5, 0},
        {4294967296.0 + 7, 7},
        {-1.0, 0xFFFFFFFFu},
        {1e30, 0xFFFFFFFFu},  // clamped to the 64-bit range, never undefined
        {NAN, 0},
    };
    for (const Case &c : cases) {
        Rng r(c.seed);
        EXPECT_EQ(r->a[0], c.a0) << c.seed;
        for (int j = 1; j < kRandomTableSize; ++j) ASSERT_LT(r->a[j], 100000000u) << c.seed;
    }
    // Equal truncations give equal streams.
    Rng x(12.9), y(12.0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(RandomNumber(x), RandomNumber(y));
}

TEST(RandomSeeding, SameSeedSameStreamAndReseedRestarts) {
    Rng a(123456), b(123456);
    double first[60];
    for (double &v : first) v = RandomNumber(a);
    for (double v : first) ASSERT_EQ(RandomNumber(b), v);
    RandomSeedSetter(a, 0, 123456);
    for (double v : first) ASSERT_EQ(RandomNumber(a), v);  // past one lap of the table too
}

TEST(RandomSeeding, NewObjectsStartFromAClockSeed) {
    Rng r;
    double seed = doubleGetter(r, offsetof(RandomObject, seed));
    EXPECT_GE(seed, 0.0);
    EXPECT_LT(seed, 4294967295.0);
    EXPECT_EQ(seed, std::trunc(seed));
    Rng same(seed);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(RandomNumber(r), RandomNumber(same));
}

TEST(RandomSeeding, RandomizeSeedChangesSeedButNotTheStream) {
    Rng r(0), twin(0);
    RandomNumber(r);
    RandomNumber(twin);
    RandomizeSeed(r);
    EXPECT_NE(doubleGetter(r, offsetof(RandomObject, seed)), 0.0);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(RandomNumber(r), RandomNumber(twin));
}

TEST(RandomNumbers, NumberStaysInUnitInterval) {
    Rng r(42);
    for (int i = 0; i < 20000; ++i) {
        double v = RandomNumber(r);
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
    }
}

// The bounded forms on seed 0, whose Numbers are 0.80711944, 0.65977969,
// 0.44759495, 0.63682342, 0.37844730, 0.44185279, 0.96611009, 0.46085340.
// Each expectation was worked out by hand from those: LessThan(n) is
// Number * n cut toward zero, InRange(lo, hi) is lo + (Number * (hi - lo +
// 1)) cut toward zero.
TEST(RandomNumbers, BoundedIntegersFromSeedZero) {
    struct Case {
        const char *name;
        int32_t (*draw)(VexaObject *);
        int32_t expected[8];
    };
    const Case cases[] = {
        {"LessThan(10)", [](VexaObject *o) { return RandomNumberLessThan(o, 10); }, {8, 6, 4, 6, 3, 4, 9, 4}},
        {"LessThan(-10)", [](VexaObject *o) { return RandomNumberLessThan(o, -10); },
         {-8, -6, -4, -6, -3, -4, -9, -4}},
        {"LessThan(1)", [](VexaObject *o) { return RandomNumberLessThan(o, 1); }, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"LessThan(0)", [](VexaObject *o) { return RandomNumberLessThan(o, 0); }, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"InRange(5,5)", [](VexaObject *o) { return RandomNumberInRangeMinMax(o, 5, 5); }, {5, 5, 5, 5, 5, 5, 5, 5}},
        {"InRange(-3,3)", [](VexaObject *o) { return RandomNumberInRangeMinMax(o, -3, 3); },
         {2, 1, 0, 1, -1, 0, 3, 0}},
        // The span is -9: at or below 10.
        {"InRange(10,0)", [](VexaObject *o) { return RandomNumberInRangeMinMax(o, 10, 0); },
         {3, 5, 6, 5, 7, 7, 2, 6}},
        {"InRange(full)", [](VexaObject *o) { return RandomNumberInRangeMinMax(o, INT32_MIN, INT32_MAX); },
         {1319067950, 686248543, -225077976, 587652114, -522064872, -249740366, 2001927592, -168133367}},
    };
    for (const Case &c : cases) {
        Rng r(0);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(c.draw(r), c.expected[i]) << c.name << " draw " << i;
    }
}

// Over many draws every value of a range turns up and none outside it: an
// end lost to an off-by-one span shows here.
TEST(RandomNumbers, BoundedIntegersCoverTheirWholeRange) {
    const struct {
        const char *name;
        int32_t (*draw)(VexaObject *);
        int32_t low, high;
    } cases[] = {
        {"LessThan(10)", [](VexaObject *o) { return RandomNumberLessThan(o, 10); }, 0, 9},
        {"LessThan(-4)", [](VexaObject *o) { return RandomNumberLessThan(o, -4); }, -3, 0},
        {"InRange(-3,3)", [](VexaObject *o) { return RandomNumberInRangeMinMax(o, -3, 3); }, -3, 3},
        {"InRange(1,2)", [](VexaObject *o) { return RandomNumberInRangeMinMax(o, 1, 2); }, 1, 2},
    };
    for (const auto &c : cases) {
        Rng r(99);
        std::vector<int> seen(size_t(c.high - c.low + 1));
        for (int i = 0; i < 2000; ++i) {
            int32_t v = c.draw(r);
            ASSERT_GE(v, c.low) << c.name;
            ASSERT_LE(v, c.high) << c.name;
            ++seen[size_t(v - c.low)];
        }
        for (size_t k = 0; k < seen.size(); ++k) EXPECT_GT(seen[k], 0) << c.name << " never gave " << c.low + int(k);
    }
}

TEST(RandomNumbers, NilObjectDoesNotCrash) {
    EXPECT_EQ(RandomNumber(nullptr), 0.0);
    EXPECT_EQ(RandomGaussian(nullptr), 0.0);
    RandomizeSeed(nullptr);
    RandomSeedSetter(nullptr, 0, 1);
}

TEST(RandomGaussian, ReproducibleWithPlausibleMoments) {
    Rng a(2024), b(2024);
    const int n = 20000;
    double sum = 0, squares = 0;
    int beyondThree = 0;
    for (int i = 0; i < n; ++i) {
        double g = RandomGaussian(a);
        ASSERT_EQ(g, RandomGaussian(b));
        ASSERT_TRUE(std::isfinite(g));
        sum += g;
        squares += g * g;
        if (std::fabs(g) > 3.442619855899) ++beyondThree;
    }
    double mean = sum / n, variance = squares / n - mean * mean;
    EXPECT_NEAR(mean, 0.0, 0.05);
    EXPECT_NEAR(variance, 1.0, 0.05);
    EXPECT_GT(beyondThree, 0);  // the tail is sampled too
}

TEST(RandomClass, RegisteredWithItsMembers) {
    VexaClassDefinition *cls = ClassNamed("Random");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->objectSize, sizeof(RandomObject));
}
