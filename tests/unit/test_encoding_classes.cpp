// TextEncoding, TextConverter and the Encodings module as the language sees
// them, and the string functions that take encodings.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "object/registry.h"
#include "platform/platform.h"
#include "values/encoding_classes.h"
#include "strings/encoding_table.h"
#include "strings/string_records.h"

using vexa::StringRef;

namespace {

// Code numbers used directly as conversion tags. Shift_JIS matches the ShiftJIS row of kKnown.
// EUC-JP is only reached through getTextEncoding, never through an entry number.
constexpr uint32_t kShiftJIS = 0x0A01;
constexpr uint32_t kEUCJP = 0x0920;

// Owns one object reference.
struct ObjectRef {
    // The owned reference, released exactly once by the destructor. Copying is deleted so that two
    // owners can never unlock it twice. Some tests wrap a null result in an ObjectRef too.
    VexaObject *o;
    explicit ObjectRef(VexaObject *owned) : o(owned) {}
    ~ObjectRef() { RuntimeUnlockObject(o); }
    ObjectRef(const ObjectRef &) = delete;
    ObjectRef &operator=(const ObjectRef &) = delete;
    // Reads the object as a VexaTextEncoding so tests can see code, base and format. This is only
    // meaningful for text encoding objects.
    VexaTextEncoding *enc() const { return reinterpret_cast<VexaTextEncoding *>(o); }
};

// The length is passed explicitly, so embedded zero bytes are kept. The record is tagged with the
// given encoding and owned by the StringRef.
StringRef Make(const std::string &bytes, uint32_t encoding) {
    return StringRef(vexa::StringCreate(bytes.data(), uint32_t(bytes.size()), encoding));
}
// Copies by stored length rather than to the first zero, so byte strings with NULs compare
// exactly.
std::string Text(const VexaString *s) { return std::string(vexa::StringBytes(s), vexa::StringLength(s)); }

// Entry numbers start at 1. Entry(1) is the UTF-8 object returned by getTextEncoding(0x0100, 0,
// 2), and Entry(92) is the system default, so 0 and 93 yield null. The caller owns the returned
// reference.
ObjectRef Entry(uint32_t n) { return ObjectRef(EncodingsGetter(GetEncodingsObject(), n)); }

// Besides returning the name's bytes, checks that any non-null name is tagged ASCII.
std::string InternetName(VexaObject *e) {
    StringRef name(textEncodingInternetName(e, 0));
    if (name.get()) EXPECT_EQ(name.get()->encoding, VEXA_ENC_ASCII);
    return Text(name.get());
}

// Lengths must match first. The cast to unsigned char keeps std::tolower defined for bytes above
// 0x7F.
bool SameNameIgnoringCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The module property of that name (letter case ignored), or null.
vexa::PropertyItem *MemberNamed(const char *name) {
    // Walks the module's linked property list and returns the first match. If a name occurred
    // twice, the earlier property would always win, which EveryMemberAgreesWithItsLookups checks
    // against the entry number.
    for (vexa::PropertyItem *p = vexa::EncodingsModuleDescriptor()->properties; p; p = p->next)
        if (vexa::StringEqualsNoCase(p->name, name)) return p;
    return nullptr;
}

// A sample of members checked against what is known of the encodings
// themselves rather than against the runtime's list: the Mac OS text
// encoding number (base, and format << 26) each member stands for, the
// Windows code page that converts it, its internet name as registered with
// IANA or as Windows names it (compared ignoring case, as those names are),
// and one character with its bytes in that encoding.
struct KnownRow {
    const char *member;
    // Base in the low bits and format shifted left by 26. For example, UTF8 is 0x0100 | (2 << 26)
    // = 0x08000100.
    uint32_t code;
    // Windows code page expected from CodePageOf. The test lowers it to 0 when this system cannot
    // convert it.
    uint32_t codePage;
    const char *internetName;  // null: not checked here
    const char *utf8;          // a character, in UTF-8 (null: none checked)
    // Empty whenever utf8 is null.
    std::string bytes;         // the same character in the encoding
};

// Rows carrying a sample character come first, then rows checked only for code, page and name.
// WindowsANSI and WindowsLatin1 share code 0x0500, and DOSJapanese and ShiftJIS share page 932, so
// a code need not be unique to one member name.
const KnownRow kKnown[] = {
    {"UTF8", 0x08000100, 65001, "UTF-8", "\xC3\xA9", "\xC3\xA9"},                 // é
    {"UTF16", 0x0100, 1200, "UTF-16", "\xC3\xA9", std::string("\xE9\x00", 2)},  // é, little-endian
    {"MacRoman", 0x0000, 10000, "macintosh", "\xC3\xA9", "\x8E"},               // é
    {"MacJapanese", 0x0001, 10001, "x-mac-japanese", "\xE3\x81\x82", "\x82\xA0"},  // あ
    {"MacCyrillic", 0x0007, 10007, "x-mac-cyrillic", "\xD0\xB0", "\xE0"},      // а
    {"ISOLatin1", 0x0201, 28591, "ISO-8859-1", "\xC3\xA9", "\xE9"},            // é
    {"ISOLatin2", 0x0202, 28592, "ISO-8859-2", "\xC5\xA1", "\xB9"},            // š
    {"ISOLatinCyrillic", 0x0205, 28595, "ISO-8859-5", "\xD0\xB0", "\xD0"},     // а
    {"ISOLatinGreek", 0x0207, 28597, "ISO-8859-7", "\xCE\xB1", "\xE1"},        // α
    {"ISOLatin9", 0x020F, 28605, "ISO-8859-15", "\xE2\x82\xAC", "\xA4"},       // €
    {"DOSLatinUS", 0x0400, 437, "cp437", "\xC3\xA9", "\x82"},                  // é
    {"DOSLatin1", 0x0410, 850, "cp850", "\xC3\xA9", "\x82"},                   // é
    {"DOSRussian", 0x041B, 866, "cp866", "\xD0\xB0", "\xA0"},                  // а
    {"DOSJapanese", 0x0420, 932, "Shift_JIS", "\xE3\x81\x82", "\x82\xA0"},     // あ
    {"DOSChineseSimplif", 0x0421, 936, "GBK", "\xE4\xB8\x80", "\xD2\xBB"},     // 一
    {"DOSKorean", 0x0422, 949, "EUC-KR", "\xEA\xB0\x80", "\xB0\xA1"},          // 가
    {"DOSChineseTrad", 0x0423, 950, "Big5", "\xE4\xB8\x80", "\xA4\x40"},       // 一
    {"WindowsLatin1", 0x0500, 1252, "windows-1252", "\xE2\x82\xAC", "\x80"},   // €
    {"WindowsLatin2", 0x0501, 1250, "windows-1250", "\xC5\xA1", "\x9A"},       // š
    {"WindowsCyrillic", 0x0502, 1251, "windows-1251", "\xD0\xB0", "\xE0"},     // а
    {"WindowsGreek", 0x0503, 1253, "windows-1253", "\xCE\xB1", "\xE1"},        // α
    {"WindowsLatin5", 0x0504, 1254, "windows-1254", "\xC4\xB1", "\xFD"},       // ı
    {"WindowsHebrew", 0x0505, 1255, "windows-1255", "\xD7\x90", "\xE0"},       // א
    {"WindowsArabic", 0x0506, 1256, "windows-1256", "\xD8\xA7", "\xC7"},       // ا
    {"WindowsBalticRim", 0x0507, 1257, "windows-1257", "\xC4\x85", "\xE0"},    // ą
    {"ASCII", 0x0600, 20127, "US-ASCII", "A", "A"},
    {"ShiftJIS", 0x0A01, 932, "Shift_JIS", "\xE3\x81\x82", "\x82\xA0"},        // あ
    {"KOI8_R", 0x0A02, 20866, nullptr, "\xD0\xB0", "\xC1"},                    // а
    // Code numbers, pages and names only.
    {"MacChineseTrad", 0x0002, 10002, nullptr, nullptr, ""},
    {"MacKorean", 0x0003, 10003, nullptr, nullptr, ""},
    {"MacArabic", 0x0004, 10004, "x-mac-arabic", nullptr, ""},
    {"MacHebrew", 0x0005, 10005, "x-mac-hebrew", nullptr, ""},
    {"MacGreek", 0x0006, 10006, "x-mac-greek", nullptr, ""},
    {"MacThai", 0x0015, 10021, nullptr, nullptr, ""},
    {"MacChineseSimp", 0x0019, 10008, nullptr, nullptr, ""},
    {"MacCentralEurRoman", 0x001D, 10029, "x-mac-ce", nullptr, ""},
    {"MacTurkish", 0x0023, 10081, "x-mac-turkish", nullptr, ""},
    {"MacCroatian", 0x0024, 10082, "x-mac-croatian", nullptr, ""},
    {"MacIcelandic", 0x0025, 10079, "x-mac-icelandic", nullptr, ""},
    {"MacRomanian", 0x0026, 10010, "x-mac-romanian", nullptr, ""},
    {"ISOLatin3", 0x0203, 28593, "ISO-8859-3", nullptr, ""},
    {"ISOLatin4", 0x0204, 28594, "ISO-8859-4", nullptr, ""},
    {"ISOLatinArabic", 0x0206, 708, "ISO-8859-6-I", nullptr, ""},
    {"ISOLatin5", 0x0209, 28599, "ISO-8859-9", nullptr, ""},
    {"DOSGreek", 0x0405, 737, nullptr, nullptr, ""},
    {"DOSBalticRim", 0x0406, 775, "cp775", nullptr, ""},
    {"DOSLatin2", 0x0412, 852, "cp852", nullptr, ""},
    {"DOSCyrillic", 0x0413, 855, nullptr, nullptr, ""},
    {"DOSTurkish", 0x0414, 857, "cp857", nullptr, ""},
    {"DOSPortuguese", 0x0415, 860, nullptr, nullptr, ""},
    {"DOSIcelandic", 0x0416, 861, "cp861", nullptr, ""},
    {"DOSHebrew", 0x0417, 862, "DOS-862", nullptr, ""},
    {"DOSCanadianFrench", 0x0418, 863, nullptr, nullptr, ""},
    {"DOSArabic", 0x0419, 864, "cp864", nullptr, ""},
    {"DOSNordic", 0x041A, 865, nullptr, nullptr, ""},
    {"DOSGreek2", 0x041C, 869, "IBM869", nullptr, ""},
    {"DOSThai", 0x041D, 874, "TIS-620", nullptr, ""},
    {"WindowsANSI", 0x0500, 1252, "windows-1252", nullptr, ""},
    {"WindowsVietnamese", 0x0508, 1258, "windows-1258", nullptr, ""},
    {"WindowsKoreanJohab", 0x0510, 1361, "Johab", nullptr, ""},
};

// For each row, the member is found by name and its fieldOffset is used as the entry number. The
// code is then checked both through the struct and through GetEncodingFromTEObject, followed by
// the code page, the internet name and a one-character round trip.
TEST(EncodingsModule, MembersAgreeWithKnownEncodings) {
    // The target for the decoding half. It is held for the whole loop so each row reuses it.
    ObjectRef utf8 = Entry(1);
    for (const KnownRow &r : kKnown) {
        SCOPED_TRACE(r.member);
        vexa::PropertyItem *member = MemberNamed(r.member);
        ASSERT_NE(member, nullptr);
        ObjectRef e = Entry(member->fieldOffset);
        ASSERT_NE(e.o, nullptr);
        EXPECT_EQ(e.enc()->code, r.code);
        EXPECT_EQ(GetEncodingFromTEObject(e.o), r.code);
        // A page this system cannot convert with counts as none; UTF-16 is
        // converted by the runtime itself.
        uint32_t page = r.codePage == 1200 || vexa::platform::CodePageIsValid(r.codePage) ? r.codePage : 0;
        // CodePageOf is given the base code and the format separately, not the combined code.
        EXPECT_EQ(vexa::CodePageOf(e.enc()->code, uint32_t(e.enc()->format)), page);
        if (r.internetName) EXPECT_PRED2(SameNameIgnoringCase, InternetName(e.o), r.internetName);
        // Conversion is only checked when a page exists and the row has a sample character.
        if (!page || !r.utf8) continue;
        StringRef text = Make(r.utf8, VEXA_ENC_UTF8);
        // The converted record must be tagged with the target's full code, as 159 checks.
        StringRef encoded(StringConvertEncoding(text.get(), e.o));
        ASSERT_NE(encoded.get(), nullptr);
        EXPECT_EQ(Text(encoded.get()), r.bytes);
        EXPECT_EQ(encoded.get()->encoding, r.code);
        // Decoding starts from the row's raw bytes rather than from the encoded result. A fault in
        // one direction therefore cannot hide a fault in the other.
        StringRef raw = Make(r.bytes, r.code);
        StringRef decoded(StringConvertEncoding(raw.get(), utf8.o));
        ASSERT_NE(decoded.get(), nullptr);
        EXPECT_EQ(Text(decoded.get()), r.utf8);
    }
}

// Every member against its own lookups: its name, its index and its code
// all reach the same encoding, and text that every listed single- and
// multi-byte page shares with ASCII goes through its page and back intact.
TEST(EncodingsModule, EveryMemberAgreesWithItsLookups) {
    VexaObject *module = GetEncodingsObject();
    ObjectRef utf8 = Entry(1);
    // Letters, digits and a space: text every checked page is expected to store byte for byte as
    // in ASCII.
    const std::string plain = "Az09 ";
    // n is the one-based entry number and kEncodingEntries is zero-based, hence n - 1. The loop
    // stops before kEncodingEntryCount, and entry 92 is checked after it.
    for (int n = 1; n < vexa::kEncodingEntryCount; ++n) {
        const char *name = vexa::kEncodingEntries[n - 1].member;
        SCOPED_TRACE(name);
        ObjectRef e = Entry(uint32_t(n));
        ASSERT_NE(e.o, nullptr);
        const uint32_t code = e.enc()->code;

        vexa::PropertyItem *member = MemberNamed(name);
        ASSERT_NE(member, nullptr);
        // The first property with this name must carry this very number. Otherwise an earlier
        // duplicate would shadow the entry.
        EXPECT_EQ(member->fieldOffset, uint32_t(n)) << "a member of this name comes earlier";
        // The index lookup is zero-based, so entry n sits at index n - 1.
        ObjectRef byIndex(EncodingsGetFromIndex(module, n - 1));
        EXPECT_EQ(byIndex.enc()->code, code);
        // Lookup by code may hand back another object carrying the same code, since two members
        // share 0x0500. The result is therefore compared by code and TextEncodingEquals, not by
        // pointer.
        ObjectRef byCode(EncodingsGetFromCode(module, code));
        ASSERT_NE(byCode.o, nullptr);
        EXPECT_EQ(byCode.enc()->code, code);
        EXPECT_EQ(TextEncodingEquals(byCode.o, e.o), 1);

        // Every listed entry, unlike fresh objects, must have a non-empty internet name without
        // spaces.
        std::string internetName = InternetName(e.o);
        EXPECT_FALSE(internetName.empty());
        EXPECT_EQ(internetName.find(' '), std::string::npos) << internetName;

        uint32_t page = vexa::CodePageOf(code, uint32_t(e.enc()->format));
        // Entries without a page are skipped, as are Unicode forms other than UTF-8. Their bytes
        // for the sample are not ASCII bytes: "A" in UTF-16 is "A\0".
        if (page == 0 || (vexa::IsUnicodeBase(uint32_t(e.enc()->base)) && code != VEXA_ENC_UTF8)) continue;
        StringRef text = Make(plain, VEXA_ENC_UTF8);
        StringRef encoded(StringConvertEncoding(text.get(), e.o));
        ASSERT_NE(encoded.get(), nullptr) << page;
        EXPECT_EQ(Text(encoded.get()), plain) << page;
        StringRef raw = Make(plain, code);
        StringRef decoded(StringConvertEncoding(raw.get(), utf8.o));
        ASSERT_NE(decoded.get(), nullptr) << page;
        EXPECT_EQ(Text(decoded.get()), plain) << page;
    }
    // Entry 92 is the system default (its property carries 92, see RegisteredByName). Numbers 93
    // and 0 fall outside 1 to 92 and give null.
    ObjectRef system = Entry(92);
    EXPECT_EQ(system.enc()->code, vexa::SystemEncoding());
    EXPECT_EQ(Entry(93).o, nullptr);
    EXPECT_EQ(Entry(0).o, nullptr);
}

// Some codes report a fixed internet name whatever object carries them,
// from the list or made fresh; other fresh objects have none.
TEST(TextEncoding, InternetNamesFixedByCode) {
    // base and format go to getTextEncoding with variant 0. name is the expected internet name,
    // and an empty name means none.
    const struct {
        int32_t base, format;
        const char *name;
    } cases[] = {
        {0x0100, 0, "UTF-16"}, {0x0100, 1, "UTF-7"}, {0x0100, 2, "UTF-8"}, {0x0100, 3, "UCS-4"},
        {0x0000, 0, "macintosh"}, {0x0001, 0, "X-MAC-JAPANESE"}, {0x0500, 0, "windows-1252"},
        {0x0600, 0, "US-ASCII"}, {0x0A01, 0, "Shift_JIS"}, {0x0A02, 0, "KOI8_R"}, {0x0201, 0, ""},
        {0x0502, 0, ""},
    };
    for (const auto &c : cases) {
        // Argument order is base, variant, format, as the getters in SharedAndFreshObjects
        // confirm. getTextEncoding(0x0100, 0, 2) has base 0x0100, format 2 and variant 0.
        ObjectRef fresh(getTextEncoding(c.base, 0, c.format));
        // The empty expectations for 0x0201 and 0x0502 show that these codes get a name only when
        // they come from the list.
        EXPECT_EQ(InternetName(fresh.o), c.name) << std::hex << c.base << " format " << c.format;
    }
    // The list's own UCS-4 and KOI8_R members follow the same rule.
    ObjectRef ucs4 = Entry(MemberNamed("UCS4")->fieldOffset), koi8 = Entry(MemberNamed("KOI8_R")->fieldOffset);
    EXPECT_EQ(InternetName(ucs4.o), "UCS-4");
    EXPECT_EQ(InternetName(koi8.o), "KOI8_R");
}

TEST(EncodingsModule, CountAndItem) {
    VexaObject *module = GetEncodingsObject();
    // The count is the highest valid index, not the number of entries: 91 means indices 0 to 91.
    ASSERT_EQ(EncodingsCount(module), 91);
    // Indices 0 to _Count inclusive reach all 92 entries.
    for (int32_t i = 0; i <= EncodingsCount(module); ++i) {
        ObjectRef item(EncodingsGetFromIndex(module, i));
        // Index i and entry number i + 1 must give the same code, e.g. index 0 and Entry(1).
        ObjectRef entry = Entry(uint32_t(i + 1));
        ASSERT_NE(item.o, nullptr) << i;
        EXPECT_EQ(item.enc()->code, entry.enc()->code) << i;
    }
    // Index 92 is one past the end and -1 is below it. Code 0xFFFF is not listed, so all three
    // give null.
    EXPECT_EQ(ObjectRef(EncodingsGetFromIndex(module, 92)).o, nullptr);
    EXPECT_EQ(ObjectRef(EncodingsGetFromIndex(module, -1)).o, nullptr);
    EXPECT_EQ(ObjectRef(EncodingsGetFromCode(module, 0xFFFF)).o, nullptr);
    ObjectRef fromCode(EncodingsGetFromCode(module, kShiftJIS));
    EXPECT_EQ(fromCode.enc()->code, kShiftJIS);
}

TEST(TextEncoding, SharedAndFreshObjects) {
    // A fresh UTF-8 request returns the very object held as entry 1, and ASCII requests share one
    // object. Mac Roman (base 0) returns a new object each time, which TextEncodingEquals still
    // treats as equal. Equality is 0 if either side is null.
    ObjectRef utf8(getTextEncoding(0x0100, 0, 2)), utf8Entry = Entry(1);
    EXPECT_EQ(utf8.o, utf8Entry.o);
    EXPECT_EQ(utf8.enc()->code, VEXA_ENC_UTF8);
    ObjectRef ascii1(getTextEncoding(0x0600, 0, 0)), ascii2(getTextEncoding(0x0600, 0, 0));
    EXPECT_EQ(ascii1.o, ascii2.o);
    ObjectRef roman1(getTextEncoding(0, 0, 0)), roman2(getTextEncoding(0, 0, 0));
    EXPECT_NE(roman1.o, roman2.o);
    EXPECT_EQ(TextEncodingEquals(roman1.o, roman2.o), 1);
    EXPECT_EQ(TextEncodingEquals(roman1.o, roman1.o), 1);
    EXPECT_EQ(TextEncodingEquals(roman1.o, ascii1.o), 0);
    EXPECT_EQ(TextEncodingEquals(roman1.o, nullptr), 0);
    EXPECT_EQ(TextEncodingEquals(nullptr, roman1.o), 0);
    // Each getter takes the object and a second argument, passed as 0 here.
    EXPECT_EQ(textEncodingBaseGetter(utf8.o, 0), 0x0100);
    EXPECT_EQ(textEncodingFormatGetter(utf8.o, 0), 2);
    EXPECT_EQ(textEncodingVariantGetter(utf8.o, 0), 0);
    // Not from the list: no internet name unless a rule gives one.
    ObjectRef latin1(getTextEncoding(0x0201, 0, 0));
    EXPECT_EQ(InternetName(latin1.o), "");
}

struct ChrCase {
    // entry is an Entry() number. The result must have exactly bytes and carry that entry's code.
    uint32_t entry;
    uint32_t codePoint;
    std::string bytes;
};

TEST(TextEncoding, Chr) {
    // The byte patterns show how the width follows the entry. Entry 2 keeps only the low 16 bits,
    // low byte first (0x120AC gives AC 20). Entry 3 writes 4 bytes low byte first. Entry 4 writes
    // one byte, and code point 0 still yields one zero byte rather than an empty string. Entry 89
    // writes the significant bytes high byte first (0x0100A0 gives 01 00 A0).
    const ChrCase cases[] = {
        {1, 233, "\xC3\xA9"},
        {1, 0x20AC, "\xE2\x82\xAC"},
        {2, 0x120AC, std::string("\xAC\x20", 2)},
        {3, 0x1F600, std::string("\x00\xF6\x01\x00", 4)},
        {4, 0x8E, "\x8E"},
        {4, 0, std::string("\0", 1)},
        {89, 0x82A0, "\x82\xA0"},
        {89, 0x0100A0, std::string("\x01\x00\xA0", 3)},
    };
    for (const ChrCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " " << std::hex << c.codePoint);
        ObjectRef e = Entry(c.entry);
        StringRef s(TextEncodingChr(e.o, c.codePoint));
        EXPECT_EQ(Text(s.get()), c.bytes);
        EXPECT_EQ(s.get()->encoding, e.enc()->code);
    }
}

