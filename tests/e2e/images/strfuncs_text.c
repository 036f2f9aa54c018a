/* The string functions through the runtime's entry points: cutting in
 * bytes and characters, searching, replacing, fields, split and join, case,
 * trimming, escapes and StrComp, on UTF-8, UTF-16, windows-1252 and
 * Shift_JIS text. */
#include "vexa.h"

/* printf is declared here and bound to msvcrt.dll by VEXA_LIBRARY instead of coming from a header. */
int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

/* Code-page encodings are formed from the Windows code page number: 1252 is windows-1252 and 932
   is Shift_JIS. */
#define CP1252 VEXA_ENC_CODEPAGE(1252)
#define SJIS VEXA_ENC_CODEPAGE(932)
#define UTF8 VEXA_ENC_UTF8

/* Label, then the text with bytes outside printable ASCII as \xNN, then the
 * encoding; drops the reference it is given. */
static void show(const char *label, VexaString *s) {
    const unsigned char *p = (const unsigned char *)StringToCString(s);
    /* A null string stands for the empty string here, so n is 0 and the loop never reads through
       p. */
    uint32_t n = s ? s->length : 0;
    uint32_t i;
    printf("%s: \"", label);
    for (i = 0; i < n; ++i) {
        /* Only bytes 0x20 to 0x7E print as themselves. Every other byte prints as \xNN, including
           each byte of a multibyte character, so the output stays ASCII whatever the encoding. */
        if (p[i] >= 0x20 && p[i] < 0x7F)
            printf("%c", p[i]);
        else
            printf("\\x%02X", p[i]);
    }
    printf("\" %08X\n", VEXAGetStringEncoding(s));
    /* show releases s, so callers can pass a string function's fresh result straight in. */
    RuntimeUnlockString(s);
}

static VexaString *text(const char *bytes, uint32_t encoding) {
    /* The length stops at the first zero byte, so text cannot build UTF-16 or any text with
       embedded zeros. For that reason utf16 calls VEXABuildStringWithEncoding with explicit
       lengths. */
    uint32_t n = 0;
    while (bytes[n]) ++n;
    return VEXABuildStringWithEncoding(bytes, n, encoding);
}

/* Unlike show, number takes no string and releases nothing. */
static void number(const char *label, int32_t value) { printf("%s: %d\n", label, value); }

static void cutting(void) {
    VexaString *abc = text("abcdef", UTF8);
    VexaString *cafe = text("caf\xC3\xA9!", UTF8);
    /* The literal is split after \xA0 because a C hex escape swallows every following hex digit,
       and b would join it. In Shift_JIS 0x82 and 0x83 are lead bytes, so these six bytes hold four
       characters. */
    VexaString *sjis = text("a\x82\xA0" "b\x83\x61", SJIS);
    /* On the six-byte abcdef, these calls probe the edges of the byte Mid: a start of 0, a count
       that runs past the last byte, and a start of 7. */
    show("Mid(abcdef, 0, 3) bytes", StringMid3(abc, 0, 3));
    show("Mid(abcdef, 5, 10) bytes", StringMid3(abc, 5, 10));
    show("Mid(abcdef, 7) bytes", StringMid2(abc, 7));
    show("Left(abcdef, 2) bytes", StringLeft(abc, 2));
    show("Right(abcdef, 2) bytes", StringRight(abc, 2));
    /* caf\xC3\xA9! is six bytes but five characters, so LenB and Len differ by one. */
    number("LenB(cafe!)", StringLen(cafe));
    number("Len(cafe!)", StringDBCSLen(cafe));
    show("Left(cafe!, 4) chars", StringDBCSLeft(cafe, 4));
    /* The first four bytes (c, a, f, \xC3) end inside the two-byte é, while four characters keep
       it whole. */
    show("LeftB(cafe!, 4) bytes", StringLeft(cafe, 4));
    show("Right(cafe!, 2) chars", StringDBCSRight(cafe, 2));
    {
        /* Character 4 of café! is the two-byte é. Its Asc is printed and the one-character string
           released by hand, since number drops nothing. */
        VexaString *e = StringDBCSMid3(cafe, 4, 1);
        number("Asc(e acute)", StringDBCSAsc(e));
        RuntimeUnlockString(e);
    }
    number("AscB(cafe!)", StringAsc(cafe));
    number("Len(Shift_JIS)", StringDBCSLen(sjis));
    number("LenB(Shift_JIS)", StringLen(sjis));
    /* In Shift_JIS order the text is a, a two-byte character, b, a two-byte character, so
       characters 2 and 3 are the first two-byte character and b. */
    show("Mid(Shift_JIS, 2, 2) chars", StringDBCSMid3(sjis, 2, 2));
    /* DBCSChr is given a two-byte code, while Chr is given a one-byte code. */
    show("Chr(&h82A0)", StringDBCSChr(0x82A0));
    show("Chr(65)", StringChr(65));
    /* The inputs are released only after every result built from them has been shown. */
    RuntimeUnlockString(abc);
    RuntimeUnlockString(cafe);
    RuntimeUnlockString(sjis);
}

