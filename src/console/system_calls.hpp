// The console layer's system calls, passed in rather than called by name, so
// that tests can make them fail: read(2), write(2), poll(2) and
// tcgetattr(3), or the platform's equivalents.
#pragma once

#include <cstddef>

namespace cm2m {

// How the standard input comes, and so how much one read of it may take.
// A POSIX terminal in its usual (canonical) mode hands a read at most one
// line, ended as the terminal ended it: Enter, Ctrl-D, its own end-of-line
// characters, with what Ctrl-V made literal inside. It loses those ends
// only when that mode comes back while input is queued, as after a raw
// one: it then joins everything queued into one line, keys typed ahead for
// the key wait included. A line already queued when a read begins may be
// such a one, so it is read a byte at a time, to the first byte that ends
// a line in the joined queue, and never past it.
struct input_kind {
  // The most bytes that can end a typed line: line feed, carriage return, and
  // the terminal's end-of-file and two end-of-line characters.
  static constexpr int most_line_ends = 5;

  // A terminal in its usual mode, rather than a stream (a pipe, a file, a
  // terminal in another mode), of which a read takes whatever is there.
  bool typed_lines = false;
  // The bytes that end a line of the joined queue: a line feed; a carriage
  // return where the terminal translates (ICRNL) or drops (IGNCR) those
  // typed in its usual mode, as one there was an Enter typed while the
  // terminal was raw; and the terminal's end-of-file and end-of-line
  // characters, which mark the ends of lines typed raw as bytes of their own.
  char line_ends[most_line_ends] = {};
  int line_end_count = 0;

  [[nodiscard]] constexpr bool ends_line(char byte) const {
    for (int index = 0; index < line_end_count; ++index) {
      if (line_ends[index] == byte) return true;
    }
    return false;
  }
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
  // How the descriptor's input comes; asked once, before its first read.
  input_kind (*kind_of_input)(int descriptor);
};

// The platform's own calls, defined by its console implementation.
extern const system_calls platform_calls;

}  // namespace cm2m
