#include "descriptor_buffer.hpp"

#include <cerrno>
#include <cstring>

#include "console.hpp"

namespace cm2m {
namespace {

// The program's standard input and output, set up once by
// attach_standard_streams; constant-initialised, so there is nothing to run
// at start and nothing to destroy at exit.
descriptor_output standard_output;
descriptor_source standard_source;
system_calls standard_calls{};

}  // namespace

void descriptor_output::write(const char* data, std::size_t size) {
  while (size > 0 && error_ == 0) {
    if (used_ == sizeof buffer_ && !flush()) return;
    const std::size_t room = sizeof buffer_ - used_;
    const std::size_t part = size < room ? size : room;
    std::memcpy(buffer_ + used_, data, part);
    used_ += part;
    data += part;
    size -= part;
  }
  if (flush_each_write_) flush();
}

bool descriptor_output::flush() {
  if (error_ == 0) error_ = write_all(calls_, descriptor_, buffer_, used_);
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
      read_when_ready(self.calls_, self.descriptor_, self.buffer_, sizeof self.buffer_);
  if (count > 0) {
    self.hold(self.buffer_, self.buffer_ + count);
    return true;
  }
  self.ended_ = true;
  if (count < 0) self.error_ = errno;
  return false;
}

void attach_standard_streams(system_calls calls, bool output_is_terminal) {
  standard_calls = calls;
  standard_output.open(1, calls, output_is_terminal);
  standard_source.open(0, calls, &standard_output);
}

byte_source& standard_input() { return standard_source; }

void write_output(std::string_view text) { standard_output.write(text.data(), text.size()); }

void flush_output() { standard_output.flush(); }

int close_standard_streams() {
  standard_output.flush();
  return standard_output.error();
}

void report_write_error(int error) {
  // One line, written whole, on standard error.
  static const char prefix[] = "cm2m: write error: ";
  const char* const reason = std::strerror(error);
  char line[256];
  std::size_t size = sizeof prefix - 1;
  std::memcpy(line, prefix, size);
  const std::size_t reason_size = std::strlen(reason);
  const std::size_t kept =
      reason_size < sizeof line - size - 1 ? reason_size : sizeof line - size - 1;
  std::memcpy(line + size, reason, kept);
  size += kept;
  line[size++] = '\n';
  write_all(standard_calls, 2, line, size);
}

}  // namespace cm2m
