#!/usr/bin/env python3
"""cm2m run in a real terminal: tmux on a private socket, an 80x25 window.

Each test runs the program from a small shell script inside the pane, types
with send-keys and reads the screen with capture-pane. Around the program the
script records the terminal settings (stty -g) before and after, the exit
status, and whatever input is left in the terminal for the next program.
Usage:
    end_to_end_terminal.py path/to/cm2m
"""
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

PROGRAM = ""
PROMPT_ROW = "Enter the value of centimetre="
JUNK = "junk that the clearing must remove"

# The script in the pane. The leftover capture reads with a timeout, so it
# ends by itself: bytes of a key that reached the terminal's queue after the
# program ended land in the file.
SCRIPT = """\
for row in 1 2 3 4 5 6 7 8; do echo "{junk} $row"; done
stty -g > before
{command}
echo $? > status.new && mv status.new status
stty -g > after
stty -icanon -echo min 0 time 5
cat > leftover
stty "$(cat before)"
touch finished
"""


def wait_until(condition, what, timeout=15.0, condition_met=bool):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if condition_met(value):
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class TerminalRun:
    """One program run in its own tmux server."""

    def __init__(self, redirection="", command=None):
        self.directory = tempfile.mkdtemp(prefix="cm2m-terminal-")
        self.socket = "cm2m-test-%d-%s" % (os.getpid(), os.path.basename(self.directory))
        command = " ".join(shlex.quote(word) for word in command or [PROGRAM]) + " " + redirection
        with open(self.path("run.sh"), "w") as script:
            script.write(SCRIPT.format(junk=JUNK, command=command))
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "run", "-c", self.directory,
                  "sh run.sh; sleep 600")
        wait_until(lambda: os.path.exists(self.path("before")), "the script to start")

    def path(self, name):
        return os.path.join(self.directory, name)

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *arguments],
                              check=True, capture_output=True, text=True, timeout=15).stdout

    def rows(self):
        """The 25 rows of the screen, trailing blanks removed."""
        lines = self.tmux("capture-pane", "-p", "-t", "run").split("\n")
        lines = (lines + [""] * 25)[:25]
        return [line.rstrip() for line in lines]

    def cursor(self):
        x, y = self.tmux("display-message", "-p", "-t", "run", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def type(self, *keys):
        self.tmux("send-keys", "-t", "run", *keys)

    def type_text(self, text):
        self.tmux("send-keys", "-t", "run", "-l", text)

    def wait_for_row(self, row, text):
        wait_until(lambda: self.rows()[row - 1] == text, "row %d to read %r" % (row, text))

    def program_pid(self):
        shell = self.tmux("display-message", "-p", "-t", "run", "#{pane_pid}").strip()

        program = os.path.realpath(PROGRAM)

        def find():
            # The pane runs sh -c, which runs sh run.sh, which runs the program.
            # A process that is gone keeps its unresolved /proc path: no match.
            for pid in self.descendants(int(shell)):
                if os.path.realpath("/proc/%d/exe" % pid) == program:
                    return pid
            return None
        return wait_until(find, "the program's process")

    @staticmethod
    def descendants(pid):
        found = []
        pending = [pid]
        while pending:
            current = pending.pop()
            try:
                with open("/proc/%d/task/%d/children" % (current, current)) as children:
                    kids = [int(k) for k in children.read().split()]
            except OSError:
                kids = []
            found += kids
            pending += kids
        return found

    def is_waiting(self):
        return not os.path.exists(self.path("status"))

    def finish(self):
        """Waits for the script's end; returns (status, leftover bytes, settings kept)."""
        wait_until(lambda: os.path.exists(self.path("finished")), "the program to end")
        with open(self.path("status")) as status:
            code = int(status.read())
        with open(self.path("leftover"), "rb") as leftover:
            left = leftover.read()
        with open(self.path("before")) as before, open(self.path("after")) as after:
            settings_kept = before.read() == after.read()
        return code, left, settings_kept

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.directory, ignore_errors=True)


class TerminalTest(unittest.TestCase):
    COMMAND = None  # the program alone; a subclass may run it through another

    def start(self, **options):
        options.setdefault("command", self.COMMAND)
        run = TerminalRun(**options)
        self.addCleanup(run.close)
        return run

    def convert(self, typed, result_row):
        """Starts a run, types a line and waits until the result is shown."""
        run = self.start()
        run.wait_for_row(3, PROMPT_ROW)
        run.type_text(typed)
        run.type("Enter")
        run.wait_for_row(5, result_row)
        return run

    def assert_still_waiting(self, run, why="the program did not wait for a key"):
        time.sleep(0.5)
        self.assertTrue(run.is_waiting(), why)

    def assert_ended_cleanly(self, run, status=0):
        code, left, settings_kept = run.finish()
        self.assertEqual(code, status)
        self.assertEqual(left, b"", "part of the key reached the next program")
        self.assertTrue(settings_kept, "terminal settings changed")


