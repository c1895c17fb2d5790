// Decimal texts of binary values, exactly, with arithmetic of the tests'
// own (no GMP), so that builds without GMP can check the reader too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cm2m::testing {

// digits * 10^scale: the digits without leading zeros.
struct decimal_number {
  std::string digits;
  int scale;
};

// significand * 2^exponent exactly.
decimal_number exact_decimal(std::uint64_t significand, int exponent);

// The number rounded half up to `count` significant digits.
decimal_number round_to_digits(const decimal_number& number, std::size_t count);

// The number cut to `count` significant digits (toward zero).
decimal_number truncate_to_digits(const decimal_number& number, std::size_t count);

// "d.ddde±x", or "de±x" for a single digit.
std::string scientific_text(const decimal_number& number);

}  // namespace cm2m::testing
