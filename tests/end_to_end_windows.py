#!/usr/bin/env python3
"""cm2m.exe under wine, without a terminal and in a real one (tmux).

The Windows build writes in the platform's text mode: each "\\n" of the
prompt and the label reaches a file or pipe as CR LF. Usage:
    end_to_end_windows.py path/to/wine64 path/to/cm2m.exe [test names]
"""
import os
import shlex
import sys
import termios
import unittest

import processes
import test_classes
from program_texts import LABEL_ROW, PROMPT_ROW, write_error

import end_to_end_pipes as pipes
import end_to_end_terminal as terminal
import terminal_fixtures

from end_to_end_pipes import FullDevice  # noqa: F401  (run here too, under wine)

WINE = PROGRAM = ""
run = pipes.run


class Conversions(pipes.Conversions):
    # Every case of the POSIX build holds here too, and Ctrl-Z ends
    # redirected input in text mode.
    TEXT_MODE_CASES = [
        (b"\x1a150\n", b"0", 1),
        (b"15\x1a0\n", b"0.15", 0),
    ]

    def test_ctrl_z_ends_the_input(self):
        pipes.assert_conversions(self, self.TEXT_MODE_CASES)


class BrokenPipe(unittest.TestCase):
    def test_pipe_whose_reader_has_gone(self):
        # No SIGPIPE on Windows: the failed write is reported, as on POSIX
        # when SIGPIPE is ignored.
        reader, writer = os.pipe()
        os.close(reader)
        try:
            result = run(b"150\n", stdout=writer)
        finally:
            os.close(writer)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, write_error(b"Broken pipe", b"\r\n"))


class WineConsole:
    """The console under wine, in tmux: the run as a person sees it, with
    the cases every platform's console shares."""

    LINE_END = b"\r\n"

    @classmethod
    def setUpClass(cls):
        cls.COMMAND = [WINE, PROGRAM]

    def wait_until_keys_reach_the_program(self, run):
        # wine's console reads the keys itself, with the terminal out of its
        # usual mode; keys typed before it has taken the terminal go to the
        # terminal's own line, which the program never reads.
        run.wait_until(lambda: not run.terminal_settings()[3] & termios.ICANON,
                       "wine's console to take the terminal")

    def asleep_in_the_key_wait(self, run):
        # wine's console sets the terminal's modes its own way, which do not
        # tell when the program waits for the key; the program (with wine's
        # own processes, which pass the key on) is then asleep, every one.
        states = [processes.state(pid) for pid in processes.descendants(run.pane_pid())]
        return bool(states) and all(state in ("S", None) for state in states)


class Screen(WineConsole, terminal.ScreenCases, terminal_fixtures.TerminalTest):
    pass


# The keys that wine's console passes on only with the key after them, and
# those it takes as the terminal's signal keys at the wait (Ctrl-Z stops
# wine, Ctrl-\\ ends it), which end no wait as keys.
WINE_KEYS = {"Escape": ["Escape", "x"], "function key": ["F5", "x"], "Home": ["Home", "x"],
             "End": ["End", "x"]}
WINE_SIGNAL_KEYS = {"Ctrl-Z", "Ctrl-backslash"}


class KeysThatEndTheWait(WineConsole, terminal.KeysThatEndTheWait):
    # A key with an extended code ends the wait by its first byte; the
    # second stays inside the ending process, never reaching the shell.
    # wine's console takes Ctrl-C at the wait as its own interrupt, which
    # ends the program with status 0 (Windows gives _getch the 3). Every
    # row is the terminal suite's own, as wine changes it.
    KEYS = [(name, WINE_KEYS.get(name, keys)) for name, keys in terminal.KeysThatEndTheWait.KEYS
            if name not in WINE_SIGNAL_KEYS]


class StoppedAtTheWait(WineConsole, terminal_fixtures.ShellTest):
    """Ctrl-Z at the wait stops wine as a job, as wine's console leaves the
    terminal's signal keys on; after fg it has the terminal in its usual
    mode, so that a key typed at the wait is echoed, and only Enter ends
    the wait."""

    def test_ctrl_z_then_fg(self):
        shell = self.shell()
        shell.command(" ".join(shlex.quote(word) for word in self.COMMAND))
        shell.wait_for_row(3, PROMPT_ROW)
        self.wait_until_keys_reach_the_program(shell)
        shell.type_text("150")
        shell.type("Enter")
        shell.wait_for_row(5, LABEL_ROW + "1.5")
        shell.wait_until(lambda: self.asleep_in_the_key_wait(shell), "the key wait")
        shell.type("C-z")
        shell.wait_until(lambda: any("Stopped" in row for row in shell.rows()),
                         "the shell to say the job stopped")
        shell.command("fg")
        shell.wait_until(lambda: self.asleep_in_the_key_wait(shell), "the key wait again")
        shell.type("x")
        shell.wait_until(lambda: "x" in shell.rows(), "the key's echo")
        self.assertTrue(self.asleep_in_the_key_wait(shell), "the key ended the wait")
        shell.type("Enter")
        # The shell's next command only once wine has gone: its console
        # would take the line.
        shell.wait_until(lambda: not processes.descendants(shell.pane_pid()), "wine to end")
        self.assertEqual(shell.finish()[0], 0)


if __name__ == "__main__":
    test_classes.print_if_asked(sys.modules[__name__])
    WINE, PROGRAM = (os.path.abspath(path) for path in sys.argv[1:3])
    del sys.argv[1:3]
    pipes.configure(PROGRAM, launcher=[WINE], line_end=b"\r\n")
    terminal_fixtures.configure(PROGRAM)
    test_classes.main()
