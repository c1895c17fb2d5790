#include "power_of_ten.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace cm2m {
namespace {

__extension__ using uint128 = unsigned __int128;

// A positive number significand * 2^exponent whose significand has its top
// bit set: 128 bits, far more than the 64 the result keeps.
struct wide_number {
  uint128 significand;
  int exponent;
};

// The upper 128 bits of the 256-bit product, renormalised. Dropping the
// lower half truncates by less than one unit in the 128th bit, so after the
// few dozen products of a power the error stays near 2^-120 relative, far
// below the 2^-64 that decides the final rounding.
wide_number multiply(wide_number a, wide_number b) {
  const uint128 a_high = a.significand >> 64;
  const uint128 a_low = static_cast<std::uint64_t>(a.significand);
  const uint128 b_high = b.significand >> 64;
  const uint128 b_low = static_cast<std::uint64_t>(b.significand);
  const uint128 low_low = a_low * b_low;
  const uint128 low_high = a_low * b_high;
  const uint128 high_low = a_high * b_low;
  const uint128 middle =
      (low_low >> 64) + static_cast<std::uint64_t>(low_high) + static_cast<std::uint64_t>(high_low);
  uint128 upper = a_high * b_high + (low_high >> 64) + (high_low >> 64) + (middle >> 64);
  int exponent = a.exponent + b.exponent + 128;
  if ((upper >> 127) == 0) {
    upper <<= 1;
    exponent -= 1;
  }
  return {upper, exponent};
}

// Up to 10^27 the powers are exact in a long double (5^27 < 2^64), so each is
// ten times the one before without rounding. They cover every number as
// people type it.
constexpr int exact_power_count = 28;

struct exact_powers {
  long double value[exact_power_count] = {};

  constexpr exact_powers() {
    long double power = 1;
    for (long double& entry : value) {
      entry = power;
      power *= 10;
    }
  }
};

constexpr exact_powers exact_power_table;

}  // namespace

long double power_of_ten(int n) {
  if (n < exact_power_count) return exact_power_table.value[n];
  // 10^4933 is the first power beyond the range; stopping there also keeps
  // the binary exponents below far from int overflow.
  if (n > 4932) return std::numeric_limits<long double>::infinity();
  // 10^n = 5^n * 2^n: only the power of five needs rounding, the power of
  // two is exact scaling.
  wide_number result{uint128{1} << 127, -127};
  wide_number five{uint128{5} << 125, -125};
  for (int bits = n; bits != 0; bits >>= 1) {
    if ((bits & 1) != 0) result = multiply(result, five);
    if (bits > 1) five = multiply(five, five);
  }

  // Round the 128-bit significand to the 64 bits of a long double, half to
  // even. 5^n never lies exactly on a midpoint of 64-bit significands (its
  // only odd factor, 5^n itself, would need exactly 65 bits, which no power
  // of five has), so the tie rule hardly matters.
  auto kept = static_cast<std::uint64_t>(result.significand >> 64);
  const auto dropped = static_cast<std::uint64_t>(result.significand);
  const std::uint64_t half = std::uint64_t{1} << 63;
  int exponent = result.exponent + 64 + n;
  if (dropped > half || (dropped == half && (kept & 1) != 0)) {
    kept += 1;
    if (kept == 0) {
      kept = half;
      exponent += 1;
    }
  }
  return std::ldexp(static_cast<long double>(kept), exponent);
}

}  // namespace cm2m
