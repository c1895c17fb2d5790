#!/usr/bin/env python3
"""cm2m on a pseudo-terminal of the test's own, for what tmux would not
give: every byte the terminal receives, a hangup, floods of signals, and
faults injected into the program's system calls with strace. Usage:
    end_to_end_own_terminal.py path/to/cm2m
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import processes
import test_classes
from program_texts import (CLEAR, LABEL, PROMPT, PROMPT_ROW, key_reader_constant, output,
                           with_line_end, write_error)
import terminal_fixtures as fixtures
from terminal_fixtures import OUTPUT_OF_150, full_pipe, on_own_terminal, read_output


class SignalsAtTheEndOfTheWait(unittest.TestCase):
    """SIGCONT sets raw mode again, but never once the wait has put the
    settings back: a flood of it while the key ends the wait must not leave
    the terminal raw. The flood is bounded, so that a slow (sanitized) build
    ends with it at the latest."""

    # Each handler runs with the others blocked, so that none sets raw mode
    # again halfway through another's restoring. On the test's own terminal
    # the program's group is orphaned, so SIGTSTP's stop is discarded: the
    # handler restores and sets raw mode again, as fast as the flood comes.
    # (signals flooded in turn, what ends the wait, the exit status)
    FLOODS = [([signal.SIGCONT], "key", 0),
              ([signal.SIGCONT], signal.SIGTERM, -signal.SIGTERM),
              ([signal.SIGTSTP, signal.SIGCONT], "key", 0)]

    def test_floods_while_the_wait_ends(self):
        for flooded, ending, status in self.FLOODS:
            for attempt in range(30):
                with self.subTest(flooded=[s.name for s in flooded], ending=str(ending),
                                  attempt=attempt), on_own_terminal() as terminal:
                    sender = subprocess.Popen(
                        [sys.executable, "-c", "import os, sys\n"
                         "pid, signals = int(sys.argv[1]), [int(s) for s in sys.argv[2:]]\n"
                         "os.kill(pid, signals[0])\n"
                         "print(flush=True)\n"
                         "try:\n"
                         "    for i in range(20000): os.kill(pid, signals[i % len(signals)])\n"
                         "except ProcessLookupError: pass\n",
                         str(terminal.pid), *[str(int(s)) for s in flooded]],
                        stdout=subprocess.PIPE)
                    with sender:
                        sender.stdout.readline()  # the flood has begun
                        if ending == "key":
                            terminal.type(b"x")
                        else:
                            os.kill(terminal.pid, ending)
                        self.assertEqual(terminal.exit_status("the end of the run"), status)
                        sender.wait(timeout=processes.PATIENCE)
                    self.assertEqual(termios.tcgetattr(terminal.controller), terminal.before,
                                     "the terminal was left raw")


class TerminalGoesAway(unittest.TestCase):
    """The terminal hangs up, during the key wait or while a line is typed:
    the wait or the input ends at once. The kernel wakes the program's read
    with the hangup's error before it sends SIGHUP, so the program ends by
    SIGHUP or, when it is quicker than the signal, with the run's own
    status: either is the end of the process, judged by the process."""

    @staticmethod
    def preparation(sighup_ignored, output_path):
        """What the program's process does before the program starts: SIGHUP
        ignored or not, and the output to the file at output_path, when
        given, rather than the terminal."""
        def prepare():
            if sighup_ignored:
                signal.signal(signal.SIGHUP, signal.SIG_IGN)
            if output_path:
                os.dup2(os.open(output_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 1)
        return prepare

    # (SIGHUP ignored, output to a file, the statuses it may end with)
    # With SIGHUP ignored, only the failing read tells of the hangup.
    HANGUPS = [(False, False, (-signal.SIGHUP, 0)), (True, False, (0,)),
               (False, True, (-signal.SIGHUP, 0)), (True, True, (0,))]

    def test_hangup_ends_the_wait(self):
        for sighup_ignored, to_a_file, statuses in self.HANGUPS:
            with self.subTest(sighup_ignored=sighup_ignored, to_a_file=to_a_file), \
                    tempfile.TemporaryDirectory() as folder:
                output = os.path.join(folder, "out")
                prepare = self.preparation(sighup_ignored, output if to_a_file else None)
                with on_own_terminal(prepare) as terminal:
                    terminal.hang_up()
                    self.assertIn(terminal.exit_status("the end after the hangup"), statuses)
                if to_a_file:
                    with open(output, "rb") as out:
                        self.assertEqual(out.read(), OUTPUT_OF_150)

    # Digits typed without Enter are no line yet: a hangup then ends the
    # input with nothing read, and the run shows 0, unless SIGHUP ends it
    # before, or after, it has. The run's output goes to a file, which the
    # hangup spares.
    # (SIGHUP ignored, the statuses it may end with)
    MID_LINE = [(False, (-signal.SIGHUP, 1)), (True, (1,))]

    def test_hangup_mid_line_ends_the_input(self):
        for sighup_ignored, statuses in self.MID_LINE:
            with self.subTest(sighup_ignored=sighup_ignored), \
                    tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "out")
                with on_own_terminal(self.preparation(sighup_ignored, path), typed=b"12",
                                     raw_wait=False) as terminal:
                    processes.wait_until_asleep_in(terminal.pid, "wait_woken",
                                                   "the program to wait for its line",
                                                   seen=terminal.seen)
                    terminal.hang_up()
                    status = terminal.exit_status("the end after the hangup")
                self.assertIn(status, statuses)
                with open(path, "rb") as out:
                    self.assertIn(out.read(), [output(b"0")] if status == 1 else
                                  [PROMPT, output(b"0")])


class OutputThatFails(unittest.TestCase):
    """A write error ends the run when it is known, with the message and
    status 2: a prompt that cannot be written is answered by nobody, and a
    result that cannot be written has nothing to wait for. Nothing is typed
    here but the line the prompt asks for, and no key."""

    def run_failing(self, prepare, typed=None, before_typing=lambda: None):
        """Runs the program on the test's terminal with its output made to
        fail by prepare; what the terminal shows, once the run has ended
        by itself with status 2 and the settings it found."""
        with on_own_terminal(prepare, typed=None, raw_wait=False) as terminal:
            if typed:
                before_typing()
                terminal.type(typed)
            self.assertEqual(terminal.exit_status("the end of the run, with nothing typed"), 2)
            self.assertEqual(termios.tcgetattr(terminal.controller), terminal.before,
                             "terminal settings changed")
            return read_output(terminal.controller, None)

    def test_prompt_that_cannot_be_written(self):
        def to_full_device():
            os.dup2(os.open("/dev/full", os.O_WRONLY), 1)

        def to_a_pipe_with_no_reader():
            reader, writer = os.pipe()
            os.close(reader)
            os.dup2(writer, 1)
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        for prepare, reason in [(to_full_device, b"No space left on device"),
                                (to_a_pipe_with_no_reader, b"Broken pipe")]:
            with self.subTest(output=prepare.__name__):
                shown = self.run_failing(prepare)
                self.assertEqual(shown, CLEAR + write_error(reason, b"\r\n"))

    def test_result_that_cannot_be_written(self):
        # The pipe's reader takes the prompt and goes; the line typed then
        # gives a result that has nowhere to go.
        reader, writer = os.pipe()
        self.addCleanup(os.close, writer)

        def to_the_pipe():
            os.dup2(writer, 1)
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)

        def take_the_prompt_and_go():
            received = b""
            while not received.endswith(PROMPT):
                received += os.read(reader, 4096)
            os.close(reader)
        shown = self.run_failing(to_the_pipe, b"150\n", take_the_prompt_and_go)
        self.assertEqual(shown, CLEAR + b"150\r\n" + write_error(b"Broken pipe", b"\r\n"))

    def test_terminate_signal_ends_an_error_line_that_waits(self):
        # The output fails (/dev/full) and the error line waits for a
        # standard error that nobody reads: the signals are the caller's
        # again, and SIGTERM ends the program.
        reader, writer = full_pipe()
        self.addCleanup(os.close, reader)
        self.addCleanup(os.close, writer)

        def prepare():
            os.dup2(os.open("/dev/full", os.O_WRONLY), 1)
            os.dup2(writer, 2)
        with on_own_terminal(prepare, typed=None, raw_wait=False) as terminal:
            terminal.wait_until(lambda: processes.sleeps_in(terminal.pid, "pipe_write"),
                                "the error line to wait for the full pipe")
            os.kill(terminal.pid, signal.SIGTERM)
            self.assertEqual(terminal.exit_status("the end by SIGTERM"), -signal.SIGTERM)


class BytesAtTheTerminal(unittest.TestCase):
    """The program on a pseudo-terminal of the test's own, byte for byte."""

    def test_every_byte_the_terminal_receives(self):
        # The clear, the prompt, the echoed line, the result, and nothing
        # else: each "\n" reaches the terminal as CR LF.
        with on_own_terminal(typed=None, raw_wait=False) as terminal:
            received = read_output(terminal.controller, PROMPT_ROW.encode())
            terminal.type(b"150\n")
            received += read_output(terminal.controller, b"1.5")
            terminal.wait_for_raw_mode()
            terminal.type(b"x")
            self.assertEqual(terminal.exit_status("the end of the run"), 0)
            received += read_output(terminal.controller, None)
        self.assertEqual(received, CLEAR + with_line_end(PROMPT, b"\r\n") + b"150\r\n" +
                         with_line_end(LABEL, b"\r\n") + b"1.5")

    # Attempts at a key whose parts come within the follow-up window: an
    # attempt whose own gap ran past the window, on a busy machine, says
    # nothing of the program and is made again, up to this many times.
    ATTEMPTS = 20

    def test_a_key_whose_bytes_come_apart(self):
        # Esc alone, read by itself, and the rest of the key only then, as
        # over a slow link, but within the window: the rest is dropped with
        # it, and nothing is left for the next program. The gap is taken
        # from the Esc written, before the program's window begins.
        window = key_reader_constant("key_follow_up_ms") / 1000
        gaps = []
        for _ in range(self.ATTEMPTS):
            with on_own_terminal() as terminal:
                read_before = processes.bytes_read(terminal.pid)
                esc_written = time.monotonic()
                terminal.type(b"\x1b")
                terminal.wait_until(lambda: processes.bytes_read(terminal.pid) > read_before,
                                    "the program to read Esc", interval=0.001)
                terminal.type(b"[A")
                gaps.append(time.monotonic() - esc_written)
                status = terminal.exit_status("the end of the run")
                left = terminal.leftover()
            if gaps[-1] < window:
                self.assertEqual(status, 0)
                self.assertEqual(left, b"", "part of the key reached the next program, %.3f s "
                                 "after its Esc" % gaps[-1])
                return
        self.skipTest("no attempt of %d sent the rest of the key within the program's %g s "
                      "window (gaps %s): the machine is too busy" % (
                          self.ATTEMPTS, window, ", ".join("%.3f" % gap for gap in gaps)))

    # Bytes sent after Esc at the most, in keys' most bytes: a bound far
    # past it, so that a program that reads on and on still ends the row.
    SENT_AT_MOST = 4

    def test_a_key_that_goes_on_does_not_hold_the_program(self):
        # A control sequence is read to its final byte, but only so far:
        # parameter bytes that keep coming, each as soon as the process has
        # read the one before, do not keep the program reading past the
        # most bytes a key has. A read of the process's is taken for one of
        # the terminal; those the sanitizers make at its exit may be taken
        # so too, and the bytes sent for them stay unread: the program has
        # read exactly the bytes sent less those left over.
        most = key_reader_constant("longest_key_bytes")
        with on_own_terminal() as terminal:
            read_before = processes.bytes_read(terminal.pid)
            terminal.type(b"\x1b")
            sent = 0
            while sent < self.SENT_AT_MOST * most:
                terminal.wait_until(lambda: processes.has_ended(terminal.pid) or
                                    processes.bytes_read(terminal.pid) > read_before,
                                    "the program to read the last byte, or end", interval=0.001)
                if processes.has_ended(terminal.pid):
                    break
                read_before = processes.bytes_read(terminal.pid)
                terminal.type(b"1" if sent else b"[")
                sent += 1
            self.assertEqual(terminal.exit_status("the end of the run"), 0)
            read_after_esc = sent - len(terminal.leftover())
        self.assertLessEqual(read_after_esc + 1, most, "the bytes after Esc held the program")


