// The box classes: layout, boxing, the per-class conversions and hashes,
// the text of boxed values, and the class "Variant" compiled code sees.
#include "values/variant_boxes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "object/raise.h"
#include "object/intrinsic_classes.h"
#include "object/objects.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_case_table.h"
#include "values/variant_list.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// --- reading a box's value ------------------------------------------------

bool IsTextKind(BoxKind k) { return k == kBoxString || k == kBoxCString || k == kBoxWString || k == kBoxPString; }

// The text of a text box (new reference); null for a null pointer.
VexaString *TextOfTextBox(BoxObject *b, BoxKind k) {
    switch (k) {
    case kBoxString: return RuntimeLockString(b->value.string);
    case kBoxCString: return StringFromCString(static_cast<const char *>(b->value.pointer));
    // The intermediate UTF-16 string is released by StringRef when this case returns, and only the
    // UTF-8 copy goes back to the caller.
    case kBoxWString: {
        // Read as UTF-8, like the other text boxes' single-byte texts.
        StringRef wide(StringFromWString(static_cast<const uint16_t *>(b->value.pointer)));
        return StringToUTF8(wide.get());
    }
    case kBoxPString: return StringFromPString(static_cast<const unsigned char *>(b->value.pointer));
    default: return nullptr;
    }
}

// The number is whatever StringVal reads from the text; the temporary text is released on return.
double TextValue(BoxObject *b, BoxKind k) {
    StringRef text(TextOfTextBox(b, k));
    return StringVal(text.get());
}

// The other text boxes compare with "True" ignoring case, so "TRUE" in a String box is true, while
// a WString box needs the exact lowercase "true".
bool TextIsTrue(BoxObject *b, BoxKind k) {
    StringRef text(TextOfTextBox(b, k));
    // A WString reads as true only when it is exactly "true".
    if (k == kBoxWString) return StringLength(text.get()) == 4 && std::memcmp(StringBytes(text.get()), "true", 4) == 0;
    return StringEqualsNoCase(text.get(), "True");
}

// Currency holds ten-thousandths, and the division truncates toward zero: 25000 gives 2, 19999
// gives 1, -25000 gives -2. UInt64 is read as its bit pattern, so 2^64-1 gives -1.
int64_t AsInt64(BoxObject *b, BoxKind k) {
    switch (k) {
    case kBoxInt32:
    case kBoxBoolean: return b->value.i32;
    case kBoxInt64:
    case kBoxUInt64: return b->value.i64;
    case kBoxSingle: return DoubleToInt64(b->value.f32);
    case kBoxDouble: return DoubleToInt64(b->value.f64);
    case kBoxCurrency: return b->value.i64 / 10000;
    default: break;
    }
    if (IsTextKind(k)) return DoubleToInt64(TextValue(b, k));
    // These kinds keep a 32-bit value, which is zero-extended, so 0xFFFFFFFF gives 4294967295, not
    // -1.
    return b->value.u32;  // UInt32, Color, OSType and the pointer kinds
}

// Floats and text go through DoubleToUInt64 so that values from 2^63 up to just below 2^64 keep
// their magnitude. Every other kind takes AsInt64's bit pattern.
uint64_t AsUInt64(BoxObject *b, BoxKind k) {
    switch (k) {
    case kBoxSingle: return DoubleToUInt64(b->value.f32);
    case kBoxDouble: return DoubleToUInt64(b->value.f64);
    default: break;
    }
    if (IsTextKind(k)) return DoubleToUInt64(TextValue(b, k));
    return uint64_t(AsInt64(b, k));
}

// UInt64 is converted as unsigned so that 2^63 and above stay positive. Currency 12345 gives
// 1.2345.
double AsDouble(BoxObject *b, BoxKind k) {
    switch (k) {
    case kBoxUInt64: return double(b->value.u64);
    case kBoxSingle: return b->value.f32;
    case kBoxDouble: return b->value.f64;
    case kBoxCurrency: return double(b->value.i64) / 10000.0;
    default: break;
    }
    if (IsTextKind(k)) return TextValue(b, k);
    return double(AsInt64(b, k));
}

// The result is in ten-thousandths. Floats are rounded to the nearest unit by DoubleToCurrency;
// integers are scaled by 10000.
int64_t AsCurrency(BoxObject *b, BoxKind k) {
    switch (k) {
    case kBoxCurrency: return b->value.i64;
    case kBoxSingle:
    case kBoxDouble: return DoubleToCurrency(AsDouble(b, k));
    default: break;
    }
    if (IsTextKind(k)) return DoubleToCurrency(TextValue(b, k));
    // Int32 -3 becomes 2^64-3 as unsigned, and times 10000 it wraps back to -30000.
    return int64_t(AsUInt64(b, k) * 10000u);  // wraps like the other integer results
}

