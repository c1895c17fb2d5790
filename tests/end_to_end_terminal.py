#!/usr/bin/env python3
"""cm2m run in a real terminal: tmux on a private socket, an 80x25 window.

Each test runs the program from a small shell script inside the pane, types
with send-keys and reads the screen with capture-pane. Around the program the
script records the terminal settings (stty -g) before and after, the exit
status, and whatever input is left in the terminal for the next program.
Usage:
    end_to_end_terminal.py path/to/cm2m
"""
import contextlib
import fcntl
import functools
import os
import re
import select
import shlex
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
from processes import wait_until
from program_texts import LABEL, LABEL_ROW, PROMPT, PROMPT_ROW, output

PROGRAM = ""
JUNK = "junk that the clearing must remove"
KEY_READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "console",
                          "key_reader.hpp")


def key_reader_constant(name):
    """A constant of the key reader's header, "constexpr int name = ...;",
    its value worked out from the constants before it."""
    values = {}
    with open(KEY_READER) as header:
        for line in header:
            match = re.match(r"constexpr (?:int|std::size_t) (\w+) = ([\w */+-]+);", line)
            if match:
                values[match[1]] = eval(match[2].replace("/", "//"), {}, dict(values))
    return values[name]

# The script in the pane. The leftover capture reads with a timeout, so it
# ends by itself: bytes of a key that reached the terminal's queue after the
# program ended land in the file.
# The script outlives a SIGINT that the terminal sends to the whole
# foreground group (wine's console leaves ISIG on at the key wait), as an
# interactive shell does; the commands it runs get the default action.
SCRIPT = """\
trap : INT
for row in 1 2 3 4 5 6 7 8; do echo "{junk} $row"; done
{stty}
stty -g > before
{command}
echo $? > status.new && mv status.new status
stty -g > after
stty -icanon -echo min 0 time 5
cat > leftover
stty "$(cat before)"
touch finished
"""


# The signals a shell gives their default actions for a command it runs in
# the foreground, whatever it was itself given.
SHELL_DEFAULTS = (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT)


def is_raw(settings):
    """Whether terminal settings (as termios.tcgetattr gives them) are the
    key wait's: no echo, and each key as it is typed."""
    return not settings[3] & (termios.ECHO | termios.ICANON)


def assert_sleeps(test, pid, what):
    """The program sleeps while it waits: a second of waiting takes next
    to no processor time, where a wait that spins takes most of it."""
    before = processes.cpu_seconds(pid)
    time.sleep(1)
    test.assertLess(processes.cpu_seconds(pid) - before, 0.1, what + " spins")


def wait_until_handled(pid, number, seen=None):
    """Waits until the program has handled the signal sent to it: no longer
    pending, and the program asleep again, back in its key wait; or it has
    ended, for the test to judge."""
    wait_until(lambda: processes.has_ended(pid) or (
        not processes.signal_pending(pid, number) and processes.sleeps_in(pid, "poll")),
        "the program to handle the signal", seen=seen)


class TmuxPane:
    """A tmux server of its own, its socket in a folder of its own that
    closing removes, whose one 80x25 pane, once started, runs the pane
    command in that folder."""

    def __init__(self):
        self.directory = tempfile.mkdtemp(prefix="cm2m-terminal-")
        self.socket = self.path("tmux.socket")
        self.sent = []  # the keys typed, for a failing wait to tell

    def start(self, pane_command):
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "run", "-c", self.directory,
                  pane_command)

    def path(self, name):
        return os.path.join(self.directory, name)

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *arguments],
                              check=True, capture_output=True, text=True,
                              timeout=processes.PATIENCE).stdout

    def rows(self):
        """The 25 rows of the screen, trailing blanks removed."""
        lines = self.tmux("capture-pane", "-p", "-t", "run").split("\n")
        lines = (lines + [""] * 25)[:25]
        return [line.rstrip() for line in lines]

    def cursor(self):
        x, y = self.tmux("display-message", "-p", "-t", "run", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def type(self, *keys):
        self.sent.append(keys)
        self.tmux("send-keys", "-t", "run", *keys)

    def type_text(self, text):
        self.type("-l", text)

    def seen(self):
        """What a failing wait tells: the screen, the pane's processes, the
        terminal's mode and the keys sent."""
        try:
            screen = "\n".join("  |" + row for row in self.rows())
            pids = processes.descendants(self.pane_pid())
            settings = self.terminal_settings()
            mode = "raw" if is_raw(settings) else "not raw (echo and lines)"
            mode += "; input flags %#x, local flags %#x" % (settings[0], settings[3])
        except (subprocess.SubprocessError, OSError, ValueError) as failure:
            return "the pane could not be read: %s; keys sent: %r" % (failure, self.sent)
        return "the screen:\n%s\nthe pane's processes:\n%s\nthe terminal: %s\nkeys sent: %r" % (
            screen, "\n".join("  " + processes.describe(pid) for pid in pids), mode, self.sent)

    def wait_until(self, condition, what, **options):
        """processes.wait_until, telling on failure what the pane shows."""
        return wait_until(condition, what, seen=self.seen, **options)

    def wait_for_row(self, row, text):
        self.wait_until(lambda: self.rows()[row - 1] == text, "row %d to read %r" % (row, text))

    def pane_pid(self):
        return int(self.tmux("display-message", "-p", "-t", "run", "#{pane_pid}"))

    def find_program(self):
        """The program's pid, or None when it has not started or has ended."""
        program = os.path.realpath(PROGRAM)
        # The pane runs sh -c, which runs sh run.sh, which runs the program.
        # A process that is gone keeps its unresolved /proc path: no match.
        for pid in processes.descendants(self.pane_pid()):
            if os.path.realpath("/proc/%d/exe" % pid) == program:
                return pid
        return None

    def program_pid(self):
        return self.wait_until(self.find_program, "the program's process")

    def terminal_settings(self):
        """The pane's terminal settings, as termios.tcgetattr gives them."""
        tty = self.tmux("display-message", "-p", "-t", "run", "#{pane_tty}").strip()
        descriptor = os.open(tty, os.O_RDWR | os.O_NOCTTY)
        try:
            return termios.tcgetattr(descriptor)
        finally:
            os.close(descriptor)

    def in_raw_mode(self):
        return is_raw(self.terminal_settings())

    def wait_for_raw_mode(self):
        self.wait_until(self.in_raw_mode, "the key wait's raw mode")

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.directory, ignore_errors=True)


