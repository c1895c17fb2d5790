// Text in memory as a byte source, for the reader's tests, fuzzer and
// benchmarks: the text is held a window of a given size at a time, so that
// a test can put the edges of the windows anywhere, as a pipe may.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "number/byte_source.hpp"

namespace cm2m::testing {

class text_source final : public byte_source {
 public:
  // The text must outlive the source.
  explicit text_source(std::string_view text, std::size_t window = std::string_view::npos)
      : byte_source(refill), text_(text), window_(window == 0 ? 1 : window) {}

  // What the reader has not taken.
  [[nodiscard]] std::string_view rest() const {
    if (held_begin() == nullptr) return text_;
    return text_.substr(static_cast<std::size_t>(held_begin() - text_.data()));
  }

 private:
  static bool refill(byte_source& source) {
    auto& self = static_cast<text_source&>(source);
    if (self.offered_ == self.text_.size()) return false;
    const std::size_t size = std::min(self.window_, self.text_.size() - self.offered_);
    self.hold(self.text_.data() + self.offered_, self.text_.data() + self.offered_ + size);
    self.offered_ += size;
    return true;
  }

  std::string_view text_;
  std::size_t window_;
  std::size_t offered_ = 0;  // the bytes held so far, taken or not
};

}  // namespace cm2m::testing
