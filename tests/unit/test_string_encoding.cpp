// Encodings of strings: the join rule, the common encoding of two strings,
// concatenation across encodings and conversion.
#include <gtest/gtest.h>

#include <string>

#include "unit_support.h"
#include "strings/string_records.h"

using vexa::StringRef;
using vexa_test::CapturedStdout;
using vexa_test::ExpectedAssertion;

namespace {

// Tests for how two encoding tags join, how CommonEncoding brings two records to one encoding, how
// RuntimeAddString concatenates across encodings, and how ConvertString and its relatives convert.
// Each join row gives two results: the plain join, which is kUnknown when the bytes cannot simply
// be put together, and the target join, the encoding both sides convert to. CommonEncoding takes
// slots, so it can put a converted record in place of either operand; its rows also give the bytes
// each slot holds afterwards. Throughout, refCount staying 1 checks that conversions leave the
// operands' counts balanced.
constexpr uint32_t kASCII = VEXA_ENC_ASCII;
constexpr uint32_t kUTF8 = VEXA_ENC_UTF8;
constexpr uint32_t kUTF16 = VEXA_ENC_UTF16;
constexpr uint32_t kMacRoman = VEXA_ENC_MACROMAN;
constexpr uint32_t kUnknown = VEXA_ENC_UNKNOWN;
constexpr uint32_t kCP1252 = VEXA_ENC_CODEPAGE(1252);
constexpr uint32_t kCP1251 = VEXA_ENC_CODEPAGE(1251);
// Behaves as a UTF-16 tag in the join and 7-bit rules yet differs from kUTF16: joined with ASCII
// it targets UTF-8, where kUTF16 with ASCII targets UTF-16.
constexpr uint32_t kUTF16Other = 0x0103;  // another member of the UTF-16 family

StringRef Make(const std::string &bytes, uint32_t encoding) {
    return StringRef(vexa::StringCreate(bytes.data(), uint32_t(bytes.size()), encoding));
}

// Copies the record's bytes by length, so embedded zero bytes survive; a null record reads as the
// empty string.
std::string Text(const VexaString *s) { return std::string(vexa::StringBytes(s), vexa::StringLength(s)); }

// UTF-16 text as the bytes of a record.
std::string Units(std::u16string units) {
    return std::string(reinterpret_cast<const char *>(units.data()), units.size() * 2);
}

struct JoinCase {
    uint32_t left, right;
    uint32_t plain, target;
};

// Rows read left, right, plain, target. In these rows equal tags, and ASCII with any byte
// encoding, join as they are; a UTF-16 side or two different byte encodings have no plain join,
// and the target is kUTF16 when one side is kUTF16 and the other is not UTF-8, otherwise UTF-8.
const JoinCase kJoins[] = {
    {kUTF8, kUTF8, kUTF8, kUTF8},
    {kCP1252, kCP1252, kCP1252, kCP1252},
    {kASCII, kUTF8, kUTF8, kUTF8},
    {kUTF8, kASCII, kUTF8, kUTF8},
    {kASCII, kCP1252, kCP1252, kCP1252},
    {kCP1252, kASCII, kCP1252, kCP1252},
    {kASCII, kMacRoman, kMacRoman, kMacRoman},
    {kUnknown, kASCII, kUnknown, kUnknown},  // ASCII joins anything but UTF-16 as bytes
    {kASCII, kUTF16, kUnknown, kUTF16},
    {kUTF16, kASCII, kUnknown, kUTF16},
    {kASCII, kUTF16Other, kUnknown, kUTF8},
    {kUTF8, kMacRoman, kUnknown, kUTF8},
    {kUTF16, kUTF8, kUnknown, kUTF8},
    {kUTF16, kCP1252, kUnknown, kUTF16},
    {kUTF16, kUTF16Other, kUnknown, kUTF16},
    {kCP1252, kCP1251, kUnknown, kUTF8},
    {kUnknown, kUTF8, kUnknown, kUTF8},
    {kUnknown, kUTF16, kUnknown, kUTF16},
};

TEST(JoinEncodings, PlainAndTargetForms) {
    for (const JoinCase &c : kJoins) {
        SCOPED_TRACE(testing::Message() << std::hex << c.left << " + " << c.right);
        EXPECT_EQ(vexa::JoinEncodings(c.left, c.right), c.plain);
        EXPECT_EQ(vexa::JoinTargetEncodings(c.left, c.right), c.target);
    }
}

struct CommonCase {
    const char *name;
    std::string bytes1;
    uint32_t enc1;
    std::string bytes2;
    uint32_t enc2;
    // The encoding CommonEncoding returns; kASCII when both records are null.
    uint32_t expected;
    std::string after1, after2;  // the operands' bytes afterwards
};

// A null side adopts the other side's encoding with nothing converted; with an unknown side the
// result is kUnknown and neither slot changes; otherwise each side not already in the target is
// replaced in its slot, so two code-page bytes 0xE9 become two different UTF-8 sequences.
const CommonCase kCommons[] = {
    {"same", "a", kCP1252, "b", kCP1252, kCP1252, "a", "b"},
    {"first empty", "", 0, "b", kCP1252, kCP1252, "", "b"},
    {"second empty", "a", kMacRoman, "", 0, kMacRoman, "a", ""},
    {"both empty", "", 0, "", 0, kASCII, "", ""},
    {"unknown left as bytes", "\xE9", kUnknown, "\xC3\xA9", kUTF8, kUnknown, "\xE9", "\xC3\xA9"},
    {"joinable", "a", kASCII, "\xE9", kCP1252, kCP1252, "a", "\xE9"},
    {"to UTF-8", "\xC3\xA9", kUTF8, "\x8E", kMacRoman, kUTF8, "\xC3\xA9", "\xC3\xA9"},
    {"to UTF-16", Units(u"a"), kUTF16, "\xE9", kCP1252, kUTF16, Units(u"a"), Units(u"\u00E9")},
    {"UTF-16 side to UTF-8", Units(u"\u00E9"), kUTF16, "b", kUTF8, kUTF8, "\xC3\xA9", "b"},
    {"both converted", "\xE9", kCP1252, "\xE9", kCP1251, kUTF8, "\xC3\xA9", "\xD0\xB9"},
};

TEST(CommonEncoding, RulesTable) {
    for (const CommonCase &c : kCommons) {
        SCOPED_TRACE(c.name);
        StringRef s1 = Make(c.bytes1, c.enc1), s2 = Make(c.bytes2, c.enc2);
        // slot() passes the address of each StringRef's pointer, so a converted record lands back
        // in its holder and the old one is released through it.
        EXPECT_EQ(vexa::CommonEncoding(s1.slot(), s2.slot()), c.expected);
        EXPECT_EQ(Text(s1.get()), c.after1);
        EXPECT_EQ(Text(s2.get()), c.after2);
        if (s1.get()) EXPECT_EQ(s1.get()->refCount, 1);
        if (s2.get()) EXPECT_EQ(s2.get()->refCount, 1);
    }
}

TEST(CommonEncoding, FailedConversionGivesUnknown) {
    // 0x0009 (Mac Devanagari) has no code page: the UTF-8 target cannot be reached.
    StringRef s1 = Make("\xE9", 0x0009), s2 = Make("\xE9", kCP1252);
    // A failed conversion gives kUnknown and leaves both slots with their original bytes rather
    // than one side converted and the other not.
    EXPECT_EQ(vexa::CommonEncoding(s1.slot(), s2.slot()), kUnknown);
    EXPECT_EQ(Text(s1.get()), "\xE9");
    EXPECT_EQ(Text(s2.get()), "\xE9");
}

TEST(CommonEncoding, MissingOperandReports) {
    StringRef s = Make("a", kUTF8);
    uint32_t result = 0;
    // A null slot is reported through the assertion hook, which prints to stdout, and the call
    // still returns kUnknown instead of stopping.
    EXPECT_EQ(CapturedStdout([&] { result = vexa::CommonEncoding(s.slot(), nullptr); }),
              ExpectedAssertion("Universal/TextEncodingUtil", 0, "s1 and s2"));
    EXPECT_EQ(result, kUnknown);
}

struct AddCase {
    const char *name;
    std::string left;
    uint32_t leftEnc;
    std::string right;
    uint32_t rightEnc;
    std::string expected;
    uint32_t expectedEnc;
};

// The result takes the join target when the sides can convert; an unknown side makes the result a
// plain byte join tagged unknown, even beside UTF-16, so two-byte units and single bytes end up
// side by side.
const AddCase kAdds[] = {
    {"ASCII + windows-1252 joins as bytes", "ab", kASCII, "\xE9", kCP1252, "ab\xE9", kCP1252},
    {"ASCII + UTF-8", "a\xE9", kASCII, "\xC3\xA9", kUTF8, "a\xE9\xC3\xA9", kUTF8},
    {"UTF-8 + Mac Roman converts Mac Roman", "\xC3\xA9", kUTF8, "\x8E\x8A", kMacRoman,
     "\xC3\xA9\xC3\xA9\xC3\xA4", kUTF8},
    {"UTF-16 + windows-1252 converts windows-1252", Units(u"a"), kUTF16, "\xE9\x80", kCP1252,
     Units(u"a\u00E9\u20AC"), kUTF16},
    {"UTF-16 + UTF-8 converts UTF-16", Units(u"\u20AC"), kUTF16, "b", kUTF8, "\xE2\x82\xAC" "b", kUTF8},
    {"unknown + UTF-8 joins bytes", "\xFF", kUnknown, "\xC3\xA9", kUTF8, "\xFF\xC3\xA9", kUnknown},
    {"UTF-16 + unknown joins bytes", Units(u"a"), kUTF16, "b", kUnknown, Units(u"a") + "b", kUnknown},
};

TEST(StringAdd, AcrossEncodings) {
    for (const AddCase &c : kAdds) {
        SCOPED_TRACE(c.name);
        StringRef a = Make(c.left, c.leftEnc), b = Make(c.right, c.rightEnc);
        // RuntimeAddString returns a new record with one lock, adopted by r; the left operand's
        // bytes and tag are checked afterwards because any conversion must work on a copy.
        StringRef r(RuntimeAddString(a.get(), b.get()));
        EXPECT_EQ(Text(r.get()), c.expected);
        EXPECT_EQ(r.get()->encoding, c.expectedEnc);
        // The operands are untouched and their counts balanced.
        EXPECT_EQ(Text(a.get()), c.left);
        EXPECT_EQ(a.get()->encoding, c.leftEnc);
        EXPECT_EQ(a.get()->refCount, 1);
        EXPECT_EQ(b.get()->refCount, 1);
    }
}

struct ConvertCase {
    const char *name;
    std::string bytes;
    uint32_t from;
    uint32_t to;
    std::string expected;  // "" when the conversion fails
};

// Failure rows expect empty text, meaning a null result: a source or target with no converter, or
// an unknown code page. An odd trailing byte of UTF-16 is dropped rather than failing the whole
// conversion.
const ConvertCase kConversions[] = {
    {"UTF-8 to UTF-16", "h\xC3\xA9\xE2\x82\xAC", kUTF8, kUTF16, Units(u"h\u00E9\u20AC")},
    {"UTF-16 to UTF-8", Units(u"h\u00E9"), kUTF16, kUTF8, "h\xC3\xA9"},
    {"UTF-8 to Mac Roman", "\xC3\xA9", kUTF8, kMacRoman, "\x8E"},
    {"Mac Roman to windows-1252", "\x8E", kMacRoman, kCP1252, "\xE9"},
    {"windows-1251 to UTF-16", "\xE9", kCP1251, kUTF16, Units(u"\u0439")},
    {"ASCII to UTF-16", "ok", kASCII, kUTF16, Units(u"ok")},
    {"UTF-16 family member to UTF-16", Units(u"ab"), kUTF16Other, kUTF16, Units(u"ab")},
    {"odd UTF-16 byte dropped", std::string("a\0b", 3), kUTF16, kUTF8, "a"},
    {"no converter for the source", "\xE9", 0x0009, kUTF8, ""},
    {"no converter for the target", "\xC3\xA9", kUTF8, 0x0009, ""},
    {"unknown code page", "\xC3\xA9", kUTF8, VEXA_ENC_CODEPAGE(12345), ""},
};

TEST(ConvertString, Table) {
    for (const ConvertCase &c : kConversions) {
        SCOPED_TRACE(c.name);
        StringRef s = Make(c.bytes, c.from);
        StringRef r(vexa::ConvertString(s.get(), c.to));
        EXPECT_EQ(Text(r.get()), c.expected);
        // Only a non-null result has a tag to check; failed rows give null.
        if (r.get()) EXPECT_EQ(r.get()->encoding, c.to);
        EXPECT_EQ(s.get()->refCount, 1);
        // The plugin entry point must give the same bytes as vexa::ConvertString for every row,
        // failures included.
        StringRef viaPlugin(VEXAConvertString(s.get(), c.to));
        EXPECT_EQ(Text(viaPlugin.get()), c.expected);
    }
}

// Converting to the record's own encoding returns that record, held by r as a second reference,
// and null converts to null.
TEST(ConvertString, SameEncodingIsShared) {
    StringRef s = Make("x", kCP1252);
    StringRef r(vexa::ConvertString(s.get(), kCP1252));
    EXPECT_EQ(r.get(), s.get());
    EXPECT_EQ(vexa::ConvertString(nullptr, kUTF8), nullptr);
}

// An unknown-tagged record converts as if it carried the system encoding: both give the same
// UTF-16 text, and the source keeps its unknown tag.
TEST(ConvertString, UnknownReadsAsSystemEncoding) {
    const std::string bytes = "plain \xE9";
    StringRef unknown = Make(bytes, kUnknown);
    StringRef system = Make(bytes, vexa::SystemEncoding());
    StringRef a(vexa::StringToUTF16(unknown.get()));
    StringRef b(vexa::StringToUTF16(system.get()));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(Text(a.get()), Text(b.get()));
    // The first 12 bytes are the six ASCII characters as units, which any system code page must
    // map the same way.
    EXPECT_EQ(Text(a.get()).substr(0, 12), Units(u"plain "));
    EXPECT_EQ(unknown.get()->encoding, kUnknown);
    EXPECT_LT(int32_t(vexa::SystemEncoding()), 0);  // a code page, coded below zero
}

// StringToUTF16 and StringToUTF8 return the record itself when it is already in their encoding,
// and null for null.
TEST(ConvertString, ToUTF16AndToUTF8ShareWhenAlreadyThere) {
    StringRef w = Make(Units(u"a"), kUTF16);
    StringRef same16(vexa::StringToUTF16(w.get()));
    EXPECT_EQ(same16.get(), w.get());
    StringRef u = Make("a", kUTF8);
    StringRef same8(vexa::StringToUTF8(u.get()));
    EXPECT_EQ(same8.get(), u.get());
    EXPECT_EQ(vexa::StringToUTF16(nullptr), nullptr);
    EXPECT_EQ(vexa::StringToUTF8(nullptr), nullptr);

    StringRef roman = Make("\x8E", kMacRoman);
    StringRef utf8(vexa::StringToUTF8(roman.get()));
    EXPECT_EQ(Text(utf8.get()), "\xC3\xA9");
}

// Seven-bit means no byte reaches 0x80, whatever the tag: windows-1252 with 0x7F passes, an ASCII
// tag with 0x80 fails, and both UTF-16 tags fail even for u"a".
TEST(StringIs7Bit, Cases) {
    EXPECT_TRUE(vexa::StringIs7Bit(nullptr));
    EXPECT_TRUE(vexa::StringIs7Bit(Make("abc\x7F", kCP1252).get()));
    EXPECT_FALSE(vexa::StringIs7Bit(Make("ab\x80", kASCII).get()));
    EXPECT_FALSE(vexa::StringIs7Bit(Make(Units(u"a"), kUTF16).get()));
    EXPECT_FALSE(vexa::StringIs7Bit(Make(Units(u"a"), kUTF16Other).get()));
}

// Null gives an empty unit text; a UTF-16 record gives its units with no report, while asking a
// UTF-8 record for units prints an assertion.
TEST(StringUTF16Text, ReportsOtherEncodings) {
    EXPECT_EQ(vexa::StringUTF16Text(nullptr)[0], 0);
    StringRef w = Make(Units(u"hi"), kUTF16);
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(vexa::StringUTF16Text(w.get())[1], u'i'); }), "");
    StringRef u = Make("hi", kUTF8);
    EXPECT_EQ(CapturedStdout([&] { vexa::StringUTF16Text(u.get()); }),
              ExpectedAssertion("Common/RuntimeStringFoundation", 0, "0"));
}

}  // namespace
