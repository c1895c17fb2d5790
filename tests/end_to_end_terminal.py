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
import signal
import subprocess
import sys

import processes
import test_classes
from program_texts import LABEL_ROW, PROMPT_ROW, output, write_error
import terminal_fixtures as fixtures
from terminal_fixtures import (OUTPUT_OF_150, TerminalTest, assert_sleeps, wait_until_handled)


class ScreenCases:
    """The screen of a run, as every platform's console shows it; a test
    class of a platform's suite takes these cases with TerminalTest."""

    def test_screen_of_a_run(self):
        run = self.convert("150", LABEL_ROW + "1.5")
        self.assertEqual(run.rows(),
                         ["", "", PROMPT_ROW + "150", "", LABEL_ROW + "1.5"] + [""] * 20)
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
        self.assertEqual(run.read_file("out"), output(b"1.5", self.LINE_END))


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

    # Out of descriptors: with the standard streams taking the last one,
    # the terminal cannot be opened, for the clearing or the key wait; with
    # one more, the screen is cleared, but the wait has none for /dev/null.
    # A program linked dynamically does not start with the first: its
    # loader has no descriptor for the libraries.
    # (the limit, whether the screen is cleared)
    DESCRIPTOR_LIMITS = [(3, False), (4, True)]

    def test_out_of_descriptors(self):
        dynamic = subprocess.run(["ldd", fixtures.PROGRAM], capture_output=True).returncode == 0
        for limit, cleared in self.DESCRIPTOR_LIMITS:
            with self.subTest(limit=limit):
                if limit == 3 and dynamic:
                    self.skipTest("a program linked dynamically does not start with no "
                                  "descriptor left for its libraries")
                run = self.start(shell_text="(ulimit -n %d; {program})" % limit)
                run.wait_until(lambda: PROMPT_ROW in run.rows(), "the prompt")
                self.assertEqual(not any(fixtures.JUNK in row for row in run.rows()), cleared)
                run.type_text("150")
                run.type("Enter")
                self.assert_ended_cleanly(run)

    # Standard output closed: the failure is reported on the terminal as
    # soon as the prompt cannot be written, with its own status, and the
    # run ends there, with nothing typed.
    def test_output_closed(self):
        run = self.start(shell_text="{program} >&-")
        self.assert_ended_cleanly(run, status=2)
        self.assertEqual(run.rows()[:2],
                         [write_error(b"Bad file descriptor", b"").decode(), ""])


class NothingLost(TerminalTest):
    """What the run has produced is out before the key wait, wherever the
    output goes, so that it is not lost when something else ends the wait."""

    def test_killed_during_the_wait_with_output_to_a_file(self):
        run = self.convert_with_output("> out")
        self.wait_for_the_key_wait(run)
        self.assertEqual(run.read_file("out"), OUTPUT_OF_150)
        os.kill(run.program_pid(), signal.SIGTERM)
        self.assert_ended_cleanly(run, status=128 + signal.SIGTERM, left=None)
        self.assertEqual(run.read_file("out"), OUTPUT_OF_150)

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
        ("End", ["End"]),
        ("Insert", ["IC"]),
        ("Delete", ["DC"]),
        ("Page Up", ["PPage"]),
        ("Page Down", ["NPage"]),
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
    # The line typed follows the terminal's own settings; the key wait sets
    # what it needs itself. Input flags that would change what a key is are
    # off for the wait: with IGNCR on, Enter would be dropped and end
    # nothing; with ISTRIP, a non-ASCII key's first byte would lose its top
    # bit, and the rest of the key would be left for the shell. Without
    # ICRNL, Enter's carriage return is a byte of the line, which Ctrl-J
    # ends, and the line's end is no key. The rest change the line, not the
    # wait: without OPOST the result is drawn where the echo left the
    # cursor, and raw, the line is Enter's carriage return. The settings
    # after the run are the changed ones the run found.
    # (stty's change, the line typed, what ends it, the key at the wait)
    CHANGES = [("igncr", "150", "C-j", ["Enter"]), ("istrip", "150", "Enter", ["-l", "é"]),
               ("-icrnl", "150\r", "C-j", ["x"]), ("-opost", "150", "Enter", ["x"]),
               ("-icanon min 3 time 5", "150", "Enter", ["x"]), ("tostop", "150", "Enter", ["x"]),
               ("-isig", "150", "Enter", ["C-c"]), ("-ixon ixany", "150", "Enter", ["C-s"]),
               ("-echo", "150", "Enter", ["x"]), ("raw", "150", "Enter", ["x"])]

    def test_each_change(self):
        for change, typed, line_end, keys in self.CHANGES:
            with self.subTest(stty=change):
                run = self.start(stty=change)
                run.wait_until(lambda: PROMPT_ROW in run.rows(), "the prompt")
                run.type_text(typed)
                run.type(line_end)
                run.wait_until(lambda: any(row.endswith(LABEL_ROW + "1.5") for row in run.rows()),
                               "the result")
                self.assert_still_waiting(run)
                run.type(*keys)
                self.assert_ended_cleanly(run)


