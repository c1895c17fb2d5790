// The facts of the two binary formats the program works in, written once:
// the float (IEEE 754 binary32) that holds every length, and the x87
// extended format the reader computes in. A float's bits are read and
// written only through the functions here.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace cm2m {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "a float is made from the bits of an IEEE 754 binary32");

// A float's magnitude is significand * 2^exponent. A normal float has a
// significand of 24 bits, the top one implied by its encoding, and an
// exponent from lowest_exponent to highest_exponent; a subnormal float has
// a smaller significand at lowest_exponent.
namespace float_format {
constexpr int fraction_bits = 23;
constexpr std::uint32_t fraction_mask = (std::uint32_t{1} << fraction_bits) - 1;
constexpr std::uint32_t implied_bit = std::uint32_t{1} << fraction_bits;
constexpr int exponent_bias = 127;
constexpr std::uint32_t biased_exponent_mask = 0xff;  // all ones: infinity and NaN
constexpr std::uint32_t infinity_bits = biased_exponent_mask << fraction_bits;
// The exponents of a significand's lowest bit: the smallest subnormal is
// 2^-149, the largest float (2^24 - 1) * 2^104.
constexpr int lowest_exponent = 1 - exponent_bias - fraction_bits;
constexpr int highest_exponent =
    static_cast<int>(biased_exponent_mask) - 1 - exponent_bias - fraction_bits;
// 2^24: every integer below it is a float, and no significand reaches it.
constexpr std::uint32_t significand_limit = 2 * implied_bit;
constexpr std::uint32_t largest_significand = significand_limit - 1;
}  // namespace float_format

// The x87 extended format: a 64-bit significand with its top bit set, or a
// subnormal (or zero) at the lowest exponent; past (2^64 - 1) * 2^16320 is
// infinity. 10^4932 is the largest power of ten it holds.
namespace extended_format {
constexpr int significand_bits = 64;
constexpr std::uint64_t top_bit = std::uint64_t{1} << (significand_bits - 1);
constexpr int lowest_exponent = -16445;
constexpr int highest_exponent = 16320;
constexpr std::uint32_t largest_power_of_ten = 4932;
}  // namespace extended_format

// A finite float's magnitude exactly: significand * 2^exponent.
struct float_parts {
  std::uint32_t significand;
  int exponent;
};

inline std::uint32_t bits_of(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float float_from_bits(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The magnitude of a finite float.
inline float_parts parts_of(float value) {
  using namespace float_format;
  const std::uint32_t bits = bits_of(value);
  const auto biased_exponent = static_cast<int>((bits >> fraction_bits) & biased_exponent_mask);
  const std::uint32_t fraction = bits & fraction_mask;
  if (biased_exponent == 0) return {fraction, lowest_exponent};
  return {fraction | implied_bit, biased_exponent - exponent_bias - fraction_bits};
}

// The positive float significand * 2^exponent, for a significand below 2^24
// that is normal (from 2^23, exponent up to highest_exponent) or subnormal
// (at lowest_exponent).
inline float float_from_parts(std::uint32_t significand, int exponent) {
  using namespace float_format;
  if (significand < implied_bit) return float_from_bits(significand);
  const auto biased_exponent = static_cast<std::uint32_t>(exponent + exponent_bias + fraction_bits);
  return float_from_bits(biased_exponent << fraction_bits | (significand & fraction_mask));
}

// Rounding to nearest, ties to even, the rule of both formats: what to add
// to kept (0 or 1) when the bits below it, dropped, are cut off. half is one
// half of kept's last unit, on dropped's scale. No branch, as the direction
// follows the data.
constexpr std::uint64_t round_to_nearest_even_increment(std::uint64_t kept, std::uint64_t dropped,
                                                        std::uint64_t half) {
  return static_cast<std::uint64_t>(dropped > half) | (dropped == half ? kept & 1 : 0);
}

}  // namespace cm2m
