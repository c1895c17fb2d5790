/*
 * Turns a decimal mantissa and power of ten into a signed float, scaling in extended precision and
 * narrowing only once, at the end.
 */
#include "number/decimal_number.hpp"

#include <algorithm>
#include <cfloat>

#include "number/power_of_ten.hpp"

namespace cm2m {
namespace {

extended times_power_of_ten(extended mantissa, std::int64_t exponent) {
  const auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
  if (exponent > 0) return mantissa * power_of_ten(magnitude);
  constexpr std::uint32_t largest = extended_format::largest_power_of_ten;
  // Past 10^4932 the divisor itself would be infinite; two divisions let a mantissa near 10^4950
  // with exponent -4940 still give about 10^10.
  if (magnitude > largest)
    return mantissa / power_of_ten(largest) / power_of_ten(magnitude - largest);
  return mantissa / power_of_ten(magnitude);
}

}  // namespace

float_conversion to_limited_float(const decimal_number& number) {
  // Clamped first, because the helper negates the exponent and narrows it to 32 bits, where a huge
  // one would wrap.
  const std::int64_t exponent = std::clamp(number.exponent, -exponent_limit, exponent_limit);
  extended magnitude = number.mantissa;
  // An infinite mantissa skips scaling, so even a negative exponent leaves it limited.
  if (!magnitude.is_zero() && !magnitude.is_infinite() && exponent != 0) {
    magnitude = times_power_of_ten(magnitude, exponent);
  }
  constexpr extended largest_float =
      extended::from_parts(float_format::largest_significand, float_format::highest_exponent);
  // Compared before narrowing, so a value slightly above FLT_MAX counts as limited even if it
  // would round down to it.
  const bool limited = magnitude > largest_float;
  const float result = limited ? FLT_MAX : magnitude.to_float();
  return {number.negative ? -result : result, limited};
}

}  // namespace cm2m
