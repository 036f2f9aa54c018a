/* Numbers to text and back through the runtime's entry points: Str of the
 * numeric types, Currency, Hex/Oct/Bin, Format, Val, CDbl and CLong.  With
 * the argument "locale" only the part that follows the user locale runs. */
#include "vexa.h"

int printf(const char *format, ...);
char *strstr(const char *text, const char *part);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", strstr);
int __stdcall GetLocaleInfoA(uint32_t locale, uint32_t item, char *data, int size);
char *__stdcall GetCommandLineA(void);
VEXA_LIBRARY("kernel32.dll", GetLocaleInfoA);
VEXA_LIBRARY("kernel32.dll", GetCommandLineA);

/* Prints the label and the text, and drops the reference it is given. */
static void show(const char *label, VexaString *s) {
    printf("%s: [%s]\n", label, StringToCString(s));
    RuntimeUnlockString(s);
}

static void format(double value, const char *picture) {
    VexaString *p = StringFromCString(picture);
    VexaString *s = StringFormat(value, p);
    printf("Format(%s): [%s]\n", picture, StringToCString(s));
    RuntimeUnlockString(s);
    RuntimeUnlockString(p);
}

/* Val and CDbl results are shown through Str, CLong's through Str of Int64. */
static void val(const char *text) {
    VexaString *t = StringFromCString(text);
    show(text, StringStrDouble(StringVal(t)));
    RuntimeUnlockString(t);
}

static void clong(const char *text) {
    VexaString *t = StringFromCString(text);
    show(text, StringStrInt64(runCLong(t)));
    RuntimeUnlockString(t);
}

static void cdbl(const char *text) {
    VexaString *t = StringFromCString(text);
    printf("CDbl ");
    show(text, StringStrDouble(runCDbl(t)));
    RuntimeUnlockString(t);
}

/* The part that follows the user locale: Format writes its separators and
 * CDbl reads them; Str and Val never do. */
static void LocaleDependent(void) {
    char decimal[8], group[8];
    GetLocaleInfoA(0x400, 0x0E, decimal, 8); /* user default locale, decimal separator */
    GetLocaleInfoA(0x400, 0x0F, group, 8);   /* thousand separator */
    printf("locale separators: [%s] [%s]\n", decimal, group);

    format(1234567, "#,##0.00");
    format(5, "0,000");
    format(0.5, "#.##");
    format(0.256, "0.0%");
    format(-1.5, "-0.00");
    format(1234.5, "Scientific");
    format(1234.5, "0.00E+00");
    cdbl("1,234.5");
    cdbl("1.234,5");
    cdbl("3,25");
    show("Str 1234.5", StringStrDouble(1234.5));
    val("3,25");
}

VEXA_MAIN {
    const char *commandLine = GetCommandLineA();
    LocaleDependent();
    if (strstr(commandLine, " locale")) return;

    show("Str 1000000", StringStrDouble(1000000.0));
    show("Str 1000001", StringStrDouble(1000001.0));
    show("Str -0", StringStrDouble(-0.0));
    show("Str 0.1", StringStrDouble(0.1));
    show("Str 0.000001234", StringStrDouble(0.000001234));
    show("Str Single 0.1", StringStrSingle(0.1f));
    show("Str Int8 -128", StringStrInt8(-128));
    show("Str UInt16 65535", StringStrUInt16(65535));
    show("Str Int32 -7", StringStrInt32(-7));
    show("Str UInt64 max", StringStrUInt64(0xFFFFFFFFFFFFFFFFull));
    show("Str Currency 125000", StringStrCurrency(125000));
    show("Str Currency 1", StringStrCurrency(1));

    show("Hex Int16 -2", RuntimeHexInt16(-2));
    show("Hex -1", RuntimeHex(-1));
    show("Hex Int8 -1", RuntimeHexInt8(-1));
    show("Hex UInt64", RuntimeHexUInt64(0xABCDEF0123456789ull));
    show("Hex Double 255.9", RuntimeHexDouble(255.9));
    show("Oct 8", RuntimeOct(8));
    show("Oct Int64 -1", RuntimeOctInt64(-1));
    show("Bin 0", RuntimeBin(0));
    show("Bin UInt8 170", RuntimeBinUInt8(170));

    format(-1.5, "0.00");
    format(0, "+0");
    format(3, "+0");
    format(1.5, "0.0E+0");
    format(5, "$0");
    format(5, "\\$0");
    format(0, "0.00;(0.00);\\z\\e\\r\\o");
    format(-2, "0;(0)");
    show("Format empty", StringFormat(5, 0));

    val("&hFF");
    val("&h1 2");
    val("  -1.5e2xyz");
    val("12abc");
    val("1,000");
    val("abc");
    clong("&b101");
    clong("12z4");
    clong("-9223372036854775808");
}
