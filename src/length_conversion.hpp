// From a decimal number, as the reader's grammar collects it, to the float
// it stands for. The arithmetic is the extended format's (see extended.hpp),
// rounded at every step as the x87 unit rounds it.
#pragma once

#include <cstdint>

#include "extended.hpp"

namespace cm2m {

// The mantissa's digits, accumulated as value * 10 + digit with the product
// and the sum each rounded to extended precision.
class digit_accumulator {
 public:
  // Takes the next digit, or returns false and leaves the value as it is
  // when taking it would carry the value past the extended range. The
  // digits already taken then decide the value: what a dropped digit adds
  // lies thousands of places below its last bit, and the caller keeps the
  // number's scale right instead (one more power of ten for an integer
  // digit, one fewer fraction digit for a fraction digit). Once a digit is
  // dropped every later one is too, as the value no longer changes.
  bool add(int digit) {
    if (full_) return false;
    // While the value fits in 64 bits an integer holds it: the extended
    // format's 64-bit significand holds those values exactly too, so the
    // result is the same, only faster.
    if (!extended_) {
      if (exact_ <= (UINT64_MAX - 9) / 10) {
        exact_ = exact_ * 10 + static_cast<std::uint64_t>(digit);
        return true;
      }
      extended_ = true;
      value_ = extended::from_integer(exact_);
    }
    const extended next = value_.times_ten_plus(static_cast<unsigned>(digit));
    if (next.is_infinite()) {
      full_ = true;
      return false;
    }
    value_ = next;
    return true;
  }

  [[nodiscard]] extended value() const {
    return extended_ ? value_ : extended::from_integer(exact_);
  }

 private:
  std::uint64_t exact_ = 0;
  extended value_;
  bool extended_ = false;
  bool full_ = false;
};

// A number as sign, digits and power of ten: (-1)^negative * digits *
// 10^scale. The scale is the exponent less the count of fraction digits
// taken, plus the count of integer digits dropped; it may lie far outside
// any useful range.
struct decimal_length {
  bool negative = false;
  extended digits;
  std::int64_t scale = 0;
};

struct converted_length {
  float value;
  // The magnitude was beyond the largest float and was limited to it.
  bool limited;
};

// digits * 10^scale at extended precision (a product for a positive scale,
// a quotient for a negative one), then narrowed to float. Magnitudes above
// the largest float, (2^24 - 1) * 2^104, give that float with the sign, limited;
// so do infinite digits. Zero digits give zero with the sign, whatever the
// scale.
converted_length convert_length(const decimal_length& number);

}  // namespace cm2m
