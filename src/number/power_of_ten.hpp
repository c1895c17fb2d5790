// Powers of ten in extended precision, for scaling decimal input.
#pragma once

#include <cstdint>

#include "number/extended.hpp"

namespace cm2m {

// 10 raised to n, correctly rounded to extended precision; infinity once
// 10^n is beyond the extended range (from n = 4933 on).
extended power_of_ten(std::uint32_t n);

}  // namespace cm2m
