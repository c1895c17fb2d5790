#include "console/descriptor_buffer.hpp"

#include <cstring>

#include "console/read_write_loops.hpp"

namespace cm2m {
void descriptor_output::write(const char* data, std::size_t size) {
  while (size > 0 && error_ == 0) {
    if (used_ == size_ && !flush()) return;
    const std::size_t room = size_ - used_;
    const std::size_t part = size < room ? size : room;
    std::memcpy(buffer_ + used_, data, part);
    used_ += part;
    data += part;
    size -= part;
  }
}

bool descriptor_output::flush() {
  if (error_ == 0) error_ = write_all(*calls_, descriptor_, buffer_, used_);
  used_ = 0;
  return error_ == 0;
}

bool descriptor_source::refill(byte_source& source) {
  auto& self = static_cast<descriptor_source&>(source);
  // Once ended, always ended: a terminal's end of file (Ctrl-D) must not be
  // read past, and a failing descriptor must not be asked again and again.
  if (self.ended_) return false;
  if (!self.kind_known_) {
    self.kind_ = self.calls_->kind_of_input(self.descriptor_);
    self.kind_known_ = true;
  }
  // A terminal hands an ordinary read the line as the terminal ended it;
  // only a line queued already may be one it joined, and is read by bytes.
  const bool joined = self.kind_.typed_lines && self.line_queued();
  std::ptrdiff_t count =
      read_when_ready(*self.calls_, self.descriptor_, self.buffer_, joined ? 1 : self.size_);
  if (count <= 0) {
    self.ended_ = true;
    return false;
  }
  if (joined) count = self.read_rest_of_line(count);
  self.hold(self.buffer_, self.buffer_ + count);
  return true;
}

bool descriptor_source::line_queued() const {
  return retry_interrupted([this] { return calls_->wait_for_input(descriptor_, 0); }) > 0;
}

std::ptrdiff_t descriptor_source::read_rest_of_line(std::ptrdiff_t count) {
  // The look for more never waits: a line the terminal ended with no byte of
  // its own (Ctrl-D) is over where nothing more is there at once.
  while (static_cast<std::size_t>(count) < size_ && !kind_.ends_line(buffer_[count - 1]) &&
         line_queued()) {
    const std::ptrdiff_t more =
        retry_interrupted([&] { return calls_->read(descriptor_, buffer_ + count, 1); });
    if (more == 1) {
      ++count;
      continue;
    }
    // The end of the input (a second Ctrl-D), taken by this read, or an
    // error: the line read so far stands, and nothing more is read. "Not
    // yet", from a terminal that seemed ready: the line is over for now.
    if (more == 0 || !is_not_yet(errno)) ended_ = true;
    break;
  }
  return count;
}

}  // namespace cm2m
