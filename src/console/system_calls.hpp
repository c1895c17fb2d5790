// The console layer's system calls, passed in rather than called by name, so
// that tests can make them fail: read(2), write(2), poll(2) and
// tcgetattr(3), or the platform's equivalents.
#pragma once

#include <cstddef>

namespace cm2m {

// How much one read of standard input may take. A POSIX terminal in its
// usual (canonical) mode hands over what is typed a line at a time, yet
// one read can still take more than the line: when that mode comes back
// after a raw one, the terminal joins whatever it has queued into one
// line, keys typed ahead for the key wait included. Such a terminal's
// input is read to the end of the line and never past it.
enum class input_kind {
  stream,  // anything else: a read takes whatever is there
  lines,   // typed lines, each ended by a line feed
  // Typed lines, each ended by a line feed or a carriage return: the
  // terminal translates (ICRNL) or drops (IGNCR) the carriage return of an
  // Enter typed in its usual mode, so one that reached a line was an Enter
  // typed while the terminal was raw.
  lines_or_returns,
};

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
  // How the descriptor's input is to be read.
  input_kind (*kind_of_input)(int descriptor);
};

// The platform's own calls, defined by its console implementation.
extern const system_calls platform_calls;

}  // namespace cm2m
