// Decimal texts of binary values, exactly, with arithmetic of the tests'
// own (no GMP), so that builds without GMP can check the reader too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace cm2m::testing {

// digits * 10^exponent: the digits without leading zeros.
struct decimal_digits {
  std::string digits;
  int exponent;
};

// significand * 2^exponent exactly.
decimal_digits exact_decimal(std::uint64_t significand, int exponent);

// The midpoint between a finite positive float and the float above it,
// exactly: the decimal closest to a tie between them.
decimal_digits exact_midpoint_above(float value);

// The number rounded half up to `count` significant digits.
decimal_digits round_to_digits(const decimal_digits& number, std::size_t count);

// The number cut to `count` significant digits (toward zero).
decimal_digits truncate_to_digits(const decimal_digits& number, std::size_t count);

// "d.ddde±x", or "de±x" for a single digit.
std::string scientific_text(const decimal_digits& number);

// count random decimal digits, the first of them not 0.
std::string random_digits(std::mt19937_64& random, std::size_t count);

}  // namespace cm2m::testing