static void searching(void) {
    VexaString *hello = text("Hello", UTF8);
    VexaString *LL = text("LL", UTF8);
    VexaString *naive = text("na\xC3\xAFve caf\xC3\xA9", UTF8);
    VexaString *CAFE = text("CAF\xC3\x89", UTF8);
    VexaString *sjis = text("\x83\x61" "A", SJIS);
    VexaString *a = text("a", SJIS);
    /* Hello holds ll only in lower case, so these two calls show how InStr and InStrB treat case. */
    number("InStr(1, Hello, LL)", StringInStr(1, hello, LL));
    number("InStrB(1, Hello, LL)", StringInStrB(1, hello, LL));
    /* A null needle stands for the empty string, and start 0 lies before the first position. */
    number("InStr(0, abc, \"\")", StringInStr(0, hello, 0));
    /* The two-byte ï puts caf at character 7 but at byte 8. É in the needle and é in the text
       differ in their second byte, so a match needs case folding beyond ASCII. */
    number("InStr(1, naive cafe, CAFE)", StringInStr(1, naive, CAFE));
    number("InStrB(1, naive cafe, CAFE)", StringInStrB(1, naive, CAFE));
    /* This form takes the text first and the start position second. */
    number("s.InStr(2, LL)", StringExtendsInStr(hello, 2, LL));
    /* The trail byte of the first Shift_JIS character is 0x61, the byte of a. A byte-wise
       comparison can therefore meet a inside that character, where a character-wise search steps
       over it. */
    number("InStr Shift_JIS bytes", StringInStr(1, sjis, a));
    number("InStr Shift_JIS chars", StringDBCSInStr(1, sjis, a));
    RuntimeUnlockString(hello);
    RuntimeUnlockString(LL);
    RuntimeUnlockString(naive);
    RuntimeUnlockString(CAFE);
    RuntimeUnlockString(sjis);
    RuntimeUnlockString(a);
}

static void fields(void) {
    /* The list has four comma-separated fields: the second is upper case and the third is empty. */
    VexaString *list = text("a,B,,c", UTF8);
    VexaString *comma = text(",", UTF8);
    VexaString *b = text("b", UTF8);
    VexaString *dash = text(" - ", UTF8);
    VexaString *hello = text("Hello hello", UTF8);
    VexaString *find = text("HELLO", UTF8);
    VexaString *bye = text("bye", UTF8);
    VexaObject *parts;
    int32_t i, upper;
    number("CountFields(a,B,,c)", StringCountFields(list, comma));
    /* A null text here and a null separator on the next line test the empty cases. */
    number("CountFields(\"\")", StringCountFields(0, comma));
    number("CountFields(sep \"\")", StringCountFields(list, 0));
    /* The separator b appears in the list only as B, which sets CountFields and CountFieldsB
       against case. */
    number("CountFields(sep b)", StringCountFields(list, b));
    number("CountFieldsB(sep b)", StringCountFieldsB(list, b));
    show("NthField(2)", StringNthField(list, comma, 2));
    /* Field 4 is the last one, c, and field 5 lies past the end. */
    show("NthField(4)", StringNthField(list, comma, 4));
    show("NthField(5)", StringNthField(list, comma, 5));
    parts = StringSplit(list, comma);
    /* RuntimeUBound gives the last index, not the count, so the loop runs to upper inclusive. Each
       element read is its own reference and is released after printing. */
    upper = RuntimeUBound(parts);
    printf("Split: ubound %d:", upper);
    for (i = 0; i <= upper; ++i) {
        VexaString *item = RuntimeDirectReadStringArray(parts, i);
        printf(" [%s]", StringToCString(item));
        RuntimeUnlockString(item);
    }
    printf("\n");
    /* parts is still held here, so Join sees the same four fields; it is released only after. */
    show("Join", StringJoin(parts, dash));
    RuntimeUnlockObject(parts);
    /* HELLO matches Hello and hello only when case is ignored, so the three calls show which of
       the two words each one replaces. */
    show("Replace", StringReplace(hello, find, bye));
    show("ReplaceAll", StringReplaceAll(hello, find, bye));
    show("ReplaceAllB", StringReplaceAllB(hello, find, bye));
    RuntimeUnlockString(list);
    RuntimeUnlockString(comma);
    RuntimeUnlockString(b);
    RuntimeUnlockString(dash);
    RuntimeUnlockString(hello);
    RuntimeUnlockString(find);
    RuntimeUnlockString(bye);
}

