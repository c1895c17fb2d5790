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
//   if the process is then in the terminal's foreground, and a terminal that
//   refuses it then ends the wait, as one that refuses it at the start gets
//   none, with the settings put back first.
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

#include "console/console.hpp"
#include "console/key_reader.hpp"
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
  if (terminal_settings_calls.get(descriptor, &settings) < 0 || (settings.c_lflag & ICANON) == 0) {
    return input_kind::stream;
  }
  return (settings.c_iflag & (ICRNL | IGNCR)) != 0 ? input_kind::lines_or_returns
                                                   : input_kind::lines;
}

}  // namespace

const system_calls platform_calls{read_descriptor, write_descriptor, wait_for_input,
                                  wait_for_output, kind_of_input};

namespace {

// Set by a handler that ends the key wait (see end_the_wait), and cleared
// only when a wait begins.
volatile std::sig_atomic_t wait_ended = 0;

// The key wait's wait for input: once a handler has ended the wait, it
// fails (ECANCELED) rather than waiting on, so that the key reader stops,
// also when the handler could not put /dev/null over the terminal.
int wait_for_key(int descriptor, int timeout_ms) {
  if (wait_ended != 0) return errno = ECANCELED, -1;
  const int ready = wait_for_input(descriptor, timeout_ms);
  if (ready < 0 && errno == EINTR && wait_ended != 0) errno = ECANCELED;
  return ready;
}

const system_calls key_wait_calls{read_descriptor, write_descriptor, wait_for_key,
                                  wait_for_output, kind_of_input};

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
// it is in raw mode (-1 otherwise), the settings found on it, the raw ones,
// and /dev/null, opened before the wait for end_the_wait. Only getch
// changes them, with the handlers not yet or no longer installed.
volatile std::sig_atomic_t raw_terminal = -1;
int end_of_input = -1;
termios original_settings;
termios raw_settings;

// What the wait does on a signal: put the settings back and end by it, as
// for every signal whose default action ends the process, so that none
// leaves the terminal raw; put them back and stop, for the stop signals;
// or set raw mode again, when the process is continued.
enum class on_signal { end, stop, resume };

using signal_handler = void (*)(int);

constexpr int signal_limit = 128;  // above every signal number a system has

struct handled_signal {
  int number;
  on_signal action;
};

// Every signal the wait handles, but for the realtime ones, whose numbers
// are known only at run time (see for_each_handled_signal). SIGKILL and
// SIGSTOP cannot be handled; the signals whose default action is to do
// nothing (SIGCHLD, SIGWINCH, SIGURG) need not be.
constexpr handled_signal fixed_signals[] = {
    {SIGHUP, on_signal::end},     {SIGINT, on_signal::end},   {SIGQUIT, on_signal::end},
    {SIGILL, on_signal::end},     {SIGTRAP, on_signal::end},  {SIGABRT, on_signal::end},
    {SIGBUS, on_signal::end},     {SIGFPE, on_signal::end},   {SIGUSR1, on_signal::end},
    {SIGSEGV, on_signal::end},    {SIGUSR2, on_signal::end},  {SIGPIPE, on_signal::end},
    {SIGALRM, on_signal::end},    {SIGTERM, on_signal::end},  {SIGVTALRM, on_signal::end},
    {SIGPROF, on_signal::end},    {SIGXCPU, on_signal::end},  {SIGXFSZ, on_signal::end},
    {SIGSYS, on_signal::end},
#ifdef SIGSTKFLT
    {SIGSTKFLT, on_signal::end},
#endif
#ifdef SIGIO
    {SIGIO, on_signal::end},
#endif
#ifdef SIGPWR
    {SIGPWR, on_signal::end},
#endif
#ifdef SIGEMT
    {SIGEMT, on_signal::end},
#endif
#ifdef SIGLOST
    {SIGLOST, on_signal::end},
#endif
    {SIGTSTP, on_signal::stop},   {SIGTTIN, on_signal::stop}, {SIGTTOU, on_signal::stop},
    {SIGCONT, on_signal::resume},
};

constexpr bool all_below_limit() {
  for (const handled_signal& handled : fixed_signals) {
    if (handled.number <= 0 || handled.number >= signal_limit) return false;
  }
  return true;
}
static_assert(all_below_limit(), "previous_actions has room for every handled signal");

// Calls each(number, action) for every handled signal.
template <typename Each>
void for_each_handled_signal(Each each) {
  for (const handled_signal& handled : fixed_signals) each(handled.number, handled.action);
#ifdef SIGRTMIN
  for (int number = SIGRTMIN; number <= SIGRTMAX && number < signal_limit; ++number) {
    each(number, on_signal::end);
  }
#endif
}

// What was installed for each handled signal before, and all of them as a
// set, which every handler runs with blocked.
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
  terminal_settings_calls.set(terminal, &settings);
  ::sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

// Ends the wait on the terminal at once, with nothing left that can fail:
// /dev/null is open since before the wait, and its descriptor goes over the
// terminal's, whose read then gives the end of the input, also when this
// runs in a handler just before that read begins. Should that dup2 fail
// (EBUSY, a race with an open in another thread, which this program does
// not have), the flag stops the key wait's wait for input, which the
// signal has interrupted. Safe in a signal handler.
void end_the_wait(int terminal) {
  wait_ended = 1;
  retry_interrupted([&] { return ::dup2(end_of_input, terminal); });
}

// Puts back the settings found, but only while the terminal has the raw
// ones this program set: any others are not this program's to change.
// Safe in a signal handler.
void put_back_settings() {
  const int terminal = raw_terminal;
  termios current;
  if (terminal >= 0 && terminal_settings_calls.get(terminal, &current) == 0 &&
      same_settings(current, raw_settings)) {
    set_terminal_unstopped(terminal, original_settings);
  }
}

// Raw mode again, if the process is in the terminal's foreground: a
// background job leaves the terminal to the one in front. A terminal that
// refuses it (either call fails, or it takes too little) gets no wait, as
// when the wait begins: in its usual mode the wait would echo the key and
// need Enter. The settings go back before the wait ends, while the
// terminal still has its descriptor: when no stop came first (a bare
// SIGCONT) they are still the raw ones. Safe in a signal handler.
void set_raw_again_or_end_the_wait() {
  const int terminal = raw_terminal;
  if (terminal < 0) return;
  const pid_t foreground = retry_interrupted([&] { return ::tcgetpgrp(terminal); });
  // A group outside the process's pid namespace reads as 0: when both do,
  // they are the same (the program started there by a process outside);
  // when only the terminal's does, a shell outside is in front.
  if (foreground >= 0 && foreground != ::getpgrp()) return;
  if (foreground < 0 || !set_raw_mode(terminal, raw_mode_of(original_settings), raw_settings)) {
    put_back_settings();
    end_the_wait(terminal);
  }
}

// A handler's action, run with every handled signal blocked.
struct sigaction action_of(signal_handler handler) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = handled_signals;
  return action;
}

