// Variant operators: comparison, hashing, arithmetic by the result table,
// negation, the logical operators, RuntimeIsNumeric, CStr and the digit
// forms.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "strings/string_case_table.h"
#include "test_variant_support.h"

using namespace vexa_test;

namespace {

using Maker = std::function<VexaObject *()>;

// Makers delay construction so every check builds its own variants, which a Var then owns and
// releases.
Maker I32(int32_t v) { return [v] { return Int32ToVariant(v); }; }
Maker U32(uint32_t v) { return [v] { return UInt32ToVariant(v); }; }
Maker I64(int64_t v) { return [v] { return Int64ToVariant(v); }; }
Maker Sgl(float v) { return [v] { return SingleToVariant(v); }; }
Maker Dbl(double v) { return [v] { return DoubleToVariant(v); }; }
Maker Cur(int64_t v) { return [v] { return CurrencyToVariant(v); }; }
Maker Bool(bool v) { return [v] { return BooleanToVariant(v); }; }
Maker Col(uint32_t v) { return [v] { return ColorToVariant(v); }; }
Maker Ptr(uint32_t v) { return [v] { return PtrToVariant(reinterpret_cast<void *>(uintptr_t(v))); }; }
Maker OST(uint32_t v) { return [v] { return OSTypeToVariant(v); }; }
// The StringRef drops its reference to the text after the variant has been made from it.
Maker Txt(const char *s) {
    return [s] {
        vexa::StringRef t(Text(s));
        return StringToVariant(t.get());
    };
}
// A null pointer is the Nil variant.
Maker Nil() { return [] { return static_cast<VexaObject *>(nullptr); }; }
// Another reference to an existing object.
Maker Keep(VexaObject *o) {
    // Takes one more reference, so the Var built from it in a case can release it while the outer
    // Var still holds the object.
    return [o] {
        RuntimeLockObject(o);
        return o;
    };
}

using Binary = VexaObject *(*)(VexaObject *, VexaObject *);

// --- comparison -------------------------------------------------------------------

int Sign(int32_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(VariantCompare, OrdersByTheResultCode) {
    struct Case {
        const char *label;
        Maker a, b;
        int sign;
    };
    // Nil sorts after any value; text compares without case; Currency counts ten-thousandths, so
    // 30000 is 3; "10" against 9 compares as text, where "10" comes first; UInt32 0xFFFFFFFF is
    // read as the 32-bit integer -1.
    const Case cases[] = {
        {"Nil Nil", Nil(), Nil(), 0},
        {"Nil 5", Nil(), I32(5), 1},
        {"5 Nil", I32(5), Nil(), -1},
        {"True False", Bool(true), Bool(false), -1},
        {"False True", Bool(false), Bool(true), 1},
        {"abc ABC", Txt("abc"), Txt("ABC"), 0},
        {"abc abd", Txt("abc"), Txt("abd"), -1},
        {"Int64 2^32 vs 0", I64(4294967296LL), I64(0), 1},
        {"Int64 vs Int32", I64(-4294967296LL), I32(1), -1},
        {"Int32 2 vs Double 2.5", I32(2), Dbl(2.5), -1},
        {"Int32 2 vs Double 2.0", I32(2), Dbl(2.0), 0},
        {"Single vs Double", Sgl(0.5f), Dbl(0.5), 0},
        {"Currency vs Int32", Cur(30000), I32(3), 0},
        {"Currency vs Double", Cur(25000), Dbl(2.4), 1},
        {"text \"10\" vs 9 as text", Txt("10"), I32(9), -1},
        {"UInt32 as a 32-bit integer", U32(0xFFFFFFFFu), I32(0), -1},
        {"Color vs Int32", Col(255), I32(255), 0},
        {"Boolean vs Int32 as Int32", Bool(true), I32(1), 0},
        {"Ptr vs Int32", Ptr(8), I32(9), -1},
        {"OSType vs Int32", OST(5), I32(4), 1},
    };
    for (const Case &c : cases) {
        Var a(c.a()), b(c.b());
        EXPECT_EQ(Sign(VariantCompare(a, b)), c.sign) << c.label;
        // VariantEqual must agree with VariantCompare: equal exactly when the compare gives 0.
        EXPECT_EQ(VariantEqual(a, b), c.sign == 0) << c.label;
    }
}

TEST(VariantCompare, ObjectsCompareByIdentity) {
    OwnedClass plain = NewClass("Plain", sizeof(VexaObject), 0, 0);
    Var x(RuntimeNewObject(plain.get())), y(RuntimeNewObject(plain.get()));
    EXPECT_EQ(VariantCompare(x, x), 0);
    // Two distinct objects of one class differ even with no fields; the same holds for two arrays
    // of equal bounds.
    EXPECT_NE(VariantCompare(x, y), 0);
    Var a1(RuntimeArrayCreateSingleDimBoundedArray(0, 1)), a2(RuntimeArrayCreateSingleDimBoundedArray(0, 1));
    EXPECT_EQ(VariantCompare(a1, a1), 0);
    EXPECT_NE(VariantCompare(a1, a2), 0);
}

TEST(VariantCompare, IncompatibleOperandsAreTypeMismatches) {
    OwnedClass plain = NewClass("Plain", sizeof(VexaObject), 0, 0);
    Var object(RuntimeNewObject(plain.get())), text = Str("x"), number(Int32ToVariant(1)),
        window(WindowPtrToVariant(nullptr));
    const std::pair<VexaObject *, VexaObject *> cases[] = {{text, object}, {object, number}, {number, window}};
    // Each pairing raises TypeMismatchException, and the compare then returns 0.
    for (const auto &c : cases)
        EXPECT_EQ(Raised([&] { EXPECT_EQ(VariantCompare(c.first, c.second), 0); }),
                  RaisedLine("TypeMismatchException"));
}

TEST(VariantCompare, DatesCompareBySeconds) {
    DateClass dates;
    Var early = dates.Make(100), late = dates.Make(200), same = dates.Make(100);
    EXPECT_LT(VariantCompare(early, late), 0);
    EXPECT_GT(VariantCompare(late, early), 0);
    EXPECT_EQ(VariantCompare(early, same), 0);
    Var seconds(Int32ToVariant(100));
    EXPECT_EQ(VariantCompare(early, seconds), 0);  // Date and Integer meet as Int64
}

// --- hashing -------------------------------------------------------------------------

TEST(VariantHash, EqualValuesHashAlike) {
    // Nil hashes to 0.
    EXPECT_EQ(VariantHash(nullptr), 0);
    // Values that compare equal hash alike whatever box holds them, so a
    // dictionary finds 5 under 5.0 or Currency 5, and "abc" under "ABC".
    const struct {
        const char *label;
        Maker a, b;
    } equal[] = {
        {"Int32 5, Double 5.0", I32(5), Dbl(5.0)},
        {"Int32 5, Currency 5", I32(5), Cur(50000)},
        {"Double 5.0, Currency 5", Dbl(5.0), Cur(50000)},
        {"Int32 5, Single 5", I32(5), Sgl(5.0f)},
        {"Int32 5, Int64 5", I32(5), I64(5)},
        {"Int32 -3, Currency -3", I32(-3), Cur(-30000)},
        {"Double 2.5, Currency 2.5", Dbl(2.5), Cur(25000)},
        {"Single 0.5, Double 0.5", Sgl(0.5f), Dbl(0.5)},
        {"Int64 2^40, Double 2^40", I64(1LL << 40), Dbl(1099511627776.0)},
        {"abc, ABC", Txt("abc"), Txt("ABC")},
        {"accented text in either case", Txt("\xC3\xA9t\xC3\xA9"), Txt("\xC3\x89T\xC3\x89")},
    };
    // Currency 50000 is 5 at its scale of ten-thousandths, so it must hash like Int32 5 and Double
    // 5.0.
    for (const auto &c : equal) {
        Var a(c.a()), b(c.b());
        EXPECT_EQ(VariantCompare(a, b), 0) << c.label;
        EXPECT_EQ(VariantHash(a), VariantHash(b)) << c.label;
    }
}

// A text's hash is h = h * 31 + the upper case of each character, whatever
// way the code walks the bytes: checked against that sum over the
// characters, for 7-bit runs of every length around the four-at-a-time
// step and other characters at every place in it.
TEST(VariantHash, TextHashIsTheRunningSumOfUpperCaseCharacters) {
    const struct {
        const char *utf8;
        std::vector<uint32_t> characters;
    } cases[] = {
        {"a", {'a'}},
        {"aBc", {'a', 'B', 'c'}},
        {"abcd", {'a', 'b', 'c', 'd'}},
        {"GgTaTtTtAaTt", {'G', 'g', 'T', 'a', 'T', 't', 'T', 't', 'A', 'a', 'T', 't'}},
        {"z{`@[_", {'z', '{', '`', '@', '[', '_'}},
        {"\xC3\xA9tage", {0xE9, 't', 'a', 'g', 'e'}},
        {"ab\xC3\xA9" "cdefgh", {'a', 'b', 0xE9, 'c', 'd', 'e', 'f', 'g', 'h'}},
        {"abcd\xE2\x82\xAC" "efghi", {'a', 'b', 'c', 'd', 0x20AC, 'e', 'f', 'g', 'h', 'i'}},
        {"abc\xF0\x9F\x98\x80x", {'a', 'b', 'c', 0x1F600, 'x'}},
    };
    for (const auto &c : cases) {
        uint32_t expected = 0;
        // Only the low 16 bits of each character go through UnicodeUpper; the higher bits are
        // kept. For "aBc" this gives (65 * 31 + 66) * 31 + 67 = 64578.
        for (uint32_t ch : c.characters) expected = expected * 31u + ((ch & 0xFFFF0000u) | vexa::UnicodeUpper(uint16_t(ch)));
        EXPECT_EQ(uint32_t(VariantHash(Var(Txt(c.utf8)()))), expected) << c.utf8;
    }
    for (uint32_t ch = 1; ch < 128; ++ch) {
        const char one[2] = {char(ch), 0};
        // A one-character text hashes to just that character's upper case, so "a" gives 65.
        EXPECT_EQ(uint32_t(VariantHash(Var(Txt(one)()))), vexa::UnicodeUpper(uint16_t(ch))) << ch;
    }
}

// Distinct keys must not pile up: nearly every one gets its own hash, and
// over a dictionary's smallest table (61 bins) no bin takes more than four
// times its share.
TEST(VariantHash, DistinctValuesSpread) {
    // Thresholds: at least 990 of 1000 hashes distinct, and no bin above 4 * 1000 / 61, which is
    // 65 in integer division.
    constexpr int kValues = 1000;
    constexpr uint32_t kBins = 61;
    const struct {
        const char *label;
        std::function<VexaObject *(int)> make;
    } families[] = {
        {"integers", [](int i) { return Int32ToVariant(i); }},
        {"large integers", [](int i) { return Int64ToVariant((int64_t(i) << 33) + 1); }},
        {"fractions", [](int i) { return DoubleToVariant(i + 0.25); }},
        {"texts", [](int i) {
             vexa::StringRef t(Text("key" + std::to_string(i)));
             return StringToVariant(t.get());
         }},
    };
    for (const auto &f : families) {
        std::set<uint32_t> hashes;
        uint32_t perBin[kBins] = {};
        for (int i = 0; i < kValues; ++i) {
            Var v(f.make(i));
            uint32_t h = uint32_t(VariantHash(v));
            hashes.insert(h);
            ++perBin[h % kBins];
        }
        EXPECT_GE(hashes.size(), size_t(kValues * 99 / 100)) << f.label;
        EXPECT_LE(*std::max_element(perBin, perBin + kBins), 4 * kValues / kBins) << f.label;
    }
}

TEST(VariantHash, ObjectsHashByIdentityAndDatesBySeconds) {
    OwnedClass plain = NewClass("Plain", sizeof(VexaObject), 0, 0);
    Var x(RuntimeNewObject(plain.get())), y(RuntimeNewObject(plain.get()));
    EXPECT_NE(VariantHash(x), VariantHash(y));

    // An object at an address picked by hand hashes to that address with
    // its two 16-bit halves swapped.  The memory is asked for at exactly
    // these places: one may be taken already, not all three.
    const struct {
        uintptr_t address;
        uint32_t hash;
    } placed[] = {{0x12345670, 0x56701234}, {0x2468ACE0, 0xACE02468}, {0x0ABC0120, 0x01200ABC}};
    int tried = 0;
    for (const auto &p : placed) {
        // VirtualAlloc places memory on a 64 KiB boundary, so the address is rounded down
        // (0x12345670 to 0x12340000) and one 0x10000-byte region covers the object.
        void *page = VirtualAlloc(reinterpret_cast<void *>(p.address & ~uintptr_t(0xFFFF)), 0x10000,
                                  MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!page) continue;
        ++tried;
        auto *object = reinterpret_cast<VexaObject *>(p.address);
        // Only the class pointer is written; with a count of 0 nothing tries to release the
        // object.
        object->classDefinition = plain.get();  // count 0: never released
        EXPECT_EQ(uint32_t(VariantHash(object)), p.hash) << std::hex << p.address;
        VirtualFree(page, 0, MEM_RELEASE);
    }
    EXPECT_GT(tried, 0);

    DateClass dates;
    Var date = dates.Make(1.5);  // 0x3FF8000000000000
    // The expected hash is the upper 32 bits of the double 1.5; its lower 32 bits are all zero.
    EXPECT_EQ(uint32_t(VariantHash(date)), 0x3FF80000u);
}

// --- arithmetic -------------------------------------------------------------------------

struct ArithmeticCase {
    const char *label;
    Binary op;
    Maker a, b;
    int32_t code;
    const char *text;
};

// An operation must raise nothing; its result is checked by type code and text. Codes used here: 2
// Int32, 3 Int64, 4 Single, 5 Double, 6 Currency, 8 String, 11 Boolean, 26 Ptr.
void CheckArithmetic(const ArithmeticCase &c) {
    Var a(c.a()), b(c.b());
    std::string raised;
    Var result;
    raised = Raised([&] { result = Var(c.op(a, b)); });
    EXPECT_EQ(raised, "") << c.label;
    EXPECT_EQ(VarType(result, 9), c.code) << c.label;
    EXPECT_EQ(TextOf(result), c.text) << c.label;
}

TEST(VariantArithmetic, ResultTypesFollowTheTable) {
    const ArithmeticCase cases[] = {
        {"Int32 + Double", VariantAdd, I32(2), Dbl(0.5), 5, "2.5"},
        {"Int32 + String", VariantAdd, I32(2), Txt("3"), 8, "23"},
        {"String + Double", VariantAdd, Txt("x"), Dbl(2.5), 8, "x2.5"},
        {"Single + Int32", VariantAdd, Sgl(1.5f), I32(1), 5, "2.5"},
        {"Single + Single", VariantAdd, Sgl(1.5f), Sgl(1.0f), 4, "2.5"},
        {"Currency + Double", VariantAdd, Cur(15000), Dbl(1.0), 5, "2.5"},
        {"Currency + Int32", VariantAdd, Cur(15000), I32(1), 6, "2.5"},
        {"Boolean + Int32", VariantAdd, Bool(true), I32(2), 2, "3"},
        {"Int64 + Int32", VariantAdd, I64(1LL << 40), I32(1), 3, "1099511627777"},
        {"UInt32 + Int32", VariantAdd, U32(0xFFFFFFFFu), I32(2), 2, "1"},
        {"Int32 wraps", VariantAdd, I32(INT32_MAX), I32(1), 2, "-2147483648"},
        {"Ptr + Int32", VariantAdd, Ptr(4096), I32(16), 26, "4112"},
        {"Color + Int32", VariantAdd, Col(1), I32(1), 2, "2"},
        {"OSType + Int32", VariantAdd, OST(1), I32(1), 2, "2"},
        {"String - Int32", VariantSubtract, Txt("5"), I32(2), 5, "3.0"},
        {"Int32 - Int32", VariantSubtract, I32(2), I32(5), 2, "-3"},
        {"Int64 * Int64 wraps", VariantMultiply, I64(INT64_MAX), I64(2), 3, "-2"},
        {"Currency * Currency", VariantMultiply, Cur(25000), Cur(25000), 6, "6.25"},
        {"Currency * large", VariantMultiply, Cur(10000000000000LL), Cur(30000), 6, "3000000000"},
        {"String * String", VariantMultiply, Txt("1.5"), Txt("2"), 5, "3.0"},
        {"Int32 / Int32", VariantDivide, I32(7), I32(2), 5, "3.5"},
        {"Int64 / Int32", VariantDivide, I64(7), I32(2), 5, "3.5"},
        {"Currency / Currency keeps the fraction", VariantDivide, Cur(70000), Cur(20000), 6, "3.5"},
        {"Currency / Currency rounds", VariantDivide, Cur(10000), Cur(30000), 6, "0.3333"},
        {"Double / 0 is infinite", VariantDivide, Dbl(1.0), Dbl(0.0), 5, "Inf"},
        {"Int32 \\ Int32", VariantIntegerDivide, I32(7), I32(2), 2, "3"},
        {"Int32 \\ negative", VariantIntegerDivide, I32(-7), I32(2), 2, "-3"},
        {"Int64 \\ Int32", VariantIntegerDivide, I64(1LL << 40), I32(2), 3, "549755813888"},
        {"Double \\ Int32 reads Int32", VariantIntegerDivide, Dbl(7.9), I32(2), 2, "3"},
        {"Currency \\ Currency", VariantIntegerDivide, Cur(70000), Cur(20000), 3, "3"},
        {"INT_MIN \\ -1 wraps", VariantIntegerDivide, I32(INT32_MIN), I32(-1), 2, "-2147483648"},
        {"Int32 Mod Int32", VariantModulo, I32(7), I32(3), 2, "1"},
        {"Int64 Mod Int64", VariantModulo, I64(-7), I64(3), 3, "-1"},
        {"Double Mod Int32", VariantModulo, Dbl(7.5), I32(3), 2, "1"},
        {"Nil Mod Int32", VariantModulo, Nil(), I32(3), 2, "0"},
        {"Int32 ^ Int32", VariantPower, I32(2), I32(10), 2, "1024"},
        {"Int64 ^ Int32", VariantPower, I64(2), I32(40), 3, "1099511627776"},
        {"Double ^ Double", VariantPower, Dbl(9.0), Dbl(0.5), 5, "3.0"},
        {"Single ^ Int32", VariantPower, Sgl(1.5f), I32(2), 5, "2.25"},
        {"Ptr ^ Int32", VariantPower, Ptr(3), I32(2), 26, "9"},
    };
    for (const ArithmeticCase &c : cases) CheckArithmetic(c);
}

TEST(VariantArithmetic, RightFormsExchangeTheOperands) {
    // A Right form takes its right operand first: VariantSubtractRight(2, 10) is 10 - 2.
    const ArithmeticCase cases[] = {
        {"10 - 2", VariantSubtractRight, I32(2), I32(10), 2, "8"},
        {"\"a\" + \"b\"", VariantAddRight, Txt("b"), Txt("a"), 8, "ab"},
        {"10 / 4", VariantDivideRight, I32(4), I32(10), 5, "2.5"},
        {"10 \\ 4", VariantIntegerDivideRight, I32(4), I32(10), 2, "2"},
        {"10 Mod 4", VariantModuloRight, I32(4), I32(10), 2, "2"},
        {"2 ^ 3", VariantPowerRight, I32(3), I32(2), 2, "8"},
    };
    for (const ArithmeticCase &c : cases) CheckArithmetic(c);
}

TEST(VariantArithmetic, FailuresRaiseAndGiveNil) {
    OwnedClass plain = NewClass("Plain", sizeof(VexaObject), 0, 0);
    Var object(RuntimeNewObject(plain.get()));
    DateClass dates;
    Var date = dates.Make(5);
    Var array(RuntimeArrayCreateSingleDimBoundedArray(0, 1));
    struct Case {
        const char *label;
        Binary op;
        Maker a, b;
        const char *exception;
    };
    // Nil is refused by + on either side and as the divisor of Mod. Double 0.5 is read as 0 for
    // Mod, so 3 Mod 0.5 divides by zero; Currency and text cannot be raised to a power.
    const Case cases[] = {
        {"Nil + 1", VariantAdd, Nil(), I32(1), "NilObjectException"},
        {"1 + Nil", VariantAdd, I32(1), Nil(), "NilObjectException"},
        {"1 Mod Nil", VariantModulo, I32(1), Nil(), "NilObjectException"},
        {"Date + Currency", VariantAdd, Keep(date), Cur(10000), "TypeMismatchException"},
        {"object + String", VariantAdd, Keep(object), Txt("x"), "TypeMismatchException"},
        {"array + 1", VariantAdd, Keep(array), I32(1), "TypeMismatchException"},
        {"object - 1 reads a Double", VariantSubtract, Keep(object), I32(1), "TypeMismatchException"},
        {"Currency ^ 2", VariantPower, Cur(30000), Cur(20000), "TypeMismatchException"},
        {"String ^ 2", VariantPower, Txt("3"), I32(2), "TypeMismatchException"},
        {"Int32 \\ 0", VariantIntegerDivide, I32(3), I32(0), "RuntimeException"},
        {"Int32 Mod 0", VariantModulo, I32(3), I32(0), "RuntimeException"},
        {"Int64 \\ 0", VariantIntegerDivide, I64(3), I64(0), "RuntimeException"},
        {"Double Mod 0.5 reads 0", VariantModulo, Dbl(3), Dbl(0.5), "RuntimeException"},
        {"Currency / 0", VariantDivide, Cur(30000), Cur(0), "RuntimeException"},
    };
    for (const Case &c : cases) {
        Var a(c.a()), b(c.b()), result;
        EXPECT_EQ(Raised([&] { result = Var(c.op(a, b)); }), RaisedLine(c.exception)) << c.label;
        // Every failure leaves a Nil result.
        EXPECT_EQ(result.get(), nullptr) << c.label;
    }
}

TEST(VariantArithmetic, DatesMeetIntegersAsInt64) {
    DateClass dates;
    // Date 100.4 plus Int32 1 is Int64 101 (the date is read as 100), while the difference of two
    // dates is a Double that keeps the fraction: 160 - 100.4 = 59.6.
    Var date = dates.Make(100.4), one(Int32ToVariant(1)), later = dates.Make(160);
    Var sum(VariantAdd(date, one));
    EXPECT_EQ(VarType(sum, 9), 3);
    EXPECT_EQ(VariantToInt64(sum), 101);
    Var difference(VariantSubtract(later, date));
    EXPECT_EQ(VarType(difference, 9), 5);
    EXPECT_NEAR(VariantToDouble(difference), 59.6, 1e-9);
}

TEST(VariantArithmetic, NegateGoesByTheOperandsOwnType) {
    struct Case {
        const char *label;
        Maker a;
        int32_t code;
        const char *text;
    };
    // The result keeps the operand's own type; text and Boolean become Double, and Int32 min wraps
    // back to itself.
    const Case cases[] = {
        {"Int32", I32(5), 2, "-5"},
        {"Int32 min wraps", I32(INT32_MIN), 2, "-2147483648"},
        {"UInt32 as Int32", U32(1), 2, "-1"},
        {"Int64", I64(1LL << 40), 3, "-1099511627776"},
        {"Single", Sgl(1.5f), 4, "-1.5"},
        {"Double", Dbl(2.5), 5, "-2.5"},
        {"Currency", Cur(25000), 6, "-2.5"},
        {"String as Double", Txt("3"), 5, "-3.0"},
        {"Boolean as Double", Bool(true), 5, "-1.0"},
    };
    for (const Case &c : cases) {
        Var a(c.a()), result(VariantNegate(a));
        EXPECT_EQ(VarType(result, 9), c.code) << c.label;
        EXPECT_EQ(TextOf(result), c.text) << c.label;
    }
    // Negating Nil gives Double -0.0: equal to 0 but with its sign bit set.
    Var nil(VariantNegate(nullptr));
    EXPECT_EQ(VarType(nil, 9), 5);
    EXPECT_TRUE(std::signbit(VariantToDouble(nil)));
    EXPECT_EQ(VariantToDouble(nil), 0.0);

    Var ptr(PtrToVariant(nullptr)), window(WindowPtrToVariant(nullptr));
    for (VexaObject *v : {ptr.get(), window.get()})
        EXPECT_EQ(Raised([&] { EXPECT_EQ(VariantNegate(v), nullptr); }), RaisedLine("TypeMismatchException"));
}

// --- logical operators ---------------------------------------------------------------------

TEST(VariantLogic, AndOrNotShortCircuit) {
    OwnedClass plain = NewClass("Plain", sizeof(VexaObject), 0, 0);
    Var object(RuntimeNewObject(plain.get())), yes(BooleanToVariant(1)), no(BooleanToVariant(0)),
        text = Str("true");
    struct Case {
        const char *label;
        Binary op;
        VexaObject *a, *b;
        bool result;
        bool raises;
    };
    // When the left operand decides, the right one is not read. An object read as a Boolean raises
    // TypeMismatchException and gives False; the text "true" reads as True, and Nil reads as
    // False.
    const Case cases[] = {
        {"False And object: right unread", VariantAnd, no, object, false, false},
        {"True And object", VariantAnd, yes, object, false, true},
        {"True Or object: right unread", VariantOr, yes, object, true, false},
        {"False Or object", VariantOr, no, object, false, true},
        {"object And True", VariantAnd, object, yes, false, true},
        {"True And \"true\"", VariantAnd, yes, text, true, false},
        {"Nil Or True", VariantOr, nullptr, yes, true, false},
        {"True And Nil", VariantAnd, yes, nullptr, false, false},
    };
    for (const Case &c : cases) {
        Var result;
        std::string raised = Raised([&] { result = Var(c.op(c.a, c.b)); });
        EXPECT_EQ(raised, c.raises ? RaisedLine("TypeMismatchException") : "") << c.label;
        // Code 11 is Boolean, returned even when the operation raised.
        EXPECT_EQ(VarType(result, 9), 11) << c.label;
        EXPECT_EQ(VariantToBoolean(result), c.result) << c.label;
    }
    Var notNil(VariantNot(nullptr)), notYes(VariantNot(yes)), notNo(VariantNot(no));
    EXPECT_EQ(VariantToBoolean(notNil), 1);
    EXPECT_EQ(VariantToBoolean(notYes), 0);
    EXPECT_EQ(VariantToBoolean(notNo), 1);
}

// --- numeric text ------------------------------------------------------------------------------

TEST(VariantIsNumeric, NumbersAndNumericText) {
    // The first argument is the decimal separator, the second the thousands separator.
    FixedSeparators separators(".", ",");
    struct Case {
        const char *label;
        Maker v;
        bool numeric;
    };
    // Boolean and Color are not numeric, though Ptr and OSType are. "NaN(001)" passes but
    // "Inf(12)" and lower-case "inf" do not. Surrounding spaces, tabs and line ends are allowed. D
    // also marks an exponent, and a thousands separator may not lead.
    const Case cases[] = {
        {"Nil", Nil(), false},
        {"Boolean", Bool(true), false},
        {"Color", Col(1), false},
        {"Double", Dbl(1.5), true},
        {"Int64", I64(1), true},
        {"Currency", Cur(1), true},
        {"Ptr", Ptr(1), true},
        {"OSType", OST(1), true},
        {"1e5", Txt("1e5"), true},
        {"12abc", Txt("12abc"), false},
        {"Inf", Txt("Inf"), true},
        {"NaN", Txt("NaN"), true},
        {"NaN(001)", Txt("NaN(001)"), true},
        {"Inf(12)", Txt("Inf(12)"), false},
        {"inf", Txt("inf"), false},
        {"empty", Txt(""), false},
        {" 12 ", Txt(" \t12 \r\n"), true},
        {"-.5", Txt("-.5"), true},
        {"+3.", Txt("+3."), true},
        {"1,000.25", Txt("1,000.25"), true},
        {",5", Txt(",5"), false},
        {"1d-3", Txt("1D-3"), true},
        {"e5", Txt("e5"), false},
        {".", Txt("."), false},
        {"1e5x", Txt("1e5x"), false},
        {"1 2", Txt("1 2"), false},
        {"--1", Txt("--1"), false},
    };
    for (const Case &c : cases) {
        Var v(c.v());
        EXPECT_EQ(RuntimeIsNumeric(v), c.numeric ? 1 : 0) << c.label;
    }
    OwnedClass plain = NewClass("Plain", sizeof(VexaObject), 0, 0);
    Var object(RuntimeNewObject(plain.get()));
    EXPECT_EQ(RuntimeIsNumeric(object), 0);
}

TEST(VariantIsNumeric, LocaleSeparatorsAreRead) {
    FixedSeparators separators(",", ".");
    // With the separators swapped, "." can no longer start a number and a second "," is refused.
    const std::pair<const char *, bool> cases[] = {
        {"1.000,5", true}, {"2,5", true}, {".5", false}, {"1,2,3", false},
    };
    for (const auto &c : cases) {
        Var v = Str(c.first);
        EXPECT_EQ(RuntimeIsNumeric(v), c.second ? 1 : 0) << c.first;
    }
}

// --- CStr and digit forms -------------------------------------------------------------------------

TEST(VariantCStr, FloatingValuesUseStrAndTheLocaleSeparator) {
    struct Case {
        const char *label;
        Maker v;
        const char *point;
        const char *comma;
    };
    // Double and Single follow the locale's decimal separator, and 1234567 takes exponent form.
    // Currency keeps "." whatever the locale, and Nil gives empty text.
    const Case cases[] = {
        {"Double 100", Dbl(100.0), "100", "100"},
        {"Double 2.5", Dbl(2.5), "2.5", "2,5"},
        {"Single 0.25", Sgl(0.25f), "0.25", "0,25"},
        {"Double 1234567", Dbl(1234567.0), "1.234567e+6", "1,234567e+6"},
        {"Int32", I32(-7), "-7", "-7"},
        {"Currency keeps its own text", Cur(25000), "2.5", "2.5"},
        {"Boolean", Bool(true), "True", "True"},
        {"String", Txt("1.5"), "1.5", "1.5"},
        {"Nil", Nil(), "", ""},
    };
    for (const Case &c : cases) {
        Var v(c.v());
        {
            FixedSeparators separators(".", ",");
            EXPECT_EQ(Take(runCStr(v)), c.point) << c.label;
        }
        {
            FixedSeparators separators(",", ".");
            EXPECT_EQ(Take(runCStr(v)), c.comma) << c.label;
        }
    }
    OwnedClass plain = NewClass("Plain", sizeof(VexaObject), 0, 0);
    Var object(RuntimeNewObject(plain.get()));
    // An object cannot become text: a type mismatch is raised and null returned.
    EXPECT_EQ(Raised([&] { EXPECT_EQ(runCStr(object), nullptr); }), RaisedLine("TypeMismatchException"));
}

TEST(VariantDigits, FormsGoByTheVariantsType) {
    using Form = VexaString *(*)(VexaObject *);
    struct Case {
        const char *label;
        Form form;
        Maker v;
        const char *text;
    };
    // Floating values and Currency are truncated first (255.9 and Currency 2550000 both give 255,
    // "FF"), text goes through Val, and Nil gives "0". Octal of Int64 -1 shows all 64 bits: a
    // leading 1 and 21 sevens.
    const Case cases[] = {
        {"Hex Int32 -1", RuntimeHexVariant, I32(-1), "FFFFFFFF"},
        {"Hex Int64 -1", RuntimeHexVariant, I64(-1), "FFFFFFFFFFFFFFFF"},
        {"Hex UInt32", RuntimeHexVariant, U32(0xABCDEF01u), "ABCDEF01"},
        {"Hex Double truncates", RuntimeHexVariant, Dbl(255.9), "FF"},
        {"Hex Color", RuntimeHexVariant, Col(0xFF8000), "FF8000"},
        {"Hex Currency", RuntimeHexVariant, Cur(2550000), "FF"},
        {"Hex String through Val", RuntimeHexVariant, Txt("255"), "FF"},
        {"Hex Nil", RuntimeHexVariant, Nil(), "0"},
        {"Oct Int32", RuntimeOctVariant, I32(8), "10"},
        {"Oct Int64 -1", RuntimeOctVariant, I64(-1), "1777777777777777777777"},
        {"Bin Int32", RuntimeBinVariant, I32(5), "101"},
        {"Bin Boolean", RuntimeBinVariant, Bool(true), "1"},
    };
    for (const Case &c : cases) {
        Var v(c.v());
        EXPECT_EQ(Take(c.form(v)), c.text) << c.label;
    }
}

}  // namespace

namespace {

TEST(VariantResultTable, PairsCombineAsTheTableSays) {
    struct Case {
        int32_t a, b, result;
    };
    const Case cases[] = {
        {2, 5, 5},    // Integer and Double: Double
        {4, 2, 5},    // Single and Integer: Double
        {6, 5, 5},    // Currency and Double: Double
        {7, 2, 3},    // Date and Integer: Int64
        {8, 11, 8},   // String and Boolean: String
        {8, 36, 8},   // String and structure: String
        {8, 9, -1},   // String and Object: never
        {11, 2, 2},   // Boolean and Integer: Integer
        {7, 9, 9},    // Date and Object: Object
        {7, 6, -1},   // Date and Currency: never
        {2, 3, 3},    {4, 3, 5},    {6, 2, 6},    {16, 11, 16}, {17, 6, 6},   {17, 7, 3},  {17, 11, 17},
        {18, 9, -1},  {21, 20, 8},  {22, 8, 8},   {22, 2, -1},  {23, 3, 3},   {23, 4, -1}, {26, 2, 26},
        {26, 3, 3},   {26, 18, 26}, {26, 21, 26}, {26, 22, -1}, {36, 26, -1}, {1, 36, 0},  {1, 8, 0},
        {9, 9, 9},    {36, 36, 36},
        {0x1002, 2, -1}, {5, 0x1008, -1},
    };
    // The table must be symmetric, so each pair is also checked reversed; -1 marks a pair that
    // cannot combine.
    for (const Case &c : cases) {
        EXPECT_EQ(vexa::VariantResultCode(c.a, c.b), c.result) << c.a << ", " << c.b;
        EXPECT_EQ(vexa::VariantResultCode(c.b, c.a), c.result) << c.b << ", " << c.a;
    }
}

TEST(VariantResultTable, CodesOutsideTheTableAreReported) {
    struct Case {
        int32_t a, b;
        const char *condition;
    };
    const Case cases[] = {
        {10, 2, "aindex >= 0 && aindex <= 19"},
        {2, 24, "bindex >= 0 && bindex <= 19"},
        {37, 2, "a >= 0 && a <= 36"},
        {2, -5, "b >= 0 && b <= 36"},
    };
    // Out-of-range codes print the assertion naming the failed bound and return -1: 10 and 24 fall
    // outside indexes 0 to 19, and 37 and -5 outside codes 0 to 36.
    for (const Case &c : cases) {
        int32_t result = 0;
        EXPECT_EQ(CapturedStdout([&] { result = vexa::VariantResultCode(c.a, c.b); }),
                  ExpectedAssertion("Common/variant", 0, c.condition));
        EXPECT_EQ(result, -1);
    }
}

}  // namespace