// Numbers are true when nonzero; a NaN compares unequal to zero and so is true. Text goes through
// TextIsTrue's rules.
bool AsBoolean(BoxObject *b, BoxKind k) {
    switch (k) {
    case kBoxSingle: return b->value.f32 != 0;
    case kBoxDouble: return b->value.f64 != 0;
    case kBoxInt64:
    case kBoxUInt64:
    case kBoxCurrency: return b->value.i64 != 0;
    default: break;
    }
    if (IsTextKind(k)) return TextIsTrue(b, k);
    return b->value.u32 != 0;
}

VexaString *Ascii(const char *text) { return StringCreate(text, uint32_t(std::strlen(text)), VEXA_ENC_ASCII); }

// Color prints as "&h" with at least six hex digits, so 0xFF8000 gives "&hFF8000". A null pointer
// in a text box gives a placeholder instead of text. A structure's raw bytes come back as text of
// unknown encoding. Kinds not listed here return null.
VexaString *AsString(BoxObject *b, BoxKind k) {
    char buffer[32];
    switch (k) {
    case kBoxInt32: std::snprintf(buffer, sizeof buffer, "%ld", long(b->value.i32)); return Ascii(buffer);
    case kBoxUInt32:
    case kBoxPtr: std::snprintf(buffer, sizeof buffer, "%lu", static_cast<unsigned long>(b->value.u32)); return Ascii(buffer);
    case kBoxInt64: std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(b->value.i64)); return Ascii(buffer);
    case kBoxUInt64:
        std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(b->value.u64));
        return Ascii(buffer);
    case kBoxSingle: return DoubleText(b->value.f32);
    case kBoxDouble: return DoubleText(b->value.f64);
    case kBoxCurrency: return CurrencyText(b->value.i64);
    case kBoxBoolean: return Ascii(b->value.i32 ? "True" : "False");
    case kBoxColor:
        std::snprintf(buffer, sizeof buffer, "&h%06lX", static_cast<unsigned long>(b->value.u32));
        return Ascii(buffer);
    case kBoxString: return RuntimeLockString(b->value.string);
    case kBoxCString: return b->value.pointer ? TextOfTextBox(b, k) : Ascii("?<CString>");
    case kBoxWString: return b->value.pointer ? TextOfTextBox(b, k) : Ascii("?<WString>");
    case kBoxPString: return b->value.pointer ? TextOfTextBox(b, k) : Ascii("?<PString>");
    case kBoxCFStringRef: return Ascii("?<CFStringRef>");
    case kBoxWindowPtr: return Ascii("?<WindowPtr>");
    case kBoxOSType: return Ascii("?<OSType>");
    case kBoxStructure: {
        auto *s = reinterpret_cast<StructureBox *>(b);
        return StringCreate(s->bytes, uint32_t(s->length), VEXA_ENC_UNKNOWN);
    }
    default: return nullptr;
    }
}

// --- the conversion routines ----------------------------------------------

template <ConversionTarget T>
struct To;

// Specializes To<T> with the C result type and a From that evaluates expr using the box b and its
// kind k; some expressions ignore k.
#define VEXA_TARGET(T, Type, expr)                          \
    template <>                                             \
    struct To<T> {                                          \
        using type = Type;                                  \
        static Type From(BoxObject *b, [[maybe_unused]] BoxKind k) { return expr; } \
    };

// Only the low 32 bits survive. Int64 0x100000005 gives 5, and Double 3e9 gives 3000000000, which
// reads as -1294967296.
VEXA_TARGET(kToInt32, int32_t, int32_t(uint32_t(uint64_t(AsInt64(b, k)))))
VEXA_TARGET(kToUInt32, uint32_t, uint32_t(uint64_t(AsInt64(b, k))))
VEXA_TARGET(kToInt64, int64_t, AsInt64(b, k))
VEXA_TARGET(kToUInt64, uint64_t, AsUInt64(b, k))
VEXA_TARGET(kToSingle, float, float(AsDouble(b, k)))
VEXA_TARGET(kToDouble, double, AsDouble(b, k))
VEXA_TARGET(kToBoolean, int32_t, AsBoolean(b, k) ? 1 : 0)
VEXA_TARGET(kToColor, uint32_t, uint32_t(uint64_t(AsInt64(b, k))))
VEXA_TARGET(kToCurrency, int64_t, AsCurrency(b, k))
VEXA_TARGET(kToString, VexaString *, AsString(b, k))
// The pointer targets of a String box point into its string, which lives
// as long as the box.
VEXA_TARGET(kToCString, const char *,
            k == kBoxString ? StringToCString(b->value.string) : static_cast<const char *>(b->value.pointer))
VEXA_TARGET(kToWString, const uint16_t *,
            k == kBoxString ? StringToWString(b->value.string) : static_cast<const uint16_t *>(b->value.pointer))
VEXA_TARGET(kToPString, const unsigned char *,
            k == kBoxString ? StringToPString(b->value.string)
                            : static_cast<const unsigned char *>(b->value.pointer))
VEXA_TARGET(kToCFStringRef, void *, b->value.pointer)
VEXA_TARGET(kToPtr, void *,
            k == kBoxPtr || (k >= kBoxCString && k <= kBoxCFStringRef)
                ? b->value.pointer
                : reinterpret_cast<void *>(uintptr_t(uint32_t(uint64_t(AsInt64(b, k))))))
