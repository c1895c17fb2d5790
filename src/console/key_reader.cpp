#include "console/key_reader.hpp"

#include "console/read_write_loops.hpp"

namespace cm2m {
namespace {

constexpr int escape = 0x1b;
// After ESC: '[' starts a control sequence, 'O' a key of one more byte.
constexpr int control_sequence = '[';
constexpr int single_shift = 'O';
// In a control sequence, the bytes before the final one: parameters
// (0x30-0x3f) and intermediates (0x20-0x2f).
constexpr int first_before_final = 0x20;
constexpr int first_final = 0x40;

// The bytes after the first of a UTF-8 character, by the first: C2-DF
// start characters of two bytes, E0-EF of three, F0-F4 of four. Any other
// byte from 0x80 on starts none.
int utf8_bytes_after(int first) {
  if (first >= 0xc2 && first <= 0xdf) return 1;
  if (first >= 0xe0 && first <= 0xef) return 2;
  if (first >= 0xf0 && first <= 0xf4) return 3;
  return 0;
}

// The rest of one key, a byte at a time, never past longest_key_bytes.
class rest_of_key {
 public:
  rest_of_key(int terminal, const system_calls& calls) : terminal_(terminal), calls_(calls) {}

  // The key's next byte, or -1 when none comes within key_follow_up_ms,
  // the key has had its most bytes, or the terminal fails. Whatever is
  // there when the wait ends is read without waiting: when something else
  // has taken the bytes that made the terminal ready, nothing comes.
  int next() {
    if (++taken_ >= longest_key_bytes) return -1;
    if (retry_interrupted([&] { return calls_.wait_for_input(terminal_, key_follow_up_ms); }) <=
        0) {
      return -1;
    }
    unsigned char byte = 0;
    if (retry_interrupted([&] { return calls_.read(terminal_, &byte, 1); }) != 1) return -1;
    return byte;
  }

 private:
  int terminal_;
  const system_calls& calls_;
  int taken_ = 0;  // bytes of the key so far, the first included
};

void drop_rest_of_key(int first, bool utf8, rest_of_key& rest) {
  int byte = first;
  // Alt and a key send ESC before the key's own bytes.
  while (byte == escape) {
    byte = rest.next();
    if (byte == single_shift) {
      rest.next();
      return;
    }
    if (byte == control_sequence) {
      byte = rest.next();
      if (byte == control_sequence) {  // the Linux console's ESC [ [ and a letter
        rest.next();
        return;
      }
      while (byte >= first_before_final && byte < first_final) byte = rest.next();
      return;
    }
  }
  if (!utf8 || byte < 0) return;
  for (int after = utf8_bytes_after(byte); after > 0; --after) {
    if (rest.next() < 0) return;
  }
}

}  // namespace

int read_key(int terminal, bool utf8, const system_calls& calls) {
  unsigned char first = 0;
  if (read_when_ready(calls, terminal, &first, 1) != 1) return -1;  // the wait is over
  rest_of_key rest(terminal, calls);
  drop_rest_of_key(first, utf8, rest);
  return first;
}

}  // namespace cm2m
