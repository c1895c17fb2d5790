// The standard input and output, and the error line: the part of the
// console that is the same on every platform, over the platform's own
// system calls.
#include <cstring>

#include "console/console.hpp"
#include "console/descriptor_buffer.hpp"
#include "console/read_write_loops.hpp"

namespace cm2m {
namespace {

// Constant-initialised: nothing to run at start, nothing to destroy at exit,
// and the buffers take no room in the program file.
char output_buffer[8192];
char input_buffer[65536];
descriptor_output standard_output(1, platform_calls, output_buffer, sizeof output_buffer);
descriptor_source standard_source(0, platform_calls, &standard_output, input_buffer,
                                  sizeof input_buffer);

}  // namespace

void ready_standard_streams() { standard_output.flush_each_write(platform_calls.is_terminal(1)); }

byte_source& standard_input() { return standard_source; }

void write_output(std::string_view text) { standard_output.write(text.data(), text.size()); }

void flush_output() { standard_output.flush(); }

int finish_output() {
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
  write_all(platform_calls, 2, line, size);
}

}  // namespace cm2m
