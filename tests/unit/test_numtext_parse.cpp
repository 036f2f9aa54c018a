// Val, CDbl and CLong: radix prefixes, the decimal grammar, the locale's
// separators and text that is no number at all.
#include <cmath>
#include <limits>

#include "test_numtext_support.h"

using vexa_test::FixedSeparators;
using vexa_test::Text;

namespace {

struct ValCase {
    const char *text;
    double value;
};

TEST(NumtextVal, RadixPrefixesAndDecimalText) {
    const double inf = std::numeric_limits<double>::infinity();
    const ValCase cases[] = {
        {"&hFF", 255},
        {"&HfF", 255},
        {"&h1 2", 18},  // other characters are skipped, not ends
        {"&hFFFFFFFF", -1},
        {"&h100000001", 1},  // 32 bits, wrapping
        {"&hz", 35},         // every letter is a hexadecimal digit
        {"&o17", 15},
        {"&O19", 1},  // "9" is skipped
        {"&b101", 5},
        {"&B1x1", 3},
        {"&b102", 2},
        {"&x12", 0},
        {"&", 0},
        {"&h", 0},
        {"", 0},
        {"  -1.5e2xyz", -150},
        {"\t\r\n 7", 7},
        {"12abc", 12},
        {"1,000", 1},
        {"abc", 0},
        {"+3", 3},
        {"- 3", 0},
        {"-.5", -0.5},
        {".5", 0.5},
        {".", 0},
        {"1.5D3", 1500},
        {"2d-1", 0.2},
        {"1e", 1},  // a marker without digits is not an exponent
        {"1e+", 1},
        {"0.1", 0.1},
        {"123456789012345678", 123456789012345678.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0},
    };
    for (const ValCase &c : cases) {
        vexa::StringRef s(Text(c.text));
        EXPECT_EQ(StringVal(s.get()), c.value) << '"' << c.text << '"';
    }
}

TEST(NumtextVal, Utf16TextIsReadAsUtf8) {
    FixedSeparators separators(".", ",");  // CDbl reads the locale's
    const uint16_t units[] = {'4', '2', '.', '5', 'x'};
    vexa::StringRef wide(vexa::StringCreateWide(units, 5));
    EXPECT_EQ(StringVal(wide.get()), 42.5);
    EXPECT_EQ(runCDbl(wide.get()), 42.5);
    EXPECT_EQ(runCLong(wide.get()), 42);
}

// In a double-byte code page a trail byte can be an ASCII letter: the
// Shift_JIS full-width "\xEF\xBC\x91" is 0x82 0x50, and 0x50 is "P", a
// digit of hexadecimal text here.  The text reads as its characters do.
TEST(NumtextVal, DoubleByteTrailBytesAreNoDigits) {
    FixedSeparators separators(".", ",");
    const struct {
        const char *utf8;
        double value;
    } cases[] = {
        {"&h1\xEF\xBC\x91", 1},             // full-width 1: trail byte "P"
        {"&hA\xE3\x82\xA2" "B", 10 * 16 + 11},  // katakana A: 0x83 0x41, trail byte "A"
    };
    for (const auto &c : cases) {
        vexa::StringRef utf8(Text(c.utf8));
        vexa::StringRef sjis(vexa::ConvertString(utf8.get(), VEXA_ENC_CODEPAGE(932)));
        ASSERT_GT(vexa::StringLength(sjis.get()), 0u) << c.utf8;
        EXPECT_EQ(StringVal(utf8.get()), c.value) << c.utf8;
        EXPECT_EQ(StringVal(sjis.get()), c.value) << c.utf8 << " in Shift_JIS";
        EXPECT_EQ(runCDbl(sjis.get()), c.value) << c.utf8 << " in Shift_JIS";
    }
}

TEST(NumtextCDbl, LocaleSeparatorsAreCleanedFirst) {
    const struct {
        const char *decimal, *group, *text;
        uint32_t encoding;
        double value;
    } cases[] = {
        {".", ",", "1,234.5", VEXA_ENC_UTF8, 1234.5},
        {".", ",", "1,2,3", VEXA_ENC_UTF8, 123},
        {".", ",", "&hF,F", VEXA_ENC_UTF8, 255},
        {",", ".", "1.234,5", VEXA_ENC_UTF8, 1234.5},
        {",", ".", "3,25", VEXA_ENC_UTF8, 3.25},
        {",", "\xC2\xA0", "1\xC2\xA0" "234,5", VEXA_ENC_UTF8, 1234.5},
        {",", "\xC2\xA0", "1\xA0" "234,5", VEXA_ENC_CODEPAGE(1252), 1234.5},
        {".", "", "1,5", VEXA_ENC_UTF8, 1},  // no group separator: nothing removed
        {".", ",", "", VEXA_ENC_UTF8, 0},
        {".", ",", "abc", VEXA_ENC_UTF8, 0},
    };
    for (const auto &c : cases) {
        FixedSeparators separators(c.decimal, c.group);
        vexa::StringRef s(c.text[0] ? Text(c.text, c.encoding) : nullptr);
        EXPECT_EQ(runCDbl(s.get()), c.value) << '"' << c.text << '"';
    }
}

TEST(NumtextCLong, BasesSignAndTheFirstMisfit) {
    const struct {
        const char *text;
        int64_t value;
    } cases[] = {
        {"&b101", 5},
        {"12z4", 12},
        {"12a", 12},  // "a" is no decimal digit
        {"", 0},
        {"-42", -42},
        {"&hff", 255},
        {"&HFFFFFFFFFFFFFFFF", -1},  // 64 bits
        {"&h1g", 1},
        {"&o777", 511},
        {"&o78", 7},
        {"&b12", 1},
        {"&", 0},
        {"&x1", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"4294967296", 4294967296LL},
        {"1.9", 1},
        {"abc", 0},
    };
    for (const auto &c : cases) {
        vexa::StringRef s(c.text[0] ? Text(c.text) : nullptr);
        EXPECT_EQ(runCLong(s.get()), c.value) << '"' << c.text << '"';
    }
}

}  // namespace
