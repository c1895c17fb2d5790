// Fuzzing the reader: any bytes at all, read as one length.
//
// Checked on every input: a successful read gives a finite value within the
// float range, with the input taken just up to the end of the number; the
// number is found by a scanner of its own here, written against the accepted
// text rather than the reader's code. A failed read says whether it stopped
// at the end. Numbers of up to 19 significant digits and a small scale must
// also read as the reader's rule defines them, checked against GMP: the
// exact value rounded once to extended precision, then to float. That is
// not always the float nearest the exact value (strtof's), as the first
// rounding can land on a midpoint between floats. The input is
// handed to the reader in windows of a size that follows from its length,
// so that their edges fall anywhere.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exact_reference.hpp"
#include "float_bits.hpp"
#include "number/float_format.hpp"
#include "number/length_reader.hpp"
#include "text_source.hpp"

namespace {

bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The parts of the number at the start of the input, if one is there.
struct scanned_number {
  bool found = false;
  std::size_t end = 0;  // just after the number
  bool negative = false;
  std::string digits;      // mantissa digits, leading zeros dropped
  std::int64_t scale = 0;  // power of ten the digits are multiplied by
};

scanned_number scan(const std::string& text) {
  scanned_number number;
  std::size_t i = 0;
  const auto at = [&text](std::size_t position) -> unsigned char {
    return position < text.size() ? static_cast<unsigned char>(text[position]) : 0;
  };
  while (is_space(at(i))) ++i;
  if (at(i) == '+' || at(i) == '-') number.negative = at(i++) == '-';
  std::size_t digit_count = 0;
  const auto take_digit = [&](bool fraction) {
    if (!number.digits.empty() || at(i) != '0') number.digits += static_cast<char>(at(i));
    if (fraction) --number.scale;
    ++digit_count;
    ++i;
  };
  while (is_digit(at(i))) take_digit(false);
  if (at(i) == '.') {
    ++i;
    while (is_digit(at(i))) take_digit(true);
  }
  if (digit_count == 0) return number;
  if (at(i) == 'e' || at(i) == 'E') {
    ++i;
    bool negative_exponent = false;
    if (at(i) == '+' || at(i) == '-') negative_exponent = at(i++) == '-';
    if (!is_digit(at(i))) return number;
    std::int64_t exponent = 0;
    for (; is_digit(at(i)); ++i) {
      if (exponent < 1000000) exponent = exponent * 10 + (at(i) - '0');
    }
    number.scale += negative_exponent ? -exponent : exponent;
  }
  number.found = true;
  number.end = i;
  return number;
}

// The correctly rounded float for digits * 10^scale, for up to 19 digits and
// |scale| <= 27, where the reader's one extended-precision step is exact
// apart from its single rounding.
float expected_value(const scanned_number& number) {
  std::string power = "1" + std::string(static_cast<std::size_t>(std::llabs(number.scale)), '0');
  const cm2m::extended magnitude =
      number.scale >= 0 ? cm2m::testing::reference_extended(number.digits + power.substr(1), "1")
                        : cm2m::testing::reference_extended(number.digits, power);
  const float result = magnitude > cm2m::testing::reference_largest_float()
                           ? FLT_MAX
                           : cm2m::testing::reference_float(magnitude);
  return number.negative ? -result : result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  cm2m::testing::text_source source(text, size % 2 == 0 ? std::string::npos : 1 + size % 13);
  const cm2m::length_read read = cm2m::read_length(source);
  const float value = read.value;
  const bool limited = read.limited;

  const scanned_number number = scan(text);
  if ((read.outcome == cm2m::read_outcome::number) != number.found) std::abort();
  if (!number.found) {
    // It stopped at the end exactly when nothing is left unread.
    if ((read.outcome == cm2m::read_outcome::no_number_at_end) != source.rest().empty()) {
      std::abort();
    }
    return 0;
  }
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) std::abort();
  if (size - source.rest().size() != number.end) std::abort();
  if (limited && std::fabs(value) != FLT_MAX) std::abort();

  if (number.digits.empty()) {
    if (value != 0 || std::signbit(value) != number.negative) std::abort();
  } else if (number.digits.size() <= 19 && std::llabs(number.scale) <= 27) {
    if (!cm2m::testing::same_float(value, expected_value(number))) std::abort();
  }
  return 0;
}