class TerminalRun(TmuxPane):
    """One program run from the script in its pane: the shell_text, with
    {program} standing for the command (the program by default), on a
    terminal changed first by stty with the arguments given, if any."""

    def __init__(self, shell_text="{program}", command=None, stty=None):
        super().__init__()
        line = " ".join(shlex.quote(word) for word in command or [PROGRAM])
        with open(self.path("run.sh"), "w") as script:
            script.write(SCRIPT.format(junk=JUNK, command=shell_text.format(program=line),
                                       stty="stty " + stty if stty else ""))
        self.start("sh run.sh; sleep 600")
        self.wait_until(lambda: os.path.exists(self.path("before")), "the script to start")

    def is_waiting(self):
        return not os.path.exists(self.path("status"))

    def finish(self):
        """Waits for the script's end; returns (status, leftover bytes, settings kept)."""
        self.wait_until(lambda: os.path.exists(self.path("finished")), "the program to end")
        with open(self.path("status")) as status:
            code = int(status.read())
        with open(self.path("leftover"), "rb") as leftover:
            left = leftover.read()
        with open(self.path("before")) as before, open(self.path("after")) as after:
            settings_kept = before.read() == after.read()
        return code, left, settings_kept


class TerminalTest(unittest.TestCase):
    COMMAND = None  # the program alone; a subclass may run it through another
    LINE_END = b"\n"  # how the program writes "\n" to a file

    def start(self, **options):
        options.setdefault("command", self.COMMAND)
        run = TerminalRun(**options)
        self.addCleanup(run.close)
        return run

    def convert(self, typed, result_row, line_end="Enter", **options):
        """Starts a run, types a line and waits until the result is shown."""
        run = self.start(**options)
        run.wait_for_row(3, PROMPT_ROW)
        run.type_text(typed)
        run.type(line_end)
        run.wait_for_row(5, result_row)
        self.wait_for_the_key_wait(run)
        return run

    def convert_with_output(self, redirection):
        """Starts a run whose output does not go to the screen and types 150."""
        run = self.start(shell_text="{program} " + redirection)
        run.wait_until(lambda: JUNK not in "".join(run.rows()), "the screen to be cleared")
        run.type_text("150")
        run.type("Enter")
        run.wait_for_row(1, "150")
        return run

    def asleep_in_the_key_wait(self, run):
        """Whether the program waits for the key, asleep, in raw mode: a key
        typed sooner would be taken by the terminal's line discipline
        (echoed, or Ctrl-C sent as a signal)."""
        pid = run.find_program()
        return pid is not None and run.in_raw_mode() and processes.sleeps_in(pid, "poll")

    def wait_for_the_key_wait(self, run):
        """Waits until the program sleeps in its key wait, or has ended."""
        run.wait_until(lambda: not run.is_waiting() or self.asleep_in_the_key_wait(run),
                       "the program to wait for the key")

    def assert_still_waiting(self, run, why="the program did not wait for a key"):
        self.wait_for_the_key_wait(run)
        self.assertTrue(run.is_waiting(), why)

    def assert_ended_cleanly(self, run, status=0):
        code, left, settings_kept = run.finish()
        self.assertEqual(code, status)
        self.assertEqual(left, b"", "part of the key reached the next program")
        self.assertTrue(settings_kept, "terminal settings changed")


class ScreenCases:
    """The screen of a run, as every platform's console shows it; a test
    class of a platform's suite takes these cases with TerminalTest."""

    def test_screen_of_a_run(self):
        run = self.convert("150", LABEL_ROW + "1.5")
        self.assertEqual(run.rows(), ["", "", PROMPT_ROW + "150", "", LABEL_ROW + "1.5"] + [""] * 20)
        self.assertEqual(run.cursor(), (len(LABEL_ROW + "1.5"), 4))
        self.assert_still_waiting(run)
        run.type("x")
        self.assert_ended_cleanly(run)

    def test_output_redirected_to_a_file(self):
        run = self.convert_with_output("> out")
        self.assert_still_waiting(run)
        self.assertEqual(run.rows(), ["150"] + [""] * 24)
        run.type("x")
        self.assert_ended_cleanly(run)
        with open(run.path("out"), "rb") as out:
            self.assertEqual(out.read(), output(b"1.5", self.LINE_END))


class Screen(ScreenCases, TerminalTest):
    def test_the_key_wait_sleeps(self):
        run = self.convert("150", LABEL_ROW + "1.5")
        assert_sleeps(self, run.program_pid(), "the key wait")
        run.type("x")
        self.assert_ended_cleanly(run)

    def test_letters_after_the_number_do_not_end_the_wait(self):
        run = self.convert("12abc", LABEL_ROW + "0.12")
        self.assertEqual(run.rows()[2], PROMPT_ROW + "12abc")
        self.assert_still_waiting(run, "the letters left unread ended the wait")
        run.type("q")
        self.assert_ended_cleanly(run)

    def test_no_number(self):
        run = self.convert("abc", LABEL_ROW + "0")
        run.type("Enter")
        self.assert_ended_cleanly(run, status=1)

    # Standard input closed: the terminal, opened for the clearing and the
    # key, is then descriptor 0 while it is open, and must not stand in for
    # the input. No number is read, and the key wait is as ever.
    def test_input_closed(self):
        run = self.start(shell_text="{program} <&-")
        run.wait_for_row(4, LABEL_ROW + "0")
        self.assertEqual(run.rows()[:5], ["", "", PROMPT_ROW, LABEL_ROW + "0", ""])
        self.wait_for_the_key_wait(run)
        self.assert_still_waiting(run)
        run.type("x")
        self.assert_ended_cleanly(run, status=1)

    # A terminal that an earlier program left reading without waiting (stty
    # min 0 time 0): the wait still needs a key.
    def test_terminal_left_reading_without_waiting(self):
        run = self.convert("150", LABEL_ROW + "1.5", shell_text=(
            "stty min 0 time 0; {program}; status=$?; stty min 1 time 0; (exit $status)"))
        self.assert_still_waiting(run)
        run.type("x")
        self.assert_ended_cleanly(run)

    # Standard output closed: the failure is reported on the terminal as
    # soon as the prompt cannot be written, with its own status, and the
    # run ends there, with nothing typed.
    def test_output_closed(self):
        run = self.start(shell_text="{program} >&-")
        code, _, settings_kept = run.finish()
        self.assertEqual(code, 2)
        self.assertTrue(settings_kept)
        self.assertEqual(run.rows()[:2], ["cm2m: write error: Bad file descriptor", ""])


