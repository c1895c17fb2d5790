// The standard input and output on file descriptors, the program's own.
//
// The program owns these rather than using the C++ library's streams
// because it needs a defined outcome for every failure: a read that fails is
// the end of the input, a write that fails is remembered so that the run can
// report it, an interrupted call is repeated, and a descriptor left
// non-blocking is waited for. They also keep the C++ library's stream and
// locale set-up out of a run's start. The system calls are passed in so that
// tests can make them fail.
#pragma once

#include <cstddef>

#include "byte_source.hpp"
#include "system_calls.hpp"

namespace cm2m {

// Buffered writes through write(2), keeping the error of the first write
// that failed; output after a failure is dropped.
class descriptor_output {
 public:
  // All zeros until it is opened, so that a static one is in no file's data.
  constexpr descriptor_output() = default;
  constexpr descriptor_output(int descriptor, system_calls calls, bool flush_each_write)
      : descriptor_(descriptor), calls_(calls), flush_each_write_(flush_each_write) {}

  void open(int descriptor, system_calls calls, bool flush_each_write) {
    descriptor_ = descriptor;
    calls_ = calls;
    flush_each_write_ = flush_each_write;
  }

  void write(const char* data, std::size_t size);
  // Writes out what is buffered; false once a write has failed.
  bool flush();
  // The error of the first write that failed, or 0.
  [[nodiscard]] int error() const { return error_; }

 private:
  int descriptor_ = 0;
  system_calls calls_{};
  bool flush_each_write_ = false;
  int error_ = 0;
  std::size_t used_ = 0;
  char buffer_[8192] = {};
};

// Reads through read(2), as a byte source. The output tied to it is
// flushed before every read, so that a prompt is out before the program
// waits for the answer. The end of the file, and any error other than EINTR
// and EAGAIN, ends the input for good: nothing is read from the descriptor
// after that.
class descriptor_source final : public byte_source {
 public:
  // All zeros until it is opened, so that a static one is in no file's data.
  constexpr descriptor_source() : byte_source(nullptr) {}
  constexpr descriptor_source(int descriptor, system_calls calls, descriptor_output* tied)
      : byte_source(refill), descriptor_(descriptor), calls_(calls), tied_(tied) {}

  void open(int descriptor, system_calls calls, descriptor_output* tied) {
    set_refill(refill);
    descriptor_ = descriptor;
    calls_ = calls;
    tied_ = tied;
  }

  // The error that ended the input, or 0 when it ended at the end of the file
  // or has not ended.
  [[nodiscard]] int error() const { return error_; }

 private:
  static bool refill(byte_source& source);

  int descriptor_ = 0;
  system_calls calls_{};
  descriptor_output* tied_ = nullptr;
  bool ended_ = false;
  int error_ = 0;
  char buffer_[65536] = {};
};

// Puts the standard input and output on descriptors 0 and 1, with the
// output flushed after every write when it goes to a terminal. Each
// platform's open_standard_streams calls it.
void attach_standard_streams(system_calls calls, bool output_is_terminal);

}  // namespace cm2m