def traced(log, injections=()):
    """The program under strace, its terminal calls (tcgetattr, tcsetattr
    and tcgetpgrp are ioctls), its opens, dup2s, reads and signal actions
    logged to log, with the injections, each as strace's inject= takes it
    ("ioctl:error=EIO:when=3"). strace runs beside the program, which stays
    the test's own child."""
    words = ["strace", "-D", "-o", log, "-e", "trace=ioctl,read,openat,dup2,rt_sigaction"]
    for injection in injections:
        words += ["-e", "inject=" + injection]
    return words + [fixtures.PROGRAM]


def numbered_calls(log, call, fits):
    """The numbers strace gives, from 1 among the calls of that name in a
    log, of those whose line fits."""
    with open(log) as lines:
        calls = [line for line in lines if line.startswith(call + "(")]
    return [number for number, line in enumerate(calls, 1) if fits(line)]


def opens_of(log, path):
    """The numbers of the opens of path among the openat calls of a log."""
    return numbered_calls(log, "openat", lambda line: '"%s"' % path in line)


def handler_installs(log, name):
    """The numbers of the rt_sigaction calls of a log that install a
    handler for the signal of that name."""
    return numbered_calls(log, "rt_sigaction",
                          lambda line: line.startswith("rt_sigaction(%s, {sa_handler=0x" % name))


