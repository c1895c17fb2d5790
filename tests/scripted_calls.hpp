// System calls that follow a script, for the tests of the stream buffers
// and the key reader: each call takes the next scripted outcome.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "console/system_calls.hpp"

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
extern std::vector<int> wait_timeouts_ms;  // each wait's time limit, -1 for none, in order
extern input_kind kind_of_input;           // what kind_of_input says of every descriptor

void reset_script();

extern const system_calls scripted_calls;

// A test of code that makes scripted calls: the script is reset first.
class scripted_test : public ::testing::Test {
 protected:
  void SetUp() override { reset_script(); }
};

}  // namespace cm2m::testing
