// Text to numbers: Val, CDbl and CLong.  None of them fails: text that is
// not a number gives 0 or the value of its leading numeric part.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "values/number_text.h"
#include "strings/encoding_char_tables.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// Digit value of an ASCII letter or digit (A = a = 10 … Z = z = 35), or -1.
int DigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

int RadixOfLetter(unsigned char letter) {
    switch (letter | 0x20) {
    case 'h': return 16;
    case 'o': return 8;
    case 'b': return 2;
    default: return 0;
    }
}

// "&h…", "&o…", "&b…": every digit of the radix accumulates into 32 bits,
// wrapping; anything else is skipped without ending the number.
double RadixVal(const unsigned char *p, const unsigned char *end) {
    int radix = RadixOfLetter(p[1]);
    if (!radix) return 0;
    uint32_t value = 0;
    for (p += 2; p < end; ++p) {
        int digit = DigitValue(*p);
        // Hexadecimal takes every letter as a digit (up to Z = 35).
        if (digit < 0 || (radix != 16 && digit >= radix)) continue;
        value = value * uint32_t(radix) + uint32_t(digit);
    }
    return double(int32_t(value));
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The C library's decimal conversion: blanks, sign, digits, fraction and an
// exponent introduced by e, E, d or D; stops at the first misfit.
double DecimalVal(const unsigned char *p, const unsigned char *end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
    std::string number;
    if (p < end && (*p == '+' || *p == '-')) number += char(*p++);
    size_t mantissaDigits = 0;
    for (; p < end && IsDigit(*p); ++p, ++mantissaDigits) number += char(*p);
    if (p < end && *p == '.') {
        number += '.';
        for (++p; p < end && IsDigit(*p); ++p, ++mantissaDigits) number += char(*p);
    }
    if (!mantissaDigits) return 0;
    // An exponent counts only when digits follow its marker and sign.
    if (p < end && (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D')) {
        const unsigned char *q = p + 1;
        std::string exponent = "e";
        if (q < end && (*q == '+' || *q == '-')) exponent += char(*q++);
        if (q < end && IsDigit(*q)) {
            for (; q < end && IsDigit(*q); ++q) exponent += char(*q);
            number += exponent;
        }
    }
    const char *first = number.c_str();
    if (*first == '+') ++first;
    double value = 0;
    auto result = std::from_chars(first, number.c_str() + number.size(), value);
    // Out of range: the C conversion's answer, an infinity or zero.
    if (result.ec == std::errc::result_out_of_range) value = std::strtod(number.c_str(), nullptr);
    return value;
}

// Bytes a parser can read: UTF-16 text as UTF-8, and so is the text of a
// double-byte code page, whose trail bytes can be ASCII letters and digits
// of hexadecimal text; anything else as it is.
StringRef ParseableText(VexaString *s) {
    uint32_t encoding = StringEncoding(s);
    if (IsUTF16Family(encoding)) return StringRef(StringToUTF8(s));
    if (encoding != VEXA_ENC_UTF8 && encoding != VEXA_ENC_ASCII && !StringIs7Bit(s) &&
        CharTableFor(encoding).hasLeadBytes)
        return StringRef(StringToUTF8(s));
    return StringRef::Borrow(s);
}

double ValOfBytes(const unsigned char *p, size_t length) {
    const unsigned char *end = p + length;
    if (length >= 2 && p[0] == '&') return RadixVal(p, end);
    return DecimalVal(p, end);
}

}  // namespace

}  // namespace vexa

using namespace vexa;

extern "C" {

double StringVal(VexaString *s) {
    if (!s) return 0;
    StringRef text = ParseableText(s);
    return ValOfBytes(reinterpret_cast<const unsigned char *>(StringBytes(text.get())),
                      StringLength(text.get()));
}

double runCDbl(VexaString *s) {
    if (!s) return 0;
    StringRef text = ParseableText(s);
    // The separators are UTF-8: text in another encoding with bytes above
    // 0x7F is compared in UTF-8 too.
    uint32_t encoding = StringEncoding(text.get());
    if (encoding != VEXA_ENC_UTF8 && !StringIs7Bit(text.get())) text = StringRef(StringToUTF8(text.get()));
    NumberSeparators separators = CurrentNumberSeparators();
    std::string_view source(StringBytes(text.get()), StringLength(text.get()));
    std::string_view group(separators.group), decimal(separators.decimal);
    std::string bytes;
    bytes.reserve(source.size());
    // Group separators are tested first, so a locale whose two separators
    // begin alike still reads its own numbers.
    for (size_t at = 0; at < source.size();) {
        std::string_view rest = source.substr(at);
        if (!group.empty() && rest.starts_with(group)) {
            at += group.size();
        } else if (!decimal.empty() && rest.starts_with(decimal)) {
            bytes += '.';
            at += decimal.size();
        } else {
            bytes += source[at++];
        }
    }
    return ValOfBytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

int64_t runCLong(VexaString *s) {
    if (!s) return 0;
    // Only ASCII bytes make digits; reading the bytes of any 8-bit text
    // gives what an ASCII copy would, without failing on other characters.
    StringRef text = ParseableText(s);
    auto *p = reinterpret_cast<const unsigned char *>(StringBytes(text.get()));
    const unsigned char *end = p + StringLength(text.get());
    if (p == end) return 0;
    int base = 10;
    bool negative = false;
    if (*p == '&') {
        base = p + 1 < end ? RadixOfLetter(p[1]) : 0;
        if (!base) return 0;
        p += 2;
    } else if (*p == '-') {
        negative = true;
        ++p;
    }
    uint64_t value = 0;
    for (; p < end; ++p) {
        int digit = DigitValue(*p);
        // Letters past "f" are no digit in any base here.
        if (digit < 0 || digit >= base || digit > 15) break;
        value = value * uint64_t(base) + uint64_t(digit);
    }
    return int64_t(negative ? 0 - value : value);
}

}  // extern "C"
