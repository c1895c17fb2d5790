#!/usr/bin/env python3
"""Time and memory of cm2m on a 256 MiB input, against wc -l on the same file.

The input is mixed white space followed by one number, so the run is all
streaming. Prints the medians of paired runs, their ratio and cm2m's peak
resident memory (GNU time's %M, in KiB). Usage:
    bench/streaming.py path/to/cm2m [size in MiB]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 7
# The memory goal: a run's peak resident memory stays below this, whatever
# the input's length (tests/end_to_end_pipes.py checks that it does not grow
# with the input).
PEAK_GOAL_MIB = 2


def wall_time(command, input_path):
    with open(input_path, "rb") as data:
        start = time.perf_counter()
        subprocess.run(command, stdin=data, stdout=subprocess.DEVNULL, check=False,
                       start_new_session=True)
        return time.perf_counter() - start


def peak_resident_kib(command, input_path):
    # GNU time forks the program from its own small process, so the figure is
    # the program's (Python's getrusage would count this script's memory too).
    with open(input_path, "rb") as data:
        result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdin=data,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True, check=False)
    return int(result.stderr.split()[-1])


def measure(program, size_mib=256):
    """Returns the median wall times of wc -l and of the program, in seconds,
    and the program's peak resident memory in KiB."""
    with tempfile.TemporaryDirectory(prefix="cm2m-streaming-") as directory:
        path = os.path.join(directory, "input")
        block = b" \t\n\r\v\f  \n" * (1 << 17)  # 1 MiB
        with open(path, "wb") as out:
            for _ in range(size_mib):
                out.write(block)
            out.write(b"150\n")
        # A first run of each brings the file into the page cache.
        wall_time(["wc", "-l"], path)
        wall_time([program], path)
        baseline, measured = [], []
        for _ in range(RUNS):
            baseline.append(wall_time(["wc", "-l"], path))
            measured.append(wall_time([program], path))
        peak = peak_resident_kib([program], path)
    return statistics.median(baseline), statistics.median(measured), peak


def main():
    program = os.path.abspath(sys.argv[1])
    size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    wc_median, cm2m_median, peak = measure(program, size_mib)
    print(f"input: {size_mib} MiB of white space, then 150")
    print(f"wc -l: {wc_median * 1000:.1f} ms   cm2m: {cm2m_median * 1000:.1f} ms   "
          f"ratio {cm2m_median / wc_median:.2f} (goal <= 10)   median of {RUNS}")
    print(f"cm2m peak resident memory: {peak} KiB = {peak / 1024:.2f} MiB "
          f"(goal < {PEAK_GOAL_MIB} MiB)")


if __name__ == "__main__":
    main()
