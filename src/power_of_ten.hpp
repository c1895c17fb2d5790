// Powers of ten in extended precision, for scaling decimal input.
#pragma once

namespace cm2m {

// 10 raised to n (n >= 0), correctly rounded to the nearest long double;
// infinity once 10^n is beyond the long double range.
long double power_of_ten(int n);

}  // namespace cm2m
