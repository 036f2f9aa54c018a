// The user default locale's number separators, read fresh on every call so a
// change in the control panel shows at once.
#pragma once
#include <string>

namespace vexa::platform {

// Decimal and thousand separators as UTF-8 (GetLocaleInfoW into four UTF-16
// units); an item that does not fit or cannot be read is empty.
struct LocaleNumberSeparators {
    std::string decimal;
    std::string group;
};
LocaleNumberSeparators UserLocaleNumberSeparators();

// The decimal separator in the ANSI code page (GetLocaleInfoA into four
// bytes), for texts that go out in the system encoding.
std::string UserLocaleDecimalSeparatorAnsi();

}  // namespace vexa::platform
