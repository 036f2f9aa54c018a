// Text conversion between encodings: the code-page mapping, conversions
// with exact bytes, the 7-bit shortcut, the remembered last conversion and
// the runtime's own Japanese converters.
#include <gtest/gtest.h>

#include <string>

#include "strings/encoding_table.h"
#include "strings/encoding_japanese.h"
#include "strings/string_records.h"

using vexa::StringRef;

namespace {

constexpr uint32_t kUTF8 = VEXA_ENC_UTF8;
constexpr uint32_t kUTF16 = VEXA_ENC_UTF16;
constexpr uint32_t kASCII = VEXA_ENC_ASCII;
constexpr uint32_t kMacRoman = VEXA_ENC_MACROMAN;
// Wraps a Windows code page number as an encoding code. CodePageOf maps it back only when the page
// is valid here.
constexpr uint32_t kCP1252 = VEXA_ENC_CODEPAGE(1252);
constexpr uint32_t kShiftJIS = 0x0A01;
constexpr uint32_t kEUCJP = 0x0920;
constexpr uint32_t kISO2022JP = 0x0820;
constexpr uint32_t kMacDevanagari = 0x0009;  // listed, but no code page

StringRef Make(const std::string &bytes, uint32_t encoding) {
    return StringRef(vexa::StringCreate(bytes.data(), uint32_t(bytes.size()), encoding));
}
std::string Text(const VexaString *s) { return std::string(vexa::StringBytes(s), vexa::StringLength(s)); }
// The Japanese converters take unsigned bytes.
const unsigned char *U(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

struct PageCase {
    uint32_t code;
    uint32_t format;
    // The expected code page, where 0 means none.
    uint32_t page;
};

TEST(EncodingCodePage, Mapping) {
    // Pairs worth noting: format 3 of base 0x0100 gives 0. Codes 0x0420 and 0x0A01 share page 932.
    // VEXA_ENC_CODEPAGE(12345) gives 0 because that page is not valid. EUC-JP and ISO-2022-JP map
    // to 900000 and 900001 rather than Windows page numbers.
    const PageCase cases[] = {
        {kUTF8, 2, 65001},        {0x0100, 0, 1200},      {0x0100, 1, 65000},   {0x0100, 3, 0},
        {0x0103, 0, 1200},        {kMacRoman, 0, 10000},  {kMacDevanagari, 0, 0}, {0x0201, 0, 28591},
        {0x020A, 0, 0},           {0x0420, 0, 932},       {0x0500, 0, 1252},    {0x0510, 0, 1361},
        {kASCII, 0, 20127},       {kShiftJIS, 0, 932},    {0x0A04, 0, 0},       {0x0631, 0, 936},
        {kEUCJP, 0, 900000},      {kISO2022JP, 0, 900001}, {0x0C01, 0, 37},     {0x0C02, 0, 37},
        {VEXA_ENC_CODEPAGE(1251), 0, 1251}, {VEXA_ENC_CODEPAGE(12345), 0, 0}, {0xFFFF0000u, 0, 0},
        {0x7777, 0, 0},
    };
    for (const PageCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " format " << c.format);
        EXPECT_EQ(vexa::CodePageOf(c.code, c.format), c.page);
    }
    // The format of a plain code comes from its bits; unknown text is system text.
    EXPECT_EQ(vexa::CodePageOf(kUTF8), 65001u);
    // Unknown text is mapped to the page in the low 16 bits of the system encoding.
    EXPECT_EQ(vexa::CodePageOf(VEXA_ENC_UNKNOWN), vexa::SystemEncoding() & 0xFFFF);
}

struct ConversionCase {
    const char *name;
    std::string bytes;
    uint32_t from, to;
    std::string expected;  // "" when the conversion fails
};

// Bytes in, exact bytes out. An empty expectation marks a conversion that must fail because one
// side has no usable page.
const ConversionCase kConversions[] = {
    {"UTF-8 to Mac Roman", "\xC3\xA9", kUTF8, kMacRoman, "\x8E"},
    {"Mac Roman to UTF-8", "\x8E\x8A", kMacRoman, kUTF8, "\xC3\xA9\xC3\xA4"},
    {"UTF-8 to windows-1252", "\xC3\xA9\xE2\x82\xAC", kUTF8, kCP1252, "\xE9\x80"},
    {"windows-1252 to Mac Roman", "\xE9", kCP1252, kMacRoman, "\x8E"},
    {"WindowsLatin1 code to UTF-8", "\xE9", 0x0500, kUTF8, "\xC3\xA9"},
    {"UTF-8 to Shift_JIS", "\xE3\x81\x82\xE6\xBC\xA2", kUTF8, kShiftJIS, "\x82\xA0\x8A\xBF"},
    {"Shift_JIS to EUC-JP", "a\x82\xA0\x8A\xBF\xB1", kShiftJIS, kEUCJP, "a\xA4\xA2\xB4\xC1\x8E\xB1"},
    {"EUC-JP to UTF-8", "\xA4\xA2\xB4\xC1", kEUCJP, kUTF8, "\xE3\x81\x82\xE6\xBC\xA2"},
    {"EUC-JP to Shift_JIS", "\xA4\xA2\x8E\xB1", kEUCJP, kShiftJIS, "\x82\xA0\xB1"},
    {"UTF-16 to EUC-JP", std::string("\x42\x30", 2), kUTF16, kEUCJP, "\xA4\xA2"},
    {"Shift_JIS to ISO-2022-JP", "A\x82\xA0", kShiftJIS, kISO2022JP, "A\x1B$B$\"\x1B(J"},
    // ISO-2022-JP is 7-bit text: the shortcut retags it (a TextConverter decodes it).
    {"ISO-2022-JP to UTF-8 is retagged", "\x1B$B$\"\x1B(JA", kISO2022JP, kUTF8, "\x1B$B$\"\x1B(JA"},
    {"ISO-2022-JP to UTF-16", "\x1B$B$\"\x1B(JA", kISO2022JP, kUTF16, std::string("\x42\x30" "A\0", 4)},
    {"source without code page", "\xE9", kMacDevanagari, kUTF8, ""},
    {"target without code page", "\xC3\xA9", kUTF8, kMacDevanagari, ""},
    {"code page the system lacks", "\xC3\xA9", kUTF8, VEXA_ENC_CODEPAGE(12345), ""},
};

TEST(EncodingConversion, ExactBytes) {
    for (const ConversionCase &c : kConversions) {
        SCOPED_TRACE(c.name);
        StringRef s = Make(c.bytes, c.from);
        // A failed conversion is expected to read back as empty bytes. The tag is only checked on
        // a result that exists.
        StringRef r(vexa::ConvertString(s.get(), c.to));
        EXPECT_EQ(Text(r.get()), c.expected);
        if (r.get()) EXPECT_EQ(r.get()->encoding, c.to);
        // The source keeps a single reference, so conversion, including the remembered one, holds
        // nothing on it afterwards.
        EXPECT_EQ(s.get()->refCount, 1);
    }
}

TEST(EncodingConversion, SevenBitTextIsRetagged) {
    // No system call: even an encoding without a code page takes 7-bit text.
    for (uint32_t to : {kCP1252, kMacDevanagari, kShiftJIS, kUTF8}) {
        StringRef s = Make("abc", kASCII);
        StringRef r(vexa::ConvertString(s.get(), to));
        EXPECT_EQ(Text(r.get()), "abc");
        EXPECT_EQ(r.get()->encoding, to);
        // The retagged result is a new record; the source keeps its own tag.
        EXPECT_NE(r.get(), s.get());
    }
    // UTF-16 targets are really converted.
    StringRef s = Make("ab", kUTF8);
    StringRef r(vexa::ConvertString(s.get(), kUTF16));
    EXPECT_EQ(Text(r.get()), std::string("a\0b\0", 4));
}

// Nothing to do when the target equals the source's code, or when either side is VEXA_ENC_UNKNOWN.
// The source record itself is returned then.
TEST(EncodingConversion, SourceReturnedWhenNothingToDo) {
    StringRef s = Make("\xE9", kCP1252);
    StringRef same(vexa::ConvertString(s.get(), kCP1252));
    StringRef toUnknown(vexa::ConvertString(s.get(), VEXA_ENC_UNKNOWN));
    EXPECT_EQ(same.get(), s.get());
    EXPECT_EQ(toUnknown.get(), s.get());
    StringRef unknown = Make("\xE9", VEXA_ENC_UNKNOWN);
    StringRef fromUnknown(vexa::ConvertString(unknown.get(), kUTF8));
    EXPECT_EQ(fromUnknown.get(), unknown.get());
}

TEST(EncodingConversion, RememberedConversionRepeats) {
    StringRef s = Make("\xC3\xA9", kUTF8);
    StringRef first(vexa::ConvertString(s.get(), kMacRoman));
    // The repeat must give the same bytes and tag. Both refcounts stay at 1, so the remembered
    // result is not kept alive by the runtime.
    StringRef second(vexa::ConvertString(s.get(), kMacRoman));
    EXPECT_EQ(Text(second.get()), Text(first.get()));
    EXPECT_EQ(second.get()->encoding, kMacRoman);
    EXPECT_EQ(s.get()->refCount, 1);
    EXPECT_EQ(first.get()->refCount, 1);

    // The same record retagged in place is not the remembered source any more.
    VEXASetStringEncoding(s.get(), kCP1252);
    // Had the stale UTF-8 result been reused, this would read back as the first result. The
    // expected bytes show the windows-1252 bytes were used instead.
    StringRef third(vexa::ConvertString(s.get(), kMacRoman));
    EXPECT_EQ(Text(third.get()), "\xCC\xA9");  // windows-1252 "Ã©" in Mac Roman
}

struct JapaneseCase {
    const char *name;
    // Each converter takes raw bytes and a length and returns the converted bytes.
    std::string (*convert)(const unsigned char *, size_t);
    std::string in, out;
};

// Malformed or truncated Shift_JIS and EUC-JP input is copied unchanged. ISO-2022-JP output
// switches back to Roman before line ends and at the end, and plain text gets no escapes at all.
// On input, a line end resets to Roman and an unknown escape also means Roman.
const JapaneseCase kJapanese[] = {
    {"SJIS->EUC lead with bad trail copied", vexa::ShiftJISToEUCJP, "\x82\x20", "\x82\x20"},
    {"SJIS->EUC lone lead at end", vexa::ShiftJISToEUCJP, "a\x82", "a\x82"},
    {"EUC->SJIS pair with bad second byte copied", vexa::EUCJPToShiftJIS, "\xA4\x41", "\xA4\x41"},
    {"EUC->SJIS 0x8E without katakana copied", vexa::EUCJPToShiftJIS, "\x8E\x41", "\x8E\x41"},
    {"SJIS->ISO katakana and back to Roman", vexa::ShiftJISToISO2022JP, "\xB1" "a", "\x1B(I1\x1B(Ja"},
    {"SJIS->ISO line end switches to Roman", vexa::ShiftJISToISO2022JP, "\x82\xA0\n", "\x1B$B$\"\x1B(J\n"},
    {"SJIS->ISO plain text has no escapes", vexa::ShiftJISToISO2022JP, "ab", "ab"},
    {"ISO->SJIS katakana", vexa::ISO2022JPToShiftJIS, "\x1B(I1", "\xB1"},
    {"ISO->SJIS ESC K is kanji", vexa::ISO2022JPToShiftJIS, "\x1BK$\"", "\x82\xA0"},
    {"ISO->SJIS line end resets to Roman", vexa::ISO2022JPToShiftJIS, "\x1B$B$\"\n$\"", "\x82\xA0\n$\""},
    {"ISO->SJIS unknown escape is Roman", vexa::ISO2022JPToShiftJIS, "\x1B$B\x1BZab", "ab"},
};

TEST(JapaneseConverters, EdgeCases) {
    for (const JapaneseCase &c : kJapanese) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.convert(U(c.in), c.in.size()), c.out);
    }
}

