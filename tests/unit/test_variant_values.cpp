// Boxes: their type codes, their text, unboxing through the class (boxes,
// Dates, application classes) and the checked array and structure
// assignments.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "test_variant_support.h"

using namespace vexa_test;

namespace {

// Pairs a label, streamed into failure messages, with a factory that builds a fresh variant each
// time it is called; the caller wraps the result in a Var, which releases that reference when the
// case ends.
struct NamedVar {
    const char *label;
    std::function<VexaObject *()> make;
};

// Checks each box against its expected type code. Int32 and UInt32 both give 2, and Int64 and
// UInt64 both give 3, so signedness is not visible in the code.
TEST(VariantTypes, BoxesReportTheirCodes) {
    struct Case {
        NamedVar value;
        int32_t code;
    };
    static const char cText[] = "c";
    static const uint16_t wText[] = {'w', 0};
    const Case cases[] = {
        {{"Int32", [] { return Int32ToVariant(-1); }}, 2},
        {{"UInt32", [] { return UInt32ToVariant(7); }}, 2},
        {{"Int64", [] { return Int64ToVariant(7); }}, 3},
        {{"UInt64", [] { return UInt64ToVariant(7); }}, 3},
        {{"Single", [] { return SingleToVariant(1.5f); }}, 4},
        {{"Double", [] { return DoubleToVariant(1.5); }}, 5},
        {{"Currency", [] { return CurrencyToVariant(10000); }}, 6},
        {{"String", [] { return StringToVariant(nullptr); }}, 8},
        {{"Boolean", [] { return BooleanToVariant(1); }}, 11},
        {{"Color", [] { return ColorToVariant(0xFF); }}, 16},
        {{"CString", [] { return CStringToVariant(cText); }}, 18},
        {{"WString", [] { return WStringToVariant(wText); }}, 19},
        {{"PString", [] { return PStringToVariant(nullptr); }}, 20},
        {{"CFStringRef", [] { return CFStringRefToVariant(nullptr); }}, 21},
        {{"WindowPtr", [] { return WindowPtrToVariant(nullptr); }}, 22},
        {{"OSType", [] { return OSTypeToVariant(0x54455854); }}, 23},
        {{"Ptr", [] { return PtrToVariant(nullptr); }}, 26},
        {{"Structure", [] { return StructureToVariant("ab", 2, nullptr); }}, 36},
    };
    for (const Case &c : cases) {
        Var v(c.value.make());
        // The second VarType argument is the fallback for objects. Boxes ignore it, so passing 9
        // here has no effect on the expected code.
        EXPECT_EQ(VarType(v, 9), c.code) << c.value.label;
        EXPECT_FALSE(IsNull(v)) << c.value.label;
    }
    // A nil variant gives code 0 and counts as null; every box above, even one wrapping a null
    // pointer, is not null.
    EXPECT_EQ(VarType(nullptr, 9), 0);
    EXPECT_TRUE(IsNull(nullptr));
}

TEST(VariantTypes, ArraysCarryTheirElementCode) {
    struct Case {
        int32_t elementType;
        int32_t code;
    };
    // Array codes are 0x1000 plus the element's box code. For example, kArrayDouble gives 0x1005,
    // and 5 is also the code of a Double box. kArrayUInt8 maps to 0x1002, the same code as
    // kArrayInteger.
    const Case cases[] = {
        {vexa::kArrayInteger, 0x1002}, {vexa::kArrayString, 0x1008}, {vexa::kArrayUInt8, 0x1002},
        {vexa::kArrayUInt64, 0x1003},  {vexa::kArrayDouble, 0x1005}, {vexa::kArrayBoolean, 0x100B},
        {vexa::kArrayObject, 0x1009},  {vexa::kArrayPtr, 0x101A},    {vexa::kArrayCurrency, 0x1006},
    };
    for (const Case &c : cases) {
        Var array(RuntimeArrayCreateSingleDimBoundedArray(c.elementType, 2));
        EXPECT_EQ(VarType(array, 9), c.code) << c.elementType;
        EXPECT_TRUE(VariantIsArray(array));
        // Subtracting 0x1000 recovers the element code, for example 0x1008 - 0x1000 = 8 for a
        // String array.
        EXPECT_EQ(VariantGetArrayElementType(array), c.code - 0x1000);
    }
    Var number(Int32ToVariant(1));
    EXPECT_FALSE(VariantIsArray(number));
    // A non-array reports element type -1 rather than 0, so callers can tell it apart from a nil
    // code.
    EXPECT_EQ(VariantGetArrayElementType(number), -1);
}

TEST(VariantTypes, PlainObjectsGiveTheDefaultAndDatesSeven) {
    // An object size of just the VexaObject header gives a class with no fields and no properties.
    OwnedClass plain = NewClass("Plain", sizeof(VexaObject), 0, 0);
    Var object(RuntimeNewObject(plain.get()));
    EXPECT_EQ(VarType(object, 9), 9);
    // For an ordinary object, VarType returns whatever fallback the caller passes: 9 gives 9 and
    // 42 gives 42.
    EXPECT_EQ(VarType(object, 42), 42);
    DateClass dates;
    Var date = dates.Make(0);
    // A Date returns 7 no matter which fallback is passed.
    EXPECT_EQ(VarType(date, 9), 7);
}

TEST(VariantBoxes, ObjectsAreTheirOwnVariants) {
    OwnedClass plain = NewClass("Plain", sizeof(VexaObject), 0, 0);
    Var object(RuntimeNewObject(plain.get()));
    // The count is read before boxing so the test can confirm that ObjectToVariant adds exactly
    // one reference to the same object. That reference is released by `same`.
    int32_t before = object.get()->refCount;
    Var same(ObjectToVariant(object));
    EXPECT_EQ(same.get(), object.get());
    EXPECT_EQ(object.get()->refCount, before + 1);
}

TEST(VariantBoxes, StringBoxHoldsItsOwnReference) {
    vexa::StringRef s(Text("kept"));
    int32_t before = s.get()->refCount;
    {
        // The box takes its own reference to the string, and destroying the box at the closing
        // brace gives that reference back.
        Var v(StringToVariant(s.get()));
        EXPECT_EQ(s.get()->refCount, before + 1);
    }
    EXPECT_EQ(s.get()->refCount, before);
}

TEST(VariantBoxes, StructureBoxCopiesItsBytes) {
    char bytes[4] = {1, 2, 3, 4};
    vexa::StringRef name(Text("Point"));
    Var v(StructureToVariant(bytes, 4, name.get()));
    // Changing the source after boxing must not show up in the output, which proves the box copied
    // the four bytes.
    bytes[0] = 9;
    char out[8] = {};
    // The return value is the number of bytes copied, capped by the buffer. With 4 stored bytes,
    // an 8-byte buffer receives 4, and a 2-byte buffer receives 2.
    EXPECT_EQ(PluginStructureFromVariant(v, out, 8), 4);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(PluginStructureFromVariant(v, out, 2), 2);

    Var number(Int32ToVariant(1));
    // A non-structure variant copies nothing, returns 0 and raises one TypeMismatchException. The
    // inner EXPECT runs inside Raised so that both results are checked.
    EXPECT_EQ(Raised([&] { EXPECT_EQ(PluginStructureFromVariant(number, out, 8), 0); }),
              RaisedLine("TypeMismatchException"));
}

// --- text ------------------------------------------------------------------

TEST(VariantText, BoxedValuesReadAsText) {
    struct Case {
        NamedVar value;
        const char *text;
    };
    static const char cText[] = "from C";
    static const uint16_t wText[] = {'w', 'i', 'd', 'e', 0};
    // A Pascal string: the first byte holds the length (3), followed by that many characters, with
    // no terminator.
    static const unsigned char pText[] = {3, 'p', 'a', 's'};
    // The Double cases expect `1.0`, `1.5`, `2.5` and `-2.5` in plain form, but 100 and 0.001 in
    // exponent form. The Currency cases use units of 1/10000, so 125000 gives 12.5. INT64_MAX /
    // 10000 = 922337203685477.5807 is expected rounded to 15 significant digits, giving
    // 922337203685478. Likewise 123456789012.3456 is expected as 123456789012.346.
    const Case cases[] = {
        {{"Int32", [] { return Int32ToVariant(-42); }}, "-42"},
        {{"UInt32", [] { return UInt32ToVariant(4000000000u); }}, "4000000000"},
        {{"Int64", [] { return Int64ToVariant(INT64_MIN); }}, "-9223372036854775808"},
        {{"UInt64", [] { return UInt64ToVariant(UINT64_MAX); }}, "18446744073709551615"},
        {{"Double 2.5", [] { return DoubleToVariant(2.5); }}, "2.5"},
        {{"Double 1.5", [] { return DoubleToVariant(1.5); }}, "1.5"},
        {{"Double 1.0", [] { return DoubleToVariant(1.0); }}, "1.0"},
        {{"Double 100", [] { return DoubleToVariant(100.0); }}, "1.0e+2"},
        {{"Double 0.001", [] { return DoubleToVariant(0.001); }}, "1.0e-3"},
        {{"Double -2.5", [] { return DoubleToVariant(-2.5); }}, "-2.5"},
        {{"Double 0.1", [] { return DoubleToVariant(0.1); }}, "1.0000000000000001e-1"},
        {{"Double 1e22", [] { return DoubleToVariant(1e22); }}, "1.0e+22"},
        {{"Double 1e300", [] { return DoubleToVariant(1e300); }}, "1.0000000000000001e+300"},
        {{"Double -1e-300", [] { return DoubleToVariant(-1e-300); }}, "-1.0e-300"},
        {{"Double 0", [] { return DoubleToVariant(0.0); }}, "0.0"},
        {{"Single 0.5", [] { return SingleToVariant(0.5f); }}, "5.0e-1"},
        {{"Currency 12.5", [] { return CurrencyToVariant(125000); }}, "12.5"},
        {{"Currency 0.0001", [] { return CurrencyToVariant(1); }}, "0.0001"},
        {{"Currency -3", [] { return CurrencyToVariant(-30000); }}, "-3"},
        {{"Currency 0", [] { return CurrencyToVariant(0); }}, "0"},
        {{"Currency max", [] { return CurrencyToVariant(INT64_MAX); }}, "922337203685478"},
        {{"Currency 12 digits", [] { return CurrencyToVariant(1234567890123456); }}, "123456789012.346"},
        {{"Boolean true", [] { return BooleanToVariant(1); }}, "True"},
        {{"Boolean false", [] { return BooleanToVariant(0); }}, "False"},
        {{"Boolean in the low byte", [] { return BooleanToVariant(0x100); }}, "False"},
        {{"Color 255", [] { return ColorToVariant(255); }}, "&h0000FF"},
        {{"Color black", [] { return ColorToVariant(0); }}, "&h000000"},
        {{"CString", [] { return CStringToVariant(cText); }}, "from C"},
        {{"WString", [] { return WStringToVariant(wText); }}, "wide"},
        {{"PString", [] { return PStringToVariant(pText); }}, "pas"},
        {{"null CString", [] { return CStringToVariant(nullptr); }}, "?<CString>"},
        {{"null WString", [] { return WStringToVariant(nullptr); }}, "?<WString>"},
        {{"null PString", [] { return PStringToVariant(nullptr); }}, "?<PString>"},
        {{"CFStringRef", [] { return CFStringRefToVariant(nullptr); }}, "?<CFStringRef>"},
        {{"WindowPtr", [] { return WindowPtrToVariant(nullptr); }}, "?<WindowPtr>"},
        {{"OSType", [] { return OSTypeToVariant(0x54455854); }}, "?<OSType>"},
        {{"Ptr", [] { return PtrToVariant(reinterpret_cast<void *>(uintptr_t(4096))); }}, "4096"},
    };
    for (const Case &c : cases) {
        Var v(c.value.make());
        EXPECT_EQ(TextOf(v), c.text) << c.value.label;
    }
    EXPECT_EQ(TextOf(nullptr), "");
    Var s = Str("itself");
    EXPECT_EQ(TextOf(s), "itself");
}

// --- unboxing ----------------------------------------------------------------

TEST(VariantUnboxing, NumbersConvertBetweenBoxes) {
    Var i(Int32ToVariant(-7)), d(DoubleToVariant(2.9)), nd(DoubleToVariant(-2.9)), c(CurrencyToVariant(25000)),
        t(BooleanToVariant(1)), u(UInt64ToVariant(UINT64_MAX)), big(DoubleToVariant(1e19));
    // Casting Int32 -7 to UInt32 wraps it to 0xFFFFFFF9, and converting it to Currency scales it
    // by 10000 to -70000.
    EXPECT_EQ(VariantToDouble(i), -7.0);
    EXPECT_EQ(VariantToInt64(i), -7);
    EXPECT_EQ(VariantToUInt32(i), 0xFFFFFFF9u);
    EXPECT_EQ(VariantToCurrency(i), -70000);
    // Double to Int32 truncates toward zero in both directions: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ(VariantToInt32(d), 2);  // toward zero
    EXPECT_EQ(VariantToInt32(nd), -2);
    // Double to Currency scales by 10000, so 2.9 gives 29000. In the other direction, Currency
    // 25000 reads back as 2.5.
    EXPECT_EQ(VariantToCurrency(d), 29000);
    EXPECT_EQ(VariantToDouble(c), 2.5);
    EXPECT_EQ(VariantToInt32(c), 2);
    EXPECT_EQ(VariantToInt32(t), 1);
    EXPECT_EQ(VariantToDouble(t), 1.0);
    // The literal itself rounds to 2^64 as a double, so this comparison checks that the conversion
    // lands on the nearest double.
    EXPECT_EQ(VariantToDouble(u), 18446744073709551615.0);
    // 1e19 is above INT64_MAX but still converts exactly through the unsigned path.
    EXPECT_EQ(VariantToUInt64(big), 10000000000000000000ull);
    EXPECT_EQ(VariantToSingle(d), 2.9f);
}

TEST(VariantUnboxing, TextReadsThroughVal) {
    struct Case {
        const char *text;
        int32_t asInt32;
        double asDouble;
    };
    // Text is read the way Val reads it: the leading number counts and the rest is ignored
    // ("12abc" gives 12). "&h" introduces hex, and text with no number at all, including the empty
    // string, gives 0. Int32 truncates "3.75" to 3.
    const Case cases[] = {
        {"12abc", 12, 12.0},
        {"3.75", 3, 3.75},
        {"-1e3", -1000, -1000.0},
        {"&hFF", 255, 255.0},
        {"abc", 0, 0.0},
        {"", 0, 0.0},
    };
    for (const Case &c : cases) {
        Var v = Str(c.text);
        EXPECT_EQ(VariantToInt32(v), c.asInt32) << c.text;
        EXPECT_EQ(VariantToDouble(v), c.asDouble) << c.text;
    }
    Var five = Str("5.5");
    // Text to Currency follows the same parsing and then scales, so "5.5" gives 55000.
    EXPECT_EQ(VariantToCurrency(five), 55000);
    static const char cText[] = "42";
    Var c(CStringToVariant(cText));
    EXPECT_EQ(VariantToInt64(c), 42);
}

TEST(VariantUnboxing, TextToBoolean) {
    struct Case {
        const char *text;
        bool value;
    };
    // Among these strings, only "true" in any letter case gives true; "1" does not.
    const Case strings[] = {{"True", true}, {"TRUE", true}, {"true", true}, {"False", false}, {"1", false}, {"", false}};
    for (const Case &c : strings) {
        Var v = Str(c.text);
        EXPECT_EQ(VariantToBoolean(v), c.value ? 1 : 0) << c.text;
    }
    // A WString reads as true only when it is exactly "true".
    static const uint16_t lower[] = {'t', 'r', 'u', 'e', 0}, upper[] = {'T', 'r', 'u', 'e', 0};
    Var wl(WStringToVariant(lower)), wu(WStringToVariant(upper));
    EXPECT_EQ(VariantToBoolean(wl), 1);
    EXPECT_EQ(VariantToBoolean(wu), 0);
    // Numbers count as true when nonzero, so 0.5 is true rather than being rounded down to 0.
    Var zero(Int32ToVariant(0)), half(DoubleToVariant(0.5));
    EXPECT_EQ(VariantToBoolean(zero), 0);
    EXPECT_EQ(VariantToBoolean(half), 1);
}

TEST(VariantUnboxing, PointersAndTextPointers) {
    static const char cText[] = "c";
    Var c(CStringToVariant(cText));
    // A CString box returns the exact pointer it was given, both as a CString and as a Ptr.
    EXPECT_EQ(VariantToCString(c), cText);
    EXPECT_EQ(VariantToPtr(c), static_cast<const void *>(cText));
    Var s = Str("text");
    EXPECT_STREQ(VariantToCString(s), "text");
    // A String read as a PString gets a length byte, here 4 for "text".
    const unsigned char *pascal = VariantToPString(s);
    EXPECT_EQ(pascal[0], 4);
    Var i(Int32ToVariant(0x1000));
    // An Int32 box read as a Ptr treats the number as an address.
    EXPECT_EQ(VariantToPtr(i), reinterpret_cast<void *>(uintptr_t(0x1000)));
    Var os = Str("TEXT");
    EXPECT_EQ(VariantToOSType(os), 0x54455854u);
    Var color(ColorToVariant(0x123456));
    EXPECT_EQ(VariantToColor(color), 0x123456u);
    // A Color converts to Int32 as the same number it holds.
    EXPECT_EQ(VariantToInt32(color), 0x123456);
}

// A nil variant unboxes to zero, or to nil for pointer and object targets.
TEST(VariantUnboxing, NilGivesZeroEmptyOrNil) {
    EXPECT_EQ(VariantToInt32(nullptr), 0);
    EXPECT_EQ(VariantToInt64(nullptr), 0);
    EXPECT_EQ(VariantToDouble(nullptr), 0.0);
    EXPECT_EQ(VariantToBoolean(nullptr), 0);
    EXPECT_EQ(VariantToString(nullptr), nullptr);
    EXPECT_EQ(VariantToDate(nullptr), nullptr);
    EXPECT_EQ(VariantToPtr(nullptr), nullptr);
    EXPECT_EQ(VariantToCString(nullptr), nullptr);
}

TEST(VariantUnboxing, MissingConversionsAreTypeMismatches) {
    OwnedClass plain = NewClass("Plain", sizeof(VexaObject), 0, 0);
    Var object(RuntimeNewObject(plain.get()));
    Var window(WindowPtrToVariant(nullptr)), number(Int32ToVariant(3));
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"object to Int32", [&] { EXPECT_EQ(VariantToInt32(object), 0); }},
        {"object to String", [&] { EXPECT_EQ(VariantToString(object), nullptr); }},
        {"WindowPtr to Double", [&] { EXPECT_EQ(VariantToDouble(window), 0.0); }},
        {"Int32 to CString", [&] { EXPECT_EQ(VariantToCString(number), nullptr); }},
        {"Int32 to Date", [&] { EXPECT_EQ(VariantToDate(number), nullptr); }},
        {"Int32 to WindowPtr", [&] { EXPECT_EQ(VariantToWindowPtr(number), nullptr); }},
    };
    // Each conversion runs inside Raised, so both its return value and the single
    // TypeMismatchException line are checked.
    for (const auto &c : cases) EXPECT_EQ(Raised(c.second), RaisedLine("TypeMismatchException")) << c.first;
}

