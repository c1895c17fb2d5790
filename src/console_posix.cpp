// The console on a POSIX terminal.
//
// The terminal is the controlling one, /dev/tty, not standard input or
// output, so that the screen is cleared and the key read also when both are
// redirected. The one sequence sent to it, by clrscr:
//   ESC [ H    cursor to row 1, column 1
//   ESC [ 2 J  erase the whole screen, in the current colours
// getch switches the terminal to raw input for the length of one key press
// and restores the settings it found on every way out, including SIGHUP,
// SIGINT, SIGQUIT and SIGTERM during the wait, after which the process ends
// by that same signal.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console.hpp"
#include "descriptor_buffer.hpp"

namespace cm2m {
namespace {

std::ptrdiff_t read_descriptor(int descriptor, void* data, std::size_t size) {
  return ::read(descriptor, data, size);
}

std::ptrdiff_t write_descriptor(int descriptor, const void* data, std::size_t size) {
  return ::write(descriptor, data, size);
}

constexpr system_calls posix_calls{read_descriptor, write_descriptor};

// The controlling terminal, or -1 when the process has none. It is open only
// within clrscr and getch, while nothing is written to the standard streams,
// so it cannot stand in for one of them that is closed.
int open_terminal() { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

void write_all(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a terminal that takes no output has no screen to clear
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void set_terminal(int descriptor, const termios& settings) {
  while (::tcsetattr(descriptor, TCSANOW, &settings) < 0 && errno == EINTR) {
  }
}

// What the signal handlers need to put the terminal back during a key wait.
volatile std::sig_atomic_t raw_terminal = -1;
termios saved_settings;

constexpr int restoring_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr std::size_t restoring_signal_count = sizeof restoring_signals / sizeof *restoring_signals;

extern "C" void restore_and_end(int signal_number) {
  if (raw_terminal >= 0) ::tcsetattr(raw_terminal, TCSANOW, &saved_settings);
  // The signal is blocked while its handler runs; raised again with the
  // default action, it ends the process as soon as the handler returns.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Installs restore_and_end for the signals that would end the process.
// A signal the caller chose to ignore (nohup, a background job) stays ignored.
void catch_signals(struct sigaction (&previous)[restoring_signal_count]) {
  struct sigaction action {};
  action.sa_handler = restore_and_end;
  sigemptyset(&action.sa_mask);
  for (int signal_number : restoring_signals) sigaddset(&action.sa_mask, signal_number);
  for (std::size_t i = 0; i < restoring_signal_count; ++i) {
    ::sigaction(restoring_signals[i], nullptr, &previous[i]);
    if (previous[i].sa_handler != SIG_IGN) ::sigaction(restoring_signals[i], &action, nullptr);
  }
}

void release_signals(const struct sigaction (&previous)[restoring_signal_count]) {
  for (std::size_t i = 0; i < restoring_signal_count; ++i) {
    ::sigaction(restoring_signals[i], &previous[i], nullptr);
  }
}

termios raw_settings(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

// How long to wait for the next byte of a key that sends several. A terminal
// sends them together; a person's next key comes far later.
constexpr int key_follow_up_ms = 50;

bool starts_multibyte_key(unsigned char first) { return first == 0x1b || first >= 0x80; }

void drop_rest_of_key(int descriptor) {
  // Bounded, so that a stream of input pasted after an escape cannot hold
  // the program.
  for (int reads = 0; reads < 64; ++reads) {
    pollfd ready{descriptor, POLLIN, 0};
    const int polled = ::poll(&ready, 1, key_follow_up_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || (ready.revents & POLLIN) == 0) return;
    char discarded[64];
    if (::read(descriptor, discarded, sizeof discarded) <= 0) return;
  }
}

int read_key(int descriptor) {
  unsigned char first = 0;
  ssize_t count = 0;
  do {
    count = ::read(descriptor, &first, 1);
  } while (count < 0 && errno == EINTR);
  if (count != 1) return -1;  // hung up or unreadable: the wait is over
  if (starts_multibyte_key(first)) drop_rest_of_key(descriptor);
  return first;
}

}  // namespace

void open_standard_streams() { attach_standard_streams(posix_calls, ::isatty(STDOUT_FILENO) == 1); }

void clrscr() {
  const int terminal = open_terminal();
  if (terminal < 0) return;
  static const char clear_screen[] = "\033[H\033[2J";
  write_all(terminal, clear_screen, sizeof clear_screen - 1);
  ::close(terminal);
}

int getch() {
  const int terminal = open_terminal();
  if (terminal < 0) return -1;
  termios settings;
  if (::tcgetattr(terminal, &settings) < 0) {
    ::close(terminal);
    return -1;
  }

  struct sigaction previous[restoring_signal_count];
  saved_settings = settings;
  catch_signals(previous);
  // Marked raw before it is, so that a signal in between restores settings
  // that were never changed rather than leaving changed ones behind.
  raw_terminal = terminal;
  set_terminal(terminal, raw_settings(settings));

  const int key = read_key(terminal);

  set_terminal(terminal, settings);
  raw_terminal = -1;
  release_signals(previous);
  ::close(terminal);
  return key;
}

}  // namespace cm2m
