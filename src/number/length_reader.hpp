// Reading a length: one decimal number from a byte source into a float.
//
// Accepted text, after any white space (space, \t, \n, \v, \f, \r):
//   [+|-] digits [. [digits]] [(e|E) [+|-] digits]   or   [+|-] . digits [...]
// Reading stops at the first character that does not fit; that character
// stays unread.
//
// A read finds a number, or fails: no digit, or an exponent letter without
// digits. What was taken before a failure stays taken, and a failure tells
// whether the input ended there.
//
// A number of any length reads as its value: a digit string too long for
// the extended-precision accumulator (about 4933 digits and more, leading
// zeros not counted) keeps its first digits, which decide the value, and
// the rest count only for the number's magnitude. Magnitudes above the
// largest float, (2^24 - 1) * 2^104 (about 3.4028234664e38), store that
// value with their sign and report the value as limited. Magnitudes of at
// most half the smallest subnormal become zero.
#pragma once

#include "number/byte_source.hpp"

namespace cm2m {

enum class read_outcome {
  number,
  no_number,         // stopped at a byte that does not fit
  no_number_at_end,  // stopped at the end of the input
};

struct length_read {
  read_outcome outcome;
  float value;   // the number, when there is one; 0 after a failure
  bool limited;  // the number was beyond the float range and was limited to it
};

length_read read_length(byte_source& input);

}  // namespace cm2m
