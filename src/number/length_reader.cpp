#include "number/length_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "number/decimal_number.hpp"

namespace cm2m {
namespace {

// \t \n \v \f \r are the codes 9 to 13.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether all eight bytes of a word are white space, tested on the whole
// word at once. Each byte is first checked to be below 0x80; below that, the
// per-byte sums here never carry into the next byte, and their top bits say
// b >= 9, b >= 14 and b != 0x20.
bool eight_spaces(std::uint64_t word) {
  constexpr std::uint64_t bytes = 0x0101010101010101;
  constexpr std::uint64_t top_bits = bytes * 0x80;
  if ((word & top_bits) != 0) return false;
  const std::uint64_t at_least_9 = word + bytes * (0x80 - 9);
  const std::uint64_t at_least_14 = word + bytes * (0x80 - 14);
  const std::uint64_t not_blank = (word ^ bytes * 0x20) + bytes * 0x7f;
  const std::uint64_t space = ((at_least_9 & ~at_least_14) | ~not_blank) & top_bits;
  return space == top_bits;
}

std::size_t count_leading_spaces(const char* text, std::size_t size) {
  std::size_t count = 0;
  for (; count + 8 <= size; count += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text + count, sizeof word);
    if (!eight_spaces(word)) break;
  }
  while (count < size && is_space(text[count])) ++count;
  return count;
}

// Skips white space and returns the byte after it, not taken. The first few
// are skipped one at a time, which suits the little space before a typed
// number; a longer run is skipped a word at a time through the bytes the
// source holds.
int skip_space(byte_source& input) {
  constexpr int bytes_one_at_a_time = 16;
  int c = input.peek();
  for (int i = 0; i < bytes_one_at_a_time; ++i) {
    if (!is_space(c)) return c;
    input.take();
    c = input.peek();
  }
  for (;;) {
    if (!is_space(c)) return c;
    const std::size_t held = input.held_count();
    const std::size_t spaces = count_leading_spaces(input.held_begin(), held);
    input.take(spaces);
    c = input.peek();  // past the held bytes, this refills the source
  }
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int digit_value(int c) { return c - '0'; }

}  // namespace

length_read read_length(byte_source& input) {
  const auto fail = [](int stopped_at) {
    return length_read{stopped_at == byte_source::end_of_input ? read_outcome::no_number_at_end
                                                               : read_outcome::no_number,
                       0.0f, false};
  };
  const auto next = [&input] {
    input.take();
    return input.peek();
  };

  int c = skip_space(input);
  if (c == byte_source::end_of_input) return fail(c);

  decimal_number number;
  number.negative = c == '-';
  if (c == '+' || c == '-') c = next();

  digit_accumulator mantissa;
  bool any_digit = false;
  for (; is_digit(c); c = next()) {
    if (!mantissa.add(digit_value(c))) number.exponent += 1;
    any_digit = true;
  }
  if (c == '.') {
    for (c = next(); is_digit(c); c = next()) {
      if (mantissa.add(digit_value(c))) number.exponent -= 1;
      any_digit = true;
    }
  }
  if (!any_digit) return fail(c);

  if (c == 'e' || c == 'E') {
    c = next();
    const bool negative_exponent = c == '-';
    if (c == '+' || c == '-') c = next();
    if (!is_digit(c)) return fail(c);
    std::int64_t written_exponent = 0;
    for (; is_digit(c); c = next()) {
      if (written_exponent < written_exponent_cap / 10) {
        written_exponent = written_exponent * 10 + digit_value(c);
      }
    }
    number.exponent += negative_exponent ? -written_exponent : written_exponent;
  }
  number.mantissa = mantissa.value();

  const float_conversion converted = to_limited_float(number);
  return {read_outcome::number, converted.value, converted.limited};
}

}  // namespace cm2m
