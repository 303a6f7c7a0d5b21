#!/usr/bin/env python3
"""The five-stage pipeline against the sum of its stages, and one hop.

    wave_source 4096 0.01 1e-6 | round_hole 0.004 | absorber 0.5 |
        advance 0.3 | round_hole 0.003 > /dev/null

is timed as a whole, side by side (taking turns, round after round) with
each of its five stages run alone from a file holding that stage's input,
to /dev/null. The pipeline's median is held against the sum of the stages'
medians (target: at most 1.3 x). Then one hop of the N = 4096 stream
(256 MiB): `wave_source | absorber 1` against `wave_source` alone, both to
/dev/null, and peak memory of every stage against 16 N^2 + 32 MiB.

    python3 bench/pipeline_bench.py [BIN_DIR] [--rounds R] [--dir DIR]

The stage inputs (four files of 256 MiB) go to DIR (default: a temporary
folder, removed afterwards).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import compare  # noqa: E402

ap = argparse.ArgumentParser()
ap.add_argument("bin_dir", nargs="?", default="build/bin")
ap.add_argument("--rounds", type=int, default=9)
ap.add_argument("--dir", default=None)
ap.add_argument("--n", type=int, default=4096)
args = ap.parse_args()
prog = lambda name: os.path.join(args.bin_dir, name)
n = args.n

stages = [
    ("wave_source", [prog("wave_source"), str(n), "0.01", "1e-6"]),
    ("round_hole 0.004", [prog("round_hole"), "0.004"]),
    ("absorber 0.5", [prog("absorber"), "0.5"]),
    ("advance 0.3", [prog("advance"), "0.3"]),
    ("round_hole 0.003", [prog("round_hole"), "0.003"]),
]

work = args.dir or tempfile.mkdtemp(prefix="velmora-pipeline-")
os.makedirs(work, exist_ok=True)
inputs = [None]
for k, (label, argv) in enumerate(stages[:-1]):
    path = os.path.join(work, f"stage{k + 1}.fld")
    with open(path, "wb") as out:
        fin = open(inputs[-1], "rb") if inputs[-1] else subprocess.DEVNULL
        subprocess.run(argv, stdin=fin, stdout=out, check=True)
    inputs.append(path)

pipeline = " | ".join(" ".join(argv) for _, argv in stages)
commands = [("pipeline", ["/bin/sh", "-c", pipeline], None, os.devnull)]
for (label, argv), path in zip(stages, inputs):
    commands.append((f"{label} (alone)", argv, path, os.devnull))
res = compare(f"N = {n}: the pipeline, and its stages alone from files",
              commands, rounds=args.rounds)
stage_sum = sum(res[f"{label} (alone)"][0] for label, _ in stages)
stage_best = sum(res[f"{label} (alone)"][2] for label, _ in stages)
ratio = res["pipeline"][0] / stage_sum
print(f"  sum of the stages: median {stage_sum:.4f} s, best {stage_best:.4f} s")
print(f"  pipeline / sum of stages: {ratio:.2f} (medians), "
      f"{res['pipeline'][2] / stage_best:.2f} (best); target 1.3")

source = " ".join(stages[0][1])
hop = compare(f"N = {n}: one hop of {16 * n * n / 2**20:.0f} MiB", [
    ("wave_source", ["/bin/sh", "-c", source], None, os.devnull),
    ("wave_source | absorber 1",
     ["/bin/sh", "-c", f"{source} | {prog('absorber')} 1"], None, os.devnull),
    ("absorber 1 (alone, from a file)", [prog("absorber"), "1"], inputs[1],
     os.devnull),
], rounds=args.rounds)
print(f"  the hop: {1000 * (hop['wave_source | absorber 1'][0] - hop['wave_source'][0]):.1f} ms "
      f"(median difference), "
      f"{1000 * (hop['wave_source | absorber 1'][2] - hop['wave_source'][2]):.1f} ms (best)")

bound = 16 * n * n + 32 * 2**20
print(f"\npeak memory, bound 16 N^2 + 32 MiB = {bound / 2**20:.0f} MiB:")
for label, _ in stages:
    peak = res[f"{label} (alone)"][1]
    print(f"  {label:<20} {peak / 2**20:8.1f} MiB "
          f"{'ok' if peak <= bound else 'OVER'}")

if not args.dir:
    shutil.rmtree(work)
