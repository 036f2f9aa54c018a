// The text forms of a variant that go through the number-text functions:
// CStr and the hexadecimal, octal and binary digits.
#include <string>

#include "values/number_text.h"
#include "values/variant_boxes.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// One base's typed forms.
struct DigitForms {
    VexaString *(*int32)(int32_t);
    VexaString *(*uint32)(uint32_t);
    VexaString *(*int64)(int64_t);
    VexaString *(*uint64)(uint64_t);
    VexaString *(*single)(float);
    VexaString *(*real)(double);
};

constexpr DigitForms kHex = {RuntimeHex, RuntimeHexUInt32, RuntimeHexInt64, RuntimeHexUInt64, RuntimeHexSingle,
                             RuntimeHexDouble};
constexpr DigitForms kOct = {RuntimeOct, RuntimeOctUInt32, RuntimeOctInt64, RuntimeOctUInt64, RuntimeOctSingle,
                             RuntimeOctDouble};
constexpr DigitForms kBin = {RuntimeBin, RuntimeBinUInt32, RuntimeBinInt64, RuntimeBinUInt64, RuntimeBinSingle,
                             RuntimeBinDouble};

// The form the variant's own type selects: its width and signedness; the
// values without an integer type of their own (text, Dates, Booleans ...)
// are read as a Double.
VexaString *Digits(const DigitForms &forms, VexaObject *v) {
    if (!v) return forms.int32(0);
    switch (BoxKindOf(v)) {
    case kBoxInt32: return forms.int32(AsBox(v)->value.i32);
    case kBoxUInt32:
    case kBoxColor:
    case kBoxPtr:
    case kBoxOSType: return forms.uint32(AsBox(v)->value.u32);
    case kBoxInt64: return forms.int64(AsBox(v)->value.i64);
    case kBoxUInt64: return forms.uint64(AsBox(v)->value.u64);
    case kBoxSingle: return forms.single(AsBox(v)->value.f32);
    case kBoxCurrency: return forms.int64(VariantToInt64(v));
    default: break;
    }
    bool ok = true;
    double d = ReadDouble(v, ok);
    return ok ? forms.real(d) : nullptr;
}

}  // namespace

}  // namespace vexa

using namespace vexa;

extern "C" {

VexaString *runCStr(VexaObject *v) {
    if (!v) return nullptr;
    int32_t code = VarType(v, kVarObject);
    if (code != kVarSingle && code != kVarDouble) return VariantToString(v);
    bool ok = true;
    double d = ReadDouble(v, ok);
    if (!ok) return nullptr;
    char text[kStrTextMax];
    size_t n = StrDoubleText(d, text);
    std::string out(text, n);
    std::string decimal = CurrentNumberSeparators().decimal;
    if (!decimal.empty() && decimal != ".")
        for (size_t at = out.find('.'); at != std::string::npos; at = out.find('.', at + decimal.size()))
            out.replace(at, 1, decimal);
    // The separator may be any UTF-8 text; without one above 0x7F the
    // text stays ASCII.
    bool ascii = true;
    for (unsigned char c : out) ascii = ascii && c < 0x80;
    return StringCreate(out.data(), uint32_t(out.size()), ascii ? VEXA_ENC_ASCII : VEXA_ENC_UTF8);
}

VexaString *RuntimeHexVariant(VexaObject *v) { return Digits(kHex, v); }
VexaString *RuntimeOctVariant(VexaObject *v) { return Digits(kOct, v); }
VexaString *RuntimeBinVariant(VexaObject *v) { return Digits(kBin, v); }

}  // extern "C"
