#include "length_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <streambuf>

#include "length_conversion.hpp"

namespace cm2m {
namespace {

using traits = std::char_traits<char>;

// The exponent digits stop counting once the exponent reaches this value:
// far past the point where every value has overflowed or underflowed.
constexpr std::int32_t exponent_cap = 49320;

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

std::streamsize count_leading_spaces(const char* text, std::streamsize size) {
  std::streamsize count = 0;
  for (; count + 8 <= size; count += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text + count, sizeof word);
    if (!eight_spaces(word)) break;
  }
  while (count < size && is_space(text[count])) ++count;
  return count;
}

// Skips white space and returns the character after it, unread. The first
// few are skipped one at a time, which suits the little space before a
// typed number. A longer run is skipped in blocks copied out of the stream's
// buffer, since a loop per character is bound by the buffer's position
// update for each one. Only characters the buffer already holds are copied,
// so those after the run can be put back: a buffer takes back characters it
// still holds.
int skip_space(std::streambuf& input) {
  constexpr int characters_one_at_a_time = 16;
  int c = input.sgetc();
  for (int i = 0; i < characters_one_at_a_time; ++i) {
    if (!is_space(c)) return c;
    c = input.snextc();
  }
  char block[1024];
  for (;;) {
    const std::streamsize held = input.in_avail();
    if (held <= 0) {
      // Nothing is buffered: one character at a time refills the buffer or
      // meets the end of the input.
      c = input.sgetc();
      if (!is_space(c)) return c;
      input.sbumpc();
      continue;
    }
    const std::streamsize taken = input.sgetn(block, std::min<std::streamsize>(held, sizeof block));
    const std::streamsize spaces = count_leading_spaces(block, taken);
    if (spaces < taken) {
      for (std::streamsize i = taken; i > spaces; --i) input.sputbackc(block[i - 1]);
      return input.sgetc();
    }
  }
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int digit_value(int c) { return c - '0'; }

}  // namespace

std::istream& read_length(std::istream& in, float& value, bool& limited) {
  limited = false;
  if (!in.good()) return in;
  if (in.tie() != nullptr) in.tie()->flush();

  std::streambuf& input = *in.rdbuf();
  const auto fail = [&in](int stopped_at) -> std::istream& {
    in.setstate(traits::eq_int_type(stopped_at, traits::eof())
                    ? std::ios::failbit | std::ios::eofbit
                    : std::ios::failbit);
    return in;
  };

  int c = skip_space(input);
  if (traits::eq_int_type(c, traits::eof())) return fail(c);

  decimal_length number;
  number.negative = c == '-';
  if (c == '+' || c == '-') c = input.snextc();

  digit_accumulator digits;
  bool any_digit = false;
  for (; is_digit(c); c = input.snextc()) {
    digits.add(digit_value(c));
    any_digit = true;
  }
  if (c == '.') {
    for (c = input.snextc(); is_digit(c); c = input.snextc()) {
      digits.add(digit_value(c));
      number.scale -= 1;
      any_digit = true;
    }
  }
  if (!any_digit) return fail(c);

  if (c == 'e' || c == 'E') {
    c = input.snextc();
    const bool negative_exponent = c == '-';
    if (c == '+' || c == '-') c = input.snextc();
    if (!is_digit(c)) return fail(c);
    std::int32_t exponent = 0;
    for (; is_digit(c); c = input.snextc()) {
      if (exponent < exponent_cap) exponent = exponent * 10 + digit_value(c);
    }
    number.scale += negative_exponent ? -exponent : exponent;
  }
  number.digits = digits.value();

  const converted_length converted = convert_length(number);
  value = converted.value;
  limited = converted.limited;
  return in;
}

std::istream& read_length(std::istream& in, float& value) {
  bool limited = false;
  return read_length(in, value, limited);
}

}  // namespace cm2m
