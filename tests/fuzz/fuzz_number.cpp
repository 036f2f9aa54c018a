// Number text: Val, CDbl and CLong on numeric-looking text, Format with
// patterns of every kind, and backslash escapes.  The same text in another
// encoding must read as the same number, an escaped text must decode back
// to its bytes, and Format of well-formed UTF-8 must stay well-formed.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_text.h"
#include "values/number_text.h"

namespace fuzz {

namespace {

// Pieces joined into numeric-looking text: radix prefixes, exponents past the double range,
// repeated separators, a few multi-byte UTF-8 pieces and words.
const char *const kNumberPieces[] = {"0", "1", "7", "9", "12", "000", "99999999999", ".", ",", "-", "+", "e", "E",
                                     "e308", "e-400", "&h", "&H", "&o", "&b", "&c", "FF", "7fffffff", " ", "\t",
                                     "%", "$", "1e", "..", "\xC2\xA0", "\xD9\xA3", "\xEF\xBC\x91", "inf", "nan", "x"};
const char *const kFormatPieces[] = {"#", "0", ".", ",", "%", "E+", "E-", "e+", "e-", "+", "-", ";", "\\",
                                     "\\x", "\\\xC3\xA9", "\\\xE6\x97\xA5", "##,##0.00", "0.0E+00", "\"", "(",
                                     ")", " ", "\xE2\x82\xAC", "\xC3\xA9", "\xE6\x97\xA5", "x", "00000000000000000000"};
const char *const kEscapePieces[] = {"\\", "\\n", "\\t", "\\x", "\\x4", "\\x41", "\\xZZ", "\\\\", "\\0", "\\r",
                                     "a", "\x01", "\x7F", "\xC3\xA9", "\xFF", "\"", "'", " "};

// A decimal and group separator pair, copied into gSeparators for one input.
struct Separators {
    const char *decimal, *group;
};
// Covers a swapped pair, multi-byte separators and an empty group separator.
const Separators kSeparators[] = {{".", ","}, {",", "."}, {",", "\xC2\xA0"}, {"\xD9\xAB", "\xD9\xAC"}, {".", ""}};
// Kept global because the captureless lambda passed to SetNumberSeparatorSource can only reach it
// by name.
vexa::NumberSeparators gSeparators;

// Values at the edges: negative zero, the smallest subnormal, the largest double, and ones that
// round at two decimals.
const double kValues[] = {0.0, -0.0, 1.0, -1.5, 0.5, 1234567.891, -9876543210.5, 1e-7, 1e15, 1e300, -1e-300,
                          4.9e-324, 1.7976931348623157e308, 0.125, 99.995};

double Value(Rng &rng) {
    switch (rng.Below(4)) {
    case 0: return rng.Pick(kValues);
    // A random signed 64-bit integer divided by a power of two from 2^0 to 2^62, e.g. Below giving
    // 3 divides by 8.
    case 1: return double(int64_t(rng.Next())) / double(1ull << rng.Below(63));
    // Reinterprets random bits as a double, so any bit pattern can occur.
    case 2: {
        uint64_t bits = rng.Next();
        double d;
        std::memcpy(&d, &bits, 8);
        return d;  // NaNs and infinities included
    }
    // Two-decimal values from -1000.00 to 1000.00.
    default: return double(rng.Range(-100000, 100000)) / 100;
    }
}

// Treats two NaNs as the same number, since NaN never compares equal.
bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void Run(Rng &rng) {
    const Separators &sep = rng.Pick(kSeparators);
    std::strcpy(gSeparators.decimal, sep.decimal);
    std::strcpy(gSeparators.group, sep.group);
    // Installed per input and cleared at the end of Run.
    vexa::SetNumberSeparatorSource([] { return gSeparators; });

    switch (rng.Below(3)) {
    case 0: {  // text to numbers, the same text in two encodings
        std::string text = Compose(rng, kNumberPieces, 8);
        SetCurrentInput("number: " + text);
        vexa::StringRef a(AsEncoding(text, VEXA_ENC_UTF8));
        uint32_t other = rng.Pick(kEncodings);
        vexa::StringRef b(AsEncoding(text, other));
        RefWatch w;
        w.Add(a.get());
        double va = StringVal(a.get()), ca = runCDbl(a.get());
        int64_t la = runCLong(a.get());
        w.Check("Val, CDbl and CLong");
        // Only a converted copy that still holds the same text must agree.
        if (WellFormedUTF8(text) && Utf8Of(b.get()) == text) {
            FUZZ_CHECK(SameNumber(va, StringVal(b.get())), "Val reads the same text alike in any encoding");
            FUZZ_CHECK(SameNumber(ca, runCDbl(b.get())), "CDbl reads the same text alike in any encoding");
            FUZZ_CHECK(la == runCLong(b.get()), "CLong reads the same text alike in any encoding");
        }
        break;
    }
    case 1: {  // Format
        std::string pattern = Compose(rng, kFormatPieces, 6);
        double value = Value(rng);
        SetCurrentInput("format: " + pattern + "\nvalue bits: " + std::to_string(value));
        // One pattern in three goes in as UTF-16, the rest as UTF-8.
        uint32_t encoding = rng.OneIn(3) ? VEXA_ENC_UTF16 : VEXA_ENC_UTF8;
        vexa::StringRef p(AsEncoding(pattern, encoding));
        RefWatch w;
        w.Add(p.get());
        vexa::StringRef out(StringFormat(value, p.get()));
        w.Check("Format");
        // Each pattern character gives at most a number (at most a few
        // hundred digits with its separators) or itself.
        FUZZ_CHECK(vexa::StringLength(out.get()) <= 2000 + 8 * pattern.size(), "Format's result stays bounded");
        if (WellFormedUTF8(pattern)) {
            std::string text = Utf8Of(out.get());
            FUZZ_CHECK(WellFormedUTF8(text), "Format of a well-formed pattern is well-formed: " + text);
            // The raw bytes are checked as well only when the result itself is stored as UTF-8.
            if (vexa::StringEncoding(out.get()) == VEXA_ENC_UTF8)
                FUZZ_CHECK(WellFormedUTF8(BytesOf(out.get())), "Format's UTF-8 result is well-formed");
        }
        break;
    }
    default: {  // escapes
        std::string text = Compose(rng, kEscapePieces, 10);
        SetCurrentInput("escapes: " + text);
        uint32_t encoding = rng.Pick(kEncodings);
        // The same bytes are labelled with a random encoding; the round trip must still give them
        // back byte for byte.
        vexa::StringRef s(vexa::StringCreate(text.data(), uint32_t(text.size()), encoding));
        RefWatch w;
        w.Add(s.get());
        vexa::StringRef encoded(EncodeBackslashEscapeString(s.get()));
        vexa::StringRef decoded(DecodeBackslashEscapeString(encoded.get()));
        FUZZ_CHECK(BytesOf(decoded.get()) == text, "an escaped text decodes to its bytes");
        // Decoding the unescaped text directly also meets broken escapes such as "\xZZ" or a lone
        // trailing backslash.
        vexa::StringRef raw(DecodeBackslashEscapeString(s.get()));
        FUZZ_CHECK(vexa::StringLength(raw.get()) <= text.size(), "decoding never lengthens");
        // All three results are released before w.Check, so only references the escape functions
        // left behind remain.
        encoded = vexa::StringRef(), decoded = vexa::StringRef(), raw = vexa::StringRef();
        w.Check("the escape functions");
        break;
    }
    }
    // Leaves no separator source installed once Run returns.
    vexa::SetNumberSeparatorSource(nullptr);
}

}  // namespace

const Target kNumberTarget{"number", Run};

}  // namespace fuzz
