// A decimal number, as the reader's grammar collects it, and its conversion
// to the float it stands for. The arithmetic is the extended format's (see
// extended.hpp), rounded at every step as the x87 unit rounds it.
#pragma once

#include <cstdint>

#include "number/extended.hpp"
#include "number/float_format.hpp"

namespace cm2m {

// The reader's limits. A written exponent stays below
// written_exponent_cap: a digit that would take it there or past is
// ignored. Far more fraction digits than any input can hold would be
// needed to offset it, so the number's exponent is exact for every input,
// and its sum with the count of digits still fits 64 bits.
constexpr std::int64_t written_exponent_cap = 1'000'000'000'000'000'000;
// The number's exponent is then limited to +-exponent_limit. Every limit
// from the sum of these two on gives the same results: a nonzero mantissa
// lies from 1 to below 10^4933, the accumulator's range, so from 10^4933 on
// every value overflows the extended range; and half the extended format's
// smallest subnormal, 2^-16446, is about 1.8 * 10^-4951, so from 10^-9884
// down every value is below it.
constexpr std::int64_t mantissa_decimal_digits = extended_format::largest_power_of_ten + 1;
constexpr std::int64_t subnormal_decimal_places = 4951;
// A hundred times the largest power of ten the format holds: a wide margin.
constexpr std::int64_t exponent_limit = 493200;
static_assert(exponent_limit >= mantissa_decimal_digits + subnormal_decimal_places,
              "every exponent past the limit gives the result the limit gives");
static_assert(exponent_limit <= UINT32_MAX, "the scaling takes the magnitude as 32 bits");

// One step of the mantissa's accumulation: value * 10 + digit (0 to 9), the
// product and the sum each rounded, as the two operations give it.
inline extended times_ten_plus(extended value, unsigned digit) {
  return value * extended::from_integer(10) + extended::from_integer(digit);
}

// The mantissa's digits, accumulated as value * 10 + digit with the product
// and the sum each rounded to extended precision.
class digit_accumulator {
 public:
  // Takes the next digit, or returns false and leaves the value as it is
  // when taking it would carry the value past the extended range. The
  // digits already taken then decide the value: what a dropped digit adds
  // lies thousands of places below its last bit, and the caller keeps the
  // number's exponent right instead (one more power of ten for an integer
  // digit, one fewer fraction digit for a fraction digit). Once a digit is
  // dropped every later one is too, as the value no longer changes.
  bool add(int digit) {
    if (full_) return false;
    // While the value fits in 64 bits an integer holds it: the extended
    // format's 64-bit significand holds those values exactly too, so the
    // result is the same, only faster.
    if (!past_64_bits_) {
      if (exact_ <= (UINT64_MAX - 9) / 10) {
        exact_ = exact_ * 10 + static_cast<std::uint64_t>(digit);
        return true;
      }
      past_64_bits_ = true;
      value_ = extended::from_integer(exact_);
    }
    const extended next = times_ten_plus(value_, static_cast<unsigned>(digit));
    if (next.is_infinite()) {
      full_ = true;
      return false;
    }
    value_ = next;
    return true;
  }

  [[nodiscard]] extended value() const {
    return past_64_bits_ ? value_ : extended::from_integer(exact_);
  }

 private:
  std::uint64_t exact_ = 0;
  extended value_;
  bool past_64_bits_ = false;
  bool full_ = false;
};

// A number as sign, mantissa and power of ten: (-1)^negative * mantissa *
// 10^exponent. The exponent is the written one less the count of fraction
// digits taken, plus the count of integer digits dropped; it may lie far
// outside any useful range.
struct decimal_number {
  bool negative = false;
  extended mantissa;
  std::int64_t exponent = 0;
};

struct float_conversion {
  float value;
  // The magnitude was beyond the largest float and was limited to it.
  bool limited;
};

// mantissa * 10^exponent at extended precision (a product for a positive
// exponent, a quotient for a negative one), then narrowed to float. A
// negative exponent beyond the largest power of ten the extended format
// holds is applied as two divisions, by that power and then by the rest,
// so that a mantissa of thousands of digits can still meet an exponent of
// similar size and give a value in range.
// Magnitudes above the largest float, (2^24 - 1) * 2^104, give that float
// with the sign, limited; so does an infinite mantissa. A zero mantissa
// gives zero with the sign, whatever the exponent.
float_conversion to_limited_float(const decimal_number& number);

}  // namespace cm2m
