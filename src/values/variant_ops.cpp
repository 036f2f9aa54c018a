// Variant tests and operators: VarType, the result-code table, comparison,
// hashing, arithmetic, the logical operators and the checked assignments.
#include <cmath>
#include <cstring>
#include <string>

#include "object/raise.h"
#include "process/report.h"
#include "values/arrays.h"
#include "values/number_text.h"
#include "values/variant_boxes.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// --- type codes ------------------------------------------------------------

// Variant code of each array element type code.
constexpr int32_t kElementCodes[kArrayTypeCount] = {
    kVarInt32,  kVarSingle, kVarDouble, kVarString, kVarObject, kVarInt32,     kVarInt32, kVarInt32,   kVarInt32,
    kVarInt32,  kVarInt64,  kVarInt64,  kVarStructure, kVarPtr, kVarColor, kVarCurrency, kVarBoolean,
};

// Maps an array element type code to its variant code through kElementCodes; codes outside
// 0..kArrayTypeCount-1 give -1. Several element types share one variant code: element types 5
// through 9 all give kVarInt32, and 10 and 11 both give kVarInt64.
int32_t ElementCode(int32_t elementType) {
    return elementType >= 0 && elementType < kArrayTypeCount ? kElementCodes[elementType] : -1;
}

// The array's element type code through its table, -1 when it has none.
int32_t ElementTypeOf(VexaObject *array) {
    // The getter sits in the array's operations table and may be null, in which case the array
    // reports no element type and -1 comes back.
    auto getter = reinterpret_cast<int32_t (*)(VexaObject *)>(OperationsOf(array)[kOpElementTypeGetter]);
    return getter ? getter(array) : -1;
}

// Checks run in a fixed order: Nil, then boxed scalars, then arrays, then Dates. Any other object
// gets the caller's defaultCode, and every caller in this file passes kVarObject. An array's code
// is kVarArray plus its element's variant code.
int32_t TypeCode(VexaObject *v, int32_t defaultCode) {
    if (!v) return kVarNil;
    BoxKind kind = BoxKindOf(v);
    if (kind != kNotABox) return BoxTypeCode(kind);
    if (IsArray(v)) return kVarArray + ElementCode(ElementTypeOf(v));
    if (IsDateObject(v)) return kVarDate;
    return defaultCode;
}

// --- the result table ------------------------------------------------------

// Index of each VarType code 0..36 in the table, -1 for codes without one.
constexpr int8_t kIndexOfCode[37] = {
    -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  -1, 9,  -1, -1, -1, -1, 10, 11, 12,
    13, 14, 15, 16, 17, -1, -1, 18, -1, -1, -1, -1, -1, -1, -1, -1, -1, 19,
};

// Result codes by (larger index, smaller index), rows 1..19 as laid out in
// the operator table; row 0 (code 1) combines with everything as 0.
constexpr int8_t N = -1;
constexpr int8_t kResultRows[20][19] = {
    {},
    {0},
    {0, 3},
    {0, 5, 5},
    {0, 5, 5, 5},
    {0, 6, 6, 6, 5},
    {0, 3, 3, 5, 5, N},
    {0, 8, 8, 8, 8, 8, 8},
    {0, N, N, N, N, N, 9, N},
    {0, 2, 3, 4, 5, N, N, 8, N},
    {0, 2, 3, 4, 5, N, N, 8, N, 16},
    {0, 2, 3, 4, 5, 6, 3, 8, N, 17, 16},
    {0, 8, 8, 8, 8, 8, 8, 8, N, 8, 8, 8},
    {0, 8, 8, 8, 8, 8, 8, 8, N, 8, 8, 8, 8},
    {0, 8, 8, 8, 8, 8, 8, 8, N, 8, 8, 8, 8, 8},
    {0, 8, 8, 8, 8, 8, 8, 8, N, 8, 8, 8, 8, 8, 8},
    {0, N, N, N, N, N, N, 8, N, N, N, N, N, N, N, N},
    {0, 2, 3, N, N, N, N, 8, N, N, N, N, N, N, N, N, N},
    {0, 26, 3, N, N, N, N, 8, N, N, N, N, 26, 26, 26, 26, N, N},
    {0, N, N, N, N, N, N, 8, N, N, N, N, N, N, N, N, N, N, N},
};

