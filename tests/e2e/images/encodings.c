/* Text encodings through the runtime's entry points, as a compiled program
 * reaches them: the Encodings module, TextEncoding members, conversions,
 * a TextConverter and the Japanese guess. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

/* Label, text bytes in hex, encoding; drops the reference it is given. */
static void show(const char *label, VexaString *s) {
    /* Prints each byte as two hex digits and then the encoding as eight; a nil string has n 0, so
       no bytes are read. */
    const unsigned char *p = (const unsigned char *)StringToCString(s);
    uint32_t n = s ? s->length : 0;
    uint32_t i;
    printf("%s: [", label);
    /* The first byte is printed without a leading space. */
    for (i = 0; i < n; ++i) printf(i ? " %02X" : "%02X", p[i]);
    printf("] %08X\n", VEXAGetStringEncoding(s));
    /* s is released here, so callers hand over a string they own; where main still needs the
       string afterwards it passes RuntimeLockString(t) to add a reference first. */
    RuntimeUnlockString(s);
}

/* Counts bytes up to the first zero and builds a string of that length, so a zero byte can never
   be part of the text. */
static VexaString *text(const char *bytes, uint32_t encoding) {
    uint32_t n = 0;
    while (bytes[n]) ++n;
    return VEXABuildStringWithEncoding(bytes, n, encoding);
}

/* Prints the encoding code from GetEncodingFromTEObject and the internet name, then releases both
   the name and enc, so it takes ownership of enc. */
static void name(const char *label, VexaObject *enc) {
    VexaString *s = textEncodingInternetName(enc, 0);
    printf("%s: code %08X name \"%s\"\n", label, GetEncodingFromTEObject(enc), StringToCString(s));
    RuntimeUnlockString(s);
    RuntimeUnlockObject(enc);
}

/* The five encodings fetched here are held for all of main and released at its end. The same
   string is converted twice to check that a second conversion gives the same bytes, and the
   windows-1252 result is converted back to UTF-8. */
VEXA_MAIN {
    VexaObject *module = GetEncodingsObject();
    VexaObject *utf8 = EncodingsGetter(module, 1);
    VexaObject *roman = EncodingsGetter(module, 4);
    VexaObject *sjis = EncodingsGetter(module, 89);
    VexaObject *euc = getTextEncoding(0x0920, 0, 0);
    VexaObject *latin1 = EncodingsGetter(module, 77);
    VexaObject *conv;
    VexaString *s, *t;
    int32_t i, visited = 0;

    name("UTF16", EncodingsGetter(module, 2));
    name("ShiftJIS", EncodingsGetter(module, 89));
    name("GetTextEncoding(&h201)", getTextEncoding(0x0201, 0, 0));
    printf("_Count: %d\n", EncodingsCount(module));
    for (i = 0; i <= EncodingsCount(module); ++i) {
        /* The loop runs from 0 through EncodingsCount inclusive; visited counts only the non-nil
           results, and each result is released. */
        VexaObject *e = EncodingsGetFromIndex(module, i);
        if (e) ++visited;
        RuntimeUnlockObject(e);
    }
    printf("visited: %d\n", visited);

    show("UTF8.Chr(233)", TextEncodingChr(utf8, 233));
    show("MacRoman.Chr(&h8E)", TextEncodingChr(roman, 0x8E));

    s = text("caf\xC3\xA9", VEXA_ENC_UTF8);
    show("ConvertEncoding to MacRoman", StringConvertEncoding(s, roman));
    show("again", StringConvertEncoding(s, roman));
    t = StringConvertEncoding(s, latin1);
    show("ConvertEncoding to windows-1252", RuntimeLockString(t));
    show("and back to UTF-8", StringConvertEncoding(t, utf8));
    RuntimeUnlockString(t);
    t = StringSetEncoding(s, 0);
    show("DefineEncoding Nil", RuntimeLockString(t));
    printf("Encoding of it is Nil: %d\n", StringGetEncoding(t) == 0);
    RuntimeUnlockString(t);
    RuntimeUnlockString(s);

    s = text("\xE3\x81\x82", VEXA_ENC_UTF8);
    show("UTF-8 to Shift_JIS", StringConvertEncoding(s, sjis));
    show("UTF-8 to EUC-JP", StringConvertEncoding(s, euc));
    RuntimeUnlockString(s);

    conv = getTextConverter(sjis, euc);
    s = text("\x82\xA0\xB1", VEXA_ENC_UNKNOWN);
    show("converter Shift_JIS to EUC-JP", textConverterConvert(conv, s));
    RuntimeUnlockString(s);
    RuntimeUnlockObject(conv);

    s = text("\x1B$B$\"\x1B(J", VEXA_ENC_ASCII);
    name("guess", guessJapaneseEncoding(s));
    RuntimeUnlockString(s);

    RuntimeUnlockObject(utf8);
    RuntimeUnlockObject(roman);
    RuntimeUnlockObject(sjis);
    RuntimeUnlockObject(euc);
    RuntimeUnlockObject(latin1);
}
