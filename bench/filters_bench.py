#!/usr/bin/env python3
"""Filters against cat: absorber and round_hole on a 4096 x 4096 field.

A filter moves the stream as two blocks of 8 N^2 bytes, so its time is held
against that of copying the same file with cat, both as whole processes
reading the file and writing /dev/null (and, second, a file); target: at
most 1.3 x cat. Peak memory is held against the field's own 16 N^2 bytes
plus 32 MiB.

    python3 bench/filters_bench.py [BIN_DIR] [N]
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import compare, same_files  # noqa: E402

bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
n = int(sys.argv[2]) if len(sys.argv) > 2 else 4096
prog = lambda name: os.path.join(bin_dir, name)

work = tempfile.mkdtemp(prefix="velmora-bench-")
src = os.path.join(work, "in.fld")
with open(src, "wb") as f:
    subprocess.run([prog("wave_source"), str(n), "0.01", "1e-6", "0.002"],
                   stdout=f, check=True)
out = os.path.join(work, "out.fld")
subprocess.run([prog("absorber"), "1"], stdin=open(src, "rb"),
               stdout=open(out, "wb"), check=True)
assert same_files(src, out), "absorber 1 changed the field"

bound = 16 * n * n + 32 * 2**20
for target, label in (("/dev/null", "/dev/null"), (out, "a file")):
    res = compare(f"N = {n}, from a file to {label}", [
        ("cat", ["cat", src], None, target),
        ("absorber 1", [prog("absorber"), "1"], src, target),
        ("absorber 0.5", [prog("absorber"), "0.5"], src, target),
        ("round_hole 0.004", [prog("round_hole"), "0.004"], src, target),
    ], rounds=int(os.environ.get("ROUNDS", "11")))
    for label2 in ("absorber 1", "absorber 0.5", "round_hole 0.004"):
        peak = res[label2][1]
        print(f"  {label2}: peak {peak / 2**20:.1f} MiB, bound "
              f"{bound / 2**20:.1f} MiB: {'ok' if peak <= bound else 'OVER'}")
for name in os.listdir(work):
    os.unlink(os.path.join(work, name))
os.rmdir(work)
