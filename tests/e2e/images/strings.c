/* Strings through the runtime's entry points: building, joining across
 * encodings, comparing, type codes, structure fields and wide copies. */
#include "vexa.h"

/* printf is declared here and bound to msvcrt.dll by VEXA_LIBRARY. */
int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

#define CP1252 VEXA_ENC_CODEPAGE(1252)

/* These static strings are fetched with VEXA_STR. main checks whether joining world with the empty
   string returns this same record. */
VEXA_STRING(hello, "Hello, ");
VEXA_STRING(world, "world");

/* kDog holds three UTF-16 code units, one above ASCII, then a zero terminator. It is also passed
   to UnlockWString at the end as a buffer the runtime never handed out. */
static const uint16_t kDog[] = {'d', 0xF6, 'g', 0};

/* Label, text bytes in hex, encoding; drops the reference it is given. */
static void show(const char *label, VexaString *s) {
    const unsigned char *p = (const unsigned char *)StringToCString(s);
    /* A null string counts as empty here, so nothing is read through p. */
    uint32_t n = s ? s->length : 0;
    uint32_t i;
    printf("%s: %u bytes [", label, n);
    /* Each byte prints as two hex digits, with a space before all but the first. */
    for (i = 0; i < n; ++i) printf(i ? " %02X" : "%02X", p[i]);
    printf("] encoding %08X\n", VEXAGetStringEncoding(s));
    /* show drops the reference, so each RuntimeAddString result goes straight in. */
    RuntimeUnlockString(s);
}

static VexaString *text(const char *bytes, uint32_t encoding) {
    uint32_t n = 0;
    while (bytes[n]) ++n;
    return VEXABuildStringWithEncoding(bytes, n, encoding);
}

/* compare drops both references, so its arguments may be fresh strings or 0 for empty. */
static void compare(const char *label, VexaString *a, VexaString *b) {
    printf("compare %s: %d\n", label, RuntimeStringCompare(a, b));
    RuntimeUnlockString(a);
    RuntimeUnlockString(b);
}

/* A null second operand tests whether the runtime hands back the first record itself. The 300-byte
   string is longer than the 255 a one-byte length can express, so its length byte shows how
   StringToPString handles the excess. a stays one UTF-16 string while b is replaced, so the same
   text meets UTF-8, windows-1252 and unknown encodings. */
VEXA_MAIN {
    VexaString *joined = RuntimeAddString(VEXA_STR(hello), VEXA_STR(world));
    printf("joined: %s (%u bytes)\n", StringToCString(joined), joined->length);
    RuntimeUnlockString(joined);

    VexaString *same = RuntimeAddString(VEXA_STR(world), 0);
    printf("joined with empty: %s\n", same == VEXA_STR(world) ? "same record" : "copy");
    RuntimeUnlockString(same);

    VexaString *a = StringFromCString("caf");
    VexaString *b = text("\xE9", CP1252);
    show("ASCII + windows-1252", RuntimeAddString(a, b));
    RuntimeUnlockString(a);
    RuntimeUnlockString(b);

    a = text("\xC3\xA9", VEXA_ENC_UTF8);
    b = text("\x8E", VEXA_ENC_MACROMAN);
    show("UTF-8 + Mac Roman", RuntimeAddString(a, b));
    RuntimeUnlockString(a);
    RuntimeUnlockString(b);

    a = StringFromWString(kDog);
    b = text("!", VEXA_ENC_UTF8);
    show("UTF-16 + UTF-8", RuntimeAddString(a, b));
    RuntimeUnlockString(b);
    b = text("\x80", CP1252);
    show("UTF-16 + windows-1252", RuntimeAddString(a, b));
    RuntimeUnlockString(b);
    b = text("\xFF", VEXA_ENC_UNKNOWN);
    show("UTF-16 + unknown", RuntimeAddString(a, b));
    RuntimeUnlockString(b);
    RuntimeUnlockString(a);

    compare("abc ABC (UTF-8)", text("abc", VEXA_ENC_UTF8), text("ABC", VEXA_ENC_UTF8));
    compare("ab abc (UTF-8)", text("ab", VEXA_ENC_UTF8), text("abc", VEXA_ENC_UTF8));
    compare("empty a", 0, StringFromCString("a"));
    compare("a empty", StringFromCString("a"), 0);
    compare("b A (ASCII)", StringFromCString("b"), StringFromCString("A"));
    compare("e-acute E-acute (UTF-8)", text("\xC3\xA9", VEXA_ENC_UTF8), text("\xC3\x89", VEXA_ENC_UTF8));

    {
        char bytes[300];
        int i;
        VexaString *s;
        for (i = 0; i < 300; ++i) bytes[i] = 'a' + i % 26;
        s = VEXABuildString(bytes, 300);
        printf("300 bytes: length byte %u\n", StringToPString(s)[0]);
        RuntimeUnlockString(s);
    }

    a = StringFromCString("TEXT");
    printf("type code: %08X\n", StringToOSType(a));
    RuntimeUnlockString(a);
    printf("type code of empty: %08X\n", StringToOSType(0));
    show("from type code", StringFromOSType(0x6F6B2121));

    {
        struct {
            /* tag fills bytes 0 and 1, ahead of the first field at offset 2. */
            char tag[2];
            char name[10];
            /* after is byte 12. Read as offset and width, the fields (2,3) and (5,7) cover bytes 2
               to 11, so its '#' shows whether a write went past its field. */
            char after;
        } rec;
        VexaString *s;
        int i;
        for (i = 0; i < (int)sizeof rec; ++i) ((char *)&rec)[i] = '#';
        s = StringFromCString("abcdef");
        RuntimeSetStructureString(&rec, 2, 3, s);
        RuntimeUnlockString(s);
        s = StringFromCString("xy");
        RuntimeSetStructureString(&rec, 5, 7, s);
        RuntimeUnlockString(s);
        show("structure field 3", RuntimeGetStructureString(&rec, 2, 3));
        show("structure field 7", RuntimeGetStructureString(&rec, 5, 7));
        printf("byte after: %c\n", rec.after);
        RuntimeSetStructureString(&rec, -1, 3, 0);
    }

    {
        uint16_t *w;
        VexaString *s = text("h\xC3\xA9", VEXA_ENC_UTF8);
        w = StringToWString(s);
        RuntimeUnlockString(s);
        printf("wide: %04X %04X %04X\n", w[0], w[1], w[2]);
        LockWString(w);
        UnlockWString(w);
        UnlockWString(w);
        UnlockWString(kDog); /* never handed out: nothing happens */
    }

    a = text("\xC3\xA9t\xC3\xA9", VEXA_ENC_UTF8);
    show("converted to Mac Roman", VEXAConvertString(a, VEXA_ENC_MACROMAN));
    RuntimeUnlockString(a);
    printf("encoding of empty: %08X\n", VEXAGetStringEncoding(0));
}