class NothingLost(TerminalTest):
    """What the run has produced is out before the key wait, wherever the
    output goes, so that it is not lost when something else ends the wait."""

    EXPECTED = output(b"1.5")

    def output(self, run):
        with open(run.path("out"), "rb") as out:
            return out.read()

    def test_killed_during_the_wait_with_output_to_a_file(self):
        run = self.convert_with_output("> out")
        self.wait_for_the_key_wait(run)
        self.assertEqual(self.output(run), self.EXPECTED)
        os.kill(run.program_pid(), signal.SIGTERM)
        code, _, settings_kept = run.finish()
        self.assertEqual(code, 128 + signal.SIGTERM)
        self.assertTrue(settings_kept, "terminal settings changed")
        self.assertEqual(self.output(run), self.EXPECTED)

    def test_result_through_a_pipe_is_shown_before_the_wait(self):
        run = self.convert("150", LABEL_ROW + "1.5", shell_text="{program} | cat")
        self.assert_still_waiting(run)
        run.type("x")
        self.assert_ended_cleanly(run)


class KeysThatEndTheWait(TerminalTest):
    # Every key ends the wait as a key: control keys send no signal, and the
    # several bytes of cursor keys, function keys and non-ASCII characters
    # are all taken, none left for the shell.
    KEYS = [
        ("letter", ["x"]),
        ("Enter", ["Enter"]),
        ("Escape", ["Escape"]),
        ("arrow", ["Left"]),
        ("function key", ["F5"]),
        ("Home", ["Home"]),
        ("non-ASCII", ["-l", "é"]),
        ("Ctrl-C", ["C-c"]),
        ("Ctrl-Z", ["C-z"]),
        ("Ctrl-S", ["C-s"]),
        ("Ctrl-backslash", ["C-\\"]),
    ]

    def test_each_key(self):
        for name, keys in self.KEYS:
            with self.subTest(key=name):
                run = self.convert("2.54", LABEL_ROW + "0.0254")
                run.type(*keys)
                self.assert_ended_cleanly(run)


class KeysOnAChangedTerminal(TerminalTest):
    # Input flags that would change what a key is are off for the wait:
    # with IGNCR on, Enter would be dropped and end nothing; with ISTRIP, a
    # non-ASCII key's first byte would lose its top bit, and the rest of
    # the key would be left for the shell. The settings after the run are
    # the changed ones the run found.
    # (stty's change, what ends the line typed, the key at the wait)
    CHANGES = [("igncr", "C-j", ["Enter"]), ("istrip", "Enter", ["-l", "é"])]

    def test_each_change(self):
        for change, line_end, keys in self.CHANGES:
            with self.subTest(stty=change):
                run = self.convert("150", LABEL_ROW + "1.5", line_end=line_end, stty=change)
                run.type(*keys)
                self.assert_ended_cleanly(run)


class KeysTypedAhead(TerminalTest):
    # Keys that arrive together: what the number and the key do not take is
    # left for the shell. A pasted second line ends the wait with its first
    # key, and the rest stays; Backspace (0x7f) is a key of one byte; what
    # comes with a byte from 0x80 on is the rest of that key, and dropped.
    # (name, keys sent at the prompt, keys sent at the wait, what is left)
    TOGETHER = [
        ("a pasted second line", ["-l", "150\r200\r"], None, b"00\n"),
        ("Backspace and a letter", ["-l", "150\r"], ["BSpace", "x"], b"x"),
        ("a lone 0x80 and two letters", ["-l", "150\r"], ["-H", "80", "61", "62"], b""),
    ]

    def test_keys_that_arrive_together(self):
        for name, at_prompt, at_wait, left in self.TOGETHER:
            with self.subTest(keys=name):
                run = self.start()
                run.wait_for_row(3, PROMPT_ROW)
                run.type(*at_prompt)
                if at_wait:
                    self.wait_for_the_key_wait(run)
                    run.type(*at_wait)
                code, leftover, settings_kept = run.finish()
                self.assertEqual(code, 0)
                self.assertEqual(leftover, left)
                self.assertTrue(settings_kept, "terminal settings changed")


# The signals the key wait leaves alone on purpose, each for its reason:
# every other one it handles.
LEFT_ALONE = {
    signal.SIGKILL: "cannot be caught",
    signal.SIGSTOP: "cannot be caught",
    signal.SIGCHLD: "does nothing by default (Signals.HARMLESS)",
    signal.SIGWINCH: "does nothing by default (Signals.HARMLESS)",
    signal.SIGURG: "does nothing by default (Signals.HARMLESS)",
    signal.SIGCONT: "sets raw mode again (rows of its own)",
    signal.SIGTSTP: "stops (JobControl)",
    signal.SIGTTIN: "stops (JobControl)",
    signal.SIGTTOU: "stops (JobControl)",
}


