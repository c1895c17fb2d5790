// Unsigned 128-bit integers in plain 64-bit arithmetic: the product of two
// 64-bit words, a 128-by-64 division, and the few operations on 128 bits that
// the reader's extended arithmetic and the formatter need, so that every
// platform runs the same code. The one compiler builtin, for counting
// leading zeros, has a plain loop in its place where it is missing.
#pragma once

#include <cstdint>

namespace cm2m {

struct uint128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  constexpr uint128() = default;
  // Implicit, as every 64-bit integer is a 128-bit one.
  constexpr uint128(std::uint64_t value) : low(value) {}
  constexpr uint128(std::uint64_t high_word, std::uint64_t low_word)
      : high(high_word), low(low_word) {}

  [[nodiscard]] constexpr bool is_zero() const { return (high | low) == 0; }

  friend constexpr bool operator==(uint128 a, uint128 b) {
    return a.high == b.high && a.low == b.low;
  }
  friend constexpr bool operator<(uint128 a, uint128 b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  }

  friend constexpr uint128 operator+(uint128 a, uint128 b) {
    const std::uint64_t low_sum = a.low + b.low;
    return {a.high + b.high + (low_sum < a.low ? 1 : 0), low_sum};
  }

  // Shifts of 0 to 127 bits.
  friend constexpr uint128 operator<<(uint128 a, int shift) {
    if (shift == 0) return a;
    if (shift >= 64) return {a.low << (shift - 64), 0};
    return {a.high << shift | a.low >> (64 - shift), a.low << shift};
  }
  friend constexpr uint128 operator>>(uint128 a, int shift) {
    if (shift == 0) return a;
    if (shift >= 64) return {0, a.high >> (shift - 64)};
    return {a.high >> shift, a.low >> shift | a.high << (64 - shift)};
  }
};

// value >> shift (1 to 127), with every dropped bit folded into the lowest
// bit kept, so that a rounding at bit 63 or higher still sees that
// something lay below.
constexpr uint128 shift_right_sticky(uint128 value, int shift) {
  const bool dropped_any = !(((value >> shift) << shift) == value);
  value = value >> shift;
  if (dropped_any) value.low |= 1;
  return value;
}

// The full product of two 64-bit words, from four 32-bit partial products.
constexpr uint128 multiply(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t half = 0xffffffff;
  const std::uint64_t low_low = (a & half) * (b & half);
  const std::uint64_t low_high = (a & half) * (b >> 32);
  const std::uint64_t high_low = (a >> 32) * (b & half);
  const std::uint64_t high_high = (a >> 32) * (b >> 32);
  // The middle column: at most 3 * (2^32 - 1), no overflow in 64 bits.
  const std::uint64_t middle = (low_low >> 32) + (low_high & half) + (high_low & half);
  return {high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
          middle << 32 | (low_low & half)};
}

// A 128-bit value times a 64-bit word, which the caller knows fits 128 bits.
constexpr uint128 multiply(uint128 a, std::uint64_t b) {
  const uint128 low_product = multiply(a.low, b);
  return {low_product.high + a.high * b, low_product.low};
}

struct quotient_and_remainder {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// (numerator.high * 2^64 + numerator.low) / divisor, for a divisor with its
// top bit set and numerator.high below it, so that the quotient fits 64 bits.
// Long division in base 2^32: each quotient digit is estimated from the top
// two digits of what remains and the top digit of the divisor, and corrected
// at most twice (Knuth's algorithm D).
constexpr quotient_and_remainder divide(uint128 numerator, std::uint64_t divisor) {
  constexpr std::uint64_t base = std::uint64_t{1} << 32;
  const std::uint64_t divisor_high = divisor >> 32;
  const std::uint64_t divisor_low = divisor & (base - 1);
  const std::uint64_t next_high = numerator.low >> 32;
  const std::uint64_t next_low = numerator.low & (base - 1);

  const auto digit = [&](std::uint64_t top, std::uint64_t next) {
    std::uint64_t estimate = top / divisor_high;
    std::uint64_t rest = top - estimate * divisor_high;
    while (estimate >= base || estimate * divisor_low > (rest << 32 | next)) {
      estimate -= 1;
      rest += divisor_high;
      if (rest >= base) break;
    }
    return estimate;
  };
  const std::uint64_t quotient_high = digit(numerator.high, next_high);
  // What remains is below the divisor, so the arithmetic modulo 2^64 is exact.
  const std::uint64_t remaining = (numerator.high << 32 | next_high) - quotient_high * divisor;
  const std::uint64_t quotient_low = digit(remaining, next_low);
  return {quotient_high << 32 | quotient_low,
          (remaining << 32 | next_low) - quotient_low * divisor};
}

// A 128-bit value divided by a word below 2^32, one 32-bit digit at a time.
constexpr uint128 divide_small(uint128 value, std::uint32_t divisor, std::uint32_t& remainder) {
  std::uint64_t rest = 0;
  std::uint64_t digits[4] = {value.high >> 32, value.high & 0xffffffff, value.low >> 32,
                             value.low & 0xffffffff};
  for (std::uint64_t& digit : digits) {
    const std::uint64_t part = rest << 32 | digit;
    digit = part / divisor;
    rest = part % divisor;
  }
  remainder = static_cast<std::uint32_t>(rest);
  return {digits[0] << 32 | digits[1], digits[2] << 32 | digits[3]};
}

// The number of leading zero bits of a nonzero word.
constexpr int leading_zeros(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_clzll(word);
#else
  int count = 0;
  for (std::uint64_t bit = std::uint64_t{1} << 63; (word & bit) == 0; bit >>= 1) ++count;
  return count;
#endif
}

}  // namespace cm2m
