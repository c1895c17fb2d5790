// System calls that follow a script, for the tests of the stream buffers
// and the key reader: each call takes the next scripted outcome.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "system_calls.hpp"

namespace cm2m::testing {

// One scripted outcome of a call: a count of bytes, or -1 with an errno.
// A wait's count is above 0 for ready, 0 for timed out. Past the end of the
// script every call returns 0.
struct outcome {
  std::ptrdiff_t result;
  int error = 0;
};

// The calls are plain functions, as their users take function pointers,
// so the script they follow is shared; each test resets it first.
extern std::deque<outcome> script;
extern std::string input_text;  // what the read hands out
extern std::string written;     // what the write accepted
extern int calls_made;

void reset_script();

extern const system_calls scripted_calls;

}  // namespace cm2m::testing
