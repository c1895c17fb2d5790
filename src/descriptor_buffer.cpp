#include "descriptor_buffer.hpp"

#include <cerrno>
#include <iostream>

#include "console.hpp"

namespace cm2m {
namespace {

// Never destroyed: cout may still be flushed during exit, after every static
// object of this file has gone.
descriptor_input_buffer* standard_input = nullptr;
descriptor_output_buffer* standard_output = nullptr;

}  // namespace

descriptor_input_buffer::descriptor_input_buffer(int descriptor, system_calls calls)
    : descriptor_(descriptor), calls_(calls) {
  setg(buffer_, buffer_, buffer_);
}

descriptor_input_buffer::int_type descriptor_input_buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // Once ended, always ended: a terminal's end of file (Ctrl-D) must not be
  // read past, and a failing descriptor must not be asked again and again.
  if (ended_) return traits_type::eof();
  const std::ptrdiff_t count = read_when_ready(calls_, descriptor_, buffer_, sizeof buffer_);
  if (count > 0) {
    setg(buffer_, buffer_, buffer_ + count);
    return traits_type::to_int_type(*gptr());
  }
  ended_ = true;
  if (count < 0) error_ = errno;
  return traits_type::eof();
}

descriptor_output_buffer::descriptor_output_buffer(int descriptor, system_calls calls)
    : descriptor_(descriptor), calls_(calls) {
  setp(buffer_, buffer_ + sizeof buffer_);
}

descriptor_output_buffer::int_type descriptor_output_buffer::overflow(int_type c) {
  if (!flush_buffer()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int descriptor_output_buffer::sync() { return flush_buffer() ? 0 : -1; }

bool descriptor_output_buffer::flush_buffer() {
  const char* data = pbase();
  auto size = static_cast<std::size_t>(pptr() - pbase());
  while (size > 0 && error_ == 0) {
    const std::ptrdiff_t written =
        retry_interrupted([&] { return calls_.write(descriptor_, data, size); });
    if (written <= 0) {
      // A write of nothing would be repeated for ever; it counts as failed.
      error_ = written < 0 ? errno : EIO;
      break;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  setp(buffer_, buffer_ + sizeof buffer_);
  return error_ == 0;
}

void attach_standard_streams(system_calls calls, bool output_is_terminal) {
  std::ios::sync_with_stdio(false);
  standard_input = new descriptor_input_buffer(0, calls);
  standard_output = new descriptor_output_buffer(1, calls);
  std::cin.rdbuf(standard_input);
  std::cout.rdbuf(standard_output);
  if (output_is_terminal) std::cout.setf(std::ios::unitbuf);
}

std::error_code close_standard_streams() {
  std::cout.flush();
  if (standard_output == nullptr || standard_output->error() == 0) return {};
  return {standard_output->error(), std::generic_category()};
}

}  // namespace cm2m
