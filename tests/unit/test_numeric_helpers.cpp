// Conversions and 64-bit / Currency arithmetic called by compiled code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "object_test_support.h"
#include "vexa.h"

namespace {

// A double holds every 32-bit integer, so INT32_MIN converts exactly. Currency is the value
// counted in ten-thousandths, so 1.5 gives 15000, and NaN or a value past the int64 range gives
// INT64_MIN.
TEST(NumericHelpers, ConversionsRoundAndSaturate) {
    EXPECT_EQ(RuntimeCvtSInt32ToReal64(INT32_MIN), -2147483648.0);
    const struct {
        double value;
        int64_t currency;
    } cases[] = {
        {1.5, 15000},
        {0.00005, 1},  // half a ten-thousandth rounds away from zero
        {-0.00005, -1},
        {-2.25, -22500},
        {std::nan(""), INT64_MIN},
        {1e300, INT64_MIN},
    };
    for (const auto &c : cases) EXPECT_EQ(RuntimeCvtReal64ToCurrency(c.value), c.currency) << c.value;
}

TEST(NumericHelpers, ProductsWrapAndCurrencyDividesInFixedPoint) {
    EXPECT_EQ(RuntimeMulSInt64(3, -4), -12);
    // The product wraps modulo 2^64: 0x7FFF...FF times 2 is 0xFFFF...FE, which reads as -2.
    EXPECT_EQ(RuntimeMulSInt64(INT64_MAX, 2), -2);
    EXPECT_EQ(RuntimeDivCurrency(70000, 20000), 35000);  // 7 / 2 = 3.5
    // The quotient stays in ten-thousandths and is truncated: 10000 * 10000 / 30000 is 3333.33,
    // kept as 3333.
    EXPECT_EQ(RuntimeDivCurrency(10000, 30000), 3333);   // 1 / 3 to four places
    EXPECT_EQ(RuntimeDivCurrency(INT64_MIN, -10000), INT64_MIN);  // wraps, no trap
}

TEST(NumericHelpers, CurrencyDivisionByZeroRaises) {
    // Starts at 1 so the check below shows that the call itself stored 0 after raising.
    int64_t result = 1;
    EXPECT_EQ(vexa_test::CapturedStderr([&] { result = RuntimeDivCurrency(10000, 0); }),
              "RuntimeException raised\n");
    EXPECT_EQ(result, 0);
}

}  // namespace
