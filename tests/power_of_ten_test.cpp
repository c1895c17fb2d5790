#include "power_of_ten.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "exact_reference.hpp"

namespace {

// Every power a long double can hold, and a few past the end of its range.
TEST(PowerOfTen, EveryPowerIsCorrectlyRounded) {
  for (int n = 0; n <= 4940; ++n) {
    ASSERT_EQ(cm2m::power_of_ten(n), cm2m::testing::reference_power_of_ten(n)) << "10^" << n;
  }
}

TEST(PowerOfTen, BeyondTheRangeIsInfinite) {
  EXPECT_TRUE(std::isfinite(cm2m::power_of_ten(4932)));
  for (int n : {4933, 4951, 10000, 493200}) EXPECT_TRUE(std::isinf(cm2m::power_of_ten(n))) << n;
}

}  // namespace
