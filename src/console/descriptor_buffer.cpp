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
  if (flush_each_write_) flush();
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
  if (self.tied_ != nullptr) self.tied_->flush();
  const std::ptrdiff_t count =
      read_when_ready(*self.calls_, self.descriptor_, self.buffer_, self.size_);
  if (count > 0) {
    self.hold(self.buffer_, self.buffer_ + count);
    return true;
  }
  self.ended_ = true;
  return false;
}

}  // namespace cm2m
