// Floats compared as the program shows them: bit for bit, so that -0 and 0
// differ.
#pragma once

#include "number/float_format.hpp"

namespace cm2m::testing {

inline bool same_float(float a, float b) { return bits_of(a) == bits_of(b); }

}  // namespace cm2m::testing