TEST(VariantUnboxing, DatesConvertThroughTheirSeconds) {
    DateClass dates;
    // TotalSeconds is 10.6, and the SQLDateTime text is what TextOf reads back.
    Var date = dates.Make(10.6, "2024-05-01 10:00:00");
    EXPECT_EQ(VariantToDouble(date), 10.6);
    // Integer targets round the seconds: 10.6 gives 11, while the Double target returns 10.6
    // unchanged.
    EXPECT_EQ(VariantToInt64(date), 11);  // rounded for integer targets
    EXPECT_EQ(VariantToInt32(date), 11);
    EXPECT_EQ(TextOf(date), "2024-05-01 10:00:00");
    // VariantToDate hands back the same object with another reference, which `same` releases.
    Var same(VariantToDate(date));
    EXPECT_EQ(same.get(), date.get());
}

// An application class declaring its own conversions and hash.
double Convert425(VexaObject *) { return 4.25; }
VexaString *ConvertText(VexaObject *) { return StringFromCString("mine"); }
int32_t Hash77(VexaObject *) { return 77; }

class ConvertingClass {
public:
    ConvertingClass() : cls_(NewClass("Converting", sizeof(VexaObject), 3, 0)) {
        Set(0, "Operator_Convert", "()f8", reinterpret_cast<void *>(&Convert425));
        Set(1, "operator_convert", "s", reinterpret_cast<void *>(&ConvertText));
        Set(2, "Operator_Hash", "()i4", reinterpret_cast<void *>(&Hash77));
    }
    Var Make() { return Var(RuntimeNewObject(cls_.get())); }

private:
    void Set(int i, const char *name, const char *signature, void *code) {
        cls_->methods[i] = {Text(name, VEXA_ENC_ASCII), Text(signature, VEXA_ENC_ASCII), code, 0};
    }
    OwnedClass cls_;
};

