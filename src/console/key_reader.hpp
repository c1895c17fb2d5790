// Reading one key from a terminal in raw mode, through the console layer's
// system calls.
#pragma once

#include "console/system_calls.hpp"

namespace cm2m {

// The key's first byte, or -1 when the terminal hung up or cannot be read.
// The rest of a key that sends several bytes (ESC or a byte from 0x80 on
// starts one: cursor and function keys, non-ASCII characters) is read and
// dropped, so that none of it reaches the next program. The terminal is
// open non-blocking: the first byte is waited for, the rest is read only
// as far as it has arrived.
int read_key(int terminal, const system_calls& calls);

}  // namespace cm2m
