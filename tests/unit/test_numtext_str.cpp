// Str of every numeric type, Currency text and the Hex/Oct/Bin families.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "test_numtext_support.h"

using vexa_test::Take;
using vexa_test::TakeEncoding;

namespace {

struct DoubleCase {
    double value;
    const char *text;
};

// In these rows, values from 0.00001 to 1000000 print in fixed notation, rounded to at most seven
// digits with trailing zeros dropped (3.14159265 gives 3.141593, 0.000012345678 gives 0.0000123).
// Larger or smaller values print a mantissa with six decimals and an exponent that keeps its sign
// but drops leading zeros.
TEST(NumtextStr, DoubleFollowsTheSevenDigitRule) {
    const DoubleCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {0.5, "0.5"},
        {123.456, "123.456"},
        {-2.5, "-2.5"},
        {3.14159265, "3.141593"},
        {1000000.0, "1000000"},  // the last fixed value keeps its zeros
        {999999.96, "1000000"},  // rounds up inside the fixed form
        {0.00001, "0.00001"},
        {0.000012345678, "0.0000123"},
        {1000001.0, "1.000001e+6"},
        {1234567.0, "1.234567e+6"},
        {-1234567.0, "-1.234567e+6"},
        {12345678.0, "1.234568e+7"},
        {0.000001234, "1.234000e-6"},  // trailing mantissa zeros stay
        {1e10, "1.000000e+10"},        // only leading exponent zeros go
        {1e300, "1.000000e+300"},
        {-1e-300, "-1.000000e-300"},
        {5e-324, "4.940656e-324"},
        {1.7976931348623157e308, "1.797693e+308"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const DoubleCase &c : cases) {
        EXPECT_EQ(Take(StringStrDouble(c.value)), c.text) << c.value;
    }
    // Str of a double answers plain ASCII text.
    EXPECT_EQ(TakeEncoding(StringStrDouble(1.5)), VEXA_ENC_ASCII);
}

// A Single is converted to double before the seven-digit rounding: 0.1f widens to
// 0.100000001490116, which rounds to 0.1000000 and prints as 0.1. 16777216 (2^24) goes past
// 1000000, so it takes the exponent form.
TEST(NumtextStr, SingleIsWidenedFirst) {
    const struct {
        float value;
        const char *text;
    } cases[] = {
        {0.1f, "0.1"},  // 0.100000001490116 before rounding
        {3.3f, "3.3"},
        {-0.0f, "0"},
        {16777216.0f, "1.677722e+7"},
    };
    for (const auto &c : cases) EXPECT_EQ(Take(StringStrSingle(c.value)), c.text) << c.value;
}

// A std::function lets calls of different signatures share one table; what labels a failing row.
struct CallCase {
    const char *what;
    std::function<VexaString *()> call;
    const char *text;
};

// Each width prints its full range, including the most negative value, whose magnitude does not
// fit the signed type itself (128 for Int8, 2^63 for Int64). Every result is ASCII.
TEST(NumtextStr, IntegersAtTheirLimits) {
    const CallCase cases[] = {
        {"Int8 min", [] { return StringStrInt8(-128); }, "-128"},
        {"Int8 max", [] { return StringStrInt8(127); }, "127"},
        {"UInt8 max", [] { return StringStrUInt8(255); }, "255"},
        {"Int16 min", [] { return StringStrInt16(-32768); }, "-32768"},
        {"UInt16 max", [] { return StringStrUInt16(65535); }, "65535"},
        {"Int32 zero", [] { return StringStrInt32(0); }, "0"},
        {"Int32 min", [] { return StringStrInt32(INT32_MIN); }, "-2147483648"},
        {"UInt32 max", [] { return StringStrUInt32(UINT32_MAX); }, "4294967295"},
        {"Int64 min", [] { return StringStrInt64(INT64_MIN); }, "-9223372036854775808"},
        {"Int64 max", [] { return StringStrInt64(INT64_MAX); }, "9223372036854775807"},
        {"UInt64 max", [] { return StringStrUInt64(UINT64_MAX); }, "18446744073709551615"},
    };
    for (const CallCase &c : cases) {
        VexaString *s = c.call();
        EXPECT_EQ(vexa::StringEncoding(s), VEXA_ENC_ASCII) << c.what;
        EXPECT_EQ(Take(s), c.text) << c.what;
    }
}

// Currency is an int64 count of ten-thousandths. It prints as the integer part, then, when the
// remainder is not zero, a point and the remainder's four digits with trailing zeros dropped:
// 125000 splits into 12 and 5000, giving 12.5, and 1 gives 0.0001. INT64_MAX has nineteen digits,
// more than a double keeps, so these rows fail if the value passes through a double.
TEST(NumtextStr, CurrencyIsExactTenThousandths) {
    const struct {
        int64_t value;
        const char *text;
    } cases[] = {
        {125000, "12.5"},
        {1, "0.0001"},
        {-1, "-0.0001"},
        {0, "0"},
        {10000, "1"},
        {-125000, "-12.5"},
        {123456789, "12345.6789"},
        {1234567890000, "123456789"},
        // Beyond a double's digits: every digit still shows.
        {INT64_MAX, "922337203685477.5807"},
        {INT64_MIN, "-922337203685477.5808"},
    };
    for (const auto &c : cases) EXPECT_EQ(Take(StringStrCurrency(c.value)), c.text) << c.value;
}

TEST(NumtextPattern, DigitsOfTheBitPatternAtTheArgumentsWidth) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CallCase cases[] = {
        {"Hex Int16 -2", [] { return RuntimeHexInt16(-2); }, "FFFE"},
        {"Hex Int8 -1", [] { return RuntimeHexInt8(-1); }, "FF"},
        {"Hex -1", [] { return RuntimeHex(-1); }, "FFFFFFFF"},
        {"Hex 0", [] { return RuntimeHex(0); }, "0"},
        {"Hex 255", [] { return RuntimeHex(255); }, "FF"},
        {"Hex UInt8 171", [] { return RuntimeHexUInt8(171); }, "AB"},
        {"Hex UInt16", [] { return RuntimeHexUInt16(0x0F00); }, "F00"},
        {"Hex UInt32", [] { return RuntimeHexUInt32(0xDEADBEEFu); }, "DEADBEEF"},
        {"Hex Int64 -1", [] { return RuntimeHexInt64(-1); }, "FFFFFFFFFFFFFFFF"},
        {"Hex UInt64", [] { return RuntimeHexUInt64(0x123456789ABCDEF0ull); }, "123456789ABCDEF0"},
        {"Hex Double truncates", [] { return RuntimeHexDouble(-1.9); }, "FFFFFFFF"},
        {"Hex Single truncates", [] { return RuntimeHexSingle(255.9f); }, "FF"},
        {"Hex Double out of range", [] { return RuntimeHexDouble(1e10); }, "80000000"},
        {"Hex Double NaN", [nan] { return RuntimeHexDouble(nan); }, "80000000"},
        {"Oct 8", [] { return RuntimeOct(8); }, "10"},
        {"Oct -1", [] { return RuntimeOct(-1); }, "37777777777"},
        {"Oct Int8 -1", [] { return RuntimeOctInt8(-1); }, "377"},
        {"Oct UInt8", [] { return RuntimeOctUInt8(8); }, "10"},
        {"Oct Int16 -1", [] { return RuntimeOctInt16(-1); }, "177777"},
        {"Oct UInt16", [] { return RuntimeOctUInt16(65535); }, "177777"},
        {"Oct UInt32", [] { return RuntimeOctUInt32(511); }, "777"},
        {"Oct Int64 -1", [] { return RuntimeOctInt64(-1); }, "1777777777777777777777"},
        {"Oct UInt64", [] { return RuntimeOctUInt64(64); }, "100"},
        {"Oct Double", [] { return RuntimeOctDouble(9.99); }, "11"},
        {"Oct Single", [] { return RuntimeOctSingle(-1.5f); }, "37777777777"},
        {"Bin 0", [] { return RuntimeBin(0); }, "0"},
        {"Bin 5", [] { return RuntimeBin(5); }, "101"},
        {"Bin Int8 -128", [] { return RuntimeBinInt8(-128); }, "10000000"},
        {"Bin UInt8", [] { return RuntimeBinUInt8(255); }, "11111111"},
        {"Bin Int16 -1", [] { return RuntimeBinInt16(-1); }, "1111111111111111"},
        {"Bin UInt16", [] { return RuntimeBinUInt16(2); }, "10"},
        {"Bin UInt32", [] { return RuntimeBinUInt32(0x80000000u); }, "10000000000000000000000000000000"},
        {"Bin Int64 min", [] { return RuntimeBinInt64(INT64_MIN); },
         "1000000000000000000000000000000000000000000000000000000000000000"},
        {"Bin UInt64 max", [] { return RuntimeBinUInt64(UINT64_MAX); },
         "1111111111111111111111111111111111111111111111111111111111111111"},
        {"Bin Double", [] { return RuntimeBinDouble(6.7); }, "110"},
        {"Bin Single", [] { return RuntimeBinSingle(3.0f); }, "11"},
    };
    // Every family answers ASCII digits; the encoding is checked before the text is compared.
    for (const CallCase &c : cases) {
        VexaString *s = c.call();
        EXPECT_EQ(vexa::StringEncoding(s), VEXA_ENC_ASCII) << c.what;
        EXPECT_EQ(Take(s), c.text) << c.what;
    }
}

}  // namespace
