// The extended arithmetic: its operations bit for bit against the x87 unit
// where the tests run on one, and its narrowing to float against values
// whose float is known by construction.
#include "number/extended.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "all_floats.hpp"
#include "float_bits.hpp"
#include "hardware_reader.hpp"  // CM2M_X87_REFERENCE
#include "number/decimal_number.hpp"
#include "print_extended.hpp"
#include "references.hpp"

namespace {

using cm2m::bits_of;
using cm2m::extended;
using cm2m::float_format::fraction_mask;
using cm2m::float_format::implied_bit;

#if CM2M_X87_REFERENCE
// The exponents of a value's top bit: the smallest subnormal's, the
// smallest normal value's and the largest finite value's.
constexpr int lowest_top_exponent = extended::lowest_exponent;
constexpr int lowest_normal_top_exponent = extended::lowest_exponent + 63;
constexpr int highest_top_exponent = extended::highest_exponent + 63;

extended from_hardware(long double x) {
  if (std::isinf(x)) return extended::infinity();
  if (x == 0) return {};
  int exponent = 0;
  const long double fraction = std::frexp(x, &exponent);  // from 1/2 to below 1
  const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  return extended::from_parts(significand, exponent - 64);
}

// The hardware reference is only extended precision if the unit rounds to
// 64 bits; a runtime that sets it to 53-bit precision would round
// 1 + 2^-63 to 1.
TEST(ExtendedAgainstHardware, TheUnitRoundsToSixtyFourBits) {
  volatile long double one = 1;
  volatile long double smallest_step = LDBL_EPSILON;
  EXPECT_EQ(LDBL_EPSILON, std::ldexp(1.0L, -63));
  EXPECT_NE(one + smallest_step, one);
}

// Random operands whose results fall everywhere: the middle of the range,
// near the overflow threshold, the subnormal range and below it.
class operand_source {
 public:
  explicit operand_source(std::uint64_t seed) : random_(seed) {}

  // A significand with its top bit set and a random count of trailing
  // zeros, so that many products and sums are exact or exact ties.
  std::uint64_t significand() {
    std::uint64_t word = random_() | std::uint64_t{1} << 63;
    if (random_() % 2 == 0) word &= ~std::uint64_t{0} << (random_() % 64);
    return word;
  }

  // The binary exponent a result should have (that of its top bit).
  int result_exponent() {
    switch (random_() % 4) {
      case 0:
        return uniform(-16000, 16000);
      case 1:
        return uniform(highest_top_exponent - 80,
                       highest_top_exponent + 80);  // around the overflow threshold
      case 2:
        return uniform(lowest_top_exponent - 70,
                       lowest_normal_top_exponent + 10);  // subnormal results and zero
      default:
        return uniform(-100, 100);
    }
  }

  int uniform(int low, int high) {
    return low + static_cast<int>(random_() % static_cast<std::uint64_t>(high - low + 1));
  }

  // A value with top bit at 2^top_exponent (clamped into the range).
  extended value(int top_exponent) {
    return extended::from_parts(
        significand(), std::clamp(top_exponent, lowest_top_exponent, highest_top_exponent) - 63);
  }

