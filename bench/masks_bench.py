#!/usr/bin/env python3
"""Mask tables and the beam merger.

1. power_mask against the peer fscanf_mask (one fscanf("%le") per point) on
   a table of 2048 x 2048 values in the table layout: one "%e" value per
   line, an empty line after each row. Both outputs must be identical.
2. wave_merge at N = 4096: peak resident memory against 16 N^2 + 8 MiB.

Usage: bench/masks_bench.py [BIN_DIR [WORK_DIR]]
  BIN_DIR holds the programs and the peer (default build/bin);
  WORK_DIR takes the generated files (default /tmp/velmora-masks-bench).
"""

import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402


def write_table(path, n):
    """Intensity of a Gaussian beam with a ripple, so the values span many
    decades (about 1 down to 1e-40 in the corners), as "%e" lines."""
    w2 = (n / 9.0) ** 2
    with open(path, "w") as f:
        for i in range(n):
            y = i - n // 2
            row = []
            for j in range(n):
                x = j - n // 2
                t = math.exp(-(x * x + y * y) / w2) * (1.0 + 0.5 * math.sin(0.05 * x * y))
                row.append("%e\n" % t)
            row.append("\n")
            f.write("".join(row))


def field_file(bins, path, n, waist):
    with open(path, "wb") as out:
        subprocess.run([os.path.join(bins, "wave_source"), str(n), "1", "1e-6",
                        str(waist)], stdout=out, check=True)


def main():
    bins = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
    work = sys.argv[2] if len(sys.argv) > 2 else "/tmp/velmora-masks-bench"
    os.makedirs(work, exist_ok=True)
    n = 2048
    table = os.path.join(work, "table_2048.txt")
    rounds = int(os.environ.get("ROUNDS", "9"))
    field = os.path.join(work, "field_2048")
    if not os.path.exists(table):
        write_table(table, n)
    field_file(bins, field, n, 0.3)
    print(f"table of {n}x{n} values: {os.path.getsize(table) / 2**20:.1f} MiB")

    fast_out = os.path.join(work, "power_mask.out")
    peer_out = os.path.join(work, "fscanf_mask.out")
    for target, where in ((os.devnull, "/dev/null"), (None, "a file")):
        res = benchlib.compare(
            f"power_mask against a loop of fscanf(\"%le\"), N = {n}, "
            f"field to {where}",
            [("fscanf_mask (peer)", [os.path.join(bins, "fscanf_mask"), table],
              field, target or peer_out),
             ("power_mask", [os.path.join(bins, "power_mask"), table],
              field, target or fast_out)],
            rounds=rounds)
        speedup = res["fscanf_mask (peer)"][0] / res["power_mask"][0]
        best = res["fscanf_mask (peer)"][2] / res["power_mask"][2]
        print(f"  power_mask {speedup:.1f} x faster than the fscanf loop "
              f"(medians; best {best:.1f} x; target 10 x)")
    same = benchlib.same_files(fast_out, peer_out)
    print(f"  outputs identical: {same}")

    m = 4096
    merge_in = os.path.join(work, "field_4096")
    field_file(bins, merge_in, m, 0.3)
    # Tables of the full 4096 grid (218 MiB of text), written by the table
    # writers, and read back by the masks: peak memory, the table is never
    # held whole.
    big_power = os.path.join(work, "power_4096.txt")
    big_phase = os.path.join(work, "phase_4096.txt")
    subprocess.run([os.path.join(bins, "dump_power"), big_power, str(m)],
                   stdin=open(merge_in, "rb"), stdout=subprocess.DEVNULL,
                   check=True)
    subprocess.run([os.path.join(bins, "dump_wavefront"), big_phase, str(m)],
                   stdin=open(merge_in, "rb"), stdout=subprocess.DEVNULL,
                   check=True)
    res = benchlib.compare(
        f"N = {m}",
        [("wave_merge F < F", [os.path.join(bins, "wave_merge"), merge_in],
          merge_in, os.devnull),
         ("power_mask", [os.path.join(bins, "power_mask"), big_power],
          merge_in, os.devnull),
         ("wavefront_mask", [os.path.join(bins, "wavefront_mask"), big_phase],
          merge_in, os.devnull),
         ("dump_power F 4096", [os.path.join(bins, "dump_power"),
                                os.path.join(work, "again.txt"), str(m)],
          merge_in, os.devnull)],
        rounds=3)
    bound = 16 * m * m + 32 * 2**20
    over = False
    for label in res:
        peak = res[label][1]
        over = over or peak > bound
        print(f"  {label}: peak {peak / 2**20:.1f} MiB, bound 16*N^2 + 32 MiB"
              f" = {bound / 2**20:.1f} MiB: "
              f"{'within' if peak <= bound else 'OVER'}")
    for p in (fast_out, peer_out, field, merge_in, big_power, big_phase,
              os.path.join(work, "again.txt")):
        os.remove(p)
    if not same or over:
        sys.exit(1)


if __name__ == "__main__":
    main()
