"""What the terminal suites share: the program under test, tmux panes of
their own (a run from a small script, or an interactive shell), a
pseudo-terminal of the test's own, and the waits on them, which say what
they saw when they time out."""
import contextlib
import fcntl
import functools
import os
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

import processes
from processes import wait_until
from program_texts import LABEL_ROW, PROMPT_ROW, output

PROGRAM = ""  # the program under test, as configure() sets it


def configure(program):
    """The program the fixtures run."""
    global PROGRAM
    PROGRAM = os.path.abspath(program)


JUNK = "junk that the clearing must remove"
OUTPUT_OF_150 = output(b"1.5")  # what a run that converts 150 writes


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


def describe_mode(settings):
    """The terminal's mode as a failing wait tells of it."""
    return "%s; input flags %#x, local flags %#x" % (
        "raw" if is_raw(settings) else "not raw (echo and lines)", settings[0], settings[3])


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


class WatchedTerminal:
    """What every terminal of the tests has: the keys typed, each with its
    time since the terminal's program started, and waits on a condition
    that, when they time out, tell what the terminal then shows (seen)."""

    # The keys a failing wait tells of, the last ones typed.
    KEYS_TOLD = 8

    def __init__(self):
        self.started = time.monotonic()
        self.sent = []  # (seconds since the start, the keys)

    def record(self, keys):
        self.sent.append((time.monotonic() - self.started, keys))

    def keys_sent(self):
        """The last keys typed, as a failing wait tells of them."""
        told = self.sent[-self.KEYS_TOLD:]
        return "keys sent (%d, the last %d shown, at seconds since the start):\n%s" % (
            len(self.sent), len(told),
            "\n".join("  +%.3fs %r" % (at, keys) for at, keys in told))

    def wait_until(self, condition, what, **options):
        """processes.wait_until, telling on failure what the terminal shows."""
        return wait_until(condition, what, seen=self.seen, **options)

    def wait_for_raw_mode(self):
        self.wait_until(self.in_raw_mode, "the key wait's raw mode")

    def in_the_key_wait(self, pid):
        """Whether the program waits for the key, asleep, in raw mode: a key
        typed sooner would be taken by the terminal's line discipline
        (echoed, or Ctrl-C sent as a signal)."""
        return pid is not None and self.in_raw_mode() and processes.sleeps_in(pid, "poll")


