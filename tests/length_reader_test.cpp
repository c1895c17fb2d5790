// The reader: its grammar, its failures, its limits and digit strings of any
// length, white space skipped a word at a time, and its values against the
// exact reference.
#include "number/length_reader.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "decimal_text.hpp"
#include "float_bits.hpp"
#include "number/float_format.hpp"
#include "references.hpp"
#include "text_source.hpp"

#if CM2M_EXACT_REFERENCE
#include "exact_reference.hpp"  // GMP, which the cross builds do without
#endif

namespace {

using cm2m::read_outcome;

// A read of an input: what it gave and what it left unread.
struct reading {
  std::string input;
  read_outcome state;
  float value;  // expected value: 0 after a failure
  bool limited;
  std::string left;  // what stays unread
};

// The input held a window of the given size at a time.
reading read_from(const std::string& input, std::size_t window = std::string::npos) {
  cm2m::testing::text_source source(input, window);
  const cm2m::length_read read = cm2m::read_length(source);
  return {input, read.outcome, read.value, read.limited, std::string(source.rest())};
}

void expect_reads(const std::vector<reading>& cases) {
  for (const auto& c : cases) {
    const reading result = read_from(c.input);
    const std::string shown = "input \"" + c.input.substr(0, 60) + "\"";
    EXPECT_EQ(result.state, c.state) << shown;
    EXPECT_TRUE(cm2m::testing::same_float(result.value, c.value))
        << shown << ": read " << result.value << ", expected " << c.value;
    EXPECT_EQ(result.limited, c.limited) << shown;
    EXPECT_EQ(result.left, c.left) << shown;
  }
}

TEST(ReadLength, Grammar) {
  expect_reads({
      {"42", read_outcome::number, 42.0f, false, ""},
      {" \t\n\v\f\r42", read_outcome::number, 42.0f, false, ""},
      {"\n\n   42\n", read_outcome::number, 42.0f, false, "\n"},
      {"150\r\n", read_outcome::number, 150.0f, false, "\r\n"},
      {"12abc", read_outcome::number, 12.0f, false, "abc"},
      {"5.", read_outcome::number, 5.0f, false, ""},
      {".5", read_outcome::number, 0.5f, false, ""},
      {"+7", read_outcome::number, 7.0f, false, ""},
      {"-3.5e2", read_outcome::number, -350.0f, false, ""},
      {"1E2", read_outcome::number, 100.0f, false, ""},
      {"3e2", read_outcome::number, 300.0f, false, ""},
      {"3e+2x", read_outcome::number, 300.0f, false, "x"},
      {"2.5e-1", read_outcome::number, 0.25f, false, ""},
      {"007", read_outcome::number, 7.0f, false, ""},
      {"1.5.5", read_outcome::number, 1.5f, false, ".5"},
      {"1e2e3", read_outcome::number, 100.0f, false, "e3"},
      {"-0", read_outcome::number, -0.0f, false, ""},
      {"0.01", read_outcome::number, 0.01f, false, ""},
      {"99.9999999", read_outcome::number, 100.0f, false, ""},
      {"2.54 cm", read_outcome::number, 2.54f, false, " cm"},
  });
}

// What is consumed before a failure stays consumed; a failure gives 0, not
// limited, and says whether the input ended there.
TEST(ReadLength, Failures) {
  expect_reads({
      {"", read_outcome::no_number_at_end, 0.0f, false, ""},
      {" \n\t ", read_outcome::no_number_at_end, 0.0f, false, ""},
      {"abc", read_outcome::no_number, 0.0f, false, "abc"},
      {"e5", read_outcome::no_number, 0.0f, false, "e5"},
      {"-", read_outcome::no_number_at_end, 0.0f, false, ""},
      {".", read_outcome::no_number_at_end, 0.0f, false, ""},
      {"-x", read_outcome::no_number, 0.0f, false, "x"},
      {"+-1", read_outcome::no_number, 0.0f, false, "-1"},
      {"-.e1", read_outcome::no_number, 0.0f, false, "e1"},
      {"..5", read_outcome::no_number, 0.0f, false, ".5"},
      {"1e", read_outcome::no_number_at_end, 0.0f, false, ""},
      {"1e+", read_outcome::no_number_at_end, 0.0f, false, ""},
      {"1ex", read_outcome::no_number, 0.0f, false, "x"},
      {"1e+x", read_outcome::no_number, 0.0f, false, "x"},
      {"1e-\n", read_outcome::no_number, 0.0f, false, "\n"},
  });
}

TEST(ReadLength, RangeLimits) {
  expect_reads({
      {"1e40", read_outcome::number, FLT_MAX, true, ""},
      {"-1e40", read_outcome::number, -FLT_MAX, true, ""},
      {"3.4028235e38", read_outcome::number, FLT_MAX, true, ""},
      {"3.4028234e38", read_outcome::number, FLT_MAX, false, ""},
      {"1e4933", read_outcome::number, FLT_MAX, true, ""},
      {"1e-50", read_outcome::number, 0.0f, false, ""},
      {"-1e-50", read_outcome::number, -0.0f, false, ""},
      {"1e-400", read_outcome::number, 0.0f, false, ""},
      {"0e-400", read_outcome::number, 0.0f, false, ""},
      {"0e400000", read_outcome::number, 0.0f, false, ""},
      {"1e-40", read_outcome::number, 1e-40f, false, ""},
      {"1.401298e-45", read_outcome::number, std::numeric_limits<float>::denorm_min(), false, ""},
      {"7.0065e-46", read_outcome::number, std::numeric_limits<float>::denorm_min(), false, ""},
      {"7.006e-46", read_outcome::number, 0.0f, false, ""},
      {"1.17549435e-38", read_outcome::number, FLT_MIN, false, ""},
  });
}

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

// Digit strings far longer than any value needs.
TEST(ReadLength, LongDigitStrings) {
  expect_reads({
      // Exponent digits past the cap are consumed and ignored; leading zeros
      // are not counted against it.
      {"1e" + repeated('0', 100000) + "1x", read_outcome::number, 10.0f, false, "x"},
      {"1e" + repeated('9', 100000) + "x", read_outcome::number, FLT_MAX, true, "x"},
      {"1e-" + repeated('9', 100000), read_outcome::number, 0.0f, false, ""},
      {"0e" + repeated('9', 1000), read_outcome::number, 0.0f, false, ""},
      // Leading zeros of a fraction lower the scale but leave the digits.
      {"0." + repeated('0', 10000) + "1e10010", read_outcome::number, 1e9f, false, ""},
      // A mantissa of thousands of digits still meets its exponent.
      {"1" + repeated('0', 4900) + "e-4900", read_outcome::number, 1.0f, false, ""},
      {"1" + repeated('0', 4932) + "e-4933", read_outcome::number, 0.1f, false, ""},
      {"-" + repeated('0', 6000) + "25e-1", read_outcome::number, -2.5f, false, ""},
      // Fraction digits offset an exponent of any size.
      {"0." + repeated('0', 500000) + "1e500001", read_outcome::number, 1.0f, false, ""},
      {"-" + repeated('0', 500000) + "." + repeated('0', 500000) + "5e500001x",
       read_outcome::number, -5.0f, false, "x"},
      // Past the accumulator's range the first digits decide the value and
      // the rest count for its magnitude alone; only a value beyond the
      // float range is limited.
      {"150." + repeated('0', 5000), read_outcome::number, 150.0f, false, ""},
      {"0." + repeated('1', 5000), read_outcome::number, 0.11111111f, false, ""},
      {repeated('1', 5000) + "e-4999", read_outcome::number, 1.11111111f, false, ""},
      {"-" + repeated('9', 5000) + "e-5000", read_outcome::number, -1.0f, false, ""},
      {repeated('9', 4933) + "." + repeated('9', 100) + "e-4932x", read_outcome::number, 10.0f,
       false, "x"},
      {"1" + repeated('0', 5000), read_outcome::number, FLT_MAX, true, ""},
      {"0." + repeated('1', 5000) + "e40", read_outcome::number, FLT_MAX, true, ""},
  });
}

// Runs of white space are skipped a word at a time, whatever the window the
// input arrives in. At every position of the words around it, a byte ends
// the run exactly when it is not one of the six white-space characters:
// 0x89 and 0xa0 (white space plus a top bit), 0x08, 0x0e, 0x1f and 0x21
// (neighbours) included, also inside a run that goes on after it. Each
// input is a run of filler, the byte, more filler and "7x".
TEST(ReadLength, WhiteSpaceRunsEndAtTheFirstOtherByte) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const auto up_to = [](std::size_t count) {
    std::vector<std::size_t> lengths(count);
    for (std::size_t i = 0; i < count; ++i) lengths[i] = i;
    return lengths;
  };
  const std::size_t whole = std::string::npos;
  const struct {
    const char* what;
    std::vector<std::string> fillers;
    std::string bytes;                 // each put after the run
    std::vector<std::size_t> runs;     // the run's lengths before the byte
    std::size_t run_after;             // filler between the byte and "7x"
    std::vector<std::size_t> windows;  // what the source holds at a time
  } sweeps[] = {
      {"every byte after a short run",
       {" ", "\t", "\n", "\v", "\f", "\r", " \t\n\v\f\r\r\n"},
       every_byte,
       up_to(48),
       9,
       {whole}},
      {"a byte inside a run",
       {"\t", " ", "\n", "\r"},
       std::string("_A\0\x7f\x80\xa0\x89", 7),
       up_to(80),
       40,
       {whole}},
      {"long runs across windows",
       {"\n  \t  "},
       " ",
       {17, 1023, 1024, 1025, 5000},
       0,
       {1, 2, 7, 8, 9, 1000, 1024, 1025, 100000}},
  };
  const std::string number_characters = "+-.0123456789";
  for (const auto& sweep : sweeps) {
    for (const std::string& filler : sweep.fillers) {
      const auto run_of = [&filler](std::size_t length) {
        std::string run;
        while (run.size() < length) run += filler;
        run.resize(length);
        return run;
      };
      for (const char c : sweep.bytes) {
        const bool space = c == ' ' || (c >= '\t' && c <= '\r');
        if (number_characters.find(c) != std::string::npos) continue;  // a number's start
        for (const std::size_t run : sweep.runs) {
          for (const std::size_t window : sweep.windows) {
            const std::string input = run_of(run) + c + run_of(sweep.run_after) + "7x";
            const reading result = read_from(input, window);
            const std::string shown =
                std::string(sweep.what) + ": byte " +
                std::to_string(static_cast<unsigned char>(c)) + " after " + std::to_string(run) +
                " of filler " + std::to_string(filler[0]) + ", window " + std::to_string(window);
            if (space) {
              ASSERT_EQ(result.state, read_outcome::number) << shown;
              ASSERT_EQ(result.value, 7.0f) << shown;
              ASSERT_EQ(result.left, "x") << shown;
            } else {
              ASSERT_EQ(result.state, read_outcome::no_number) << shown;
              ASSERT_EQ(result.left, input.substr(run)) << shown;
            }
          }
        }
      }
    }
  }
}

