// Case conversion, title case, trimming, backslash escapes and StrComp.
#include <cstring>
#include <string>

#include "platform/platform_text.h"
#include "strings/string_case_table.h"
#include "values/strfunc_text.h"

namespace vexa {
namespace {

enum class CaseMap { Upper, Lower };

inline uint32_t MapCodePoint(uint32_t cp, CaseMap m) {
    if (cp >= 0x10000) return cp;
    return m == CaseMap::Upper ? UnicodeUpper(uint16_t(cp)) : UnicodeLower(uint16_t(cp));
}

// A new string from `out` unless it equals the source's bytes.
VexaString *Result(VexaString *s, const std::string &out, uint32_t encoding) {
    if (encoding == StringEncoding(s) && out.size() == StringLength(s) &&
        std::memcmp(out.data(), StringBytes(s), out.size()) == 0)
        return RuntimeLockString(s);
    return StringCreate(out.data(), uint32_t(out.size()), encoding);
}

// Walks the characters of `s`; `map(cp, wordStart)` gives the new code
// point (UTF-8 and UTF-16) and `mapByte(byte, wordStart)` the new byte of a
// single-byte character.  Two-byte characters of double-byte code pages and
// malformed UTF-8 pass through unchanged.
template <class MapCp, class MapByte, class IsSpace>
VexaString *MapText(VexaString *s, MapCp map, MapByte mapByte, IsSpace isSpace) {
    if (!s) return nullptr;
    TextView v = ViewOf(s);
    std::string out;
    out.reserve(v.n);
    bool wordStart = true;
    switch (v.kind) {
        case TextKind::UTF8:
            for (uint32_t pos = 0; pos < v.n;) {
                uint32_t begin = pos;
                bool ok;
                uint32_t cp = DecodeUTF8(v.p, pos, v.n, &ok);
                if (ok)
                    EncodeUTF8(map(cp, wordStart), out);
                else
                    out.append(reinterpret_cast<const char *>(v.p + begin), pos - begin);
                wordStart = ok && isSpace(cp);
            }
            break;
        case TextKind::UTF16:
            for (uint32_t i = 0; i < v.n; i += 2) {
                if (i + 1 >= v.n) {
                    out += char(v.p[i]);
                    break;
                }
                uint16_t u;
                std::memcpy(&u, v.p + i, 2);
                uint16_t m = uint16_t(map(u, wordStart));
                out.append(reinterpret_cast<const char *>(&m), 2);
                wordStart = isSpace(u);
            }
            break;
        case TextKind::Bytes:
        case TextKind::DoubleByte:
            for (uint32_t pos = 0; pos < v.n;) {
                uint32_t next = NextCharPos(v, pos);
                if (next == pos + 1) {
                    out += char(mapByte(v.p[pos], wordStart));
                    wordStart = v.table->space[v.p[pos]];
                } else {
                    out.append(reinterpret_cast<const char *>(v.p + pos), next - pos);
                    wordStart = false;
                }
                pos = next;
            }
            break;
    }
    return Result(s, out, v.encoding);
}

// Text of a single-byte encoding, and UTF-8 text of ASCII characters only
// (the usual cases), maps byte by byte into the new record, without
// decoding and without a staging string.  Null for any other text (or when
// memory ran out): the general walk then does it.
VexaString *ChangeCaseByBytes(VexaString *s, CaseMap m) {
    TextView v = ViewOf(s);
    const uint8_t *table = nullptr;  // a single-byte encoding's map
    if (v.kind == TextKind::Bytes) table = m == CaseMap::Upper ? v.table->upper : v.table->lower;
    else if (v.kind != TextKind::UTF8) return nullptr;
    auto mapByte = [&](unsigned char b) { return table ? uint32_t(table[b]) : MapCodePoint(b, m); };
    uint32_t first = v.n;  // the first byte that changes
    for (uint32_t i = 0; i < v.n; ++i) {
        if (!table && v.p[i] >= 0x80) return nullptr;
        uint32_t mapped = mapByte(v.p[i]);
        if (!table && mapped >= 0x80) return nullptr;
        if (mapped != v.p[i] && first == v.n) first = i;
    }
    if (first == v.n) return RuntimeLockString(s);
    VexaString *r = StringCreate(v.p, v.n, v.encoding);
    if (!r) return nullptr;
    auto *out = reinterpret_cast<unsigned char *>(const_cast<char *>(StringBytes(r)));
    for (uint32_t i = first; i < v.n; ++i) out[i] = static_cast<unsigned char>(mapByte(v.p[i]));
    return r;
}

VexaString *ChangeCase(VexaString *s, CaseMap m) {
    if (!s) return nullptr;
    if (VexaString *mapped = ChangeCaseByBytes(s, m)) return mapped;
    const CharTable *t = s ? ViewOf(s).table : nullptr;
    return MapText(
        s, [m](uint32_t cp, bool) { return MapCodePoint(cp, m); },
        [t, m](uint8_t b, bool) { return m == CaseMap::Upper ? t->upper[b] : t->lower[b]; },
        [](uint32_t) { return false; });
}

VexaString *Trim(VexaString *s, bool leading, bool trailing) {
    if (!s) return nullptr;
    uint32_t enc = s->encoding;
    if (enc == VEXA_ENC_ASCII || enc == VEXA_ENC_UTF8 || enc == VEXA_ENC_UTF16) return TrimText(s, leading, trailing);
    StringRef utf8(StringToUTF8(s));
    // A text that does not convert cannot be trimmed; it comes back as it is.
    if (!utf8.get() || StringEncoding(utf8.get()) != VEXA_ENC_UTF8) return RuntimeLockString(s);
    return TrimText(utf8.get(), leading, trailing);
}

// The escape letters and the bytes they stand for.
constexpr struct {
    char letter;
    unsigned char byte;
} kEscapes[] = {{'a', 7},    {'b', 8},    {'t', 9},    {'n', 10},  {'v', 11},  {'f', 12},
                {'r', 13},   {'"', 34},   {'\'', 39},  {'?', 63},  {'\\', 92}};

int EscapeLetterOf(unsigned char byte) {
    for (const auto &e : kEscapes)
        if (e.byte == byte) return e.letter;
    return -1;
}
int EscapedByteOf(unsigned char letter) {
    for (const auto &e : kEscapes)
        if (e.letter == char(letter)) return e.byte;
    return -1;
}

// A hexadecimal escape digit: 0-9, then letters from 10 (so "g" counts 16);
// -1 for anything else.
int DigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

// Escaped text is 7-bit; it keeps the source's encoding unless that is
// UTF-16, whose units it no longer holds.
uint32_t EscapedEncoding(VexaString *s) {
    uint32_t enc = StringEncoding(s);
    return IsUTF16Family(enc) ? VEXA_ENC_ASCII : enc;
}

int CompareBytesPlain(VexaString *a, VexaString *b) {
    uint32_t la = a->length, lb = b->length, n = la < lb ? la : lb;
    int c = std::memcmp(a->text + 1, b->text + 1, n);
    if (c != 0) return c < 0 ? -1 : 1;
    return la < lb ? -1 : la > lb ? 1 : 0;
}

int CompareText(VexaString *a, VexaString *b) {
    StringRef x = StringRef::Borrow(a), y = StringRef::Borrow(b);
    uint32_t common = CommonEncoding(x.slot(), y.slot());
    if (!x.get() || !y.get()) return x.get() == y.get() ? 0 : x.get() ? 1 : -1;
    TextView va = ViewOf(x.get()), vb = ViewOf(y.get());
    if (common == VEXA_ENC_UTF8) {
        uint32_t i = 0, j = 0;
        while (i < va.n && j < vb.n) {
            uint32_t p = DecodeUTF8(va.p, i, va.n), q = DecodeUTF8(vb.p, j, vb.n);
            if (p != q) return p < q ? -1 : 1;
        }
        return va.n < vb.n ? -1 : va.n > vb.n ? 1 : 0;
    }
    if (common == VEXA_ENC_UTF16) {
        uint32_t na = va.n / 2, nb = vb.n / 2, n = na < nb ? na : nb;
        for (uint32_t k = 0; k < n; ++k) {
            uint16_t p, q;
            std::memcpy(&p, va.p + 2 * k, 2);
            std::memcpy(&q, vb.p + 2 * k, 2);
            if (p != q) return p < q ? -1 : 1;
        }
        return na < nb ? -1 : na > nb ? 1 : 0;
    }
    return CompareInLocale(x.get(), y.get(), false);
}

}  // namespace
}  // namespace vexa

