#include "console/key_reader.hpp"

#include "console/read_write_loops.hpp"

namespace cm2m {
namespace {

// How long to wait for the next byte of a key that sends several. A terminal
// sends them together; a person's next key comes far later.
constexpr int key_follow_up_ms = 50;

bool starts_multibyte_key(unsigned char first) { return first == 0x1b || first >= 0x80; }

void drop_rest_of_key(int terminal, const system_calls& calls) {
  // Bounded, so that a stream of input pasted after an escape cannot hold
  // the program.
  for (int reads = 0; reads < 64; ++reads) {
    if (retry_interrupted([&] { return calls.wait_for_input(terminal, key_follow_up_ms); }) <= 0) {
      return;
    }
    // Whatever is there now, without waiting: when something else has taken
    // the bytes that made the terminal ready, there is nothing to wait for.
    char discarded[64];
    if (retry_interrupted([&] { return calls.read(terminal, discarded, sizeof discarded); }) <= 0) {
      return;
    }
  }
}

}  // namespace

int read_key(int terminal, const system_calls& calls) {
  unsigned char first = 0;
  if (read_when_ready(calls, terminal, &first, 1) != 1) return -1;  // the wait is over
  if (starts_multibyte_key(first)) drop_rest_of_key(terminal, calls);
  return first;
}

}  // namespace cm2m
