// Variants: the box classes, their layout, and the conversions the
// operators read values through.  The entry points are declared in
// sdk/vexa_variants.h.
#pragma once
#include <cstdint>
#include <cstring>

#include "object/class_definition.h"

namespace vexa {

inline constexpr const char *kVariantSource = "Common/variant";
inline constexpr const char *kVariantConversionsSource = "Common/VariantConversions";

// VarType codes.
enum VarCode : int32_t {
    kVarNil = 0,
    kVarInt32 = 2,
    kVarInt64 = 3,
    kVarSingle = 4,
    kVarDouble = 5,
    kVarCurrency = 6,
    kVarDate = 7,
    kVarString = 8,
    kVarObject = 9,
    kVarBoolean = 11,
    kVarColor = 16,
    kVarCString = 18,
    kVarWString = 19,
    kVarPString = 20,
    kVarCFStringRef = 21,
    kVarWindowPtr = 22,
    kVarOSType = 23,
    kVarPtr = 26,
    kVarStructure = 36,
    kVarArray = 0x1000,
};

// One per box class, in the order of VEXA_BOX_TYPES.
enum BoxKind : int32_t {
    kBoxInt32,
    kBoxUInt32,
    kBoxInt64,
    kBoxUInt64,
    kBoxSingle,
    kBoxDouble,
    kBoxBoolean,
    kBoxColor,
    kBoxCurrency,
    kBoxString,
    kBoxStructure,
    kBoxPtr,
    kBoxCString,
    kBoxWString,
    kBoxPString,
    kBoxCFStringRef,
    kBoxWindowPtr,
    kBoxOSType,
    kBoxKindCount,
    kNotABox = -1,
};

// What a value can be converted to.
enum ConversionTarget : int32_t {
    kToInt32,
    kToUInt32,
    kToInt64,
    kToUInt64,
    kToSingle,
    kToDouble,
    kToBoolean,
    kToColor,
    kToCurrency,
    kToString,
    kToCString,
    kToWString,
    kToPString,
    kToCFStringRef,
    kToPtr,
    kToWindowPtr,
    kToOSType,
    kToDate,
    kTargetCount,
};

// A box: the object header and one value.  Booleans are a 0/1 word; the
// pointer kinds keep the pointer in the low word.
struct BoxObject {
    VexaObject header;
    union {
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        float f32;
        double f64;
        VexaString *string;  // counted
        void *pointer;
    } value;
};
static_assert(sizeof(VexaObject) == 24 && sizeof(BoxObject) == 32, "the value follows the header");

struct StructureBox {
    VexaObject header;
    VexaString *name;  // counted
    int32_t length;
    unsigned char *bytes;  // malloc'd copy
};

inline BoxObject *AsBox(VexaObject *o) { return reinterpret_cast<BoxObject *>(o); }

// The class of a box kind, made on first use (not only after registration:
// compiled code may box before the registry is filled).
ClassDefinition *BoxClass(BoxKind kind);
// The box classes made so far, by kind (null until made).
extern ClassDefinition *gBoxClasses[kBoxKindCount];
// The box kind of an object's class, or kNotABox (null included).  Inline:
// every variant operator and dictionary read asks it first.
inline BoxKind BoxKindOf(const VexaObject *object) {
    if (!object || !object->classDefinition) return kNotABox;
    for (int k = 0; k < kBoxKindCount; ++k)
        if (gBoxClasses[k] == object->classDefinition) return BoxKind(k);
    return kNotABox;
}
// The VarType code of a box kind.
int32_t BoxTypeCode(BoxKind kind);
// A new zeroed box (one reference); null after a failed allocation (raised).
BoxObject *NewBox(BoxKind kind);
// The conversion routine of a box kind to a target, or null.
void *BoxConversion(BoxKind kind, ConversionTarget target);
// The hash routine of a box kind.
void *BoxHash(BoxKind kind);
// The text hash of UTF-8 bytes (7-bit text included): letter case ignored,
// as text comparison ignores it.
uint32_t UTF8TextHash(const unsigned char *p, uint32_t n);
// The same hash (h = h * 31 + the upper case of each character) of bytes
// that are all 7-bit; false, `out` untouched, at the first that is not.
// Inline for the Dictionary's counting path, where the call cost as much
// as a short key's hash.
[[gnu::always_inline]] inline bool SevenBitTextHash(const unsigned char *p, uint32_t n, uint32_t &out) {
    uint32_t h = 0, i = 0;
    // Four characters a step, the same sum with one multiply on the chain
    // instead of four: h * 31^4 + c0 * 31^3 + c1 * 31^2 + c2 * 31 + c3.
    for (; i + 4 <= n; i += 4) {
        uint32_t w;
        std::memcpy(&w, p + i, sizeof w);  // p[i] in the low byte
        if (w & 0x80808080u) return false;
        // The four upper-cased together: a byte of at least 'a' gains its
        // top bit from + 0x1F, one of at least '{' from + 0x05 (no byte
        // carries into the next: all are below 0x80), and those from a to
        // z lose 0x20.
        uint32_t letters = (w + 0x1F1F1F1Fu) & ~(w + 0x05050505u) & 0x80808080u;
        w -= letters >> 2;
        h = h * 923521u + (w & 0xFF) * 29791u + ((w >> 8) & 0xFF) * 961u + ((w >> 16) & 0xFF) * 31u + (w >> 24);
    }
    for (; i < n; ++i) {
        uint32_t c = p[i];
        if (c >= 0x80) return false;
        h = h * 31u + (c - (uint32_t(c - 'a' < 26u) << 5));
    }
    out = h;
    return true;
}
// The text hash of any record, converted to UTF-8 first when it is in
// another encoding.
uint32_t ConvertedTextHash(VexaString *text);
// Texts tagged 7-bit of up to this many bytes are hashed inline by
// StringBoxHash.
inline constexpr uint32_t kInlineHashedTextBytes = 32;
// The hash of a String box holding `text`, without the box: inline, since
// a counting loop asks it once a turn, and a short key tagged 7-bit (what
// such a loop cuts) hashed here costs no more than the call would.
inline uint32_t StringBoxHash(VexaString *text) {
    uint32_t h;
    if (text && text->encoding == VEXA_ENC_ASCII && text->length <= kInlineHashedTextBytes &&
        SevenBitTextHash(text->text + 1, text->length, h))
        return h;
    if (text && (text->encoding == VEXA_ENC_UTF8 || text->encoding == VEXA_ENC_ASCII))
        return UTF8TextHash(text->text + 1, text->length);
    return ConvertedTextHash(text);
}

// Registers the box classes and "Variant" with the class registry.
void RegisterVariantClasses();

// --- conversions through the object's class (variant_convert.cpp) -------

// The routine converting instances of `cls` to `target`: a box's own
// conversion or an application class's Operator_Convert; null when none.
void *ClassConversion(ClassDefinition *cls, ConversionTarget target);
// The class's hash operator (a box's hash, Operator_Hash), or null.
void *ClassHashOperator(ClassDefinition *cls);

// Date objects, reached through their class's properties.
bool IsDateObject(VexaObject *object);
// The Date's TotalSeconds; false when it cannot be read.
bool DateTotalSeconds(VexaObject *date, double &seconds);

// Reading a non-Nil variant as a value.  `ok` turns false (and
// TypeMismatchException is raised) when there is no conversion.
int32_t ReadInt32(VexaObject *v, bool &ok);
int64_t ReadInt64(VexaObject *v, bool &ok);
uint32_t ReadUInt32(VexaObject *v, bool &ok);
float ReadSingle(VexaObject *v, bool &ok);
double ReadDouble(VexaObject *v, bool &ok);
int64_t ReadCurrency(VexaObject *v, bool &ok);
bool ReadBoolean(VexaObject *v, bool &ok);
VexaString *ReadString(VexaObject *v, bool &ok);  // new reference

// The operator result code of two VarType codes: equal codes give that
// code, an array gives -1, other pairs come from the symmetric table (-1:
// they cannot be combined).  A code without a place in the table is
// reported and gives -1.
int32_t VariantResultCode(int32_t a, int32_t b);

// --- numbers --------------------------------------------------------------

// Double to integer the way compiled code does it: toward zero; NaN and
// values outside the 64-bit range give the lowest 64-bit value.
int64_t DoubleToInt64(double d);
uint64_t DoubleToUInt64(double d);
// Currency (ten-thousandths) from a Double, rounded to nearest.
int64_t DoubleToCurrency(double d);
// The fixed-point product and quotient of two Currency values; the
// quotient keeps four decimals.  `b` must not be 0 for the quotient.
int64_t CurrencyMultiply(int64_t a, int64_t b);
int64_t CurrencyDivide(int64_t a, int64_t b);

// The text of boxed numbers (ASCII records).
VexaString *DoubleText(double d);  // 17 significant digits, exponent form
VexaString *CurrencyText(int64_t value);

// 64 bits folded to 32: low word rotated right by 16, XOR the high word.
inline uint32_t Fold64(uint64_t x) {
    uint32_t low = uint32_t(x), high = uint32_t(x >> 32);
    return ((low >> 16) | (low << 16)) ^ high;
}

}  // namespace vexa
