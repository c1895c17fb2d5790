// Reading one key from a terminal in raw mode, through the console layer's
// system calls.
#pragma once

#include "console/system_calls.hpp"

namespace cm2m {

// How long each next byte of a key that sends several is waited for: a
// terminal sends a key's bytes together; a person's next key comes far
// later, so that a lone Esc is Esc.
constexpr int key_follow_up_ms = 50;
// The most bytes a key is taken to have. The longest keys, function keys
// with modifiers, send under a dozen; a sequence that goes on (a broken
// link, text pasted into one) is cut short here, so that it holds the wait
// for longest_key_ms at the most.
constexpr int longest_key_bytes = 32;
constexpr int longest_key_ms = longest_key_bytes * key_follow_up_ms;

// The key's first byte, or -1 when the terminal hung up or cannot be read.
// The rest of a key that sends several bytes is read by the key's own
// form and dropped, so that none of it reaches the next program, and
// nothing after it is taken:
//   ESC [ ... and a final byte    cursor and function keys (ESC [ [ and a
//                                 letter on the Linux console)
//   ESC O and one byte            the same keys in the terminal's other mode
//   ESC and a key                 Alt and that key
//   a UTF-8 character's bytes     by its first byte, where the terminal says
//                                 its characters are UTF-8 (utf8: IUTF8)
// Any other byte is a key of its own. The terminal is open non-blocking:
// the first byte is waited for, each next one for key_follow_up_ms.
int read_key(int terminal, bool utf8, const system_calls& calls);

}  // namespace cm2m
