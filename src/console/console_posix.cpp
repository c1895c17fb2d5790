// The console on a POSIX terminal.
//
// The terminal is the controlling one, /dev/tty, not standard input or
// output, so that the screen is cleared and the key read also when both are
// redirected. The one sequence sent to it, by clrscr:
//   ESC [ H    cursor to row 1, column 1
//   ESC [ 2 J  erase the whole screen, in the current colours
//
// getch reads the key in raw mode, through the key wait (key_wait.hpp),
// which puts the terminal's settings back on every way out.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "console/console.hpp"
#include "console/key_wait.hpp"
#include "console/raw_mode.hpp"
#include "console/read_write_loops.hpp"

namespace cm2m {
namespace {

std::ptrdiff_t read_descriptor(int descriptor, void* data, std::size_t size) {
  return ::read(descriptor, data, size);
}

std::ptrdiff_t write_descriptor(int descriptor, const void* data, std::size_t size) {
  return ::write(descriptor, data, size);
}

int wait_for_input(int descriptor, int timeout_ms) {
  pollfd ready{descriptor, POLLIN, 0};
  return ::poll(&ready, 1, timeout_ms);
}

int wait_for_output(int descriptor) {
  pollfd ready{descriptor, POLLOUT, 0};
  return ::poll(&ready, 1, -1);
}

input_kind kind_of_input(int descriptor) {
  termios settings;
  input_kind kind;
  if (terminal_settings_calls.get(descriptor, &settings) < 0 || (settings.c_lflag & ICANON) == 0) {
    return kind;
  }
  kind.typed_lines = true;
  static_assert(input_kind::most_line_ends >= 5, "room for every line end added here");
  const auto add_line_end = [&kind](cc_t byte) {
    // A character the terminal has switched off ends nothing.
    if (byte != _POSIX_VDISABLE) kind.line_ends[kind.line_end_count++] = static_cast<char>(byte);
  };
  add_line_end('\n');
  if ((settings.c_iflag & (ICRNL | IGNCR)) != 0) add_line_end('\r');
  add_line_end(settings.c_cc[VEOF]);
  add_line_end(settings.c_cc[VEOL]);
#ifdef VEOL2
  add_line_end(settings.c_cc[VEOL2]);
#endif
  return kind;
}

}  // namespace

const system_calls platform_calls{read_descriptor, write_descriptor, wait_for_input,
                                  wait_for_output, kind_of_input};

namespace {

// The controlling terminal, or -1 when the process has none. It is open only
// within clrscr and getch, while nothing is written to the standard streams,
// so it cannot stand in for one of them that is closed. The flags are those
// of this program's own open file, not of the terminal the shell has.
int open_terminal(int flags = 0) {
  return retry_interrupted(
      [&] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | flags); });
}

// Not repeated on EINTR: the descriptor is released even then, and a second
// close could release another one opened meanwhile.
void close_terminal(int terminal) { ::close(terminal); }

}  // namespace

void clrscr() {
  const int terminal = open_terminal();
  if (terminal < 0) return;
  static const char clear_screen[] = "\033[H\033[2J";
  // A terminal that takes no output has no screen to clear: nothing to say.
  write_all(platform_calls, terminal, clear_screen, sizeof clear_screen - 1);
  close_terminal(terminal);
}

int getch() {
  // Non-blocking, so that the rest of a key is read only as far as it is
  // there; the first byte is waited for.
  const int terminal = open_terminal(O_NONBLOCK);
  if (terminal < 0) return -1;
  const int key = wait_for_key_press(terminal);
  close_terminal(terminal);
  return key;
}

}  // namespace cm2m
