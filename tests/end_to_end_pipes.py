#!/usr/bin/env python3
"""cm2m run without a terminal: pipes and files, as a script would use it.

Each run starts in a new session (setsid), so the program has no controlling
terminal: no screen to clear and no key to wait for. Usage:
    end_to_end_pipes.py path/to/cm2m [test names]
with CM2M_EMULATOR, when set, the command (words split at spaces) that runs
the program, as for a cross build.

The Windows suite runs Conversions and the full-device test from here too,
after configure() has set its launcher and line end.
"""
import fcntl
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import processes
import program_texts
import test_classes

PROGRAM = ""
LAUNCHER = []  # what runs the program: nothing, qemu for a cross build, wine for cm2m.exe
LINE_END = b"\n"  # how the platform writes "\n": CR LF on Windows


def configure(program, launcher=(), line_end=b"\n"):
    """The program under test, what starts it, and its line end."""
    global PROGRAM, LAUNCHER, LINE_END
    PROGRAM, LAUNCHER, LINE_END = os.path.abspath(program), list(launcher), line_end


def expected_output(result):
    """What standard output receives from a run that shows result."""
    return program_texts.output(result, LINE_END)


def start(args=(), shell=None, **options):
    """Starts the program, the one way every test here does, in a session
    of its own, so that it has no terminal, with args and the standard
    streams given (pipes by default); with shell, as sh runs "$@" after
    that script's traps and redirections."""
    command = [*LAUNCHER, PROGRAM]
    words = ["sh", "-c", shell, "sh", *command] if shell else [*command, *args]
    for stream in ("stdin", "stdout", "stderr"):
        options.setdefault(stream, subprocess.PIPE)
    return subprocess.Popen(words, start_new_session=True, **options)


def run(stdin=b"", **options):
    """Runs the program to its end with stdin (bytes, or a file to read
    from); its CompletedProcess."""
    given = stdin if isinstance(stdin, bytes) else None
    if given is None:
        options["stdin"] = stdin
    with start(**options) as process:
        try:
            output, errors = process.communicate(given, timeout=processes.PATIENCE)
        finally:
            process.kill()
    return subprocess.CompletedProcess(process.args, process.returncode, output, errors)


def assert_conversions(test, cases):
    """Runs each (input, text after the label, exit status) case."""
    for given, text, status in cases:
        with test.subTest(input=given):
            result = run(given)
            test.assertEqual(result.stdout, expected_output(text))
            test.assertEqual(result.stderr, b"")
            test.assertEqual(result.returncode, status)