// Shows that setting an encoding only retags and never changes bytes. Converting to the string's
// own encoding, or to a null encoding, hands back the source record itself.
TEST(StringEncodingFunctions, GetSetConvert) {
    StringRef text = Make("\xC3\xA9", VEXA_ENC_UTF8);
    ObjectRef got(StringGetEncoding(text.get()));
    EXPECT_EQ(got.enc()->code, VEXA_ENC_UTF8);
    // A null string reports the ASCII encoding. The temporary ObjectRef releases that reference at
    // the end of the statement.
    EXPECT_EQ(ObjectRef(StringGetEncoding(nullptr)).enc()->code, VEXA_ENC_ASCII);

    // A null encoding tags the copy VEXA_ENC_UNKNOWN. StringGetEncoding of an unknown-tagged
    // string is null.
    StringRef untagged(StringSetEncoding(text.get(), nullptr));
    EXPECT_EQ(untagged.get()->encoding, VEXA_ENC_UNKNOWN);
    EXPECT_EQ(Text(untagged.get()), "\xC3\xA9");
    EXPECT_EQ(StringGetEncoding(untagged.get()), nullptr);
    // Setting the encoding a string already has returns the same record, not a copy.
    StringRef same(StringSetEncoding(text.get(), got.o));
    EXPECT_EQ(same.get(), text.get());
    EXPECT_EQ(StringSetEncoding(nullptr, got.o), nullptr);

    ObjectRef roman = Entry(4);
    StringRef converted(StringConvertEncoding(text.get(), roman.o));
    EXPECT_EQ(Text(converted.get()), "\x8E");
    StringRef unchanged(StringConvertEncoding(text.get(), got.o));
    EXPECT_EQ(unchanged.get(), text.get());
    StringRef toNil(StringConvertEncoding(text.get(), nullptr));
    EXPECT_EQ(toNil.get(), text.get());
    // A null encoding object reports code 0xFFFF.
    EXPECT_EQ(GetEncodingFromTEObject(nullptr), 0xFFFFu);
}

