// Cutting, measuring and searching: byte and character positions, the
// out-of-range rules, and double-byte code page text.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "strfunc_test_support.h"
#include "strings/encoding_char_tables.h"

using namespace strfunc_test;
using vexa::StringRef;

namespace {

// Shift_JIS: "a", HIRAGANA A (82 A0), "b", and a katakana whose trail byte
// is the letter "a" (83 61): a byte-wise search or case map would hit it.
constexpr uint32_t kEucJP = 0x0920;

// Shift_JIS reads these six bytes as four characters, as the measuring table checks. Character
// cuts and DBCS searches count its positions 1 to 4, byte searches 1 to 6.
const std::string kSjisText = "a\x82\xA0" "b\x83\x61";

// One row of the cut table: fn is called on the source made in encoding, and expected holds the
// raw bytes of the result as Text reads them.
struct CutCase {
    const char *name;
    // Every cut function is held under StringMid3's three-argument shape, so the single-count
    // forms go through the wrappers below.
    VexaString *(*fn)(VexaString *, int32_t, int32_t);
    std::string source;
    uint32_t encoding;
    // a is the start or the count; b is the Mid3 count and is ignored by the wrappers.
    int32_t a, b;
    std::string expected;
};

// These wrappers drop the unused third argument. The DBCS ones count characters (code units for
// UTF-16), the others bytes. On "h\xC3\xA9llo", Mid2 from byte 3 splits the two-byte character,
// while DBCSMid2 from character 3 gives "llo".
VexaString *Left(VexaString *s, int32_t n, int32_t) { return StringLeft(s, n); }
VexaString *Right(VexaString *s, int32_t n, int32_t) { return StringRight(s, n); }
VexaString *Mid2(VexaString *s, int32_t n, int32_t) { return StringMid2(s, n); }
VexaString *DLeft(VexaString *s, int32_t n, int32_t) { return StringDBCSLeft(s, n); }
VexaString *DRight(VexaString *s, int32_t n, int32_t) { return StringDBCSRight(s, n); }
VexaString *DMid2(VexaString *s, int32_t n, int32_t) { return StringDBCSMid2(s, n); }

// Positions are 1-based, and a start below 1 eats into the count. Mid3 with start 0 and count 3
// covers positions 0 to 2, of which only 1 and 2 exist, so it gives "ab". Start -2 with count 3
// covers -2 to 0 and keeps nothing. The two-argument forms raise a low start to 1 and return the
// whole text.
TEST(StringCut, BytesAndCharacters) {
    // In the EUC-JP row, \xA4\xA2 and \x8E\xB1 are one character each, so characters 2 and 3 are
    // bytes 2 to 5. The UTF-16 "odd byte" source is cut to five bytes, so its third code unit is
    // one byte long, and DBCSMid2 from 3 still returns that byte.
    const CutCase cases[] = {
        {"Mid3 start 0", StringMid3, "abcdef", kUTF8, 0, 3, "ab"},
        {"Mid3 past end", StringMid3, "abcdef", kUTF8, 5, 10, "ef"},
        {"Mid3 start beyond", StringMid3, "abcdef", kUTF8, 7, 1, ""},
        {"Mid3 negative start eats count", StringMid3, "abcdef", kUTF8, -2, 3, ""},
        {"Mid3 INT_MIN start", StringMid3, "abcdef", kUTF8, INT_MIN, INT_MAX, ""},
        {"Mid3 zero count", StringMid3, "abcdef", kUTF8, 2, 0, ""},
        {"Mid2 past end", Mid2, "abc", kUTF8, 4, 0, ""},
        {"Mid2 start 0", Mid2, "abc", kUTF8, 0, 0, "abc"},
        {"Mid2 INT_MIN", Mid2, "abc", kUTF8, INT_MIN, 0, "abc"},
        {"Mid2 bytes of UTF-8", Mid2, "h\xC3\xA9llo", kUTF8, 3, 0, "\xA9llo"},
        {"Left", Left, "abc", kUTF8, 2, 0, "ab"},
        {"Left negative", Left, "abc", kUTF8, -1, 0, ""},
        {"Right", Right, "abcdef", kUTF8, 2, 0, "ef"},
        {"Right longer", Right, "abc", kUTF8, 9, 0, "abc"},
        {"DBCSLeft UTF-8", DLeft, "h\xC3\xA9llo", kUTF8, 2, 0, "h\xC3\xA9"},
        {"DBCSLeft 0", DLeft, "abc", kUTF8, 0, 0, ""},
        {"DBCSRight UTF-8", DRight, "h\xC3\xA9llo", kUTF8, 4, 0, "\xC3\xA9llo"},
        {"DBCSRight longer", DRight, "h\xC3\xA9", kUTF8, 5, 0, "h\xC3\xA9"},
        {"DBCSMid2 UTF-8", DMid2, "h\xC3\xA9llo", kUTF8, 3, 0, "llo"},
        {"DBCSMid2 below 1", DMid2, "h\xC3\xA9llo", kUTF8, -4, 0, "h\xC3\xA9llo"},
        {"DBCSMid3 UTF-8", StringDBCSMid3, "h\xC3\xA9llo", kUTF8, 2, 2, "\xC3\xA9l"},
        {"DBCSMid3 start 0", StringDBCSMid3, "h\xC3\xA9llo", kUTF8, 0, 3, "h\xC3\xA9"},
        {"DBCSMid3 past end", StringDBCSMid3, "abc", kUTF8, 4, 1, ""},
        {"DBCSMid3 count < 1", StringDBCSMid3, "abc", kUTF8, 1, 0, ""},
        {"DBCSMid3 Shift_JIS", StringDBCSMid3, kSjisText, kSJIS, 2, 2, "\x82\xA0" "b"},
        {"DBCSRight Shift_JIS", DRight, kSjisText, kSJIS, 1, 0, "\x83\x61"},
        {"DBCSMid3 EUC-JP", StringDBCSMid3, "a\xA4\xA2\x8E\xB1" "b", kEucJP, 2, 2, "\xA4\xA2\x8E\xB1"},
        {"DBCSLeft cp1252", DLeft, "caf\xE9!", kCP1252, 4, 0, "caf\xE9"},
        {"DBCSMid3 ASCII", StringDBCSMid3, "abcdef", kASCII, 3, 2, "cd"},
        // UTF-16 counts code units; "to the end" and huge counts must not
        // overflow on the way to a byte offset.
        {"DBCSMid2 UTF-16", DMid2, Units("abcdef"), kUTF16, 3, 0, Units("cdef")},
        {"DBCSMid2 UTF-16 start 2", DMid2, Units("abcdef"), kUTF16, 2, 0, Units("bcdef")},
        {"DBCSMid2 UTF-16 last", DMid2, Units("abcdef"), kUTF16, 6, 0, Units("f")},
        {"DBCSMid2 UTF-16 past end", DMid2, Units("abcdef"), kUTF16, 7, 0, ""},
        {"DBCSMid2 UTF-16 INT_MAX", DMid2, Units("abcdef"), kUTF16, INT_MAX, 0, ""},
        {"DBCSMid2 UTF-16 odd byte", DMid2, Units("abc").substr(0, 5), kUTF16, 3, 0, "c"},
        {"DBCSMid3 UTF-16 INT_MAX count", StringDBCSMid3, Units("abcdef"), kUTF16, 3, INT_MAX, Units("cdef")},
        {"DBCSMid3 UTF-16 INT_MIN start", StringDBCSMid3, Units("abcdef"), kUTF16, INT_MIN, INT_MAX, ""},
        {"DBCSLeft UTF-16 INT_MAX", DLeft, Units("abcdef"), kUTF16, INT_MAX, 0, Units("abcdef")},
        {"DBCSRight UTF-16 INT_MAX", DRight, Units("abcdef"), kUTF16, INT_MAX, 0, Units("abcdef")},
        {"DBCSMid2 UTF-8 start 2", DMid2, "h\xC3\xA9llo", kUTF8, 2, 0, "\xC3\xA9llo"},
        {"DBCSMid2 Shift_JIS", DMid2, kSjisText, kSJIS, 2, 0, "\x82\xA0" "b\x83\x61"},
    };
    for (const CutCase &c : cases) {
        StringRef s = Make(c.source, c.encoding);
        StringRef r(c.fn(s.get(), c.a, c.b));
        EXPECT_EQ(Text(r.get()), c.expected) << c.name;
        // A null result has no encoding to read. Any string that comes back must keep the source's
        // encoding, shared whole results included.
        if (r.get()) EXPECT_EQ(r.get()->encoding, c.encoding) << c.name;
    }
}

// Ill-formed UTF-8: continuation bytes with no lead before them are no
// character, for walking as for counting (InStr's positions count them so),
// so Right keeps the text's end.
TEST(StringCut, StrayContinuationBytesAreNoCharacters) {
    // length is the expected character count, right the count given to DBCSRight and rightText the
    // expected tail. With "\x80ab" the stray byte is not counted, so length is 2 and one character
    // from the right is "b".
    const struct {
        const char *text;
        int32_t length;
        int32_t right;
        const char *rightText;
    } cases[] = {
        {"\x80" "ab", 2, 1, "b"},
        {"\x80" "abc", 3, 2, "bc"},
        {"\x80\x80" "a,", 2, 1, ","},
    };
    for (const auto &c : cases) {
        StringRef s = Make(c.text);
        EXPECT_EQ(StringDBCSLen(s.get()), c.length) << c.text;
        StringRef right(StringDBCSRight(s.get(), c.right));
        EXPECT_EQ(Text(right.get()), c.rightText) << c.text;
    }
}

TEST(StringCut, UTF16CountsCodeUnits) {
    // Wide converts the UTF-8 text to UTF-16, so positions count code units, and Utf8 converts
    // results back for comparison.
    StringRef s = Wide("h\xC3\xA9llo");
    StringRef mid(StringDBCSMid3(s.get(), 2, 2));
    EXPECT_EQ(Utf8(mid.get()), "\xC3\xA9l");
    StringRef right(StringDBCSRight(s.get(), 3));
    EXPECT_EQ(Utf8(right.get()), "llo");
    EXPECT_EQ(StringDBCSLen(s.get()), 5);
    // StringLen counts bytes even here: five two-byte code units make 10.
    EXPECT_EQ(StringLen(s.get()), 10);
}

// A cut that covers the whole text returns the source string itself, so these rows compare
// pointers rather than text. StringMid2 from 1 and StringDBCSLeft of 10 both reach past the three
// characters.
TEST(StringCut, WholeResultsShareTheSource) {
    StringRef s = Make("abc");
    StringRef left(StringLeft(s.get(), 3)), mid(StringMid2(s.get(), 1)), dmid(StringDBCSMid2(s.get(), 1)),
        dleft(StringDBCSLeft(s.get(), 10));
    EXPECT_EQ(left.get(), s.get());
    EXPECT_EQ(mid.get(), s.get());
    EXPECT_EQ(dmid.get(), s.get());
    EXPECT_EQ(dleft.get(), s.get());
}

// Asc gives the first byte. DBCSAsc gives the first character's code: a code point for UTF-8, and
// for a Shift_JIS pair the lead byte times 256 plus the trail byte, 0x82 × 256 + 0xA0 = 0x82A0. A
// lead byte with nothing after it gives the byte alone.
TEST(StringMeasure, LengthsAndCodes) {
    struct Case {
        std::string text;
        uint32_t encoding;
        // len and asc are byte results; dbcsLen and dbcsAsc are character results.
        int32_t len, dbcsLen, asc, dbcsAsc;
    } cases[] = {
        {"", kUTF8, 0, 0, 0, 0},
        {"n\xC3\xA9", kUTF8, 3, 2, 'n', 'n'},
        {"\xC3\xA9t\xC3\xA9", kUTF8, 5, 3, 0xC3, 0xE9},
        {"\xE2\x82\xAC", kUTF8, 3, 1, 0xE2, 0x20AC},
        {"\xF0\x9F\x98\x80", kUTF8, 4, 1, 0xF0, 0x1F600},
        {"\xC3", kUTF8, 1, 1, 0xC3, 0xC3},  // cut off: the byte, not a made-up code point
        {"a\xA4\xA2\x8E\xB1" "b", kEucJP, 6, 4, 'a', 'a'},
        {kSjisText, kSJIS, 6, 4, 'a', 'a'},
        {"\x82\xA0" "b", kSJIS, 3, 2, 0x82, 0x82A0},
        {"\x82", kSJIS, 1, 1, 0x82, 0x82},  // a lead byte cut off at the end
        {"\xE9t\xE9", kCP1252, 3, 3, 0xE9, 0xE9},
        {"abc", kASCII, 3, 3, 'a', 'a'},
    };
    for (const Case &c : cases) {
        StringRef s = Make(c.text, c.encoding);
        EXPECT_EQ(StringLen(s.get()), c.len) << c.text;
        EXPECT_EQ(StringDBCSLen(s.get()), c.dbcsLen) << c.text;
        EXPECT_EQ(StringAsc(s.get()), c.asc) << c.text;
        EXPECT_EQ(StringDBCSAsc(s.get()), c.dbcsAsc) << c.text;
    }
    // For UTF-16 text, DBCSAsc reads the first code unit, here the converted character's code
    // point 0xE9.
    StringRef wide = Wide("\xC3\xA9x");
    EXPECT_EQ(StringDBCSAsc(wide.get()), 0xE9);
}

// The encoding tag follows the byte produced: below 0x80 is ASCII, anything higher is unknown.
// StringChr keeps only the low byte, so 0x141 gives 0x41, "A", and -1 gives 0xFF. StringDBCSChr
// writes a code above 0xFF as two bytes, high byte first.
TEST(StringMeasure, Chr) {
    struct Case {
        VexaString *(*fn)(int32_t);
        int32_t code;
        std::string bytes;
        uint32_t encoding;
    } cases[] = {
        {StringChr, 65, "A", kASCII},
        {StringChr, 0, std::string(1, '\0'), kASCII},
        {StringChr, 200, "\xC8", kUnknown},
        {StringChr, 0x141, "A", kASCII},    // the low byte only
        {StringChr, -1, "\xFF", kUnknown},  // tagged by the byte it is
        {StringDBCSChr, 97, "a", kASCII},
        {StringDBCSChr, 0xE9, "\xE9", kUnknown},
        {StringDBCSChr, 0x82A0, "\x82\xA0", kUnknown},
    };
    for (const auto &c : cases) {
        StringRef s(c.fn(c.code));
        EXPECT_EQ(Text(s.get()), c.bytes) << c.code;
        // The text check above can take a null result, but the encoding field can only be read
        // from a string, so a null stops the row here.
        ASSERT_NE(s.get(), nullptr);
        EXPECT_EQ(s.get()->encoding, c.encoding) << c.code;
    }
}

// fn takes the start, the text searched and the text sought. It returns a 1-based position, or 0
// when nothing is found.
struct SearchCase {
    int32_t (*fn)(int32_t, VexaString *, VexaString *);
    int32_t start;
    std::string source;
    uint32_t sourceEncoding;
    std::string find;
    uint32_t findEncoding;
    int32_t expected;
};

// An empty find in non-empty text returns the start as given, even 0, negative or past the end;
// the row with both texts empty gives 0. Otherwise a start below 1 searches from 1, and a start
// past the end finds nothing. InStr folds case and counts characters; InStrB matches bytes exactly
// and counts bytes. So "café" in "naïve café" is character 7 but byte 8, after the two-byte ï.
TEST(StringSearch, Positions) {
    const std::string naive = "na\xC3\xAFve caf\xC3\xA9";  // "naïve café"
    // The two texts are brought to one encoding before searching. A cp1252 "caf\xE9" and a UTF-8 É
    // meet at character 4, while ASCII text folds only a to z, so \xE9 and \xC9 stay different.
    const SearchCase cases[] = {
        {StringInStr, 1, "Hello", kUTF8, "LL", kUTF8, 3},
        {StringInStrB, 1, "Hello", kUTF8, "LL", kUTF8, 0},
        {StringInStrB, 1, "Hello", kUTF8, "ll", kUTF8, 3},
        {StringInStr, 0, "abc", kUTF8, "", kUTF8, 0},
        {StringInStr, -7, "abc", kUTF8, "", kUTF8, -7},
        {StringInStrB, 9, "abc", kUTF8, "", kUTF8, 9},
        {StringInStr, 1, "", kUTF8, "a", kUTF8, 0},
        {StringInStrB, 1, "", kUTF8, "", kUTF8, 0},
        {StringInStr, 2, "abcabc", kUTF8, "ABC", kUTF8, 4},
        {StringInStr, -3, "abcabc", kUTF8, "ABC", kUTF8, 1},
        {StringInStr, 7, "abcabc", kUTF8, "c", kUTF8, 0},
        {StringInStrB, 3, "abcabc", kUTF8, "abc", kUTF8, 4},
        {StringInStrB, INT_MIN, "abcabc", kUTF8, "bc", kUTF8, 2},
        {StringInStrB, 5, "abcabc", kUTF8, "bcx", kUTF8, 0},
        {StringInStrB, 7, "abcabc", kUTF8, "c", kUTF8, 0},
        {StringInStrB, 1, "ab", kUTF8, "abc", kUTF8, 0},
        // Characters, not bytes; case folding beyond ASCII.
        {StringInStr, 1, naive, kUTF8, "CAF\xC3\x89", kUTF8, 7},
        {StringInStr, 4, naive, kUTF8, "E", kUTF8, 5},
        {StringInStrB, 1, naive, kUTF8, "caf\xC3\xA9", kUTF8, 8},
        {StringDBCSInStr, 1, naive, kUTF8, "\xC3\x8F", kUTF8, 3},
        {StringInStr, 1, naive, kUTF8, "\xC3\x89", kUTF8, 10},
        {StringInStr, 1, "\x80\x80" "abc", kUTF8, "B", kUTF8, 2},  // stray continuation bytes are no characters
        // Encodings are joined first.
        {StringInStr, 1, "abc", kASCII, "B", kUTF8, 2},
        {StringInStr, 1, "caf\xE9", kCP1252, "\xC3\x89", kUTF8, 4},
        {StringInStr, 1, "CAF\xC9", kCP1252, "\xE9", kCP1252, 4},
        {StringInStr, 1, "x\xE9", kASCII, "\xC9", kASCII, 0},  // ASCII folds a-z only
        // Shift_JIS: the trail byte "a" of 83 61 is no match; the byte form
        // counts bytes, the DBCS form characters.
        {StringInStr, 1, "\x83\x61" "A", kSJIS, "a", kSJIS, 3},
        {StringDBCSInStr, 1, "\x83\x61" "A", kSJIS, "a", kSJIS, 2},
        {StringInStr, 1, kSjisText, kSJIS, "B", kSJIS, 4},
        {StringDBCSInStr, 1, kSjisText, kSJIS, "B", kSJIS, 3},
        {StringDBCSInStr, 3, kSjisText, kSJIS, "\x83\x61", kSJIS, 4},
        {StringInStr, 1, "\x82\xA0\x82\xA0", kSJIS, "\xA0\x82", kSJIS, 0},
    };
    for (const SearchCase &c : cases) {
        // Each row builds source and find in their own encodings, so the search itself has to join
        // them.
        StringRef s = Make(c.source, c.sourceEncoding), f = Make(c.find, c.findEncoding);
        EXPECT_EQ(c.fn(c.start, s.get(), f.get()), c.expected)
            << c.start << " '" << c.source << "' '" << c.find << "'";
    }
}

// Positions in UTF-16 text count code units, and UTF-8 and ASCII finds are converted to UTF-16.
// The method forms take the string first and the start second, so StringExtendsInStrB from 4
// misses "ll", which begins at 3.
TEST(StringSearch, UTF16AndMethodForms) {
    StringRef s = Wide("na\xC3\xAFve CAF\xC3\x89"), f = Make("caf\xC3\xA9"), ascii = Make("VE", kASCII);
    EXPECT_EQ(StringInStr(1, s.get(), f.get()), 7);
    EXPECT_EQ(StringInStr(1, s.get(), ascii.get()), 4);
    StringRef hello = Make("Hello"), ll = Make("ll");
    EXPECT_EQ(StringExtendsInStr(hello.get(), 1, ll.get()), 3);
    EXPECT_EQ(StringExtendsInStrB(hello.get(), 4, ll.get()), 0);
}

// A match at the very end of 100,000 bytes is at position 100001. The exact byte search misses the
// uppercase find.
TEST(StringSearch, LongTextFindsLastPosition) {
    std::string text(100000, 'a');
    text += "needle";
    StringRef s = Make(text), f = Make("NEEDLE"), exact = Make("needle");
    EXPECT_EQ(StringInStr(1, s.get(), f.get()), 100001);
    EXPECT_EQ(StringInStrB(1, s.get(), exact.get()), 100001);
    EXPECT_EQ(StringInStrB(1, s.get(), f.get()), 0);
}

// CharTableFor returns one table per encoding. leadByte flags bytes that start two-byte
// characters, upper and lower map single bytes, space flags white space, and order ranks bytes for
// sorting.
TEST(CharTables, LeadBytesOfDoubleByteCodePages) {
    const vexa::CharTable &sjis = vexa::CharTableFor(kSJIS);
    EXPECT_TRUE(sjis.hasLeadBytes);
    EXPECT_TRUE(sjis.leadByte[0x81]);
    EXPECT_TRUE(sjis.leadByte[0xE0]);
    EXPECT_FALSE(sjis.leadByte['A']);
    EXPECT_FALSE(sjis.leadByte[0xB1]);  // half-width katakana: one byte
    EXPECT_EQ(&vexa::CharTableFor(kSJIS), &sjis);  // built once

    const vexa::CharTable &latin = vexa::CharTableFor(kCP1252);
    EXPECT_FALSE(latin.hasLeadBytes);
    EXPECT_EQ(latin.upper[0xE9], 0xC9);
    EXPECT_EQ(latin.lower[0xC9], 0xE9);
    EXPECT_EQ(latin.upper['1'], '1');
    EXPECT_TRUE(latin.space[0xA0]);
    EXPECT_FALSE(latin.space['x']);
    EXPECT_LT(latin.order['a'], latin.order['b']);

    const vexa::CharTable &cyrillic = vexa::CharTableFor(VEXA_ENC_CODEPAGE(1251));
    EXPECT_EQ(cyrillic.upper[0xE0], 0xC0);  // а -> А in its own page, whatever the ANSI page
}

}  // namespace
