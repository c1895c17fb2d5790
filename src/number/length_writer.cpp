#include "number/length_writer.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "number/decimal_exponent.hpp"
#include "number/float_format.hpp"
#include "number/wide_integer.hpp"

namespace cm2m {
namespace {

constexpr std::uint64_t ten_to_the(int n) { return n == 0 ? 1 : 10 * ten_to_the(n - 1); }

// The digits after the point, in both forms.
constexpr int fraction_digits = 6;
// A value rounded at its sixth fractional digit is an integer, the value
// scaled by 10^6: its integer part is the quotient by scaled_one, its
// fraction digits the remainder.
constexpr std::uint64_t scaled_one = ten_to_the(fraction_digits);
// A mantissa of the exponent form, scaled so, is below this: one integer
// digit.
constexpr std::uint64_t mantissa_limit = ten_to_the(fraction_digits + 1);
// The plain form's bounds: 10^plain_lowest_exponent up to 2^24, below which
// every integer is a float.
constexpr int plain_lowest_exponent = -4;
constexpr auto plain_limit = static_cast<float>(float_format::significand_limit);

// The formatter's estimate of a decimal exponent holds for the binary
// exponent of every float's top bit.
static_assert(floor_log10_lowest_exponent <= float_format::lowest_exponent &&
                  float_format::highest_exponent + float_format::fraction_bits <=
                      floor_log10_highest_exponent,
              "floor_log10_of_power_of_two holds for every float");

// significand * 5^n, for a product the caller knows fits 128 bits.
uint128 times_power_of_five(std::uint32_t significand, int n) {
  constexpr std::uint64_t five_to_the_27th = 7450580596923828125;  // below 2^63
  uint128 product = significand;
  for (; n >= 27; n -= 27) product = multiply(product, five_to_the_27th);
  std::uint64_t rest = 1;
  for (; n > 0; --n) rest *= 5;
  return multiply(product, rest);
}

// floor(value / 5^n), by divisions by 5^13, the largest power below 2^32.
uint128 divide_by_power_of_five(uint128 value, int n) {
  constexpr std::uint32_t five_to_the_13th = 1220703125;
  std::uint32_t remainder = 0;
  for (; n >= 13; n -= 13) value = divide_small(value, five_to_the_13th, remainder);
  std::uint32_t rest = 1;
  for (; n > 0; --n) rest *= 5;
  return divide_small(value, rest, remainder);
}

// value * 10^k, split into its integer part and whether the fraction that
// remains is at least one half, the one fact half-up rounding needs. The
// integer part must be below 2^64; for the k the formatter asks for, it is
// below 10^8.
struct scaled_value {
  std::uint64_t integer;
  bool half_or_more;

  [[nodiscard]] std::uint64_t rounded_half_up() const { return integer + (half_or_more ? 1 : 0); }
};

scaled_value scaled_by_ten_to_the(float_parts value, int k) {
  // value * 10^k = significand * 5^k * 2^(exponent + k)
  const int binary_shift = value.exponent + k;
  if (k < 0) {
    // Only values from 2^24 up are scaled down. floor(2 * value * 10^k)
    // holds both answers: the integer part in its upper bits, and in its
    // lowest bit whether the fraction is at least one half. It is
    // floor(significand * 2^(exponent + k + 1) / 5^-k), and with k at most
    // -1 that shift is at most the value's own exponent: positive, and the
    // shifted significand is at most the value, below 2^128.
    const uint128 doubled = uint128{value.significand} << (binary_shift + 1);
    const uint128 twice = divide_by_power_of_five(doubled, -k);
    return {(twice >> 1).low, (twice.low & 1) != 0};
  }

  // significand * 5^k stays below 2^128 for every k asked for here: the
  // largest product, about 2^127.5, comes from the largest subnormal
  // (significand 2^23 - 1) scaled by 10^45 for its exponent estimate.
  const uint128 product = times_power_of_five(value.significand, k);
  if (binary_shift >= 0) return {(product << binary_shift).low, false};
  const int shift = -binary_shift;
  if (shift >= 128) return {0, false};  // the value is far below one half
  return {(product >> shift).low, ((product >> (shift - 1)).low & 1) != 0};
}

// Writes the word's letters; returns the end.
char* write_word(char* out, std::string_view word) {
  for (const char letter : word) *out++ = letter;
  return out;
}

// Writes the digits of n, most significant first; returns the end.
char* write_digits(char* out, std::uint32_t n, int min_digits = 1) {
  char reversed[10];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0 || count < min_digits);
  while (count > 0) *out++ = reversed[--count];
  return out;
}

// Writes "." and the six digits of fraction (below 10^6), without trailing
// zeros; nothing at all when fraction is zero.
char* write_fraction(char* out, std::uint32_t fraction) {
  if (fraction == 0) return out;
  int digits = fraction_digits;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --digits;
  }
  *out++ = '.';
  return write_digits(out, fraction, digits);
}

