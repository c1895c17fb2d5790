// The key wait on a POSIX terminal, in raw mode for the length of one key
// press, with one pair, enable_raw_mode and disable_raw_mode, and the
// settings it found put back on every way out:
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
// for any program that changes the terminal.
#include "console/key_wait.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console/key_reader.hpp"
#include "console/raw_mode.hpp"
#include "console/read_write_loops.hpp"
#include "console/system_calls.hpp"

namespace cm2m {
namespace {

// What the wait does on a signal, each policy with its signals. A signal
// the caller chose to ignore (nohup, a background job) stays ignored.
//
// End: every signal whose default action ends the process. The settings go
// back, then the process ends by that same signal, so that none leaves
// the terminal raw. The realtime signals, whose numbers are known only at
// run time, are among them (see for_each_handled_signal).
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGXFSZ, SIGSYS,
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
// Stop: the settings go back and the process stops, as the default
// action would stop it.
constexpr int stopping_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Resume: raw mode again, if the process is then in the terminal's
// foreground.
constexpr int resuming_signal = SIGCONT;
// Left alone:
//   SIGKILL, SIGSTOP           cannot be caught: after SIGKILL the terminal
//                              stays raw; after SIGSTOP it does until the
//                              shell puts its own settings in place, and
//                              SIGCONT sets raw mode again
//   SIGCHLD, SIGWINCH, SIGURG  do nothing by default

constexpr int signal_limit = 128;  // above every signal number a system has

constexpr bool below_limit(int number) { return number > 0 && number < signal_limit; }

constexpr bool all_below_limit() {
  for (const int number : ending_signals) {
    if (!below_limit(number)) return false;
  }
  for (const int number : stopping_signals) {
    if (!below_limit(number)) return false;
  }
  return below_limit(resuming_signal);
}
static_assert(all_below_limit(), "previous_actions has room for every handled signal");

extern "C" void restore_and_end(int signal_number);
extern "C" void restore_and_stop(int signal_number);
extern "C" void raw_again(int signal_number);

using signal_handler = void (*)(int);

// Calls each(number, handler) for every handled signal, with the handler
// of its policy.
template <typename Each>
void for_each_handled_signal(Each each) {
  for (const int number : ending_signals) each(number, restore_and_end);
#ifdef SIGRTMIN
  for (int number = SIGRTMIN; number <= SIGRTMAX && number < signal_limit; ++number) {
    each(number, restore_and_end);
  }
#endif
  for (const int number : stopping_signals) each(number, restore_and_stop);
  each(resuming_signal, raw_again);
}

// Set by a handler that ends the key wait (see end_the_wait), and cleared
// only when a wait begins.
volatile std::sig_atomic_t wait_ended = 0;

// The key wait's wait for input: once a handler has ended the wait, it
// fails (ECANCELED) rather than waiting on, so that the key reader stops,
// also when the handler could not put /dev/null over the terminal.
int wait_for_key(int descriptor, int timeout_ms) {
  if (wait_ended != 0) return errno = ECANCELED, -1;
  const int ready = platform_calls.wait_for_input(descriptor, timeout_ms);
  if (ready < 0 && errno == EINTR && wait_ended != 0) errno = ECANCELED;
  return ready;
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
// it is in raw mode (-1 otherwise), the settings found on it, the raw ones
// it took, and /dev/null, opened before the wait for end_the_wait. The
// settings found and /dev/null are set before the handlers are installed;
// the terminal and the raw settings change only with the handled signals
// blocked, in the wait's own code (enable_raw_mode, disable_raw_mode) and
// in the handlers, which run with them blocked, so that no handler meets
// them halfway.
volatile std::sig_atomic_t raw_terminal = -1;
int null_device = -1;
termios original_settings;
termios raw_settings;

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
  retry_interrupted([&] { return ::dup2(null_device, terminal); });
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
  if (previous_actions[signal_number].sa_handler == SIG_IGN) return;
  const struct sigaction action = action_of(handler);
  ::sigaction(signal_number, &action, nullptr);
}

// Every handler runs with all the handled signals blocked, so that none
// interrupts another halfway through the terminal's settings: the set is
// complete before the first handler is installed.
void catch_signals() {
  sigemptyset(&handled_signals);
  for_each_handled_signal([](int number, signal_handler) { sigaddset(&handled_signals, number); });
  for_each_handled_signal(install);
}

void release_signals() {
  for_each_handled_signal(
      [](int number, signal_handler) { ::sigaction(number, &previous_actions[number], nullptr); });
}

void disable_raw_mode();

// Raw mode on the terminal, with the handlers that undo it installed first.
// The settings found are taken once, here, before anything changes them.
// False, with everything as it was, when the terminal refuses raw mode: a
// wait in its usual mode would echo the key and need Enter.
bool enable_raw_mode(int terminal) {
  if (terminal_settings_calls.get(terminal, &original_settings) < 0) return false;
  catch_signals();
  // The handled signals wait until the terminal's answer is read back: a
  // terminal may take part of a request, and a handler that came between
  // the request and its read-back could not tell those settings from
  // another program's, and would leave them. All but SIGTTOU, which the
  // request raises from the background, so that the process stops there
  // rather than set raw mode behind the shell's back (a terminal asked from
  // the background takes nothing); the request it interrupts is made again
  // once the held signals have had their effect, so that a signal sent to
  // the stopped job, such as kill's SIGTERM, ends it.
  sigset_t held = handled_signals;
  sigdelset(&held, SIGTTOU);
  bool taken = false;
  bool interrupted = true;
  while (interrupted) {
    sigset_t previous_mask;
    ::sigprocmask(SIG_BLOCK, &held, &previous_mask);
    raw_terminal = terminal;
    errno = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead stay queued and count. What
    // the terminal took is in raw_settings, so that a refusal after part
    // of the request was taken puts the settings back too.
    taken = set_raw_mode(terminal, raw_mode_of(original_settings), raw_settings,
                         interruptible_settings_calls);
    interrupted = !taken && errno == EINTR;
    ::sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  }
  if (!taken) {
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

// Whether the terminal's characters are UTF-8, as the terminal says itself
// (IUTF8, which its own line editing follows too); where the platform has
// no such flag, they are taken to be.
bool characters_are_utf8(const termios& settings) {
#ifdef IUTF8
  return (settings.c_iflag & IUTF8) != 0;
#else
  static_cast<void>(settings);
  return true;
#endif
}

}  // namespace

int wait_for_key_press(int terminal) {
  // What ending the wait needs, in hand before it begins: without it there
  // is no wait, as for a terminal that refuses raw mode, since a handler
  // could not end one whose raw mode the terminal then refused.
  null_device = retry_interrupted([] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); });
  if (null_device < 0) return -1;
  wait_ended = 0;
  int key = -1;
  if (enable_raw_mode(terminal)) {
    system_calls key_wait_calls = platform_calls;
    key_wait_calls.wait_for_input = wait_for_key;
    key = read_key(terminal, characters_are_utf8(original_settings), key_wait_calls);
    disable_raw_mode();
  }
  // Not repeated on EINTR: the descriptor is released even then, and a
  // second close could release another one opened meanwhile.
  ::close(null_device);
  null_device = -1;
  return key;
}

}  // namespace cm2m
