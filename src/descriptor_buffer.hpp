// Stream buffers on file descriptors, for the standard streams.
//
// The program owns these rather than using the C++ library's file buffers
// because it needs a defined outcome for every failure: a read that fails is
// the end of the input (the library's buffer throws from inside the reader),
// a write that fails is remembered so that the run can report it, an
// interrupted call is repeated, and a descriptor left non-blocking is waited
// for. The system calls are passed in so that tests can make them fail.
#pragma once

#include <cstddef>
#include <streambuf>

#include "system_calls.hpp"

namespace cm2m {

// Reads through read(2). The end of the file, and any error other than EINTR
// and EAGAIN, ends the input for good: nothing is read from the descriptor
// after that.
class descriptor_input_buffer final : public std::streambuf {
 public:
  descriptor_input_buffer(int descriptor, system_calls calls);

  // The error that ended the input, or 0 when it ended at the end of the file
  // or has not ended.
  [[nodiscard]] int error() const { return error_; }

 protected:
  int_type underflow() override;

 private:
  int descriptor_;
  system_calls calls_;
  bool ended_ = false;
  int error_ = 0;
  char buffer_[65536];
};

// Writes through write(2), keeping the error of the first write that failed.
// Output after a failure is dropped.
class descriptor_output_buffer final : public std::streambuf {
 public:
  descriptor_output_buffer(int descriptor, system_calls calls);

  [[nodiscard]] int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool flush_buffer();

  int descriptor_;
  system_calls calls_;
  int error_ = 0;
  char buffer_[8192];
};

// Puts cin and cout on descriptors 0 and 1 through these buffers, with cout
// flushed after every write when it goes to a terminal. Each platform's
// open_standard_streams calls it; close_standard_streams reports the error
// that the output buffer kept.
void attach_standard_streams(system_calls calls, bool output_is_terminal);

}  // namespace cm2m
