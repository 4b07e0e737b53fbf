// Guards the strict floating-point build: no multiply-add may be fused and no
// sum reassociated, even in code the compiler is allowed to give FMA.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/support/float_bits.h"

namespace {

// Read through volatile so the compiler cannot fold the arithmetic away.
volatile float g_a = 1.0f + 0x1p-12f;
volatile float g_c = -(1.0f + 0x1p-11f);
volatile double g_da = 1.0 + 0x1p-27;
volatile double g_dc = -(1.0 + 0x1p-26);
volatile float g_one = 1.0f;
volatile float g_big = 1.0e8f;

uint64_t bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// a * a + c: the product 1 + 2^-11 + 2^-24 rounds to 1 + 2^-11, so the
// separate multiply and add give exactly 0; a fused one gives 2^-24.
__attribute__((target("fma"), noinline)) float multiplyAddFloat() {
    const float a = g_a;
    const float c = g_c;
    return a * a + c;
}

__attribute__((target("fma"), noinline)) double multiplyAddDouble() {
    const double a = g_da;
    const double c = g_dc;
    return a * a + c;
}

// (1 + 1e8) - 1e8 is 0 in float; reassociated it would be 1.
__attribute__((noinline)) float addThenSubtract() {
    const float one = g_one;
    const float big = g_big;
    return (one + big) - big;
}

TEST(FpStrictness, MultiplyAddIsNotFusedEvenWhereFmaIsAvailable) {
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "CPU has no FMA: contraction cannot change results here";
    EXPECT_EQ(bits(multiplyAddFloat()), bits(0.0f)) << "float a*b+c was fused";
    EXPECT_EQ(bits(multiplyAddDouble()), bits(0.0)) << "double a*b+c was fused";
}

TEST(FpStrictness, SumsAreNotReassociated) { EXPECT_EQ(bits(addThenSubtract()), bits(0.0f)); }

}  // namespace
