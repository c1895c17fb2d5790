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

import processes
import test_classes
import terminal_fixtures as fixtures
from program_texts import LABEL_ROW, PROMPT_ROW, output
from terminal_fixtures import (BASH, DASH, FISH, MKSH, ZSH, EveryShellTest, ShellTest,
                               kill_at_the_end, on_own_terminal, pid_namespaces_work,
                               wait_until_handled)


class InAPidNamespace(ShellTest):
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
        shell = self.shell()
        shell.command("unshare --pid --fork " + BASH)
        inner_settings = shell.record_settings("inner", "stty intr ^G; ")
        pid = shell.wait_in_raw_mode()
        inner_shell = processes.parent(pid)
        outer_job = processes.parent(inner_shell)
        kill_at_the_end(self, pid, inner_shell, outer_job)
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
        outer_settings = shell.settings_before()
        self.assertNotEqual(inner_settings, outer_settings)
        self.assertEqual(shell.record_settings("outer"), outer_settings,
                         "the outer shell's settings were changed")


class JobControl(ShellTest):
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
                    self.assertEqual(shell.record_settings("stopped%d" % time_stopped),
                                     shell.settings_before(),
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
        shell = self.shell(BASH)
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
                    self.assertEqual(shell.record_settings("at_prompt"), shell.settings_before())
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


class OtherShells(EveryShellTest):
    """What zsh, fish and mksh, which edit their own command line, show
    and keep of a run."""

    # No line end follows the result: bash, dash and mksh start their
    # prompt right after it; zsh marks the missing line end (% for a user,
    # # for root) and fish shows ⏎, each then starting its prompt on the
    # next row.
    # (shell, the result's row then, the row after it)
    AS_ROOT = os.geteuid() == 0
    AFTER_THE_RESULT = [(BASH, LABEL_ROW + "1.5$", ""), (DASH, LABEL_ROW + "1.5$", ""),
                        (MKSH, LABEL_ROW + "1.5$", ""),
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

    # After SIGKILL or SIGSTOP at the wait, which cannot be caught, mksh
    # puts its own settings back, as bash does; zsh and fish edit their own
    # command line as ever, but the commands they run later (while the job
    # is stopped, after SIGSTOP) can get part of the raw mode: exactly these
    # flags are off, until stty sane ixon. fish runs its commands without
    # IXON unless told otherwise, so that its rows run with and without.
    # (shell, signal, what is run first, input flags left off, local flags
    # left off)
    UNCAUGHT = [
        (ZSH, signal.SIGKILL, "", termios.ICRNL | termios.IXON, termios.ISIG | termios.IEXTEN),
        (ZSH, signal.SIGSTOP, "", 0, 0),
        (FISH, signal.SIGKILL, "", 0, termios.ISIG),
        (FISH, signal.SIGKILL, "stty ixon", termios.IXON, termios.ISIG),
        (FISH, signal.SIGSTOP, "stty ixon", termios.IXON, termios.ISIG),
        (MKSH, signal.SIGKILL, "", 0, 0),
        (MKSH, signal.SIGSTOP, "", 0, 0),
    ]

    def test_settings_after_a_signal_that_cannot_be_caught(self):
        for shell_command, number, first, input_off, local_off in self.UNCAUGHT:
            with self.subTest(shell=shell_command.split()[0], signal=number.name, first=first):
                shell = self.shell(shell_command)
                before = shell.record_settings("first", first + "; " if first else "")
                pid = shell.wait_in_raw_mode()
                os.kill(pid, number)
                if number == signal.SIGSTOP:
                    kill_at_the_end(self, pid)
                    shell.wait_until_stopped(pid)
                else:
                    shell.wait_until_ended(pid)
                input_before, local_before = stty_flags(before)
                input_after, local_after = stty_flags(shell.record_settings("after_it"))
                self.assertEqual(input_before & ~input_after, input_off, "input flags left off")
                self.assertEqual(local_before & ~local_after, local_off, "local flags left off")
                input_sane, local_sane = stty_flags(
                    shell.record_settings("sane", "stty sane ixon; "))
                self.assertEqual(input_sane & input_off, input_off, "not mended by stty")
                self.assertEqual(local_sane & local_off, local_off, "not mended by stty")


def stopped_in_front(pid):
    """Whether the process is stopped, with its group in the terminal's
    foreground: stopped before its group was given the terminal."""
    fields = processes.stat_fields(pid)
    return (fields is not None and fields[processes.STATE] == "T" and
            fields[processes.PROCESS_GROUP] == fields[processes.TERMINAL_GROUP])


def job_state(pid):
    """What has become of a job sent a signal, once the shell's command
    that sent it has ended (a shell's kill sends its signals before it
    returns): ended, or stopped with SIGTERM waiting or with nothing; None
    while it runs on its way to its end."""
    if processes.has_ended(pid):
        return ENDED
    if processes.state(pid) != "T":
        return None
    return STOPPED_WITH_SIGTERM if processes.signal_pending(pid, signal.SIGTERM) else STOPPED


ENDED, STOPPED_WITH_SIGTERM, STOPPED = "ended", "stopped, SIGTERM waiting", "stopped"


class InEveryShell(EveryShellTest):
    """What the manual says of a shell's kill, timeout(1) and the programs
    that take the standard streams, each row run in the shells it names."""

    # A job stopped in the background (by SIGTTOU, as it asks for raw
    # mode), then killed: bash and zsh send SIGCONT after the signal with
    # kill %1, so the job ends; mksh sends it before the signal, and the
    # job, continued, asks for raw mode again, so that it can be stopped
    # again before the signal comes, which then waits. dash's kill %1 and
    # every shell's kill of the pid send SIGTERM alone, which waits with the
    # job stopped; so does fish's kill function, which turns %1 into the
    # job's pid for kill(1). On a job left stopped, bash's
    # wait $! gives the stopped job's status. (On one that ends, it can
    # come before bash has taken in the end, and give that status too.)
    # (shell, the kill, what may become of the job, bash's wait $! after it)
    KILLS = [(BASH, "kill %1", {ENDED}, None),
             (BASH, "kill $!", {STOPPED_WITH_SIGTERM}, 128 + signal.SIGTTOU),
             (DASH, "kill %1", {STOPPED_WITH_SIGTERM}, None),
             (DASH, "kill $!", {STOPPED_WITH_SIGTERM}, None),
             (ZSH, "kill %1", {ENDED}, None), (ZSH, "kill $!", {STOPPED_WITH_SIGTERM}, None),
             (FISH, "kill %1", {STOPPED_WITH_SIGTERM}, None),
             (FISH, "kill $last_pid", {STOPPED_WITH_SIGTERM}, None),
             (MKSH, "kill %1", {ENDED, STOPPED_WITH_SIGTERM}, None),
             (MKSH, "kill $!", {STOPPED_WITH_SIGTERM}, None)]

    def test_kill_of_a_stopped_background_job(self):
        for shell_command, kill, states, wait_status in self.KILLS:
            with self.subTest(shell=shell_command.split()[0], kill=kill):
                shell = self.shell(shell_command)
                shell.command(shlex.quote(fixtures.PROGRAM) + " < /dev/null &")
                pid = shell.program_pid()
                kill_at_the_end(self, pid)
                shell.wait_until_stopped(pid)
                shell.wait_until_the_job_is_known_stopped()
                shell.command(kill + "; echo > killed")
                shell.wait_until(lambda: os.path.exists(shell.path("killed")),
                                 "the shell to run " + kill)
                self.assertIn(shell.wait_until(lambda: job_state(pid), "the job's state"),
                              states)
                if wait_status is not None:
                    self.assertEqual(shell.finish(before_status="wait $!; ")[0], wait_status)

    # timeout leads a process group of its own: in front when it leads the
    # shell's job itself, in the background in a pipeline, where, under
    # tostop, the clearing stops the program before anything is written.
    # timeout is sent its own alarm, as at the end of its time: the row
    # waits for the program, not a clock. fish hands a job the terminal
    # only once the job's first process has started: on a busy machine the
    # program in front can reach its clearing before that, and stops there
    # with nothing written, until timeout ends it.
    # (the command line, whether the program waits for the key in front,
    # what out.txt then holds)
    TIMEOUTS = [("timeout 600 {program} < /dev/null > out.txt", True, output(b"0")),
                ("echo 150 | timeout 600 {program} > out.txt", False, b""),
                ("echo 150 | timeout --foreground 600 {program} > out.txt", True,
                 output(b"1.5"))]

    def test_timeout_under_tostop(self):
        for shell_command in (BASH, DASH, ZSH, FISH, MKSH):
            for line, in_front, written in self.TIMEOUTS:
                with self.subTest(shell=shell_command.split()[0], line=line):
                    shell = self.shell(shell_command)
                    settings = shell.record_settings("tostop", "stty tostop; ")
                    shell.command(line.format(program=shlex.quote(fixtures.PROGRAM)))
                    pid = shell.program_pid()
                    kill_at_the_end(self, pid)
                    if in_front:
                        waited = shell.wait_until(
                            lambda: "the key wait" if shell.in_the_key_wait(pid) else
                            "stopped before fish gave it the terminal" if
                            shell_command == FISH and stopped_in_front(pid) else None,
                            "the program to wait for the key")
                        if waited != "the key wait":
                            written = b""
                    else:
                        shell.wait_until(lambda: processes.state(pid) == "T",
                                         "the program to stop")
                    os.kill(processes.parent(pid), signal.SIGALRM)
                    # The next command is typed only then: the wait would
                    # take its first key.
                    shell.wait_until(lambda: processes.has_ended(pid), "the program to end")
                    code, (_, after) = shell.finish()
                    self.assertEqual(code, 124)
                    self.assertEqual(after, settings, "terminal settings changed")
                    self.assertEqual(shell.read_file("out.txt"), written)

    # From a script, timeout's group is in the background: the program
    # stops at its read of the terminal (SIGTTIN), and the line typed for
    # it is the shell's once timeout has ended the program. With
    # --foreground the program reads it.
    def test_timeout_from_a_script(self):
        for option, shown in [("", "bash: 150: command not found"),
                              ("--foreground ", LABEL_ROW + "1.5")]:
            with self.subTest(option=option):
                shell = self.shell()
                with open(shell.path("script.sh"), "w") as script:
                    script.write("timeout %s600 %s\n" % (option, shlex.quote(fixtures.PROGRAM)))
                shell.command("sh script.sh")
                pid = shell.program_pid()
                kill_at_the_end(self, pid)
                shell.wait_until(lambda: processes.state(pid) == "T" if not option else
                                 processes.sleeps_in(pid, "wait_woken"),
                                 "the program to stop at its read" if not option else
                                 "the program to read")
                shell.type_text("150")
                shell.type("Enter")
                if option:
                    shell.wait_for_raw_mode()
                os.kill(processes.parent(pid), signal.SIGALRM)
                shell.wait_until(lambda: any(shown in row for row in shell.rows()),
                                 "%r on the screen" % shown)

    # Started in the background, the program clears the screen, the
    # shell's lines with it, writes its prompt and stops at its read. zsh
    # and fish redraw their own prompt's row, with their message of the
    # stopped job, while the program writes, so that what ends on the
    # prompt's row there is a race: only the clearing is judged.
    # (shell, whether the prompt's row is judged)
    BACKGROUND_STARTS = [(BASH, True), (DASH, True), (ZSH, False), (FISH, False), (MKSH, True)]

    def test_started_in_the_background(self):
        for shell_command, prompt_judged in self.BACKGROUND_STARTS:
            with self.subTest(shell=shell_command.split()[0]):
                shell = self.shell(shell_command)
                shell.command("echo marker; " + shlex.quote(fixtures.PROGRAM) + " &")
                pid = shell.program_pid()
                kill_at_the_end(self, pid)
                shell.wait_until_stopped(pid)
                if prompt_judged:
                    shell.wait_until(lambda: shell.rows()[2].startswith(PROMPT_ROW), "the prompt")
                self.assertNotIn("marker", "".join(shell.rows()), "the screen was not cleared")
                shell.command("fg")
                shell.wait_until(lambda: processes.state(pid) == "S", "the program to read again")
                shell.type_text("150")
                shell.type("Enter")
                shell.wait_until(lambda: any(row.startswith(LABEL_ROW + "1.5")
                                             for row in shell.rows()), "the result")
                shell.wait_for_raw_mode()
                shell.type("x")
                self.assertEqual(shell.finish()[0], 0)

    # nohup takes the input from /dev/null and the output to nohup.out,
    # but leaves the terminal: its message is cleared away, and the key
    # wait is on a blank screen.
    def test_nohup(self):
        shell = self.shell()
        shell.command("nohup " + shlex.quote(fixtures.PROGRAM))
        pid = shell.program_pid()
        shell.wait_until(lambda: shell.in_the_key_wait(pid), "the key wait")
        self.assertEqual(shell.rows(), [""] * 25)
        shell.type("x")
        self.assertEqual(shell.finish()[0], 1)
        self.assertEqual(shell.read_file("nohup.out"), output(b"0"))

    # watch takes the output into a pipe of its own and shows it once the
    # run has ended, and the terminal is in its mode: no prompt and no echo
    # while the number is typed, then the key wait, then the output.
    def test_watch(self):
        if not shutil.which("watch"):
            self.skipTest("watch is not installed")
        shell = self.shell()
        shell.command("watch -n 600 " + shlex.quote(fixtures.PROGRAM))
        pid = shell.program_pid()
        kill_at_the_end(self, pid)
        processes.wait_until_asleep_in(pid, "wait_woken", "the program to read", seen=shell.seen)
        read_before = processes.bytes_read(pid)
        shell.type_text("150")
        shell.type("Enter")
        shell.wait_until(lambda: processes.bytes_read(pid) >= read_before + len("150\n") and
                         processes.sleeps_in(pid, "poll"), "the key wait")
        self.assertEqual(shell.rows(), [""] * 25)
        shell.type("x")
        shell.wait_until(lambda: [PROMPT_ROW, LABEL_ROW + "1.5"] == shell.rows()[4:6],
                         "watch to show the output")
        shell.type("C-c")


if __name__ == "__main__":
    test_classes.print_if_asked(sys.modules[__name__])
    fixtures.configure(sys.argv.pop(1))
    test_classes.main()