class Conversions(unittest.TestCase):
    # input, text after the label, exit status
    CASES = [
        (b"150\n", b"1.5", 0),
        (b"1\n", b"0.01", 0),
        (b"0\n", b"0", 0),
        (b"-0\n", b"0", 0),
        (b"-250\n", b"-2.5", 0),
        (b"2.54\n", b"0.0254", 0),
        (b"12345678\n", b"123456.78125", 0),
        (b"12abc\n", b"0.12", 0),
        (b"   \n\n\t 42\n", b"0.42", 0),
        (b"1e-40\n", b"1.000527e-42", 0),
        (b"150", b"1.5", 0),
        (b"150\r\n", b"1.5", 0),
        # decided by the extended arithmetic's roundings, the same everywhere
        (b"16777217.000000000000000001\n", b"167772.15625", 0),
        (b"5.872349977493286133\n", b"0.058723", 0),
        (b"340282346638528859811704183484516990976\n", b"3.402824e+36", 0),
        # 2^65 - 1: the rounding carries out of the 64-bit significand
        (b"36893488147419103231\n", b"3.689349e+17", 0),
        # beyond the float range: limited, and said so by the status
        (b"1e40\n", b"3.402824e+36", 1),
        (b"-1e40\n", b"-3.402824e+36", 1),
        # no number: 0 is shown
        (b"", b"0", 1),
        (b"\n\n", b"0", 1),
        (b"abc\n", b"0", 1),
        (b"-\n", b"0", 1),
        (b"1e+\n", b"0", 1),
    ]

    def test_output_bytes_and_status(self):
        assert_conversions(self, self.CASES)

    def test_arguments_are_ignored(self):
        result = run(b"2.54\n", args=("--help", "-x", "150"))
        self.assertEqual(result.stdout, expected_output(b"0.0254"))
        self.assertEqual(result.returncode, 0)

    def test_output_to_a_file(self):
        with tempfile.TemporaryFile() as output:
            result = run(b"150\n", stdout=output)
            output.seek(0)
            self.assertEqual(output.read(), expected_output(b"1.5"))
        self.assertEqual(result.returncode, 0)

    # Numbers longer than any line a terminal takes, as a file holds them:
    # each reads as its value, however long.
    LONG_CASES = [
        (b"150." + b"0" * 5000 + b"\n", b"1.5", 0),
        (b"0." + b"1" * 5000 + b"\n", b"0.001111", 0),
        (b"1" * 5000 + b"e-4999\n", b"0.011111", 0),
        (b"0." + b"0" * 500000 + b"1e500003\n", b"1", 0),
        (b"1" + b"0" * 5000 + b"\n", b"3.402824e+36", 1),
    ]

    def test_long_numbers_from_a_file(self):
        for given, text, status in self.LONG_CASES:
            with self.subTest(input=given[:12]), tempfile.TemporaryFile() as number:
                number.write(given)
                number.seek(0)
                result = run(number)
                self.assertEqual(result.stdout, expected_output(text))
                self.assertEqual(result.returncode, status)

    def test_input_from_an_empty_file(self):
        with open(os.devnull, "rb") as empty:
            result = run(empty)
        self.assertEqual(result.stdout, expected_output(b"0"))
        self.assertEqual(result.returncode, 1)

    def test_prompt_is_out_before_input_is_read(self):
        process = start()
        try:
            prompt = program_texts.with_line_end(program_texts.PROMPT, LINE_END)
            received = b""
            while len(received) < len(prompt):
                ready, _, _ = select.select([process.stdout], [], [], processes.PATIENCE)
                self.assertTrue(ready, "no prompt before any input was given")
                chunk = os.read(process.stdout.fileno(), 4096)
                self.assertTrue(chunk, "output ended before the prompt")
                received += chunk
            self.assertEqual(received, prompt)
            rest, errors = process.communicate(b"150\n", timeout=processes.PATIENCE)
        finally:
            process.kill()
            process.wait()
        self.assertEqual(received + rest, expected_output(b"1.5"))
        self.assertEqual(errors, b"")
        self.assertEqual(process.returncode, 0)


class FullDevice(unittest.TestCase):
    def test_full_device(self):
        with open("/dev/full", "wb") as full:
            result = run(b"150\n", stdout=full)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, program_texts.write_error(b"No space left on device",
                                                                  LINE_END))


class WriteErrors(unittest.TestCase):

    def test_closed_output(self):
        result = run(b"150\n", shell='exec "$@" >&-')
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, program_texts.write_error(b"Bad file descriptor"))

    def test_pipe_whose_reader_has_gone(self):
        # As for any filter, the default SIGPIPE ends the run; a caller that
        # ignores SIGPIPE gets the error and status 2 instead.
        for ignored, status, message in [(False, -signal.SIGPIPE, b""),
                                         (True, 2, program_texts.write_error(b"Broken pipe"))]:
            with self.subTest(sigpipe_ignored=ignored):
                reader, writer = os.pipe()
                os.close(reader)
                trap = 'trap "" PIPE; ' if ignored else ""
                try:
                    result = run(b"150\n", shell=trap + 'exec "$@"', stdout=writer)
                finally:
                    os.close(writer)
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stderr, message)


