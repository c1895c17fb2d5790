#include "length_reader.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <streambuf>

#include "power_of_ten.hpp"

namespace cm2m {
namespace {

// The reader's results are those of the x87 extended format: accumulation
// and scaling rounded to 64 significant bits. A long double of 53 bits (as
// with MSVC) would lose digits that decide the float.
#if LDBL_MANT_DIG < 64
#error "cm2m needs a long double with at least a 64-bit significand (x87 extended)"
#endif

using traits = std::char_traits<char>;

// The exponent digits stop counting once the exponent reaches this value and
// the scale is kept within ten times it: either is far past the point where
// every value has overflowed or underflowed the extended range.
constexpr std::int32_t exponent_cap = 49320;
constexpr std::int64_t scale_cap = 493200;

// The largest power of ten a long double holds. A negative scale beyond it
// is applied in two steps, so that an accumulator of thousands of digits can
// still meet an exponent of similar size and give a value in range.
constexpr int largest_finite_power = 4932;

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

// The mantissa's digits, accumulated as value * 10 + digit at extended
// precision, each step rounded. While the value fits in 64 bits an integer
// holds it: the extended format's 64-bit significand holds those values
// exactly too, so the result is the same, only faster.
class digit_accumulator {
 public:
  void add(int digit) {
    if (!extended_) {
      if (exact_ <= (UINT64_MAX - 9) / 10) {
        exact_ = exact_ * 10 + static_cast<std::uint64_t>(digit);
        return;
      }
      extended_ = true;
      value_ = static_cast<long double>(exact_);
    }
    value_ = value_ * 10 + digit;
  }

  [[nodiscard]] long double value() const {
    return extended_ ? value_ : static_cast<long double>(exact_);
  }

 private:
  std::uint64_t exact_ = 0;
  long double value_ = 0;
  bool extended_ = false;
};

// accumulator * 10^scale at extended precision.
long double scale_by_power_of_ten(long double accumulator, std::int64_t scale) {
  if (accumulator == 0 || scale == 0) return accumulator;
  if (scale > 0) return accumulator * power_of_ten(static_cast<int>(scale));
  std::int64_t magnitude = -scale;
  if (magnitude > largest_finite_power) {
    accumulator /= power_of_ten(largest_finite_power);
    magnitude -= largest_finite_power;
  }
  return accumulator / power_of_ten(static_cast<int>(magnitude));
}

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

  const bool negative = c == '-';
  if (c == '+' || c == '-') c = input.snextc();

  digit_accumulator digits;
  // A fraction of more than 2^31 digits (possible with redirected input)
  // holds the scale at its lowest value instead of wrapping it around.
  std::int64_t scale = 0;
  bool any_digit = false;
  for (; is_digit(c); c = input.snextc()) {
    digits.add(digit_value(c));
    any_digit = true;
  }
  if (c == '.') {
    for (c = input.snextc(); is_digit(c); c = input.snextc()) {
      digits.add(digit_value(c));
      if (scale > INT32_MIN) scale -= 1;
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
    scale += negative_exponent ? -exponent : exponent;
    if (scale > scale_cap) scale = scale_cap;
    if (scale < -scale_cap) scale = -scale_cap;
  }

  // An accumulator past the extended range has lost the number's digits;
  // the number is taken as too large, like any other value beyond range.
  const long double accumulator = digits.value();
  long double magnitude =
      std::isinf(accumulator) ? accumulator : scale_by_power_of_ten(accumulator, scale);
  if (magnitude > FLT_MAX) {
    magnitude = FLT_MAX;
    limited = true;
  }
  const auto result = static_cast<float>(magnitude);
  value = negative ? -result : result;
  return in;
}

std::istream& read_length(std::istream& in, float& value) {
  bool limited = false;
  return read_length(in, value, limited);
}

}  // namespace cm2m