// Checks that code is in 0..36, then maps it to a table row. Each failure is reported as a failed
// assertion, passing the caller's condition text. A code without a row, such as 10, is reported
// and still returns -1, so the caller has to test the result.
int TableIndex(int32_t code, const char *rangeCondition, const char *indexCondition) {
    if (code < 0 || code > 36) {
        FailedAssertion(kVariantSource, 0, rangeCondition);
        return -1;
    }
    int index = kIndexOfCode[code];
    if (index < 0) FailedAssertion(kVariantSource, 0, indexCondition);
    return index;
}

}  // namespace

// Finds the common code of two operands. Arrays never combine and give -1. Equal codes return
// themselves, even codes with no table row. Otherwise the table is read with the larger index as
// the row. Example: codes 3 and 5 have indexes 2 and 4, so the result is kResultRows[4][2], which
// is 5.
int32_t VariantResultCode(int32_t a, int32_t b) {
    // The code >= 0 test keeps -1, whose bits are all set, from being taken as an array.
    auto isArray = [](int32_t code) { return code >= 0 && (code & kVarArray); };
    if (isArray(a) || isArray(b)) return -1;
    if (a == b) return a;
    int ia = TableIndex(a, "a >= 0 && a <= 36", "aindex >= 0 && aindex <= 19");
    int ib = TableIndex(b, "b >= 0 && b <= 36", "bindex >= 0 && bindex <= 19");
    if (ia < 0 || ib < 0) return -1;
    // Only the lower triangle of kResultRows is filled, where the column is below the row, so the
    // order of the arguments does not matter.
    if (ia < ib) std::swap(ia, ib);
    return kResultRows[ia][ib];
}