class TmuxPane(WatchedTerminal):
    """A tmux server of its own, its socket in a folder of its own that
    closing removes, whose one 80x25 pane, once started, runs the pane
    command in that folder."""

    def __init__(self):
        super().__init__()
        self.directory = tempfile.mkdtemp(prefix="cm2m-terminal-")
        self.socket = self.path("tmux.socket")

    def start(self, pane_command):
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "run", "-c", self.directory,
                  pane_command)

    def path(self, name):
        return os.path.join(self.directory, name)

    def read_file(self, name):
        """The bytes of a file in the pane's folder."""
        with open(self.path(name), "rb") as file:
            return file.read()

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
        self.record(keys)
        self.tmux("send-keys", "-t", "run", *keys)

    def type_text(self, text):
        self.type("-l", text)

    def seen(self):
        """What a failing wait tells: the screen, its rows numbered from 1,
        the pane's processes, the terminal's mode and the keys sent."""
        try:
            screen = "\n".join("%4d |%s" % (number, row)
                               for number, row in enumerate(self.rows(), 1))
            pids = processes.descendants(self.pane_pid())
            mode = describe_mode(self.terminal_settings())
        except (subprocess.SubprocessError, OSError, ValueError) as failure:
            return "the pane could not be read: %s\n%s" % (failure, self.keys_sent())
        return "the screen:\n%s\nthe pane's processes:\n%s\nthe terminal: %s\n%s" % (
            screen, "\n".join("  " + processes.describe(pid) for pid in pids), mode,
            self.keys_sent())

    def wait_for_row(self, row, text):
        """Waits until the row (numbered from 1) reads text; a failing wait
        tells what it read last."""
        self.wait_until(lambda: self.rows()[row - 1], "row %d to read %r" % (row, text),
                        condition_met=lambda read: read == text)

    def pane_pid(self):
        return int(self.tmux("display-message", "-p", "-t", "run", "#{pane_pid}"))

    def find_program(self):
        """The program's pid, or None when it has not started or has ended."""
        program = os.path.realpath(PROGRAM)
        # The pane runs sh -c, which runs sh run.sh, which runs the program.
        # A process that is gone keeps its unresolved /proc path: no match.
        for pid in processes.descendants(self.pane_pid()):
            try:
                if os.path.realpath("/proc/%d/exe" % pid) == program:
                    return pid
            except OSError:
                pass  # gone meanwhile, as a pipeline's other commands go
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

    def close(self):
        """Ends the server and waits for every process of the pane to end
        before the folder goes: a shell writes on its way out (bash its
        history, on the hangup), which would leave the folder behind. One
        that outlasts the patience is killed."""
        try:
            pane = self.pane_pid()
            handles = ProcessHandles(pane, *processes.descendants(pane))
        except (subprocess.SubprocessError, ValueError):
            handles = ProcessHandles()  # the server never started, or has gone
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        with contextlib.suppress(AssertionError):
            wait_until(handles.all_ended, "the pane's processes to end")
        handles.kill()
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

    def has_ended(self):
        """Whether the program has ended: the script has its status."""
        return os.path.exists(self.path("status"))

    def finish(self):
        """Waits for the script's end; returns (status, leftover bytes, settings kept)."""
        self.wait_until(lambda: os.path.exists(self.path("finished")), "the program to end")
        settings_kept = self.read_file("before") == self.read_file("after")
        return int(self.read_file("status")), self.read_file("leftover"), settings_kept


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
        self.wait_until_keys_reach_the_program(run)
        run.type_text(typed)
        run.type(line_end)
        run.wait_for_row(5, result_row)
        self.wait_for_the_key_wait(run)
        return run

    def convert_with_output(self, redirection):
        """Starts a run whose output does not go to the screen and types 150."""
        run = self.start(shell_text="{program} " + redirection)
        run.wait_until(lambda: JUNK not in "".join(run.rows()), "the screen to be cleared")
        self.wait_until_keys_reach_the_program(run)
        run.type_text("150")
        run.type("Enter")
        run.wait_for_row(1, "150")
        return run

    def asleep_in_the_key_wait(self, run):
        """Whether the program waits for the key (in_the_key_wait)."""
        return run.in_the_key_wait(run.find_program())

    def wait_for_the_key_wait(self, run):
        """Waits until the program sleeps in its key wait, or has ended."""
        run.wait_until(lambda: run.has_ended() or self.asleep_in_the_key_wait(run),
                       "the program to wait for the key")

    def wait_until_keys_reach_the_program(self, run):
        """Waits until what is typed next will reach the program. A POSIX
        terminal keeps what is typed for the program's read, whenever it
        comes, so there is nothing to wait for; a console that reads the
        keys itself has its own condition."""

    def wait_for_the_line_read(self, run):
        """Waits until the program sleeps in its read of the terminal, so that
        what is typed next arrives while it reads."""
        processes.wait_until_asleep_in(run.program_pid(), "wait_woken",
                                       "the program to read its line", seen=run.seen)

    def assert_still_waiting(self, run, why="the program did not wait for a key"):
        self.wait_for_the_key_wait(run)
        self.assertFalse(run.has_ended(), why)

    def assert_ended_cleanly(self, run, status=0, left=b""):
        """Once the run has ended: its status, what is left in the terminal
        for the next program (left None: not judged), and the settings it
        found."""
        code, leftover, settings_kept = run.finish()
        self.assertEqual(code, status)
        if left is not None:
            self.assertEqual(leftover, left, "part of the key reached the next program" if
                             not left else "not what was typed ahead")
        self.assertTrue(settings_kept, "terminal settings changed")


@functools.cache
def pid_namespaces_work():
    return subprocess.run(["unshare", "--pid", "--fork", "true"],
                          capture_output=True).returncode == 0


