// Buffered input and output on file descriptors, through the system calls
// passed in, so that tests can make them fail.
//
// The program has these rather than the C++ library's streams because it
// needs a defined outcome for every failure: a read that fails is the end of
// the input, a write that fails is remembered so that the run can report
// it, an interrupted call is repeated, and a descriptor left non-blocking is
// waited for. They also keep the C++ library's stream and locale set-up out
// of a run's start. Each works in a buffer its owner hands it, and has a
// constant constructor, so that a static one is ready before the program
// starts and its buffer takes no room in the program file.
#pragma once

#include <cstddef>

#include "console/system_calls.hpp"
#include "number/byte_source.hpp"

namespace cm2m {

// Buffered writes through write_all, keeping the error of the first write
// that failed; output after a failure is dropped. What is written goes out
// when the buffer is full and when it is flushed, not before.
class descriptor_output {
 public:
  constexpr descriptor_output(int descriptor, const system_calls& calls, char* buffer,
                              std::size_t size)
      : descriptor_(descriptor), calls_(&calls), buffer_(buffer), size_(size) {}

  void write(const char* data, std::size_t size);
  // Writes out what is buffered; false once a write has failed.
  bool flush();
  // The error (an errno value) of the first write that failed, or 0.
  [[nodiscard]] int error() const { return error_; }

 private:
  int descriptor_;
  const system_calls* calls_;
  char* buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
  int error_ = 0;
};

// Reads through read(2), as a byte source. A terminal in its usual mode
// (input_kind, asked of the descriptor once, at the first read) is read a
// line at a time, as the terminal hands it over; a line already queued
// when a read begins, which may be one the terminal joined, is read a byte
// at a time, to its first line end and never past it, so that what is
// typed after the line stays for whatever reads the terminal next. A line
// longer than the buffer goes on in the next refill. Other input is read a
// buffer at a time. The end of the file, and any error other than EINTR
// and EAGAIN, ends the input for good: nothing is read from the descriptor
// after that.
class descriptor_source final : public byte_source {
 public:
  constexpr descriptor_source(int descriptor, const system_calls& calls, char* buffer,
                              std::size_t size)
      : byte_source(refill),
        descriptor_(descriptor),
        calls_(&calls),
        buffer_(buffer),
        size_(size) {}

 private:
  static bool refill(byte_source& source);
  // Whether input is there at once, without waiting: for a terminal in its
  // usual mode, a whole line.
  [[nodiscard]] bool line_queued() const;
  // Reads the rest of a queued line whose first count bytes are in the
  // buffer, a byte at a time, as far as the buffer has room: to the line's
  // end, or, for a line the terminal ended itself with no byte of its own
  // (Ctrl-D), as far as it has bytes at once. The count read.
  std::ptrdiff_t read_rest_of_line(std::ptrdiff_t count);

  int descriptor_;
  const system_calls* calls_;
  char* buffer_;
  std::size_t size_;
  bool ended_ = false;
  bool kind_known_ = false;
  input_kind kind_;
};

}  // namespace cm2m
