#!/usr/bin/env python3
"""What the sampling warnings of advance cost: advance with the warnings on
against VELMORA_WARNINGS=0, as whole processes on one file.

The checks measure the field before the propagation (power, moments,
curvature, border), its spectrum between the transforms, and the border
after: three passes over the grid against the two transforms and the
transfer function; the passes are the same whatever the field holds. For
N = 2048 and 4096 the input is a Gaussian beam of waist 1 mm on a 1 cm grid
at 1 um, propagated over Z = 0.3, where nothing warns (the run stops if a
warning line appears, so that the time of a line is never counted). Both
runs go through env(1), so that they start alike; each on one thread and
on the default thread count. Standard output must be the same byte for
byte.

    python3 bench/warnings_bench.py [--build DIR] [--rounds R] [--sizes N,...]
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

Z = "0.3"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--sizes", default="2048,4096")
    ap.add_argument("--work", default=None,
                    help="folder for the input and output files")
    args = ap.parse_args()
    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    prog = lambda name: os.path.join(bin_dir, name)  # noqa: E731
    for name in ("advance", "wave_source"):
        if not os.path.exists(prog(name)):
            sys.exit(f"{name} is not built in {bin_dir}")
    work = args.work or tempfile.mkdtemp(prefix="velmora-warnings-bench-")
    os.makedirs(work, exist_ok=True)

    summary = []
    for n in [int(s) for s in args.sizes.split(",")]:
        src = os.path.join(work, f"in_{n}.fld")
        with open(src, "wb") as f:
            subprocess.run([prog("wave_source"), str(n), "0.01", "1e-6",
                            "0.001"], stdout=f, check=True)
        with open(src, "rb") as f:
            check = subprocess.run([prog("advance"), Z], stdin=f,
                                   stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True,
                                   env=dict(os.environ, VELMORA_WARNINGS="1"))
        if check.returncode != 0 or check.stderr:
            sys.exit(f"advance {Z} at N = {n} is not silent:\n{check.stderr}")
        for threads in ("1", ""):
            env_threads = [f"VELMORA_THREADS={threads}"] if threads else \
                ["-u", "VELMORA_THREADS"]
            out = {k: os.path.join(work, f"{k}_{n}.fld") for k in ("on", "off")}
            label = "1 thread" if threads else "default threads"
            res = benchlib.compare(
                f"advance {Z} at N = {n}, {label} ({args.rounds} rounds)",
                [("warnings off", ["env"] + env_threads +
                  ["VELMORA_WARNINGS=0", prog("advance"), Z], src, out["off"]),
                 ("warnings on", ["env"] + env_threads +
                  ["VELMORA_WARNINGS=1", prog("advance"), Z], src, out["on"])],
                rounds=args.rounds)
            same = benchlib.same_files(out["on"], out["off"])
            off, on = res["warnings off"][0], res["warnings on"][0]
            print(f"  output identical: {same}; the checks add "
                  f"{on - off:+.4f} s ({100 * (on / off - 1):+.1f} %)")
            summary.append((n, label, off, on, same))
            for path in out.values():
                os.remove(path)
        os.remove(src)
    print(f"\n  {'N':<5} {'threads':<16} {'off s':>8} {'on s':>8} {'extra':>8}  identical")
    for n, label, off, on, same in summary:
        print(f"  {n:<5} {label:<16} {off:8.4f} {on:8.4f} "
              f"{100 * (on / off - 1):+7.1f}%  {same}")
    if not all(s[-1] for s in summary):
        sys.exit("the warnings changed standard output")


if __name__ == "__main__":
    main()
