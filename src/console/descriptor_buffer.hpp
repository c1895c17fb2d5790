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
// that failed; output after a failure is dropped.
class descriptor_output {
 public:
  constexpr descriptor_output(int descriptor, const system_calls& calls, char* buffer,
                              std::size_t size)
      : descriptor_(descriptor), calls_(&calls), buffer_(buffer), size_(size) {}

  // Whether every write goes out at once, as it should to a terminal.
  void flush_each_write(bool each) { flush_each_write_ = each; }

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
  bool flush_each_write_ = false;
  int error_ = 0;
};

// Reads through read(2), as a byte source. The output tied to it, if any,
// is flushed before every read, so that a prompt is out before the program
// waits for the answer. The end of the file, and any error other than EINTR
// and EAGAIN, ends the input for good: nothing is read from the descriptor
// after that.
class descriptor_source final : public byte_source {
 public:
  constexpr descriptor_source(int descriptor, const system_calls& calls, descriptor_output* tied,
                              char* buffer, std::size_t size)
      : byte_source(refill),
        descriptor_(descriptor),
        calls_(&calls),
        tied_(tied),
        buffer_(buffer),
        size_(size) {}

 private:
  static bool refill(byte_source& source);

  int descriptor_;
  const system_calls* calls_;
  descriptor_output* tied_;
  char* buffer_;
  std::size_t size_;
  bool ended_ = false;
};

}  // namespace cm2m
