// String comparisons: the byte comparisons the runtime uses for its own
// names and keys, and RuntimeStringCompare, the one compiled code uses.
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/platform_text.h"
#include "strings/string_case_table.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// a-z to A-Z, and the Mac Roman upper-case mapping above 0x7F.
struct CaseFoldTable {
    unsigned char map[256];
    constexpr CaseFoldTable() : map() {
        for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(i);
        for (int c = 'a'; c <= 'z'; ++c) map[c] = static_cast<unsigned char>(c - 32);
        constexpr unsigned char kHigh[][2] = {
            {0x87, 0xE7}, {0x88, 0xCB}, {0x89, 0xE5}, {0x8A, 0x80}, {0x8B, 0xCC}, {0x8C, 0x81},
            {0x8D, 0x82}, {0x8E, 0x83}, {0x8F, 0xE9}, {0x90, 0xE6}, {0x91, 0xE8}, {0x92, 0xEA},
            {0x93, 0xED}, {0x94, 0xEB}, {0x95, 0xEC}, {0x96, 0x84}, {0x97, 0xEE}, {0x98, 0xF1},
            {0x99, 0xEF}, {0x9A, 0x85}, {0x9B, 0xCD}, {0x9C, 0xF2}, {0x9D, 0xF4}, {0x9E, 0xF3},
            {0x9F, 0x86}, {0xBE, 0xAE}, {0xBF, 0xAF}, {0xCF, 0xCE}, {0xD8, 0xD9}, {0xF5, 0x49},
        };
        for (const auto &pair : kHigh) map[pair[0]] = pair[1];
    }
};
constexpr CaseFoldTable kCaseFold;

