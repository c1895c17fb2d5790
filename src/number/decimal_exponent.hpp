// The decimal exponent of a power of two, floor(log10(2^e)), for the
// formatter's first estimate of a value's decimal exponent.
#pragma once

namespace cm2m {

// The exponents it holds for. 78913 / 2^18 approximates log10(2) closely
// enough that the floor agrees for every e from -1650 to 1650, far past the
// binary exponents of a float's value (-149 to 127); at 1651 and -1651 it
// does not.
constexpr int floor_log10_lowest_exponent = -1650;
constexpr int floor_log10_highest_exponent = 1650;

// floor(log10(2^e)), for e within the bounds above.
constexpr int floor_log10_of_power_of_two(int e) {
  constexpr int log10_of_2_scaled = 78913;
  constexpr int scale = 1 << 18;
  const int product = e * log10_of_2_scaled;
  // Integer division truncates toward zero; a negative product rounds down.
  return product >= 0 ? product / scale : -((-product + scale - 1) / scale);
}

}  // namespace cm2m