TEST(StringEncodingFunctions, SystemInternetAndGuess) {
    // The font encoding of a null argument is the system encoding. A null internet encoding
    // argument gives null.
    ObjectRef font(getFontTextEncoding(nullptr));
    ASSERT_NE(font.o, nullptr);
    EXPECT_EQ(font.enc()->code, vexa::SystemEncoding());
    EXPECT_EQ(getInternetTextEncoding(nullptr), nullptr);
    // Text starting with an escape sequence is guessed as code 0x0820 (kISO2022JP in the
    // conversion tests). Plain ASCII gives no guess at all.
    StringRef iso = Make("\x1B$B$\"", VEXA_ENC_UNKNOWN);
    ObjectRef guessed(guessJapaneseEncoding(iso.get()));
    EXPECT_EQ(guessed.enc()->code, 0x0820u);
    StringRef plain = Make("plain", VEXA_ENC_ASCII);
    EXPECT_EQ(guessJapaneseEncoding(plain.get()), nullptr);
}

TEST(TextConverter, ConvertsBetweenItsCodes) {
    ObjectRef sjis = Entry(89), euc(getTextEncoding(kEUCJP, 0, 0));
    // A converter from the Shift_JIS entry to a fresh EUC-JP object. The result is tagged with the
    // target code whatever the input's tag.
    ObjectRef converter(getTextConverter(sjis.o, euc.o));
    ASSERT_NE(converter.o, nullptr);
    // The text's own tag does not matter.
    StringRef text = Make("\x82\xA0", VEXA_ENC_UNKNOWN);
    StringRef out(textConverterConvert(converter.o, text.get()));
    EXPECT_EQ(Text(out.get()), "\xA4\xA2");
    EXPECT_EQ(out.get()->encoding, kEUCJP);
    // Null input gives null output.
    EXPECT_EQ(textConverterConvert(converter.o, nullptr), nullptr);

    // With the same source and target, text already tagged Shift_JIS comes back as the same
    // record. Untagged text gets a new record tagged Shift_JIS.
    ObjectRef same(getTextConverter(sjis.o, sjis.o));
    StringRef tagged = Make("\x82\xA0", kShiftJIS);
    StringRef shared(textConverterConvert(same.o, tagged.get()));
    EXPECT_EQ(shared.get(), tagged.get());
    StringRef retagged(textConverterConvert(same.o, text.get()));
    EXPECT_EQ(retagged.get()->encoding, kShiftJIS);
    EXPECT_NE(retagged.get(), text.get());

    ObjectRef ucs4 = Entry(3), devanagari = Entry(12), utf8 = Entry(1);
    ObjectRef iso(getTextEncoding(0x0820, 0, 0));
    // Unlike ConvertString, which only retags 7-bit ISO-2022-JP text, a converter from that code
    // really decodes the escapes into UTF-8.
    ObjectRef decoder(getTextConverter(iso.o, utf8.o));
    StringRef jis = Make("\x1B$B$\"\x1B(JA", 0x0820);
    StringRef decoded(textConverterConvert(decoder.o, jis.get()));
    EXPECT_EQ(Text(decoded.get()), "\xE3\x81\x82" "A");
    // No converter is made from entry 12, to the UCS-4 entry, or from a null source.
    EXPECT_EQ(getTextConverter(devanagari.o, utf8.o), nullptr);
    EXPECT_EQ(getTextConverter(utf8.o, ucs4.o), nullptr);
    EXPECT_EQ(getTextConverter(nullptr, utf8.o), nullptr);
}

