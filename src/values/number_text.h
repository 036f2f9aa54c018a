// Numbers to text and text to numbers: the runtime-side helpers behind the
// Str, Format, Val, CDbl, CLong and Hex/Oct/Bin entry points, for other
// subsystems that need the same texts (CStr and variant text among them).
#pragma once
#include <cstddef>
#include <cstdint>

#include "vexa.h"

namespace vexa {

// Room for any text StrDoubleText writes, terminator included.
constexpr size_t kStrTextMax = 32;

// The Str text of a Double (7 significant digits) into `out`, zero-ended;
// answers its length.  Infinities and NaN read "INF", "-INF" and "NAN".
size_t StrDoubleText(double value, char *out);

// Decimal text of the Currency (ten-thousandths) into `out` (at least 32
// bytes), exact to the last digit; answers its length.
size_t CurrencyText(int64_t value, char *out);

// --- the locale's separators ---------------------------------------------

// UTF-8, zero-terminated; empty when the locale gives none.
struct NumberSeparators {
    char decimal[16];
    char group[16];
};

// Where Format and CDbl take their separators from.  The runtime reads the
// user default locale on every call; tests put a fixed source in its place
// so they do not depend on the machine's locale.
using NumberSeparatorSource = NumberSeparators (*)();
// Installs `source` (null: the user locale again) and answers the previous one.
NumberSeparatorSource SetNumberSeparatorSource(NumberSeparatorSource source);
NumberSeparators CurrentNumberSeparators();

}  // namespace vexa
