// The console on a POSIX terminal.
//
// The terminal is the controlling one, /dev/tty, not standard input or
// output, so that the screen is cleared and the key read also when both are
// redirected. The one sequence sent to it, by clrscr:
//   ESC [ H    cursor to row 1, column 1
//   ESC [ 2 J  erase the whole screen, in the current colours
//
// getch puts the terminal in raw mode for the length of one key press, with
// one pair, enable_raw_mode and disable_raw_mode, and puts back the settings
// it found on every way out:
// - the key, a hangup or a read error: disable_raw_mode;
// - a signal whose default action ends the process: the handler puts the
//   settings back, then the process ends by that same signal;
// - a stop signal, SIGTSTP, SIGTTIN or SIGTTOU: the settings are put back and
//   the process stops; when it is continued (SIGCONT, also after a SIGSTOP,
//   when the shell has put its own settings in place) raw mode is set again
//   if the process is then in the terminal's foreground.
// Settings are put back only while the terminal has the raw ones: any other
// settings are not this program's to change, such as those of the shell in
// front while the program waits as a background job. Putting them back
// never stops the process, even from a background process group, where
// tcsetattr would otherwise raise SIGTTOU. Setting raw mode from the
// background stops the process until it is brought to the foreground, as
// for any program that changes the terminal. SIGKILL and SIGSTOP cannot be
// caught: SIGKILL leaves the terminal as it is.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "console.hpp"
#include "key_reader.hpp"
#include "system_calls.hpp"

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

bool is_terminal(int descriptor) {
  return retry_interrupted([&] { return ::isatty(descriptor) == 1 ? 1 : -1; }) == 1;
}

}  // namespace

const system_calls platform_calls{read_descriptor, write_descriptor, wait_for_input,
                                  wait_for_output, is_terminal};

namespace {

// The controlling terminal, or -1 when the process has none. It is open only
// within clrscr and getch, while nothing is written to the standard streams,
// so it cannot stand in for one of them that is closed. The flags are those
// of this program's own open file, not of the terminal the shell has.
int open_terminal(int flags = 0) {
  return retry_interrupted(
      [&] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | flags); });
}

// A handler that returns must leave errno as it found it: the code it
// interrupted may be about to read errno after a failed call.
class saved_errno {
 public:
  saved_errno() = default;
  saved_errno(const saved_errno&) = delete;
  saved_errno& operator=(const saved_errno&) = delete;
  ~saved_errno() { errno = value_; }

 private:
  int value_ = errno;
};

// The key wait's state, which its signal handlers need: the terminal while
// it is in raw mode (-1 otherwise), the settings found on it, and the raw
// ones. Only getch changes them, with the handlers not yet or no longer
// installed.
volatile std::sig_atomic_t raw_terminal = -1;
termios original_settings;
termios raw_settings;

// The signals during the wait, with what was installed for them before.
// Those whose default action ends the process, catchable and not stopping
// it: the terminal must not be left raw by any of them.
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

#ifdef SIGRTMIN
bool is_realtime(int signal_number) {
  return signal_number >= SIGRTMIN && signal_number <= SIGRTMAX;
}
#else
bool is_realtime(int) { return false; }
#endif

constexpr int signal_limit = 128;  // above every signal number a system has
struct sigaction previous_actions[signal_limit];
sigset_t handled_signals;