namespace {

int32_t ResultCode(int32_t a, int32_t b) { return VariantResultCode(a, b); }

// Every caller returns nullptr or 0 right after this, so no result is built after a mismatch.
void Mismatch() { RaiseNamedException("TypeMismatchException"); }

template <class T>
int32_t Order(T a, T b) {
    // When either argument is NaN, both comparisons are false and the result is 0, so NaN orders
    // equal to every value.
    return a < b ? -1 : a > b ? 1 : 0;
}

int32_t HashDifference(VexaObject *a, VexaObject *b) {
    // The subtraction is done in unsigned 32-bit arithmetic and wraps, so the sign is not a
    // consistent order: hashes 0x7FFFFFFF and -1 give 0x80000000, which is negative. Only a zero
    // result, meaning equal hashes, is dependable.
    return int32_t(uint32_t(VariantHash(a)) - uint32_t(VariantHash(b)));
}

// --- arithmetic ----------------------------------------------------------------

enum Operator { kAdd, kSubtract, kMultiply, kDivide, kIntegerDivide, kModulo, kPower };

void DivisionByZero() {
    RaiseNamedException("RuntimeException", StringFromCString("Division by zero"));
}

// Keeps the low 32 bits of the value; for example, 2^32 + 5 becomes 5.
int32_t WrapInt32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Addition, subtraction and multiplication are done on uint32_t so that overflow wraps: 2147483647
// + 1 gives -2147483648. Power goes through double and is then wrapped. Plain divide (the default
// case) gives a Double, so dividing by 0 yields an infinity instead of an exception.
VexaObject *Int32Result(Operator op, int32_t x, int32_t y) {
    uint32_t ux = uint32_t(x), uy = uint32_t(y);
    switch (op) {
    case kAdd: return Int32ToVariant(int32_t(ux + uy));
    case kSubtract: return Int32ToVariant(int32_t(ux - uy));
    case kMultiply: return Int32ToVariant(int32_t(ux * uy));
    case kPower: return Int32ToVariant(WrapInt32(DoubleToInt64(std::pow(double(x), double(y)))));
    case kIntegerDivide:
    case kModulo:
        if (y == 0) {
            DivisionByZero();
            return nullptr;
        }
        // INT_MIN / -1 wraps instead of trapping.
        if (y == -1) return Int32ToVariant(op == kModulo ? 0 : int32_t(0u - ux));
        return Int32ToVariant(op == kModulo ? x % y : x / y);
    default: return DoubleToVariant(double(x) / double(y));
    }
}

// The same rules apply at 64 bits. Power goes through double, so results above 2^53 lose their low
// bits.
VexaObject *Int64Result(Operator op, int64_t x, int64_t y) {
    uint64_t ux = uint64_t(x), uy = uint64_t(y);
    switch (op) {
    case kAdd: return Int64ToVariant(int64_t(ux + uy));
    case kSubtract: return Int64ToVariant(int64_t(ux - uy));
    case kMultiply: return Int64ToVariant(int64_t(ux * uy));
    case kPower: return Int64ToVariant(DoubleToInt64(std::pow(double(x), double(y))));
    case kIntegerDivide:
    case kModulo:
        if (y == 0) {
            DivisionByZero();
            return nullptr;
        }
        if (y == -1) return Int64ToVariant(op == kModulo ? 0 : int64_t(0u - ux));
        return Int64ToVariant(op == kModulo ? x % y : x / y);
    default: return DoubleToVariant(double(x) / double(y));
    }
}

// Reads both operands with `read`; false after a failed conversion.
template <class T, class Reader>
bool ReadBoth(VexaObject *a, VexaObject *b, T &x, T &y, Reader read) {
    // The second operand is not read once the first fails to convert.
    bool ok = true;
    x = read(a, ok);
    if (!ok) return false;
    y = read(b, ok);
    return ok;
}

VexaObject *AsInt32Operation(Operator op, VexaObject *a, VexaObject *b) {
    int32_t x, y;
    return ReadBoth(a, b, x, y, ReadInt32) ? Int32Result(op, x, y) : nullptr;
}

VexaObject *AsDoubleOperation(Operator op, VexaObject *a, VexaObject *b) {
    double x, y;
    if (!ReadBoth(a, b, x, y, ReadDouble)) return nullptr;
    switch (op) {
    case kAdd: return DoubleToVariant(x + y);
    case kSubtract: return DoubleToVariant(x - y);
    case kMultiply: return DoubleToVariant(x * y);
    case kPower: return DoubleToVariant(std::pow(x, y));
    default: return DoubleToVariant(x / y);
    }
}

// Results stay float except for division, which widens both operands to double and returns a
// Double.
VexaObject *SingleOperation(Operator op, VexaObject *a, VexaObject *b) {
    float x, y;
    if (!ReadBoth(a, b, x, y, ReadSingle)) return nullptr;
    switch (op) {
    case kAdd: return SingleToVariant(x + y);
    case kSubtract: return SingleToVariant(x - y);
    case kMultiply: return SingleToVariant(x * y);
    case kPower: return SingleToVariant(std::pow(x, y));
    default: return DoubleToVariant(double(x) / double(y));
    }
}

// Operations on two Currency operands follow four rules. Power is a mismatch. Integer division
// reads both operands as Int64, and Mod reads them as Int32. Addition and subtraction wrap on the
// raw 64-bit values. Multiplication and division go through CurrencyMultiply and CurrencyDivide,
// and division tests the raw divisor for zero first.
VexaObject *CurrencyOperation(Operator op, VexaObject *a, VexaObject *b) {
    if (op == kPower) {
        Mismatch();
        return nullptr;
    }
    if (op == kIntegerDivide) {
        int64_t x, y;
        return ReadBoth(a, b, x, y, ReadInt64) ? Int64Result(op, x, y) : nullptr;
    }
    if (op == kModulo) return AsInt32Operation(op, a, b);
    int64_t x, y;
    if (!ReadBoth(a, b, x, y, ReadCurrency)) return nullptr;
    switch (op) {
    case kAdd: return CurrencyToVariant(int64_t(uint64_t(x) + uint64_t(y)));
    case kSubtract: return CurrencyToVariant(int64_t(uint64_t(x) - uint64_t(y)));
    case kMultiply: return CurrencyToVariant(CurrencyMultiply(x, y));
    default:
        if (y == 0) {
            DivisionByZero();
            return nullptr;
        }
        return CurrencyToVariant(CurrencyDivide(x, y));
    }
}

VexaObject *PtrOperation(Operator op, VexaObject *a, VexaObject *b) {
    switch (op) {
    case kAdd:
    case kSubtract:
    case kMultiply:
    case kPower: {
        uint32_t x, y;
        if (!ReadBoth(a, b, x, y, ReadUInt32)) return nullptr;
        uint32_t r = op == kAdd ? x + y : op == kSubtract ? x - y : op == kMultiply ? x * y
                   : uint32_t(uint64_t(DoubleToInt64(std::pow(double(x), double(y)))));
        return PtrToVariant(reinterpret_cast<void *>(uintptr_t(r)));
    }
    case kDivide: return AsDoubleOperation(op, a, b);
    default: return AsInt32Operation(op, a, b);
    }
}

VexaObject *TextOperation(Operator op, VexaObject *a, VexaObject *b) {
    switch (op) {
    case kAdd: {
        bool ok = true;
        StringRef x(ReadString(a, ok));
        if (!ok) return nullptr;
        StringRef y(ReadString(b, ok));
        if (!ok) return nullptr;
        StringRef joined(RuntimeAddString(x.get(), y.get()));
        return StringToVariant(joined.get());
    }
    case kPower: Mismatch(); return nullptr;
    case kIntegerDivide:
    case kModulo: return AsInt32Operation(op, a, b);
    default: return AsDoubleOperation(op, a, b);
    }
}

// Shared by every binary arithmetic entry point and by their Right forms. A code with no case of
// its own, such as Boolean, Date, Color, an object, or -1 from arrays or unmatched types, takes
// the default branch. There + and ^ are mismatches and the other operators are numeric.
VexaObject *Arithmetic(Operator op, VexaObject *a, VexaObject *b) {
    if (!a && op == kModulo && b) {
        // Modulo alone reads a Nil left operand as 0.
        VexaObject *zero = Int32ToVariant(0);
        // b is non-nil here, so this recursion goes only one level. The temporary zero box is
        // unlocked once the result exists.
        VexaObject *result = Arithmetic(op, zero, b);
        RuntimeUnlockObject(zero);
        return result;
    }
    if (!a || !b) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    // Two Integer boxes (a count kept in a Dictionary, say): the result
    // table and the readers would only confirm what the classes say.
    if (void *int32Class = gBoxClasses[kBoxInt32];
        int32Class && a->classDefinition == int32Class && b->classDefinition == int32Class)
        return Int32Result(op, AsBox(a)->value.i32, AsBox(b)->value.i32);
    // Operands that are not boxes, arrays or Dates count as kVarObject. For example, an Object
    // combined with a Double leads through the table to the default branch.
    int32_t code = ResultCode(TypeCode(a, kVarObject), TypeCode(b, kVarObject));
    switch (code) {
    case kVarInt32:
    case kVarOSType: return AsInt32Operation(op, a, b);
    case kVarInt64: {
        if (op == kDivide) return AsDoubleOperation(op, a, b);
        int64_t x, y;
        return ReadBoth(a, b, x, y, ReadInt64) ? Int64Result(op, x, y) : nullptr;
    }
    case kVarSingle:
        if (op == kIntegerDivide || op == kModulo) return AsInt32Operation(op, a, b);
        return SingleOperation(op, a, b);
    case kVarDouble:
        if (op == kIntegerDivide || op == kModulo) return AsInt32Operation(op, a, b);
        return AsDoubleOperation(op, a, b);
    case kVarCurrency: return CurrencyOperation(op, a, b);
    case kVarPtr: return PtrOperation(op, a, b);
    case kVarString:
    case kVarCString:
    case kVarWString:
    case kVarPString:
    case kVarCFStringRef: return TextOperation(op, a, b);
    default:
        if (op == kAdd || op == kPower) {
            Mismatch();
            return nullptr;
        }
        if (op == kIntegerDivide || op == kModulo) return AsInt32Operation(op, a, b);
        return AsDoubleOperation(op, a, b);
    }
}

// --- numeric text ------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The Val syntax, whole text: blanks, sign or ".", digits (commas among the
// integer digits passed over), fraction, exponent, trailing blanks.
bool MatchesNumberSyntax(const std::string &t) {
    // Worked cases: "1,234.5e-3 " matches; ",5" fails because a comma counts only after a digit;
    // "." fails because it has no digits; "1e" matches because the exponent digits are optional.
    size_t i = 0, n = t.size();
    while (i < n && IsBlank(t[i])) ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    bool digits = false;
    while (i < n && (IsDigit(t[i]) || (t[i] == ',' && digits))) {
        if (IsDigit(t[i])) digits = true;
        ++i;
    }
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && IsDigit(t[i])) {
            digits = true;
            ++i;
        }
    }
    if (!digits) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        // After the exponent letter: its digits and blanks.
        while (i < n && (IsDigit(t[i]) || IsBlank(t[i]))) ++i;
    }
    // Otherwise only trailing blanks ("1 2" is two numbers, not one).
    while (i < n && IsBlank(t[i])) ++i;
    return i == n;
}

