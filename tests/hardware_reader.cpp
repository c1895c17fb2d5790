#include "hardware_reader.hpp"

#if CM2M_X87_REFERENCE

#include <algorithm>
#include <cmath>
#include <limits>

#include "number/decimal_number.hpp"

namespace cm2m::testing {
namespace {

__extension__ using uint128 = unsigned __int128;

struct wide_number {
  uint128 significand;
  int exponent;
};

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

// 10^n rounded to a long double: 5^n carried in 128 bits, rounded once.
long double power_of_ten(int n) {
  if (n > static_cast<int>(extended_format::largest_power_of_ten)) {
    return std::numeric_limits<long double>::infinity();
  }
  wide_number result{uint128{1} << 127, -127};
  wide_number five{uint128{5} << 125, -125};
  for (int bits = n; bits != 0; bits >>= 1) {
    if ((bits & 1) != 0) result = multiply(result, five);
    if (bits > 1) five = multiply(five, five);
  }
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

}  // namespace

hardware_result hardware_conversion(bool negative, const std::string& digits,
                                    std::int64_t exponent) {
  // Digits accumulate exactly in 64 bits while they fit, then in long double
  // until the next one would overflow it; each digit from there on is
  // dropped and counts as one more power of ten.
  std::uint64_t exact = 0;
  long double accumulator = 0;
  bool in_long_double = false;
  bool full = false;
  for (const char c : digits) {
    const int digit = c - '0';
    if (!in_long_double) {
      if (exact <= (UINT64_MAX - 9) / 10) {
        exact = exact * 10 + static_cast<std::uint64_t>(digit);
        continue;
      }
      in_long_double = true;
      accumulator = static_cast<long double>(exact);
    }
    const long double next = full ? accumulator : accumulator * 10 + digit;
    full = full || std::isinf(next);
    if (full) {
      exponent += 1;
    } else {
      accumulator = next;
    }
  }
  if (!in_long_double) accumulator = static_cast<long double>(exact);

  exponent = std::clamp(exponent, -exponent_limit, exponent_limit);
  long double magnitude = accumulator;
  if (!std::isinf(accumulator) && accumulator != 0 && exponent != 0) {
    if (exponent > 0) {
      magnitude = accumulator * power_of_ten(static_cast<int>(exponent));
    } else {
      std::int64_t count = -exponent;
      constexpr auto largest = static_cast<int>(largest_single_division);
      if (count > largest) {
        magnitude /= power_of_ten(largest);
        count -= largest;
      }
      magnitude /= power_of_ten(static_cast<int>(count));
    }
  }
  const bool limited = magnitude > FLT_MAX;
  const float result = limited ? FLT_MAX : static_cast<float>(magnitude);
  return {negative ? -result : result, limited};
}

}  // namespace cm2m::testing

#endif  // CM2M_X87_REFERENCE
