/* Variants in a compiled program: boxing, arithmetic by the result table,
 * comparison, hashing, the text forms, and the exceptions operators raise. */
#include "vexa.h"

/* Boxes integers, doubles, singles, Int64, currency, Booleans, text and colors as variants, runs
   the variant operators on them and prints the type code and text of each result, then the CStr,
   Hex and Bin forms, comparisons, hashes and IsNumeric. Show, ShowCStr, Compare and Raising take
   ownership of the variants handed to them and release them, so main hands them fresh results. The
   operands reused across many calls are released only at the end of main. Raising runs one
   operator under VexaTryCall and reaches it through file-scope statics, because the callback gets
   only a void pointer. */
int printf(const char *format, ...);
/* printf is declared here and bound to msvcrt.dll through VEXA_LIBRARY. */
VEXA_LIBRARY("msvcrt.dll", printf);

/* three is the text operand of the mixed text and number arithmetic; abc and ABC differ only in
   case, for the comparison below. */
VEXA_STRING(three, "3");
VEXA_STRING(abc, "abc");
VEXA_STRING(ABC, "ABC");
VEXA_STRING(exponent, "1e5");
VEXA_STRING(trailing, "12abc");

/* Maps a null string to an empty C string, so printf never gets a null pointer for %s. */
static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

/* Type code and text of a variant; drops the reference it is given. */
static void Show(const char *label, VexaObject *v) {
    /* The variant is released after printing, so callers pass a freshly returned result such as
       VariantAdd(two, half); passing a shared operand such as two directly would drop a reference
       main still holds. */
    VexaString *s = VariantToString(v);
    printf("%s: type %d, \"%s\"\n", label, VarType(v, 9), Text(s));
    RuntimeUnlockString(s);
    RuntimeUnlockObject(v);
}

static void ShowCStr(const char *label, VexaObject *v) {
    /* Same ownership rule as Show, but prints the runCStr form instead of the type code. */
    VexaString *s = runCStr(v);
    printf("CStr %s: \"%s\"\n", label, Text(s));
    RuntimeUnlockString(s);
    RuntimeUnlockObject(v);
}

/* Operands of the raising operations, and what they returned. */
static VexaObject *left, *right, *result;

/* Operands come from left and right, which Raising sets before the call. The return value lands in
   result, so Raising can tell whether any variant came back. */
static void IntegerDivide(void *arg) {
    (void)arg;
    result = VariantIntegerDivide(left, right);
}
static void Add(void *arg) {
    (void)arg;
    result = VariantAdd(left, right);
}

/* Takes ownership of a and b, as well as of the exception and of any result. Either operand may be
   0, which the labels call Nil. */
static void Raising(const char *label, void (*op)(void *), VexaObject *a, VexaObject *b) {
    VexaObject *e = 0;
    int caught;
    left = a;
    right = b;
    /* Cleared first because the previous call's result was already released; without this, a
       raising operator would report that stale pointer as a variant. */
    result = 0;
    /* caught is what VexaTryCall returns; e stays 0 when nothing was raised, and the printf below
       then shows (none). */
    caught = VexaTryCall(op, 0, &e);
    /* The class name and the message are read only when e is set; the object is read as a
       VexaException to reach its message. */
    printf("%s: handler %d, %s \"%s\", result %s\n", label, caught, e ? Text(RuntimeClassOf(e)->name) : "(none)",
           e ? Text(((VexaException *)e)->message) : "", result ? "a variant" : "Nil");
    RuntimeUnlockObject(e);
    RuntimeUnlockObject(result);
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(b);
}

static void Compare(const char *label, VexaObject *a, VexaObject *b) {
    /* Only the sign of the comparison is used, so any negative value prints less and any positive
       one prints greater. */
    int32_t c = VariantCompare(a, b);
    printf("compare %s: %s\n", label, c < 0 ? "less" : c > 0 ? "greater" : "equal");
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(b);
}

/* Fresh variants go straight into Show and Compare. two, half, seven, ten, text3 and price are
   reused across many calls and released last. A block that boxes a value it uses twice releases
   that value itself after its calls. */