// The search resumes after the inserted text, so a replacement that contains `from` does not loop.
// An empty `from` returns the text unchanged.
std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Exactly "NaN" or "Inf", or either one followed by a parenthesised three-digit group, is
// accepted. Otherwise the text is normalised and then checked for number syntax. Group separators
// are removed first and the decimal separator is then turned into ".". With a group of "." and a
// decimal of ",", "1.234,5" becomes "1234.5".
bool TextIsNumeric(VexaString *s) {
    StringRef utf8(StringToUTF8(s));
    std::string t(StringBytes(utf8.get()), StringLength(utf8.get()));
    if (t.empty()) return false;
    auto special = [&](size_t at) { return t.compare(at, 3, "NaN") == 0 || t.compare(at, 3, "Inf") == 0; };
    if (t.size() == 3 && special(0)) return true;
    if (t.size() == 8 && special(0) && t[3] == '(' && IsDigit(t[4]) && IsDigit(t[5]) && IsDigit(t[6]) && t[7] == ')')
        return true;
    NumberSeparators separators = CurrentNumberSeparators();
    std::string thousands = separators.group, decimal = separators.decimal;
    // Text that begins with the group separator is rejected before the separators are removed.
    if (!thousands.empty() && t.compare(0, thousands.size(), thousands) == 0) return false;
    t = ReplaceAll(t, thousands, "");
    if (decimal != ".") t = ReplaceAll(t, decimal, ".");
    return MatchesNumberSyntax(t);
}

}  // namespace

}  // namespace vexa

