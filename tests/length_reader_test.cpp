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

#include "number/float_format.hpp"
#include "text_source.hpp"

#if CM2M_EXACT_REFERENCE
#include "exact_reference.hpp"  // GMP, which the Windows cross build does without
#endif

namespace {

using cm2m::read_outcome;

struct read_case {
  std::string input;
  read_outcome state;
  float value;  // expected value: 0 after a failure
  bool limited;
  std::string left;  // what stays unread
};

struct read_result {
  read_outcome state;
  float value;
  bool limited;
  std::string left;
};

// The input held a window of the given size at a time.
read_result read_from(const std::string& input, std::size_t window = std::string::npos) {
  cm2m::testing::text_source source(input, window);
  const cm2m::length_read read = cm2m::read_length(source);
  return {read.outcome, read.value, read.limited, std::string(source.rest())};
}

bool same_float(float a, float b) { return cm2m::bits_of(a) == cm2m::bits_of(b); }

void expect_reads(const std::vector<read_case>& cases) {
  for (const auto& c : cases) {
    const read_result result = read_from(c.input);
    const std::string shown = "input \"" + c.input.substr(0, 60) + "\"";
    EXPECT_EQ(result.state, c.state) << shown;
    EXPECT_TRUE(same_float(result.value, c.value))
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

// Long runs of white space are skipped a word at a time. Every byte value,
// at every position of the words around it, must end the run exactly when
// it is not one of the six white-space characters: 0x89 and 0xa0 (white space
// plus a top bit), 0x08, 0x0e, 0x1f and 0x21 (neighbours) included.
TEST(ReadLength, LongWhiteSpaceEndsAtTheFirstOtherByte) {
  const std::string fillers[] = {" ", "\t", "\n", "\v", "\f", "\r", " \t\n\v\f\r\r\n"};
  const std::string number_characters = "+-.0123456789";
  for (const std::string& filler : fillers) {
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      const bool space = c == ' ' || (c >= '\t' && c <= '\r');
      if (!space && number_characters.find(c) != std::string::npos) continue;
      for (std::size_t before = 0; before < 48; ++before) {
        std::string input;
        while (input.size() < before) input += filler;
        input.resize(before);
        input += c;
        input += std::string(9, ' ') + "7";
        const read_result result = read_from(input);
        const std::string shown = "byte " + std::to_string(byte) + " after " +
                                  std::to_string(before) + " of filler " +
                                  std::to_string(filler[0]);
        if (space) {
          EXPECT_TRUE(result.state == read_outcome::number && result.value == 7.0f) << shown;
        } else {
          EXPECT_TRUE(result.state == read_outcome::no_number && result.left[0] == c) << shown;
        }
      }
    }
  }
}

// A byte that is not white space, inside a run that goes on after it: the
// word that holds it is white space on both sides of it.
TEST(ReadLength, OtherByteInsideALongRunEndsIt) {
  for (const char filler : {'\t', ' ', '\n', '\r'}) {
    for (const char c : {'_', 'A', '\0', '\x7f', '\x80', '\xa0', '\x89'}) {
      for (std::size_t before = 0; before < 80; ++before) {
        const std::string input = std::string(before, filler) + c + std::string(40, filler) + "7";
        const read_result result = read_from(input);
        const std::string shown = "byte " + std::to_string(static_cast<unsigned char>(c)) +
                                  " after " + std::to_string(before) + " of " +
                                  std::to_string(filler);
        EXPECT_EQ(static_cast<int>(result.state), static_cast<int>(read_outcome::no_number))
            << shown;
        EXPECT_EQ(result.left, input.substr(before)) << shown;
      }
    }
  }
}

// Input handed out a few characters at a time, as a pipe may: runs of white
// space then span many windows.
TEST(ReadLength, LongWhiteSpaceAcrossWindows) {
  for (const std::size_t window :
       std::vector<std::size_t>{1, 2, 7, 8, 9, 1000, 1024, 1025, 100000}) {
    for (const std::size_t spaces : std::vector<std::size_t>{17, 1023, 1024, 1025, 5000}) {
      std::string text(spaces, ' ');
      for (std::size_t i = 0; i < spaces; i += 3) text[i] = "\n\t\r"[i % 2];
      const read_result result = read_from(text + "42x", window);
      EXPECT_EQ(static_cast<int>(result.state), static_cast<int>(read_outcome::number))
          << window << " " << spaces;
      EXPECT_EQ(result.value, 42.0f) << window << " " << spaces;
      EXPECT_EQ(result.left, "x") << window << " " << spaces;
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

    const read_result result = read_from(input);
    ASSERT_EQ(static_cast<int>(result.state), static_cast<int>(read_outcome::number)) << input;
    ASSERT_TRUE(same_float(result.value, expected))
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
    std::string digits(1, static_cast<char>('1' + next_random() % 9));
    const std::size_t digit_count = 19 + next_random() % 20;
    while (digits.size() < digit_count) digits += static_cast<char>('0' + next_random() % 10);
    inputs.push_back(digits);
  }
  for (const std::string& digits : inputs) {
    const float expected =
        cm2m::testing::reference_float(cm2m::testing::reference_accumulation(digits));
    const read_result result = read_from(digits);
    ASSERT_TRUE(same_float(result.value, expected))
        << digits << ": read " << result.value << ", expected " << expected;
  }
}

#endif  // CM2M_EXACT_REFERENCE

}  // namespace