class ReadErrors(unittest.TestCase):
    """Input that cannot be read is the end of the input: no number, "0", status 1."""

    def check_no_number(self, result):
        self.assertEqual(result.stdout, expected_output(b"0"))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 1)

    def test_unreadable_standard_input(self):
        with tempfile.NamedTemporaryFile() as number:
            number.write(b"150\n")
            number.flush()
            for redirection in ["<&-",                           # closed: EBADF
                                "< /",                           # a directory: EISDIR
                                f'0>> "{number.name}"']:         # write only: EBADF
                with self.subTest(redirection=redirection):
                    self.check_no_number(run(shell='exec "$@" ' + redirection))

    def test_input_error_after_some_digits(self):
        # A pseudo-terminal whose other side has closed gives what was queued,
        # then fails with EIO: the number read so far stands.
        controller, terminal = os.openpty()
        os.write(terminal, b"15")
        os.close(terminal)
        try:
            result = run(controller)
        finally:
            os.close(controller)
        self.assertEqual(result.stdout, expected_output(b"0.15"))
        self.assertEqual(result.returncode, 0)


class NonBlockingInput(unittest.TestCase):
    """A pipe that another program left non-blocking: "not yet" is waited
    for, not taken as the end of the input."""

    def test_input_that_comes_later_is_read(self):
        reader, writer = os.pipe()
        os.set_blocking(reader, False)
        process = start(stdin=reader)
        os.close(reader)
        try:
            # "Not yet" said, the program sleeps in its wait for the input.
            processes.wait_until_asleep_in(process.pid, "poll", "the program to wait for the input")
            os.write(writer, b"150\n")
        except BrokenPipeError:
            pass  # the program did not wait: what it wrote says so below
        finally:
            os.close(writer)
        output, errors = process.communicate(timeout=processes.PATIENCE)
        self.assertEqual(output, expected_output(b"1.5"))
        self.assertEqual(errors, b"")
        self.assertEqual(process.returncode, 0)


class NonBlockingOutput(unittest.TestCase):
    """A pipe that another program left non-blocking and full: "not yet" is
    waited for, and everything arrives once the reader drains it."""

    def test_full_pipe_drained_slowly(self):
        for room in [0, 10, 40]:
            with self.subTest(room=room):
                reader, writer = os.pipe()
                os.set_blocking(writer, False)
                filler = processes.fill(writer)
                drained = os.read(reader, room) if room else b""
                process = start(stdout=writer)
                os.close(writer)
                process.stdin.write(b"150\n")
                process.stdin.close()
                # "Not yet" said, the program sleeps in its wait to write.
                processes.wait_until_asleep_in(process.pid, "poll", "the program to wait for room")
                while True:
                    chunk = os.read(reader, 256)
                    if not chunk:
                        break
                    drained += chunk
                    time.sleep(0.001)
                os.close(reader)
                errors = process.stderr.read()
                process.wait(timeout=processes.PATIENCE)
                self.assertEqual(drained, filler + expected_output(b"1.5"))
                self.assertEqual(errors, b"")
                self.assertEqual(process.returncode, 0)


class InputInPieces(unittest.TestCase):
    """Input that arrives a piece at a time, each piece written once the
    program waits for it, so that every read takes one piece."""

    # pieces, text after the label
    CASES = [
        ([b" " * 40, b"  ", b"150\n"], b"1.5"),
        ([b"\t" * 40, b"\n\t", b"2.54\n"], b"0.0254"),
        ([b" " * 17, b"\t" * 7, b" " * 9, b"\n" * 33, b"15", b"0\n"], b"1.5"),
        ([b"\t" * 20, b"\t" * 10 + b"_" + b"\t" * 30 + b"7\n"], b"0"),
        ([b"-1", b"5.", b"0", b"5e", b"+", b"2\n"], b"-15.05"),
    ]

    def test_pieces(self):
        for pieces, text in self.CASES:
            with self.subTest(pieces=[piece[:4] for piece in pieces]):
                with start() as process:
                    try:
                        for number, piece in enumerate(pieces):
                            processes.wait_until(
                                lambda: processes.sleeps_in(process.pid, "pipe_read"),
                                "the program to wait for input",
                                seen=lambda: "%s; %d pieces sent" % (
                                    processes.describe(process.pid), number))
                            process.stdin.write(piece)
                            process.stdin.flush()
                        output, errors = process.communicate(timeout=processes.PATIENCE)
                    finally:
                        process.kill()
                self.assertEqual(output, expected_output(text))
                self.assertEqual(errors, b"")