using namespace vexa;

extern "C" {

int32_t IsNull(VexaObject *v) { return v == nullptr; }

int32_t VarType(VexaObject *v, int32_t defaultCode) { return TypeCode(v, defaultCode); }

int32_t VariantIsArray(VexaObject *v) { return v && IsArray(v); }

// Returns -1 for Nil and for anything that is not an array.
int32_t VariantGetArrayElementType(VexaObject *v) {
    return v && IsArray(v) ? ElementCode(ElementTypeOf(v)) : -1;
}

// Nil orders after any value: a Nil a against a non-nil b gives 1 - 0 = 1, and two Nils give 0.
// Arrays compare by hash difference. The common code picks the reader for both operands, and a
// failed read gives 0. Codes the switch does not handle, including the table's -1, raise a
// mismatch.
int32_t VariantCompare(VexaObject *a, VexaObject *b) {
    if (!a || !b) return int32_t(!a) - int32_t(!b);
    int32_t ca = TypeCode(a, kVarObject), cb = TypeCode(b, kVarObject);
    if ((ca | cb) & kVarArray) return HashDifference(a, b);
    bool ok = true;
    switch (ResultCode(ca, cb)) {
    case kVarInt32:
    case kVarColor:
    case 17:
    case kVarOSType:
    case kVarPtr: {
        int32_t x, y;
        return ReadBoth(a, b, x, y, ReadInt32) ? Order(x, y) : 0;
    }
    case kVarInt64: {
        int64_t x, y;
        return ReadBoth(a, b, x, y, ReadInt64) ? Order(x, y) : 0;
    }
    case kVarCurrency: {
        int64_t x, y;
        return ReadBoth(a, b, x, y, ReadCurrency) ? Order(x, y) : 0;
    }
    case kVarSingle: {
        float x, y;
        return ReadBoth(a, b, x, y, ReadSingle) ? Order(x, y) : 0;
    }
    case kVarDouble: {
        double x, y;
        return ReadBoth(a, b, x, y, ReadDouble) ? Order(x, y) : 0;
    }
    case kVarDate: {
        double x, y;
        if (DateTotalSeconds(a, x) && DateTotalSeconds(b, y)) return Order(x, y);
        Mismatch();
        return 0;
    }
    case kVarString:
    case kVarCString:
    case kVarWString:
    case kVarPString:
    case kVarCFStringRef: {
        StringRef x(ReadString(a, ok));
        if (!ok) return 0;
        StringRef y(ReadString(b, ok));
        return ok ? RuntimeStringCompare(x.get(), y.get()) : 0;
    }
    case kVarBoolean: {
        // True orders before False.
        bool x, y;
        return ReadBoth(a, b, x, y, ReadBoolean) ? Order(int(y), int(x)) : 0;
    }
    // Distinct objects give 1 in either order, so this case tells only equal from unequal.
    case kVarObject: return a == b ? 0 : 1;
    case kVarWindowPtr: return HashDifference(a, b);
    default: Mismatch(); return 0;
    }
}

// Equality means a comparison result of 0, so the cases where VariantCompare returns 0 after a
// failed read also count as equal.
int32_t VariantEqual(VexaObject *a, VexaObject *b) { return VariantCompare(a, b) == 0; }

// A class hash operator, when the class has one, takes priority. A Date hashes the bit pattern of
// its total seconds, folded to 32 bits. Any other object hashes its address with the 32-bit halves
// swapped: 0x12345678 becomes 0x56781234.
int32_t VariantHash(VexaObject *v) {
    if (!v) return 0;
    if (void *hash = ClassHashOperator(static_cast<ClassDefinition *>(v->classDefinition)))
        return reinterpret_cast<int32_t (*)(VexaObject *)>(hash)(v);
    double seconds;
    if (IsDateObject(v) && DateTotalSeconds(v, seconds)) {
        uint64_t bits;
        std::memcpy(&bits, &seconds, sizeof bits);
        return int32_t(Fold64(bits));
    }
    uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(v));
    return int32_t((id >> 16) | (id << 16));
}

