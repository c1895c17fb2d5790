// The 128-bit helpers against the compiler's own 128-bit integers, where it
// has them.
#include "number/wide_integer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "references.hpp"

namespace {

using cm2m::uint128;

#ifdef __SIZEOF_INT128__
__extension__ using native_uint128 = unsigned __int128;

native_uint128 native(uint128 value) {
  return static_cast<native_uint128>(value.high) << 64 | value.low;
}

// Random words with runs of zero and one bits at either end, where carries
// and corrections happen.
std::uint64_t random_word(std::mt19937_64& random) {
  std::uint64_t word = random();
  switch (random() % 4) {
    case 0:
      return word >> (random() % 64);
    case 1:
      return word << (random() % 64);
    case 2:
      return word | (~std::uint64_t{0} >> (random() % 64));
    default:
      return word;
  }
}

TEST(WideInteger, ProductsAndQuotientsMatchTheCompilersIntegers) {
  std::mt19937_64 random(128);
  for (int i = 0; i < 1000000; ++i) {
    const std::uint64_t a = random_word(random);
    const std::uint64_t b = random_word(random);
    ASSERT_TRUE(native(cm2m::multiply(a, b)) == static_cast<native_uint128>(a) * b)
        << a << " " << b;

    // The divide's preconditions: divisor's top bit set, high word below it.
    const std::uint64_t divisor = b | std::uint64_t{1} << 63;
    const uint128 numerator{a % divisor, random_word(random)};
    const cm2m::quotient_and_remainder division = cm2m::divide(numerator, divisor);
    ASSERT_EQ(division.quotient, static_cast<std::uint64_t>(native(numerator) / divisor));
    ASSERT_EQ(division.remainder, static_cast<std::uint64_t>(native(numerator) % divisor));

    const auto small = static_cast<std::uint32_t>(b >> 32 | 1);
    std::uint32_t remainder = 0;
    const uint128 wide{random_word(random), a};
    ASSERT_TRUE(native(cm2m::divide_small(wide, small, remainder)) == native(wide) / small);
    ASSERT_EQ(remainder, static_cast<std::uint32_t>(native(wide) % small));
  }
}
#else
TEST(WideInteger, NativeIntegersNotOnThisTarget) {
  GTEST_SKIP() << cm2m::testing::no_native_128_bits;
}
#endif  // __SIZEOF_INT128__

}  // namespace
