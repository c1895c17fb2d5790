"""What the end-to-end tests ask of the kernel about a running program, the
one way they wait for a condition on it, and a pipe filled to the brim, for
the pipe and terminal suites alike."""
import os
import time

# How long a test waits for a condition on the program before it fails: far
# beyond what a run takes, even under an emulator or the sanitizers on a
# loaded machine, so that the test judges the program, not the machine.
PATIENCE = 120.0


def wait_until(condition, what, timeout=PATIENCE, condition_met=bool):
    """Polls condition() until condition_met holds of its value, which is
    returned; fails, naming what was waited for, after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if condition_met(value):
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.01)


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name, from field 3
    (the state) on; None once the process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def state(pid):
    """The process's state letter (R, S, T, Z, ...), or None once it is gone."""
    fields = stat_fields(pid)
    return fields[0] if fields else None


def cpu_seconds(pid):
    """The processor time the process has used so far, user and system."""
    fields = stat_fields(pid)
    return (int(fields[14 - 3]) + int(fields[15 - 3])) / os.sysconf("SC_CLK_TCK")


def signal_pending(pid, number):
    """Whether the signal waits to be delivered to the process."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("SigPnd", "ShdPnd") and int(value, 16) >> (number - 1) & 1:
                return True
    return False


def bytes_read(pid):
    """How many bytes the process has read so far, by every read call."""
    with open("/proc/%d/io" % pid) as io:
        for line in io:
            name, _, value = line.partition(":")
            if name == "rchar":
                return int(value)
    raise AssertionError("no rchar in /proc/%d/io" % pid)


def has_ended(pid):
    """Whether the process is gone or a zombie."""
    return state(pid) in ("Z", None)


def sleeps_in(pid, kernel_function):
    """Whether the process sleeps in the named kernel function (pipe_write
    also matches anon_pipe_write). Where the kernel hides it (a wchan of
    0), whether the process sleeps at all."""
    fields = stat_fields(pid)
    if not fields or fields[0] != "S":
        return False
    try:
        with open("/proc/%d/wchan" % pid) as wchan:
            where = wchan.read().strip()
    except OSError:
        return False
    return where in ("", "0") or where.endswith(kernel_function)


def wait_until_asleep_in(pid, kernel_function, what):
    """Waits until the process sleeps in the named kernel function, its
    wait, or has ended, for the test to judge what it did."""
    wait_until(lambda: has_ended(pid) or sleeps_in(pid, kernel_function), what)


def fill(writer):
    """Writes to the non-blocking writer until its pipe is full; returns
    what was written."""
    written = b""
    for size in (4096, 1):
        try:
            while True:
                written += b"f" * os.write(writer, b"f" * size)
        except BlockingIOError:
            pass
    return written