class Signals(TerminalTest):
    # A signal during the wait whose default action ends the process:
    # settings restored, then the process ends by that signal, so the shell
    # sees 128 + its number. The signal is sent only once the wait is in raw
    # mode, so that the restoring is what is tested.
    # Every signal the platform has, but those the wait leaves alone on
    # purpose (LEFT_ALONE); of the realtime ones, the two ends and one
    # between.
    SIGNALS = sorted(number for number in signal.valid_signals()
                     if number < signal.SIGRTMIN and number not in LEFT_ALONE) + [
        signal.SIGRTMIN, (signal.SIGRTMIN + signal.SIGRTMAX) // 2, signal.SIGRTMAX]

    def test_each_signal(self):
        for number in self.SIGNALS:
            with self.subTest(signal=signal.Signals(number).name if number < signal.SIGRTMIN
                              else "SIGRTMIN+%d" % (number - signal.SIGRTMIN)):
                run = self.convert("150", LABEL_ROW + "1.5")
                run.wait_for_raw_mode()
                os.kill(run.program_pid(), number)
                code, _, settings_kept = run.finish()
                self.assertEqual(code, 128 + number)
                self.assertTrue(settings_kept, "terminal settings changed")

    # Signals whose default action is to do nothing, a window resize among
    # them, change nothing: the wait stays raw, without echo, and one key
    # ends it. So does SIGTSTP here: the pane's command, the script and the
    # program are one process group that no shell controls (orphaned), and
    # the kernel discards the stop. The settings go back for it, then raw
    # mode at once, as no SIGCONT comes.
    HARMLESS = [signal.SIGWINCH, signal.SIGCHLD, signal.SIGURG, signal.SIGTSTP]

    def test_signals_that_change_nothing(self):
        for number in self.HARMLESS:
            with self.subTest(signal=signal.Signals(number).name):
                run = self.convert("150", LABEL_ROW + "1.5")
                pid = run.program_pid()
                os.kill(pid, number)
                wait_until_handled(pid, number, seen=run.seen)
                self.assert_still_waiting(run, "the signal ended the wait")
                self.assertTrue(run.in_raw_mode(), "the signal changed the terminal's settings")
                run.type("x")
                self.assert_ended_cleanly(run)
                self.assertEqual(run.rows()[4], LABEL_ROW + "1.5", "the key was echoed")

    def test_stopped_and_continued_wait_goes_on(self):
        # The interrupted read is taken up again: the wait neither ends nor
        # spins, and the next key ends it as usual.
        run = self.convert("150", LABEL_ROW + "1.5")
        pid = run.program_pid()
        os.kill(pid, signal.SIGSTOP)
        # A SIGCONT sent before the stop is acted on would discard it.
        run.wait_until(lambda: processes.state(pid) == "T", "the program to stop")
        os.kill(pid, signal.SIGCONT)
        self.assert_still_waiting(run, "stopping and continuing ended the wait")
        run.type("x")
        self.assert_ended_cleanly(run)


@functools.cache
def pid_namespaces_work():
    return subprocess.run(["unshare", "--pid", "--fork", "true"],
                          capture_output=True).returncode == 0


class InAPidNamespace(unittest.TestCase):
    """Run in a pid namespace of its own (unshare --pid --fork, as
    sandboxes and some containers run programs)."""

    def setUp(self):
        if not pid_namespaces_work():
            self.skipTest("no pid namespace can be made here")

    # Started by unshare itself, the program's process group and the
    # terminal's foreground one are both outside the namespace, and both
    # read as 0: the same group, in front.
    def test_continued_wait_goes_on_in_raw_mode(self):
        with on_own_terminal(command=["unshare", "--pid", "--fork", PROGRAM]) as terminal:
            pid, = processes.children(terminal.pid)  # unshare's one child, the program
            os.kill(pid, signal.SIGCONT)
            wait_until_handled(pid, signal.SIGCONT, seen=terminal.seen)
            self.assertFalse(processes.has_ended(pid), "SIGCONT ended the wait")
            self.assertTrue(terminal.in_raw_mode(), "SIGCONT changed the terminal's settings")
            terminal.type(b"x")
            self.assertEqual(terminal.exit_status("the end of the run"), 0)
            self.assertEqual(termios.tcgetattr(terminal.controller), terminal.before)


    # Started by a job-control shell inside the namespace, the program has
    # a process group of its own there. When the shell outside takes the
    # terminal, its group, in front, lies outside the namespace and reads
    # as 0: a SIGCONT then finds the program in the background, and it
    # leaves the outer shell's settings alone, the inner shell's changes
    # not put over them.
    def test_continued_behind_a_shell_outside_leaves_its_settings(self):
        shell = InteractiveShell()
        self.addCleanup(shell.close)
        shell.command("unshare --pid --fork " + BASH)
        inner_settings = shell.record_settings("inner", "stty intr ^G; ")
        pid = shell.wait_in_raw_mode()
        inner_shell = processes.parent(pid)
        outer_job = processes.parent(inner_shell)
        self.addCleanup(kill_and_continue, pid, inner_shell, outer_job)
        os.kill(pid, signal.SIGTSTP)
        shell.wait_until_stopped(pid)
        # The inner shell's job stopped: the outer shell takes the terminal.
        os.kill(inner_shell, signal.SIGSTOP)
        os.kill(outer_job, signal.SIGSTOP)
        outer_group = os.getpgid(shell.pane_pid())
        shell.wait_until(lambda: processes.terminal_group(pid) == outer_group,
                         "the outer shell to take the terminal")
        os.kill(pid, signal.SIGCONT)
        # In the background again, the program stops at its next read.
        shell.wait_until(lambda: processes.state(pid) == "T", "the program to stop again")
        with open(shell.path("before")) as before:
            outer_settings = before.read()
        self.assertNotEqual(inner_settings, outer_settings)
        self.assertEqual(shell.record_settings("outer"), outer_settings,
                         "the outer shell's settings were changed")


def kill_and_continue(*pids):
    """Kills the processes, stopped or not."""
    for pid in pids:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)