TEST(VariantUnboxing, ApplicationClassesDeclareTheirOwnConversions) {
    ConvertingClass converting;
    Var object = converting.Make();
    EXPECT_EQ(VariantToDouble(object), 4.25);
    EXPECT_EQ(TextOf(object), "mine");
    EXPECT_EQ(VariantHash(object), 77);
    // Declaring conversions does not change VarType: it still returns the caller's fallback.
    EXPECT_EQ(VarType(object, 9), 9);
    // Only Double, text and hash are declared. Int32 is not obtained through the Double conversion
    // and raises a mismatch instead.
    EXPECT_EQ(Raised([&] { VariantToInt32(object); }), RaisedLine("TypeMismatchException"));
}

// --- checked assignments ----------------------------------------------------------

TEST(VariantAssignment, ArraysOfTheSameVariantCodeAreAccepted) {
    struct Case {
        int32_t arrayType;
        int32_t requested;
        bool accepted;
    };
    using namespace vexa;
    // The cases expect acceptance to depend on the variant code rather than the exact element
    // type. UInt8 as Integer is accepted because both are 0x1002, while Integer as Int64 (0x1002
    // vs 0x1003) and Double as Single are rejected.
    const Case cases[] = {
        {kArrayUInt8, kArrayInteger, true},   {kArrayInteger, kArrayInteger, true},
        {kArrayUInt32, kArrayInt16, true},    {kArrayInt64, kArrayUInt64, true},
        {kArrayString, kArrayInteger, false}, {kArrayDouble, kArraySingle, false},
        {kArrayInteger, kArrayInt64, false},  {kArrayObject, kArrayObject, true},
    };
    for (const Case &c : cases) {
        Var array(RuntimeArrayCreateSingleDimBoundedArray(c.arrayType, 1));
        int32_t before = array.get()->refCount;
        VexaObject *result = nullptr;
        std::string raised = Raised([&] { result = VariantArrayAssignmentWithTypeCheck(c.requested, array); });
        if (c.accepted) {
            EXPECT_EQ(result, array.get()) << c.arrayType << " as " << c.requested;
            // An accepted array comes back as the same object with one extra reference, which the
            // test releases on the next lines.
            EXPECT_EQ(array.get()->refCount, before + 1);
            EXPECT_EQ(raised, "");
            RuntimeUnlockObject(result);
        } else {
            // A rejected array yields nil and raises exactly one TypeMismatchException.
            EXPECT_EQ(result, nullptr) << c.arrayType << " as " << c.requested;
            EXPECT_EQ(raised, RaisedLine("TypeMismatchException"));
        }
    }
    Var number(Int32ToVariant(1));
    // A non-array and a nil variant are both rejected, whatever element type is requested.
    EXPECT_EQ(Raised([&] { EXPECT_EQ(VariantArrayAssignmentWithTypeCheck(0, number), nullptr); }),
              RaisedLine("TypeMismatchException"));
    EXPECT_EQ(Raised([&] { EXPECT_EQ(VariantArrayAssignmentWithTypeCheck(0, nullptr), nullptr); }),
              RaisedLine("TypeMismatchException"));
}