VEXA_TARGET(kToWindowPtr, void *, b->value.pointer)
VEXA_TARGET(kToOSType, uint32_t,
            k == kBoxString ? StringToOSType(b->value.string) : uint32_t(uint64_t(AsInt64(b, k))))
#undef VEXA_TARGET

// --- hashes ----------------------------------------------------------------

// Equal numbers hash alike whatever their box: integers in the 32-bit
// range are their own hash, other integers fold their 64 bits, fractions
// fold the Double's bits.
uint32_t IntegerHash(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX ? uint32_t(int32_t(v)) : Fold64(uint64_t(v)); }

// Whole doubles in about the int64 range hash as integers, so Double 5.0, Single 5 and Int32 5 all
// hash alike, and -0.0 hashes as 0. Fractions, huge values, infinities and NaN fold their raw bits
// instead.
uint32_t NumberHash(double d) {
    if (d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) return IntegerHash(int64_t(d));
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return Fold64(bits);
}

// UnicodeUpper of a 7-bit character: only a to z change (a test holds the
// two equal), so no table and no guarded static on the hash's path.
constexpr uint32_t AsciiUpper(uint32_t c) { return c - (uint32_t(c - 'a' < 26u) << 5); }

// Other encodings are converted to UTF-8 first, so the same characters give the same hash whatever
// encoding holds them.
uint32_t TextHash(VexaString *s) {
    // UTF-8 and ASCII records already hold the UTF-8 bytes: no conversion,
    // no reference taken (and so no trip through the string lock).
    uint32_t encoding = StringEncoding(s);
    if (encoding == VEXA_ENC_UTF8 || encoding == VEXA_ENC_ASCII)
        return UTF8TextHash(reinterpret_cast<const unsigned char *>(StringBytes(s)), StringLength(s));
    StringRef utf8(StringToUTF8(s));
    return UTF8TextHash(reinterpret_cast<const unsigned char *>(StringBytes(utf8.get())), StringLength(utf8.get()));
}

// A UInt64 at or below INT64_MAX hashes like an Int64 of the same value. A whole Currency amount
// hashes as its integer (50000 hashes as 5, like Int32 5), and a fractional amount hashes as the
// Double it stands for.
int32_t HashOf(BoxObject *b, BoxKind k) {
    switch (k) {
    case kBoxUInt64: return int32_t(b->value.u64 > uint64_t(INT64_MAX) ? Fold64(b->value.u64) : IntegerHash(b->value.i64));
    case kBoxSingle: return int32_t(NumberHash(b->value.f32));
    case kBoxDouble: return int32_t(NumberHash(b->value.f64));
    case kBoxCurrency:
        return int32_t(b->value.i64 % 10000 == 0 ? IntegerHash(b->value.i64 / 10000)
                                                 : NumberHash(double(b->value.i64) / 10000.0));
    case kBoxStructure: {
        auto *s = reinterpret_cast<StructureBox *>(b);
        uint32_t h = 0;
        // Structures hash their raw bytes, h * 31 + byte, with no case folding.
        for (int32_t i = 0; i < s->length; ++i) h = h * 31u + s->bytes[i];
        return int32_t(h);
    }
    default: break;
    }
    if (k == kBoxString) return int32_t(TextHash(b->value.string));
    if (IsTextKind(k)) {
        StringRef text(TextOfTextBox(b, k));
        return int32_t(TextHash(text.get()));
    }
    // Every remaining kind hashes through AsInt64; a Boolean true hashes as 1.
    return int32_t(IntegerHash(AsInt64(b, k)));
}

}  // namespace

// Text hashes ignore case, as text comparison does: h = h * 31 + the upper
// case of each character.
uint32_t UTF8TextHash(const unsigned char *p, uint32_t n) {
    uint32_t h = 0, i = 0;
    // When SevenBitTextHash reports true it has already left the whole hash in h.
    if (SevenBitTextHash(p, n, h)) return h;
    while (i < n) {
        uint32_t cp = p[i++];
        if (cp < 0x80) {
            h = h * 31u + AsciiUpper(cp);
            continue;
        }
        // Any non-ASCII byte that is not a two- or three-byte lead is read as a four-byte lead,
        // stray continuation bytes included. The mask 0x3F >> more keeps 0x1F, 0x0F or 0x07 of the
        // lead. For "é" (C3 A9), cp becomes 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        int more = (cp & 0xE0) == 0xC0 ? 1 : (cp & 0xF0) == 0xE0 ? 2 : 3;
        cp &= 0x3Fu >> more;
        for (; more > 0 && i < n; --more) cp = (cp << 6) | (p[i++] & 0x3F);
        // Only the low 16 bits go through UnicodeUpper; the bits above them are kept.
        cp = (cp & 0xFFFF0000u) | UnicodeUpper(uint16_t(cp));
        h = h * 31u + cp;
    }
    return h;
}


// Exported form of TextHash with identical results.
uint32_t ConvertedTextHash(VexaString *text) { return TextHash(text); }

}  // namespace vexa

