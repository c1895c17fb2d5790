// Reading a length: one decimal number from a text stream into a float.
//
// Accepted text, after any white space (space, \t, \n, \v, \f, \r):
//   [+|-] digits [. [digits]] [(e|E) [+|-] digits]   or   [+|-] . digits [...]
// Reading stops at the first character that does not fit; that character
// stays unread.
//
// On success the value is stored and the stream stays good, even when the
// input ended right after the number (the next read then fails at the end).
// On failure (no digit, or an exponent letter without digits) failbit is set,
// and eofbit as well when the input ended; the destination is untouched and
// what was consumed before the failure stays consumed. A stream that is not
// good is left as it is.
//
// Magnitudes above the largest float, 3.40282347e38, store that value with its
// sign and report the value as limited. So do numbers whose digit string is
// too long for the extended-precision accumulator (about 4933 digits and more),
// whatever their exponent. Magnitudes of at most half the smallest subnormal
// become zero.
#pragma once

#include <istream>

namespace cm2m {

std::istream& read_length(std::istream& in, float& value);

// As above; `limited` tells whether the value read was beyond the float range
// and was limited to it. It is false after a failed read.
std::istream& read_length(std::istream& in, float& value, bool& limited);

}  // namespace cm2m
