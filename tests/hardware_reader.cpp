#include "hardware_reader.hpp"

#if CM2M_X87_REFERENCE

#include <algorithm>
#include <cmath>
#include <limits>

#include "number/decimal_number.hpp"
#include "number/power_of_ten.hpp"

namespace cm2m::testing {

long double to_long_double(extended value) {
  if (value.is_infinite()) return std::numeric_limits<long double>::infinity();
  return std::ldexp(static_cast<long double>(value.significand()), value.exponent());
}

namespace {

// 10^n as a long double: the program's own correctly rounded power, which
// PowerOfTen.EveryPowerIsCorrectlyRounded proves against GMP for every n,
// so that this reference checks the digits' accumulation and the scaling.
long double power_of_ten_as_long_double(int n) {
  return to_long_double(cm2m::power_of_ten(static_cast<std::uint32_t>(n)));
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
      magnitude = accumulator * power_of_ten_as_long_double(static_cast<int>(exponent));
    } else {
      std::int64_t count = -exponent;
      constexpr auto largest = static_cast<int>(extended_format::largest_power_of_ten);
      if (count > largest) {
        magnitude /= power_of_ten_as_long_double(largest);
        count -= largest;
      }
      magnitude /= power_of_ten_as_long_double(static_cast<int>(count));
    }
  }
  const bool limited = magnitude > static_cast<long double>(FLT_MAX);
  const float result = limited ? FLT_MAX : static_cast<float>(magnitude);
  return {negative ? -result : result, limited};
}

}  // namespace cm2m::testing

#endif  // CM2M_X87_REFERENCE
