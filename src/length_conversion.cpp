#include "length_conversion.hpp"

#include <algorithm>
#include <cfloat>

#include "power_of_ten.hpp"

namespace cm2m {
namespace {

// Far past the point where every value has overflowed or underflowed the
// extended range; a scale is clamped to it before it is narrowed, so that
// no count of fraction digits or exponent digits can wrap it.
constexpr std::int64_t scale_cap = 493200;

// The largest power of ten extended precision holds. A negative scale
// beyond it is applied in two steps, so that an accumulator of thousands of
// digits can still meet an exponent of similar size and give a value in
// range.
constexpr std::uint32_t largest_finite_power = 4932;

extended scale_by_power_of_ten(extended digits, std::int64_t scale) {
  const auto magnitude = static_cast<std::uint32_t>(scale < 0 ? -scale : scale);
  if (scale > 0) return digits * power_of_ten(magnitude);
  if (magnitude > largest_finite_power) {
    return digits / power_of_ten(largest_finite_power) /
           power_of_ten(magnitude - largest_finite_power);
  }
  return digits / power_of_ten(magnitude);
}

}  // namespace

converted_length convert_length(const decimal_length& number) {
  const std::int64_t scale = std::clamp(number.scale, -scale_cap, scale_cap);
  extended magnitude = number.digits;
  if (!magnitude.is_zero() && !magnitude.is_infinite() && scale != 0) {
    magnitude = scale_by_power_of_ten(magnitude, scale);
  }
  // FLT_MAX is (2^24 - 1) * 2^104.
  constexpr extended largest_float = extended::from_parts(0xffffff, 104);
  const bool limited = magnitude > largest_float;
  const float result = limited ? FLT_MAX : magnitude.to_float();
  return {number.negative ? -result : result, limited};
}

}  // namespace cm2m