class ProcessHandles:
    """Handles on processes (pidfds), taken while they run, so that what is
    done with them later reaches them and never a process that has taken
    one of their pids since: on a busy machine pids come round again within
    minutes, and a test's late kill could hit another test's tmux."""

    def __init__(self, *pids):
        self.handles = []
        for pid in pids:
            with contextlib.suppress(ProcessLookupError):
                self.handles.append(os.pidfd_open(pid))

    def all_ended(self):
        """Whether every one has ended (a handle is readable from then on)."""
        ready, _, _ = select.select(self.handles, [], [], 0)
        return len(ready) == len(self.handles)

    def kill(self):
        """Kills those still there, stopped or not (SIGKILL needs no
        SIGCONT), and lets the handles go."""
        for handle in self.handles:
            with contextlib.suppress(ProcessLookupError):
                signal.pidfd_send_signal(handle, signal.SIGKILL)
            os.close(handle)
        self.handles = []


def kill_at_the_end(test, *pids):
    """Kills the processes, if they are still there, when the test ends."""
    test.addCleanup(ProcessHandles(*pids).kill)


# The shells as a user without a personal configuration has them: each
# reads its system-wide start-up files (bash's /etc/bash.bashrc, zsh's
# /etc/zsh, fish's own config.fish and /etc/fish, the skeleton's files of a
# new user's HOME), and edits its command line where it can.
BASH = "bash -i"
# dash, unlike bash, does not put its own settings back when a job stops:
# what the terminal has at its prompt is what the job left.
DASH = "dash -i"
ZSH = "zsh -i"
FISH = "fish -i"
MKSH = "mksh -i"
# A fresh HOME, made as a new user's is.
SKELETON = "/etc/skel"


def prompt_setting(shell):
    """What a user types in the shell for a prompt of "$ ", the one the
    tests look for."""
    return "function fish_prompt; echo -n '$ '; end" if shell == FISH else "PS1='$ '"


class InteractiveShell(TmuxPane):
    """An interactive shell in its own tmux server, as a user has it: job
    control as a person has it."""

    def __init__(self, shell=BASH):
        super().__init__()
        # Its home and runtime folder are the pane's, so that what a shell
        # keeps (bash's history, fish's folders) goes when the pane does.
        if os.path.isdir(SKELETON):
            shutil.copytree(SKELETON, self.directory, symlinks=True, dirs_exist_ok=True)
            # The copy gives the folder the skeleton's mode: back to the
            # user's alone, which fish wants of a runtime folder, lest it
            # keep its own in /tmp for good.
            os.chmod(self.directory, 0o700)
        folder = shlex.quote(self.directory)
        self.start("env HOME=%s XDG_RUNTIME_DIR=%s %s" % (folder, folder, shell))
        self.raw_settings = None  # the program's, once it waits in raw mode
        # The last command's status: fish names it $status.
        self.last_status = "$status" if shell == FISH else "$?"
        self.command(prompt_setting(shell))
        self.record_settings("before")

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

    def wait_until_the_job_is_known_stopped(self):
        """Waits until the shell has taken in that its job stopped, as its
        jobs builtin then says: until then its kill %1, taking the job for
        a running one, sends no SIGCONT with the signal."""
        def says_stopped():
            listed = self.output_of("jobs", "jobs").lower()
            return "stopped" in listed or "suspended" in listed
        self.wait_until(says_stopped, "the shell to know its job stopped")

    def shell_in_front(self, pid):
        fields = processes.stat_fields(pid)
        return (fields is not None and
                fields[processes.PROCESS_GROUP] != fields[processes.TERMINAL_GROUP] and
                self.terminal_settings() != self.raw_settings)

    def wait_until_ended(self, pid):
        """Waits until the process has ended, judged by the process itself:
        gone, or a zombie that the shell has not reaped yet. The zombie's
        wait status (field 52), or None when the shell has reaped it."""
        fields = self.wait_until(lambda: processes.stat_fields(pid), "the process to end",
                                 condition_met=lambda f: f is None or f[processes.STATE] == "Z")
        return int(fields[processes.EXIT_CODE]) if fields else None

    def kill_job(self, pid):
        """Kills the job as the shell's kill %1 does it: SIGTERM, and SIGCONT
        for a stopped job, sent here so as not to depend on whether the
        shell has taken in the stop yet. The wait status, as
        wait_until_ended gives it."""
        os.kill(pid, signal.SIGTERM)
        os.kill(pid, signal.SIGCONT)
        return self.wait_until_ended(pid)

    def settings_before(self):
        """The settings (stty -g) the shell had at its prompt when it started."""
        return self.read_file("before").decode()

    def output_of(self, name, command):
        """The output of a command the shell runs, through a file of that
        name, which appears whole, by a rename, once the command has ended."""
        if os.path.exists(self.path(name)):
            os.remove(self.path(name))
        self.command("%s > %s.new; mv %s.new %s" % (command, name, name, name))
        self.wait_until(lambda: os.path.exists(self.path(name)), "the shell to run " + command)
        return self.read_file(name).decode()

    def record_settings(self, name, first=""):
        """The settings (stty -g) the shell has at its prompt, after the
        commands first, when given."""
        return self.output_of(name, first + "stty -g")

    def finish(self, before_status=""):
        """Records the status of the last command (or of before_status,
        when given) and the settings; returns the status and the settings
        (stty -g) before and after."""
        code = int(self.output_of("status", before_status + "echo " + self.last_status))
        return code, (self.settings_before(), self.record_settings("after"))


