#include "length_reader.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "length_stream.hpp"

#if CM2M_EXACT_REFERENCE
#include "exact_reference.hpp"  // GMP, which the Windows cross build does without
#endif

namespace {

constexpr float untouched = -12345.0f;  // what the destination holds before a read

enum class outcome { good, failed, failed_at_end };

struct read_case {
  std::string input;
  outcome state;
  float value;  // expected value, or untouched after a failure
  bool limited;
  std::string left;  // what stays unread
};

struct read_result {
  outcome state;
  float value;
  bool limited;
  std::string left;
};

outcome state_of(const std::istream& in) {
  if (in.bad()) return outcome::failed;  // never expected; shows up as a mismatch
  if (in.fail()) return in.eof() ? outcome::failed_at_end : outcome::failed;
  EXPECT_FALSE(in.eof()) << "eofbit without failbit";
  return outcome::good;
}

read_result read_from(const std::string& input) {
  std::istringstream in(input);
  float value = untouched;
  bool limited = false;
  cm2m::read_length(in, value, limited);
  const outcome state = state_of(in);
  std::string left{std::istreambuf_iterator<char>(in.rdbuf()), std::istreambuf_iterator<char>()};
  return {state, value, limited, left};
}

bool same_float(float a, float b) {
  std::uint32_t a_bits = 0;
  std::uint32_t b_bits = 0;
  std::memcpy(&a_bits, &a, sizeof a);
  std::memcpy(&b_bits, &b, sizeof b);
  return a_bits == b_bits;
}

void expect_reads(const std::vector<read_case>& cases) {
  for (const auto& c : cases) {
    const read_result result = read_from(c.input);
    const std::string shown = "input \"" + c.input.substr(0, 60) + "\"";
    EXPECT_EQ(static_cast<int>(result.state), static_cast<int>(c.state)) << shown;
    EXPECT_TRUE(same_float(result.value, c.value))
        << shown << ": read " << result.value << ", expected " << c.value;
    EXPECT_EQ(result.limited, c.limited) << shown;
    EXPECT_EQ(result.left, c.left) << shown;
  }
}

TEST(ReadLength, Grammar) {
  expect_reads({
      {"42", outcome::good, 42.0f, false, ""},
      {" \t\n\v\f\r42", outcome::good, 42.0f, false, ""},
      {"\n\n   42\n", outcome::good, 42.0f, false, "\n"},
      {"150\r\n", outcome::good, 150.0f, false, "\r\n"},
      {"12abc", outcome::good, 12.0f, false, "abc"},
      {"5.", outcome::good, 5.0f, false, ""},
      {".5", outcome::good, 0.5f, false, ""},
      {"+7", outcome::good, 7.0f, false, ""},
      {"-3.5e2", outcome::good, -350.0f, false, ""},
      {"1E2", outcome::good, 100.0f, false, ""},
      {"3e2", outcome::good, 300.0f, false, ""},
      {"3e+2x", outcome::good, 300.0f, false, "x"},
      {"2.5e-1", outcome::good, 0.25f, false, ""},
      {"007", outcome::good, 7.0f, false, ""},
      {"1.5.5", outcome::good, 1.5f, false, ".5"},
      {"1e2e3", outcome::good, 100.0f, false, "e3"},
      {"-0", outcome::good, -0.0f, false, ""},
      {"0.01", outcome::good, 0.01f, false, ""},
      {"99.9999999", outcome::good, 100.0f, false, ""},
      {"2.54 cm", outcome::good, 2.54f, false, " cm"},
  });
}

// What is consumed before a failure stays consumed; the destination is not
// written; the end of input is reported with failbit.
TEST(ReadLength, Failures) {
  expect_reads({
      {"", outcome::failed_at_end, untouched, false, ""},
      {" \n\t ", outcome::failed_at_end, untouched, false, ""},
      {"abc", outcome::failed, untouched, false, "abc"},
      {"e5", outcome::failed, untouched, false, "e5"},
      {"-", outcome::failed_at_end, untouched, false, ""},
      {".", outcome::failed_at_end, untouched, false, ""},
      {"-x", outcome::failed, untouched, false, "x"},
      {"+-1", outcome::failed, untouched, false, "-1"},
      {"-.e1", outcome::failed, untouched, false, "e1"},
      {"..5", outcome::failed, untouched, false, ".5"},
      {"1e", outcome::failed_at_end, untouched, false, ""},
      {"1e+", outcome::failed_at_end, untouched, false, ""},
      {"1ex", outcome::failed, untouched, false, "x"},
      {"1e+x", outcome::failed, untouched, false, "x"},
      {"1e-\n", outcome::failed, untouched, false, "\n"},
  });
}

TEST(ReadLength, RangeLimits) {
  expect_reads({
      {"1e40", outcome::good, FLT_MAX, true, ""},
      {"-1e40", outcome::good, -FLT_MAX, true, ""},
      {"3.4028235e38", outcome::good, FLT_MAX, true, ""},
      {"3.4028234e38", outcome::good, FLT_MAX, false, ""},
      {"1e4933", outcome::good, FLT_MAX, true, ""},
      {"1e-50", outcome::good, 0.0f, false, ""},
      {"-1e-50", outcome::good, -0.0f, false, ""},
      {"1e-400", outcome::good, 0.0f, false, ""},
      {"0e-400", outcome::good, 0.0f, false, ""},
      {"0e400000", outcome::good, 0.0f, false, ""},
      {"1e-40", outcome::good, 1e-40f, false, ""},
      {"1.401298e-45", outcome::good, std::numeric_limits<float>::denorm_min(), false, ""},
      {"7.0065e-46", outcome::good, std::numeric_limits<float>::denorm_min(), false, ""},
      {"7.006e-46", outcome::good, 0.0f, false, ""},
      {"1.17549435e-38", outcome::good, FLT_MIN, false, ""},
  });
}

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

// Digit strings far longer than any value needs.
TEST(ReadLength, LongDigitStrings) {
  expect_reads({
      // Exponent digits past the cap are consumed and ignored; leading zeros
      // are not counted against it.
      {"1e" + repeated('0', 100000) + "1x", outcome::good, 10.0f, false, "x"},
      {"1e" + repeated('9', 100000) + "x", outcome::good, FLT_MAX, true, "x"},
      {"1e-" + repeated('9', 100000), outcome::good, 0.0f, false, ""},
      {"0e" + repeated('9', 1000), outcome::good, 0.0f, false, ""},
      // Leading zeros of a fraction lower the scale but leave the digits.
      {"0." + repeated('0', 10000) + "1e10010", outcome::good, 1e9f, false, ""},
      // A mantissa of thousands of digits still meets its exponent.
      {"1" + repeated('0', 4900) + "e-4900", outcome::good, 1.0f, false, ""},
      {"1" + repeated('0', 4932) + "e-4933", outcome::good, 0.1f, false, ""},
      {"-" + repeated('0', 6000) + "25e-1", outcome::good, -2.5f, false, ""},
      // A mantissa past the accumulator's range is taken as too large.
      {"1" + repeated('0', 5000), outcome::good, FLT_MAX, true, ""},
      {"-" + repeated('9', 5000) + "e-5000", outcome::good, -FLT_MAX, true, ""},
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
          EXPECT_TRUE(result.state == outcome::good && result.value == 7.0f) << shown;
        } else {
          EXPECT_TRUE(result.state == outcome::failed && result.left[0] == c) << shown;
        }
      }
    }
  }
}