TEST(JapaneseConverters, RoundTripThroughJISRows) {
    // Every lead and trail byte of Shift_JIS survives the arithmetic mapping both ways.
    for (unsigned lead = 0x81; lead <= 0xEF; ++lead) {
        if (lead >= 0xA0 && lead < 0xE0) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            std::string sjis{char(lead), char(trail)};
            std::string euc = vexa::ShiftJISToEUCJP(U(sjis), 2);
            ASSERT_EQ(vexa::EUCJPToShiftJIS(U(euc), euc.size()), sjis) << std::hex << lead << " " << trail;
            std::string iso = vexa::ShiftJISToISO2022JP(U(sjis), 2);
            ASSERT_EQ(vexa::ISO2022JPToShiftJIS(U(iso), iso.size()), sjis) << std::hex << lead << " " << trail;
        }
    }
}

struct GuessCase {
    std::string text;
    uint32_t expected;
};

TEST(JapaneseConverters, Guess) {
    // 0 means no guess. "\xA4\xA2" alone is valid both ways and gives 0. A following "\xFE"
    // settles it as EUC-JP and a following "\x90" as Shift_JIS. An escape back to Roman alone
    // ("\x1B(J") is not enough for ISO-2022-JP.
    const GuessCase cases[] = {
        {"\x1B$B$\"", kISO2022JP}, {"a\x1B$@", kISO2022JP}, {"\x1BK", kISO2022JP}, {"\x1B(Jplain", 0},
        {"plain ASCII", 0},        {"\x82\xA0", kShiftJIS}, {"\x8E\x40", kShiftJIS}, {"\x8E\xE0", kShiftJIS},
        {"\xB1" "a", kShiftJIS},    {"\xA4\xF0", kEUCJP},    {"\xF5\xA1", kEUCJP},    {"\xE0\x40", kShiftJIS},
        {"\xE0\xFD", kEUCJP},      {"\xA4\xA2", 0},         {"\x8E\xB1", 0},         {"\xA4\xA2\xFE", kEUCJP},
        {"\xA4\xA2\x90", kShiftJIS}, {"\xE0\xA1\xF5", 0},
    };
    for (const GuessCase &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(vexa::GuessJapaneseCode(U(c.text), c.text.size()), c.expected);
    }
}

}  // namespace