class KeysTypedAhead(TerminalTest):
    # Keys that arrive together: what the number and the key do not take is
    # left for the shell. A pasted second line ends the wait with its first
    # key, and the rest stays; Backspace (0x7f) is a key of one byte, and so
    # is a byte from 0x80 on that starts no UTF-8 character, the letters
    # after it left as keys typed ahead.
    # Two runs in a row share what is typed ahead: the terminal joins the
    # second line and its key into one line when the first run's wait puts
    # the usual mode back, and the second run reads only to that line's end,
    # wherever the terminal's settings end a line. A key of several bytes
    # that ends the first wait takes its own bytes and no more. The second
    # run's screen shows its result under the prompt, the number it read
    # having been echoed on the first run's.
    # (name, stty's change or None, the runs, keys sent at the prompt, keys
    # sent at the wait or None, what is left, a row the screen then shows)
    TOGETHER = [
        ("a pasted second line", None, "{program}", ["-l", "150\r200\r"], None, b"00\n",
         LABEL_ROW + "1.5"),
        ("Backspace and a letter", None, "{program}", ["-l", "150\r"], ["BSpace", "x"], b"x",
         LABEL_ROW + "1.5"),
        ("a lone 0x80 and two letters", None, "{program}", ["-l", "150\r"],
         ["-H", "80", "61", "62"], b"ab", LABEL_ROW + "1.5"),
        ("two runs in a row", None, "{program} && {program}", ["-l", "150\rx200\ry"], None, b"",
         LABEL_ROW + "2"),
        # Typed at the first wait, raw, the second line ends with Enter's
        # carriage return, untranslated.
        ("two runs, the second typed at the first wait", None, "{program} && {program}",
         ["-l", "150\r"], ["-l", "x200\ry"], b"", LABEL_ROW + "2"),
        ("two runs, igncr", "igncr -icrnl", "{program} && {program}", ["-l", "150\n"],
         ["-l", "x200\ry"], b"", LABEL_ROW + "2"),
        ("two runs, stty eol", "eol ,", "{program} && {program}", ["-l", "150,x200,y"], None, b"",
         LABEL_ROW + "2"),
        ("two runs, stty eol2", "eol2 ,", "{program} && {program}", ["-l", "150,x200,y"], None,
         b"", LABEL_ROW + "2"),
        # Backspace typed ahead is the terminal's: at the start of a line it
        # erases nothing, and is no key.
        ("two runs, Backspace typed ahead", None, "{program} && {program}",
         ["-l", "150\r\x7f200\ry"], None, b"", LABEL_ROW + "0"),
        ("two runs, Ctrl-D typed at the first wait", None, "{program} && {program}",
         ["-l", "150\r"], ["x", "1", "2", "a", "C-d", "y"], b"", LABEL_ROW + "0.12"),
        # A terminal whose characters are not UTF-8: each byte is a key.
        ("an 8-bit terminal's byte from 0x80 on", "-iutf8", "{program}", ["-l", "150\r"],
         ["-l", "é"], b"\xa9", LABEL_ROW + "1.5"),
        ("two runs, Up as the first key", None, "{program} && {program}",
         ["150", "Enter", "Up", "200", "Enter", "y"], None, b"", LABEL_ROW + "2"),
        ("two runs, F5 as the first key", None, "{program} && {program}",
         ["150", "Enter", "F5", "200", "Enter", "y"], None, b"", LABEL_ROW + "2"),
        ("two runs, é as the first key", None, "{program} && {program}",
         ["-l", "150\ré200\ry"], None, b"", LABEL_ROW + "2"),
    ]

    def test_keys_that_arrive_together(self):
        for name, stty, runs, at_prompt, at_wait, left, shown in self.TOGETHER:
            with self.subTest(keys=name):
                run = self.start(shell_text=runs, stty=stty)
                run.wait_for_row(3, PROMPT_ROW)
                run.type(*at_prompt)
                if at_wait:
                    self.wait_for_the_key_wait(run)
                    run.type(*at_wait)
                self.assert_ended_cleanly(run, left=left)
                self.assertIn(shown, run.rows())

    def test_a_terminal_left_non_canonical_hands_over_what_has_come(self):
        # Not in its usual mode, the terminal hands a read whatever has
        # arrived: the second line goes with the number's, and the wait
        # needs a key typed after the result.
        run = self.start(stty="-icanon")
        run.wait_for_row(3, PROMPT_ROW)
        run.type("-l", "150\r200\r")
        run.wait_for_row(6, LABEL_ROW + "1.5")
        self.assert_still_waiting(run, "a key typed with the number ended the wait")
        run.type("x")
        self.assert_ended_cleanly(run)


