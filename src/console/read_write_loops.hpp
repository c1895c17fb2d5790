// The loops that read and write as on a blocking descriptor, whatever the
// descriptor is: interrupted calls repeated, short writes finished, "not
// yet" waited for. Through the system calls passed in, so that tests can
// make them fail.
#pragma once

#include <cerrno>
#include <cstddef>

#include "console/system_calls.hpp"

namespace cm2m {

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
