/*
 * Converts between Shift_JIS and the two Japanese forms the runtime handles itself, EUC-JP and
 * ISO-2022-JP. Each two-byte Shift_JIS character is mapped arithmetically to its JIS row and cell,
 * and bytes that form no recognised pair are copied unchanged. GuessJapaneseCode looks for a byte
 * or pair that only one of the three forms allows and returns that encoding code, or 0 when
 * nothing decides.
 */
#include "strings/encoding_japanese.h"

#include "strings/encoding_table.h"

namespace vexa {

namespace {

constexpr unsigned char kEsc = 27;

// Shift_JIS lead bytes; the bytes 0xA1-0xDF between the two ranges are single-byte half-width
// katakana.
bool IsLead(unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
bool IsTrail(unsigned c) { return c >= 0x40 && c <= 0xFC; }
bool IsKatakana(unsigned c) { return c >= 0xA1 && c <= 0xDF; }
bool IsEUCByte(unsigned c) { return c >= 0xA1 && c <= 0xFE; }
bool In(unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

// The arithmetic mapping between a Shift_JIS pair and a JIS X 0208 row/cell.
void ShiftJISToJIS(unsigned s1, unsigned s2, unsigned &j1, unsigned &j2) {
    // Each lead byte covers two JIS rows. For 0x81 0x40, j1 = ((0x81-0x71)<<1)+1 = 0x21 and j2 =
    // 0x40-0x1F = 0x21. For 0x88 0x9F the result is 0x30 0x21: the trail is first moved down past
    // 0x7F, and 0x9E or more then selects the even row.
    j1 = ((s1 - (s1 >= 0xE0 ? 0xB1 : 0x71)) << 1) + 1;
    if (s2 > 0x7F) --s2;
    if (s2 >= 0x9E) {
        j2 = s2 - 0x7D;
        ++j1;
    } else {
        j2 = s2 - 0x1F;
    }
    j1 &= 0xFF;
    j2 &= 0xFF;
}

void JISToShiftJIS(unsigned j1, unsigned j2, std::string &out) {
    // Inverse of ShiftJISToJIS: 0x30 0x21 gives s1 = (0x31>>1)+0x70 = 0x88 and, since j1 is even,
    // s2 = 0x21+0x7E = 0x9F.
    unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    unsigned s2 = (j1 & 1) ? j2 + (j2 <= 0x5F ? 0x1F : 0x20) : j2 + 0x7E;
    out += char(s1 & 0xFF);
    out += char(s2 & 0xFF);
}

enum class Mode { Roman, Kanji, Katakana };

// Emits an escape only when the mode changes, so a run of one kind shares one escape.
void Switch(Mode &mode, Mode to, std::string &out) {
    if (mode == to) return;
    mode = to;
    out += char(kEsc);
    out += to == Mode::Kanji ? "$B" : to == Mode::Katakana ? "(I" : "(J";
}

}  // namespace

std::string ShiftJISToEUCJP(const unsigned char *p, size_t n) {
    std::string out;
    out.reserve(n + n / 2);
    for (size_t i = 0; i < n; ++i) {
        unsigned c = p[i];
        if (IsLead(c) && i + 1 < n) {
            unsigned t = p[++i], j1, j2;
            if (IsTrail(t)) {
                ShiftJISToJIS(c, t, j1, j2);
                // EUC-JP sets the high bit of both JIS bytes, so 0x21 0x21 becomes 0xA1 0xA1.
                out += char(j1 | 0x80);
                out += char(j2 | 0x80);
            } else {
                out += char(c);
                out += char(t);
            }
        } else if (IsKatakana(c)) {
            out += char(0x8E);
            out += char(c);
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string EUCJPToShiftJIS(const unsigned char *p, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        unsigned c = p[i];
        if ((IsEUCByte(c) || c == 0x8E) && i + 1 < n) {
            unsigned t = p[++i];
            if (c == 0x8E && IsKatakana(t)) {
                out += char(t);
            } else if (c != 0x8E && IsEUCByte(t)) {
                JISToShiftJIS(c - 0x80, t - 0x80, out);
            } else {
                out += char(c);
                out += char(t);
            }
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string ShiftJISToISO2022JP(const unsigned char *p, size_t n) {
    std::string out;
    out.reserve(n + 8);
    Mode mode = Mode::Roman;
    for (size_t i = 0; i < n; ++i) {
        unsigned c = p[i];
        if (IsLead(c) && i + 1 < n) {
            unsigned t = p[++i], j1, j2;
            if (IsTrail(t)) {
                Switch(mode, Mode::Kanji, out);
                ShiftJISToJIS(c, t, j1, j2);
                out += char(j1);
                out += char(j2);
            } else {
                out += char(c);
                out += char(t);
            }
        } else if (IsKatakana(c)) {
            Switch(mode, Mode::Katakana, out);
            out += char(c - 0x80);
        } else {
            Switch(mode, Mode::Roman, out);
            out += char(c);
        }
    }
    // Output always ends in Roman mode, so text appended after it needs no escape.
    Switch(mode, Mode::Roman, out);
    return out;
}

std::string ISO2022JPToShiftJIS(const unsigned char *p, size_t n) {
    std::string out;
    out.reserve(n);
    Mode mode = Mode::Roman;
    size_t i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c == kEsc) {
            // A missing byte after ESC reads as 0 and falls to the two-byte Roman case.
            unsigned a = i + 1 < n ? p[i + 1] : 0;
            if (a == '(') {
                mode = (i + 2 < n && p[i + 2] == 'I') ? Mode::Katakana : Mode::Roman;
                i += 3;
            } else if (a == '$') {
                mode = Mode::Kanji;
                i += 3;
            } else {
                mode = a == 'K' ? Mode::Kanji : Mode::Roman;
                i += 2;
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            mode = Mode::Roman;
            out += char(c);
            ++i;
            continue;
        }
        // A lone last byte in Kanji mode falls through and is copied as a single byte.
        if (mode == Mode::Kanji && i + 1 < n) {
            JISToShiftJIS(c, p[i + 1], out);
            i += 2;
            continue;
        }
        out += char(mode == Mode::Katakana ? (c + 0x80) & 0xFF : c);
        ++i;
    }
    return out;
}

uint32_t GuessJapaneseCode(const unsigned char *p, size_t n) {
    enum { Undecided, Ambiguous } state = Undecided;
    // Past the end reads as 0x100, which lies in no tested range, so a final byte never decides on
    // a successor it lacks.
    auto at = [&](size_t k) -> unsigned { return k < n ? p[k] : 0x100; };
    for (size_t i = 0; i < n;) {
        unsigned c = p[i], next = at(i + 1);
        size_t step = 1;
        if (c == kEsc) {
            if ((next == '$' && (at(i + 2) == 'B' || at(i + 2) == 0x40)) || next == 'K')
                return kEncodingISO2022JP;
        } else if (In(c, 0x81, 0x8D) || In(c, 0x8F, 0x9F)) {
            // Lead bytes 0x81-0x8D and 0x8F-0x9F occur only in Shift_JIS, and this test runs even
            // after the text has become ambiguous.
            return kEncodingShiftJIS;
        } else if (In(c, 0xFD, 0xFE) && state == Ambiguous) {
            return kEncodingEUCJP;
        } else if (state == Ambiguous) {
            // Only the deciding bytes above count once the text is ambiguous.
        } else if (c == 0x8E) {
            if (In(next, 0x40, 0x7E) || In(next, 0x80, 0xA0) || In(next, 0xE0, 0xFC)) return kEncodingShiftJIS;
            // 0x8E before 0xA1-0xDF fits both EUC-JP katakana and a Shift_JIS pair, so the pair is
            // skipped and the text is marked ambiguous.
            if (In(next, 0xA1, 0xDF)) state = Ambiguous, step = 2;
        } else if (In(c, 0xA1, 0xDF)) {
            // For example, 0xA4 0xA2 leaves the text ambiguous and a later 0xFE settles it as
            // EUC-JP, while 0xA4 0xF0 decides at once.
            if (In(next, 0xF0, 0xFE)) return kEncodingEUCJP;
            if (In(next, 0xA1, 0xEF)) state = Ambiguous, step = 2;
            else if (next <= 0x9F) return kEncodingShiftJIS;
        } else if (In(c, 0xF0, 0xFE)) {
            return kEncodingEUCJP;
        } else if (In(c, 0xE0, 0xEF)) {
            if (In(next, 0x40, 0x7E) || In(next, 0x80, 0xA0)) return kEncodingShiftJIS;
            if (In(next, 0xFD, 0xFE)) return kEncodingEUCJP;
            if (In(next, 0xA1, 0xFC)) state = Ambiguous, step = 2;
        }
        i += step;
    }
    // No byte decided among the three forms.
    return 0;
}

}  // namespace vexa
