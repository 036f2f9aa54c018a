// Str of every numeric type, Currency text and the Hex/Oct/Bin families.
#include "values/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/platform_locale.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// Answers the shared one-byte record when SharedOneByteString gives one, and falls back to a new
// ASCII string of the bytes when it answers null.
VexaString *AsciiText(const char *bytes, size_t length) {
    // One digit (Str of 0 to 9, the commonest numbers) is a shared record.
    if (length == 1)
        if (VexaString *shared = SharedOneByteString(static_cast<unsigned char>(bytes[0]), VEXA_ENC_ASCII))
            return shared;
    return StringCreate(bytes, uint32_t(length), VEXA_ENC_ASCII);
}

// Digits of `magnitude` ending just before `end`; answers where they start.
char *DecimalDigitsBefore(char *end, uint64_t magnitude) {
    // The do-while writes at least one digit, so 0 becomes "0"; the caller's buffer needs room for
    // up to 20 digits before `end`.
    do {
        *--end = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    return end;
}

VexaString *SignedText(int64_t value) {
    char buffer[24];
    char *end = buffer + sizeof buffer;
    // Negating in unsigned arithmetic keeps the most negative int64 exact: its magnitude
    // 9223372036854775808 does not fit in int64 but fits here, and the 24-byte buffer holds its 19
    // digits and the sign.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    char *start = DecimalDigitsBefore(end, magnitude);
    if (value < 0) *--start = '-';
    return AsciiText(start, size_t(end - start));
}

VexaString *UnsignedText(uint64_t value) {
    char buffer[24];
    char *end = buffer + sizeof buffer;
    char *start = DecimalDigitsBefore(end, value);
    return AsciiText(start, size_t(end - start));
}

// The exponent of a "%e" text without leading zeros ("e+06" -> "e+6");
// one "0" stays when nothing else would.  Answers the new length.
size_t TrimExponentZeros(char *text, size_t length) {
    // For "1.234567e+06" the scan moves `first` from the "0" to the "6" and the tail slides left,
    // giving "1.234567e+6"; the bound first + 1 < end stops on the last digit, so "e+00" keeps
    // "e+0".
    char *e = static_cast<char *>(std::memchr(text, 'e', length));
    if (!e) return length;
    char *digits = e + 1;
    if (digits < text + length && (*digits == '+' || *digits == '-')) ++digits;
    char *first = digits;
    while (first + 1 < text + length && *first == '0') ++first;
    if (first == digits) return length;
    size_t kept = size_t(text + length - first);
    std::memmove(digits, first, kept);
    return size_t(digits - text) + kept;
}

// Bit-pattern digits: `bits` per digit, at most `width` bits of `value`.
VexaString *PatternText(uint64_t value, int bits) {
    char buffer[64];
    char *end = buffer + sizeof buffer;
    char *p = end;
    // With bits 4 the mask is 0xF and each pass takes one digit from the low end; the 64-byte
    // buffer fits the 64 binary digits of a full uint64, and zero still gives "0".
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    do {
        *--p = "0123456789ABCDEF"[value & mask];
        value >>= bits;
    } while (value);
    return AsciiText(p, size_t(end - p));
}

// Truncation as the processor does it: out of range and NaN give the
// "integer indefinite" 0x80000000 rather than undefined behaviour.
uint32_t TruncatedBits(double value) {
    // The negated test also catches NaN, since every comparison with NaN is false; inside the
    // bounds truncation toward zero fits int32, so 3.9 gives 3 and -1.5 gives 0xFFFFFFFF.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0x80000000u;
    return uint32_t(int32_t(value));
}

NumberSeparators UserLocaleSeparators() {
    NumberSeparators out{};
    platform::LocaleNumberSeparators read = platform::UserLocaleNumberSeparators();
    // strncpy stops one byte short of each zero-initialised array, so the terminator survives and
    // a longer locale separator is cut short.
    std::strncpy(out.decimal, read.decimal.c_str(), sizeof out.decimal - 1);
    std::strncpy(out.group, read.group.c_str(), sizeof out.group - 1);
    return out;
}

// CurrentNumberSeparators calls this source on every use, so the default reads the user's locale
// afresh each time.
NumberSeparatorSource gSeparatorSource = &UserLocaleSeparators;

}  // namespace

