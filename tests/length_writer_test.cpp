// The formatter: a table of texts, its decimal exponent estimate over its
// range, and its texts against the exact reference in every binade, near
// every decimal boundary and, when asked for, for every float.
#include "number/length_writer.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "all_floats.hpp"
#include "number/decimal_exponent.hpp"
#include "number/float_format.hpp"
#include "references.hpp"

#if CM2M_EXACT_REFERENCE
#include <gmp.h>

#include "exact_reference.hpp"  // GMP, which the cross builds do without
#endif

namespace {

std::string text_of(float value) {
  char text[cm2m::longest_length_text];
  return {text, cm2m::write_length(text, value)};
}

struct text_case {
  float value;
  const char* text;
};

void expect_texts(const std::vector<text_case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(c.value), c.text) << "value " << static_cast<double>(c.value);
  }
}

TEST(WriteLength, PlainForm) {
  expect_texts({
      {1.5f, "1.5"},
      {0.01f, "0.01"},
      {-2.5f, "-2.5"},
      {10.0f, "10"},
      {0.25f, "0.25"},
      {0.00012345f, "0.000123"},
      {123456.78125f, "123456.78125"},
      {1234567.875f, "1234567.875"},
      {-262143.984375f, "-262143.984375"},
  });
}

TEST(WriteLength, ZeroOfEitherSign) { expect_texts({{0.0f, "0"}, {-0.0f, "0"}}); }

TEST(WriteLength, ExponentForm) {
  expect_texts({
      {9.9999e-05f, "9.9999e-05"},
      {2.5e-05f, "2.5e-05"},
      {17000000.0f, "1.7e+07"},
      {123456792.0f, "1.234568e+08"},
      {3.4028236e36f, "3.402824e+36"},
      {1.0005271e-42f, "1.000527e-42"},
      {-1e-10f, "-1e-10"},
      {FLT_MAX, "3.402823e+38"},
      {-FLT_MAX, "-3.402823e+38"},
      {std::numeric_limits<float>::denorm_min(), "1.401298e-45"},
      {FLT_MIN, "1.175494e-38"},
  });
}

// The plain form starts at exactly 0.0001, whose nearest float lies below it,
// and ends just before 2^24, not at 10^7.
TEST(WriteLength, FormBounds) {
  expect_texts({
      {0.0001f, "1e-04"},
      {std::nextafter(0.0001f, 1.0f), "0.0001"},
      {10000000.0f, "10000000"},
      {16777215.0f, "16777215"},
      {16777216.0f, "1.677722e+07"},
  });
}

// Half-up where half-to-even would round down: 1/128 is 0.0078125 exactly.
TEST(WriteLength, TiesRoundHalfUp) {
  expect_texts({
      {0.0078125f, "0.007813"},
      {0.5078125f, "0.507813"},
      {1000.0078125f, "1000.007813"},
      {65535.9921875f, "65535.992188"},
      {-0.0234375f, "-0.023438"},
  });
}

// Rounding that carries into the integer part, or pushes the mantissa to 10.
TEST(WriteLength, RoundingCarries) {
  expect_texts({
      {0.99999994f, "1"},
      {2.9999998f, "3"},
      {9.9999996e-05f, "1e-04"},
      {9.9999998e10f, "1e+11"},
      {9.9999997e-38f, "1e-37"},
  });
}

TEST(WriteLength, NonFiniteValues) {
  expect_texts({
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
  });
}

#if CM2M_EXACT_REFERENCE
using cm2m::float_from_bits;

// Whether 2^e >= 10^k, in integers: each negative power moves to the other
// side.
bool power_of_two_reaches_power_of_ten(int e, int k) {
  const auto positive = [](int n) { return static_cast<unsigned long>(n > 0 ? n : 0); };
  mpz_t two_side;
  mpz_t ten_side;
  mpz_init(two_side);
  mpz_init(ten_side);
  mpz_ui_pow_ui(two_side, 10, positive(-k));
  mpz_mul_2exp(two_side, two_side, positive(e));
  mpz_ui_pow_ui(ten_side, 10, positive(k));
  mpz_mul_2exp(ten_side, ten_side, positive(-e));
  const bool reaches = mpz_cmp(two_side, ten_side) >= 0;
  mpz_clear(two_side);
  mpz_clear(ten_side);
  return reaches;
}

