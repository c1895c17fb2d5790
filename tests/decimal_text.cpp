/*
 * Integers held in base 10^9 limbs turn a binary significand and exponent into its full decimal
 * digits, with no rounding. Those digits travel as a string paired with a power of ten, which the
 * cutting, rounding and formatting functions take and leave unmodified, returning new values.
 * Rounding starts from the truncated digits, then carries through them.
 */
#include "decimal_text.hpp"

#include <algorithm>
#include <vector>

#include "number/float_format.hpp"

namespace cm2m::testing {
namespace {

// An unsigned integer as digits in base 10^9, least significant first.
class big_decimal {
 public:
  // Runs at least once, so zero still gets one limb and digits() can rely on back().
  explicit big_decimal(std::uint64_t value) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(value % base));
      value /= base;
    } while (value != 0);
  }

  // Times a factor below 2^32: each limb's product and carry stay below 2^64.
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % base);
      carry = product / base;
    }
    // The last carry can exceed one limb, so it is split until nothing is left.
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % base));
      carry /= base;
    }
  }

  [[nodiscard]] std::string digits() const {
    std::string text = std::to_string(limbs_.back());
    for (auto limb = limbs_.rbegin() + 1; limb != limbs_.rend(); ++limb) {
      const std::string part = std::to_string(*limb);
      // Lower limbs need their leading zeros: limbs 5 and 1 read "1" then "000000005".
      text += std::string(9 - part.size(), '0') + part;
    }
    return text;
  }

 private:
  static constexpr std::uint64_t base = 1000000000;
  std::vector<std::uint32_t> limbs_;
};

}  // namespace

decimal_digits exact_decimal(std::uint64_t significand, int exponent) {
  // significand * 2^exponent, or significand * 5^-exponent * 10^exponent.
  big_decimal value(significand);
  for (int left = exponent; left > 0; left -= std::min(left, 29)) {
    value.multiply(std::uint32_t{1} << std::min(left, 29));
  }
  // 5^13 = 1220703125 is the largest power of five that fits the 32-bit factor.
  for (int left = -exponent; left > 0; left -= std::min(left, 13)) {
    std::uint32_t power = 1;
    for (int i = 0; i < std::min(left, 13); ++i) power *= 5;
    value.multiply(power);
  }
  // For 3 * 2^-2 the value is 3 * 25 = 75 with exponent -2, that is 0.75.
  return {value.digits(), std::min(exponent, 0)};
}

decimal_digits exact_midpoint_above(float value) {
  const float_parts below = parts_of(value);
  return exact_decimal(2 * std::uint64_t{below.significand} + 1, below.exponent - 1);
}

decimal_digits truncate_to_digits(const decimal_digits& number, std::size_t count) {
  if (number.digits.size() <= count) return number;
  const auto dropped = static_cast<int>(number.digits.size() - count);
  return {number.digits.substr(0, count), number.exponent + dropped};
}

decimal_digits round_to_digits(const decimal_digits& number, std::size_t count) {
  if (number.digits.size() <= count) return number;
  decimal_digits rounded = truncate_to_digits(number, count);
  // The first dropped digit alone decides, since half or more always rounds up.
  if (number.digits[count] >= '5') {
    std::size_t i = count;
    while (i > 0 && rounded.digits[i - 1] == '9') rounded.digits[--i] = '0';
    // All nines: 9996 to three digits becomes 000, then 100 with the exponent raised once more,
    // keeping the count.
    if (i == 0) {
      rounded.digits.insert(rounded.digits.begin(), '1');
      rounded.digits.pop_back();
      rounded.exponent += 1;
    } else {
      rounded.digits[i - 1] += 1;
    }
  }
  return rounded;
}

std::string scientific_text(const decimal_digits& number) {
  // Digits 75 with exponent -2 give -2 + 2 - 1 = -1, hence "7.5e-1".
  const int exponent = number.exponent + static_cast<int>(number.digits.size()) - 1;
  std::string text(1, number.digits[0]);
  if (number.digits.size() > 1) text += "." + number.digits.substr(1);
  return text + "e" + std::to_string(exponent);
}

std::string random_digits(std::mt19937_64& random, std::size_t count) {
  std::string digits(1, static_cast<char>('1' + random() % 9));
  while (digits.size() < count) digits += static_cast<char>('0' + random() % 10);
  return digits;
}

}  // namespace cm2m::testing