 private:
  std::mt19937_64 random_;
};

void expect_same(extended ours, long double hardware, extended a, extended b, const char* op) {
  ASSERT_EQ(ours, from_hardware(hardware))
      << op << " of " << ::testing::PrintToString(a) << " and " << ::testing::PrintToString(b);
}

constexpr int random_operations = 1000000;

// a at a random exponent, and b's chosen so that the result falls at
// source.result_exponent(): b's top exponent is the result's less a's for a
// product, a's less the result's for a quotient.
enum class operation { product, quotient };

void expect_random_results(std::uint64_t seed, operation op) {
  operand_source source(seed);
  for (int i = 0; i < random_operations; ++i) {
    const int result = source.result_exponent();
    const int first = source.uniform(lowest_top_exponent, highest_top_exponent);
    const extended a = source.value(first);
    if (op == operation::product) {
      const extended b = source.value(result - first);
      expect_same(a * b, cm2m::testing::to_long_double(a) * cm2m::testing::to_long_double(b), a, b,
                  "product");
    } else {
      const extended b = source.value(first - result);
      expect_same(a / b, cm2m::testing::to_long_double(a) / cm2m::testing::to_long_double(b), a, b,
                  "quotient");
    }
  }
}

TEST(ExtendedAgainstHardware, Products) { expect_random_results(1, operation::product); }

TEST(ExtendedAgainstHardware, Quotients) { expect_random_results(2, operation::quotient); }

TEST(ExtendedAgainstHardware, Sums) {
  operand_source source(3);
  for (int i = 0; i < random_operations; ++i) {
    const int first = source.result_exponent();
    const extended a = source.value(first);
    extended b;
    switch (source.uniform(0, 3)) {
      case 0:  // exactly half a unit of a: a tie
        b = extended::from_parts(std::uint64_t{1} << 63, a.exponent() - 64);
        break;
      case 1:  // far below a
        b = source.value(first - source.uniform(64, 200));
        break;
      default:  // overlapping a, up to a carry out of the top
        b = source.value(first - source.uniform(0, 66));
        break;
    }
    expect_same(a + b, cm2m::testing::to_long_double(a) + cm2m::testing::to_long_double(b), a, b,
                "sum");
    expect_same(b + a, cm2m::testing::to_long_double(b) + cm2m::testing::to_long_double(a), b, a,
                "sum");
  }
}

// The digit accumulator's step, from just above 2^64 to the overflow
// threshold, with significands whose low bits make ties of the product.
TEST(ExtendedAgainstHardware, AccumulatorSteps) {
  operand_source source(4);
  for (int i = 0; i < random_operations; ++i) {
    const extended a =
        source.value(source.uniform(0, 3) == 0 ? source.uniform(16300, highest_top_exponent)
                                               : source.uniform(64, 300));
    const auto digit = static_cast<unsigned>(source.uniform(0, 9));
    const long double ten = 10;
    expect_same(cm2m::times_ten_plus(a, digit),
                cm2m::testing::to_long_double(a) * ten + static_cast<long double>(digit), a,
                extended::from_integer(digit), "times ten plus");
  }
}

// Exact ties and the boundaries of the range, by hand.
TEST(ExtendedAgainstHardware, TiesAndBounds) {
  const std::uint64_t top = std::uint64_t{1} << 63;
  const extended largest = extended::from_parts(~std::uint64_t{0}, extended::highest_exponent);
  const extended smallest = extended::from_parts(1, extended::lowest_exponent);
  const extended one = extended::from_integer(1);
  const extended two = extended::from_integer(2);
  const struct {
    extended a;
    extended b;
  } pairs[] = {
      // (2^63 + 1) * 3 * 2^62 ends in exactly half a unit, with an odd
      // and an even last bit kept.
      {extended::from_parts(top + 1, 0), extended::from_parts(3 * (top >> 1), 0)},
      {extended::from_parts(top + 3, 0), extended::from_parts(3 * (top >> 1), 0)},
      {largest, one},
      {largest, two},
      {largest, extended::from_parts(top, -64)},
      {largest, extended::from_parts(top, -65)},
      {smallest, one},
      {smallest, extended::from_parts(top, -64)},
      {smallest, extended::from_parts(top, -65)},
      {smallest, extended::from_parts(top + 1, -64)},
      {smallest, extended::from_parts(3 * (top >> 1), -64)},
      // 2^(63 + lowest_normal_top_exponent), a normal value, by one half.
      {extended::from_parts(top, lowest_normal_top_exponent), extended::from_parts(top, -64)},
      {extended::from_parts(top - 1, extended::lowest_exponent), two},
  };
  for (const auto& pair : pairs) {
    const long double a = cm2m::testing::to_long_double(pair.a);
    const long double b = cm2m::testing::to_long_double(pair.b);
    expect_same(pair.a * pair.b, a * b, pair.a, pair.b, "product");
    expect_same(pair.a / pair.b, a / b, pair.a, pair.b, "quotient");
    expect_same(pair.a + pair.b, a + b, pair.a, pair.b, "sum");
  }
}
#else
TEST(ExtendedAgainstHardware, NotOnThisTarget) { GTEST_SKIP() << cm2m::testing::no_x87_reference; }
#endif  // CM2M_X87_REFERENCE

// Narrowing to float, for the positive floats from `bits` on with the given
// stride: each float itself, its midpoint with the next float (a tie, which
// goes to the even one of the two) and one extended unit either side of
// the midpoint. The next float of the largest is infinity, whose bits are
// the largest's plus one. Returns how many came out wrong.
std::uint64_t narrowing_mismatches(std::uint32_t first, std::uint32_t end, std::uint32_t stride) {
  std::uint64_t mismatches = 0;
  for (std::uint64_t bits = first; bits < end; bits += stride) {
    const auto float_bits = static_cast<std::uint32_t>(bits);
    const cm2m::float_parts parts = cm2m::parts_of(cm2m::float_from_bits(float_bits));
    const std::uint64_t significand = parts.significand;
    const int exponent = parts.exponent;
    // The midpoint (2 * significand + 1) * 2^(exponent - 1), with its
    // significand moved up to the top of 64 bits, so that a unit of it is
    // one extended unit.
    const std::uint64_t odd = 2 * significand + 1;
    const int shift = cm2m::leading_zeros(odd);
    const std::uint64_t middle = odd << shift;
    const int middle_exponent = exponent - 1 - shift;
    const struct {
      extended value;
      std::uint32_t expected;
    } cases[] = {
        {extended::from_parts(significand, exponent), float_bits},
        {extended::from_parts(middle, middle_exponent), float_bits + (float_bits & 1)},
        {extended::from_parts(middle + 1, middle_exponent), float_bits + 1},
        {extended::from_parts(middle - 1, middle_exponent), float_bits},
    };
    for (const auto& c : cases) {
      const float narrowed = c.value.to_float();
      bool right = bits_of(narrowed) == c.expected;
#if CM2M_X87_REFERENCE
      right = right &&
              bits_of(static_cast<float>(cm2m::testing::to_long_double(c.value))) == c.expected;
#endif
      if (!right) {
        if (mismatches == 0) {
          ADD_FAILURE() << "narrowing near float bits " << std::hex << float_bits << " gave "
                        << bits_of(narrowed) << ", expected " << c.expected;
        }
        ++mismatches;
      }
    }
  }
  return mismatches;
}

// Every stride-th float, split among the processors.
std::uint64_t narrowing_mismatches_in_parallel(std::uint32_t stride) {
  return cm2m::testing::sum_over_slices(
      cm2m::float_format::infinity_bits, stride, [stride](std::uint64_t first, std::uint64_t last) {
        return narrowing_mismatches(static_cast<std::uint32_t>(first),
                                    static_cast<std::uint32_t>(last), stride);
      });
}

// Both ends of every binade, subnormals and the largest floats included,
// and a stride through all the rest.
TEST(ExtendedToFloat, SampledFloatsAndMidpoints) {
  for (std::uint32_t biased = 0; biased < 255; ++biased) {
    const std::uint32_t binade = biased << cm2m::float_format::fraction_bits;
    EXPECT_EQ(narrowing_mismatches(binade, binade + 300, 1), 0u) << "binade " << biased;
    EXPECT_EQ(narrowing_mismatches(binade + fraction_mask - 300, binade + implied_bit, 1), 0u)
        << "binade " << biased;
  }
  EXPECT_EQ(narrowing_mismatches_in_parallel(9973), 0u);
}

TEST(ExtendedToFloat, AllFloatsAndMidpoints) {
  if (!cm2m::testing::all_floats_requested()) GTEST_SKIP() << cm2m::testing::all_floats_skipped;
  EXPECT_EQ(narrowing_mismatches_in_parallel(1), 0u);
}

// Values beyond the float range, and far below its smallest subnormal.
TEST(ExtendedToFloat, BeyondTheFloatRange) {
  const struct {
    extended value;
    float expected;
  } cases[] = {
      {extended::infinity(), HUGE_VALF},
      {extended::from_parts(1, extended::highest_exponent), HUGE_VALF},
      {extended::from_parts(1, 128), HUGE_VALF},
      {extended::from_parts(1, -151), 0.0f},
      {extended::from_parts(1, extended::lowest_exponent), 0.0f},
      {extended{}, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(cm2m::testing::same_float(c.value.to_float(), c.expected))
        << ::testing::PrintToString(c.value);
  }
}

// Results without hardware, for every platform: what the operations give
// at the edges of the format.
TEST(Extended, RoundingAtTheEdges) {
  const std::uint64_t top = std::uint64_t{1} << 63;
  const extended one = extended::from_integer(1);
  const extended largest = extended::from_parts(~std::uint64_t{0}, extended::highest_exponent);
  const struct {
    const char* what;
    extended result;
    extended expected;
  } cases[] = {
      {"tie, odd last bit, up", extended::from_parts(top + 1, 0) + extended::from_parts(top, -64),
       extended::from_parts(top + 2, 0)},
      {"tie, even last bit, stays",
       extended::from_parts(top + 2, 0) + extended::from_parts(top, -64),
       extended::from_parts(top + 2, 0)},
      {"just above a tie, up",
       extended::from_parts(top + 2, 0) + extended::from_parts(top + 1, -64),
       extended::from_parts(top + 3, 0)},
      {"carry out of the top", extended::from_parts(~std::uint64_t{0}, 0) + one,
       extended::from_parts(top, 1)},
      {"overflow", largest * extended::from_integer(2), extended::infinity()},
      {"largest plus half a unit overflows",
       largest + extended::from_parts(top, extended::highest_exponent - 64), extended::infinity()},
      {"largest plus less than half a unit stays",
       largest + extended::from_parts(top - 1, extended::highest_exponent - 64), largest},
      {"a subnormal doubled",
       extended::from_parts(1, extended::lowest_exponent) * extended::from_integer(2),
       extended::from_parts(2, extended::lowest_exponent)},
      {"half the quantum is a tie to zero",
       extended::from_parts(1, extended::lowest_exponent) / extended::from_integer(2), extended{}},
      {"three halves of the quantum is a tie to two",
       extended::from_parts(3, extended::lowest_exponent) / extended::from_integer(2),
       extended::from_parts(2, extended::lowest_exponent)},
      {"a third", one / extended::from_integer(3), extended::from_parts(0xaaaaaaaaaaaaaaab, -65)},
      {"zero times infinity", extended{} * extended::infinity(), extended{}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

}  // namespace
