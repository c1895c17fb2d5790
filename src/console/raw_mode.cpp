#include "console/raw_mode.hpp"

#include <cstring>

#include "console/read_write_loops.hpp"

namespace cm2m {
namespace {

int get_settings(int terminal, termios* settings) {
  return retry_interrupted([&] { return ::tcgetattr(terminal, settings); });
}

int set_settings(int terminal, const termios* settings) {
  return retry_interrupted([&] { return ::tcsetattr(terminal, TCSANOW, settings); });
}

int set_settings_once(int terminal, const termios* settings) {
  return ::tcsetattr(terminal, TCSANOW, settings);
}

// What the wait cannot do without: no echo of the key, and the key as it is
// typed rather than a line after Enter.
constexpr tcflag_t essential_local_flags = ECHO | ICANON;

}  // namespace

const settings_calls terminal_settings_calls{get_settings, set_settings};
const settings_calls interruptible_settings_calls{get_settings, set_settings_once};

termios raw_mode_of(termios settings) {
  // No echo, each key as it is typed rather than a line after Enter, and
  // Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-V and Ctrl-O as keys, not signals or
  // editing.
  settings.c_lflag &= ~static_cast<tcflag_t>(essential_local_flags | ISIG | IEXTEN);
  // Ctrl-S and Ctrl-Q as keys rather than flow control, Enter as the byte
  // it sends rather than translated or dropped, a break as no signal, and
  // all eight bits, so that a non-ASCII character's first byte is seen.
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  // A read waits for one byte, however an earlier program left these.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

bool same_settings(const termios& one, const termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
         one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
         std::memcmp(one.c_cc, other.c_cc, sizeof one.c_cc) == 0;
}

bool set_raw_mode(int terminal, const termios& requested, termios& taken,
                  const settings_calls& calls) {
  if (calls.set(terminal, &requested) < 0) return false;
  taken = requested;
  if (calls.get(terminal, &taken) < 0) return false;
  return (taken.c_lflag & essential_local_flags) == 0;
}

}  // namespace cm2m
