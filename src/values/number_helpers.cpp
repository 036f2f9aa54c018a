// Conversions and 64-bit / Currency arithmetic that compiled code calls
// instead of inlining: they share the variant operators' rules.
#include "object/raise.h"
#include "values/variant_boxes.h"
#include "strings/string_records.h"

using namespace vexa;

extern "C" {

double RuntimeCvtSInt32ToReal64(int32_t value) { return double(value); }

int64_t RuntimeCvtReal64ToCurrency(double value) { return DoubleToCurrency(value); }

// Wraps at 64 bits like every integer result of the language.
int64_t RuntimeMulSInt64(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }

int64_t RuntimeDivCurrency(int64_t a, int64_t b) {
    if (b == 0) {
        RaiseNamedException("RuntimeException", StringFromCString("Division by zero"));
        return 0;
    }
    return CurrencyDivide(a, b);
}

}