class OutsideTheForeground(TerminalTest):
    """Run in a process group of its own, as timeout(1) runs a command: the
    terminal belongs to another group, and a signal must still end the run,
    with what it has produced kept, wherever the output goes."""

    def test_timeout_ends_the_run(self):
        for redirection in ["", "> out"]:
            with self.subTest(redirection=redirection):
                run = self.start(shell_text="echo 150 | timeout 2 {program} " + redirection)
                code, _, settings_kept = run.finish()
                self.assertEqual(code, 124)
                self.assertTrue(settings_kept, "terminal settings changed")
                if redirection:
                    with open(run.path("out"), "rb") as out:
                        self.assertEqual(out.read(), NothingLost.EXPECTED)


class NonBlockingTerminal(TerminalTest):
    """Standard input, the terminal, left non-blocking by another program:
    the program waits for the line all the same."""

    # Sets O_NONBLOCK on the terminal, runs the program, then clears it for
    # the script's own reads.
    WRAPPER = ("python3 -c 'import fcntl, os, subprocess, sys\n"
               "flags = fcntl.fcntl(0, fcntl.F_GETFL)\n"
               "fcntl.fcntl(0, fcntl.F_SETFL, flags | os.O_NONBLOCK)\n"
               "status = subprocess.call(sys.argv[1:])\n"
               "fcntl.fcntl(0, fcntl.F_SETFL, flags)\n"
               "sys.exit(status)' {program}")

    def wait_for_the_line_wait(self, run):
        """Waits until the program has said "not yet" to the input and
        sleeps in its wait for it; the bytes it has read by then."""
        pid = run.program_pid()
        processes.wait_until_asleep_in(pid, "poll", "the program to wait for the line",
                                       seen=run.seen)
        self.assertTrue(run.is_waiting(), "the program ended without its line")
        return pid, processes.bytes_read(pid)

    def test_output_held_by_ctrl_s_is_waited_for(self):
        # Ctrl-S holds the terminal's output, so that writing the result says
        # "not yet"; Ctrl-Q lets it through.
        run = self.start(shell_text=self.WRAPPER)
        run.wait_for_row(3, PROMPT_ROW)
        pid, read_before = self.wait_for_the_line_wait(run)
        run.type_text("150")
        run.type("C-s")
        run.type("Enter")
        # The line read, the program sleeps again: in its wait for the output.
        run.wait_until(lambda: processes.has_ended(pid) or (
            processes.bytes_read(pid) >= read_before + len("150\n") and
            processes.sleeps_in(pid, "poll")), "the wait for the held output")
        self.assertTrue(run.is_waiting(), "the held output ended the run")
        self.assertEqual(run.rows()[4], "", "the output was not held")
        assert_sleeps(self, pid, "the wait for the held output")
        run.type("C-q")
        run.wait_for_row(5, LABEL_ROW + "1.5")
        self.assert_still_waiting(run)
        run.type("x")
        self.assert_ended_cleanly(run)

    def test_the_line_is_waited_for(self):
        run = self.start(shell_text=self.WRAPPER)
        run.wait_for_row(3, PROMPT_ROW)
        self.wait_for_the_line_wait(run)
        self.assertEqual(run.rows()[4], "", "the program did not wait for the line")
        run.type_text("150")
        run.type("Enter")
        run.wait_for_row(5, LABEL_ROW + "1.5")
        self.assert_still_waiting(run)
        run.type("x")
        self.assert_ended_cleanly(run)


BASH = "bash --norc --noprofile --noediting -i"
# dash, unlike bash, does not put its own settings back when a job stops:
# what the terminal has at its prompt is what the job left.
DASH = "dash -i"
# bash with line editing: readline has settings of its own at the prompt.
READLINE_BASH = "bash --norc --noprofile -i"


class InteractiveShell(TmuxPane):
    """An interactive shell in its own tmux server: job control as a person
    has it. Line editing is off, so that the shell waits for a command in
    cooked mode."""

    def __init__(self, shell=BASH):
        super().__init__()
        self.start("env PS1='$ ' " + shell)
        self.raw_settings = None  # the program's, once it waits in raw mode
        # Each file appears whole, by a rename, so that it is never read
        # half written.
        self.command("stty -g > before.new; mv before.new before")
        self.wait_until(lambda: os.path.exists(self.path("before")), "the shell to start")

    def command(self, line):
        self.type_text(line)
        self.type("Enter")

    def wait_in_raw_mode(self, redirection=""):
        """Runs the program from the shell and, unless its input is
        redirected, types 150; returns its pid once it waits in raw mode."""
        self.command(shlex.quote(PROGRAM) + " " + redirection)
        self.wait_for_row(3, PROMPT_ROW)
        if redirection:
            self.wait_for_row(4, LABEL_ROW + "0")
        else:
            self.type_text("150")
            self.type("Enter")
            self.wait_for_row(5, LABEL_ROW + "1.5")
        self.wait_for_raw_mode()
        self.raw_settings = self.terminal_settings()
        return self.program_pid()

    def wait_until_stopped(self, pid):
        """Waits until the program is stopped and the shell has the terminal
        back: in front, without the program's raw settings. A command typed
        sooner can meet those settings (after SIGSTOP, which the program
        cannot catch), where Enter is a carriage return that ends no line."""
        self.wait_until(lambda: processes.state(pid) == "T", "the program to stop")
        self.wait_until(lambda: self.shell_in_front(pid), "the shell to take the terminal back")

    def shell_in_front(self, pid):
        fields = processes.stat_fields(pid)
        return (fields is not None and
                fields[processes.PROCESS_GROUP] != fields[processes.TERMINAL_GROUP] and
                self.terminal_settings() != self.raw_settings)

    def wait_until_ended(self, pid):
        """Waits until the process has ended, judged by the process itself:
        gone, or a zombie that the shell has not reaped yet. The zombie's
        wait status (field 52), or None when the shell has reaped it."""
        fields = self.wait_until(
            lambda: processes.stat_fields(pid) or ["gone"] * (processes.STATE + 1),
            "the process to end",
            condition_met=lambda f: f[processes.STATE] in ("gone", "Z"))
        return int(fields[processes.EXIT_CODE]) if fields[processes.STATE] == "Z" else None

    def kill_job(self, pid):
        """Kills the job as the shell's kill %1 does it: SIGTERM, and SIGCONT
        for a stopped job, sent here so as not to depend on whether the
        shell has taken in the stop yet. The wait status, as
        wait_until_ended gives it."""
        os.kill(pid, signal.SIGTERM)
        os.kill(pid, signal.SIGCONT)
        return self.wait_until_ended(pid)

    def record_settings(self, name, first=""):
        """The settings (stty -g) the shell has at its prompt, after the
        commands first, when given."""
        self.command(first + "stty -g > %s.new; mv %s.new %s" % (name, name, name))
        self.wait_until(lambda: os.path.exists(self.path(name)), "the shell to take a command")
        with open(self.path(name)) as settings:
            return settings.read()

    def finish(self, before_status=""):
        """Records the status of the last command (or of before_status,
        when given) and the settings; returns the status and the settings
        (stty -g) before and after."""
        self.command(before_status + "echo $? > status; stty -g > after.new; mv after.new after")
        self.wait_until(lambda: os.path.exists(self.path("after")), "the shell to take a command")
        with open(self.path("status")) as status:
            code = int(status.read())
        with open(self.path("before")) as before, open(self.path("after")) as after:
            return code, (before.read(), after.read())