/* UTF-16 "aÈbcd" against Chr(200), one byte of unknown encoding that holds
 * no whole code unit: nothing matches, and nothing loops on an empty match.
 * Mid counts code units to the end. */
static void utf16(void) {
    /* These ten bytes are five little-endian UTF-16 code units with zero high bytes. They are
       passed with an explicit length because text would stop at the first zero. */
    VexaString *wide = VEXABuildStringWithEncoding("a\0\xC8\0b\0c\0d\0", 10, VEXA_ENC_UTF16);
    VexaString *x = VEXABuildStringWithEncoding("x\0", 2, VEXA_ENC_UTF16);
    /* Chr(200) is the single byte 0xC8, the same value as the low byte of the second code unit at
       byte offset 2. */
    VexaString *chr = StringChr(200);
    VexaObject *parts;
    number("InStr(UTF-16, Chr(200))", StringInStr(1, wide, chr));
    number("CountFields(UTF-16, Chr(200))", StringCountFields(wide, chr));
    number("CountFieldsB(UTF-16, Chr(200))", StringCountFieldsB(wide, chr));
    show("ReplaceAll(UTF-16, Chr(200), x)", StringReplaceAll(wide, chr, x));
    parts = StringSplit(wide, chr);
    number("Split(UTF-16, Chr(200)) ubound", RuntimeUBound(parts));
    RuntimeUnlockObject(parts);
    /* Start 3 is counted in code units over a text of five. */
    show("Mid(UTF-16, 3) chars", StringDBCSMid2(wide, 3));
    RuntimeUnlockString(wide);
    RuntimeUnlockString(x);
    RuntimeUnlockString(chr);
}

static void caseAndSpace(void) {
    /* Mixed case, a two-byte é, a run of three spaces and a hyphen give the case functions
       multibyte text and separators other than a single space. */
    VexaString *s = text("h\xC3\xA9llo   wORLD-foo bar", UTF8);
    /* In windows-1252 each accented letter is one byte: one lower-case and two upper-case. */
    VexaString *latin = text("caf\xE9 \xC9T\xC9", CP1252);
    /* A leading three-byte UTF-8 space character and a trailing no-break space and tab give the
       trims whitespace beyond the ASCII space. */
    VexaString *spaced = text("\xE3\x80\x80 trim me\xC2\xA0\t", UTF8);
    VexaString *latinSpaced = text(" caf\xE9 ", CP1252);
    show("Uppercase", StringUCase(s));
    show("Lowercase", StringLCase(s));
    show("Titlecase", StringTitleCase(s));
    show("Uppercase cp1252", StringUCase(latin));
    show("Titlecase cp1252", StringTitleCase(latin));
    /* All three trims get the same spaced input, which is released only at the end. */
    show("Trim", runTrim(spaced));
    show("LTrim", runLTrim(spaced));
    show("RTrim", runRTrim(spaced));
    show("Trim cp1252", runTrim(latinSpaced));
    RuntimeUnlockString(s);
    RuntimeUnlockString(latin);
    RuntimeUnlockString(spaced);
    RuntimeUnlockString(latinSpaced);
}

static void escapesAndCompare(void) {
    /* The text holds a tab, double quotes, a two-byte é and a trailing backslash, each a case the
       escaper must handle. */
    VexaString *raw = text("tab\there \"q\" \xC3\xA9\\", UTF8);
    VexaString *escaped = EncodeBackslashEscapeString(raw);
    /* After C unescaping, the text is \x41, \x4g and \q: a valid hex escape, one with a non-hex
       digit, and an unknown letter. */
    VexaString *odd = text("\\x41\\x4g\\q", UTF8);
    VexaString *abc = text("abc", UTF8);
    VexaString *ABC = text("ABC", UTF8);
    /* show drops a reference, so escaped is locked once more to stay alive for the decode on the
       next line. */
    show("escaped", RuntimeLockString(escaped));
    show("decoded", DecodeBackslashEscapeString(escaped));
    show("decoded odd", DecodeBackslashEscapeString(odd));
    /* abc and ABC differ only in case, so modes 0 and 1 are tried on the same pair. A null first
       argument stands for the empty string. */
    number("StrComp(abc, ABC, 0)", StringStrCompare(abc, ABC, 0));
    number("StrComp(abc, ABC, 1)", StringStrCompare(abc, ABC, 1));
    number("StrComp(\"\", abc, 1)", StringStrCompare(0, abc, 1));
    number("StrComp(abc, abc, 1)", StringStrCompare(abc, abc, 1));
    RuntimeUnlockString(raw);
    RuntimeUnlockString(escaped);
    RuntimeUnlockString(odd);
    RuntimeUnlockString(abc);
    RuntimeUnlockString(ABC);
}

/* The sections run in this order, and each one releases what it built. */
VEXA_MAIN {
    cutting();
    searching();
    fields();
    utf16();
    caseAndSpace();
    escapesAndCompare();
}
