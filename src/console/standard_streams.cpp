// The standard input and output, and the error line: the part of the
// console that is the same on every platform, over the platform's own
// system calls.
#include <cstring>

#include "console/console.hpp"
#include "console/descriptor_buffer.hpp"
#include "console/read_write_loops.hpp"

namespace cm2m {
namespace {

// The output buffer holds far more than a run writes (the prompt, the label
// and the number), so that everything goes out in one write when it is
// flushed. The input buffer is a Linux pipe's default capacity, so that one
// read takes whatever a writer has queued; input of any length streams
// through it.
constexpr std::size_t output_buffer_bytes = 8192;
constexpr std::size_t input_buffer_bytes = 65536;
// A Linux terminal holds at most this much of a typed line (N_TTY_BUF_SIZE),
// also of one it joined from keys typed ahead. Held whole, the rest of the
// number's line goes with the number, and none of it reaches the key wait.
constexpr std::size_t longest_typed_line = 4096;
static_assert(input_buffer_bytes >= longest_typed_line, "a typed line fits the input buffer");
// The error line: its prefix and the C library's text for any error, which
// is far shorter; a longer one would be cut.
constexpr std::size_t error_line_bytes = 256;

// Constant-initialised: nothing to run at start, nothing to destroy at exit,
// and the buffers take no room in the program file.
char output_buffer[output_buffer_bytes];
char input_buffer[input_buffer_bytes];
descriptor_output standard_output(1, platform_calls, output_buffer, sizeof output_buffer);
descriptor_source standard_source(0, platform_calls, input_buffer, sizeof input_buffer);

}  // namespace

byte_source& standard_input() { return standard_source; }

void write_output(std::string_view text) { standard_output.write(text.data(), text.size()); }

int flush_output() {
  standard_output.flush();
  return standard_output.error();
}

void report_write_error(int error) {
  // One line, written whole, on standard error.
  static const char prefix[] = "cm2m: write error: ";
  const char* const reason = std::strerror(error);
  char line[error_line_bytes];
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