class JobControl(unittest.TestCase):
    def shell(self, shell=BASH):
        shell = InteractiveShell(shell)
        self.addCleanup(shell.close)
        return shell

    # Stopped during the wait, the terminal is as it was at the shell's
    # prompt, and fg brings back the raw wait, which one key ends. bash puts
    # its own settings back while a job is stopped; dash leaves what the job
    # had, so under dash the program must have put its own back first, each
    # time it is stopped. SIGSTOP cannot be caught: only bash's own settings
    # show there. With standard input closed the terminal is descriptor 0
    # while the program has it open.
    # (shell, stop signal, redirection, times stopped)
    STOPS = [(BASH, signal.SIGTSTP, "", 1), (BASH, signal.SIGSTOP, "", 1),
             (DASH, signal.SIGTSTP, "", 1), (DASH, signal.SIGTTIN, "", 2),
             (DASH, signal.SIGTTOU, "", 2), (DASH, signal.SIGTSTP, "", 2),
             (DASH, signal.SIGTSTP, "<&-", 1)]

    def test_stopped_and_brought_back_waits_in_raw_mode(self):
        for shell_command, stop, redirection, times in self.STOPS:
            with self.subTest(shell=shell_command.split()[0], signal=stop.name,
                              redirection=redirection, times=times):
                shell = self.shell(shell_command)
                pid = shell.wait_in_raw_mode(redirection)
                for time_stopped in range(times):
                    os.kill(pid, stop)
                    shell.wait_until_stopped(pid)
                    with open(shell.path("before")) as before:
                        self.assertEqual(shell.record_settings("stopped%d" % time_stopped),
                                         before.read(),
                                         "the terminal is not as it was at the prompt")
                    shell.command("fg")
                    shell.wait_for_raw_mode()
                shell.type("x")
                shell.wait_until_ended(pid)
                code, (before, after) = shell.finish()
                self.assertEqual(code, 1 if redirection else 0)
                self.assertEqual(after, before, "terminal settings changed")

    # The settings the shell in front has set while the program is stopped
    # are not the program's: killing it leaves them. The second set has the
    # program's own local flags, so that only the rest tells them apart.
    def test_settings_of_the_shell_in_front_are_kept(self):
        for settings in ["-echo", "-echo -icanon -isig -iexten"]:
            with self.subTest(stty=settings):
                shell = self.shell()
                pid = shell.wait_in_raw_mode()
                os.kill(pid, signal.SIGTSTP)
                shell.wait_until_stopped(pid)
                shell.command("stty " + settings)
                changed = shell.record_settings("changed")
                shell.kill_job(pid)
                self.assertEqual(shell.record_settings("killed"), changed,
                                 "the shell's settings were changed")

    # Continued with bg, the program is a background job: it leaves the
    # terminal to readline at bash's prompt, and stops again when it reads.
    def test_continued_in_the_background_leaves_readline_alone(self):
        shell = self.shell(READLINE_BASH)
        readline_settings = shell.wait_until(shell.terminal_settings, "readline's settings",
                                             condition_met=lambda s: not s[3] & termios.ICANON)
        pid = shell.wait_in_raw_mode()
        os.kill(pid, signal.SIGTSTP)
        shell.wait_until_stopped(pid)
        shell.command("bg")
        shell.wait_until(lambda: (processes.state(pid) == "T" and
                                  shell.terminal_settings() == readline_settings),
                         "the job to stop again, with readline's settings in place")
        self.assertEqual(shell.terminal_settings(), readline_settings)
        shell.kill_job(pid)

    # SIGKILL and SIGSTOP cannot be caught. bash then puts its own settings
    # back; dash puts none back: at its prompt the terminal is raw, nothing
    # typed is echoed and Enter ends no line. Ctrl-J ends what was typed,
    # then stty sane and Ctrl-J mend it.
    # (shell, signal, the terminal left raw)
    UNCAUGHT = [(BASH, signal.SIGKILL, False), (BASH, signal.SIGSTOP, False),
                (DASH, signal.SIGKILL, True), (DASH, signal.SIGSTOP, True)]

    def test_terminal_after_a_signal_that_cannot_be_caught(self):
        for shell_command, number, left_raw in self.UNCAUGHT:
            with self.subTest(shell=shell_command.split()[0], signal=number.name):
                shell = self.shell(shell_command)
                pid = shell.wait_in_raw_mode()
                os.kill(pid, number)
                shell.wait_until(
                    lambda: (processes.state(pid) == "T" or processes.has_ended(pid)) and
                    [row for row in shell.rows() if row][-1] == "$",
                    "the shell's prompt after the job's end or stop")
                if not left_raw:
                    with open(shell.path("before")) as before:
                        self.assertEqual(shell.record_settings("at_prompt"), before.read())
                else:
                    self.assertEqual(shell.terminal_settings(), shell.raw_settings)
                    shell.type_text("echo typed")
                    shell.type("Enter", "C-j")
                    shell.type_text("stty sane")
                    shell.type("C-j")
                    shell.wait_until(lambda: not shell.in_raw_mode() and
                                     shell.terminal_settings()[0] & termios.ICRNL, "stty sane")
                if number == signal.SIGSTOP:
                    shell.kill_job(pid)

    def test_background_job_ends_when_killed(self):
        shell = self.shell()
        shell.command(shlex.quote(PROGRAM) + " < /dev/null &")
        pid = shell.program_pid()
        shell.wait_until_stopped(pid)  # by SIGTTOU, when it asks for raw mode
        zombie_status = shell.kill_job(pid)
        if zombie_status is not None:
            self.assertTrue(os.WIFSIGNALED(zombie_status))
            self.assertEqual(os.WTERMSIG(zombie_status), signal.SIGTERM)
        code, (before, after) = shell.finish(before_status="wait $!; ")
        self.assertEqual(code, 128 + signal.SIGTERM)
        self.assertEqual(after, before, "terminal settings changed")