def delivered(log, name):
    """Whether a signal of that name reached the program, in a log."""
    with open(log) as lines:
        return any(line.startswith("--- %s " % name) for line in lines)


def injected(log, call):
    """Whether strace injected a fault into a call of that name."""
    with open(log) as lines:
        return any(line.startswith(call + "(") and "(INJECTED)" in line for line in lines)


def terminal_calls(log):
    """The ioctls of a strace log, in order, each as (request, signals
    before it, keys read before it, injected): the request's name, as
    TIOCGPGRP or TCSETS, the number of signals the test sent that were
    delivered before the call, and of keys read from the terminal."""
    calls = []
    signals = keys = 0
    with open(log) as lines:
        for line in lines:
            # The test's signals, not those the program raises itself.
            if line.startswith("--- SIG") and "SI_TKILL" not in line:
                signals += 1
            elif (line.startswith("read(") and not line.startswith("read(0,") and
                  line.rstrip().endswith("= 1")):
                keys += 1  # a key's first byte, from the terminal (not standard input)
            elif line.startswith("ioctl("):
                request = line.split(",")[1].split()[-1]
                calls.append((request, signals, keys, "(INJECTED)" in line))
    return calls


class TerminalCallsThatFail(unittest.TestCase):
    """Faults in the terminal's calls, injected with strace. A call is
    named by what it is in a plain run's trace of the same run, and the
    injected run's own trace shows that the fault hit that call."""

    def run_traced(self, signals, injections=(), expected_status=0, key=True, input_path=None):
        """Runs the program to its raw wait, sends the signals, one handled
        before the next, and, unless the wait has ended, types a key; with
        key false, the wait must have ended by itself. Its standard input is
        the terminal, where 150 is typed, or the file at input_path. Whether
        the settings are those found, and the terminal calls, once the
        program has ended with the expected status; the log's path is
        self.log."""
        self.log = log = os.path.join(tempfile.mkdtemp(prefix="cm2m-trace-"), "log")
        self.addCleanup(shutil.rmtree, os.path.dirname(log), ignore_errors=True)

        def prepare():
            if input_path:
                os.dup2(os.open(input_path, os.O_RDONLY), 0)
        with on_own_terminal(prepare, command=traced(log, injections),
                             typed=None if input_path else b"150\n",
                             raw_wait=False) as terminal:
            pid = terminal.pid
            # In the key wait, or ended, as a refused start ends.
            terminal.wait_until(lambda: processes.has_ended(pid) or terminal.in_the_key_wait(pid),
                                "the raw wait or the end")
            for number in signals:
                if processes.has_ended(pid):
                    break
                os.kill(pid, number)
                terminal.wait_until_handled(number)
            if not key:
                self.assertTrue(processes.has_ended(pid),
                                "the wait went on in the terminal's usual mode, where only "
                                "Enter ends it; in raw mode: %s" % terminal.in_raw_mode())
            elif not processes.has_ended(pid):
                terminal.type(b"x")
            self.assertEqual(terminal.exit_status("the end of the run"), expected_status)
            settings_kept = termios.tcgetattr(terminal.controller) == terminal.before
        return settings_kept, terminal_calls(log)

    def call_number(self, signals, request, after_signals, after_request=None):
        """The number strace gives, from 1, of the first call of request
        after that many of the signals (and after the first after_request
        then, when given), in a plain run."""
        _, calls = self.run_traced(signals)
        return self.call_number_in(calls, request, after_signals, after_request)

    def call_number_in(self, calls, request, after_signals, after_request=None):
        """call_number, among the terminal calls of a run already made."""
        names = [name if before >= after_signals else None for name, before, _, _ in calls]
        start = names.index(after_request) if after_request in names else 0
        if request in names[start:]:
            return names.index(request, start) + 1
        self.fail("no %s after %d signals in %r" % (request, after_signals, calls))

    def assert_injected(self, calls, request, after_signals):
        injected = [(name, signals_before) for name, signals_before, _, hit in calls if hit]
        self.assertTrue(injected, "no call was injected")
        self.assertEqual(injected[0], (request, after_signals), "the fault hit another call")

    # Raw mode set again after a signal, refused once or from then on: the
    # wait ends as it would had raw mode been refused at its start, with
    # the settings the program found. A bare SIGCONT finds the raw
    # settings still in place; a stop in the program's own group, which
    # the kernel discards, has put them back first.
    # (signal, the call that fails, from then on)
    REFUSED_AGAIN = [(signal.SIGCONT, "TIOCGPGRP", False), (signal.SIGCONT, "TCSETS", False),
                     (signal.SIGTSTP, "TIOCGPGRP", True), (signal.SIGTSTP, "TCSETS", True)]

    def test_terminal_that_refuses_raw_mode_again_ends_the_wait(self):
        for number, request, from_then_on in self.REFUSED_AGAIN:
            with self.subTest(signal=number.name, failing=request, from_then_on=from_then_on):
                # The stop's own restore comes first: raw mode is set again
                # from the TIOCGPGRP that asks whether the program is in front.
                call = self.call_number([number], request, 1, after_request="TIOCGPGRP")
                injection = "ioctl:error=EIO:when=%d%s" % (call, "+" if from_then_on else "")
                settings_kept, calls = self.run_traced([number], [injection])
                self.assert_injected(calls, request, 1)
                self.assertTrue(settings_kept, "the terminal was left raw")

    # The same fault, once, at each terminal call of a run stopped or
    # continued during the wait: the terminal is left as it was, but where
    # the call refused is one of the final restore's own, after the key.
    def test_any_call_that_fails_leaves_the_terminal_as_it_was(self):
        for number in (signal.SIGCONT, signal.SIGTSTP):
            _, plain = self.run_traced([number])
            for call, (request, _, keys_before, _) in enumerate(plain, 1):
                with self.subTest(signal=number.name, call=call, request=request):
                    settings_kept, calls = self.run_traced([number],
                                                           ["ioctl:error=EIO:when=%d" % call])
                    hit = [c for c in calls if c[3]]
                    self.assertEqual(len(hit), 1)
                    self.assertEqual(hit[0][0], request, "the fault hit another call")
                    if keys_before == 0:
                        self.assertTrue(settings_kept, "the terminal was left raw")

    def test_terminal_that_refuses_raw_mode_gets_no_wait(self):
        # Setting raw mode fails, from the first request on, or reports
        # success having taken nothing (POSIX lets it take part of a
        # request): either way the run ends as without a terminal, after
        # the result.
        call = self.call_number([], "TCSETS", after_signals=0)
        for injection in ["ioctl:error=EIO:when=%d+" % call, "ioctl:retval=0:when=%d" % call]:
            with self.subTest(injection=injection):
                settings_kept, calls = self.run_traced([], [injection])
                self.assert_injected(calls, "TCSETS", 0)
                self.assertTrue(settings_kept)
                self.assertFalse(any(keys for _, _, keys, _ in calls), "a key was read")

    # Raw mode refused on the way back, and then the end of the wait's own
    # call failing too: the wait still ends, without a key, with the
    # settings found. What ending the wait needs is had before the wait;
    # when /dev/null cannot be opened then, the run has no wait.
    def test_the_wait_ends_when_its_end_fails_too(self):
        for number, request, from_then_on in self.REFUSED_AGAIN:
            with self.subTest(signal=number.name, failing=request, from_then_on=from_then_on,
                              and_failing="dup2"):
                call = self.call_number([number], request, 1, after_request="TIOCGPGRP")
                refusal = "ioctl:error=EIO:when=%d%s" % (call, "+" if from_then_on else "")
                settings_kept, _ = self.run_traced([number], [refusal, "dup2:error=EBUSY"],
                                                   key=False)
                self.assertTrue(injected(self.log, "dup2"), "no dup2 was injected")
                self.assertTrue(settings_kept, "the terminal was left raw")
        self.run_traced([])
        call, = opens_of(self.log, "/dev/null")
        for error in ("EMFILE", "ENFILE", "ENOMEM"):
            with self.subTest(failing="open of /dev/null", error=error):
                settings_kept, calls = self.run_traced(
                    [], ["openat:error=%s:when=%d" % (error, call)])
                self.assertTrue(injected(self.log, "openat"), "no open was injected")
                self.assertTrue(settings_kept)
                self.assertFalse(any(keys for _, _, keys, _ in calls), "a key was read")

    # A terminating signal that arrives while raw mode is being set is
    # handled once the terminal's answer is read back, never between the
    # request and its read-back, where a handler could not tell settings
    # the terminal took in part from another program's: it puts those found
    # back. The read-back's calls are those that follow the request in a
    # plain run.
    def test_terminating_signal_at_the_raw_mode_request(self):
        def reads_after(calls, number):
            """The tcgetattr calls that follow the call of that number at
            once, before any signal or key that came after it."""
            _, signals_then, keys_then, _ = calls[number - 1]
            count = 0
            for request, signals_before, keys_before, _ in calls[number:]:
                if (request, signals_before, keys_before) != ("TCGETS", signals_then, keys_then):
                    break
                count += 1
            return count
        _, plain = self.run_traced([])
        call = self.call_number_in(plain, "TCSETS", after_signals=0)
        settings_kept, calls = self.run_traced(
            [], ["ioctl:signal=SIGTERM:when=%d" % call], expected_status=-signal.SIGTERM)
        self.assertTrue(settings_kept, "the terminal was left raw")
        self.assertEqual(reads_after(calls, call), reads_after(plain, call),
                         "the handler ran before the request was read back")

    # SIGCONT as its handler is installed, before raw mode is set: the
    # handler finds no raw mode of the program's to set again, and the wait
    # begins as ever, which a key ends. With standard input the terminal
    # and with it a file, where a handler that took descriptor 0 for the
    # terminal would find none.
    # (the input, the status of the run)
    INPUTS = [(None, 0), (os.devnull, 1)]

    def test_continued_before_raw_mode(self):
        for input_path, status in self.INPUTS:
            with self.subTest(input=input_path or "the terminal"):
                self.run_traced([], expected_status=status, input_path=input_path)
                install, = handler_installs(self.log, "SIGCONT")
                settings_kept, calls = self.run_traced(
                    [], ["rt_sigaction:signal=SIGCONT:when=%d" % install],
                    expected_status=status, input_path=input_path)
                self.assertTrue(delivered(self.log, "SIGCONT"), "no SIGCONT came")
                self.assertTrue(any(keys for _, _, keys, _ in calls),
                                "the wait ended without a key")
                self.assertTrue(settings_kept, "terminal settings changed")

    # A second signal that arrives while the settings go back: a
    # terminating one at the restore after the key, when the handled
    # signals are blocked, ends the run by that signal once they are
    # unblocked, and a SIGCONT there, once they are no longer handled, sets
    # no raw mode again; SIGCONT or SIGTSTP at a terminating signal's
    # restore waits until that handler has put the settings back, and the
    # run ends by the first signal with the settings restored.
    # (the test's signals, the signal sent at the restoring call, whether
    # that call comes after the key or after the test's signal, the status)
    SECOND_SIGNALS = [([], "SIGTERM", "key", -signal.SIGTERM), ([], "SIGCONT", "key", 0),
                      ([signal.SIGTERM], "SIGCONT", "signal", -signal.SIGTERM),
                      ([signal.SIGTERM], "SIGTSTP", "signal", -signal.SIGTERM)]

    def test_second_signal_while_the_settings_go_back(self):
        for signals, second, after, status in self.SECOND_SIGNALS:
            with self.subTest(signals=[s.name for s in signals], second=second, after=after):
                def restores(calls):
                    return [number for number, (request, signals_before, keys_before, _)
                            in enumerate(calls, 1) if request == "TCSETS" and
                            (keys_before > 0 if after == "key" else signals_before > 0)]
                _, plain = self.run_traced(signals, expected_status=-signal.SIGTERM if signals
                                           else 0)
                self.assertTrue(restores(plain), "no restore in %r" % plain)
                call = restores(plain)[0]
                settings_kept, calls = self.run_traced(
                    signals, ["ioctl:signal=%s:when=%d" % (second, call)],
                    expected_status=status)
                # A signal sent while it is blocked shows in the trace only
                # once delivered, if ever: the call is checked to be the same
                # restore in the injected run's own trace.
                self.assertEqual(restores(calls)[:1], [call], "the signal came at another call")
                self.assertTrue(settings_kept, "the terminal was left raw")

    # EINTR at every other call, the odd ones or the even ones: a repeated
    # call is the next one and goes through, so that between the two every
    # tcgetattr meets one; and at the raw-mode request. Then the wait ends
    # by a key or a signal, whose handler puts the settings back.
    ENDINGS = [([], 0), ([signal.SIGINT], -signal.SIGINT), ([signal.SIGTERM], -signal.SIGTERM)]

    def test_interrupted_calls_are_repeated(self):
        request = self.call_number([], "TCSETS", after_signals=0)
        for calls in ["1+2", "2+2", str(request)]:
            for signals, status in self.ENDINGS:
                with self.subTest(interrupted=calls, ending=[s.name for s in signals] or "key"):
                    settings_kept, traced_calls = self.run_traced(
                        signals, ["ioctl:error=EINTR:when=" + calls], expected_status=status)
                    self.assertTrue(settings_kept, "the terminal was left raw")
                    if not signals:
                        self.assertTrue(any(keys for _, _, keys, _ in traced_calls),
                                        "the wait ended without a key")


if __name__ == "__main__":
    test_classes.print_if_asked(sys.modules[__name__])
    fixtures.configure(sys.argv.pop(1))
    test_classes.main()
