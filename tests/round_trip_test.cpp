// Reading a float's own decimal text gives the float back: with 9
// significant digits (the fewest that always identify a float), with 17,
// and exactly. The texts come from the tests' own exact arithmetic, so this
// sweep runs on every platform, GMP or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "all_floats.hpp"
#include "decimal_text.hpp"
#include "number/float_format.hpp"
#include "number/length_reader.hpp"
#include "text_source.hpp"

namespace {

using cm2m::bits_of;
using cm2m::float_format::fraction_bits;
using cm2m::float_format::fraction_mask;
using cm2m::float_format::implied_bit;

float read_text(const std::string& text) {
  cm2m::testing::text_source source(text);
  const cm2m::length_read read = cm2m::read_length(source);
  return read.outcome == cm2m::read_outcome::number ? read.value : -1;
}

// The count of floats whose texts did not read back; the first is reported.
int round_trip_failures(std::uint32_t bits) {
  const cm2m::float_parts parts = cm2m::parts_of(cm2m::float_from_bits(bits));
  const cm2m::testing::decimal_digits exact =
      cm2m::testing::exact_decimal(parts.significand, parts.exponent);
  int failures = 0;
  for (const auto& number : {cm2m::testing::round_to_digits(exact, 9),
                             cm2m::testing::round_to_digits(exact, 17), exact}) {
    const std::string text = cm2m::testing::scientific_text(number);
    const float value = read_text(text);
    if (bits_of(value) != bits) {
      if (failures == 0) ADD_FAILURE() << text << " read as bits " << std::hex << bits_of(value);
      ++failures;
    }
  }
  return failures;
}

// Each binade: its first and last floats and a sample between; and a
// stride through the subnormals (CM2M_ALL_SUBNORMALS=1 takes every one).
TEST(RoundTrip, EveryBinadeAndTheSubnormals) {
  std::mt19937 random(24);
  for (std::uint32_t biased = 1; biased < 255; ++biased) {
    const std::uint32_t binade = biased << fraction_bits;
    int failures = 0;
    for (std::uint32_t i = 0; i < 16; ++i) {
      failures += round_trip_failures(binade + i);
      failures += round_trip_failures(binade + fraction_mask - i);
    }
    for (int i = 0; i < 200; ++i)
      failures += round_trip_failures(binade + (random() & fraction_mask));
    ASSERT_EQ(failures, 0) << "binade " << biased;
  }
  const std::uint32_t stride = cm2m::testing::switched_on("CM2M_ALL_SUBNORMALS") ? 1 : 997;
  int failures = 0;
  for (std::uint32_t bits = 1; bits < implied_bit; bits += stride)
    failures += round_trip_failures(bits);
  for (std::uint32_t bits = fraction_mask - 16; bits < implied_bit; ++bits) {
    failures += round_trip_failures(bits);
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
