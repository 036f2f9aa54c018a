/*
 * Reads the user locale's number separators as UTF-16 and converts them to UTF-8 on every call.
 */
#include "platform/platform_variants.h"

#include <windows.h>

namespace vexa {

namespace {

std::string LocaleItem(LCTYPE item) {
    wchar_t units[4] = {};
    // The buffer takes at most three characters and the terminator; a longer item makes the call
    // fail and gives an empty string.
    int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, units, 4);
    if (n <= 1) return {};
    char bytes[16];
    int m = WideCharToMultiByte(CP_UTF8, 0, units, n - 1, bytes, sizeof bytes, nullptr, nullptr);
    return m > 0 ? std::string(bytes, size_t(m)) : std::string();
}

}  // namespace

std::string UserDecimalSeparator() { return LocaleItem(LOCALE_SDECIMAL); }
std::string UserThousandSeparator() { return LocaleItem(LOCALE_STHOUSAND); }

}  // namespace vexa
