// The conversion from a decimal description to a float: a table of its
// bounds, and the whole reader against the same reader computed with the
// x87 unit, on inputs where the rounding is hard.
#include "number/decimal_number.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decimal_text.hpp"
#include "float_bits.hpp"
#include "hardware_reader.hpp"
#include "references.hpp"
#if CM2M_EXACT_REFERENCE
#include "exact_reference.hpp"  // GMP, which the cross builds do without
#endif
#include "number/length_reader.hpp"
#include "text_source.hpp"

namespace {

using cm2m::bits_of;
using cm2m::extended;
using cm2m::testing::random_digits;
using cm2m::testing::same_float;

TEST(DecimalToFloat, Table) {
  const std::int64_t two_to_31 = std::int64_t{1} << 31;
  const extended one = extended::from_integer(1);
  const struct {
    const char* what;
    cm2m::decimal_number number;
    float value;
    bool limited;
  } cases[] = {
      {"a plain number", {false, extended::from_integer(254), -2}, 2.54f, false},
      {"negative", {true, extended::from_integer(25), 1}, -250.0f, false},
      {"negative zero", {true, extended{}, 0}, -0.0f, false},
      {"zero with the largest scale", {false, extended{}, INT64_MAX}, 0.0f, false},
      {"the largest float exactly",
       {false, extended::from_parts(0xffffff, 104), 0},
       FLT_MAX,
       false},
      {"just above the largest float",
       {false, extended::from_parts(std::uint64_t{0xffffff} << 40 | 1, 64), 0},
       FLT_MAX,
       true},
      {"1e38", {false, one, 38}, 1e38f, false},
      {"1e39 is limited", {true, one, 39}, -FLT_MAX, true},
      {"an accumulator past the extended range",
       {false, extended::infinity(), -4000},
       FLT_MAX,
       true},
      {"two divisions past 10^4932", {false, cm2m::extended::from_integer(5), -4933}, 0.0f, false},
      // Scales far outside any range are clamped before they are narrowed
      // to a count of the power table: past 2^31 either way, a narrowed
      // count would wrap and index the table with a negative one.
      {"scale -(2^31 + 4932)", {false, one, -(two_to_31 + 4932)}, 0.0f, false},
      {"scale -(2^31 + 4933)", {false, one, -(two_to_31 + 4933)}, 0.0f, false},
      {"scale -(2^32 + 4933)", {false, one, -(2 * two_to_31 + 4933)}, 0.0f, false},
      {"the lowest scale", {false, one, INT64_MIN}, 0.0f, false},
      {"scale 2^31 + 4933", {false, one, two_to_31 + 4933}, FLT_MAX, true},
      {"the highest scale", {true, one, INT64_MAX}, -FLT_MAX, true},
      {"the smallest subnormal", {false, extended::from_integer(1401298), -51}, 1e-45f, false},
      {"half the smallest subnormal",
       {false, extended::from_parts(1, cm2m::float_format::lowest_exponent - 1), 0},
       0.0f,
       false},
  };
  for (const auto& c : cases) {
    const cm2m::float_conversion result = cm2m::to_limited_float(c.number);
    EXPECT_TRUE(same_float(result.value, c.value)) << c.what << ": " << result.value;
    EXPECT_EQ(result.limited, c.limited) << c.what;
  }
}

#if CM2M_EXACT_REFERENCE
// A scale below -4932 is applied as two divisions, by 10^4932 and then by
// the rest, each correctly rounded. Near the midpoints between floats,
// where either rounding can tip the result, the conversion must give what
// the two exact divisions give.
TEST(DecimalToFloat, ScaleBelowTheLargestPowerNearMidpointsOfFloats) {
  std::mt19937_64 random(4952);
  constexpr auto largest = static_cast<int>(cm2m::extended_format::largest_power_of_ten);
  const extended largest_power = cm2m::testing::reference_power_of_ten(largest);
  for (int i = 0; i < 2000; ++i) {
    // A float from the smallest subnormal up to 0.1, and its midpoint with
    // the float above.
    const cm2m::testing::decimal_digits middle = cm2m::testing::round_to_digits(
        cm2m::testing::exact_midpoint_above(
            cm2m::float_from_bits(static_cast<std::uint32_t>(random() % bits_of(0.1f)))),
        40);
    // digits * 10^-(4932 + extra) is the midpoint, with digits within the
    // extended range: the midpoint times 10^extra is below 1/10.
    const auto leading_exponent =
        static_cast<int>(middle.digits.size()) + middle.exponent - 1;  // floor(log10(middle))
    const int extra = 1 + static_cast<int>(random() % static_cast<unsigned>(-leading_exponent - 1));
    const int zero_count = middle.exponent + largest + extra;
    const auto zeros = static_cast<std::size_t>(zero_count);
    const extended digits =
        cm2m::testing::reference_extended(middle.digits + std::string(zeros, '0'), "1");
    const float expected = cm2m::testing::reference_float(
        cm2m::testing::reference_quotient(cm2m::testing::reference_quotient(digits, largest_power),
                                          cm2m::testing::reference_power_of_ten(extra)));
    const cm2m::float_conversion result =
        cm2m::to_limited_float({false, digits, -(largest + std::int64_t{extra})});
    ASSERT_TRUE(same_float(result.value, expected))
        << middle.digits << "e" << middle.exponent << " at 10^-(" << largest << " + " << extra
        << "): " << result.value << ", expected " << expected;
  }
}
#else
TEST(DecimalToFloat, ExactReferenceNotOnThisTarget) {
  GTEST_SKIP() << cm2m::testing::no_exact_reference;
}
#endif  // CM2M_EXACT_REFERENCE

#if CM2M_X87_REFERENCE
// Inputs as text, and what the reader's grammar makes of them.
struct hard_input {
  std::string text;
  bool negative;
  std::string digits;
  std::int64_t exponent;
};

hard_input from_decimal(bool negative, const cm2m::testing::decimal_digits& number) {
  return {(negative ? "-" : "") + number.digits + "e" + std::to_string(number.exponent), negative,
          number.digits, number.exponent};
}

// Midpoints between neighbouring floats, in every binade and among the
// subnormals, written with 17 to 40 digits, rounded or cut: the decimals
// closest to a tie, where each rounding step counts.
std::vector<hard_input> near_midpoints() {
  std::vector<hard_input> inputs;
  std::mt19937_64 random(17);
  for (int i = 0; i < 200000; ++i) {
    const cm2m::testing::decimal_digits middle = cm2m::testing::exact_midpoint_above(
        cm2m::float_from_bits(static_cast<std::uint32_t>(random() % bits_of(FLT_MAX))));
    const std::size_t count = 17 + random() % 24;
    inputs.push_back(
        from_decimal(i % 2 == 0, i % 4 < 2 ? cm2m::testing::round_to_digits(middle, count)
                                           : cm2m::testing::truncate_to_digits(middle, count)));
  }
  return inputs;
}

// Near the largest float, mantissas of thousands of digits, huge exponents.
std::vector<hard_input> edges_of_the_range() {
  std::vector<hard_input> inputs;
  std::mt19937_64 random(4932);
  // The largest float, its midpoint with 2^128, and 2^128.
  for (const auto& [significand, exponent] :
       {std::pair{std::uint64_t{0xffffff}, 104}, {std::uint64_t{0x1ffffff}, 103}, {1, 128}}) {
    const auto exact = cm2m::testing::exact_decimal(significand, exponent);
    for (std::size_t count = 8; count <= 40; ++count) {
      inputs.push_back(from_decimal(false, cm2m::testing::round_to_digits(exact, count)));
      inputs.push_back(from_decimal(true, cm2m::testing::truncate_to_digits(exact, count)));
    }
  }
  for (int i = 0; i < 300; ++i) {
    const std::string digits = random_digits(random, 4880 + random() % 60);
    const auto size = static_cast<std::int64_t>(digits.size());
    // Near 1, near the float limits, and past 10^4932 in the divisor.
    for (const std::int64_t scale :
         {-size, -size - 38, -size + 38, -size - 45, -size + 1 - 4933, -size - 4960,
          static_cast<std::int64_t>(random() % 200) - size}) {
      inputs.push_back({digits + "e" + std::to_string(scale), false, digits, scale});
    }
  }
  for (const std::int64_t scale :
       {4932, 4933, -4951, -4952, -9864, -9865, 10000, -10000, 493200, -493200, 49320, -49320}) {
    for (const std::string& digits :
         {std::string("1"), std::string("9999999999999999999999"), random_digits(random, 30)}) {
      inputs.push_back({digits + "e" + std::to_string(scale), false, digits, scale});
    }
  }
  return inputs;
}

void expect_hardware_results(const std::vector<hard_input>& inputs) {
  for (const hard_input& input : inputs) {
    cm2m::testing::text_source source(input.text);
    const cm2m::length_read read = cm2m::read_length(source);
    ASSERT_EQ(read.outcome, cm2m::read_outcome::number) << input.text.substr(0, 80);
    const float value = read.value;
    const bool limited = read.limited;
    const cm2m::testing::hardware_result expected =
        cm2m::testing::hardware_conversion(input.negative, input.digits, input.exponent);
    ASSERT_TRUE(same_float(value, expected.value))
        << input.text.substr(0, 80) << ": read " << value << ", hardware " << expected.value;
    ASSERT_EQ(limited, expected.limited) << input.text.substr(0, 80);
  }
}

TEST(ReaderAgainstHardware, NearMidpointsOfFloats) { expect_hardware_results(near_midpoints()); }

TEST(ReaderAgainstHardware, EdgesOfTheRange) { expect_hardware_results(edges_of_the_range()); }
#else
TEST(ReaderAgainstHardware, NotOnThisTarget) { GTEST_SKIP() << cm2m::testing::no_x87_reference; }
#endif  // CM2M_X87_REFERENCE

}  // namespace
