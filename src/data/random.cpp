/*
 * Implements the Random class. Each object holds a 55-word table that RandomSeedTable fills from a
 * seed by a multiply-and-add recurrence modulo 1e8. Every draw replaces one word with the sum of
 * two others and returns it divided by 1e8. The bounded integer draws scale that uniform value,
 * and the Gaussian draw spends several uniform draws on a ziggurat table shared by all objects.
 * Construction takes a clock-derived seed through RandomizeSeed and then seeds the table from it;
 * assigning Seed reseeds the table the same way, so equal seeds give equal sequences.
 */
#include "data/random.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <ctime>

#include "object/registry.h"
#include "object/type_signature.h"
#include "process/exports.h"

namespace vexa {

namespace {

// Every table word after seeding is reduced below this modulus, so a draw divided by it lies in
// [0, 1).
constexpr uint32_t kModulus = 100000000;
constexpr uint32_t kSplit = 10000;
constexpr uint32_t kMultHigh = 3141;  // 31,415,821 split at kSplit
constexpr uint32_t kMultLow = 5821;

constexpr int kLayers = 128;
constexpr double kTailStart = 3.442619855899;
constexpr double kLayerArea = 9.91256303526217e-3;

// (q * 31415821) mod 1e8 without leaving 32 bits: the high half of the
// multiplier only matters modulo 1e4 once shifted up.
uint32_t MultiplyModulus(uint32_t q) {
    // Example: q = 12345678 gives q1 = 1234 and q0 = 5678, so ((17834598 + 7183114) % 10000) *
    // 10000 + 33051638 = 110171638, and mod 1e8 that is 10171638, the same as 12345678 * 31415821
    // mod 1e8. Every partial sum stays below 2^32.
    uint32_t q1 = q / kSplit, q0 = q % kSplit;
    return (((kMultHigh * q0 + kMultLow * q1) % kSplit) * kSplit + kMultLow * q0) % kModulus;
}

const IntrinsicParamEntry kRangeParam[] = {{"range", &types::kInteger, 0, {0}, 0, {}}};
const IntrinsicParamEntry kMinMaxParams[] = {
    {"minRange", &types::kInteger, 0, {0}, 0, {}},
    {"maxRange", &types::kInteger, 0, {0}, 0, {}},
};

const IntrinsicMethodEntry kRandomMethods[] = {
    {.name = "Constructor", .function = Code(RandomConstructor), .entryName = "RandomConstructor", .flags = 4},
    {.name = "Number", .result = &types::kDouble, .function = Code(RandomNumber), .entryName = "RandomNumber",
     .flags = 4},
    {.name = "LessThan", .result = &types::kInteger, .params = kRangeParam, .paramCount = 1,
     .function = Code(RandomNumberLessThan), .entryName = "RandomNumberLessThan", .flags = 4},
    {.name = "InRange", .result = &types::kInteger, .params = kMinMaxParams, .paramCount = 2,
     .function = Code(RandomNumberInRangeMinMax), .entryName = "RandomNumberInRangeMinMax", .flags = 4},
    {.name = "Gaussian", .result = &types::kDouble, .function = Code(RandomGaussian), .entryName = "RandomGaussian",
     .flags = 4},
    {.name = "RandomizeSeed", .function = Code(RandomizeSeed), .entryName = "RandomizeSeed", .flags = 4},
};

// Seed is read straight from the field, but a write goes through RandomSeedSetter, so assigning it
// also reseeds the table.
const IntrinsicPropertyEntry kRandomProperties[] = {
    {4, "Seed", &types::kDouble, Code(doubleGetter), "doubleGetter", Code(RandomSeedSetter), "RandomSeedSetter",
     offsetof(RandomObject, seed), 0},
};

// The constructor also runs as the initializer, so an object made without
// calling it still starts seeded.
const IntrinsicClassTables kRandomTables = {
    .className = "Random",
    .super = nullptr,
    .objectSize = sizeof(RandomObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(RandomConstructor), "RandomConstructor"},
    .finalizer = {},
    .methods = kRandomMethods,
    .properties = kRandomProperties,
};

// Ziggurat layer edges and ratios, shared by every object and built on the
// first Gaussian call.
struct Ziggurat {
    double x[kLayers + 1];
    double k[kLayers];
    bool built;
};
// Zero-initialized as a global, so built starts false and the first BuiltZiggurat call fills the
// table.
Ziggurat gZiggurat;

double Density(double t) { return std::exp(-t * t / 2); }

const Ziggurat &BuiltZiggurat() {
    Ziggurat &z = gZiggurat;
    if (z.built) return z;
    z.x[0] = kLayerArea / Density(kTailStart);
    z.x[1] = kTailStart;
    // Each edge comes from the previous one so that every layer spans the same area. x[0] is a
    // pseudo-edge that makes the base layer, which carries the tail, as wide as the others in
    // area.
    for (int i = 1; i < kLayers; ++i) z.x[i + 1] = std::sqrt(-2 * std::log(kLayerArea / z.x[i] + Density(z.x[i])));
    z.x[kLayers] = 0;
    // The ratio of each layer's upper edge to its own edge: a uniform u below this ratio lands
    // entirely under the curve. Since x[kLayers] is 0, the top layer never takes this shortcut.
    for (int i = 0; i < kLayers; ++i) z.k[i] = z.x[i + 1] / z.x[i];
    z.built = true;
    return z;
}

// Seconds of a high-resolution elapsed-time clock.
double ElapsedSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ObjectDefinition gRandomDescriptor{&kRandomTables};
ObjectDefinition *RandomDescriptor() { return BuildIntrinsicDescriptor(gRandomDescriptor); }

void RandomSeedTable(RandomObject *r, double seed) {
    // Sets the index to the table size so that the next draw works on slot (55 + 1) % 55 = 1.
    r->index = kRandomTableSize;
    // Out-of-range doubles would make the conversion undefined; keep them
    // in the 64-bit range first (NaN seeds as 0).
    int64_t whole = 0;
    // A seed of -1.0 gives whole = -1, so a[0] becomes 4294967295. A NaN fails seed == seed and
    // stays 0.
    if (seed >= 9.2e18) whole = INT64_MAX;
    else if (seed <= -9.2e18) whole = INT64_MIN;
    else if (seed == seed) whole = static_cast<int64_t>(seed);
    r->a[0] = static_cast<uint32_t>(whole);
    for (int j = 1; j < kRandomTableSize; ++j) r->a[j] = (MultiplyModulus(r->a[j - 1]) + 1) % kModulus;
}

}  // namespace vexa

using namespace vexa;

extern "C" void RegisterRandomClass() { RegisterIntrinsicClass(RandomDescriptor()); }

extern "C" {

void RandomConstructor(VexaObject *self) {
    if (!self) return;
    RandomObject *r = AsRandom(self);
    r->index = kRandomTableSize;
    // RandomizeSeed only stores the seed, so the table is filled explicitly from it on the next
    // line.
    RandomizeSeed(self);
    RandomSeedTable(r, r->seed);
}

void RandomSeedSetter(VexaObject *self, uint32_t, double value) {
    if (!self) return;
    RandomObject *r = AsRandom(self);
    r->seed = value;
    RandomSeedTable(r, value);
}

double RandomNumber(VexaObject *self) {
    if (!self) return 0;
    RandomObject *r = AsRandom(self);
    // A corrupted index must not address outside the table.
    int32_t i = (static_cast<uint32_t>(r->index) + 1) % kRandomTableSize;
    r->index = i;
    // The word becomes the sum of the words one slot and 32 slots behind it, modulo 1e8.
    r->a[i] = (r->a[(i + 54) % kRandomTableSize] + r->a[(i + 23) % kRandomTableSize]) % kModulus;
    // Rounded to a true double: an x87 result would otherwise carry extra
    // precision, and two equal draws could compare unequal in the caller.
    volatile double value = r->a[i] / 1e8;
    return value;
}

int32_t RandomNumberLessThan(VexaObject *self, int32_t range) {
    // The draw lies in [0, 1), so range 10 yields 0 to 9. Truncation toward zero maps a negative
    // range to values from range + 1 to 0.
    return static_cast<int32_t>(RandomNumber(self) * range);
}

int32_t RandomNumberInRangeMinMax(VexaObject *self, int32_t minRange, int32_t maxRange) {
    // The span is computed in double so that maxRange - minRange cannot overflow. Example: -5 and
    // 5 give span 11, and a draw of 0.5 gives 5 + (-5) = 0.
    double span = static_cast<double>(maxRange) - minRange + 1;
    return static_cast<int32_t>(static_cast<int64_t>(RandomNumber(self) * span) + minRange);
}

double RandomGaussian(VexaObject *self) {
    if (!self) return 0;
    const Ziggurat &z = BuiltZiggurat();
    for (;;) {
        double u = 2 * RandomNumber(self) - 1;
        // Picks a layer 0 to 127 and a signed position u within it.
        int i = static_cast<int>(kLayers * RandomNumber(self));
        if (std::fabs(u) < z.k[i]) return u * z.x[i];
        if (i == 0) {
            double s, y;
            do {
                // Tail sampling beyond kTailStart: s is not positive, and a pair is accepted once
                // s * s < y. The result keeps the sign of u.
                s = std::log(RandomNumber(self)) / kTailStart;
                y = -2 * std::log(RandomNumber(self));
            } while (s * s >= y);
            return u >= 0 ? kTailStart - s : s - kTailStart;
        }
        double zz = u * z.x[i];
        // Both values are the density at zz divided by the density at one layer edge. A uniform
        // point between them below 1 means zz lies under the curve; otherwise the loop draws
        // again.
        double f0 = std::exp(-(z.x[i] * z.x[i] - zz * zz) / 2);
        double f1 = std::exp(-(z.x[i + 1] * z.x[i + 1] - zz * zz) / 2);
        if (f1 + RandomNumber(self) * (f0 - f1) < 1) return zz;
    }
}

void RandomizeSeed(VexaObject *self) {
    if (!self) return;
    double t = ElapsedSeconds();
    int64_t c = static_cast<int64_t>(std::time(nullptr));
    int64_t micro = static_cast<int64_t>(t * 1000000.0);
    // The microsecond count of the steady clock is XORed with wall-clock seconds and reduced below
    // 2^32 - 1, so the seed is a whole double that fits the 32 bits RandomSeedTable keeps.
    uint64_t mixed = static_cast<uint64_t>(micro ^ c) % 4294967295ull;
    AsRandom(self)->seed = static_cast<double>(mixed);
}

}  // extern "C"
