// Replacing, fields, splitting and joining; case, title case, trimming,
// escapes, StrComp; the table of global functions.
#include <gtest/gtest.h>

#include <string>

#include "process/exports.h"
#include "strfunc_test_support.h"
#include "unit_support.h"
#include "values/arrays_support.h"
#include "values/global_functions.h"
#include "values/strfunc_text.h"

using namespace strfunc_test;
using vexa::StringRef;

namespace {

// One replace row; source, find and replacement are all made in Make's default encoding.
struct ReplaceCase {
    VexaString *(*fn)(VexaString *, VexaString *, VexaString *);
    std::string source, find, replacement, expected;
};

// Replace changes only the first match and ReplaceAll every match; both fold case, while the B
// forms match bytes exactly. Scanning resumes after each match in the source. In "aaa",
// ReplaceAllB of "aa" takes bytes 1 and 2 and leaves a lone "a" that cannot match. An empty find
// or an empty source changes nothing.
TEST(StringReplace, FirstAllAndByteForms) {
    const ReplaceCase cases[] = {
        {StringReplace, "Hello hello", "HELLO", "bye", "bye hello"},
        {StringReplaceAll, "Hello hello", "HELLO", "bye", "bye bye"},
        {StringReplaceB, "Hello hello", "hello", "bye", "Hello bye"},
        {StringReplaceAllB, "Hello hello", "HELLO", "bye", "Hello hello"},
        {StringReplaceAllB, "aaa", "aa", "b", "ba"},            // scans on after the replacement
        {StringReplaceAll, "aaa", "a", "aa", "aaaaaa"},         // never rescans what it wrote
        {StringReplaceAll, "a-b-c", "-", "", "abc"},
        {StringReplaceAll, "abc", "", "x", "abc"},
        {StringReplaceAll, "", "a", "x", ""},
        {StringReplace, "abc", "x", "y", "abc"},
        {StringReplaceAll, "Caf\xC3\xA9 CAF\xC3\x89", "caf\xC3\xA9", "tea", "tea tea"},
    };
    for (const ReplaceCase &c : cases) {
        StringRef s = Make(c.source), f = Make(c.find), r = Make(c.replacement);
        StringRef out(c.fn(s.get(), f.get(), r.get()));
        EXPECT_EQ(Text(out.get()), c.expected) << c.source << " / " << c.find;
    }
}

// With nothing to replace, the source string itself comes back rather than a copy.
TEST(StringReplace, NoMatchSharesTheSource) {
    StringRef s = Make("abc"), f = Make("z"), r = Make("y");
    StringRef out(StringReplaceAll(s.get(), f.get(), r.get()));
    EXPECT_EQ(out.get(), s.get());
}

TEST(StringReplace, EncodingsMeetAsInConcatenation) {
    // cp1252 source, UTF-8 find and replacement: the result is UTF-8 text.
    StringRef s = Make("caf\xE9 au lait", kCP1252), f = Make("AU"), r = Make("\xE2\x86\x92");
    // The case-folding match takes "au" for "AU", and the cp1252 é comes out as two UTF-8 bytes.
    StringRef out(StringReplace(s.get(), f.get(), r.get()));
    ASSERT_NE(out.get(), nullptr);
    EXPECT_EQ(Utf8(out.get()), "caf\xC3\xA9 \xE2\x86\x92 lait");

    // UTF-16 source, ASCII replacement: stays UTF-16.
    StringRef w = Wide("a,b"), comma = Make(",", kASCII), dash = Make("-", kASCII);
    // The ASCII find and replacement are joined into the UTF-16 text, which keeps its encoding.
    StringRef wout(StringReplaceAll(w.get(), comma.get(), dash.get()));
    EXPECT_EQ(wout.get()->encoding, kUTF16);
    EXPECT_EQ(Utf8(wout.get()), "a-b");
}

// CountFields and NthField fold case; the B forms match bytes. An empty source has no fields, an
// empty separator gives one field (the whole text), and an n of 0 or past the count gives empty
// text. In the last row the folding separator also matches each é, so "étéÉté" splits into "",
// "t", "", "t", "" (five fields). The byte form splits only at É, into "été" and "té".
TEST(StringFields, CountAndNth) {
    struct Case {
        std::string source, separator;
        // count and countB are the field counts; nth and nthB are field n from each form.
        int32_t count, countB;
        int32_t n;
        std::string nth, nthB;
    } cases[] = {
        {"", ",", 0, 0, 1, "", ""},
        {"abc", "", 1, 1, 1, "abc", "abc"},
        {"abc", "", 1, 1, 2, "", ""},
        {"a,b,,c", ",", 4, 4, 2, "b", "b"},
        {"a,b,,c", ",", 4, 4, 3, "", ""},
        {"a,b,,c", ",", 4, 4, 4, "c", "c"},
        {"a,b,,c", ",", 4, 4, 5, "", ""},
        {"a,b,,c", ",", 4, 4, 0, "", ""},
        {"aXbxc", "x", 3, 2, 2, "b", "c"},
        {"a::b::c", "::", 3, 3, 3, "c", "c"},
        {",", ",", 2, 2, 2, "", ""},
        {"\xC3\xA9t\xC3\xA9\xC3\x89t\xC3\xA9", "\xC3\x89", 5, 2, 2, "t", "t\xC3\xA9"},
    };
    for (const Case &c : cases) {
        StringRef s = Make(c.source), sep = Make(c.separator);
        EXPECT_EQ(StringCountFields(s.get(), sep.get()), c.count) << c.source << " / " << c.separator;
        EXPECT_EQ(StringCountFieldsB(s.get(), sep.get()), c.countB) << c.source << " / " << c.separator;
        StringRef nth(StringNthField(s.get(), sep.get(), c.n)), nthB(StringNthFieldB(s.get(), sep.get(), c.n));
        EXPECT_EQ(Text(nth.get()), c.nth) << c.source << " #" << c.n;
        EXPECT_EQ(Text(nthB.get()), c.nthB) << c.source << " #" << c.n;
    }
}

// Gathers an array's items as byte strings from index 0 up to the upper bound. An empty array
// reports -1 and gives no items.
std::vector<std::string> Items(VexaObject *array) {
    std::vector<std::string> out;
    for (int32_t i = 0; i <= vexa::StringArrayUpperBound(array); ++i)
        out.push_back(Text(vexa::StringArrayItem(array, i)));
    return out;
}

// UTF-16 "aÈb" (61 00 C8 00 62 00) against finds of one byte C8: Chr(200),
// tagged unknown and so joined with UTF-16 as it stands, and LeftB of
// UTF-16 text, which keeps the encoding.  Neither holds a whole code unit,
// so the case-insensitive forms find nothing; the B forms match the byte.
TEST(StringFields, FindShorterThanACodeUnit) {
    StringRef source = Wide("a\xC3\x88" "b"), wideE = Wide("\xC3\x88"), x = Wide("x");
    const struct {
        const char *name;
        StringRef find;
    } finds[] = {
        {"Chr(200)", StringRef(StringChr(200))},
        {"LeftB of UTF-16", StringRef(StringLeft(wideE.get(), 1))},
    };
    // whole is the source's UTF-16 bytes, which is the expected single field when nothing matches.
    const std::string whole = Text(source.get());
    for (const auto &f : finds) {
        SCOPED_TRACE(f.name);
        VexaString *s = source.get(), *find = f.find.get();
        // Both finds must be the lone byte \xC8 for the rest to test what the comment above
        // describes.
        ASSERT_EQ(Text(find), "\xC8");
        EXPECT_EQ(StringInStr(1, s, find), 0);
        EXPECT_EQ(StringInStr(2, s, find), 0);
        EXPECT_EQ(StringDBCSInStr(1, s, find), 0);
        // With no match, field 1 is the whole text and field 2 does not exist at all.
        StringRef first(StringNthField(s, find, 1)), second(StringNthField(s, find, 2));
        EXPECT_EQ(Text(first.get()), whole);
        EXPECT_EQ(second.get(), nullptr);
        StringRef once(StringReplace(s, find, x.get()));
        // An unmatched replace returns the very same string object.
        EXPECT_EQ(once.get(), s);
        EXPECT_EQ(StringCountFields(s, find), 1);
        StringRef all(StringReplaceAll(s, find, x.get()));
        EXPECT_EQ(all.get(), s);
        // Split returns an array object, which the test releases with RuntimeUnlockObject.
        VexaObject *parts = StringSplit(s, find);
        EXPECT_EQ(Items(parts), std::vector<std::string>{whole});
        RuntimeUnlockObject(parts);

        // The byte form sees 61 00 C8 00 62 00, so C8 is byte 3, and it splits the text into "a\0"
        // and "\0b\0".
        EXPECT_EQ(StringInStrB(1, s, find), 3);
        EXPECT_EQ(StringCountFieldsB(s, find), 2);
        StringRef byteField(StringNthFieldB(s, find, 2));
        EXPECT_EQ(Text(byteField.get()), std::string("\0b\0", 3));
    }

    // Brought to UTF-8 text, the half unit converts to nothing: an empty
    // separator, so one field and nothing replaced.
    StringRef utf8 = Make("a,b"), half(StringLeft(wideE.get(), 1));
    EXPECT_EQ(StringCountFields(utf8.get(), half.get()), 1);
    StringRef replaced(StringReplaceAll(utf8.get(), half.get(), x.get()));
    EXPECT_EQ(replaced.get(), utf8.get());
    VexaObject *parts = StringSplit(utf8.get(), half.get());
    EXPECT_EQ(Items(parts), std::vector<std::string>{"a,b"});
    RuntimeUnlockObject(parts);
}

// A find or separator that has no form in the source's encoding (a lone
// UTF-8 lead byte, a character Shift_JIS lacks) matches nothing, as InStr
// finds nothing: its lossy conversion, "?", must not match the source's
// own question marks.
TEST(StringFields, FindWithNoFormInTheSourceEncodingMatchesNothing) {
    // Converted to Shift_JIS, "a?b?c" holds real question marks that a lossy "?" from the find
    // would hit.
    StringRef source(vexa::ConvertString(Make("a?b?c").get(), kSJIS)), x = Make("x");
    ASSERT_EQ(vexa::StringEncoding(source.get()), kSJIS);
    for (const char *find : {"\xC3", "\xE2\x82\xAC"}) {
        StringRef f = Make(find);
        ASSERT_EQ(StringInStr(1, source.get(), f.get()), 0) << find;
        StringRef once(StringReplace(source.get(), f.get(), x.get())), all(StringReplaceAll(source.get(), f.get(), x.get()));
        EXPECT_EQ(Text(once.get()), "a?b?c") << find;
        EXPECT_EQ(Text(all.get()), "a?b?c") << find;
        StringRef onceB(StringReplaceB(source.get(), f.get(), x.get()));
        EXPECT_EQ(Text(onceB.get()), "a?b?c") << find;
        EXPECT_EQ(StringCountFields(source.get(), f.get()), 1) << find;
        // The byte forms must refuse the unconvertible find as well, not only the folding ones.
        EXPECT_EQ(StringCountFieldsB(source.get(), f.get()), 1) << find;
        StringRef second(StringNthField(source.get(), f.get(), 2));
        // With a single field, field 2 is null.
        EXPECT_EQ(second.get(), nullptr) << find;
        VexaObject *parts = StringSplit(source.get(), f.get());
        EXPECT_EQ(Items(parts), std::vector<std::string>{"a?b?c"}) << find;
        RuntimeUnlockObject(parts);
    }
}

// Ill-formed UTF-16 (lone surrogates) meeting a replacement of another
// encoding: matches are those found in the text as it stands, so a
// U+FFFD find does not match the replacement character the lone surrogate
// would become in UTF-8; a real match is replaced and the rest converted.
TEST(StringReplace, IllFormedSourceMatchesAsItStands) {
    constexpr uint32_t kUTF16 = VEXA_ENC_UTF16;
    // Code units are written as raw byte pairs, low byte first, as "a" followed by a zero byte
    // shows.
    const std::string loneHigh("\x00\xD8", 2), replacementChar("\xFD\xFF", 2);
    StringRef source = Make("a" + std::string(1, '\0') + loneHigh + "b" + std::string(1, '\0'), kUTF16);
    StringRef absent = Make(replacementChar, kUTF16), present = Make(Units("b"), kUTF16), x = Make("x");
    // The replacement character's units are not among the source bytes, so any match the replace
    // forms reported would have to come from converting the source first.
    ASSERT_EQ(StringInStrB(1, source.get(), absent.get()), 0);
    // All four forms, byte and folding alike, must agree: no change for the absent find, and for
    // "b" one replacement with the rest converted to UTF-8.
    for (auto fn : {StringReplaceB, StringReplaceAllB, StringReplace, StringReplaceAll}) {
        StringRef out(fn(source.get(), absent.get(), x.get()));
        EXPECT_EQ(out.get(), source.get());
        StringRef replaced(fn(source.get(), present.get(), x.get()));
        EXPECT_EQ(Utf8(replaced.get()), "a\xEF\xBF\xBDx");
    }
}

// Split keeps empty fields and Join puts the separator between every pair, so "a,B,,c" comes back
// as "a-B--c". The folding split at "b" matches "B"; the byte split finds nothing and returns the
// whole text as one item.
TEST(StringSplitJoin, SplitThenJoin) {
    StringRef s = Make("a,B,,c"), comma = Make(","), b = Make("b"), dash = Make("-");
    VexaObject *fields = StringSplit(s.get(), comma.get());
    EXPECT_EQ(Items(fields), (std::vector<std::string>{"a", "B", "", "c"}));
    StringRef joined(StringJoin(fields, dash.get()));
    EXPECT_EQ(Text(joined.get()), "a-B--c");
    RuntimeUnlockObject(fields);

    VexaObject *byB = StringSplit(s.get(), b.get());
    EXPECT_EQ(Items(byB), (std::vector<std::string>{"a,", ",,c"}));
    RuntimeUnlockObject(byB);
    VexaObject *byBExact = StringSplitB(s.get(), b.get());
    EXPECT_EQ(Items(byBExact), (std::vector<std::string>{"a,B,,c"}));
    RuntimeUnlockObject(byBExact);

    // A null source gives an empty array with upper bound -1, and joining an empty or null array
    // gives null.
    VexaObject *none = StringSplit(nullptr, comma.get());
    EXPECT_EQ(vexa::StringArrayUpperBound(none), -1);
    StringRef empty(StringJoin(none, dash.get()));
    EXPECT_EQ(empty.get(), nullptr);
    RuntimeUnlockObject(none);
    EXPECT_EQ(StringJoin(nullptr, dash.get()), nullptr);
}

// Elements may share one long record: the summed length is checked before
// anything is copied, and a join no record can hold is the empty string.
TEST(StringSplitJoin, JoinTooLongForARecordIsEmpty) {
    // In the second case, two items of 0x80000000 and one comma sum to 0x100000001, which no
    // 32-bit length holds.
    ClaimedRecord nearlyLongest(0xFFFFFFE0), half(0x80000000), longSeparator(0xFFFFFFF0);
    StringRef small = Make("abcdefgh"), comma = Make(",");
    const struct {
        const char *name;
        std::vector<VexaString *> items;
        VexaString *separator;
    } cases[] = {
        {"past the longest record", {nearlyLongest.get(), small.get()}, comma.get()},
        {"past 32 bits", {half.get(), half.get()}, comma.get()},
        {"separator past the longest record", {small.get(), small.get()}, longSeparator.get()},
    };
    for (const auto &c : cases) {
        VexaObject *array = vexa::NewStringArray();
        for (VexaString *item : c.items) vexa::StringArrayAppend(array, item);
        // Each case must give null from Join.
        VexaString *joined = StringJoin(array, c.separator);
        EXPECT_EQ(joined, nullptr) << c.name;
        RuntimeUnlockString(joined);
        RuntimeUnlockObject(array);
    }
}

// A non-ASCII UTF-8 element brings the whole join to UTF-8. The cp1252 é becomes two bytes, the
// null element joins as empty text (leaving "||"), and the ASCII parts pass through as they are.
TEST(StringSplitJoin, JoinBringsElementsToOneEncoding) {
    VexaObject *array = vexa::NewStringArray();
    StringRef latin = Make("caf\xE9", kCP1252), utf8 = Make("\xE2\x82\xAC"), ascii = Make("x", kASCII);
    vexa::StringArrayAppend(array, latin.get());
    vexa::StringArrayAppend(array, nullptr);
    vexa::StringArrayAppend(array, utf8.get());
    vexa::StringArrayAppend(array, ascii.get());
    StringRef sep = Make("|", kASCII);
    StringRef joined(StringJoin(array, sep.get()));
    ASSERT_NE(joined.get(), nullptr);
    EXPECT_EQ(joined.get()->encoding, kUTF8);
    EXPECT_EQ(Text(joined.get()), "caf\xC3\xA9||\xE2\x82\xAC|x");
    RuntimeUnlockObject(array);

    // Numbers are no strings: nothing to join, and nothing read as one.
    VexaObject *numbers = CreateArray(1, 0, 3);
    EXPECT_EQ(StringJoin(numbers, sep.get()), nullptr);
    RuntimeUnlockObject(numbers);
}

// One case row: fn is applied to text made in encoding, and the result must keep that encoding.
struct CaseCase {
    VexaString *(*fn)(VexaString *);
    std::string text;
    uint32_t encoding;
    std::string expected;
};

// Title case raises the first letter of each word and lowers the rest. Only white space starts a
// word, including a tab and the multi-byte spaces of the third title row; "-", "(" and "." do not,
// so "wORLD-foo" becomes "World-foo" and "x.y" keeps its "y". In Shift_JIS, the pair 83 61 begins
// a word but has no case, and its trail byte "a" stays; the "A" after it is lowered.
TEST(StringCase, UpperLowerTitle) {
    const CaseCase cases[] = {
        {StringUCase, "h\xC3\xA9llo w\xC3\xB6rld 1!", kUTF8, "H\xC3\x89LLO W\xC3\x96RLD 1!"},
        {StringLCase, "\xC3\x89T\xC3\x89 \xD0\x96", kUTF8, "\xC3\xA9t\xC3\xA9 \xD0\xB6"},
        {StringUCase, "\xF0\x9F\x98\x80x", kUTF8, "\xF0\x9F\x98\x80X"},
        {StringUCase, "a\xFF" "b", kUTF8, "A\xFF" "B"},  // a malformed byte passes through
        // UTF-8 of ASCII characters only maps byte by byte: changes from the
        // start, from the middle, none; non-ASCII after ASCII.
        {StringLCase, "Hello WORLD 1!", kUTF8, "hello world 1!"},
        {StringLCase, "abc xyZ", kUTF8, "abc xyz"},
        {StringUCase, "ABC@[`{", kUTF8, "ABC@[`{"},
        {StringLCase, "ABC\xC3\x89", kUTF8, "abc\xC3\xA9"},
        {StringUCase, "caf\xE9", kCP1252, "CAF\xC9"},
        {StringLCase, "CAF\xC9", kCP1252, "caf\xE9"},
        {StringUCase, "ab\xE9", kASCII, "AB\xE9"},
        {StringUCase, "\x83\x61" "a", kSJIS, "\x83\x61" "A"},  // the trail byte stays
        {StringTitleCase, "hello   wORLD-foo bar", kUTF8, "Hello   World-foo Bar"},
        {StringTitleCase, "\xC3\xA9lan\tvITAL", kUTF8, "\xC3\x89lan\tVital"},
        {StringTitleCase, "a\xC2\xA0" "b\xE3\x80\x80" "c", kUTF8, "A\xC2\xA0" "B\xE3\x80\x80" "C"},
        {StringTitleCase, "(abc) x.y", kUTF8, "(abc) X.y"},
        {StringTitleCase, "\xE9T\xC9 ABC", kCP1252, "\xC9t\xE9 Abc"},
        {StringTitleCase, "ab \x83\x61" "A", kSJIS, "Ab \x83\x61" "a"},
    };
    for (const CaseCase &c : cases) {
        StringRef s = Make(c.text, c.encoding);
        StringRef out(c.fn(s.get()));
        EXPECT_EQ(Text(out.get()), c.expected) << c.text;
        ASSERT_NE(out.get(), nullptr);
        EXPECT_EQ(out.get()->encoding, c.encoding) << c.text;
    }
    // Null text gives null back.
    EXPECT_EQ(StringUCase(nullptr), nullptr);
    EXPECT_EQ(StringTitleCase(nullptr), nullptr);
    // Text the change leaves as it is comes back as the same string.
    for (uint32_t encoding : {kUTF8, kCP1252}) {
        StringRef lower = Make("lower case 1", encoding);
        StringRef same(StringLCase(lower.get()));
        EXPECT_EQ(same.get(), lower.get()) << encoding;
    }
}

// UTF-16 text keeps its encoding through case changes. Title case raises only the h and w, leaving
// é and ö as they were.
TEST(StringCase, UTF16) {
    StringRef s = Wide("h\xC3\xA9llo w\xC3\xB6rld");
    StringRef up(StringUCase(s.get())), title(StringTitleCase(s.get()));
    EXPECT_EQ(up.get()->encoding, kUTF16);
    EXPECT_EQ(Utf8(up.get()), "H\xC3\x89LLO W\xC3\x96RLD");
    EXPECT_EQ(Utf8(title.get()), "H\xC3\xA9llo W\xC3\xB6rld");
}

// Each encoding has its own set of spaces: ASCII only bytes 9 to 13 and 32, cp1252 its no-break
// space \xA0 as well, and UTF-8 several multi-byte spaces but not the zero-width character. A
// cp1252 result comes back as UTF-8, so "\xA0caf\xE9 " trimmed on both sides is "caf\xC3\xA9".
TEST(StringTrim, WhiteSpaceSets) {
    struct Case {
        std::string text;
        uint32_t encoding;
        std::string both, left, right;
        // resultEncoding is checked only on the result trimmed on both sides.
        uint32_t resultEncoding;
    } cases[] = {
        {" \t abc \r\n", kASCII, "abc", "abc \r\n", " \t abc", kASCII},
        {"\xE3\x80\x80" "a b\xC2\xA0\xE2\x80\xA8", kUTF8, "a b", "a b\xC2\xA0\xE2\x80\xA8", "\xE3\x80\x80" "a b",
         kUTF8},
        {"\xC2\x85x\xE1\x9A\x80", kUTF8, "x", "x\xE1\x9A\x80", "\xC2\x85x", kUTF8},
        {"\xE2\x80\x8Bx", kUTF8, "\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx", kUTF8},  // zero width: no space
        {"   ", kUTF8, "", "", "", kUTF8},
        {"\xA0" "caf\xE9 ", kCP1252, "caf\xC3\xA9", "caf\xC3\xA9 ", "\xC2\xA0" "caf\xC3\xA9", kUTF8},
        {"\xA0x", kASCII, "\xA0x", "\xA0x", "\xA0x", kASCII},  // ASCII: only 9-13 and 32
    };
    for (const Case &c : cases) {
        StringRef s = Make(c.text, c.encoding);
        StringRef both(runTrim(s.get())), left(runLTrim(s.get())), right(runRTrim(s.get()));
        EXPECT_EQ(Text(both.get()), c.both) << c.text;
        EXPECT_EQ(Text(left.get()), c.left) << c.text;
        EXPECT_EQ(Text(right.get()), c.right) << c.text;
        if (both.get()) EXPECT_EQ(both.get()->encoding, c.resultEncoding) << c.text;
    }
}

// Trimming UTF-16 text keeps it UTF-16. Text with no spaces at either end comes back as the same
// object, and null gives null.
TEST(StringTrim, UTF16AndSharing) {
    StringRef w = Wide("\xE2\x80\x83 ab \xE3\x80\x80");
    StringRef t(runTrim(w.get()));
    EXPECT_EQ(t.get()->encoding, kUTF16);
    EXPECT_EQ(Utf8(t.get()), "ab");
    StringRef plain = Make("abc");
    StringRef same(runTrim(plain.get()));
    EXPECT_EQ(same.get(), plain.get());
    EXPECT_EQ(runTrim(nullptr), nullptr);
}

// TrimText itself takes only UTF-8, UTF-16 and ASCII. On cp1252 text it prints a failure condition
// on standard output, which the test captures and searches; the temporary StringRef takes whatever
// string comes back.
TEST(StringTrim, PrimitiveRefusesOtherEncodings) {
    StringRef s = Make(" x ", kCP1252);
    std::string out = vexa_test::CapturedStdout([&] { StringRef(vexa::TrimText(s.get(), true, true)); });
    EXPECT_NE(out.find("Failure Condition: theStr.Encoding() == kEncodingUTF8 or theStr.Encoding() == "
                       "kEncodingUTF16 or theStr.Encoding() == kEncodingASCII"),
              std::string::npos)
        << out;
}

// Encoding writes tab, quote, backslash and the other C escapes by name, and every other control
// or non-ASCII byte as \x with two uppercase hex digits. Decoding each escaped form gives back the
// plain bytes.
TEST(BackslashEscapes, EncodeAndDecode) {
    struct Case {
        std::string plain, escaped;
    } cases[] = {
        {"a\tb\"c\\", "a\\tb\\\"c\\\\"},
        {"\a\b\n\v\f\r'?", "\\a\\b\\n\\v\\f\\r\\'\\?"},
        {std::string("\x01\x7F\x00", 3), "\\x01\\x7F\\x00"},
        {"caf\xC3\xA9", "caf\\xC3\\xA9"},
        {"plain text", "plain text"},
    };
    for (const Case &c : cases) {
        StringRef s = Make(c.plain), e = Make(c.escaped);
        StringRef enc(EncodeBackslashEscapeString(s.get())), dec(DecodeBackslashEscapeString(e.get()));
        EXPECT_EQ(Text(enc.get()), c.escaped);
        EXPECT_EQ(Text(dec.get()), c.plain) << c.escaped;
    }
}

// Decoding counts a letter's hex value on past F, so "\x4g" is 4 × 16 + 16 = 80, "P", and "\x!1"
// is 0 × 16 + 1. Escapes that cannot be read are copied through unchanged.
TEST(BackslashEscapes, DecodeOddInput) {
    struct Case {
        std::string escaped, plain;
    } cases[] = {
        {"\\x41\\x6a", "Aj"},
        {"\\x4g", "P"},            // letters count on past F: g is 16
        {"\\x!1", "\x01"},         // a first character that is no digit counts 0
        {"\\x4!z", "\x04z"},       // a second one that is none: the first alone
        {"\\q", "\\q"},            // unknown escapes are kept as written
        {"end\\", "end\\"},        // so is a backslash at the very end
        {"\\x4", "\\x4"},          // and a cut-off hexadecimal escape
    };
    for (const Case &c : cases) {
        StringRef e = Make(c.escaped);
        StringRef dec(DecodeBackslashEscapeString(e.get()));
        EXPECT_EQ(Text(dec.get()), c.plain) << c.escaped;
    }
}

// The 256 bytes are tagged unknown so no conversion touches them. Encoding must leave only
// printable ASCII, 0x20 to 0x7E, and decoding must give every byte back in order.
TEST(BackslashEscapes, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    StringRef s = Make(all, kUnknown);
    StringRef enc(EncodeBackslashEscapeString(s.get()));
    for (unsigned char c : Text(enc.get())) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
    StringRef dec(DecodeBackslashEscapeString(enc.get()));
    EXPECT_EQ(Text(dec.get()), all);
}

// Results are -1, 0 or 1. Mode 0 compares unsigned bytes, so "a" (0x61) is above "B" (0x42), and a
// shorter prefix sorts first. Mode 1 keeps letter case but compares UTF-8 by code point and cp1252
// by the locale's order, where "a" comes before "B".
TEST(StringStrCompare, Modes) {
    struct Case {
        std::string a;
        uint32_t ea;
        std::string b;
        uint32_t eb;
        int32_t mode, expected;
    } cases[] = {
        {"", kUTF8, "a", kUTF8, 0, -1},
        {"a", kUTF8, "", kUTF8, 1, 1},
        {"ab", kUTF8, "aB", kUTF8, 0, 1},
        {"a\xE9", kUnknown, "ab", kUnknown, 0, 1},  // unsigned bytes
        {"ab", kUTF8, "abc", kUTF8, 0, -1},
        {"abc", kUTF8, "abc", kASCII, 0, 0},
        {"abc", kUTF8, "ABC", kUTF8, 1, 1},          // letter case counts
        {"abc", kUTF8, "abc", kUTF8, 1, 0},
        {"\xC3\xA9", kUTF8, "z", kUTF8, 1, 1},       // code points
        {"z", kUTF8, "\xC3\xA9", kUTF8, 1, -1},
        {"ab", kUTF8, "abc", kUTF8, 1, -1},
        {"a", kCP1252, "B", kCP1252, 1, -1},         // the locale's order, not bytes
        {"a", kCP1252, "B", kCP1252, 0, 1},
    };
    for (const Case &c : cases) {
        StringRef a = Make(c.a, c.ea), b = Make(c.b, c.eb);
        EXPECT_EQ(StringStrCompare(a.get(), b.get(), c.mode), c.expected)
            << c.a << " vs " << c.b << " mode " << c.mode;
    }
    // A string compared with itself gives 0.
    StringRef s = Make("x");
    EXPECT_EQ(StringStrCompare(s.get(), s.get(), 1), 0);
    // Mode 1 also compares across encodings: UTF-16 "abc" sorts before UTF-8 "abd".
    StringRef w = Wide("abc"), u = Make("abd");
    EXPECT_EQ(StringStrCompare(w.get(), u.get(), 1), -1);
}

// Lookup ignores letter case ("leftb", "MID"). Plain names bind to the DBCS character entry points
// and B names to the byte ones. form picks the variant: for Mid, 0 gives the two-argument entry
// point and 1 the three-argument one. Left has no form 1, so that entry point is null.
TEST(GlobalFunctions, NamesBindToEntryPoints) {
    RuntimeInitExternalClasses();  // start-up registration fills the table
    struct Case {
        const char *name;
        int form;
        const char *entry;
    } cases[] = {
        {"Left", 0, "StringDBCSLeft"},   {"leftb", 0, "StringLeft"},    {"Mid", 0, "StringDBCSMid2"},
        {"MID", 1, "StringDBCSMid3"},    {"MidB", 1, "StringMid3"},     {"Len", 0, "StringDBCSLen"},
        {"LenB", 0, "StringLen"},        {"Chr", 0, "StringDBCSChr"},   {"InStr", 0, "StringInStr"},
        {"InStrB", 0, "StringInStrB"},   {"Uppercase", 0, "StringUCase"}, {"Titlecase", 0, "StringTitleCase"},
        {"StrComp", 0, "StringStrCompare"}, {"Trim", 0, "runTrim"},     {"Join", 0, "StringJoin"},
        {"Val", 0, "StringVal"},         {"CountFieldsB", 0, "StringCountFieldsB"},
    };
    for (const Case &c : cases) {
        const vexa::GlobalFunction *fn = vexa::FindGlobalFunction(c.name);
        ASSERT_NE(fn, nullptr) << c.name;
        EXPECT_STREQ(vexa::GlobalFunctionEntryPoint(*fn, c.form), c.entry) << c.name;
    }
    EXPECT_EQ(vexa::FindGlobalFunction("NoSuchFunction"), nullptr);
    EXPECT_EQ(vexa::GlobalFunctionEntryPoint(*vexa::FindGlobalFunction("Left"), 1), nullptr);
    const vexa::GlobalFunction *left = vexa::FindGlobalFunction("Left");
    // byteForms holds the byte entry points even under the plain name, and methodForm holds the
    // string-first form.
    EXPECT_STREQ(left->byteForms[0], "StringLeft");
    EXPECT_STREQ(vexa::FindGlobalFunction("InStr")->methodForm, "StringExtendsInStr");
}

// For every listed function, each filled slot among the two byte and two character entry points,
// and the method form if present, must have a binding export; empty slots are skipped.
TEST(GlobalFunctions, StringFunctionEntryPointsAreExported) {
    vexa::RegisterGlobalFunctions();
    for (const char *name : {"Left", "LeftB", "Right", "RightB", "Mid", "MidB", "Len", "LenB", "Asc", "AscB",
                             "Chr", "ChrB", "InStr", "InStrB", "Replace", "ReplaceAll", "ReplaceB",
                             "ReplaceAllB", "CountFields", "CountFieldsB", "NthField", "NthFieldB", "Split",
                             "SplitB", "Join", "Uppercase", "Lowercase", "Titlecase", "StrComp", "Trim",
                             "LTrim", "RTrim"}) {
        const vexa::GlobalFunction *fn = vexa::FindGlobalFunction(name);
        ASSERT_NE(fn, nullptr) << name;
        for (const char *const *forms : {fn->byteForms, fn->characterForms})
            for (int i = 0; i < 2; ++i)
                if (forms[i]) EXPECT_NE(vexa::FindExportForBinding(forms[i]), nullptr) << forms[i];
        if (fn->methodForm) EXPECT_NE(vexa::FindExportForBinding(fn->methodForm), nullptr) << fn->methodForm;
    }
}

}  // namespace
