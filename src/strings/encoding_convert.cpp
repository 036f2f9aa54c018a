/*
 * Converts byte strings between code pages. Pages Windows can convert go through UTF-16 with the
 * platform functions. EUC-JP and ISO-2022-JP, which the runtime converts itself, are turned into
 * Shift_JIS on input and produced from Shift_JIS on output. ConvertBetweenCodes only maps encoding
 * codes to pages and hands over to ConvertBetweenPages.
 */
#include "strings/encoding_convert.h"

#include "platform/platform.h"
#include "strings/encoding_table.h"
#include "strings/encoding_japanese.h"

namespace vexa {

namespace {

bool IsOwnJapanesePage(uint32_t page) { return page == kCodePageEUCJP || page == kCodePageISO2022JP; }

const unsigned char *Unsigned(const char *p) { return reinterpret_cast<const unsigned char *>(p); }

// Both pages are Windows pages (or UTF-16).
bool ConvertThroughUTF16(const char *bytes, size_t length, uint32_t fromPage, uint32_t toPage,
                         std::string &out) {
    // Identical pages copy the bytes unchanged, with no check that they are valid in that page.
    if (fromPage == toPage) {
        out.assign(bytes, length);
        return true;
    }
    std::u16string units;
    if (fromPage == kCodePageUTF16) {
        // UTF-16 input is read as machine-order units; halving the length drops an odd trailing
        // byte.
        units.assign(reinterpret_cast<const char16_t *>(bytes), length / 2);
    } else if (!platform::BytesToUtf16(fromPage, bytes, length, units)) {
        return false;
    }
    if (toPage == kCodePageUTF16) {
        out.assign(reinterpret_cast<const char *>(units.data()), units.size() * 2);
        return true;
    }
    return platform::Utf16ToBytes(toPage, units.data(), units.size(), out);
}

}  // namespace

bool ConvertBetweenPages(const char *bytes, size_t length, uint32_t fromPage, uint32_t toPage,
                         std::string &out) {
    out.clear();
    if (fromPage == kCodePageNone || toPage == kCodePageNone) return false;
    // Declared outside the branch because `bytes` may point into it for the rest of the call.
    std::string shiftJIS;
    if (IsOwnJapanesePage(fromPage)) {
        shiftJIS = fromPage == kCodePageEUCJP ? EUCJPToShiftJIS(Unsigned(bytes), length)
                                              : ISO2022JPToShiftJIS(Unsigned(bytes), length);
        bytes = shiftJIS.data();
        length = shiftJIS.size();
        fromPage = kCodePageShiftJIS;
    }
    if (!IsOwnJapanesePage(toPage)) return ConvertThroughUTF16(bytes, length, fromPage, toPage, out);

    // A Japanese target is reached through Shift_JIS: UTF-16 to EUC-JP first produces Shift_JIS,
    // then rewrites it arithmetically.
    std::string middle;
    if (!ConvertThroughUTF16(bytes, length, fromPage, kCodePageShiftJIS, middle)) return false;
    out = toPage == kCodePageEUCJP ? ShiftJISToEUCJP(Unsigned(middle.data()), middle.size())
                                   : ShiftJISToISO2022JP(Unsigned(middle.data()), middle.size());
    return true;
}

bool ConvertBetweenCodes(const char *bytes, size_t length, uint32_t fromCode, uint32_t toCode,
                         std::string &out) {
    return ConvertBetweenPages(bytes, length, CodePageOf(fromCode), CodePageOf(toCode), out);
}

}  // namespace vexa
