// The powers of ten the reader scales by: each one correctly rounded, against
// the exact reference where there is one and a table where there is none.
#include "number/power_of_ten.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "references.hpp"

#if CM2M_EXACT_REFERENCE
#include "exact_reference.hpp"  // GMP, which the cross builds do without
#endif

namespace {

using cm2m::extended;

#if CM2M_EXACT_REFERENCE
// Every power extended precision can hold, and a few past the end of its range.
TEST(PowerOfTen, EveryPowerIsCorrectlyRounded) {
  for (std::uint32_t n = 0; n <= 4940; ++n) {
    ASSERT_EQ(cm2m::power_of_ten(n), cm2m::testing::reference_power_of_ten(static_cast<int>(n)))
        << "10^" << n;
  }
}
#else
TEST(PowerOfTen, ExactReferenceNotOnThisTarget) {
  GTEST_SKIP() << cm2m::testing::no_exact_reference;
}
#endif  // CM2M_EXACT_REFERENCE

// Powers as the exact reference gives them, for builds without it:
// significand and exponent of the power. Up to 10^27 they are exact, as
// 5^27 fits in 64 bits; from 10^28 on they are rounded.
TEST(PowerOfTen, Powers) {
  const struct {
    std::uint32_t n;
    std::uint64_t significand;
    int exponent;
  } powers[] = {
      {0, 1, 0},
      {1, 10, 0},
      {19, 10000000000000000000u, 0},
      {20, 95367431640625, 20},       // 5^20 * 2^20
      {27, 7450580596923828125, 27},  // 5^27 * 2^27
      {28, 0x813f3978f8940984, 30},
      {29, 0xa18f07d736b90be5, 33},
      {55, 0xd0cf4b50cfe20766, 119},
      {308, 0x8e679c2f5e44ff8f, 960},
      {309, 0xb201833b35d63f73, 963},
      {1000, 0xf38db1f9dd3dac05, 3258},
      {4931, 0xac23c22116cbf8a4, 16317},
      {4932, 0xd72cb2a95c7ef6cd, 16320},
  };
  for (const auto& power : powers) {
    EXPECT_EQ(cm2m::power_of_ten(power.n), extended::from_parts(power.significand, power.exponent))
        << power.n;
  }
}

// Any argument is safe: past 10^4932 the power is infinite.
TEST(PowerOfTen, BeyondTheRangeIsInfinite) {
  EXPECT_FALSE(cm2m::power_of_ten(4932).is_infinite());
  for (std::uint32_t n : {4933u, 4951u, 10000u, 493200u, 2147483648u, UINT32_MAX}) {
    EXPECT_TRUE(cm2m::power_of_ten(n).is_infinite()) << n;
  }
}

}  // namespace
