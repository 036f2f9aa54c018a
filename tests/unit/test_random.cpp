// Random: seeding, the additive stream, bounded integers, the clock-derived
// seed and the normal distribution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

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

// Bounded forms against the same stream read through Number().
TEST(RandomNumbers, BoundedIntegersTable) {
    struct Case {
        const char *name;
        int32_t (*draw)(VexaObject *);
        int32_t (*fromNumber)(double);
    };
    const Case cases[] = {
        {"LessThan(1)", [](VexaObject *o) { return RandomNumberLessThan(o, 1); }, [](double) { return 0; }},
        {"LessThan(0)", [](VexaObject *o) { return RandomNumberLessThan(o, 0); }, [](double) { return 0; }},
        {"LessThan(10)", [](VexaObject *o) { return RandomNumberLessThan(o, 10); },
         [](double n) { return int32_t(n * 10); }},
        {"LessThan(-10)", [](VexaObject *o) { return RandomNumberLessThan(o, -10); },
         [](double n) { return int32_t(n * -10); }},  // in (-10, 0]
        {"InRange(5,5)", [](VexaObject *o) { return RandomNumberInRangeMinMax(o, 5, 5); },
         [](double) { return 5; }},
        {"InRange(-3,3)", [](VexaObject *o) { return RandomNumberInRangeMinMax(o, -3, 3); },
         [](double n) { return int32_t(n * 7) - 3; }},
        {"InRange(10,0)", [](VexaObject *o) { return RandomNumberInRangeMinMax(o, 10, 0); },
         [](double n) { return int32_t(n * -9) + 10; }},  // at or below 10
        {"InRange(full)", [](VexaObject *o) { return RandomNumberInRangeMinMax(o, INT32_MIN, INT32_MAX); },
         [](double n) { return int32_t(int64_t(n * 4294967296.0) + INT32_MIN); }},
    };
    for (const Case &c : cases) {
        Rng drawn(99), reference(99);
        for (int i = 0; i < 500; ++i) ASSERT_EQ(c.draw(drawn), c.fromNumber(RandomNumber(reference))) << c.name;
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
