// Where the reader takes its bytes from: a window of bytes at a time, held
// by the source (a stream's buffer, the program's own input buffer), which is
// refilled when every byte in it is taken. The reader looks at the next byte
// before it takes it, so the first byte it does not use is never taken.
//
// The reader defines this interface, so the number needs nothing of the
// console; the console's standard input implements it, and this header is
// all the console takes from the number (cm2m_byte_source in the build).
#pragma once

#include <cstddef>

namespace cm2m {

class byte_source {
 public:
  static constexpr int end_of_input = -1;

  // The next byte, not taken, or end_of_input.
  int peek() {
    return next_ != end_ || refill_(*this) ? static_cast<unsigned char>(*next_) : end_of_input;
  }
  // Takes the byte that peek has just given.
  void take() { ++next_; }

  // The bytes held now, from the next one on, and taking many of them at
  // once: for runs that the reader skips in bulk.
  [[nodiscard]] const char* held_begin() const { return next_; }
  [[nodiscard]] std::size_t held_count() const { return static_cast<std::size_t>(end_ - next_); }
  void take(std::size_t count) { next_ += count; }

  byte_source(const byte_source&) = delete;
  byte_source& operator=(const byte_source&) = delete;

 protected:
  // Called when every held byte has been taken: holds more with hold() and
  // returns true, or returns false at the end of the input. A plain function
  // rather than a virtual one, so that a source needs no run-time type
  // information, nor the library that supports it.
  using refill_function = bool (*)(byte_source& source);

  constexpr explicit byte_source(refill_function refill) : refill_(refill) {}
  ~byte_source() = default;

  void hold(const char* first, const char* last) {
    next_ = first;
    end_ = last;
  }

 private:
  refill_function refill_;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
};

}  // namespace cm2m