TEST(VariantAssignment, StructureNamesMustMatchExactly) {
    vexa::StringRef point(Text("Point")), lower(Text("point"));
    Var array(RuntimeCreateStructureArray(point.get(), 1, 8, 2));
    VexaObject *result = nullptr;
    // The structure name must match exactly, including letter case: "Point" is accepted and
    // "point" is rejected.
    EXPECT_EQ(Raised([&] { result = VariantStructureArrayAssignmentWithTypeCheck(point.get(), array); }), "");
    EXPECT_EQ(result, array.get());
    RuntimeUnlockObject(result);
    EXPECT_EQ(Raised([&] { result = VariantStructureArrayAssignmentWithTypeCheck(lower.get(), array); }),
              RaisedLine("TypeMismatchException"));
    EXPECT_EQ(result, nullptr);
    Var plainArray(RuntimeArrayCreateSingleDimBoundedArray(vexa::kArrayInteger, 1));
    // An ordinary Integer array is rejected as a structure array, even when the name would match.
    EXPECT_EQ(Raised([&] { result = VariantStructureArrayAssignmentWithTypeCheck(point.get(), plainArray); }),
              RaisedLine("TypeMismatchException"));

    Var box(StructureToVariant("12345678", 8, point.get()));
    // The same exact-name rule applies to a single structure box, and any non-structure variant
    // fails the check.
    EXPECT_EQ(Raised([&] { VariantStructureTypeCheck(box, point.get()); }), "");
    EXPECT_EQ(Raised([&] { VariantStructureTypeCheck(box, lower.get()); }), RaisedLine("TypeMismatchException"));
    Var number(Int32ToVariant(1));
    EXPECT_EQ(Raised([&] { VariantStructureTypeCheck(number, point.get()); }), RaisedLine("TypeMismatchException"));
}

}  // namespace

