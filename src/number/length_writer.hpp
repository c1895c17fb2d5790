// Writing a length: the text of a float as the converter shows it.
//
// Plain form for magnitudes from 0.0001 up to, not including, 16777216 (2^24):
// the value rounded half up to six places after the point, with trailing
// zeros and a bare point removed ("1.5", "0.01", "123456.78125", "16777215").
// Exponent form for all other magnitudes: a mantissa from 1 to below 10
// rounded half up to six fractional digits, trimmed the same way, then "e",
// the exponent's sign and at least two exponent digits ("1e-04",
// "1.677722e+07"). Both bounds and every rounding are decided on the float's
// exact binary value. Zero of either sign is "0"; negative values get a "-".
// The text has at most 16 characters and no padding.
// Infinities and NaN, which a conversion never produces, are "inf", "-inf"
// and "nan".
#pragma once

#include <cstddef>

namespace cm2m {

// A sign, up to 8 integer digits, the point and 6 fractional digits.
constexpr std::size_t longest_length_text = 16;

// Writes the text of value into the caller's buffer, which has room for
// longest_length_text characters, and returns the end of the text; no
// terminating NUL is written.
char* write_length(char* first, float value);

}  // namespace cm2m
