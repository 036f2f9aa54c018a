// The built-in Random class: an additive pseudo-random generator per object,
// with uniform, bounded and normally distributed results.
#pragma once
#include <cstdint>

#include "object/descriptor.h"

namespace vexa {

inline constexpr int kRandomTableSize = 55;

// Field order is what compiled code and the debugger see after the header.
struct RandomObject {
    VexaObject header;
    uint32_t a[kRandomTableSize];  // each word below 1e8, except a[0] right after seeding
    int32_t index;                 // position of the last word produced
    double seed;                   // last assigned or clock-derived seed
};

ObjectDefinition *RandomDescriptor();

inline RandomObject *AsRandom(VexaObject *o) { return reinterpret_cast<RandomObject *>(o); }

// Resets the table from `seed` (truncated toward zero, low 32 bits kept).
void RandomSeedTable(RandomObject *r, double seed);

}  // namespace vexa

extern "C" void RegisterRandomClass();
