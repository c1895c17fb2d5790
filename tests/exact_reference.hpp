// Exact references for the tests, computed with GMP's integers and rationals.
#pragma once

#include <string>

#include "number/extended.hpp"

namespace cm2m::testing {

// The converter's text for a finite float, derived from the float's exact
// rational value: plain form from 1/10000 to below 2^24, exponent form
// otherwise, half-up rounding at the sixth fractional digit.
std::string reference_text(float value);

// Whether the decimal text lies within half a unit of its last place (the
// sixth fractional digit of the number or of the exponent form's mantissa)
// of the float's exact value.
bool within_half_unit(const std::string& text, float value);

// 10^n rounded to the nearest extended value (ties to even); infinity
// beyond the extended range.
cm2m::extended reference_power_of_ten(int n);

// numerator / denominator (integers >= 0 given in decimal) rounded to the
// nearest extended value, ties to even.
cm2m::extended reference_extended(const std::string& numerator, const std::string& denominator);

// a / b, for b nonzero, rounded to the nearest extended value, ties to even.
cm2m::extended reference_quotient(cm2m::extended a, cm2m::extended b);

// The decimal digit string accumulated as value * 10 + digit, with each
// product and each sum rounded to the nearest extended value.
cm2m::extended reference_accumulation(const std::string& digits);

// The largest float, (2^24 - 1) * 2^104, from its decimal text: the bound
// beyond which a reading is limited.
cm2m::extended reference_largest_float();

// x rounded to the nearest float, ties to even, subnormals included.
float reference_float(cm2m::extended x);

}  // namespace cm2m::testing