using namespace vexa;

// Defines one extern "C" routine SrcObjectToDst for each box and target pair listed by
// VEXA_BOX_CONVERSIONS. A null object gives the zero value of the result type: 0, or a null
// pointer.
#define VEXA_DEFINE_CONVERSION(Src, Dst)                                                 \
    extern "C" To<kTo##Dst>::type Src##ObjectTo##Dst(VexaObject *box) {                  \
        if (!box) return {};                                                             \
        return To<kTo##Dst>::From(AsBox(box), kBox##Src);                                \
    }
VEXA_BOX_CONVERSIONS(VEXA_DEFINE_CONVERSION)
#undef VEXA_DEFINE_CONVERSION

#define VEXA_DEFINE_HASH(Src) \
    extern "C" int32_t Src##ObjectHash(VexaObject *box) { return box ? HashOf(AsBox(box), kBox##Src) : 0; }
VEXA_BOX_TYPES(VEXA_DEFINE_HASH)
#undef VEXA_DEFINE_HASH

namespace vexa {

namespace {

// One row per generated conversion routine. FillBoxTables turns the rows into Operator_Convert
// methods, and BoxConversion searches them.
struct ConversionRow {
    BoxKind box;
    ConversionTarget target;
    void *routine;
    const char *name;
};

#define VEXA_CONVERSION_ROW(Src, Dst) {kBox##Src, kTo##Dst, Code(Src##ObjectTo##Dst), #Src "ObjectTo" #Dst},
const ConversionRow kConversionRows[] = {VEXA_BOX_CONVERSIONS(VEXA_CONVERSION_ROW)};
#undef VEXA_CONVERSION_ROW

struct HashRow {
    void *routine;
    const char *name;
};
#define VEXA_HASH_ROW(Src) {Code(Src##ObjectHash), #Src "ObjectHash"},
// Indexed by BoxKind, so VEXA_BOX_TYPES must list the kinds in enum order; FillBoxTables and
// BoxHash read the rows by kind.
const HashRow kHashRows[kBoxKindCount] = {VEXA_BOX_TYPES(VEXA_HASH_ROW)};
#undef VEXA_HASH_ROW

// Indexed by BoxKind in the same order as VEXA_BOX_TYPES. Two kinds share the Int32 code and two
// share the Int64 code.
constexpr int32_t kBoxTypeCodes[kBoxKindCount] = {
    kVarInt32,   kVarInt32,   kVarInt64,   kVarInt64,   kVarSingle,      kVarDouble,
    kVarBoolean, kVarColor,   kVarCurrency, kVarString, kVarStructure,   kVarPtr,
    kVarCString, kVarWString, kVarPString, kVarCFStringRef, kVarWindowPtr, kVarOSType,
};

// The declared result type of a conversion row.  WString, OSType and
// CFStringRef have no type signature, so their rows declare none.
constexpr const TypeRef *kTargetTypes[kTargetCount] = {
    &types::kInt32,  &types::kUInt32, &types::kInt64,    &types::kUInt64, &types::kSingle,
    &types::kDouble, &types::kBoolean, &types::kColor,   &types::kCurrency, &types::kString,
    &types::kCString, nullptr,         &types::kPString, nullptr,           &types::kPtr,
    &types::kWindowPtr, nullptr,       nullptr,
};

// The field is cleared before the string is released, so the box never points at a released
// string.
void StringBoxFinalizer(VexaObject *o) {
    VexaString *s = AsBox(o)->value.string;
    AsBox(o)->value.string = nullptr;
    RuntimeUnlockString(s);
}

// Releases the name reference and frees the byte copy that StructureToVariant made.
void StructureBoxFinalizer(VexaObject *o) {
    auto *s = reinterpret_cast<StructureBox *>(o);
    RuntimeUnlockString(s->name);
    std::free(s->bytes);
    s->name = nullptr;
    s->bytes = nullptr;
}

// Declared ahead because every box class names it as its superclass in FillBoxTables.
extern ObjectDefinition gVariantDescriptor;

#define VEXA_BOX_NAME(Src) "_Variant" #Src,
// Class names, indexed by kind in VEXA_BOX_TYPES order.
constexpr const char *kBoxClassNames[kBoxKindCount] = {VEXA_BOX_TYPES(VEXA_BOX_NAME)};
#undef VEXA_BOX_NAME

// Filled on first use from the rows above (the descriptors point here).
IntrinsicClassTables gBoxTables[kBoxKindCount];
// The class tables point into these vectors' storage, so they must not grow once the tables are
// filled; the flag below makes the fill run only once.
std::vector<IntrinsicMethodEntry> gBoxMethods[kBoxKindCount];
bool gBoxTablesFilled;

#define VEXA_BOX_DESCRIPTOR(Src) ObjectDefinition{&gBoxTables[kBox##Src]},
ObjectDefinition gBoxDescriptors[kBoxKindCount] = {VEXA_BOX_TYPES(VEXA_BOX_DESCRIPTOR)};
#undef VEXA_BOX_DESCRIPTOR

// The flag is set first, so later calls return at once. Conversion methods are appended kind by
// kind in row order, and each kind then gets its Operator_Hash last. After that the table fields
// are set, with the method list pointing into the finished vector.
void FillBoxTables() {
    if (gBoxTablesFilled) return;
    gBoxTablesFilled = true;
    for (const ConversionRow &row : kConversionRows) {
        IntrinsicMethodEntry e;
        e.name = "Operator_Convert";
        e.result = kTargetTypes[row.target];
        e.function = row.routine;
        e.entryName = row.name;
        gBoxMethods[row.box].push_back(e);  // flags 0: hidden members
    }
    for (int k = 0; k < kBoxKindCount; ++k) {
        IntrinsicMethodEntry e;
        e.name = "Operator_Hash";
        e.result = &types::kInteger;
        e.function = kHashRows[k].routine;
        e.entryName = kHashRows[k].name;
        gBoxMethods[k].push_back(e);
        IntrinsicClassTables &t = gBoxTables[k];
        t.className = kBoxClassNames[k];
        t.super = &gVariantDescriptor;
        // Structure boxes carry a name, a length and a byte pointer beyond the plain box.
        t.objectSize = k == kBoxStructure ? sizeof(StructureBox) : sizeof(BoxObject);
        t.visibility[0] = 1;
        if (k == kBoxString) t.finalizer = {Code(StringBoxFinalizer), nullptr};
        if (k == kBoxStructure) t.finalizer = {Code(StructureBoxFinalizer), nullptr};
        t.methods.rows = gBoxMethods[k].data();
        t.methods.count = int32_t(gBoxMethods[k].size());
    }
}

// Fills the shared tables on the first call. kind is not checked here: BoxClass and
// RegisterVariantClasses pass only values in range.
ObjectDefinition *BoxDescriptor(int kind) {
    FillBoxTables();
    return BuildIntrinsicDescriptor(gBoxDescriptors[kind]);
}

// --- the class "Variant" ----------------------------------------------------

const IntrinsicParamEntry kOperandParam[] = {{"other", nullptr, 0, {0}, 0, {}}};

// Operators declare no result type and take either one operand or none; all use flags 4, like
// Operator_Compare.
#define VEXA_OPERATOR(text, routine, operands, n)                                                    \
    {.name = text, .result = nullptr, .params = operands, .paramCount = n, .function = Code(routine), \
     .entryName = #routine, .flags = 4}
// And and Or also reuse one routine for their Right forms, as Multiply does; the other binary
// operators have separate Right routines.
const IntrinsicMethodEntry kVariantMethods[] = {
    {.name = "Operator_Compare", .result = &types::kInteger, .params = kOperandParam, .paramCount = 1,
     .function = Code(VariantCompare), .entryName = "VariantCompare", .flags = 4},
    VEXA_OPERATOR("Operator_Add", VariantAdd, kOperandParam, 1),
    VEXA_OPERATOR("Operator_AddRight", VariantAddRight, kOperandParam, 1),
    VEXA_OPERATOR("Operator_Subtract", VariantSubtract, kOperandParam, 1),
    VEXA_OPERATOR("Operator_SubtractRight", VariantSubtractRight, kOperandParam, 1),
    VEXA_OPERATOR("Operator_Multiply", VariantMultiply, kOperandParam, 1),
    // The product does not depend on the order of the operands.
    VEXA_OPERATOR("Operator_MultiplyRight", VariantMultiply, kOperandParam, 1),
    VEXA_OPERATOR("Operator_Divide", VariantDivide, kOperandParam, 1),
    VEXA_OPERATOR("Operator_DivideRight", VariantDivideRight, kOperandParam, 1),
    VEXA_OPERATOR("Operator_IntegerDivide", VariantIntegerDivide, kOperandParam, 1),
    VEXA_OPERATOR("Operator_IntegerDivideRight", VariantIntegerDivideRight, kOperandParam, 1),
    VEXA_OPERATOR("Operator_Modulo", VariantModulo, kOperandParam, 1),
    VEXA_OPERATOR("Operator_ModuloRight", VariantModuloRight, kOperandParam, 1),
    VEXA_OPERATOR("Operator_Power", VariantPower, kOperandParam, 1),
    VEXA_OPERATOR("Operator_PowerRight", VariantPowerRight, kOperandParam, 1),
    VEXA_OPERATOR("Operator_Negate", VariantNegate, nullptr, 0),
    VEXA_OPERATOR("Operator_And", VariantAnd, kOperandParam, 1),
    VEXA_OPERATOR("Operator_AndRight", VariantAnd, kOperandParam, 1),
    VEXA_OPERATOR("Operator_Or", VariantOr, kOperandParam, 1),
    VEXA_OPERATOR("Operator_OrRight", VariantOr, kOperandParam, 1),
    VEXA_OPERATOR("Operator_Not", VariantNot, nullptr, 0),
};
#undef VEXA_OPERATOR

// Read-only value properties; the getters are the unboxing entry points
// (the extra offset argument is ignored).  Types without a signature are
// declared as Variant.
#define VEXA_VALUE(text, type, routine) {4, text, type, Code(routine), #routine, nullptr, nullptr, 0, 0}
// Each property maps to a VariantTo routine; some routines appear twice, since IntegerValue and
// Int32Value both use VariantToInt32.
const IntrinsicPropertyEntry kVariantProperties[] = {
    VEXA_VALUE("IntegerValue", &types::kInteger, VariantToInt32),
    VEXA_VALUE("Int32Value", &types::kInt32, VariantToInt32),
    VEXA_VALUE("UInt32Value", &types::kUInt32, VariantToUInt32),
    VEXA_VALUE("Int64Value", &types::kInt64, VariantToInt64),
    VEXA_VALUE("UInt64Value", &types::kUInt64, VariantToUInt64),
    VEXA_VALUE("SingleValue", &types::kSingle, VariantToSingle),
    VEXA_VALUE("DoubleValue", &types::kDouble, VariantToDouble),
    VEXA_VALUE("ColorValue", &types::kColor, VariantToColor),
    VEXA_VALUE("DateValue", &gObjectDescriptor, VariantToDate),
    VEXA_VALUE("CurrencyValue", &types::kCurrency, VariantToCurrency),
    VEXA_VALUE("StringValue", &types::kString, VariantToString),
    VEXA_VALUE("BooleanValue", &types::kBoolean, VariantToBoolean),
    VEXA_VALUE("OSTypeValue", nullptr, VariantToOSType),
    VEXA_VALUE("PtrValue", &types::kPtr, VariantToPtr),
    VEXA_VALUE("CStringValue", &types::kCString, VariantToCString),
    VEXA_VALUE("WStringValue", nullptr, VariantToWString),
    VEXA_VALUE("PStringValue", &types::kPString, VariantToPString),
    VEXA_VALUE("CFStringRefValue", nullptr, VariantToCFStringRef),
    VEXA_VALUE("WindowPtrValue", &types::kWindowPtr, VariantToWindowPtr),
};
#undef VEXA_VALUE

// Variant itself is a plain object; each box class extends it with its own size.
const IntrinsicClassTables kVariantTables = {
    .className = "Variant",
    .objectSize = sizeof(VexaObject),
    .visibility = {1, 0},
    .methods = kVariantMethods,
    .properties = kVariantProperties,
};
ObjectDefinition gVariantDescriptor{&kVariantTables};

}  // namespace

// Classes built lazily by BoxClass, one per kind.
ClassDefinition *gBoxClasses[kBoxKindCount];

// An out-of-range kind gives null. The first call for a kind builds and converts its descriptor,
// and later calls return the cached class.
ClassDefinition *BoxClass(BoxKind kind) {
    if (kind < 0 || kind >= kBoxKindCount) return nullptr;
    if (!gBoxClasses[kind]) gBoxClasses[kind] = ConvertDefinition(BoxDescriptor(kind));
    return gBoxClasses[kind];
}

// Kinds out of range report kObject's type code.
int32_t BoxTypeCode(BoxKind kind) { return kind >= 0 && kind < kBoxKindCount ? kBoxTypeCodes[kind] : kVarObject; }

// Returns null when the kind has no class.
BoxObject *NewBox(BoxKind kind) {
    ClassDefinition *cls = BoxClass(kind);
    return cls ? AsBox(RuntimeNewObject(cls)) : nullptr;
}

// Linear search over the rows; null when no routine converts this kind to this target.
void *BoxConversion(BoxKind kind, ConversionTarget target) {
    for (const ConversionRow &row : kConversionRows)
        if (row.box == kind && row.target == target) return row.routine;
    return nullptr;
}

void *BoxHash(BoxKind kind) { return kind >= 0 && kind < kBoxKindCount ? kHashRows[kind].routine : nullptr; }

// Variant is registered before the box classes that name it as their superclass.
void RegisterVariantClasses() {
    RegisterIntrinsicClass(BuildIntrinsicDescriptor(gVariantDescriptor));
    for (int k = 0; k < kBoxKindCount; ++k) RegisterIntrinsicClass(BoxDescriptor(k));
}

// --- numbers -------------------------------------------------------------------

int64_t DoubleToInt64(double d) {
    // NaN fails both tests, and values at or beyond 2^63 give INT64_MIN, so 1e19 gives INT64_MIN.
    if (!(d > -9223372036854775808.0 - 1024.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return int64_t(d);
}

uint64_t DoubleToUInt64(double d) {
    // Values in [2^63, 2^64) convert directly, so 1e19 gives 10000000000000000000. The rest go
    // through DoubleToInt64, so -1.0 gives 2^64-1.
    if (d >= 9223372036854775808.0 && d < 18446744073709551616.0) return uint64_t(d);
    return uint64_t(DoubleToInt64(d));
}

// 1.23456 scales to 12345.6 and rounds to 12346.
int64_t DoubleToCurrency(double d) { return DoubleToInt64(std::round(d * 10000.0)); }

namespace {
// a * b / d rounded to nearest, for |a| < d (no overflow in the 64-bit
// product when it fits, else through long double).
int64_t ScaledPart(int64_t a, int64_t b, int64_t d) {
    // Computing in long double keeps a * b from overflowing 64 bits.
    long double exact = static_cast<long double>(a) * static_cast<long double>(b) / static_cast<long double>(d);
    return int64_t(std::llroundl(exact));
}
}  // namespace

// Both operands are in ten-thousandths. With a = 25000 (2.5) and b = 30000 (3): ah = 2 and al =
// 5000, so the result is 2 * 30000 + round(5000 * 30000 / 10000) = 75000, which is 7.5. The whole
// part is multiplied in unsigned arithmetic, so it wraps rather than overflowing.
int64_t CurrencyMultiply(int64_t a, int64_t b) {
    // (ah * 10000 + al) * b / 10000 = ah * b + al * b / 10000
    int64_t ah = a / 10000, al = a % 10000;
    return int64_t(uint64_t(ah) * uint64_t(b)) + ScaledPart(al, b, 10000);
}

int64_t CurrencyDivide(int64_t a, int64_t b) {
    // Negating in unsigned arithmetic avoids the overflow of INT64_MIN / -1; INT64_MIN comes back
    // as itself.
    if (b == -1) return int64_t(0 - uint64_t(a));
    // a / b in ten-thousandths: q * 10000 + r * 10000 / b
    int64_t q = a / b, r = a % b;
    // With a = 10000 and b = 30000: q = 0 and r = 10000, and round(10000 * 10000 / 30000) = 3333,
    // which is 0.3333.
    return int64_t(uint64_t(q) * 10000u) + ScaledPart(r, 10000, b);
}

// "%.16e" gives 17 significant digits. 1.5 prints as "1.5000000000000000e+00" and ends as "1.5",
// and 1e20 ends as "1.0e+20". 0.1 keeps every digit as "1.0000000000000001e-1".
VexaString *DoubleText(double d) {
    if (std::isnan(d)) return Ascii("NaN");
    if (std::isinf(d)) return Ascii(d < 0 ? "-Inf" : "Inf");
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.16e", d);
    char *e = std::strchr(buffer, 'e');
    if (!e) return Ascii(buffer);
    // Mantissa: trailing zeros go, one digit stays after the point.
    char *end = e;
    while (end - 1 > buffer && end[-1] == '0' && end[-2] != '.') --end;
    std::string text(buffer, end);
    // Exponent: sign and digits without leading zeros; a zero exponent goes.
    char sign = e[1];
    const char *digits = e + 2;
    while (*digits == '0') ++digits;
    if (*digits) {
        text += 'e';
        text += sign;
        text += digits;
    }
    return StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_ASCII);
}

// 123456 gives "12.3456". A 12-digit whole part keeps 3 decimals and so rounds to unit 10, half
// up, and a whole part of 15 or more digits keeps none.
VexaString *CurrencyText(int64_t value) {
    // Fixed form with 15 significant digits: four decimals unless the
    // integer part leaves fewer, trailing zeros and point removed.
    bool negative = value < 0;
    uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
    uint64_t whole = magnitude / 10000;
    int digits = 0;
    for (uint64_t w = whole; w; w /= 10) ++digits;
    // A whole part of 15 or more digits keeps no decimals, 12 to 14 digits keep 15 minus the digit
    // count, and anything shorter keeps all 4.
    int decimals = digits >= 15 ? 0 : digits > 11 ? 15 - digits : 4;
    uint64_t unit = 1;
    for (int i = decimals; i < 4; ++i) unit *= 10;
    uint64_t rounded = (magnitude + unit / 2) / unit * unit;
    if (unit == 1) rounded = magnitude;
    whole = rounded / 10000;
    uint32_t fraction = uint32_t(rounded % 10000);
    char buffer[40];
    int n = std::snprintf(buffer, sizeof buffer, "%s%llu.%04lu", negative ? "-" : "",
                          static_cast<unsigned long long>(whole), static_cast<unsigned long>(fraction));
    while (n > 0 && buffer[n - 1] == '0') --n;
    // "%04lu" keeps the fraction's leading zeros: 10500 prints "1.0500" and trims to "1.05", while
    // 20000 trims to "2." and then to "2".
    if (n > 0 && buffer[n - 1] == '.') --n;
    if (n == 2 && buffer[0] == '-' && buffer[1] == '0') {
        buffer[0] = '0';
        n = 1;
    }
    return StringCreate(buffer, uint32_t(n), VEXA_ENC_ASCII);
}

}  // namespace vexa

// --- boxing -------------------------------------------------------------------------

namespace {

// fill runs only when a box was made; otherwise the caller gets null.
template <class F>
VexaObject *Box(vexa::BoxKind kind, F fill) {
    vexa::BoxObject *b = vexa::NewBox(kind);
    if (b) fill(b);
    return reinterpret_cast<VexaObject *>(b);
}

}  // namespace

extern "C" {

VexaObject *Int32ToVariant(int32_t value) {
    return Box(kBoxInt32, [&](BoxObject *b) { b->value.i32 = value; });
}
// Lowercase aliases in this block give the same results as their capitalized forms.
VexaObject *intToVariant(int32_t value) { return Int32ToVariant(value); }
VexaObject *UInt32ToVariant(uint32_t value) {
    return Box(kBoxUInt32, [&](BoxObject *b) { b->value.u32 = value; });
}
VexaObject *Int64ToVariant(int64_t value) {
    return Box(kBoxInt64, [&](BoxObject *b) { b->value.i64 = value; });
}
VexaObject *UInt64ToVariant(uint64_t value) {
    return Box(kBoxUInt64, [&](BoxObject *b) { b->value.u64 = value; });
}
VexaObject *SingleToVariant(float value) {
    return Box(kBoxSingle, [&](BoxObject *b) { b->value.f32 = value; });
}
VexaObject *DoubleToVariant(double value) {
    return Box(kBoxDouble, [&](BoxObject *b) { b->value.f64 = value; });
}
VexaObject *doubleToVariant(double value) { return DoubleToVariant(value); }
// Only the low byte decides the value: 0x100 boxes as false and 0x101 as true.
VexaObject *BooleanToVariant(int32_t value) {
    // Compiled code may pass a Boolean in the low byte only.
    return Box(kBoxBoolean, [&](BoxObject *b) { b->value.i32 = (value & 0xFF) != 0; });
}
VexaObject *booleanToVariant(int32_t value) { return BooleanToVariant(value); }
VexaObject *ColorToVariant(uint32_t value) {
    return Box(kBoxColor, [&](BoxObject *b) { b->value.u32 = value; });
}
VexaObject *colorToVariant(uint32_t value) { return ColorToVariant(value); }
VexaObject *CurrencyToVariant(int64_t value) {
    return Box(kBoxCurrency, [&](BoxObject *b) { b->value.i64 = value; });
}
// The box takes its own reference to the string, and StringBoxFinalizer releases it.
VexaObject *StringToVariant(VexaString *value) {
    return Box(kBoxString, [&](BoxObject *b) { b->value.string = RuntimeLockString(value); });
}
VexaObject *stringToVariant(VexaString *value) { return StringToVariant(value); }

// Only the pointer is stored, not what it points to, so text read later through TextOfTextBox
// needs the pointed-to memory still in place.
#define VEXA_POINTER_BOX(Name, Kind, Type)                                                        \
    VexaObject *Name(Type value) {                                                                \
        return Box(Kind, [&](BoxObject *b) { b->value.pointer = const_cast<void *>(static_cast<const void *>(value)); }); \
    }
VEXA_POINTER_BOX(PtrToVariant, kBoxPtr, void *)
VEXA_POINTER_BOX(CStringToVariant, kBoxCString, const char *)
VEXA_POINTER_BOX(WStringToVariant, kBoxWString, const uint16_t *)
VEXA_POINTER_BOX(PStringToVariant, kBoxPString, const unsigned char *)
VEXA_POINTER_BOX(CFStringRefToVariant, kBoxCFStringRef, void *)
VEXA_POINTER_BOX(WindowPtrToVariant, kBoxWindowPtr, void *)
#undef VEXA_POINTER_BOX

VexaObject *OSTypeToVariant(uint32_t value) {
    return Box(kBoxOSType, [&](BoxObject *b) { b->value.u32 = value; });
}

// A negative length is treated as 0. The bytes are copied, so the caller keeps its own buffer. The
// name gets a new reference, and the finalizer frees the copy and releases the name.
VexaObject *StructureToVariant(const void *bytes, int32_t length, VexaString *name) {
    if (length < 0) length = 0;
    // At least one byte is allocated, even for an empty structure.
    void *copy = std::calloc(1, length ? size_t(length) : 1);
    if (!copy) {
        RaiseNamedException("OutOfMemoryException");
        return nullptr;
    }
    if (bytes && length) std::memcpy(copy, bytes, size_t(length));
    VexaObject *box = reinterpret_cast<VexaObject *>(NewBox(kBoxStructure));
    if (!box) {
        // The copy has no owner when no box was made, so it is freed here.
        std::free(copy);
        return nullptr;
    }
    auto *s = reinterpret_cast<StructureBox *>(box);
    s->name = RuntimeLockString(name);
    s->length = length;
    s->bytes = static_cast<unsigned char *>(copy);
    return box;
}

VexaObject *PluginStructureToVariant(const void *bytes, int32_t length, VexaString *name) {
    return StructureToVariant(bytes, length, name);
}

// An object is its own variant: the same pointer comes back with one more reference. Dates and the
// reverse conversion share this path.
VexaObject *ObjectToVariant(VexaObject *object) {
    RuntimeLockObject(object);
    return object;
}
VexaObject *DateToVariant(VexaObject *date) { return ObjectToVariant(date); }
VexaObject *VariantToObject(VexaObject *variant) { return ObjectToVariant(variant); }

}  // extern "C"
