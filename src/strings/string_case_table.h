// Upper- and lower-casing of single UTF-16 code units by the runtime's
// Unicode case table (one-to-one pairs of the Basic Multilingual Plane).
#pragma once
#include <cstdint>

namespace vexa {

// The upper-case partner of a lower-case unit; any other unit unchanged.
uint16_t UnicodeUpper(uint16_t unit);
// The lower-case partner of an upper-case unit; any other unit unchanged.
uint16_t UnicodeLower(uint16_t unit);

}  // namespace vexa