size_t StrDoubleText(double value, char *out) {
    if (value == 0) {  // +0 and -0 alike
        out[0] = '0';
        out[1] = 0;
        return 1;
    }
    if (!std::isfinite(value)) {
        const char *text = std::isnan(value) ? "NAN" : value < 0 ? "-INF" : "INF";
        std::strcpy(out, text);
        return std::strlen(text);
    }
    double magnitude = std::fabs(value);
    char *end = out + kStrTextMax - 1;
    size_t length;
    // Beyond a million or below 0.00001 the text is scientific with six decimals, and its fraction
    // zeros are not trimmed: 3000000 gives "3.000000e+6".
    if (magnitude > 1000000.0 || magnitude < 0.00001) {
        length = size_t(std::to_chars(out, end, value, std::chars_format::scientific, 6).ptr - out);
        length = TrimExponentZeros(out, length);
    } else {
        // Otherwise seven significant digits: the whole part's digit count sets the decimals, so
        // 123.456789 has 3 digits and gets 4 decimals, "123.4568", while 0.5 gets 7, "0.5000000",
        // which the trim below cuts to "0.5".
        int integerDigits = 0;
        for (uint32_t whole = uint32_t(magnitude); whole; whole /= 10) ++integerDigits;
        length = size_t(std::to_chars(out, end, value, std::chars_format::fixed, 7 - integerDigits).ptr - out);
        if (std::memchr(out, '.', length)) {
            while (out[length - 1] == '0') --length;
            if (out[length - 1] == '.') --length;
        }
        // No "-0" when the digits rounded away.
        out[length] = 0;
        // A '-' followed only by '0' and '.' characters is dropped, so the result never reads as a
        // negative zero.
        if (out[0] == '-' && std::strspn(out + 1, "0.") >= length - 1) {
            std::memmove(out, out + 1, --length);
        }
    }
    out[length] = 0;
    return length;
}

// The value counts ten-thousandths: -12345600 has fraction 5600, trimmed to the two places "56",
// and whole part 1234, giving "-1234.56"; a whole amount gets no point at all.
size_t CurrencyText(int64_t value, char *out) {
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    char buffer[32];
    char *end = buffer + sizeof buffer;
    char *p = end;
    // The ten-thousandths without trailing zeros.
    uint32_t fraction = uint32_t(magnitude % 10000);
    if (fraction) {
        int places = 4;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --places;
        }
        for (int i = 0; i < places; ++i) {
            *--p = char('0' + fraction % 10);
            fraction /= 10;
        }
        *--p = '.';
    }
    p = DecimalDigitsBefore(p, magnitude / 10000);
    if (value < 0) *--p = '-';
    size_t length = size_t(end - p);
    std::memcpy(out, p, length);
    out[length] = 0;
    return length;
}

// A null source restores the user-locale default; the previous source is answered so a caller can
// put it back later.
NumberSeparatorSource SetNumberSeparatorSource(NumberSeparatorSource source) {
    NumberSeparatorSource previous = gSeparatorSource;
    gSeparatorSource = source ? source : &UserLocaleSeparators;
    return previous;
}

NumberSeparators CurrentNumberSeparators() { return gSeparatorSource(); }

}  // namespace vexa

using namespace vexa;

extern "C" {

VexaString *StringStrDouble(double value) {
    char text[kStrTextMax];
    return AsciiText(text, StrDoubleText(value, text));
}
// The float is widened and shown by the double rules, so it is rounded to seven significant digits
// like any double.
VexaString *StringStrSingle(float value) { return StringStrDouble(double(value)); }

VexaString *StringStrInt8(int8_t value) { return SignedText(value); }
VexaString *StringStrUInt8(uint8_t value) { return UnsignedText(value); }
VexaString *StringStrInt16(int16_t value) { return SignedText(value); }
VexaString *StringStrUInt16(uint16_t value) { return UnsignedText(value); }
VexaString *StringStrInt32(int32_t value) { return SignedText(value); }
VexaString *StringStrUInt32(uint32_t value) { return UnsignedText(value); }
VexaString *StringStrInt64(int64_t value) { return SignedText(value); }
VexaString *StringStrUInt64(uint64_t value) { return UnsignedText(value); }

VexaString *StringStrCurrency(int64_t value) {
    char text[32];
    return AsciiText(text, CurrencyText(value, text));
}

// Each family at the argument's own width: the signed forms go through
// their unsigned twin, which is the two's-complement bit pattern.
#define VEXA_PATTERN_FAMILY(Name, bits)                                                     \
    VexaString *Name(int32_t value) { return PatternText(uint32_t(value), bits); }          \
    VexaString *Name##Int8(int8_t value) { return PatternText(uint8_t(value), bits); }      \
    VexaString *Name##UInt8(uint8_t value) { return PatternText(value, bits); }             \
    VexaString *Name##Int16(int16_t value) { return PatternText(uint16_t(value), bits); }   \
    VexaString *Name##UInt16(uint16_t value) { return PatternText(value, bits); }           \
    VexaString *Name##UInt32(uint32_t value) { return PatternText(value, bits); }           \
    VexaString *Name##Int64(int64_t value) { return PatternText(uint64_t(value), bits); }   \
    VexaString *Name##UInt64(uint64_t value) { return PatternText(value, bits); }           \
    VexaString *Name##Single(float value) { return PatternText(TruncatedBits(value), bits); } \
    VexaString *Name##Double(double value) { return PatternText(TruncatedBits(value), bits); }

// Each width is shown in its own bits: RuntimeHexInt8(-1) gives "FF" but RuntimeHex(-1) gives
// "FFFFFFFF"; the Single and Double forms truncate first, so NaN gives "80000000".
VEXA_PATTERN_FAMILY(RuntimeHex, 4)
VEXA_PATTERN_FAMILY(RuntimeOct, 3)
VEXA_PATTERN_FAMILY(RuntimeBin, 1)

#undef VEXA_PATTERN_FAMILY

}  // extern "C"
