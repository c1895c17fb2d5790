/*
 * Computes expected results from exact GMP integers and rationals, so that rounding happens just
 * where a helper does it deliberately. Float and extended inputs are first turned into rationals
 * without loss. Text results are then scaled by a power of ten and rounded half up to an integer,
 * whose digits are laid out around the point. Binary results go through round_to_binary, which
 * rounds once, ties to even, at the width and lowest exponent of the target format.
 */
#include "exact_reference.hpp"

#include <gmp.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace cm2m::testing {
namespace {

// RAII holders for GMP values.
struct integer {
  mpz_t z;
  integer() { mpz_init(z); }
  explicit integer(unsigned long n) { mpz_init_set_ui(z, n); }
  // An mpz_t points to memory that the destructor frees, so a copied holder would free it twice.
  // The same holds for rational.
  integer(const integer&) = delete;
  integer& operator=(const integer&) = delete;
  ~integer() { mpz_clear(z); }
};

struct rational {
  mpq_t q;
  // mpq_init sets the value to 0, which reference_accumulation relies on as its starting value.
  rational() { mpq_init(q); }
  rational(const rational&) = delete;
  rational& operator=(const rational&) = delete;
  ~rational() { mpq_clear(q); }
};

// |value| exactly; mpq_set_d is exact for every finite double.
void set_magnitude(rational& out, float value) {
  mpq_set_d(out.q, std::fabs(static_cast<double>(value)));
}

// 10^n as a rational, for any sign of n.
void set_power_of_ten(rational& out, long n) {
  integer power;
  mpz_ui_pow_ui(power.z, 10, static_cast<unsigned long>(n < 0 ? -n : n));
  mpq_set_z(out.q, power.z);
  // The power is never zero, so it can be inverted: n = -4 gives 10000 and then 1/10000.
  if (n < 0) mpq_inv(out.q, out.q);
}

// floor(x + 1/2) for x >= 0.
void round_half_up(integer& out, const rational& x) {
  rational shifted;
  rational half;
  mpq_set_ui(half.q, 1, 2);
  mpq_add(shifted.q, x.q, half.q);
  // Numerator over denominator, rounded down: 5/2 becomes 3 and gives 3, while 12/5 becomes 29/10
  // and gives 2.
  mpz_fdiv_q(out.z, mpq_numref(shifted.q), mpq_denref(shifted.q));
}

std::string to_decimal(const integer& n) {
  // mpz_sizeinbase may be one too high in base 10, and mpz_get_str needs room for a sign and the
  // final null. The resize below cuts off what was not used.
  std::string text(mpz_sizeinbase(n.z, 10) + 2, '\0');
  mpz_get_str(text.data(), 10, n.z);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// "digits" split into integer digits and six fractional digits, trimmed.
std::string with_six_places(const std::string& digits) {
  // At least seven digits leave one before the point: "1500" becomes "0001500" and then "0.0015".
  std::string padded = std::string(digits.size() < 7 ? 7 - digits.size() : 0, '0') + digits;
  std::string whole = padded.substr(0, padded.size() - 6);
  std::string fraction = padded.substr(padded.size() - 6);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? whole : whole + "." + fraction;
}

// The exponent X with 10^X <= magnitude < 10^(X+1).
long decimal_exponent(const rational& magnitude) {
  // The logarithm is only a first guess, which may be off near a power of ten; the exact
  // comparisons below correct it. The magnitude must be above zero.
  long exponent = static_cast<long>(std::floor(std::log10(mpq_get_d(magnitude.q))));
  rational power;
  for (;;) {
    set_power_of_ten(power, exponent);
    if (mpq_cmp(magnitude.q, power.q) < 0) {
      --exponent;
      continue;
    }
    set_power_of_ten(power, exponent + 1);
    if (mpq_cmp(magnitude.q, power.q) >= 0) {
      ++exponent;
      continue;
    }
    return exponent;
  }
}

// value > 0 rounded to nearest, ties to even, to kept * 2^e with kept below
// 2^bits, the exponent kept at lowest_exponent or above (gradual underflow).
// kept may come out as 2^bits, which the caller's format still holds.
struct rounded_binary {
  unsigned long long kept;
  long exponent;
};

// The bit lengths give a first e that leaves value / 2^e between 2^(bits-1) and 2^(bits+1), so at
// most one step up follows unless the lowest exponent takes over. With bits = 3, the value 11
// starts at e = 0, moves to e = 1 as 11 is not below 8, and leaves 5 and a half, which rounds to
// the even 6: 6 * 2^1 = 12.
rounded_binary round_to_binary(const rational& value, int bits, long lowest_exponent) {
  // Find e with 2^(bits-1) <= value / 2^e < 2^bits, or the lowest exponent.
  long e = static_cast<long>(mpz_sizeinbase(mpq_numref(value.q), 2)) -
           static_cast<long>(mpz_sizeinbase(mpq_denref(value.q), 2)) - bits;
  rational scaled;
  integer kept;
  integer lower;
  integer upper;
  mpz_ui_pow_ui(lower.z, 2, static_cast<unsigned long>(bits - 1));
  mpz_ui_pow_ui(upper.z, 2, static_cast<unsigned long>(bits));
  for (;;) {
    if (e < lowest_exponent) e = lowest_exponent;
    if (e >= 0) {
      mpq_div_2exp(scaled.q, value.q, static_cast<mp_bitcnt_t>(e));
    } else {
      mpq_mul_2exp(scaled.q, value.q, static_cast<mp_bitcnt_t>(-e));
    }
    mpz_fdiv_q(kept.z, mpq_numref(scaled.q), mpq_denref(scaled.q));
    // At the lowest exponent kept may stay below 2^(bits-1); stepping down there would be undone
    // by the clamp, and the loop would not end.
    if (mpz_cmp(kept.z, lower.z) < 0 && e > lowest_exponent) {
      --e;
    } else if (mpz_cmp(kept.z, upper.z) >= 0) {
      ++e;
    } else {
      break;
    }
  }
  // Compare the dropped fraction with one half.
  rational fraction;
  rational whole;
  mpq_set_z(whole.q, kept.z);
  mpq_sub(fraction.q, scaled.q, whole.q);
  rational half;
  mpq_set_ui(half.q, 1, 2);
  const int against_half = mpq_cmp(fraction.q, half.q);
  if (against_half > 0 || (against_half == 0 && mpz_odd_p(kept.z))) mpz_add_ui(kept.z, kept.z, 1);
  integer high;
  // Taken out in two halves because unsigned long may have only 32 bits. With 64 bits kept, a
  // round up to 2^64 loses its top bit here and comes out as 0.
  mpz_fdiv_q_2exp(high.z, kept.z, 32);
  integer low;
  mpz_fdiv_r_2exp(low.z, kept.z, 32);
  return {static_cast<unsigned long long>(mpz_get_ui(high.z)) << 32 | mpz_get_ui(low.z), e};
}

// value > 0 rounded to extended precision; infinity past its range.
cm2m::extended round_to_extended(const rational& value) {
  rounded_binary rounded = round_to_binary(value, 64, cm2m::extended::lowest_exponent);
  if (rounded.kept == 0) {  // 2^64 after rounding up
    rounded = {std::uint64_t{1} << 63, rounded.exponent + 1};
  }
  // Tested after the carry above, which can itself raise the exponent past the highest.
  if (rounded.exponent > cm2m::extended::highest_exponent) return cm2m::extended::infinity();
  return cm2m::extended::from_parts(rounded.kept, static_cast<int>(rounded.exponent));
}

// x exactly.
void set_extended(rational& out, cm2m::extended x) {
  integer significand;
  mpz_set_ui(significand.z, static_cast<unsigned long>(x.significand() >> 32));
  mpz_mul_2exp(significand.z, significand.z, 32);
  mpz_add_ui(significand.z, significand.z,
             static_cast<unsigned long>(x.significand() & 0xffffffff));
  mpq_set_z(out.q, significand.z);
  // GMP's shift counts are unsigned, so a negative exponent has to become a division by its
  // opposite.
  if (x.exponent() >= 0) {
    mpq_mul_2exp(out.q, out.q, static_cast<mp_bitcnt_t>(x.exponent()));
  } else {
    mpq_div_2exp(out.q, out.q, static_cast<mp_bitcnt_t>(-x.exponent()));
  }
}

// value replaced by the nearest extended value, kept as a rational.
void round_in_place(rational& value) {
  // Zero is left as it is, since round_to_extended needs a value above zero.
  if (mpq_sgn(value.q) != 0) set_extended(value, round_to_extended(value));
}

}  // namespace

std::string reference_text(float value) {
  // Negative zero also compares equal to 0 and loses its sign here; decimal_exponent could not
  // take a zero.
  if (value == 0) return "0";
  const std::string sign = std::signbit(value) ? "-" : "";
  rational magnitude;
  set_magnitude(magnitude, value);

  rational lower_bound;
  set_power_of_ten(lower_bound, -4);
  rational upper_bound;
  // 2^24, the first integer after which floats skip integers.
  mpq_set_ui(upper_bound.q, 2 * static_cast<unsigned long>(cm2m::float_format::implied_bit), 1);
  rational scaled;
  rational power;
  integer digits;
  if (mpq_cmp(magnitude.q, lower_bound.q) >= 0 && mpq_cmp(magnitude.q, upper_bound.q) < 0) {
    set_power_of_ten(power, 6);
    mpq_mul(scaled.q, magnitude.q, power.q);
    round_half_up(digits, scaled);
    return sign + with_six_places(to_decimal(digits));
  }

  long exponent = decimal_exponent(magnitude);
  // Leaves seven digits before rounding, one of them for the integer part: 16777216 has exponent
  // 7, becomes 1677721.6, and is spelled 1.677722e+07.
  set_power_of_ten(power, 6 - exponent);
  mpq_mul(scaled.q, magnitude.q, power.q);
  round_half_up(digits, scaled);
  // Rounding up can give an eighth digit. The float nearest 0.0001 lies just below it, so it takes
  // this path with exponent -5; its 9999999.747 rounds to 10000000, and the text becomes 1e-04.
  if (mpz_cmp_ui(digits.z, 10000000) == 0) {
    mpz_set_ui(digits.z, 1000000);
    ++exponent;
  }
  const std::string exponent_digits = std::to_string(exponent < 0 ? -exponent : exponent);
  return sign + with_six_places(to_decimal(digits)) + "e" + (exponent < 0 ? "-" : "+") +
         (exponent_digits.size() < 2 ? "0" : "") + exponent_digits;
}

// For "1.677722e+07" the digits are 1677722 and the scale -6, so the text stands for 16777220.
// Against 16777216 the difference is 4, within the half unit of 5.
bool within_half_unit(const std::string& text, float value) {
  // Split "[-]digits[.digits][e±dd]" into its decimal digits and its scale.
  std::size_t position = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++position;
  std::string digits;
  long scale = 0;
  bool in_fraction = false;
  for (; position < text.size() && text[position] != 'e'; ++position) {
    if (text[position] == '.') {
      in_fraction = true;
    } else {
      digits += text[position];
      if (in_fraction) --scale;
    }
  }
  long exponent = 0;
  if (position < text.size()) exponent = std::stol(text.substr(position + 1));
  // A minus sign must match the float's, except that negative zero has to be spelled without one.
  if (negative != (std::signbit(value) && value != 0)) return false;

  rational spelled;
  integer digit_value;
  mpz_set_str(digit_value.z, digits.c_str(), 10);
  rational power;
  set_power_of_ten(power, scale + exponent);
  mpq_set_z(spelled.q, digit_value.z);
  mpq_mul(spelled.q, spelled.q, power.q);

  rational magnitude;
  set_magnitude(magnitude, value);
  rational difference;
  mpq_sub(difference.q, spelled.q, magnitude.q);
  mpq_abs(difference.q, difference.q);
  // Half a unit of the sixth fractional digit: 10^(exponent - 6) / 2.
  rational half_unit;
  // The unit comes from the exponent and not from the count of digits, because trailing zeros are
  // trimmed from the text.
  set_power_of_ten(half_unit, exponent - 6);
  rational half;
  mpq_set_ui(half.q, 1, 2);
  mpq_mul(half_unit.q, half_unit.q, half.q);
  // A difference of exactly half a unit passes, whichever way the text was rounded.
  return mpq_cmp(difference.q, half_unit.q) <= 0;
}

cm2m::extended reference_power_of_ten(int n) {
  rational power;
  set_power_of_ten(power, n);
  return round_to_extended(power);
}

cm2m::extended reference_extended(const std::string& numerator, const std::string& denominator) {
  rational value;
  if (mpq_set_str(value.q, (numerator + "/" + denominator).c_str(), 10) != 0) {
    throw std::invalid_argument("not a fraction");
  }
  // mpq_set_str does not reduce the fraction, and GMP's rational arithmetic expects it reduced.
  // The denominator must not be zero.
  mpq_canonicalize(value.q);
  if (mpq_sgn(value.q) == 0) return {};
  return round_to_extended(value);
}

cm2m::extended reference_quotient(cm2m::extended a, cm2m::extended b) {
  if (a.is_zero()) return {};
  rational dividend;
  rational divisor;
  set_extended(dividend, a);
  set_extended(divisor, b);
  rational quotient;
  mpq_div(quotient.q, dividend.q, divisor.q);
  return round_to_extended(quotient);
}

cm2m::extended reference_largest_float() {
  return reference_extended("340282346638528859811704183484516925440", "1");
}

float reference_float(cm2m::extended x) {
  if (x.is_zero()) return 0.0f;
  if (x.is_infinite()) return std::numeric_limits<float>::infinity();
  rational value;
  set_extended(value, x);
  // Rounded once, straight from the exact value. The result has at most 2^24 as its integer, which
  // a double holds exactly, so the conversions below do not round a finite result again.
  const rounded_binary rounded = round_to_binary(value, cm2m::float_format::fraction_bits + 1,
                                                 cm2m::float_format::lowest_exponent);
  // Past the largest float ldexp gives infinity, as rounding does.
  return static_cast<float>(
      std::ldexp(static_cast<double>(rounded.kept), static_cast<int>(rounded.exponent)));
}

// Rounding twice per digit can differ from rounding the whole number once, so the steps are kept
// apart. In "18446744073709551617" the last product is exact, and adding 7 gives 2^64 + 1, a tie
// that goes to 2^64. The string may hold only decimal digits; an empty one gives zero.
cm2m::extended reference_accumulation(const std::string& digits) {
  rational value;
  rational ten;
  mpq_set_ui(ten.q, 10, 1);
  for (char digit : digits) {
    mpq_mul(value.q, value.q, ten.q);
    round_in_place(value);
    rational digit_value;
    mpq_set_ui(digit_value.q, static_cast<unsigned long>(digit - '0'), 1);
    mpq_add(value.q, value.q, digit_value.q);
    round_in_place(value);
  }
  // The value is already an extended one, so this last call only converts it.
  return mpq_sgn(value.q) == 0 ? cm2m::extended{} : round_to_extended(value);
}

}  // namespace cm2m::testing
