// The key wait's raw mode on a POSIX terminal: the settings asked for, and
// whether the terminal took them. Through the settings calls passed in, so
// that tests can play a terminal that takes only part of a request.
#pragma once

#include <termios.h>

namespace cm2m {

// The calls that read and set a terminal's settings: tcgetattr(3) and
// tcsetattr(3) with TCSANOW, or a test's stand-ins. 0, or -1 with errno set.
struct settings_calls {
  int (*get)(int terminal, termios* settings);
  int (*set)(int terminal, const termios* settings);
};

// The platform's own, repeated on EINTR. Safe in a signal handler.
extern const settings_calls terminal_settings_calls;
// The same, but a set that a signal interrupts fails with EINTR rather
// than being made again: for a request made with signals held, which must
// let them have their effect before it is made again.
extern const settings_calls interruptible_settings_calls;

// The raw mode asked for on a terminal that has settings: the same
// settings, with what the wait needs changed.
termios raw_mode_of(termios settings);

// Whether two sets of settings are the same, field by field.
bool same_settings(const termios& one, const termios& other);

// Asks the terminal for the requested raw mode and reads back what it took
// into taken, the settings the terminal then has, which are this program's
// to put back. A terminal may take only part of a request and still
// report success: one that then still echoes or still waits for Enter
// refuses raw mode. True when the terminal took it; false when the request
// failed (taken untouched: nothing changed; errno says why), the read-back
// failed (taken left as requested) or the terminal took too little. Safe
// in a signal handler.
bool set_raw_mode(int terminal, const termios& requested, termios& taken,
                  const settings_calls& calls = terminal_settings_calls);

}  // namespace cm2m