TEST(EncodingClasses, RegisteredByName) {
    // Runs before the name lookups below, which expect the three descriptors to be findable. The
    // lowercase "textencoding" shows class lookup ignores letter case.
    RuntimeInitExternalClasses();
    struct Named {
        const char *name;
        vexa::ObjectDefinition *(*find)(VexaString *);
        vexa::ObjectDefinition *expected;
    };
    const Named names[] = {
        {"textencoding", vexa::FindIntrinsicClass, vexa::TextEncodingDescriptor()},
        {"TextConverter", vexa::FindIntrinsicClass, vexa::TextConverterDescriptor()},
        {"_encodings", vexa::FindIntrinsicModule, vexa::EncodingsModuleDescriptor()},
    };
    for (const Named &n : names) {
        StringRef name = Make(n.name, VEXA_ENC_ASCII);
        EXPECT_EQ(n.find(name.get()), n.expected) << n.name;
    }
    // One property per list entry, each handing its number to the getter.
    int count = 0;
    // Counts every module property, one per list entry. SystemDefault must carry entry number 92.
    for (vexa::PropertyItem *p = vexa::EncodingsModuleDescriptor()->properties; p; p = p->next) {
        ++count;
        if (vexa::StringEqualsNoCase(p->name, "SystemDefault")) EXPECT_EQ(p->fieldOffset, 92u);
    }
    EXPECT_EQ(count, vexa::kEncodingEntryCount);
}

}  // namespace