class OwnTerminal:
    """The program's pseudo-terminal: the pid, the controlling side while it
    is open, and the settings before the run."""

    def __init__(self, pid, controller):
        self.pid, self.controller = pid, controller
        self.before = termios.tcgetattr(controller)
        self.sent = []  # what the test typed, for a failing wait to tell

    def type(self, keys):
        self.sent.append(keys)
        os.write(self.controller, keys)

    def in_raw_mode(self):
        return is_raw(termios.tcgetattr(self.controller))

    def seen(self):
        """What a failing wait tells: the program's state, the terminal's
        mode and what was typed."""
        try:
            mode = "raw" if self.in_raw_mode() else "not raw (echo and lines)"
        except (OSError, TypeError, termios.error):
            mode = "closed"
        pids = [self.pid] + processes.descendants(self.pid)
        return "%s\nthe terminal: %s\ntyped: %r" % (
            "\n".join(processes.describe(pid) for pid in pids), mode, self.sent)

    def wait_until(self, condition, what, **options):
        """processes.wait_until, telling on failure what the program does."""
        return wait_until(condition, what, seen=self.seen, **options)

    def wait_for_raw_mode(self):
        self.wait_until(self.in_raw_mode, "the key wait's raw mode")

    def wait_until_handled(self, number):
        wait_until_handled(self.pid, number, seen=self.seen)

    def exit_status(self, what):
        """Reaps the program; its status as os.waitstatus_to_exitcode gives it."""
        reaped = self.wait_until(lambda: os.waitpid(self.pid, os.WNOHANG), what,
                                 condition_met=lambda reaped: reaped[0] == self.pid)
        return os.waitstatus_to_exitcode(reaped[1])

    def hang_up(self):
        os.close(self.controller)
        self.controller = None

    def leftover(self):
        """What is left in the terminal's input for the next program, once
        the program has ended, read through the terminal's other side."""
        # TIOCGPTPEER: that other side, opened from the controlling one.
        peer = fcntl.ioctl(self.controller, 0x5441, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            settings = termios.tcgetattr(peer)
            settings[3] &= ~termios.ICANON  # a part line, such as "[A", can be read
            termios.tcsetattr(peer, termios.TCSANOW, settings)
            return os.read(peer, 4096)
        except BlockingIOError:
            return b""
        finally:
            os.close(peer)


@contextlib.contextmanager
def on_own_terminal(prepare=lambda: None, command=None, typed=b"150\n", raw_wait=True):
    """The program on a pseudo-terminal of the test's own, for tests that
    need what tmux would not give. SIGHUP, SIGINT and SIGQUIT have their
    default actions, as a shell gives them to a command in the foreground,
    whatever the test's own caller set (nohup; a script's "cmd &", which
    ignores SIGINT and SIGQUIT); prepare then runs in the child before the
    program starts, which command, when given, starts instead of the
    program itself. typed (None: nothing) is typed at once, and unless
    raw_wait is false the program is then waiting for the key in raw mode.
    A program still there when the test fails is killed."""
    pid, controller = os.forkpty()
    if pid == 0:
        try:
            for number in SHELL_DEFAULTS:
                signal.signal(number, signal.SIG_DFL)
            prepare()
            words = command or [PROGRAM]
            os.execvp(words[0], words)
        finally:
            os._exit(127)
    terminal = OwnTerminal(pid, controller)
    try:
        if typed is not None:
            terminal.type(typed)
        if raw_wait:
            terminal.wait_for_raw_mode()
        yield terminal
    except BaseException:
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass  # it had ended and been reaped
        raise
    finally:
        if terminal.controller is not None:
            terminal.hang_up()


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
    """The terminal hangs up during the key wait: the wait ends at once.
    The kernel wakes the program's read with the hangup's error before it
    sends SIGHUP, so the program ends by SIGHUP or, when it is quicker
    than the signal, with the run's own status: either is the end of the
    process, judged by the process."""

    # (SIGHUP ignored, output to a file, the statuses it may end with)
    # With SIGHUP ignored, only the failing read tells of the hangup.
    HANGUPS = [(False, False, (-signal.SIGHUP, 0)), (True, False, (0,)),
               (False, True, (-signal.SIGHUP, 0)), (True, True, (0,))]

    def test_hangup_ends_the_wait(self):
        for sighup_ignored, to_a_file, statuses in self.HANGUPS:
            with self.subTest(sighup_ignored=sighup_ignored, to_a_file=to_a_file), \
                    tempfile.TemporaryDirectory() as folder:
                output = os.path.join(folder, "out")

                def prepare():
                    if sighup_ignored:
                        signal.signal(signal.SIGHUP, signal.SIG_IGN)
                    if to_a_file:
                        os.dup2(os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 1)
                with on_own_terminal(prepare) as terminal:
                    terminal.hang_up()
                    self.assertIn(terminal.exit_status("the end after the hangup"), statuses)
                if to_a_file:
                    with open(output, "rb") as out:
                        self.assertEqual(out.read(), NothingLost.EXPECTED)


def full_pipe():
    """A pipe whose buffer is full, blocking again: (reader, writer)."""
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    processes.fill(writer)
    os.set_blocking(writer, True)
    return reader, writer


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
                self.assertEqual(shown, b"\x1b[H\x1b[2Jcm2m: write error: " + reason + b"\r\n")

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
        self.assertEqual(shown, b"\x1b[H\x1b[2J150\r\ncm2m: write error: Broken pipe\r\n")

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


def read_output(controller, until, timeout=processes.PATIENCE):
    """What the program writes to its terminal, read until the text ends
    with until, or, with until None, to the terminal's end."""
    received = b""
    deadline = time.monotonic() + timeout
    while until is None or not received.endswith(until):
        ready, _, _ = select.select([controller], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            raise AssertionError("timed out; the terminal received %r" % received)
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # EIO: the program has ended and closed it
            chunk = b""
        if not chunk:
            if until is None:
                return received
            raise AssertionError("the terminal ended after %r" % received)
        received += chunk
    return received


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
        self.assertEqual(received, b"\x1b[H\x1b[2J" + PROMPT.replace(b"\n", b"\r\n") +
                         b"150\r\n" + LABEL.replace(b"\n", b"\r\n") + b"1.5")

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

    def test_a_key_that_goes_on_does_not_hold_the_program(self):
        # After Esc the rest of the key is dropped, but only so far: bytes
        # that keep coming, each as soon as the one before is read, do not
        # keep the program waiting past its cap on the reads.
        cap = key_reader_constant("rest_of_key_reads")
        with on_own_terminal() as terminal:
            read_before = processes.bytes_read(terminal.pid)
            terminal.type(b"\x1b")
            sent = 0
            while sent <= cap + 1:
                # Nothing more is read until the next byte is sent.
                terminal.wait_until(lambda: processes.has_ended(terminal.pid) or
                                    processes.bytes_read(terminal.pid) > read_before,
                                    "the program to read the last byte, or end", interval=0.001)
                if processes.has_ended(terminal.pid):
                    break
                read_before = processes.bytes_read(terminal.pid)
                terminal.type(b"a")
                sent += 1
            self.assertLessEqual(sent, cap + 1, "the bytes after Esc held the program")
            self.assertEqual(terminal.exit_status("the end of the run"), 0)


def traced(log, injections=()):
    """The program under strace, its terminal calls (isatty, tcgetattr,
    tcsetattr and tcgetpgrp are ioctls), its opens, dup2s and reads logged
    to log, with the injections, each as strace's inject= takes it
    ("ioctl:error=EIO:when=3"). strace runs beside the program, which stays
    the test's own child."""
    words = ["strace", "-D", "-o", log, "-e", "trace=ioctl,read,openat,dup2"]
    for injection in injections:
        words += ["-e", "inject=" + injection]
    return words + [PROGRAM]


def opens_of(log, path):
    """The numbers strace gives, from 1 among the openat calls, of the
    opens of path in a log."""
    with open(log) as lines:
        opens = [line for line in lines if line.startswith("openat(")]
    return [number for number, line in enumerate(opens, 1) if '"%s"' % path in line]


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

    def run_traced(self, signals, injections=(), expected_status=0, key=True):
        """Runs the program to its raw wait, sends the signals, one handled
        before the next, and, unless the wait has ended, types a key; with
        key false, the wait must have ended by itself. Whether the settings
        are those found, and the terminal calls, once the program has ended
        with the expected status; the log's path is self.log."""
        self.log = log = os.path.join(tempfile.mkdtemp(prefix="cm2m-trace-"), "log")
        self.addCleanup(shutil.rmtree, os.path.dirname(log), ignore_errors=True)
        with on_own_terminal(command=traced(log, injections), raw_wait=False) as terminal:
            pid = terminal.pid
            # Raw and asleep in the wait, or ended, as a refused start ends.
            terminal.wait_until(lambda: processes.has_ended(pid) or (
                terminal.in_raw_mode() and processes.sleeps_in(pid, "poll")),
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
        for error in ("EMFILE", "ENFILE", "ENOMEM"):
            with self.subTest(failing="open of /dev/null", error=error):
                self.run_traced([])
                call, = opens_of(self.log, "/dev/null")
                settings_kept, calls = self.run_traced(
                    [], ["openat:error=%s:when=%d" % (error, call)])
                self.assertTrue(injected(self.log, "openat"), "no open was injected")
                self.assertTrue(settings_kept)
                self.assertFalse(any(keys for _, _, keys, _ in calls), "a key was read")

    # A terminating signal that arrives while raw mode is being set is
    # handled as soon as that call returns: the handler knows the settings
    # asked for and puts those found back.
    def test_terminating_signal_at_the_raw_mode_request(self):
        call = self.call_number([], "TCSETS", after_signals=0)
        settings_kept, calls = self.run_traced(
            [], ["ioctl:signal=SIGTERM:when=%d" % call], expected_status=-signal.SIGTERM)
        self.assertTrue(settings_kept, "the terminal was left raw")

    # EINTR at every other call, the odd ones or the even ones: a repeated
    # call is the next one and goes through, so that between the two every
    # tcgetattr and isatty meets one. Then the wait ends by a key or a
    # signal, whose handler puts the settings back.
    ENDINGS = [([], 0), ([signal.SIGINT], -signal.SIGINT), ([signal.SIGTERM], -signal.SIGTERM)]

    def test_interrupted_calls_are_repeated(self):
        for calls in ["1+2", "2+2"]:
            for signals, status in self.ENDINGS:
                with self.subTest(interrupted=calls, ending=[s.name for s in signals] or "key"):
                    settings_kept, _ = self.run_traced(signals, ["ioctl:error=EINTR:when=" + calls],
                                                       expected_status=status)
                    self.assertTrue(settings_kept, "the terminal was left raw")


if __name__ == "__main__":
    test_classes.print_if_asked(sys.modules[__name__])
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    test_classes.main()
