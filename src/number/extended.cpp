#include "number/extended.hpp"

#include <utility>

namespace cm2m {

extended operator+(extended a, extended b) {
  if (a.is_infinite() || b.is_infinite()) return extended::infinity();
  if (a < b) std::swap(a, b);
  if (b.is_zero()) return a;
  // Both in a 128-bit frame whose top word is a's significand; b is shifted
  // down to a's exponent. b lies wholly below a's rounding point once it is
  // 128 bits down, where only its being nonzero counts.
  const uint128 larger{a.significand_, 0};
  const int distance = a.exponent_ - b.exponent_;
  const uint128 smaller = distance == 0 ? uint128{b.significand_, 0}
                          : distance < 128
                              ? shift_right_sticky(uint128{b.significand_, 0}, distance)
                              : uint128{0, 1};
  uint128 sum = larger + smaller;
  int exponent = a.exponent_ - 64;
  if (sum < larger) {  // a carry out of the 128 bits
    sum = shift_right_sticky(sum, 1);
    sum.high |= extended::top_bit;
    exponent += 1;
  }
  return extended::round(sum, exponent);
}

extended operator*(extended a, extended b) {
  if (a.is_zero() || b.is_zero()) return {};
  if (a.is_infinite() || b.is_infinite()) return extended::infinity();
  return extended::round(multiply(a.significand_, b.significand_), a.exponent_ + b.exponent_);
}

extended operator/(extended a, extended b) {
  if (a.is_zero() || b.is_infinite()) return {};
  if (a.is_infinite() || b.is_zero()) return extended::infinity();
  const int a_shift = leading_zeros(a.significand_);
  const int b_shift = leading_zeros(b.significand_);
  const std::uint64_t dividend = a.significand_ << a_shift;
  const std::uint64_t divisor = b.significand_ << b_shift;
  int exponent = (a.exponent_ - a_shift) - (b.exponent_ - b_shift);
  // The ratio of the two significands lies between 1/2 and 2; scaling the
  // dividend by 2^63 or 2^64 gives a quotient of exactly 64 bits.
  const bool dividend_larger = dividend >= divisor;
  const uint128 numerator =
      dividend_larger ? uint128{dividend >> 1, dividend << 63} : uint128{dividend, 0};
  exponent -= dividend_larger ? 63 : 64;
  const quotient_and_remainder division = divide(numerator, divisor);
  // The remainder is the fraction remainder / divisor of the quotient's last
  // unit. Rounding needs to know only whether it is zero, below one half,
  // one half or above, and any shift for gradual underflow only whether it
  // is zero, so a word standing for that fraction will do.
  const std::uint64_t remainder = division.remainder;
  const std::uint64_t rest = divisor - remainder;
  const std::uint64_t fraction = remainder == 0      ? 0
                                 : remainder < rest  ? 1
                                 : remainder == rest ? extended::top_bit
                                                     : extended::top_bit | 1;
  return extended::round(uint128{division.quotient, fraction}, exponent - 64);
}

float extended::to_float() const {
  // The float's facts are named in full, as the class has exponent bounds
  // of its own.
  if (is_infinite()) return float_from_bits(float_format::infinity_bits);
  if (is_zero()) return 0.0f;
  const int shift = leading_zeros(significand_);
  const std::uint64_t significand = significand_ << shift;
  const int exponent = exponent_ - shift;
  // A normal float keeps the top 24 of the 64 bits; below the float range
  // the quantum stays 2^-149 and fewer are kept. Dropping more than 64
  // leaves less than half that quantum.
  constexpr int normal_dropped_bits =
      extended_format::significand_bits - (float_format::fraction_bits + 1);
  int dropped_bits = normal_dropped_bits;
  if (exponent + dropped_bits < float_format::lowest_exponent) {
    dropped_bits = float_format::lowest_exponent - exponent;
  }
  if (dropped_bits > 64) return 0.0f;
  std::uint64_t kept = dropped_bits == 64 ? 0 : significand >> dropped_bits;
  const std::uint64_t dropped =
      dropped_bits == 64 ? significand : significand & ((std::uint64_t{1} << dropped_bits) - 1);
  kept += round_to_nearest_even_increment(kept, dropped, std::uint64_t{1} << (dropped_bits - 1));
  int float_exponent = exponent + dropped_bits;
  if (kept == float_format::significand_limit) {  // a carry into a 25th bit
    kept >>= 1;
    float_exponent += 1;
  }
  if (float_exponent > float_format::highest_exponent) {
    return float_from_bits(float_format::infinity_bits);
  }
  return float_from_parts(static_cast<std::uint32_t>(kept), float_exponent);
}

}  // namespace cm2m