// A stream that hands out its text a few characters at a time, as a pipe
// may: runs of white space then span many refills of its buffer.
class chunked_input : public std::streambuf {
 public:
  chunked_input(std::string text, std::size_t chunk) : text_(std::move(text)), chunk_(chunk) {
    setg(text_.data(), text_.data(), text_.data());
  }

 protected:
  int_type underflow() override {
    char* const end = text_.data() + text_.size();
    if (egptr() == end) return traits_type::eof();
    setg(egptr(), egptr(), std::min(egptr() + chunk_, end));
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string text_;
  std::size_t chunk_;
};

TEST(ReadLength, LongWhiteSpaceAcrossBufferRefills) {
  for (const std::size_t chunk :
       std::vector<std::size_t>{1, 2, 7, 8, 9, 1000, 1024, 1025, 100000}) {
    for (const std::size_t spaces : std::vector<std::size_t>{17, 1023, 1024, 1025, 5000}) {
      std::string text(spaces, ' ');
      for (std::size_t i = 0; i < spaces; i += 3) text[i] = "\n\t\r"[i % 2];
      chunked_input source(text + "42x", chunk);
      std::istream in(&source);
      float value = untouched;
      EXPECT_TRUE(cm2m::read_length(in, value)) << chunk << " " << spaces;
      EXPECT_EQ(value, 42.0f) << chunk << " " << spaces;
      EXPECT_EQ(in.get(), 'x') << chunk << " " << spaces;
    }
  }
}

// A stream that is not good is left exactly as it is.
TEST(ReadLength, StreamNotGoodIsLeftAlone) {
  for (auto bits : {std::ios::failbit, std::ios::eofbit, std::ios::badbit}) {
    std::istringstream in("42");
    in.setstate(bits);
    float value = untouched;
    cm2m::read_length(in, value);
    EXPECT_EQ(in.rdstate(), bits);
    EXPECT_TRUE(same_float(value, untouched));
    in.clear();
    EXPECT_EQ(in.peek(), '4');
  }
}

// Success leaves the stream good even at the end of input, so a loop of
// reads ends by the failing read that follows.
TEST(ReadLength, SuccessiveReadsEndAtTheEnd) {
  std::istringstream in("1 -2.5\n3e1");
  std::vector<float> values;
  float value = 0;
  for (int guard = 0; guard < 10 && cm2m::read_length(in, value); ++guard) values.push_back(value);
  EXPECT_EQ(values, (std::vector<float>{1.0f, -2.5f, 30.0f}));
  EXPECT_TRUE(in.fail() && in.eof());
}

// The tied output stream is flushed before anything is read, so a prompt
// without a line end is out before the program waits for input.
TEST(ReadLength, FlushesTheTiedStreamFirst) {
  struct recording_buffer : std::stringbuf {
    int syncs = 0;
    int sync() override {
      ++syncs;
      return 0;
    }
  } prompt_buffer;
  std::ostream prompt(&prompt_buffer);
  std::istringstream in("5");
  in.tie(&prompt);
  float value = 0;
  cm2m::read_length(in, value);
  EXPECT_EQ(prompt_buffer.syncs, 1);
}

TEST(ReadLength, TwoArgumentFormReadsTheSame) {
  std::istringstream in("1e40");
  float value = 0;
  cm2m::read_length(in, value);
  EXPECT_EQ(value, FLT_MAX);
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
    const bool beyond_range =
        exact > cm2m::testing::reference_extended("340282346638528859811704183484516925440", "1");
    const float expected = beyond_range ? FLT_MAX : cm2m::testing::reference_float(exact);

    const read_result result = read_from(input);
    ASSERT_EQ(static_cast<int>(result.state), static_cast<int>(outcome::good)) << input;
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