inline unsigned char AsciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Texts of equal length fold only ASCII and stop equal at a shared zero byte. Texts of different
// lengths fold through kCaseFold and answer only -1 or 1. When the shorter text is a prefix of the
// longer, the shorter one comes first.
int CompareBytes(const unsigned char *a, uint32_t la, const unsigned char *b, uint32_t lb, bool fold) {
    if (la == lb) {
        for (uint32_t i = 0; i < la; ++i) {
            unsigned char x = a[i], y = b[i];
            if (fold) {
                // Equal lengths: ASCII-only folding, a zero byte ends the text.
                x = AsciiUpper(x);
                y = AsciiUpper(y);
                if (x != y) return int(x) - int(y);
                if (x == 0) return 0;
            } else if (x != y) {
                return int(x) - int(y);
            }
        }
        return 0;
    }
    uint32_t n = la < lb ? la : lb;
    for (uint32_t i = 0; i < n; ++i) {
        signed char x = static_cast<signed char>(fold ? kCaseFold.map[a[i]] : a[i]);
        signed char y = static_cast<signed char>(fold ? kCaseFold.map[b[i]] : b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return la < lb ? -1 : 1;
}

const unsigned char *Bytes(const VexaString *s) { return reinterpret_cast<const unsigned char *>(StringBytes(s)); }

// Texts in two different known encodings are first brought to a common encoding through borrowed
// references. If either side is unknown, the raw bytes are compared.
int CompareStrings(VexaString *a, VexaString *b, bool fold) {
    if (a == b) return 0;
    uint32_t ea = StringEncoding(a), eb = StringEncoding(b);
    if (ea != eb && ea != VEXA_ENC_UNKNOWN && eb != VEXA_ENC_UNKNOWN) {
        StringRef x = StringRef::Borrow(a), y = StringRef::Borrow(b);
        CommonEncoding(x.slot(), y.slot());
        return CompareBytes(Bytes(x.get()), StringLength(x.get()), Bytes(y.get()), StringLength(y.get()),
                            fold);
    }
    return CompareBytes(Bytes(a), StringLength(a), Bytes(b), StringLength(b), fold);
}

// Case folding of one code point for RuntimeStringCompare: the table looks
// at its low 16 bits.
uint32_t FoldCodePoint(uint32_t cp) { return (cp & 0xFFFF0000u) | UnicodeUpper(uint16_t(cp)); }

// One code point of UTF-8 text at `*pos`, never reading at or past `end`.
uint32_t NextCodePoint(const unsigned char *text, uint32_t &pos, uint32_t end) {
    // The sequence's length comes from its lead byte. The loop stops at end, so a truncated
    // sequence yields only the bits read so far.
    unsigned char lead = text[pos++];
    uint32_t cp;
    int more;
    if (lead < 0x80) return lead;
    if ((lead & 0xE0) == 0xC0) {
        cp = lead & 0x1F;
        more = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        cp = lead & 0x0F;
        more = 2;
    } else {
        cp = lead & 0x07;
        more = 3;
    }
    for (; more > 0 && pos < end; --more) cp = (cp << 6) | (text[pos++] & 0x3F);
    return cp;
}

// Code points that match exactly skip folding. If every compared code point matches, the byte
// lengths decide, so for example "ab" comes before "abc".
int CompareUTF8(VexaString *a, VexaString *b) {
    const unsigned char *ta = Bytes(a), *tb = Bytes(b);
    uint32_t la = StringLength(a), lb = StringLength(b);
    uint32_t i = 0, j = 0;
    while (i < la && j < lb) {
        uint32_t x = NextCodePoint(ta, i, la), y = NextCodePoint(tb, j, lb);
        if (x == y) continue;
        x = FoldCodePoint(x);
        y = FoldCodePoint(y);
        if (x != y) return x < y ? -1 : 1;
    }
    return la < lb ? -1 : la > lb ? 1 : 0;
}

// Each UTF-16 unit is folded on its own, so the two halves of a surrogate pair are never combined.
int CompareUTF16(VexaString *a, VexaString *b) {
    const uint16_t *ua = StringUTF16Text(a), *ub = StringUTF16Text(b);
    uint32_t na = StringUnitCount(a), nb = StringUnitCount(b);
    uint32_t n = na < nb ? na : nb;
    for (uint32_t i = 0; i < n; ++i) {
        if (ua[i] == ub[i]) continue;
        uint16_t x = UnicodeUpper(ua[i]), y = UnicodeUpper(ub[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return na < nb ? -1 : na > nb ? 1 : 0;
}

}  // namespace

// Both texts through UTF-16 to the user's locale; equal texts of different
// lengths order by length.
int CompareInLocale(VexaString *a, VexaString *b, bool ignoreCase) {
    // Both texts become UTF-16 so that the platform can order them by the user's locale.
    StringRef wa(StringToUTF16(a)), wb(StringToUTF16(b));
    uint32_t na = StringUnitCount(wa.get()), nb = StringUnitCount(wb.get());
    auto *ua = reinterpret_cast<const char16_t *>(StringBytes(wa.get()));
    auto *ub = reinterpret_cast<const char16_t *>(StringBytes(wb.get()));
    platform::TextOrder order = ignoreCase ? platform::CompareTextIgnoringCase(ua, na, ub, nb)
                                           : platform::CompareTextInLocale(ua, na, ub, nb);
    switch (order) {
        case platform::TextOrder::Less: return -1;
        case platform::TextOrder::Greater: return 1;
        case platform::TextOrder::Equal: return na < nb ? -1 : na > nb ? 1 : 0;
        case platform::TextOrder::Failed: break;
    }
    // A comparison the platform reports as failed counts as equal.
    return 0;
}

int StringCompareBytes(VexaString *a, VexaString *b) { return CompareStrings(a, b, false); }

int StringCompareBytesNoCase(VexaString *a, VexaString *b) { return CompareStrings(a, b, true); }

// b must be zero-terminated. Outside UTF-16, equal lengths reach CompareBytes' ASCII-only folding.
bool StringEqualsNoCase(VexaString *a, const char *b) {
    uint32_t lb = uint32_t(std::strlen(b));
    if (IsUTF16Family(StringEncoding(a))) {
        // ASCII joins UTF-16 only by converting: compare as strings.
        StringRef s(StringCreate(b, lb, VEXA_ENC_ASCII));
        return StringCompareBytesNoCase(a, s.get()) == 0;
    }
    return CompareBytes(Bytes(a), StringLength(a), reinterpret_cast<const unsigned char *>(b), lb, true) == 0;
}

}  // namespace vexa

using namespace vexa;

// A null string orders before any non-null string, and two identical pointers are equal.
extern "C" int32_t RuntimeStringCompare(VexaString *a, VexaString *b) {
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    // Texts of one Unicode encoding compare in place: no conversion, so no
    // references to take and drop.
    if (a->encoding == b->encoding) {
        if (a->encoding == VEXA_ENC_UTF8) return CompareUTF8(a, b);
        if (a->encoding == VEXA_ENC_UTF16) return CompareUTF16(a, b);
    }
    StringRef x = StringRef::Borrow(a), y = StringRef::Borrow(b);
    // Both operands are converted in their slots to one encoding, and that encoding picks the
    // comparison below. Texts that end up neither UTF-8 nor UTF-16 are compared by the locale,
    // ignoring case.
    uint32_t common = CommonEncoding(x.slot(), y.slot());
    // A failed conversion can leave an operand empty.
    if (!x.get() || !y.get()) return x.get() == y.get() ? 0 : x.get() ? 1 : -1;
    if (common == VEXA_ENC_UTF8) return CompareUTF8(x.get(), y.get());
    if (common == VEXA_ENC_UTF16) return CompareUTF16(x.get(), y.get());
    return CompareInLocale(x.get(), y.get(), true);
}