class ShellTest(unittest.TestCase):
    """Tests that run the program under interactive shells."""

    def shell(self, shell=BASH):
        """An interactive shell, closed when the test ends."""
        started = InteractiveShell(shell)
        self.addCleanup(started.close)
        return started


class EveryShellTest(ShellTest):
    """Tests that need zsh, fish and mksh beside bash and dash: skipped,
    naming those missing, where any is."""

    def setUp(self):
        missing = [name for name in ("zsh", "fish", "mksh") if not shutil.which(name)]
        if missing:
            self.skipTest("not installed: " + ", ".join(missing))


class OwnTerminal(WatchedTerminal):
    """The program's pseudo-terminal: the pid, the controlling side while it
    is open, and the settings before the run."""

    def __init__(self, pid, controller):
        super().__init__()
        self.pid, self.controller = pid, controller
        self.before = termios.tcgetattr(controller)

    def type(self, keys):
        self.record(keys)
        os.write(self.controller, keys)

    def in_raw_mode(self):
        return is_raw(termios.tcgetattr(self.controller))

    def seen(self):
        """What a failing wait tells: the program's state, the terminal's
        mode and what was typed."""
        try:
            mode = describe_mode(termios.tcgetattr(self.controller))
        except (OSError, TypeError, termios.error):
            mode = "closed"
        pids = [self.pid] + processes.descendants(self.pid)
        return "%s\nthe terminal: %s\n%s" % (
            "\n".join(processes.describe(pid) for pid in pids), mode, self.keys_sent())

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

    # Typed after the program has ended, and read back last: a byte typed
    # reaches the terminal's input a moment after its write, so what is
    # read before this is all that was typed and left.
    TYPED_LAST = b"<typed last>"

    def leftover(self):
        """What is left in the terminal's input for the next program, once
        the program has ended, read through the terminal's other side."""
        # TIOCGPTPEER: that other side, opened from the controlling one.
        peer = fcntl.ioctl(self.controller, 0x5441, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            settings = termios.tcgetattr(peer)
            # A part line, such as "[A", can be read, and nothing is echoed.
            settings[3] &= ~(termios.ICANON | termios.ECHO)
            termios.tcsetattr(peer, termios.TCSANOW, settings)
            self.type(self.TYPED_LAST)
            received = bytearray()

            def all_arrived():
                with contextlib.suppress(BlockingIOError):
                    received.extend(os.read(peer, 4096))
                return received.endswith(self.TYPED_LAST)
            self.wait_until(all_arrived, "what was typed to reach the terminal's input")
            return bytes(received[:-len(self.TYPED_LAST)])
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


def full_pipe():
    """A pipe whose buffer is full, blocking again: (reader, writer)."""
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    processes.fill(writer)
    os.set_blocking(writer, True)
    return reader, writer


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
