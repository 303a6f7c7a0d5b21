"""Side-by-side timing of whole processes.

Each command runs as a process of its own with standard input from a file
and standard output to a file (or /dev/null). The commands of one comparison
take turns, round after round, so that a slow spell of the machine falls on
all of them alike. Reported: the median and the best wall time of each, its
peak resident memory, and the ratio of medians against the first (the
reference).
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time


TIME = "/usr/bin/time"  # GNU time (Debian package "time"), for peak memory


def run_once(argv, stdin_path=None, stdout_path=os.devnull):
    """Runs argv once; returns (seconds, peak resident bytes, exit status).

    The peak is the program's own maximum resident set, taken by GNU time:
    a child forked straight from Python would report Python's size as its
    floor. Without GNU time the figure is an upper bound of that kind."""
    fin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    fout = open(stdout_path, "wb")
    use_time = os.access(TIME, os.X_OK)
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
        cmd = [TIME, "-f", "%M", "-o", rss.name] + list(argv) if use_time \
            else list(argv)
        try:
            start = time.perf_counter()
            proc = subprocess.Popen(cmd, stdin=fin, stdout=fout)
            _, status, usage = os.wait4(proc.pid, 0)
            elapsed = time.perf_counter() - start
            rc = os.waitstatus_to_exitcode(status)
        finally:
            if fin is not subprocess.DEVNULL:
                fin.close()
            fout.close()
        peak = usage.ru_maxrss * 1024
        if use_time:
            text = rss.read().strip().splitlines()
            if text and text[-1].isdigit():
                peak = int(text[-1]) * 1024
    return elapsed, peak, rc


def compare(title, commands, rounds=7, warmup=1):
    """commands: list of (label, argv, stdin_path, stdout_path).

    The first command is the reference of the ratios. Returns a dict
    label -> (median seconds, peak bytes, best seconds)."""
    times = {label: [] for label, *_ in commands}
    peaks = {label: 0 for label, *_ in commands}
    for r in range(warmup + rounds):
        for label, argv, stdin_path, stdout_path in commands:
            t, peak, rc = run_once(argv, stdin_path, stdout_path)
            if rc != 0:
                sys.exit(f"{label}: exit status {rc}")
            if r >= warmup:
                times[label].append(t)
                peaks[label] = max(peaks[label], peak)
    ref = statistics.median(times[commands[0][0]])
    print(f"\n{title}")
    print(f"  {'command':<34} {'median s':>10} {'best s':>8} {'ratio':>7} "
          f"{'peak MiB':>10}")
    result = {}
    for label, *_ in commands:
        med = statistics.median(times[label])
        best = min(times[label])
        result[label] = (med, peaks[label], best)
        print(f"  {label:<34} {med:10.4f} {best:8.4f} {med / ref:7.2f} "
              f"{peaks[label] / 2**20:10.1f}")
    return result


def same_files(a, b):
    """True when the two files hold the same bytes."""
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True