// The signal's default action, for the handler to end or stop by.
void set_default_action(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &action, nullptr);
}

extern "C" void restore_and_end(int signal_number) {
  const saved_errno kept;
  put_back_settings();
  // The signal is blocked while its handler runs; raised again with the
  // default action, it ends the process as soon as the handler returns.
  set_default_action(signal_number);
  ::raise(signal_number);
}

extern "C" void restore_and_stop(int signal_number) {
  const saved_errno kept;
  put_back_settings();
  // Stops as the default action would, here in the handler; the process
  // goes on from here when it is continued, or at once when the kernel
  // discards the stop (a process group that no shell controls, such as a
  // program started directly by a terminal emulator): no SIGCONT comes
  // then, so raw mode is set again here in either case.
  set_default_action(signal_number);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(signal_number);
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  const struct sigaction again = action_of(restore_and_stop);
  ::sigaction(signal_number, &again, nullptr);
  set_raw_again_or_end_the_wait();
}

extern "C" void raw_again(int) {
  const saved_errno kept;
  set_raw_again_or_end_the_wait();
}

void install(int signal_number, signal_handler handler) {
  ::sigaction(signal_number, nullptr, &previous_actions[signal_number]);
  // A signal the caller chose to ignore (nohup, a background job) stays
  // ignored.
  if (previous_actions[signal_number].sa_handler == SIG_IGN) return;
  const struct sigaction action = action_of(handler);
  ::sigaction(signal_number, &action, nullptr);
}

signal_handler handler_for(on_signal action) {
  switch (action) {
    case on_signal::end:
      return restore_and_end;
    case on_signal::stop:
      return restore_and_stop;
    case on_signal::resume:
      return raw_again;
  }
  return restore_and_end;  // not reached: every action has its case
}

// Every handler runs with all the handled signals blocked, so that none
// interrupts another halfway through the terminal's settings: the set is
// complete before the first handler is installed.
void catch_signals() {
  sigemptyset(&handled_signals);
  for_each_handled_signal([](int number, on_signal) { sigaddset(&handled_signals, number); });
  for_each_handled_signal(
      [](int number, on_signal action) { install(number, handler_for(action)); });
}

void release_signals() {
  for_each_handled_signal(
      [](int number, on_signal) { ::sigaction(number, &previous_actions[number], nullptr); });
}

void disable_raw_mode();

// Raw mode on the terminal, with the handlers that undo it installed first.
// The settings found are taken once, here, before anything changes them.
// False, with everything as it was, when the terminal refuses raw mode: a
// wait in its usual mode would echo the key and need Enter.
bool enable_raw_mode(int terminal) {
  if (terminal_settings_calls.get(terminal, &original_settings) < 0) return false;
  const termios requested = raw_mode_of(original_settings);
  raw_settings = requested;
  catch_signals();
  // Marked raw before it is, so that a signal in between puts back settings
  // that were never changed rather than leaving changed ones behind.
  raw_terminal = terminal;
  // TCSANOW, not TCSAFLUSH: keys typed ahead stay queued and count. What
  // the terminal took is in raw_settings, so that a refusal after part of
  // the request was taken puts the settings back too.
  if (!set_raw_mode(terminal, requested, raw_settings)) {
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
  close_terminal(terminal);
}

int getch() {
  // Non-blocking, so that the rest of a key is read only as far as it is
  // there; the first byte is waited for.
  const int terminal = open_terminal(O_NONBLOCK);
  if (terminal < 0) return -1;
  // What ending the wait needs, in hand before it begins: without it there
  // is no wait, as for a terminal that refuses raw mode, since a handler
  // could not end one whose raw mode the terminal then refused.
  end_of_input = retry_interrupted([] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); });
  wait_ended = 0;
  int key = -1;
  if (end_of_input >= 0 && enable_raw_mode(terminal)) {
    key = read_key(terminal, key_wait_calls);
    disable_raw_mode();
  }
  if (end_of_input >= 0) ::close(end_of_input);  // not repeated on EINTR, as close_terminal says
  end_of_input = -1;
  close_terminal(terminal);
  return key;
}

}  // namespace cm2m
