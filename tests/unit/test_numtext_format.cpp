// Format: placeholders, grouping, percent, scientific form, sections,
// escapes, the locale's separators and the encoding of the result.
#include <limits>

#include "platform/platform_locale.h"
#include "test_numtext_support.h"

using vexa_test::FixedSeparators;
using vexa_test::Take;
using vexa_test::TakeEncoding;
using vexa_test::Text;

namespace {

// An empty picture is passed as a null string rather than an empty one, so the null case can be
// reached through this helper; the picture is built in the requested encoding.
std::string Format(double value, const std::string &picture, uint32_t encoding = VEXA_ENC_UTF8) {
    vexa::StringRef format(picture.empty() ? nullptr : Text(picture, encoding));
    return Take(StringFormat(value, format.get()));
}

struct FormatCase {
    double value;
    const char *picture;
    const char *text;
};

TEST(NumtextFormat, PicturesWithPointAndComma) {
    // Pins "." as the decimal separator and "," as the group separator while this object lives, so
    // the expected text does not depend on the machine's locale.
    FixedSeparators separators(".", ",");
    // Traced examples: 1234.6 with "#,###" rounds to 1235 and groups as "1,235"; "0.0%" multiplies
    // by 100, so 0.256 gives 25.6%; 1234.5 with "0.00E+00" keeps two decimals of the mantissa
    // 1.2345, giving 1.23E+3.
    const FormatCase cases[] = {
        // grouping and placeholders
        {1234567, "#,##0.00", "1,234,567.00"},
        {5, "0,000", "0,005"},  // a written "0" counts before a separator
        {5, "#,###", "5"},
        {123, "#,##0.00", "123.00"},
        {1234, "#,##0", "1,234"},
        {1234.6, "#,###", "1,235"},
        {12345678.9, "#,##0.0", "12,345,678.9"},  // surplus digits at the first place
        {1e20, "#,##0", "100,000,000,000,000,000,000"},
        {1234567, "0", "1234567"},
        {0, "##0", "0"},
        {0.5, "#.##", "0.5"},
        {0.1234, "0.00", "0.12"},
        {2, "0.00", "2.00"},
        {5, "0.", "5."},
        {0.256, "0.0%", "25.6%"},
        {0.5, "0%", "50%"},
        // signs
        {-1.5, "0.00", "1.50"},  // no sign unless the picture asks
        {-1.5, "-0.00", "-1.50"},
        {0, "+0", "0"},
        {-0.0, "+0", "0"},
        {3, "+0", "+3"},
        {-3, "+0", "-3"},
        {3, "-0", "3"},
        // scientific
        {1234.5, "Scientific", "1.234500E+3"},
        {1234.5, "scientific", "1.234500E+3"},
        {-1234.5, "Scientific", "-1.234500E+3"},
        {1234.5, "0.00E+00", "1.23E+3"},  // exponent placeholders write nothing
        {1.5, "0.0E+0", "1.5E+0"},
        {1000, "0.00E+0", "1.00E+3"},
        {0.00012, "0.0E-0", "1.2E-4"},
        {12000, "0.0E-0", "1.2E4"},
        {12000, "0.0e+0", "1.2e+4"},
        {12000, "0.0E", "1.2E+4"},
        {1, "0E+0", "1E+0"},
        {1e100, "0.0E+0", "1.0E+100"},
        // literals and dropped characters
        {5, "$0", "5"},
        {5, "\\$0", "$5"},
        {5, "0\\e", "5e"},  // an escaped "e" is no exponent
        {5, "(0)", "(5)"},
        {5, "0 kg", "5"},
        {5, "0\\ \\k\\g", "5 kg"},
        {5, "0\\", "5"},
        // sections
        {0, "0.00;(0.00);\\z\\e\\r\\o", "zero"},
        {-2, "0;(0)", "(2)"},
        {-3, "0;-0", "-3"},
        {0, "0;(0)", "0"},  // zero without a third section uses the first
        {0, "0.0;(0.0)", "0.0"},
        {4, "0;(0);z", "4"},
        {-4, "0;(0);\\z", "(4)"},
        {-1234567, "#,##0;(#,##0)", "(1,234,567)"},
        {-4, "0;", ""},
        {5, "\\;0;x", ";5"},  // an escaped ";" separates nothing
        {-5, "0;-0;z;q", "-5"},
        {0, "0;a;\\z;\\q", "zq"},  // only two ";" count
    };
    for (const FormatCase &c : cases) {
        // Each failure names the value and the picture, since one table holds every case.
        EXPECT_EQ(Format(c.value, c.picture), c.text) << c.value << " \"" << c.picture << "\"";
    }
}

TEST(NumtextFormat, EmptyPictureAndValuesWithoutDigits) {
    FixedSeparators separators(".", ",");
    // A null picture gives a null result, not an empty string.
    EXPECT_EQ(StringFormat(5, nullptr), nullptr);
    EXPECT_EQ(Format(std::numeric_limits<double>::infinity(), "0.00"), "INF");
    EXPECT_EQ(Format(-std::numeric_limits<double>::infinity(), "0.00"), "-INF");
    EXPECT_EQ(Format(std::numeric_limits<double>::quiet_NaN(), "#,##0"), "NAN");
    // "%" multiplies by 100 first: -1e307 becomes -1e309, past the largest double, so the scaled
    // value is negative infinity.
    EXPECT_EQ(Format(-1e307, "0%"), "-INF");  // overflows when scaled
}

TEST(NumtextFormat, ExtremeValuesAndLongPictures) {
    FixedSeparators separators(".", ",");
    // 1e308 written in full needs 309 digits, and the picture "0" asks for no exponent form.
    std::string huge = Format(1e308, "0");
    EXPECT_EQ(huge.size(), 309u);
    EXPECT_EQ(huge.substr(0, 22), "1000000000000000010979");  // every digit of the double
    EXPECT_EQ(Format(-1.7976931348623157e308, "-0.0E+0"), "-1.8E+308");
    // 5e-324 is the smallest subnormal double, about 4.94e-324, so one decimal shows 4.9.
    EXPECT_EQ(Format(5e-324, "0.0E+0"), "4.9E-324");
    // 400 zero placeholders after the point give 400 decimals: "1.5" followed by 399 zeros, with
    // no cap on the picture's length.
    EXPECT_EQ(Format(1.5, "0." + std::string(400, '0')), "1.5" + std::string(399, '0'));
    // Three hundred optional digits add nothing to a one-digit value.
    EXPECT_EQ(Format(2, std::string(300, '#') + "0"), "2");
}

// Each scope installs its own separators and the same picture follows them, so the separators are
// read when StringFormat runs, not kept from an earlier call.
TEST(NumtextFormat, SeparatorsComeFromTheLocaleOnEveryCall) {
    {
        FixedSeparators german(",", ".");
        EXPECT_EQ(Format(1234567.5, "#,##0.00"), "1.234.567,50");
    }
    {
        FixedSeparators swiss(".", "'");
        EXPECT_EQ(Format(1234567.5, "#,##0.00"), "1'234'567.50");
    }
    // Multi-byte separators (a no-break space) make ASCII pictures UTF-8.
    FixedSeparators french(",", "\xC2\xA0");
    vexa::StringRef ascii(Text("#,##0.0", VEXA_ENC_ASCII));
    VexaString *result = StringFormat(1234.5, ascii.get());
    EXPECT_EQ(vexa::StringEncoding(result), VEXA_ENC_UTF8);
    // The two bytes C2 A0 stand where the group separator goes in 1234.5, and the decimal
    // separator comes out as a comma.
    EXPECT_EQ(Take(result), "1\xC2\xA0" "234,5");
    // ... and are converted into a single-byte picture's own encoding.
    vexa::StringRef western(Text("#,##0", VEXA_ENC_CODEPAGE(1252)));
    // In windows-1252 the no-break space is the single byte 0xA0, so the separator is written as
    // that one byte.
    EXPECT_EQ(Take(StringFormat(1234, western.get())), "1\xA0" "234");
}

// No FixedSeparators is in scope here, so this relies on each earlier one restoring the previous
// source when it is destroyed; the current separators must then equal the user locale's.
TEST(NumtextFormat, TheUserLocaleIsTheDefaultSource) {
    vexa::NumberSeparators current = vexa::CurrentNumberSeparators();
    vexa::platform::LocaleNumberSeparators locale = vexa::platform::UserLocaleNumberSeparators();
    EXPECT_EQ(current.decimal, locale.decimal);
    EXPECT_EQ(current.group, locale.group);
    EXPECT_FALSE(locale.decimal.empty());
}

// The result keeps the picture's encoding: an escaped non-ASCII character is copied in that
// encoding, and each UTF-16 row is six bytes, every character a low byte followed by a zero byte.
TEST(NumtextFormat, ResultCarriesThePicturesEncoding) {
    FixedSeparators separators(".", ",");
    const struct {
        const char *what;
        std::string picture;
        uint32_t encoding;
        std::string text;
    } cases[] = {
        {"ASCII", "0.0", VEXA_ENC_ASCII, "2.5"},
        {"UTF-8", "0.0", VEXA_ENC_UTF8, "2.5"},
        {"UTF-8 escaped character", "\\\xC3\xA9" "0.0", VEXA_ENC_UTF8, "\xC3\xA9" "2.5"},
        {"windows-1252 escaped byte", "\\\xE9" "0.0", VEXA_ENC_CODEPAGE(1252), "\xE9" "2.5"},
        {"UTF-16", std::string("0\0.\0" "0\0", 6), VEXA_ENC_UTF16, std::string("2\0.\0" "5\0", 6)},
    };
    for (const auto &c : cases) {
        vexa::StringRef picture(Text(c.picture, c.encoding));
        VexaString *result = StringFormat(2.5, picture.get());
        EXPECT_EQ(vexa::StringEncoding(result), c.encoding) << c.what;
        EXPECT_EQ(Take(result), c.text) << c.what;
    }
}

}  // namespace
