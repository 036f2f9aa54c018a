// The user locale's number separators, as variants read numeric text.
#pragma once
#include <string>

namespace vexa {

// The user default locale's decimal and thousand separators in UTF-8
// (read on each call; empty when the locale gives none).
std::string UserDecimalSeparator();
std::string UserThousandSeparator();

}  // namespace vexa
