#!/usr/bin/env python3
"""Grey-edged apertures against cat, and beside the hard-edged programs.

Every shape of aperture on a Gaussian field of N = 4096 (256 MiB), reading
the file and writing /dev/null, against cat of the same file and against
round_hole and box_hole; target: at most 1.3 x cat. The second pair of
programs, beam_splitter and power_merge, are held against cat of their two
input files (each reads two fields and writes one or two). Peak memory is
printed beside the field's 16 N^2 bytes. Last, the CPU time of each on one
thread, which a busy machine does not inflate as it does the wall time.

    python3 bench/apertures_bench.py [BIN_DIR] [N]      # ROUNDS=11 by default
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import compare  # noqa: E402

bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
n = int(sys.argv[2]) if len(sys.argv) > 2 else 4096
prog = lambda name: os.path.join(bin_dir, name)
rounds = int(os.environ.get("ROUNDS", "11"))

work = tempfile.mkdtemp(prefix="velmora-bench-")
src = os.path.join(work, "in.fld")
other = os.path.join(work, "other.fld")
with open(src, "wb") as f:
    subprocess.run([prog("wave_source"), str(n), "0.01", "1e-6", "0.002"],
                   stdout=f, check=True)
with open(other, "wb") as f:
    subprocess.run([prog("wave_source"), str(n), "0.01", "1e-6", "0.001"],
                   stdout=f, check=True)

ap = lambda *a: [prog("aperture")] + list(a)
singles = [
    ("cat", ["cat", src], None, "/dev/null"),
    ("round_hole 0.004", [prog("round_hole"), "0.004"], src, "/dev/null"),
    ("box_hole 0.006 0.004 0 0 30", [prog("box_hole"), "0.006", "0.004", "0", "0", "30"],
     src, "/dev/null"),
    ("aperture circle 0.004", ap("circle", "0.004"), src, "/dev/null"),
    ("aperture annulus 0.004 0.0012", ap("annulus", "0.004", "0.0012"), src, "/dev/null"),
    ("aperture rectangle .006 .004 --angle 30",
     ap("rectangle", "0.006", "0.004", "--angle", "30"), src, "/dev/null"),
    ("aperture polygon 1000 0.004", ap("polygon", "1000", "0.004"), src, "/dev/null"),
    ("aperture hexagons 3 0.001 0.00002", ap("hexagons", "3", "0.001", "0.00002"),
     src, "/dev/null"),
    ("aperture hexagons 20 0.0002 0.000005", ap("hexagons", "20", "0.0002", "0.000005"),
     src, "/dev/null"),
    ("aperture spider 4 0.0001 --stop", ap("spider", "4", "0.0001", "--stop"),
     src, "/dev/null"),
    ("aperture circle 0.004 --hard", ap("circle", "0.004", "--hard"), src, "/dev/null"),
    ("aperture spider 1000 0.00001 --hard", ap("spider", "1000", "0.00001", "--hard"),
     src, "/dev/null"),
]
res = compare(f"N = {n}, from a file to /dev/null", singles, rounds=rounds)


def cpu_seconds(argv, stdin_path):
    """User and system time of one run on one thread (VELMORA_THREADS=1):
    the work itself, which a busy machine delays but does not add to."""
    env = dict(os.environ, VELMORA_THREADS="1")
    with open(stdin_path, "rb") if stdin_path else open(os.devnull, "rb") as fin, \
            open(os.devnull, "wb") as fout:
        proc = subprocess.Popen(argv, stdin=fin, stdout=fout, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, argv
    return usage.ru_utime + usage.ru_stime


print(f"\nN = {n}, CPU time (user + system) on one thread, best of {rounds}")
ref = None
for label, argv, stdin_path, _ in singles:
    best = min(cpu_seconds(argv, stdin_path) for _ in range(rounds))
    ref = ref or best
    print(f"  {label:<40} {best:8.3f} s {best / ref:7.2f}")

out = os.path.join(work, "out.fld")
res2 = compare(f"N = {n}, two fields in", [
    ("cat in other", ["cat", src, other], None, "/dev/null"),
    ("wave_merge other", [prog("wave_merge"), other], src, "/dev/null"),
    ("power_merge other", [prog("power_merge"), other], src, "/dev/null"),
    ("beam_splitter 0.3 other out", [prog("beam_splitter"), "0.3", other, out],
     src, "/dev/null"),
], rounds=rounds)
print(f"\n  field: {16 * n * n / 2**20:.0f} MiB")
for name in os.listdir(work):
    os.unlink(os.path.join(work, name))
os.rmdir(work)