// Sets the terminal's settings without being stopped by SIGTTOU, which a
// background process group gets for it unless SIGTTOU is blocked. Safe in a
// signal handler.
void set_terminal_unstopped(int terminal, const termios& settings) {
  sigset_t terminal_output;
  sigset_t previous_mask;
  sigemptyset(&terminal_output);
  sigaddset(&terminal_output, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &terminal_output, &previous_mask);
  retry_interrupted([&] { return ::tcsetattr(terminal, TCSANOW, &settings); });
  ::sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

// Raw mode, if the process is in the terminal's foreground: a background
// job leaves the terminal to the one in front. Safe in a signal handler.
void set_raw_if_in_foreground() {
  const int terminal = raw_terminal;
  if (terminal >= 0 && retry_interrupted([&] { return ::tcgetpgrp(terminal); }) == ::getpgrp()) {
    retry_interrupted([&] { return ::tcsetattr(terminal, TCSANOW, &raw_settings); });
  }
}

bool same_settings(const termios& one, const termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
         one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
         std::memcmp(one.c_cc, other.c_cc, sizeof one.c_cc) == 0;
}

// Safe in a signal handler.
void put_back_settings() {
  const int terminal = raw_terminal;
  termios current;
  if (terminal >= 0 && retry_interrupted([&] { return ::tcgetattr(terminal, &current); }) == 0 &&
      same_settings(current, raw_settings)) {
    set_terminal_unstopped(terminal, original_settings);
  }
}

// A handler's action, run with every handled signal blocked.
struct sigaction action_of(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = handled_signals;
  return action;
}

extern "C" void restore_and_end(int signal_number) {
  const saved_errno kept;
  put_back_settings();
  // The signal is blocked while its handler runs; raised again with the
  // default action, it ends the process as soon as the handler returns.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

extern "C" void restore_and_stop(int signal_number) {
  const saved_errno kept;
  put_back_settings();
  // Stops as the default action would, here in the handler; the process
  // goes on from here when it is continued.
  std::signal(signal_number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  std::raise(signal_number);
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  const struct sigaction again = action_of(restore_and_stop);
  ::sigaction(signal_number, &again, nullptr);
  set_raw_if_in_foreground();
}

extern "C" void raw_again(int) {
  const saved_errno kept;
  set_raw_if_in_foreground();
}

void install(int signal_number, void (*handler)(int)) {
  if (signal_number <= 0 || signal_number >= signal_limit) return;
  ::sigaction(signal_number, nullptr, &previous_actions[signal_number]);
  // A signal the caller chose to ignore (nohup, a background job) stays
  // ignored.
  if (previous_actions[signal_number].sa_handler == SIG_IGN) return;
  const struct sigaction action = action_of(handler);
  ::sigaction(signal_number, &action, nullptr);
}

template <typename Each>
void for_each_ending_signal(Each each) {
  for (const int signal_number : ending_signals) each(signal_number);
  for (int signal_number = 1; signal_number < signal_limit; ++signal_number) {
    if (is_realtime(signal_number)) each(signal_number);
  }
}

constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// The handled signals are the ending ones, the stop signals and SIGCONT.
// Every handler runs with all of them blocked, so that none interrupts
// another halfway through the terminal's settings.
void catch_signals() {
  sigemptyset(&handled_signals);
  for_each_ending_signal([](int signal_number) { sigaddset(&handled_signals, signal_number); });
  for (const int signal_number : stop_signals) sigaddset(&handled_signals, signal_number);
  sigaddset(&handled_signals, SIGCONT);
  for_each_ending_signal([](int signal_number) { install(signal_number, restore_and_end); });
  for (const int signal_number : stop_signals) install(signal_number, restore_and_stop);
  install(SIGCONT, raw_again);
}

void release_signals() {
  for (int signal_number = 1; signal_number < signal_limit; ++signal_number) {
    if (sigismember(&handled_signals, signal_number) == 1) {
      ::sigaction(signal_number, &previous_actions[signal_number], nullptr);
    }
  }
}

termios raw_mode_of(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

void disable_raw_mode();

// Raw mode on the terminal, with the handlers that undo it installed first.
// The settings found are taken once, here, before anything changes them.
// False, with everything as it was, when the terminal refuses either call:
// a wait in its usual mode would echo the key and need Enter.
bool enable_raw_mode(int terminal) {
  if (retry_interrupted([&] { return ::tcgetattr(terminal, &original_settings); }) < 0) {
    return false;
  }
  raw_settings = raw_mode_of(original_settings);
  catch_signals();
  // Marked raw before it is, so that a signal in between puts back settings
  // that were never changed rather than leaving changed ones behind.
  raw_terminal = terminal;
  if (retry_interrupted([&] { return ::tcsetattr(terminal, TCSANOW, &raw_settings); }) < 0) {
    disable_raw_mode();
    return false;
  }
  return true;
}

// With the handled signals blocked until the handlers are gone, so that none
// sets raw mode again between the settings going back and the flag being
// cleared. One that arrived meanwhile then has its usual effect.
void disable_raw_mode() {
  sigset_t previous_mask;
  ::sigprocmask(SIG_BLOCK, &handled_signals, &previous_mask);
  put_back_settings();
  raw_terminal = -1;
  release_signals();
  ::sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

}  // namespace

void clrscr() {
  const int terminal = open_terminal();
  if (terminal < 0) return;
  static const char clear_screen[] = "\033[H\033[2J";
  // A terminal that takes no output has no screen to clear: nothing to say.
  write_all(platform_calls, terminal, clear_screen, sizeof clear_screen - 1);
  ::close(terminal);
}

int getch() {
  // Non-blocking, so that the rest of a key is read only as far as it is
  // there; the first byte is waited for.
  const int terminal = open_terminal(O_NONBLOCK);
  if (terminal < 0) return -1;
  int key = -1;
  if (enable_raw_mode(terminal)) {
    key = read_key(terminal, platform_calls);
    disable_raw_mode();
  }
  ::close(terminal);
  return key;
}

}  // namespace cm2m
