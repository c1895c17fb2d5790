// The reader as it was computed on the x87 unit, through the compiler's
// long double: the reference that the portable extended arithmetic must
// match bit for bit. Built only where long double is the x87 format and the
// x87 unit itself runs it (x86-64).
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>

#include "number/extended.hpp"

// CM2M_X87_REFERENCE is 1 where the reference is built and 0 elsewhere,
// never undefined, so that -Wundef rejects a misspelt gate.
#if defined(__x86_64__) && LDBL_MANT_DIG == 64 && LDBL_MIN_EXP == -16381
#define CM2M_X87_REFERENCE 1
#else
#define CM2M_X87_REFERENCE 0
#endif

#if CM2M_X87_REFERENCE

namespace cm2m::testing {

struct hardware_result {
  float value;
  bool limited;
};

// The extended value as a long double, which holds every one exactly.
long double to_long_double(extended value);

// (-1)^negative * digits * 10^exponent as the reader computed it with
// hardware arithmetic; digits is the mantissa's decimal digits.
hardware_result hardware_conversion(bool negative, const std::string& digits,
                                    std::int64_t exponent);

}  // namespace cm2m::testing

#endif
