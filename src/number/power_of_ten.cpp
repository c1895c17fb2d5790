#include "number/power_of_ten.hpp"

#include <cstdint>

#include "number/wide_integer.hpp"

namespace cm2m {
namespace {

// A positive number significand * 2^exponent whose significand has its top
// bit set: 128 bits, far more than the 64 the result keeps.
struct wide_number {
  uint128 significand;
  int exponent;
};

// The upper 128 bits of the 256-bit product, renormalised. Dropping the
// lower half truncates by less than one unit in the 128th bit, so after the
// few dozen products of a power the error stays near 2^-120 relative, far
// below the 2^-64 that decides the final rounding. That this is enough for
// every power is not left to the estimate: the test
// PowerOfTen.EveryPowerIsCorrectlyRounded compares each one the format holds
// with GMP's exact rounding.
wide_number truncated_product(wide_number a, wide_number b) {
  const uint128 low_low = multiply(a.significand.low, b.significand.low);
  const uint128 low_high = multiply(a.significand.low, b.significand.high);
  const uint128 high_low = multiply(a.significand.high, b.significand.low);
  const uint128 high_high = multiply(a.significand.high, b.significand.high);
  const uint128 middle = uint128{low_low.high} + uint128{low_high.low} + uint128{high_low.low};
  uint128 upper =
      high_high + uint128{low_high.high} + uint128{high_low.high} + uint128{middle.high};
  int exponent = a.exponent + b.exponent + 128;
  if ((upper.high >> 63) == 0) {
    upper = upper << 1;
    exponent -= 1;
  }
  return {upper, exponent};
}

// Up to 10^27 the powers are exact in extended precision (5^27 < 2^64):
// 5^n * 2^n. They cover every number as people type it.
constexpr int exact_power_count = 28;

struct exact_powers {
  extended power[exact_power_count] = {};

  constexpr exact_powers() {
    std::uint64_t power_of_five = 1;
    for (int n = 0; n < exact_power_count; ++n) {
      power[n] = extended::from_parts(power_of_five, n);
      power_of_five *= 5;
    }
  }
};

constexpr exact_powers exact_power_table;

}  // namespace

extended power_of_ten(std::uint32_t n) {
  if (n < static_cast<std::uint32_t>(exact_power_count)) return exact_power_table.power[n];
  // The next power is the first beyond the range; stopping there also keeps
  // the binary exponents below far from overflow.
  if (n > extended_format::largest_power_of_ten) return extended::infinity();
  // 10^n = 5^n * 2^n: only the power of five needs rounding, the power of
  // two is exact scaling.
  wide_number result{uint128{std::uint64_t{1} << 63, 0}, -127};
  wide_number five{uint128{std::uint64_t{5} << 61, 0}, -125};
  for (std::uint32_t bits = n; bits != 0; bits >>= 1) {
    if ((bits & 1) != 0) result = truncated_product(result, five);
    if (bits > 1) five = truncated_product(five, five);
  }
  // One rounding of the 128-bit significand to 64 bits, correct for every
  // n (PowerOfTen.EveryPowerIsCorrectlyRounded). 5^n never lies on a
  // midpoint of 64-bit significands (its only odd factor, 5^n itself, would
  // need exactly 65 bits, which no power of five has), so the tie rule
  // hardly matters.
  return extended::round(result.significand, result.exponent + static_cast<int>(n));
}

}  // namespace cm2m
