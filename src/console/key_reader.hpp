// Reading one key from a terminal in raw mode, through the console layer's
// system calls.
#pragma once

#include <cstddef>

#include "console/system_calls.hpp"

namespace cm2m {

// How long the rest of a key that sends several bytes is waited for: each
// next byte for at most key_follow_up_ms (a terminal sends a key's bytes
// together; a person's next key comes far later), in at most
// rest_of_key_reads reads of at most rest_of_key_bytes each, so that input
// pasted after an Esc holds the wait for about longest_rest_of_key_ms at
// the most and loses at most rest_of_key_reads * rest_of_key_bytes bytes.
constexpr int key_follow_up_ms = 50;
constexpr int longest_rest_of_key_ms = 3200;
constexpr int rest_of_key_reads = longest_rest_of_key_ms / key_follow_up_ms;
// Room for the rest of any key in one read: the longest sequences, of
// function keys with modifiers, are under a dozen bytes.
constexpr std::size_t rest_of_key_bytes = 64;

// The key's first byte, or -1 when the terminal hung up or cannot be read.
// The rest of a key that sends several bytes (ESC or a byte from 0x80 on
// starts one: cursor and function keys, non-ASCII characters) is read and
// dropped, so that none of it reaches the next program. The terminal is
// open non-blocking: the first byte is waited for, the rest is read only
// as far as it has arrived.
int read_key(int terminal, const system_calls& calls);

}  // namespace cm2m