VexaObject *VariantAdd(VexaObject *a, VexaObject *b) { return Arithmetic(kAdd, a, b); }
VexaObject *VariantSubtract(VexaObject *a, VexaObject *b) { return Arithmetic(kSubtract, a, b); }
VexaObject *VariantMultiply(VexaObject *a, VexaObject *b) { return Arithmetic(kMultiply, a, b); }
VexaObject *VariantDivide(VexaObject *a, VexaObject *b) { return Arithmetic(kDivide, a, b); }
VexaObject *VariantIntegerDivide(VexaObject *a, VexaObject *b) { return Arithmetic(kIntegerDivide, a, b); }
VexaObject *VariantModulo(VexaObject *a, VexaObject *b) { return Arithmetic(kModulo, a, b); }
VexaObject *VariantPower(VexaObject *a, VexaObject *b) { return Arithmetic(kPower, a, b); }

// In the Right forms, self is the right operand, so the operands are swapped before the call to
// Arithmetic.
VexaObject *VariantAddRight(VexaObject *self, VexaObject *left) { return Arithmetic(kAdd, left, self); }
VexaObject *VariantSubtractRight(VexaObject *self, VexaObject *left) { return Arithmetic(kSubtract, left, self); }
VexaObject *VariantDivideRight(VexaObject *self, VexaObject *left) { return Arithmetic(kDivide, left, self); }
VexaObject *VariantIntegerDivideRight(VexaObject *self, VexaObject *left) {
    return Arithmetic(kIntegerDivide, left, self);
}
VexaObject *VariantModuloRight(VexaObject *self, VexaObject *left) { return Arithmetic(kModulo, left, self); }
VexaObject *VariantPowerRight(VexaObject *self, VexaObject *left) { return Arithmetic(kPower, left, self); }

// Nil negates to a Double -0.0. The integer and Currency cases wrap, so negating INT32_MIN gives
// INT32_MIN. A Ptr is a mismatch. Any other type, including unsigned boxes, text and Booleans, is
// read as a Double and returns a Double.
VexaObject *VariantNegate(VexaObject *a) {
    if (!a) return DoubleToVariant(-0.0);
    bool ok = true;
    switch (TypeCode(a, kVarObject)) {
    case kVarInt32: {
        int32_t x = ReadInt32(a, ok);
        return ok ? Int32ToVariant(int32_t(0u - uint32_t(x))) : nullptr;
    }
    case kVarInt64: {
        int64_t x = ReadInt64(a, ok);
        return ok ? Int64ToVariant(int64_t(0u - uint64_t(x))) : nullptr;
    }
    case kVarSingle: {
        float x = ReadSingle(a, ok);
        return ok ? SingleToVariant(-x) : nullptr;
    }
    case kVarCurrency: {
        int64_t x = ReadCurrency(a, ok);
        return ok ? CurrencyToVariant(int64_t(0u - uint64_t(x))) : nullptr;
    }
    case kVarPtr: Mismatch(); return nullptr;
    default: {
        double x = ReadDouble(a, ok);
        return ok ? DoubleToVariant(-x) : nullptr;
    }
    }
}

