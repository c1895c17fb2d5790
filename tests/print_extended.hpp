// How GoogleTest shows an extended value in a failure: its significand in
// hexadecimal and its binary exponent, as 8000000000000000p-63 for 1.
#pragma once

#include <ostream>

#include "number/extended.hpp"

namespace cm2m {

inline void PrintTo(extended value, std::ostream* out) {
  if (value.is_infinite()) {
    *out << "infinity";
    return;
  }
  *out << std::hex << value.significand() << "p" << std::dec << value.exponent();
}

}  // namespace cm2m