class LinesAsTheTerminalEndsThem(TerminalTest):
    # A line typed while the program reads is the one the terminal hands
    # over, however it was ended: Ctrl-V makes an Enter or a Ctrl-J a byte
    # of the line, which ends the number but not the line, so none of the
    # line is a key, and none reaches the shell.
    # (name, the keys typed, each as tmux sends them)
    LITERAL_LINE_ENDS = [("Ctrl-V Enter", ["C-v"], ["Enter"]), ("Ctrl-V Ctrl-J", ["C-v"], ["C-j"])]

    def test_a_line_end_made_literal(self):
        for name, *literal in self.LITERAL_LINE_ENDS:
            with self.subTest(keys=name):
                run = self.start()
                run.wait_for_row(3, PROMPT_ROW)
                self.wait_for_the_line_read(run)
                run.type_text("12")
                for key in literal:
                    run.type(*key)
                run.type_text("34")
                run.type("Enter")
                run.wait_until(lambda: LABEL_ROW + "0.12" in run.rows(), "the result")
                self.assert_still_waiting(run, "the rest of the line ended the wait")
                run.type("x")
                self.assert_ended_cleanly(run)

    def test_a_line_end_made_literal_in_a_line_typed_ahead(self):
        # Queued before the program reads it (after a line that the
        # script's read takes, in one write), the line's own end is lost
        # among the bytes: the literal Enter ends it, the 3 ends the wait,
        # and the rest is left for the shell.
        run = self.start(shell_text="read -r _; {program}")
        run.type("go", "Enter", "12", "C-v", "Enter", "34", "Enter")
        self.assert_ended_cleanly(run, left=b"4\n")
        self.assertIn(LABEL_ROW + "0.12", run.rows())


class EndOfTypedInput(TerminalTest):
    # Ctrl-D ends the input at the start of a line: no number. After
    # digits it hands them over, and the reader waits for more: a second
    # Ctrl-D ends the input there, and Enter after more digits ends the
    # number with them. After a byte that ends the number, the result is
    # shown at once. The same, but for the line after the end, when the
    # keys were queued before the program read them (after a line that the
    # script's read takes).
    # (keys typed at the prompt, each as tmux sends them; the result row;
    # the exit status)
    CASES = [([("C-d",)], LABEL_ROW + "0", 1),
             ([("-l", "12"), ("C-d",), ("C-d",)], LABEL_ROW + "0.12", 0),
             ([("-l", "12"), ("C-d",), ("-l", "3"), ("Enter",)], LABEL_ROW + "1.23", 0),
             ([("-l", "12a"), ("C-d",)], LABEL_ROW + "0.12", 0),
             ([("-l", "150 "), ("C-d",)], LABEL_ROW + "1.5", 0)]

    def test_ctrl_d(self):
        for keys, result_row, status in self.CASES:
            for queued in (False, True):
                if queued and len(keys) > 2:
                    continue  # the keys after the end are typed while it reads
                with self.subTest(keys=keys, queued=queued):
                    run = self.start(shell_text="read -r _; {program}" if queued else "{program}")
                    if queued:
                        # One write: the script's read takes the first line,
                        # and the rest is queued when the program starts.
                        run.type("go", "Enter", *(word for key in keys for word in key
                                                  if word != "-l"))
                    else:
                        run.wait_for_row(3, PROMPT_ROW)
                        for key in keys:
                            run.type(*key)
                    run.wait_until(lambda: result_row in run.rows(),
                                   "the result %r" % result_row)
                    self.assert_still_waiting(run)
                    run.type("x")
                    self.assert_ended_cleanly(run, status=status)