// The formatter's decimal exponent of 2^e over the whole range it is stated
// for, against the exact floor: 10^k <= 2^e < 10^(k+1). Just past each end
// it is wrong, so the stated range is the whole of it.
TEST(DecimalExponent, FloorLog10OfPowersOfTwoOverItsRange) {
  const auto is_exact = [](int e) {
    const int k = cm2m::floor_log10_of_power_of_two(e);
    return power_of_two_reaches_power_of_ten(e, k) && !power_of_two_reaches_power_of_ten(e, k + 1);
  };
  for (int e = cm2m::floor_log10_lowest_exponent; e <= cm2m::floor_log10_highest_exponent; ++e) {
    ASSERT_TRUE(is_exact(e)) << "2^" << e;
  }
  EXPECT_FALSE(is_exact(cm2m::floor_log10_lowest_exponent - 1));
  EXPECT_FALSE(is_exact(cm2m::floor_log10_highest_exponent + 1));
}

// Against the exact reference, and the text's own value against the float's.
void check_against_reference(float value) {
  const std::string text = text_of(value);
  ASSERT_EQ(text, cm2m::testing::reference_text(value))
      << "bits " << std::hex << cm2m::bits_of(value);
  ASSERT_LE(text.size(), cm2m::longest_length_text);
  ASSERT_TRUE(cm2m::testing::within_half_unit(text, value)) << text;
}

// Every binade, both signs, subnormals included: the edges of each binade,
// pseudo-random significands, and every pattern whose significand has only
// its top bits set (the values where exact ties occur).
TEST(WriteLength, MatchesExactReferenceInEveryBinade) {
  std::mt19937 next_random(20261222);
  for (std::uint32_t sign = 0; sign < 2; ++sign) {
    for (std::uint32_t biased_exponent = 0; biased_exponent < 255; ++biased_exponent) {
      const std::uint32_t top = sign << 31 | biased_exponent << cm2m::float_format::fraction_bits;
      for (std::uint32_t significand : {0u, 1u, 2u, 0x400000u, 0x7ffffeu, 0x7fffffu}) {
        check_against_reference(float_from_bits(top | significand));
      }
      for (int i = 0; i < 1000; ++i) {
        check_against_reference(
            float_from_bits(top | (next_random() & cm2m::float_format::fraction_mask)));
      }
      for (std::uint32_t high_bits = 0; high_bits < 256; ++high_bits) {
        check_against_reference(float_from_bits(top | high_bits << 15));
      }
    }
  }
}

// The neighbourhoods of the form bounds, of every power of ten and of every
// value where rounding carries the mantissa to 10.
TEST(WriteLength, MatchesExactReferenceNearDecimalBoundaries) {
  std::vector<float> centres = {0.0001f, 16777216.0f};
  for (int exponent = -45; exponent <= 38; ++exponent) {
    centres.push_back(std::pow(10.0f, static_cast<float>(exponent)));
    centres.push_back(static_cast<float>(9.9999995 * std::pow(10.0, exponent)));
  }
  for (float centre : centres) {
    if (!std::isfinite(centre) || centre == 0) continue;
    float below = centre;
    float above = centre;
    for (int step = 0; step < 300; ++step) {
      check_against_reference(below);
      check_against_reference(-above);
      below = std::nextafter(below, 0.0f);
      above = std::nextafter(above, FLT_MAX);
    }
  }
}

// Every finite float, when CM2M_ALL_FLOATS=1: about 11 minutes on 13
// cores.
TEST(WriteLength, MatchesExactReferenceForAllFloats) {
  if (!cm2m::testing::all_floats_requested()) GTEST_SKIP() << cm2m::testing::all_floats_skipped;
  const auto mismatches = [](std::uint64_t first, std::uint64_t last) {
    std::uint64_t count = 0;
    for (std::uint64_t bits = first; bits < last; ++bits) {
      const float value = float_from_bits(static_cast<std::uint32_t>(bits));
      if (std::isfinite(value) && text_of(value) != cm2m::testing::reference_text(value)) ++count;
    }
    return count;
  };
  EXPECT_EQ(cm2m::testing::sum_over_slices(std::uint64_t{1} << 32, 1, mismatches), 0u);
}

#else
TEST(WriteLength, ExactReferenceNotOnThisTarget) {
  GTEST_SKIP() << cm2m::testing::no_exact_reference;
}
#endif  // CM2M_EXACT_REFERENCE

}  // namespace
