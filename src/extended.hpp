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

#include "wide_integer.hpp"

namespace cm2m {

class extended {
 public:
  // The value is significand * 2^exponent with the significand's top bit
  // set, or a subnormal (or zero) at the lowest exponent.
  static constexpr int lowest_exponent = -16445;
  static constexpr int highest_exponent = 16320;

  constexpr extended() = default;  // zero

  // The number n exactly: every 64-bit integer is representable.
  static extended from_integer(std::uint64_t n);
  // significand * 2^exponent, rounded when it is not representable.
  static extended from_parts(std::uint64_t significand, int exponent);
  // value * 2^exponent, rounded as one operation: the rounding routine every
  // operation ends in.
  static extended round(uint128 value, int exponent);
  static extended infinity();

  [[nodiscard]] std::uint64_t significand() const { return significand_; }
  [[nodiscard]] int exponent() const { return exponent_; }
  [[nodiscard]] bool is_zero() const { return significand_ == 0; }
  [[nodiscard]] bool is_infinite() const { return exponent_ > highest_exponent; }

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
  constexpr extended(std::uint64_t significand, int exponent)
      : significand_(significand), exponent_(exponent) {}

  std::uint64_t significand_ = 0;
  int exponent_ = lowest_exponent;
};

}  // namespace cm2m