# The signals that do not end the run, each with its reason: every other
# signal the platform has, caught or not, ends it by that signal.
NOT_ENDING_THE_RUN = {
    signal.SIGKILL: "cannot be caught, and ends the run with the terminal raw (JobControl)",
    signal.SIGSTOP: "cannot be caught, and stops the run (JobControl)",
    signal.SIGCHLD: "does nothing by default (Signals.HARMLESS)",
    signal.SIGWINCH: "does nothing by default (Signals.HARMLESS)",
    signal.SIGURG: "does nothing by default (Signals.HARMLESS)",
    signal.SIGCONT: "sets raw mode again (rows of its own)",
    signal.SIGTSTP: "stops the run (JobControl; Signals.HARMLESS where the stop is discarded)",
    signal.SIGTTIN: "stops the run (JobControl)",
    signal.SIGTTOU: "stops the run (JobControl)",
}


class Signals(TerminalTest):
    # A signal during the wait whose default action ends the process:
    # settings restored, then the process ends by that signal, so the shell
    # sees 128 + its number. The signal is sent only once the wait is in raw
    # mode, so that the restoring is what is tested.
    # Every signal the platform has, but those that do not end the run
    # (NOT_ENDING_THE_RUN); of the realtime ones, the two ends and one
    # between.
    SIGNALS = sorted(number for number in signal.valid_signals()
                     if number < signal.SIGRTMIN and number not in NOT_ENDING_THE_RUN) + [
        signal.SIGRTMIN, (signal.SIGRTMIN + signal.SIGRTMAX) // 2, signal.SIGRTMAX]

    def test_each_signal(self):
        for number in self.SIGNALS:
            with self.subTest(signal=signal.Signals(number).name if number < signal.SIGRTMIN
                              else "SIGRTMIN+%d" % (number - signal.SIGRTMIN)):
                run = self.convert("150", LABEL_ROW + "1.5")
                run.wait_for_raw_mode()
                os.kill(run.program_pid(), number)
                self.assert_ended_cleanly(run, status=128 + number, left=None)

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


class OutsideTheForeground(TerminalTest):
    """Run in a process group of its own, as timeout(1) runs a command: the
    terminal belongs to another group, and a signal must still end the run,
    with what it has produced kept, wherever the output goes."""

    def test_timeout_ends_the_run(self):
        for redirection in ["", "> out"]:
            with self.subTest(redirection=redirection):
                run = self.start(shell_text="echo 150 | timeout 2 {program} " + redirection)
                self.assert_ended_cleanly(run, status=124, left=None)
                if redirection:
                    self.assertEqual(run.read_file("out"), OUTPUT_OF_150)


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
        self.assertFalse(run.has_ended(), "the program ended without its line")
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
        self.assertFalse(run.has_ended(), "the held output ended the run")
        self.assertEqual(run.rows()[4], "", "the output was not held")
        assert_sleeps(self, pid, "the wait for the held output")
        run.type("C-q")
        run.wait_for_row(5, LABEL_ROW + "1.5")
        self.assert_still_waiting(run)
        run.type("x")
        self.assert_ended_cleanly(run)

    def test_the_end_of_the_input_after_digits(self):
        # 12, Ctrl-D and Ctrl-D arriving together: the second ends the input.
        run = self.start(shell_text=self.WRAPPER)
        run.wait_for_row(3, PROMPT_ROW)
        self.wait_for_the_line_wait(run)
        run.type("1", "2", "C-d", "C-d")
        run.wait_until(lambda: LABEL_ROW + "0.12" in run.rows(), "the result")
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


if __name__ == "__main__":
    test_classes.print_if_asked(sys.modules[__name__])
    fixtures.configure(sys.argv.pop(1))
    test_classes.main()