namespace {

TEST(VariantClasses, BoxClassesAreRegisteredUnderTheirNames) {
    // The box classes have to be registered before any of them can be looked up by name.
    RuntimeInitExternalClasses();
    vexa::StringRef variantName(Text("variant", VEXA_ENC_ASCII));
    VexaClassDefinition *variant = RuntimeLookupClass(variantName.get());
    // ASSERT stops the test here, because the checks below compare against this pointer.
    ASSERT_NE(variant, nullptr);
    struct Case {
        const char *name;
        NamedVar value;
    };
    // "_variantdouble" and "variant" are written in lower case, and the test expects the class
    // lookup to find them anyway.
    const Case cases[] = {
        {"_VariantInt32", {"Int32", [] { return Int32ToVariant(1); }}},
        {"_variantdouble", {"Double", [] { return DoubleToVariant(1); }}},
        {"_VariantString", {"String", [] { return StringToVariant(nullptr); }}},
        {"_VariantStructure", {"Structure", [] { return StructureToVariant(nullptr, 0, nullptr); }}},
    };
    for (const Case &c : cases) {
        vexa::StringRef name(Text(c.name, VEXA_ENC_ASCII));
        Var box(c.value.make());
        // Each box's class must be the one registered under its name, and it must derive directly
        // from the variant class.
        EXPECT_EQ(RuntimeLookupClass(name.get()), RuntimeClassOf(box)) << c.name;
        EXPECT_EQ(RuntimeClassOf(box)->super, variant) << c.name;
        EXPECT_TRUE(RuntimeObjectIsa(box, variant)) << c.name;
    }
}

}  // namespace
