#include "power_of_ten.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#if CM2M_EXACT_REFERENCE
#include "exact_reference.hpp"  // GMP, which the Windows cross build does without
#endif

namespace {

#if CM2M_EXACT_REFERENCE
// Every power a long double can hold, and a few past the end of its range.
TEST(PowerOfTen, EveryPowerIsCorrectlyRounded) {
  for (int n = 0; n <= 4940; ++n) {
    ASSERT_EQ(cm2m::power_of_ten(n), cm2m::testing::reference_power_of_ten(n)) << "10^" << n;
  }
}
#endif  // CM2M_EXACT_REFERENCE

// The reader's arithmetic is extended precision only if the processor
// rounds long doubles to 64 bits; a runtime that sets the x87 unit to 53-bit
// precision (as Windows does for its own programs) would round 1 + 2^-63 to 1.
TEST(PowerOfTen, ExtendedPrecisionIsInEffect) {
  volatile long double one = 1;
  volatile long double smallest_step = LDBL_EPSILON;
  EXPECT_EQ(LDBL_EPSILON, std::ldexp(1.0L, -63));
  EXPECT_NE(one + smallest_step, one);
}

// Up to 10^27 every power is exact: 5^n fits in 64 bits.
TEST(PowerOfTen, SmallPowersAreExact) {
  std::uint64_t power_of_five = 1;
  for (int n = 0; n <= 27; ++n, power_of_five *= 5) {
    EXPECT_EQ(cm2m::power_of_ten(n), std::ldexp(static_cast<long double>(power_of_five), n)) << n;
  }
}

// Rounded powers, as the exact reference gives them, for builds without it.
TEST(PowerOfTen, RoundedPowers) {
  const struct {
    int n;
    long double value;
  } powers[] = {
      {28, 0x8.13f3978f8940984p+90L},      {29, 0xa.18f07d736b90be5p+93L},
      {55, 0xd.0cf4b50cfe20766p+179L},     {308, 0x8.e679c2f5e44ff8fp+1020L},
      {309, 0xb.201833b35d63f73p+1023L},   {1000, 0xf.38db1f9dd3dac05p+3318L},
      {4931, 0xa.c23c22116cbf8a4p+16377L}, {4932, 0xd.72cb2a95c7ef6cdp+16380L},
  };
  for (const auto& power : powers) EXPECT_EQ(cm2m::power_of_ten(power.n), power.value) << power.n;
}

TEST(PowerOfTen, BeyondTheRangeIsInfinite) {
  EXPECT_TRUE(std::isfinite(cm2m::power_of_ten(4932)));
  for (int n : {4933, 4951, 10000, 493200}) EXPECT_TRUE(std::isinf(cm2m::power_of_ten(n))) << n;
}

}  // namespace
