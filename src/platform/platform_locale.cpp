/*
 * Reads the user locale's decimal and thousand separators with GetLocaleInfo, as UTF-8 from the
 * wide call or as ANSI bytes from the narrow one.
 */
#include "platform/platform_locale.h"

#include <windows.h>

namespace vexa::platform {

namespace {

std::string LocaleItemUtf8(LCTYPE item) {
    wchar_t units[4];
    int count = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, units, 4);
    if (count <= 1) return {};  // failed, or only the terminator
    char bytes[16];
    // count includes the terminator, so at most three units are converted, and their UTF-8 fits
    // well within 16 bytes.
    int length = WideCharToMultiByte(CP_UTF8, 0, units, count - 1, bytes, sizeof bytes, nullptr, nullptr);
    return length > 0 ? std::string(bytes, size_t(length)) : std::string();
}

}  // namespace

LocaleNumberSeparators UserLocaleNumberSeparators() {
    return {LocaleItemUtf8(LOCALE_SDECIMAL), LocaleItemUtf8(LOCALE_STHOUSAND)};
}

std::string UserLocaleDecimalSeparatorAnsi() {
    char bytes[4];
    int count = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, bytes, 4);
    return count > 1 ? std::string(bytes, size_t(count - 1)) : std::string();
}

}  // namespace vexa::platform
