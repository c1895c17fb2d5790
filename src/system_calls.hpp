// The console layer's system calls, passed in rather than called by name, so
// that tests can make them fail: read(2), write(2), poll(2) and isatty(3), or
// the platform's equivalents.
#pragma once

#include <cerrno>
#include <cstddef>

namespace cm2m {

struct system_calls {
  // A count of bytes, or -1 with errno set.
  std::ptrdiff_t (*read)(int descriptor, void* data, std::size_t size);
  std::ptrdiff_t (*write)(int descriptor, const void* data, std::size_t size);
  // Waits until the descriptor has input (or an end or error to report) or
  // timeout_ms milliseconds have passed, -1 meaning no limit: above 0 when
  // it is ready, 0 when the time ran out, -1 with errno set.
  int (*wait_for_input)(int descriptor, int timeout_ms);
  // Waits, with no limit, until the descriptor takes output (or has an error
  // to report): above 0 when it is ready, -1 with errno set.
  int (*wait_for_output)(int descriptor);
  // Whether the descriptor is a terminal (a console).
  bool (*is_terminal)(int descriptor);
};

// The platform's own calls, defined by its console implementation.
extern const system_calls platform_calls;

// Repeats a call that a signal interrupted (-1 with EINTR).
template <typename Call>
auto retry_interrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// A descriptor that another program left in non-blocking mode says "not
// yet" rather than waiting.
inline bool is_not_yet(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// A read that behaves as on a blocking descriptor: "not yet" is waited for,
// and an interrupted read is repeated. A wait that a signal interrupted goes
// back to the read, as a blocking read would be repeated: from a background
// process group, that read stops the process (SIGTTIN) as a blocking one
// does, where a wait would go on unnoticed. A count of bytes, 0 at the end,
// or -1 with errno set.
inline std::ptrdiff_t read_when_ready(const system_calls& calls, int descriptor, void* data,
                                      std::size_t size) {
  for (;;) {
    const std::ptrdiff_t count =
        retry_interrupted([&] { return calls.read(descriptor, data, size); });
    if (count >= 0 || !is_not_yet(errno)) return count;
    if (calls.wait_for_input(descriptor, -1) < 0 && errno != EINTR) return -1;
  }
}

// The one loop that writes bytes: every byte, as on a blocking descriptor.
// A short write goes on with the rest, an interrupted one is repeated, and
// "not yet" is waited for. 0 when everything is written, or the error (an
// errno value) of the write that failed; a write of nothing would be
// repeated for ever, so it counts as failed, with EIO.
inline int write_all(const system_calls& calls, int descriptor, const char* data,
                     std::size_t size) {
  while (size > 0) {
    const std::ptrdiff_t written =
        retry_interrupted([&] { return calls.write(descriptor, data, size); });
    if (written < 0 && is_not_yet(errno)) {
      if (retry_interrupted([&] { return calls.wait_for_output(descriptor); }) < 0) return errno;
      continue;
    }
    if (written < 0) return errno;
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace cm2m