class Screen(TerminalTest):
    def test_screen_of_a_run(self):
        run = self.convert("150", "Metre(s)=1.5")
        self.assertEqual(run.rows(), ["", "", PROMPT_ROW + "150", "", "Metre(s)=1.5"] + [""] * 20)
        self.assertEqual(run.cursor(), (len("Metre(s)=1.5"), 4))
        self.assert_still_waiting(run)
        run.type("x")
        self.assert_ended_cleanly(run)

    def test_letters_after_the_number_do_not_end_the_wait(self):
        run = self.convert("12abc", "Metre(s)=0.12")
        self.assertEqual(run.rows()[2], PROMPT_ROW + "12abc")
        self.assert_still_waiting(run, "the letters left unread ended the wait")
        run.type("q")
        self.assert_ended_cleanly(run)

    def test_no_number(self):
        run = self.convert("abc", "Metre(s)=0")
        run.type("Enter")
        self.assert_ended_cleanly(run, status=1)

    def convert_with_output(self, redirection):
        """Starts a run whose output does not go to the screen and types 150."""
        run = self.start(redirection=redirection)
        wait_until(lambda: JUNK not in "".join(run.rows()), "the screen to be cleared")
        run.type_text("150")
        run.type("Enter")
        run.wait_for_row(1, "150")
        return run

    def test_output_redirected_to_a_file(self):
        run = self.convert_with_output("> out")
        self.assert_still_waiting(run)
        self.assertEqual(run.rows(), ["150"] + [""] * 24)
        run.type("x")
        self.assert_ended_cleanly(run)
        with open(run.path("out"), "rb") as out:
            self.assertEqual(out.read(), b"\n\nEnter the value of centimetre=\nMetre(s)=1.5")

    # Standard output closed: the failure is reported on the terminal, after
    # the key wait, with its own status.
    def test_output_closed(self):
        run = self.convert_with_output(">&-")
        run.type("x")
        code, _, settings_kept = run.finish()
        self.assertEqual(code, 2)
        self.assertTrue(settings_kept)
        self.assertEqual(run.rows()[:3], ["150", "cm2m: write error: Bad file descriptor", ""])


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
                run = self.convert("2.54", "Metre(s)=0.0254")
                run.type(*keys)
                self.assert_ended_cleanly(run)


class Signals(TerminalTest):
    # A signal during the wait: settings restored, then the process ends by
    # that signal, so the shell sees 128 + its number.
    SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT]

    def test_each_signal(self):
        for number in self.SIGNALS:
            with self.subTest(signal=number.name):
                run = self.convert("150", "Metre(s)=1.5")
                time.sleep(0.2)
                os.kill(run.program_pid(), number)
                code, _, settings_kept = run.finish()
                self.assertEqual(code, 128 + number)
                self.assertTrue(settings_kept, "terminal settings changed")

    def test_stopped_and_continued_wait_goes_on(self):
        # The interrupted read is taken up again: the wait neither ends nor
        # spins, and the next key ends it as usual.
        run = self.convert("150", "Metre(s)=1.5")
        pid = run.program_pid()
        os.kill(pid, signal.SIGSTOP)
        os.kill(pid, signal.SIGCONT)
        self.assert_still_waiting(run, "stopping and continuing ended the wait")
        run.type("x")
        self.assert_ended_cleanly(run)


class TerminalGoesAway(unittest.TestCase):
    """The terminal hangs up during the key wait: the wait ends at once.

    A pseudo-terminal of the test's own stands in for tmux here, so that the
    test can close its controlling side while the program is in raw mode."""

    def status_after_hangup(self, sighup_ignored):
        pid, controller = os.forkpty()
        if pid == 0:
            try:
                if sighup_ignored:
                    signal.signal(signal.SIGHUP, signal.SIG_IGN)
                os.execv(PROGRAM, [PROGRAM])
            finally:
                os._exit(127)
        try:
            try:
                os.write(controller, b"150\n")
                wait_until(lambda: not termios.tcgetattr(controller)[3] & termios.ECHO,
                           "the key wait's raw mode")
            finally:
                os.close(controller)
            ended = wait_until(lambda: os.waitpid(pid, os.WNOHANG), "the end after the hangup",
                               condition_met=lambda reaped: reaped[0] == pid, timeout=10)
        except BaseException:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            raise
        return os.waitstatus_to_exitcode(ended[1])

    def test_hangup_ends_the_process_by_its_signal(self):
        self.assertEqual(self.status_after_hangup(sighup_ignored=False), -signal.SIGHUP)

    def test_unreadable_terminal_ends_the_wait(self):
        # With SIGHUP ignored, only the failing read tells of the hangup.
        self.assertEqual(self.status_after_hangup(sighup_ignored=True), 0)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