VEXA_MAIN {
    VexaObject *two = Int32ToVariant(2);
    VexaObject *half = DoubleToVariant(0.5);
    VexaObject *seven = Int32ToVariant(7);
    VexaObject *ten = Int32ToVariant(10);
    VexaObject *text3 = StringToVariant(VEXA_STR(three));
    VexaObject *price = CurrencyToVariant(25000); /* 2.5 */

    Show("2 + 0.5", VariantAdd(two, half));
    Show("2 + \"3\"", VariantAdd(two, text3));
    Show("\"3\" - 2", VariantSubtract(text3, two));
    Show("7 / 2", VariantDivide(seven, two));
    Show("7 \\ 2", VariantIntegerDivide(seven, two));
    Show("7 Mod 2", VariantModulo(seven, two));
    Show("2 ^ 10", VariantPower(two, ten));
    Show("10 - 2 (right form)", VariantSubtractRight(two, ten));
    Show("2.5 * 2.5 (Currency)", VariantMultiply(price, price));
    Show("7 / 2.5 (Currency)", VariantDivide(seven, price));
    {
        VexaObject *big = Int64ToVariant(1099511627776LL);
        Show("2^40 + 2 (Int64)", VariantAdd(big, two));
        RuntimeUnlockObject(big);
    }
    {
        VexaObject *single = SingleToVariant(1.5f);
        Show("2 + 1.5 (Single)", VariantAdd(two, single));
        Show("-1.5 (Single)", VariantNegate(single));
        RuntimeUnlockObject(single);
    }
    Show("Nil Mod 7", VariantModulo(0, seven));
    {
        VexaObject *yes = BooleanToVariant(1), *no = BooleanToVariant(0);
        Show("True + 2", VariantAdd(yes, two));
        Show("True And False", VariantAnd(yes, no));
        Show("False Or True", VariantOr(no, yes));
        Show("Not Nil", VariantNot(0));
        RuntimeUnlockObject(yes);
        RuntimeUnlockObject(no);
    }

    Show("Double 2.5", DoubleToVariant(2.5));
    Show("Double 100", DoubleToVariant(100.0));
    Show("Double 0.001", DoubleToVariant(0.001));
    Show("Boolean", BooleanToVariant(1));
    Show("Color 255", ColorToVariant(255));
    Show("UInt32", UInt32ToVariant(4000000000u));
    ShowCStr("Double 100", DoubleToVariant(100.0));
    ShowCStr("Double 2.5", DoubleToVariant(2.5));
    ShowCStr("Integer", Int32ToVariant(-12));
    {
        VexaObject *minus = Int32ToVariant(-1);
        VexaString *hex = RuntimeHexVariant(minus), *bin = RuntimeBinVariant(ten);
        printf("Hex -1: %s, Bin 10: %s\n", Text(hex), Text(bin));
        RuntimeUnlockString(hex);
        RuntimeUnlockString(bin);
        RuntimeUnlockObject(minus);
    }

    Compare("Nil Nil", 0, 0);
    Compare("Nil 5", 0, Int32ToVariant(5));
    Compare("True False", BooleanToVariant(1), BooleanToVariant(0));
    Compare("abc ABC", StringToVariant(VEXA_STR(abc)), StringToVariant(VEXA_STR(ABC)));
    Compare("Int64 2^32 0", Int64ToVariant(4294967296LL), Int64ToVariant(0));
    Compare("2 2.5", Int32ToVariant(2), DoubleToVariant(2.5));
    {
        VexaObject *five = Int32ToVariant(5), *fiveD = DoubleToVariant(5.0);
        printf("hash 5 = hash 5.0: %d, hash Nil: %d\n", VariantHash(five) == VariantHash(fiveD), VariantHash(0));
        RuntimeUnlockObject(five);
        RuntimeUnlockObject(fiveD);
    }
    {
        VexaObject *e5 = StringToVariant(VEXA_STR(exponent)), *bad = StringToVariant(VEXA_STR(trailing));
        printf("IsNumeric \"1e5\": %d, \"12abc\": %d, 2.5: %d, Nil: %d\n", RuntimeIsNumeric(e5), RuntimeIsNumeric(bad),
               RuntimeIsNumeric(half), RuntimeIsNumeric(0));
        RuntimeUnlockObject(e5);
        RuntimeUnlockObject(bad);
    }
    {
        VexaObject *bytes = RuntimeArrayCreateSingleDimBoundedArray(5, 3);
        VexaObject *checked = VariantArrayAssignmentWithTypeCheck(0, bytes);
        printf("UInt8 array: type %d, as Integer array: %s\n", VarType(bytes, 9),
               checked == bytes ? "accepted" : "refused");
        RuntimeUnlockObject(checked);
        Raising("array + 1", Add, bytes, Int32ToVariant(1));
    }

    Raising("1 \\ 0", IntegerDivide, Int32ToVariant(1), Int32ToVariant(0));
    Raising("Nil + 1", Add, 0, Int32ToVariant(1));
    Raising("2 + 0.5", Add, Int32ToVariant(2), DoubleToVariant(0.5));

    RuntimeUnlockObject(two);
    RuntimeUnlockObject(half);
    RuntimeUnlockObject(seven);
    RuntimeUnlockObject(ten);
    RuntimeUnlockObject(text3);
    RuntimeUnlockObject(price);
}
