// The references that some tests compare the program with and not every
// build has: the exact one (GMP, which the cross builds do without), the
// x87 unit's own arithmetic (x86-64 alone) and the compiler's 128-bit
// integers (which 32-bit targets lack). Where one is missing, the tests
// that need it are left out, and one skipped test, with the reason here,
// stands for them, so that the test command's output says what was left
// out.
#pragma once

namespace cm2m::testing {

constexpr const char* no_exact_reference =
    "no GMP for this target: the comparisons with the exact reference are left out";
constexpr const char* no_x87_reference =
    "no x87 unit with a 64-bit long double here: the comparisons with its arithmetic are left "
    "out";
constexpr const char* no_native_128_bits =
    "the compiler has no 128-bit integers here: the comparisons of the 128-bit helpers with "
    "them are left out";

}  // namespace cm2m::testing
