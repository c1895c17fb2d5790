#include "console/key_reader.hpp"

#include <cstddef>

#include "console/read_write_loops.hpp"

namespace cm2m {
namespace {

// Esc starts the sequence of a cursor or function key; a byte from 0x80 on
// starts a UTF-8 character of several bytes.
constexpr unsigned char escape = 0x1b;
constexpr unsigned char first_non_ascii = 0x80;

bool starts_multibyte_key(unsigned char first) {
  return first == escape || first >= first_non_ascii;
}

void drop_rest_of_key(int terminal, const system_calls& calls) {
  for (int reads = 0; reads < rest_of_key_reads; ++reads) {
    if (retry_interrupted([&] { return calls.wait_for_input(terminal, key_follow_up_ms); }) <= 0) {
      return;
    }
    // Whatever is there now, without waiting: when something else has taken
    // the bytes that made the terminal ready, there is nothing to wait for.
    char discarded[rest_of_key_bytes];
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