// A read that finds a number leaves the source as it is after the number,
// even at the end of the input, so a loop of reads ends by the failing read
// that follows.
TEST(ReadLength, SuccessiveReadsEndAtTheEnd) {
  cm2m::testing::text_source source("1 -2.5\n3e1");
  std::vector<float> values;
  cm2m::length_read read{};
  for (int guard = 0; guard < 10; ++guard) {
    read = cm2m::read_length(source);
    if (read.outcome != cm2m::read_outcome::number) break;
    values.push_back(read.value);
  }
  EXPECT_EQ(values, (std::vector<float>{1.0f, -2.5f, 30.0f}));
  EXPECT_EQ(read.outcome, cm2m::read_outcome::no_number_at_end);
}

// Against an exact reference: decimal numbers of up to 19 digits (which the
// extended accumulator holds exactly) and scales up to 10^27 (which it holds
// exactly too) give the value rounded once to extended precision, then to
// float.
#if CM2M_EXACT_REFERENCE
TEST(ReadLength, MatchesExactReferenceForShortNumbers) {
  std::mt19937_64 next_random(20261222);
  for (int i = 0; i < 200000; ++i) {
    const std::size_t digit_count = 1 + next_random() % 19;
    std::string digits;
    for (std::size_t d = 0; d < digit_count; ++d)
      digits += static_cast<char>('0' + next_random() % 10);
    const std::size_t point = next_random() % (digit_count + 1);
    const int fraction_digits = static_cast<int>(digit_count - point);
    const int scale = static_cast<int>(next_random() % 55) - 27;
    const std::string input = digits.substr(0, point) + "." + digits.substr(point) + "e" +
                              std::to_string(scale + fraction_digits);

    std::string numerator = digits;
    std::string denominator = "1";
    if (scale >= 0) {
      numerator += std::string(static_cast<std::size_t>(scale), '0');
    } else {
      denominator += std::string(static_cast<std::size_t>(-scale), '0');
    }
    const cm2m::extended exact = cm2m::testing::reference_extended(numerator, denominator);
    const bool beyond_range = exact > cm2m::testing::reference_largest_float();
    const float expected = beyond_range ? FLT_MAX : cm2m::testing::reference_float(exact);

    const reading result = read_from(input);
    ASSERT_EQ(static_cast<int>(result.state), static_cast<int>(read_outcome::number)) << input;
    ASSERT_TRUE(cm2m::testing::same_float(result.value, expected))
        << input << ": read " << result.value << ", expected " << expected;
    ASSERT_EQ(result.limited, beyond_range) << input;
  }
}

// Mantissas longer than 64 bits hold: the accumulator rounds at each step,
// as checked against the same steps in exact arithmetic.
TEST(ReadLength, LongMantissasRoundAtEachStep) {
  // Around 2^64, where 64 bits stop holding the digits.
  std::vector<std::string> inputs = {"18446744073709551615", "18446744073709551616",
                                     "18446744073709551619", "184467440737095516159",
                                     "99999999999999999999", "1844674407370955161500001"};
  std::mt19937_64 next_random(4932);
  for (int i = 0; i < 20000; ++i) {
    const std::size_t digit_count = 19 + next_random() % 20;
    inputs.push_back(cm2m::testing::random_digits(next_random, digit_count));
  }
  for (const std::string& digits : inputs) {
    const float expected =
        cm2m::testing::reference_float(cm2m::testing::reference_accumulation(digits));
    const reading result = read_from(digits);
    ASSERT_TRUE(cm2m::testing::same_float(result.value, expected))
        << digits << ": read " << result.value << ", expected " << expected;
  }
}

#else
TEST(ReadLength, ExactReferenceNotOnThisTarget) {
  GTEST_SKIP() << cm2m::testing::no_exact_reference;
}
#endif  // CM2M_EXACT_REFERENCE

}  // namespace
