// String comparisons (the byte forms and RuntimeStringCompare) and the
// Unicode case table behind them.
#include <gtest/gtest.h>

#include <string>

#include "strings/string_case_table.h"
#include "strings/string_records.h"

using vexa::StringRef;

namespace {

// Table-driven tests for the byte comparisons, their no-case forms, RuntimeStringCompare and the
// UTF-16 case mapping. Each row names two texts with encoding tags and an expected sign. The loop
// builds both records with Make, compares in both orders and expects the reversed call to give the
// negated sign, so every row also checks antisymmetry. Records are held by StringRef, and several
// checks expect refCount to stay 1 after a comparison, even when the two encodings differ.
constexpr uint32_t kASCII = VEXA_ENC_ASCII;
constexpr uint32_t kUTF8 = VEXA_ENC_UTF8;
constexpr uint32_t kUTF16 = VEXA_ENC_UTF16;
constexpr uint32_t kUnknown = VEXA_ENC_UNKNOWN;
constexpr uint32_t kCP1252 = VEXA_ENC_CODEPAGE(1252);
constexpr uint32_t kCP1258 = VEXA_ENC_CODEPAGE(1258);

// Builds a record of the raw bytes with the given tag and gives ownership to a StringRef; empty
// bytes give a null record, which the empty rows rely on.
StringRef Make(const std::string &bytes, uint32_t encoding) {
    return StringRef(vexa::StringCreate(bytes.data(), uint32_t(bytes.size()), encoding));
}

// Copies the UTF-16 units as bytes in memory order, two per unit, so u"ab" becomes a 4-byte record
// text.
std::string Units(std::u16string units) {
    return std::string(reinterpret_cast<const char *>(units.data()), units.size() * 2);
}

// Collapses a comparison result to -1, 0 or 1 because the rows give only the sign, e.g. Sign(-37)
// is -1 and Sign(12) is 1.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// One comparison row: two byte texts with their encoding tags; rows with empty text use tag 0
// because the record is null anyway.
struct CompareCase {
    const char *name;
    std::string a;
    uint32_t encA;
    std::string b;
    uint32_t encB;
    int expected;  // sign of the result
};

// --- byte comparisons ---------------------------------------------------------

const CompareCase kCaseSensitive[] = {
    {"equal", "abc", kASCII, "abc", kASCII, 0},
    {"b above B", "ab", kASCII, "aB", kASCII, 1},
    {"equal lengths compare unsigned", "a\xE9", kCP1252, "ab", kCP1252, 1},
    {"different lengths compare signed", "a\xE9", kCP1252, "abc", kCP1252, -1},
    {"prefix is less", "ab", kASCII, "abc", kASCII, -1},
    {"longer is greater", "abc", kASCII, "ab", kASCII, 1},
    {"empty counts as ASCII", "", 0, "a", kASCII, -1},
    {"both empty", "", 0, "", 0, 0},
    {"converted to a common encoding", Units(u"ab"), kUTF16, "ab", kUTF8, 0},
    {"unknown is compared as bytes", Units(u"ab"), kUTF16, "ab", kUnknown, -1},
    {"letter case matters", "abc", kASCII, "ABC", kASCII, 1},
};

// Two regimes show here: with equal lengths only ASCII letters fold and a zero byte ends the
// comparison, while different lengths fold high bytes too and compare signed, so 0x8A against 0x80
// gives 1 but 0x8A against 0x80z gives -1.
const CompareCase kCaseInsensitive[] = {
    {"letter case ignored", "abc", kASCII, "ABC", kASCII, 0},
    {"equal lengths end at a zero byte", std::string("a\0x", 3), kASCII, std::string("A\0y", 3), kASCII, 0},
    {"equal lengths fold ASCII only", "\x8A", kUnknown, "\x80", kUnknown, 1},
    {"different lengths fold high bytes", "\x8A", kUnknown, "\x80z", kUnknown, -1},
    {"0xF5 folds to I", "\xF5", kUnknown, "iz", kUnknown, -1},
    {"folded prefix is less", "ab", kASCII, "ABC", kASCII, -1},
    {"folded bytes compare signed", "a\xE9", kUnknown, "abc", kUnknown, -1},
    {"converted to a common encoding", Units(u"AB"), kUTF16, "ab", kUTF8, 0},
};

TEST(StringCompareBytes, CaseSensitive) {
    for (const CompareCase &c : kCaseSensitive) {
        SCOPED_TRACE(c.name);
        StringRef a = Make(c.a, c.encA), b = Make(c.b, c.encB);
        // Both orders are checked, so a comparison that is right one way but not the other fails.
        EXPECT_EQ(Sign(vexa::StringCompareBytes(a.get(), b.get())), c.expected);
        EXPECT_EQ(Sign(vexa::StringCompareBytes(b.get(), a.get())), -c.expected);
    }
}

TEST(StringCompareBytes, CaseInsensitive) {
    for (const CompareCase &c : kCaseInsensitive) {
        SCOPED_TRACE(c.name);
        StringRef a = Make(c.a, c.encA), b = Make(c.b, c.encB);
        EXPECT_EQ(Sign(vexa::StringCompareBytesNoCase(a.get(), b.get())), c.expected);
        EXPECT_EQ(Sign(vexa::StringCompareBytesNoCase(b.get(), a.get())), -c.expected);
        // StringEqualsNoCase must agree with the no-case comparison returning zero for every row,
        // so the two entry points cannot drift apart.
        EXPECT_EQ(vexa::StringEqualsNoCase(a.get(), b.get()), c.expected == 0);
    }
}

// A UTF-16 record against a windows-1252 one takes the common-encoding path, and both counts must
// still read 1 afterwards.
TEST(StringCompareBytes, OperandsKeepTheirCounts) {
    StringRef a = Make(Units(u"x"), kUTF16), b = Make("x", kCP1252);
    vexa::StringCompareBytes(a.get(), b.get());
    EXPECT_EQ(a.get()->refCount, 1);
    EXPECT_EQ(b.get()->refCount, 1);
}

TEST(StringEqualsNoCase, AgainstCString) {
    EXPECT_TRUE(vexa::StringEqualsNoCase(Make("Dictionary", kUTF8).get(), "DICTIONARY"));
    EXPECT_FALSE(vexa::StringEqualsNoCase(Make("Dictionary", kUTF8).get(), "Dictionar"));
    // A null record is the empty string, so it equals the empty C string.
    EXPECT_TRUE(vexa::StringEqualsNoCase(nullptr, ""));
    // The C string also matches a UTF-16 record, so the comparison looks past the two-byte units
    // rather than comparing raw bytes.
    EXPECT_TRUE(vexa::StringEqualsNoCase(Make(Units(u"Name"), kUTF16).get(), "NAME"));
}

// --- RuntimeStringCompare --------------------------------------------------------

const CompareCase kRuntimeCompares[] = {
    {"UTF-8 letter case ignored", "abc", kUTF8, "ABC", kUTF8, 0},
    {"UTF-8 prefix is less", "ab", kUTF8, "abc", kUTF8, -1},
    {"empty is less", "", 0, "a", kUTF8, -1},
    {"both empty", "", 0, "", 0, 0},
    {"UTF-8 folds beyond ASCII", "\xC3\xA9t\xC3\xA9", kUTF8, "\xC3\x89T\xC3\x89", kUTF8, 0},
    {"UTF-8 folded code points compare unsigned", "\xC3\xA9", kUTF8, "z", kUTF8, 1},
    {"UTF-8 three-byte code points", "\xE2\x82\xAC", kUTF8, "\xC3\xA9", kUTF8, 1},
    {"UTF-8 Cyrillic case pair", "\xD0\xB9", kUTF8, "\xD0\x99", kUTF8, 0},
    {"ASCII joins UTF-8", "ABC", kASCII, "abd", kUTF8, -1},
    // A lead byte cut off by the end of the text: only the bytes there are
    // read, so U+0003 against U+0003 then more text.
    {"UTF-8 walk stops at the end", "\xC3", kUTF8, "\x03x", kUTF8, -1},
    {"UTF-16 letter case ignored", Units(u"ab\u00FF"), kUTF16, Units(u"AB\u0178"), kUTF16, 0},
    {"UTF-16 fewer units is less", Units(u"ab"), kUTF16, Units(u"ABc"), kUTF16, -1},
    {"UTF-16 first difference decides", Units(u"b"), kUTF16, Units(u"Aa"), kUTF16, 1},
    {"UTF-16 + windows-1252 compares as UTF-16", Units(u"\u00E9"), kUTF16, "\xC9", kCP1252, 0},
    {"locale comparison, letter case ignored", "abc", kASCII, "ABC", kASCII, 0},
    {"locale comparison, less", "abc", kCP1252, "ABD", kCP1252, -1},
    {"locale comparison, greater", "b", kCP1252, "A", kCP1252, 1},
    // Precomposed and decomposed e-acute (windows-1258 has a combining
    // acute): equal to the locale, so the unit count decides.
    {"locale-equal texts: fewer units is less", "\xE9", kCP1258, "e\xEC", kCP1258, -1},
    {"locale comparison across code pages", "\xE9", kCP1252, "\xC3\xA9", kUnknown, 1},
};

// Unlike the byte forms, RuntimeStringCompare is checked for exactly -1, 0 or 1, and counts are
// checked only for non-null records since empty rows give null.
TEST(RuntimeStringCompare, Cases) {
    for (const CompareCase &c : kRuntimeCompares) {
        SCOPED_TRACE(c.name);
        StringRef a = Make(c.a, c.encA), b = Make(c.b, c.encB);
        EXPECT_EQ(RuntimeStringCompare(a.get(), b.get()), c.expected);
        EXPECT_EQ(RuntimeStringCompare(b.get(), a.get()), -c.expected);
        if (a.get()) EXPECT_EQ(a.get()->refCount, 1);
        if (b.get()) EXPECT_EQ(b.get()->refCount, 1);
    }
}

// The same record on both sides is equal even though its single byte is tagged unknown.
TEST(RuntimeStringCompare, SameRecordIsEqual) {
    StringRef s = Make("\xFF", kUnknown);
    EXPECT_EQ(RuntimeStringCompare(s.get(), s.get()), 0);
}

// --- the Unicode case table ---------------------------------------------------------

TEST(CaseTable, Pairs) {
    // An upper and lower form of one letter as UTF-16 units.
    struct Pair {
        uint16_t upper, lower;
    };
    // 0x0061 and 0x0461 share a hash bucket (units 1024 apart always do).
    const Pair pairs[] = {
        {0x0041, 0x0061}, {0x005A, 0x007A}, {0x00C9, 0x00E9}, {0x0178, 0x00FF}, {0x0399, 0x03B9},
        {0x0419, 0x0439}, {0x0460, 0x0461}, {0x1E00, 0x1E01}, {0xFF21, 0xFF41}, {0xFF3A, 0xFF5A},
    };
    // Each pair is checked four ways: both mappings, and each form staying itself under its own
    // case, so a table entry that works only one way fails.
    for (const Pair &p : pairs) {
        EXPECT_EQ(vexa::UnicodeUpper(p.lower), p.upper) << std::hex << p.lower;
        EXPECT_EQ(vexa::UnicodeLower(p.upper), p.lower) << std::hex << p.upper;
        EXPECT_EQ(vexa::UnicodeUpper(p.upper), p.upper) << std::hex << p.upper;
        EXPECT_EQ(vexa::UnicodeLower(p.lower), p.lower) << std::hex << p.lower;
    }
}

TEST(CaseTable, UnitsOutsideThePairsMapToThemselves) {
    // Digits, CJK, letters without a one-to-one partner (dotless i, sharp s,
    // final sigma), a unit in the same bucket as 'a', the extremes.
    for (uint16_t unit : {0x0031, 0x4E00, 0x0131, 0x00DF, 0x03C2, 0x0861, 0x0000, 0xFFFF}) {
        // 0x0861 is 2048 units above 'a' and shares its bucket; mapping it to itself shows the
        // lookup matches the whole unit, not just the bucket.
        EXPECT_EQ(vexa::UnicodeUpper(unit), unit) << std::hex << unit;
        EXPECT_EQ(vexa::UnicodeLower(unit), unit) << std::hex << unit;
    }
}

}  // namespace
