// Extended precision, the arithmetic the reader is defined in: the x87
// format's 64-bit significand and exponent range, round to nearest even at
// every operation, gradual underflow down to the quantum 2^-16445, and
// overflow to infinity past (2^64 - 1) * 2^16320. It is computed in 64-bit
// integers, so every platform gives the results of the x87 unit itself.
//
// Only what the reader needs is here: non-negative values, exact integers,
// sum, product, quotient, comparison and the correctly rounded float. There
// is no NaN; zero times infinity and zero divided by zero are zero, and a
// nonzero value divided by zero is infinity, which the reader never asks for.
#pragma once

#include <cstdint>

#include "number/float_format.hpp"
#include "number/wide_integer.hpp"

namespace cm2m {

class extended {
 public:
  // The value is significand * 2^exponent with the significand's top bit
  // set, or a subnormal (or zero) at the lowest exponent.
  static constexpr int lowest_exponent = extended_format::lowest_exponent;
  static constexpr int highest_exponent = extended_format::highest_exponent;

  constexpr extended() = default;  // zero

  // The number n exactly: every 64-bit integer is representable.
  static constexpr extended from_integer(std::uint64_t n) { return round(uint128{n}, 0); }
  // significand * 2^exponent, rounded when it is not representable.
  static constexpr extended from_parts(std::uint64_t significand, int exponent) {
    return round(uint128{significand}, exponent);
  }
  // value * 2^exponent, rounded as one operation: the rounding routine every
  // operation ends in.
  static constexpr extended round(uint128 value, int exponent);
  static constexpr extended infinity() { return {top_bit, highest_exponent + 1}; }

  [[nodiscard]] constexpr std::uint64_t significand() const { return significand_; }
  [[nodiscard]] constexpr int exponent() const { return exponent_; }
  [[nodiscard]] constexpr bool is_zero() const { return significand_ == 0; }
  [[nodiscard]] constexpr bool is_infinite() const { return exponent_ > highest_exponent; }

  // The nearest float, ties to even, with float subnormals; infinity beyond
  // the float range.
  [[nodiscard]] float to_float() const;

  friend extended operator+(extended a, extended b);
  friend extended operator*(extended a, extended b);
  friend extended operator/(extended a, extended b);

  // Values compare as their (exponent, significand) pairs: the form is
  // canonical, and infinity has the highest exponent of all.
  friend bool operator==(extended a, extended b) {
    return a.exponent_ == b.exponent_ && a.significand_ == b.significand_;
  }
  friend bool operator<(extended a, extended b) {
    return a.exponent_ != b.exponent_ ? a.exponent_ < b.exponent_ : a.significand_ < b.significand_;
  }
  friend bool operator>(extended a, extended b) { return b < a; }

 private:
  static constexpr std::uint64_t top_bit = extended_format::top_bit;

  constexpr extended(std::uint64_t significand, int exponent)
      : significand_(significand), exponent_(exponent) {}

  std::uint64_t significand_ = 0;
  int exponent_ = lowest_exponent;
};

constexpr extended extended::round(uint128 value, int exponent) {
  if (value.is_zero()) return {};
  // With the top bit of the 128 set, the high word is the significand.
  const int normalising_shift =
      value.high != 0 ? leading_zeros(value.high) : 64 + leading_zeros(value.low);
  value = value << normalising_shift;
  int result_exponent = exponent - normalising_shift + 64;

  // Below the normal range the quantum stays 2^lowest_exponent, and the
  // significand loses bits instead (gradual underflow). A value shifted
  // past all 128 bits is below half the quantum.
  if (result_exponent < lowest_exponent) {
    const int underflow_shift = lowest_exponent - result_exponent;
    value = underflow_shift < 128 ? shift_right_sticky(value, underflow_shift) : uint128{0, 1};
    result_exponent = lowest_exponent;
  }

  // A carry out of the top makes the significand 2^64, which is 2^63 at the
  // next exponent.
  std::uint64_t kept = value.high;
  const std::uint64_t increment = round_to_nearest_even_increment(kept, value.low, top_bit);
  kept += increment;
  if (kept < increment) {
    kept = top_bit;
    result_exponent += 1;
  }
  if (result_exponent > highest_exponent) return infinity();
  return {kept, result_exponent};
}

}  // namespace cm2m
