// The key wait on a POSIX terminal: raw mode for the length of one key
// press, and the terminal's settings put back on every way out, a
// signal's included.
#pragma once

namespace cm2m {

// Reads one key from the terminal, open and non-blocking, in raw mode, and
// puts back the settings it found. The key's first byte, or -1: at once
// when the terminal refuses raw mode or /dev/null cannot be opened, and
// when the terminal hangs up or cannot be read, or refuses raw mode after
// a stop. A signal whose default action ends the process ends it by that
// signal, with the settings put back.
int wait_for_key_press(int terminal);

}  // namespace cm2m