class InputOfAnySize(unittest.TestCase):
    """Long input is streamed: the memory a run takes does not grow with its
    input, 256 MiB of it peaking where its first 1 MiB does."""

    # The peak after the first of these many bytes, and after all of them.
    FIRST, SIZE = 1 << 20, 256 << 20
    # The peaks of one run may differ by a page or two of the kernel's own;
    # a copy of the input would take 256 MiB.
    PAGES_OF_SLACK = 4

    def run_streamed(self, head, filler, tail):
        """Runs cm2m on head + filler repeated to SIZE + tail, fed through a
        pipe; returns stdout, status and the peak resident memory in KiB
        after the first FIRST bytes and after all of them. Both peaks are of
        the same process, taken from its own address space (getrusage would
        also count the memory of the forked test process that became it),
        and the pipe is full before the program's first read, so that that
        read takes as much as any later one, however fast the program runs
        beside the test: later reads touch no more of its buffer."""
        reader, writer = os.pipe()
        block = filler * ((1 << 20) // len(filler))
        capacity = fcntl.fcntl(writer, fcntl.F_GETPIPE_SZ)
        first_part = head + block[:capacity - len(head)]
        os.write(writer, first_part)
        process = start(stdin=reader, stderr=subprocess.DEVNULL)
        os.close(reader)
        peaks = []
        try:
            written = len(first_part) - len(head)
            for mark in (self.FIRST, self.SIZE):
                while written < mark:
                    written += os.write(writer, block[:mark - written])
                # The last write returned, so all but a pipe's worth has
                # been read and parsed.
                peaks.append(self.peak_resident_kib(process.pid))
            os.write(writer, tail)
        finally:
            os.close(writer)
        output, _ = process.communicate(timeout=processes.PATIENCE)
        return output, process.returncode, peaks

    @staticmethod
    def peak_resident_kib(pid):
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise AssertionError("no VmHWM in /proc/<pid>/status")

    CASES = [
        # head, filler, tail, text after the label, exit status
        (b"", b" \t\n\r\v\f  \n", b"150\n", b"1.5", 0),
        (b"1", b"0", b"\n", b"3.402824e+36", 1),       # mantissa digits: beyond the range
        (b"0.", b"0", b"1\n", b"0", 0),                 # fraction digits: zero
        (b"1e", b"0", b"2\n", b"1", 0),                # exponent digits: 1e2
    ]

    @unittest.skipIf(os.environ.get("CM2M_SANITIZED"), "sanitizers reserve memory of their own")
    def test_peak_memory_is_constant(self):
        if LAUNCHER:
            self.skipTest("an emulator's memory is not the program's")
        slack_kib = self.PAGES_OF_SLACK * os.sysconf("SC_PAGE_SIZE") // 1024
        for head, filler, tail, text, status in self.CASES:
            with self.subTest(head=head, filler=filler[:3], tail=tail):
                output, code, peaks = self.run_streamed(head, filler, tail)
                self.assertEqual(output, expected_output(text))
                self.assertEqual(code, status)
                self.assertLessEqual(peaks[1] - peaks[0], slack_kib,
                                     "peaks of %s KiB after %d and %d bytes of input" % (
                                         peaks, self.FIRST, self.SIZE))


if __name__ == "__main__":
    test_classes.print_if_asked(sys.modules[__name__])
    configure(sys.argv.pop(1), launcher=os.environ.get("CM2M_EMULATOR", "").split())
    test_classes.main()