// The exponent form's exponent, floor(log10(value)), with the value scaled
// to its mantissa: value * 10^(fraction_digits - exponent), from 10^6 to
// below 10^7.
struct mantissa_and_exponent {
  scaled_value mantissa;
  int exponent;
};

mantissa_and_exponent exponent_form_of(float_parts value) {
  // floor(log2(value)) is the exponent of the significand's top bit; the
  // decimal exponent of that power of two is right or one short, and an
  // exact test on the scaled value settles it.
  const int binary_exponent = value.exponent + 63 - leading_zeros(value.significand);
  int exponent = floor_log10_of_power_of_two(binary_exponent);
  scaled_value mantissa = scaled_by_ten_to_the(value, fraction_digits - exponent);
  if (mantissa.integer >= mantissa_limit) {
    exponent += 1;
    mantissa = scaled_by_ten_to_the(value, fraction_digits - exponent);
  }
  return {mantissa, exponent};
}

char* write_plain(char* out, float_parts value) {
  const std::uint64_t rounded = scaled_by_ten_to_the(value, fraction_digits).rounded_half_up();
  out = write_digits(out, static_cast<std::uint32_t>(rounded / scaled_one));
  return write_fraction(out, static_cast<std::uint32_t>(rounded % scaled_one));
}

char* write_exponent_form(char* out, float_parts value) {
  const mantissa_and_exponent form = exponent_form_of(value);
  int exponent = form.exponent;
  std::uint64_t mantissa = form.mantissa.rounded_half_up();
  if (mantissa == mantissa_limit) {  // 9.9999995 and above rounds up to 10
    mantissa = scaled_one;
    exponent += 1;
  }
  out = write_digits(out, static_cast<std::uint32_t>(mantissa / scaled_one));
  out = write_fraction(out, static_cast<std::uint32_t>(mantissa % scaled_one));
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  return write_digits(out, static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent), 2);
}

// The plain form runs from 0.0001 inclusive to 2^24 exclusive. 0.0001 has no
// exact float, so the test is on value * 10^4 >= 1, exactly.
bool takes_plain_form(float magnitude, float_parts value) {
  return magnitude < plain_limit &&
         scaled_by_ten_to_the(value, -plain_lowest_exponent).integer >= 1;
}

}  // namespace

char* write_length(char* first, float value) {
  char* end = first;
  if (std::isnan(value)) return write_word(end, "nan");
  if (std::signbit(value) && value != 0) *end++ = '-';
  const float magnitude = std::fabs(value);
  if (std::isinf(magnitude)) return write_word(end, "inf");
  if (magnitude == 0) {
    *end++ = '0';
    return end;
  }
  const float_parts exact = parts_of(magnitude);
  return takes_plain_form(magnitude, exact) ? write_plain(end, exact)
                                            : write_exponent_form(end, exact);
}

}  // namespace cm2m
