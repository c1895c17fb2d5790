// The console layer's system calls, passed in rather than called by name, so
// that tests can make them fail: read(2), write(2), poll(2) and isatty(3), or
// the platform's equivalents.
#pragma once

#include <cstddef>

namespace cm2m {

struct system_calls {
  // A count of bytes, or -1 with errno set.
  std::ptrdiff_t (*read)(int descriptor, void* data, std::size_t size);
  std::ptrdiff_t (*write)(int descriptor, const void* data, std::size_t size);
  // Waits until the descriptor has input (or an end or error to report) or
  // timeout_ms milliseconds have passed, -1 meaning no limit: above 0 when
  // it is ready, 0 when the time ran out, -1 with errno set.
  int (*wait_for_input)(int descriptor, int timeout_ms);
  // Waits, with no limit, until the descriptor takes output (or has an error
  // to report): above 0 when it is ready, -1 with errno set.
  int (*wait_for_output)(int descriptor);
  // Whether the descriptor is a terminal (a console).
  bool (*is_terminal)(int descriptor);
};

// The platform's own calls, defined by its console implementation.
extern const system_calls platform_calls;

}  // namespace cm2m
