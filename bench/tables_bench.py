#!/usr/bin/env python3
"""Table writers against fprintf: dump_power and dump_wavefront at full
resolution (N = M) on a 2048 x 2048 field, 4.2 million values of "%e" text,
side by side with bench/fprintf_table, which writes the same table with one
fprintf("%e\\n") per value. The tables must be identical byte for byte.

    python3 bench/tables_bench.py [BIN_DIR] [M]

The field is a tilted, curved Gaussian beam with a dark ring, so that the
values span many decades and every phase occurs.
"""

import array
import math
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import compare, same_files  # noqa: E402

bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
m = int(sys.argv[2]) if len(sys.argv) > 2 else 2048
prog = lambda name: os.path.join(bin_dir, name)

work = tempfile.mkdtemp(prefix="velmora-bench-")
src = os.path.join(work, "in.fld")
size = 0.01
with open(src, "wb") as f:
    f.write(struct.pack("<iddiiiddd", m, size, 1e-6, 0, 0, 0, 0.0, 0.0, 0.0))
    step = size / m
    coord = [(k - m // 2 - 1) * step for k in range(1, m + 1)]
    re, im = array.array("d"), array.array("d")
    for y in coord:
        for x in coord:
            r2 = (x * x + y * y) / (0.002 * 0.002)
            amp = math.exp(-r2) * (r2 - 0.5)
            ph = 3000.0 * x + 1.0e6 * (x * x + y * y)
            re.append(amp * math.cos(ph))
            im.append(amp * math.sin(ph))
    re.tofile(f)
    im.tofile(f)

for job in ("power", "wavefront"):
    ours = os.path.join(work, f"{job}.ours")
    peer = os.path.join(work, f"{job}.peer")
    # The table to a file (replaced every round, as a user would), and to
    # /dev/null: the difference is the kernel's cost of the file's pages.
    for where, p_out, o_out in (("a file", peer, ours),
                                ("/dev/null", os.devnull, os.devnull)):
        res = compare(f"dump_{job} F {m} on M = {m} (full resolution), table "
                      f"to {where}, field to /dev/null", [
            (f"fprintf_table {job}", [prog("fprintf_table"), job, p_out,
                                      str(m)], src, os.devnull),
            (f"dump_{job}", [prog(f"dump_{job}"), o_out, str(m)], src,
             os.devnull),
        ], rounds=int(os.environ.get("ROUNDS", "7")))
        peer_label, ours_label = f"fprintf_table {job}", f"dump_{job}"
        print(f"  dump_{job} {res[peer_label][0] / res[ours_label][0]:.1f} x "
              f"faster than the fprintf loop (medians; best "
              f"{res[peer_label][2] / res[ours_label][2]:.1f} x; target 20 x)")
    same = same_files(ours, peer)
    lines = sum(1 for _ in open(ours, "rb"))
    print(f"  tables {'identical' if same else 'DIFFER'}, "
          f"{lines} lines, {os.path.getsize(ours) / 2**20:.1f} MiB")
    if not same:
        sys.exit(1)

for name in os.listdir(work):
    os.unlink(os.path.join(work, name))
os.rmdir(work)
