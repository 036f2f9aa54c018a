// TextEncoding, TextConverter and the Encodings module as the language sees
// them, and the string functions that take encodings.
#include <gtest/gtest.h>

#include <string>

#include "object/registry.h"
#include "platform/platform.h"
#include "values/encoding_classes.h"
#include "strings/encoding_table.h"
#include "strings/string_records.h"

using vexa::StringRef;

namespace {

constexpr uint32_t kShiftJIS = 0x0A01;
constexpr uint32_t kEUCJP = 0x0920;

// Owns one object reference.
struct ObjectRef {
    VexaObject *o;
    explicit ObjectRef(VexaObject *owned) : o(owned) {}
    ~ObjectRef() { RuntimeUnlockObject(o); }
    ObjectRef(const ObjectRef &) = delete;
    ObjectRef &operator=(const ObjectRef &) = delete;
    VexaTextEncoding *enc() const { return reinterpret_cast<VexaTextEncoding *>(o); }
};

StringRef Make(const std::string &bytes, uint32_t encoding) {
    return StringRef(vexa::StringCreate(bytes.data(), uint32_t(bytes.size()), encoding));
}
std::string Text(const VexaString *s) { return std::string(vexa::StringBytes(s), vexa::StringLength(s)); }

ObjectRef Entry(uint32_t n) { return ObjectRef(EncodingsGetter(GetEncodingsObject(), n)); }

std::string InternetName(VexaObject *e) {
    StringRef name(textEncodingInternetName(e, 0));
    if (name.get()) EXPECT_EQ(name.get()->encoding, VEXA_ENC_ASCII);
    return Text(name.get());
}

struct ListRow {
    uint32_t n;
    const char *member;
    uint32_t code;
    uint32_t codePage;
    const char *internetName;
};

// Every row of the list.  The internet names are those the objects report:
// the row's own name except where the code has a fixed name (UTF forms,
// windows-1252, US-ASCII, macintosh, X-MAC-JAPANESE, Shift_JIS, KOI8_R).
const ListRow kList[] = {
    {1, "UTF8", 0x08000100, 65001, "UTF-8"},
    {2, "UTF16", 0x0100, 1200, "UTF-16"},
    {3, "UCS4", 0x0100, 0, "UCS-4"},
    {4, "MacRoman", 0x0000, 10000, "macintosh"},
    {5, "MacJapanese", 0x0001, 10001, "X-MAC-JAPANESE"},
    {6, "MacChineseTrad", 0x0002, 10002, "Big5"},
    {7, "MacKorean", 0x0003, 10003, "EUC-KR"},
    {8, "MacArabic", 0x0004, 10004, "X-MAC-ARABIC"},
    {9, "MacHebrew", 0x0005, 10005, "X-MAC-HEBREW"},
    {10, "MacGreek", 0x0006, 10006, "X-MAC-GREEK"},
    {11, "MacCyrillic", 0x0007, 10007, "X-MAC-CYRILLIC"},
    {12, "MacDevanagari", 0x0009, 0, "X-MAC-DEVANAGARI"},
    {13, "MacGurmukhi", 0x000A, 0, "X-MAC-GURMUKHI"},
    {14, "MacGujarati", 0x000B, 0, "X-MAC-GUJARATI"},
    {15, "MacOriya", 0x000C, 0, "X-MAC-ORIYA"},
    {16, "MacBengali", 0x000D, 0, "X-MAC-BENGALI"},
    {17, "MacTamil", 0x000E, 0, "X-MAC-TAMIL"},
    {18, "MacTelugu", 0x000F, 0, "X-MAC-TELUGU"},
    {19, "MacKannada", 0x0010, 0, "X-MAC-KANNADA"},
    {20, "MacMalayalam", 0x0011, 0, "X-MAC-MALAYALAM"},
    {21, "MacSinhalese", 0x0012, 0, "X-MAC-SINHALESE"},
    {22, "MacBurmese", 0x0013, 0, "X-MAC-BURMESE"},
    {23, "MacKhmer", 0x0014, 0, "X-MAC-KHMER"},
    {24, "MacThai", 0x0015, 10021, "TIS-620"},
    {25, "MacLaotian", 0x0016, 0, "X-MAC-LAOTIAN"},
    {26, "MacGeorgian", 0x0017, 0, "X-MAC-GEORGIAN"},
    {27, "MacArmenian", 0x0018, 0, "X-MAC-ARMENIAN"},
    {28, "MacChineseSimp", 0x0019, 10008, "GB2312"},
    {29, "MacTibetan", 0x001A, 0, "X-MAC-TIBETAN"},
    {30, "MacMongolian", 0x001B, 0, "X-MAC-MONGOLIAN"},
    {31, "MacEthiopic", 0x001C, 0, "X-MAC-ETHIOPIC"},
    {32, "MacCentralEurRoman", 0x001D, 10029, "X-MAC-CE"},
    {33, "MacVietnamese", 0x001E, 0, "X-MAC-VIETNAMESE"},
    {34, "MacExtArabic", 0x001F, 0, "X-MAC-EXTARABIC"},
    {35, "MacSymbol", 0x0021, 0, "Adobe-Symbol-Encoding"},
    {36, "MacDingbats", 0x0022, 0, "X-MAC-DINGBATS"},
    {37, "MacTurkish", 0x0023, 10081, "X-MAC-TURKISH"},
    {38, "MacCroatian", 0x0024, 10082, "X-MAC-CROATIAN"},
    {39, "MacIcelandic", 0x0025, 10079, "X-MAC-ICELANDIC"},
    {40, "MacRomanian", 0x0026, 10010, "X-MAC-ROMANIAN"},
    {41, "MacCeltic", 0x0027, 0, "MacCeltic"},
    {42, "MacGaelic", 0x0028, 0, "MacGaelic"},
    {43, "ISOLatin1", 0x0201, 28591, "ISO-8859-1"},
    {44, "ISOLatin2", 0x0202, 28592, "ISO-8859-2"},
    {45, "ISOLatin3", 0x0203, 28593, "ISO-8859-3"},
    {46, "ISOLatin4", 0x0204, 28594, "ISO-8859-4"},
    {47, "ISOLatinCyrillic", 0x0205, 28595, "ISO-8859-5"},
    {48, "ISOLatinArabic", 0x0206, 708, "ISO-8859-6-I"},
    {49, "ISOLatinGreek", 0x0207, 28597, "ISO-8859-7"},
    {50, "ISOLatinHebrew", 0x0208, 28598, "ISO-8859-8-I"},
    {51, "ISOLatin5", 0x0209, 28599, "ISO-8859-9"},
    {52, "ISOLatin6", 0x020A, 0, "ISO-8859-10"},
    {53, "ISOLatin7", 0x020D, 0, "ISO-8859-13"},
    {54, "ISOLatin8", 0x020E, 0, "ISO-8859-14"},
    {55, "ISOLatin9", 0x020F, 28605, "ISO-8859-15"},
    {56, "DOSLatinUS", 0x0400, 437, "cp437"},
    {57, "DOSGreek", 0x0405, 737, "cp737"},
    {58, "DOSBalticRim", 0x0406, 775, "cp775"},
    {59, "DOSLatin1", 0x0410, 850, "cp850"},
    {60, "DOSGreek1", 0x0411, 851, "DOSGreek1"},
    {61, "DOSLatin2", 0x0412, 852, "cp852"},
    {62, "DOSCyrillic", 0x0413, 855, "DOSCyrillic"},
    {63, "DOSTurkish", 0x0414, 857, "cp857"},
    {64, "DOSPortuguese", 0x0415, 860, "DOSPortugese"},
    {65, "DOSIcelandic", 0x0416, 861, "cp861"},
    {66, "DOSHebrew", 0x0417, 862, "DOS-862"},
    {67, "DOSCanadianFrench", 0x0418, 863, "DOSCanadianFrench"},
    {68, "DOSArabic", 0x0419, 864, "cp864"},
    {69, "DOSNordic", 0x041A, 865, "DOSNordic"},
    {70, "DOSRussian", 0x041B, 866, "cp866"},
    {71, "DOSGreek2", 0x041C, 869, "IBM869"},
    {72, "DOSThai", 0x041D, 874, "TIS-620"},
    {73, "DOSJapanese", 0x0420, 932, "Shift_JIS"},
    {74, "DOSChineseSimplif", 0x0421, 936, "GBK"},
    {75, "DOSKorean", 0x0422, 949, "EUC-KR"},
    {76, "DOSChineseTrad", 0x0423, 950, "Big5"},
    {77, "WindowsLatin1", 0x0500, 1252, "windows-1252"},
    {78, "WindowsANSI", 0x0500, 1252, "windows-1252"},
    {79, "WindowsLatin2", 0x0501, 1250, "windows-1250"},
    {80, "WindowsCyrillic", 0x0502, 1251, "windows-1251"},
    {81, "WindowsGreek", 0x0503, 1253, "windows-1253"},
    {82, "WindowsLatin5", 0x0504, 1254, "windows-1254"},
    {83, "WindowsHebrew", 0x0505, 1255, "windows-1255"},
    {84, "WindowsArabic", 0x0506, 1256, "windows-1256"},
    {85, "WindowsBalticRim", 0x0507, 1257, "windows-1257"},
    {86, "WindowsVietnamese", 0x0508, 1258, "windows-1258"},
    {87, "WindowsKoreanJohab", 0x0510, 1361, "Johab"},
    {88, "ASCII", 0x0600, 20127, "US-ASCII"},
    {89, "ShiftJIS", 0x0A01, 932, "Shift_JIS"},
    {90, "KOI8_R", 0x0A02, 20866, "KOI8_R"},
    {91, "MacRomanLatin1", 0x0A04, 0, "ISO-8859-1"},
};

TEST(EncodingsModule, ListRows) {
    for (const ListRow &r : kList) {
        SCOPED_TRACE(r.member);
        EXPECT_STREQ(vexa::kEncodingEntries[r.n - 1].member, r.member);
        ObjectRef e = Entry(r.n);
        ASSERT_NE(e.o, nullptr);
        EXPECT_EQ(e.enc()->code, r.code);
        EXPECT_EQ(GetEncodingFromTEObject(e.o), r.code);
        // A page this system cannot convert with counts as none; UTF-16 is
        // converted by the runtime itself.
        uint32_t page = r.codePage == 1200 || vexa::platform::CodePageIsValid(r.codePage) ? r.codePage : 0;
        EXPECT_EQ(vexa::CodePageOf(e.enc()->code, uint32_t(e.enc()->format)), page);
        EXPECT_EQ(InternetName(e.o), r.internetName);
    }
    ObjectRef system = Entry(92);
    EXPECT_EQ(system.enc()->code, vexa::SystemEncoding());
    EXPECT_EQ(Entry(93).o, nullptr);
    EXPECT_EQ(Entry(0).o, nullptr);
}

TEST(EncodingsModule, CountAndItem) {
    VexaObject *module = GetEncodingsObject();
    ASSERT_EQ(EncodingsCount(module), 91);
    // Indices 0 to _Count inclusive reach all 92 entries.
    for (int32_t i = 0; i <= EncodingsCount(module); ++i) {
        ObjectRef item(EncodingsGetFromIndex(module, i));
        ObjectRef entry = Entry(uint32_t(i + 1));
        ASSERT_NE(item.o, nullptr) << i;
        EXPECT_EQ(item.enc()->code, entry.enc()->code) << i;
    }
    EXPECT_EQ(ObjectRef(EncodingsGetFromIndex(module, 92)).o, nullptr);
    EXPECT_EQ(ObjectRef(EncodingsGetFromIndex(module, -1)).o, nullptr);
    EXPECT_EQ(ObjectRef(EncodingsGetFromCode(module, 0xFFFF)).o, nullptr);
    ObjectRef fromCode(EncodingsGetFromCode(module, kShiftJIS));
    EXPECT_EQ(fromCode.enc()->code, kShiftJIS);
}

TEST(TextEncoding, SharedAndFreshObjects) {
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
    EXPECT_EQ(textEncodingBaseGetter(utf8.o, 0), 0x0100);
    EXPECT_EQ(textEncodingFormatGetter(utf8.o, 0), 2);
    EXPECT_EQ(textEncodingVariantGetter(utf8.o, 0), 0);
    // Not from the list: no internet name unless a rule gives one.
    ObjectRef latin1(getTextEncoding(0x0201, 0, 0));
    EXPECT_EQ(InternetName(latin1.o), "");
}

struct ChrCase {
    uint32_t entry;
    uint32_t codePoint;
    std::string bytes;
};

TEST(TextEncoding, Chr) {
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

TEST(StringEncodingFunctions, GetSetConvert) {
    StringRef text = Make("\xC3\xA9", VEXA_ENC_UTF8);
    ObjectRef got(StringGetEncoding(text.get()));
    EXPECT_EQ(got.enc()->code, VEXA_ENC_UTF8);
    EXPECT_EQ(ObjectRef(StringGetEncoding(nullptr)).enc()->code, VEXA_ENC_ASCII);

    StringRef untagged(StringSetEncoding(text.get(), nullptr));
    EXPECT_EQ(untagged.get()->encoding, VEXA_ENC_UNKNOWN);
    EXPECT_EQ(Text(untagged.get()), "\xC3\xA9");
    EXPECT_EQ(StringGetEncoding(untagged.get()), nullptr);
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
    EXPECT_EQ(GetEncodingFromTEObject(nullptr), 0xFFFFu);
}

TEST(StringEncodingFunctions, SystemInternetAndGuess) {
    ObjectRef font(getFontTextEncoding(nullptr));
    ASSERT_NE(font.o, nullptr);
    EXPECT_EQ(font.enc()->code, vexa::SystemEncoding());
    EXPECT_EQ(getInternetTextEncoding(nullptr), nullptr);
    StringRef iso = Make("\x1B$B$\"", VEXA_ENC_UNKNOWN);
    ObjectRef guessed(guessJapaneseEncoding(iso.get()));
    EXPECT_EQ(guessed.enc()->code, 0x0820u);
    StringRef plain = Make("plain", VEXA_ENC_ASCII);
    EXPECT_EQ(guessJapaneseEncoding(plain.get()), nullptr);
}

TEST(TextConverter, ConvertsBetweenItsCodes) {
    ObjectRef sjis = Entry(89), euc(getTextEncoding(kEUCJP, 0, 0));
    ObjectRef converter(getTextConverter(sjis.o, euc.o));
    ASSERT_NE(converter.o, nullptr);
    // The text's own tag does not matter.
    StringRef text = Make("\x82\xA0", VEXA_ENC_UNKNOWN);
    StringRef out(textConverterConvert(converter.o, text.get()));
    EXPECT_EQ(Text(out.get()), "\xA4\xA2");
    EXPECT_EQ(out.get()->encoding, kEUCJP);
    EXPECT_EQ(textConverterConvert(converter.o, nullptr), nullptr);

    ObjectRef same(getTextConverter(sjis.o, sjis.o));
    StringRef tagged = Make("\x82\xA0", kShiftJIS);
    StringRef shared(textConverterConvert(same.o, tagged.get()));
    EXPECT_EQ(shared.get(), tagged.get());
    StringRef retagged(textConverterConvert(same.o, text.get()));
    EXPECT_EQ(retagged.get()->encoding, kShiftJIS);
    EXPECT_NE(retagged.get(), text.get());

    ObjectRef ucs4 = Entry(3), devanagari = Entry(12), utf8 = Entry(1);
    ObjectRef iso(getTextEncoding(0x0820, 0, 0));
    ObjectRef decoder(getTextConverter(iso.o, utf8.o));
    StringRef jis = Make("\x1B$B$\"\x1B(JA", 0x0820);
    StringRef decoded(textConverterConvert(decoder.o, jis.get()));
    EXPECT_EQ(Text(decoded.get()), "\xE3\x81\x82" "A");
    EXPECT_EQ(getTextConverter(devanagari.o, utf8.o), nullptr);
    EXPECT_EQ(getTextConverter(utf8.o, ucs4.o), nullptr);
    EXPECT_EQ(getTextConverter(nullptr, utf8.o), nullptr);
}

TEST(EncodingClasses, RegisteredByName) {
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
    for (vexa::PropertyItem *p = vexa::EncodingsModuleDescriptor()->properties; p; p = p->next) {
        ++count;
        if (vexa::StringEqualsNoCase(p->name, "SystemDefault")) EXPECT_EQ(p->fieldOffset, 92u);
    }
    EXPECT_EQ(count, vexa::kEncodingEntryCount);
}

}  // namespace
