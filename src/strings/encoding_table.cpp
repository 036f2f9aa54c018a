/*
 * Holds the table of encodings that strings can be tagged with and turns an encoding code into the
 * code page that converts its text. EntryCode reads one row by its 1-based number and resolves the
 * system row. CodePageOf splits a code three ways: a code that already names a page, the unknown
 * code, and a plain base. A plain base is looked up first in the main table, then in the extra
 * bases. Every page it returns goes through Validated, which asks the platform about any page the
 * runtime does not convert itself. AnsiPage and PageOfBase each ask the platform once and cache
 * the answer in statics.
 */
#include "strings/encoding_table.h"

#include "platform/platform.h"
#include "strings/string_records.h"

namespace vexa {

// The Unicode row's format decides its page when the code is a Unicode base. For example, "UTF8"
// carries 0x08000100, whose bits 26–27 give FormatOfCode 2, which maps to page 65001. Several rows
// share a base, such as 0x0500 and 0x0001/0x0420 for Shift_JIS, and PageOfBase takes the first of
// them. A zero page in a row makes that base convert to none, and the extra bases are not
// consulted for it.
const EncodingEntry kEncodingEntries[kEncodingEntryCount] = {
    {"UTF8", 0x08000100, 2, 65001, "UTF-8"},
    {"UTF16", 0x0100, 0, 1200, "UTF-16"},
    {"UCS4", 0x0100, 3, 0, "UTF-32"},
    {"MacRoman", 0x0000, 0, 10000, "macintosh"},
    {"MacJapanese", 0x0001, 0, 10001, "Shift_JIS"},
    {"MacChineseTrad", 0x0002, 0, 10002, "Big5"},
    {"MacKorean", 0x0003, 0, 10003, "EUC-KR"},
    {"MacArabic", 0x0004, 0, 10004, "X-MAC-ARABIC"},
    {"MacHebrew", 0x0005, 0, 10005, "X-MAC-HEBREW"},
    {"MacGreek", 0x0006, 0, 10006, "X-MAC-GREEK"},
    {"MacCyrillic", 0x0007, 0, 10007, "X-MAC-CYRILLIC"},
    {"MacDevanagari", 0x0009, 0, 0, "X-MAC-DEVANAGARI"},
    {"MacGurmukhi", 0x000A, 0, 0, "X-MAC-GURMUKHI"},
    {"MacGujarati", 0x000B, 0, 0, "X-MAC-GUJARATI"},
    {"MacOriya", 0x000C, 0, 0, "X-MAC-ORIYA"},
    {"MacBengali", 0x000D, 0, 0, "X-MAC-BENGALI"},
    {"MacTamil", 0x000E, 0, 0, "X-MAC-TAMIL"},
    {"MacTelugu", 0x000F, 0, 0, "X-MAC-TELUGU"},
    {"MacKannada", 0x0010, 0, 0, "X-MAC-KANNADA"},
    {"MacMalayalam", 0x0011, 0, 0, "X-MAC-MALAYALAM"},
    {"MacSinhalese", 0x0012, 0, 0, "X-MAC-SINHALESE"},
    {"MacBurmese", 0x0013, 0, 0, "X-MAC-BURMESE"},
    {"MacKhmer", 0x0014, 0, 0, "X-MAC-KHMER"},
    {"MacThai", 0x0015, 0, 10021, "TIS-620"},
    {"MacLaotian", 0x0016, 0, 0, "X-MAC-LAOTIAN"},
    {"MacGeorgian", 0x0017, 0, 0, "X-MAC-GEORGIAN"},
    {"MacArmenian", 0x0018, 0, 0, "X-MAC-ARMENIAN"},
    {"MacChineseSimp", 0x0019, 0, 10008, "GB2312"},
    {"MacTibetan", 0x001A, 0, 0, "X-MAC-TIBETAN"},
    {"MacMongolian", 0x001B, 0, 0, "X-MAC-MONGOLIAN"},
    {"MacEthiopic", 0x001C, 0, 0, "X-MAC-ETHIOPIC"},
    {"MacCentralEurRoman", 0x001D, 0, 10029, "X-MAC-CE"},
    {"MacVietnamese", 0x001E, 0, 0, "X-MAC-VIETNAMESE"},
    {"MacExtArabic", 0x001F, 0, 0, "X-MAC-EXTARABIC"},
    {"MacSymbol", 0x0021, 0, 0, "Adobe-Symbol-Encoding"},
    {"MacDingbats", 0x0022, 0, 0, "X-MAC-DINGBATS"},
    {"MacTurkish", 0x0023, 0, 10081, "X-MAC-TURKISH"},
    {"MacCroatian", 0x0024, 0, 10082, "X-MAC-CROATIAN"},
    {"MacIcelandic", 0x0025, 0, 10079, "X-MAC-ICELANDIC"},
    {"MacRomanian", 0x0026, 0, 10010, "X-MAC-ROMANIAN"},
    {"MacCeltic", 0x0027, 0, 0, "MacCeltic"},
    {"MacGaelic", 0x0028, 0, 0, "MacGaelic"},
    {"ISOLatin1", 0x0201, 0, 28591, "ISO-8859-1"},
    {"ISOLatin2", 0x0202, 0, 28592, "ISO-8859-2"},
    {"ISOLatin3", 0x0203, 0, 28593, "ISO-8859-3"},
    {"ISOLatin4", 0x0204, 0, 28594, "ISO-8859-4"},
    {"ISOLatinCyrillic", 0x0205, 0, 28595, "ISO-8859-5"},
    {"ISOLatinArabic", 0x0206, 0, 708, "ISO-8859-6-I"},
    {"ISOLatinGreek", 0x0207, 0, 28597, "ISO-8859-7"},
    {"ISOLatinHebrew", 0x0208, 0, 28598, "ISO-8859-8-I"},
    {"ISOLatin5", 0x0209, 0, 28599, "ISO-8859-9"},
    {"ISOLatin6", 0x020A, 0, 0, "ISO-8859-10"},
    {"ISOLatin7", 0x020D, 0, 0, "ISO-8859-13"},
    {"ISOLatin8", 0x020E, 0, 0, "ISO-8859-14"},
    {"ISOLatin9", 0x020F, 0, 28605, "ISO-8859-15"},
    {"DOSLatinUS", 0x0400, 0, 437, "cp437"},
    {"DOSGreek", 0x0405, 0, 737, "cp737"},
    {"DOSBalticRim", 0x0406, 0, 775, "cp775"},
    {"DOSLatin1", 0x0410, 0, 850, "cp850"},
    {"DOSGreek1", 0x0411, 0, 851, "DOSGreek1"},
    {"DOSLatin2", 0x0412, 0, 852, "cp852"},
    {"DOSCyrillic", 0x0413, 0, 855, "DOSCyrillic"},
    {"DOSTurkish", 0x0414, 0, 857, "cp857"},
    {"DOSPortuguese", 0x0415, 0, 860, "DOSPortugese"},
    {"DOSIcelandic", 0x0416, 0, 861, "cp861"},
    {"DOSHebrew", 0x0417, 0, 862, "DOS-862"},
    {"DOSCanadianFrench", 0x0418, 0, 863, "DOSCanadianFrench"},
    {"DOSArabic", 0x0419, 0, 864, "cp864"},
    {"DOSNordic", 0x041A, 0, 865, "DOSNordic"},
    {"DOSRussian", 0x041B, 0, 866, "cp866"},
    {"DOSGreek2", 0x041C, 0, 869, "IBM869"},
    {"DOSThai", 0x041D, 0, 874, "TIS-620"},
    {"DOSJapanese", 0x0420, 0, 932, "Shift_JIS"},
    {"DOSChineseSimplif", 0x0421, 0, 936, "GBK"},
    {"DOSKorean", 0x0422, 0, 949, "EUC-KR"},
    {"DOSChineseTrad", 0x0423, 0, 950, "Big5"},
    {"WindowsLatin1", 0x0500, 0, 1252, "windows-1252"},
    {"WindowsANSI", 0x0500, 0, 1252, "windows-1252"},
    {"WindowsLatin2", 0x0501, 0, 1250, "windows-1250"},
    {"WindowsCyrillic", 0x0502, 0, 1251, "windows-1251"},
    {"WindowsGreek", 0x0503, 0, 1253, "windows-1253"},
    {"WindowsLatin5", 0x0504, 0, 1254, "windows-1254"},
    {"WindowsHebrew", 0x0505, 0, 1255, "windows-1255"},
    {"WindowsArabic", 0x0506, 0, 1256, "windows-1256"},
    {"WindowsBalticRim", 0x0507, 0, 1257, "windows-1257"},
    {"WindowsVietnamese", 0x0508, 0, 1258, "windows-1258"},
    {"WindowsKoreanJohab", 0x0510, 0, 1361, "Johab"},
    {"ASCII", 0x0600, 0, 20127, "US-ASCII"},
    {"ShiftJIS", 0x0A01, 0, 932, "Shift_JIS"},
    {"KOI8_R", 0x0A02, 0, 20866, "KOI8-R"},
    {"MacRomanLatin1", 0x0A04, 0, 0, "ISO-8859-1"},
    {"SystemDefault", kEncodingSystemPlaceholder, 0, 0, nullptr},};

namespace {

// Pages CodePageOf can return for the ASCII, Unicode-format and system fallbacks; 37 is reached
// only through kExtraBases.
constexpr uint32_t kCodePageASCII = 20127;
constexpr uint32_t kCodePageUTF7 = 65000;
constexpr uint32_t kCodePageUTF8 = 65001;
constexpr uint32_t kCodePageWindowsLatin1 = 1252;
constexpr uint32_t kCodePageEBCDIC = 37;

// Bases outside the list that conversion still knows.
struct ExtraBase {
    uint32_t base;
    uint32_t codePage;
};
// Searched only when no row of kEncodingEntries has the base. The two Japanese pseudo pages found
// here pass Validated without asking the platform.
constexpr ExtraBase kExtraBases[] = {
    {0x0631, 936},
    {kEncodingISO2022JP, kCodePageISO2022JP},
    {kEncodingEUCJP, kCodePageEUCJP},
    {0x0C01, kCodePageEBCDIC},
    {0x0C02, kCodePageEBCDIC},
};

// Asks the platform once and returns the cached page on every later call.
uint32_t AnsiPage() {
    static bool known;
    static uint32_t page;
    if (!known) {
        page = platform::AnsiCodePage();
        known = true;
    }
    return page;
}

// The system encoding's page, 1252 when the system names none.
uint32_t SystemPage() {
    // The system encoding's low 16 bits are taken as its page. A system code with zero there falls
    // back to 1252.
    uint32_t page = SystemEncoding() & 0xFFFFu;
    return page ? page : kCodePageWindowsLatin1;
}

// ASCII (0x0600) uses page 20127 if the system has it, and the ANSI page otherwise. The answer is
// checked once and cached.
uint32_t PageOfBase(uint32_t base) {
    if (base == 0x0600) {
        static int asciiValid = -1;  // whether the system has the US-ASCII page
        if (asciiValid < 0) asciiValid = platform::CodePageIsValid(kCodePageASCII) ? 1 : 0;
        return asciiValid ? kCodePageASCII : AnsiPage();
    }
    // The first row with this base wins, even when its page is 0. Unicode bases are never answered
    // here, so they end as none.
    for (const EncodingEntry &e : kEncodingEntries)
        if (e.code == base && !IsUnicodeBase(base)) return e.codePage;
    for (const ExtraBase &e : kExtraBases)
        if (e.base == base) return e.codePage;
    return kCodePageNone;
}

// None, UTF-16 and the two Japanese pseudo pages are returned as they are, because the runtime
// converts them itself. Any other page the platform rejects becomes none.
uint32_t Validated(uint32_t page) {
    if (page == kCodePageNone || page == kCodePageEUCJP || page == kCodePageISO2022JP ||
        page == kCodePageUTF16)
        return page;
    return platform::CodePageIsValid(page) ? page : kCodePageNone;
}

}  // namespace

// n counts from 1, so entry 1 is kEncodingEntries[0]. Anything outside 1…92 gives the unknown
// code. The placeholder row is resolved at each call, so it follows the current system encoding.
uint32_t EntryCode(int n) {
    if (n < 1 || n > kEncodingEntryCount) return VEXA_ENC_UNKNOWN;
    uint32_t code = kEncodingEntries[n - 1].code;
    return code == kEncodingSystemPlaceholder ? SystemEncoding() : code;
}

// Takes the format from bits 26–27 of the code itself.
uint32_t CodePageOf(uint32_t code) { return CodePageOf(code, FormatOfCode(code)); }

// A code whose high 16 bits are all ones names a page directly; for example, 0xFFFF03A4 gives page
// 932 if the platform accepts it.
uint32_t CodePageOf(uint32_t code, uint32_t format) {
    if ((code >> 16) == 0xFFFFu) return Validated(code & 0xFFFFu);
    // Text of unknown encoding converts with the system page.
    if (code == VEXA_ENC_UNKNOWN) return Validated(SystemPage());
    uint32_t base = code & 0xFFFFu;
    // Unicode bases ignore the table. The format picks UTF-16 (0), UTF-7 (1) or UTF-8 (2), and
    // format 3 has no page.
    if (IsUnicodeBase(base)) {
        switch (format) {
            case 0: return kCodePageUTF16;
            case 1: return Validated(kCodePageUTF7);
            case 2: return Validated(kCodePageUTF8);
            default: return kCodePageNone;
        }
    }
    return Validated(PageOfBase(base));
}

}  // namespace vexa
