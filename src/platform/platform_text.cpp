/*
 * Answers the code-page questions of platform_text.h by calling the Windows national-language
 * routines directly.
 */
#include "platform/platform_text.h"

#include <windows.h>

namespace vexa::platform {

bool IsLeadByte(uint32_t codePage, uint8_t byte) {
    // Code page 0 is refused here, because IsDBCSLeadByteEx would take it to mean the system's
    // ANSI page.
    return codePage != 0 && IsDBCSLeadByteEx(codePage, byte) != 0;
}

TextOrder CompareTextInLocale(const char16_t *a, size_t countA, const char16_t *b, size_t countB) {
    // CompareStringW takes int counts, so lengths above INT_MAX fail rather than being truncated.
    if (countA > 0x7FFFFFFF || countB > 0x7FFFFFFF) return TextOrder::Failed;
    switch (CompareStringW(LOCALE_USER_DEFAULT, 0, reinterpret_cast<const wchar_t *>(a), int(countA),
                           reinterpret_cast<const wchar_t *>(b), int(countB))) {
        case CSTR_LESS_THAN: return TextOrder::Less;
        case CSTR_EQUAL: return TextOrder::Equal;
        case CSTR_GREATER_THAN: return TextOrder::Greater;
        default: return TextOrder::Failed;
    }
}

}  // namespace vexa::platform