using namespace vexa;

extern "C" {

VexaString *StringUCase(VexaString *s) { return ChangeCase(s, CaseMap::Upper); }
VexaString *StringLCase(VexaString *s) { return ChangeCase(s, CaseMap::Lower); }

VexaString *StringTitleCase(VexaString *s) {
    const CharTable *t = s ? ViewOf(s).table : nullptr;
    return MapText(
        s,
        [](uint32_t cp, bool wordStart) { return MapCodePoint(cp, wordStart ? CaseMap::Upper : CaseMap::Lower); },
        [t](uint8_t b, bool wordStart) { return wordStart ? t->upper[b] : t->lower[b]; },
        [](uint32_t cp) { return IsUnicodeSpace(cp); });
}

VexaString *runTrim(VexaString *s) { return Trim(s, true, true); }
VexaString *runLTrim(VexaString *s) { return Trim(s, true, false); }
VexaString *runRTrim(VexaString *s) { return Trim(s, false, true); }

VexaString *EncodeBackslashEscapeString(VexaString *s) {
    if (!s) return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    const unsigned char *p = s->text + 1;
    std::string out;
    out.reserve(s->length);
    for (uint32_t i = 0; i < s->length; ++i) {
        unsigned char b = p[i];
        int letter = EscapeLetterOf(b);
        if (letter >= 0) {
            out += '\\';
            out += char(letter);
        } else if (b < 0x20 || b >= 0x7F) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += char(b);
        }
    }
    return Result(s, out, EscapedEncoding(s));
}

VexaString *DecodeBackslashEscapeString(VexaString *s) {
    if (!s) return nullptr;
    const unsigned char *p = s->text + 1;
    uint32_t n = s->length;
    std::string out;
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] != '\\' || i + 1 >= n) {
            out += char(p[i]);  // a backslash at the very end stays
            continue;
        }
        unsigned char c = p[i + 1];
        int byte = EscapedByteOf(c);
        if (byte >= 0) {
            out += char(byte);
            ++i;
        } else if (c == 'x' && i + 3 < n) {
            int first = DigitValue(p[i + 2]), second = DigitValue(p[i + 3]);
            if (first < 0) first = 0;
            out += char(second < 0 ? first : (first * 16 + second) & 0xFF);
            i += 3;
        } else {
            // Not an escape this runtime knows: kept as written.
            out += '\\';
        }
    }
    return Result(s, out, StringEncoding(s));
}

int32_t StringStrCompare(VexaString *a, VexaString *b, int32_t mode) {
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    return mode == 0 ? CompareBytesPlain(a, b) : CompareText(a, b);
}

}  // extern "C"
