"""What the end-to-end tests ask of the kernel about a running program, the
one way they wait for a condition on it, and a pipe filled to the brim, for
the pipe and terminal suites alike."""
import os
import time

# How long a test waits for a condition on the program before it fails: far
# beyond what a run takes, even under an emulator or the sanitizers on a
# loaded machine, so that the test judges the program, not the machine.
PATIENCE = 120.0


def wait_until(condition, what, timeout=PATIENCE, condition_met=bool, seen=None,
               interval=0.01):
    """Polls condition() until condition_met holds of its value, which is
    returned; fails, naming what was waited for and the last value (for a
    condition that is only true or false, that it never held), after
    timeout seconds, with what seen() then tells, when given: the screen,
    the program's state, what the test sent. It looks again every interval
    seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if condition_met(value):
            return value
        if time.monotonic() > deadline:
            last = "it never held" if isinstance(value, bool) else "last seen: %r" % (value,)
            message = "timed out after %g s waiting for %s (%s)" % (timeout, what, last)
            if seen:
                message += "\n" + seen()
            raise AssertionError(message)
        time.sleep(interval)


# Fields of /proc/PID/stat, numbered from 1 as proc(5) numbers them.
STATE, PARENT, PROCESS_GROUP, TERMINAL_GROUP = 3, 4, 5, 8
USER_TIME, SYSTEM_TIME, EXIT_CODE = 14, 15, 52


def stat_fields(pid):
    """The fields of /proc/PID/stat, indexed by their numbers above (the
    first two, the pid and the command, stand as None); None once the
    process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return [None, None, None] + stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def stat_field(pid, number):
    """One field of /proc/PID/stat as an int (the state as its letter), or
    None once the process is gone."""
    fields = stat_fields(pid)
    if fields is None:
        return None
    return fields[number] if number == STATE else int(fields[number])


def state(pid):
    """The process's state letter (R, S, T, Z, ...), or None once it is gone."""
    return stat_field(pid, STATE)


def parent(pid):
    return stat_field(pid, PARENT)


def terminal_group(pid):
    """The process group in front on the process's terminal."""
    return stat_field(pid, TERMINAL_GROUP)


def cpu_seconds(pid):
    """The processor time the process has used so far, user and system."""
    fields = stat_fields(pid)
    return (int(fields[USER_TIME]) + int(fields[SYSTEM_TIME])) / os.sysconf("SC_CLK_TCK")


def children(pid):
    """The process's children, or none once it is gone."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as found:
            return [int(child) for child in found.read().split()]
    except OSError:
        return []


def descendants(pid):
    """The process's children, theirs, and so on."""
    found = []
    pending = [pid]
    while pending:
        kids = children(pending.pop())
        found += kids
        pending += kids
    return found


def wchan(pid):
    """The kernel function the process sleeps in, "" when the kernel hides
    it, or None once the process is gone."""
    try:
        with open("/proc/%d/wchan" % pid) as where:
            return where.read().strip()
    except OSError:
        return None


def describe(pid):
    """The process as a failing wait tells of it: its state, where it
    sleeps, its groups and what it has read."""
    fields = stat_fields(pid)
    if fields is None:
        return "process %d: gone" % pid
    try:
        read = "%d bytes read" % bytes_read(pid)
    except (OSError, AssertionError):
        read = "bytes read unknown"
    try:
        with open("/proc/%d/comm" % pid) as comm:
            name = comm.read().strip()
    except OSError:
        name = "?"
    return "process %d (%s): state %s in %r, group %s, terminal's group %s, %s" % (
        pid, name, fields[STATE], wchan(pid), fields[PROCESS_GROUP], fields[TERMINAL_GROUP],
        read)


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
    if state(pid) != "S":
        return False
    where = wchan(pid)
    return where is not None and (where in ("", "0") or where.endswith(kernel_function))


def wait_until_asleep_in(pid, kernel_function, what, seen=None):
    """Waits until the process sleeps in the named kernel function, its
    wait, or has ended, for the test to judge what it did."""
    wait_until(lambda: has_ended(pid) or sleeps_in(pid, kernel_function), what,
               seen=seen or (lambda: describe(pid)))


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