namespace {
// Nil and operands without a Boolean reading count as false.
bool Truth(VexaObject *v) {
    bool ok = true;
    return v && ReadBoolean(v, ok);
}
}  // namespace

// The && and || short-circuit, so b is not read once a decides the result. Each call returns a new
// Boolean variant.
VexaObject *VariantAnd(VexaObject *a, VexaObject *b) { return BooleanToVariant(Truth(a) && Truth(b)); }
VexaObject *VariantOr(VexaObject *a, VexaObject *b) { return BooleanToVariant(Truth(a) || Truth(b)); }
VexaObject *VariantNot(VexaObject *a) { return BooleanToVariant(!Truth(a)); }

// The numeric type codes are always numeric. Text is numeric only when it converts and passes
// TextIsNumeric. Any other type, such as Boolean, Date or an object, is not numeric.
int32_t RuntimeIsNumeric(VexaObject *v) {
    if (!v) return 0;
    switch (TypeCode(v, kVarObject)) {
    case kVarInt32:
    case kVarInt64:
    case kVarSingle:
    case kVarDouble:
    case kVarCurrency:
    case 17:
    case kVarOSType:
    case kVarPtr: return 1;
    case kVarString:
    case kVarCString:
    case kVarWString:
    case kVarPString:
    case kVarCFStringRef: {
        bool ok = true;
        StringRef text(ReadString(v, ok));
        return ok && TextIsNumeric(text.get());
    }
    default: return 0;
    }
}

// Types are compared by variant code, so two element types that share a code match: element types
// 0 and 5 both give kVarInt32. The >= 0 test stops two out-of-range codes from matching as -1 and
// -1. On success the array is locked and the same array is returned; in every other case the
// function raises a mismatch and returns nullptr.
VexaObject *VariantArrayAssignmentWithTypeCheck(int32_t elementType, VexaObject *v) {
    if (v && IsArray(v)) {
        // The element type code decides; the elementInfo answer (a class or
        // a structure name) cannot be read as one.
        ArrayOperations ops = OperationsOf(v);
        if (!ops[kOpElementTypeGetter]) {
            // A missing getter is reported as a failed assertion and then falls through to the
            // mismatch.
            RuntimeErrorReport(kErrorFailedAssertion, kVariantConversionsSource, 0, "elementTypeGetter", nullptr);
        } else if (ElementCode(ElementTypeOf(v)) == ElementCode(elementType) && ElementCode(elementType) >= 0) {
            RuntimeLockObject(v);
            return v;
        }
    }
    Mismatch();
    return nullptr;
}

// The array's structure name comes from its elementInfo operation and is held by the StringRef. It
// must match `name` byte for byte; on success the array is locked and returned.
VexaObject *VariantStructureArrayAssignmentWithTypeCheck(VexaString *name, VexaObject *v) {
    if (v && IsStructureArray(v)) {
        auto info = reinterpret_cast<VexaString *(*)(VexaObject *)>(OperationsOf(v)[kOpElementInfo]);
        StringRef arrayName(info ? info(v) : nullptr);
        if (info && StringCompareBytes(arrayName.get(), name) == 0) {
            RuntimeLockObject(v);
            return v;
        }
    }
    Mismatch();
    return nullptr;
}

// Passes only a Structure box whose name matches `name` byte for byte. Anything else raises a
// mismatch.
void VariantStructureTypeCheck(VexaObject *v, VexaString *name) {
    if (BoxKindOf(v) == kBoxStructure && StringCompareBytes(reinterpret_cast<StructureBox *>(v)->name, name) == 0)
        return;
    Mismatch();
}

}  // extern "C"
