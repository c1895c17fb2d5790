#!/usr/bin/env python3
"""cm2m under an interactive shell in a real terminal (tmux): stopped,
continued, killed and run in the background as a person does it with job
control, also in a pid namespace of its own. Usage:
    end_to_end_job_control.py path/to/cm2m
"""
import os
import shlex
import shutil
import signal
import sys
import termios
import unittest

import processes
import test_classes
import terminal_fixtures as fixtures
from program_texts import LABEL_ROW
from terminal_fixtures import (BASH, DASH, FISH, MKSH, ZSH, InteractiveShell, READLINE_BASH,
                               kill_processes, on_own_terminal, pid_namespaces_work,
                               wait_until_handled)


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
        with on_own_terminal(command=["unshare", "--pid", "--fork", fixtures.PROGRAM]) as terminal:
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
        self.addCleanup(kill_processes, pid, inner_shell, outer_job)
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
    # then stty sane ixon and Ctrl-J mend it (stty sane leaves IXON off).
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
                    shell.type_text("stty sane ixon")
                    shell.type("C-j")
                    mended = termios.ICRNL | termios.IXON
                    shell.wait_until(lambda: not shell.in_raw_mode() and
                                     shell.terminal_settings()[0] & mended == mended,
                                     "stty sane ixon")
                if number == signal.SIGSTOP:
                    shell.kill_job(pid)

    def test_background_job_ends_when_killed(self):
        shell = self.shell()
        shell.command(shlex.quote(fixtures.PROGRAM) + " < /dev/null &")
        pid = shell.program_pid()
        shell.wait_until_stopped(pid)  # by SIGTTOU, when it asks for raw mode
        zombie_status = shell.kill_job(pid)
        if zombie_status is not None:
            self.assertTrue(os.WIFSIGNALED(zombie_status))
            self.assertEqual(os.WTERMSIG(zombie_status), signal.SIGTERM)
        code, (before, after) = shell.finish(before_status="wait $!; ")
        self.assertEqual(code, 128 + signal.SIGTERM)
        self.assertEqual(after, before, "terminal settings changed")


def stty_flags(settings):
    """The input and local flags of settings as stty -g gives them."""
    fields = settings.split(":")
    return int(fields[0], 16), int(fields[3], 16)


class OtherShells(unittest.TestCase):
    """What zsh, fish and mksh, which edit their own command line, show
    and keep of a run."""

    def setUp(self):
        missing = [name for name in ("zsh", "fish", "mksh") if not shutil.which(name)]
        if missing:
            self.skipTest("not installed: " + ", ".join(missing))

    def shell(self, shell):
        shell = InteractiveShell(shell)
        self.addCleanup(shell.close)
        return shell

    # No line end follows the result: bash, dash and mksh start their
    # prompt right after it; zsh marks the missing line end (% for a user,
    # # for root) and fish shows ⏎, each then starting its prompt on the
    # next row. mksh's prompt for root is its own "# ", whatever PS1 says.
    # (shell, the result's row then, the row after it)
    AS_ROOT = os.geteuid() == 0
    AFTER_THE_RESULT = [(BASH, LABEL_ROW + "1.5$", ""), (DASH, LABEL_ROW + "1.5$", ""),
                        (MKSH, LABEL_ROW + "1.5" + ("#" if AS_ROOT else "$"), ""),
                        (ZSH, LABEL_ROW + "1.5" + ("#" if AS_ROOT else "%"), "$"),
                        (FISH, LABEL_ROW + "1.5\u23ce", "$")]

    def test_the_prompt_after_the_result(self):
        for shell_command, result_row, next_row in self.AFTER_THE_RESULT:
            with self.subTest(shell=shell_command.split()[0]):
                shell = self.shell(shell_command)
                pid = shell.wait_in_raw_mode()
                shell.type("x")
                shell.wait_until_ended(pid)
                shell.wait_until(lambda: shell.rows()[4:6] == [result_row, next_row],
                                 "the shell's prompt after the result")

    # After SIGKILL at the wait, zsh and fish edit their own command line
    # as ever, but the commands they run later get part of the raw mode:
    # exactly these flags are off, until stty sane ixon.
    # (shell, input flags left off, local flags left off)
    KILLED = [(ZSH, termios.ICRNL | termios.IXON, termios.ISIG | termios.IEXTEN),
              (FISH, 0, termios.ISIG)]

    def test_settings_after_sigkill(self):
        for shell_command, input_off, local_off in self.KILLED:
            with self.subTest(shell=shell_command.split()[0]):
                shell = self.shell(shell_command)
                pid = shell.wait_in_raw_mode()
                os.kill(pid, signal.SIGKILL)
                shell.wait_until_ended(pid)
                with open(shell.path("before")) as before:
                    input_before, local_before = stty_flags(before.read())
                input_after, local_after = stty_flags(shell.record_settings("killed"))
                self.assertEqual(input_before & ~input_after, input_off, "input flags left off")
                self.assertEqual(local_before & ~local_after, local_off, "local flags left off")
                input_sane, local_sane = stty_flags(
                    shell.record_settings("sane", "stty sane ixon; "))
                self.assertEqual(input_sane & input_off, input_off, "not mended by stty")
                self.assertEqual(local_sane & local_off, local_off, "not mended by stty")


if __name__ == "__main__":
    test_classes.print_if_asked(sys.modules[__name__])
    fixtures.configure(sys.argv.pop(1))
    test_classes.main()
