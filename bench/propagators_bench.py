#!/usr/bin/env python3
"""angular_spectrum and far_advance against advance, as whole processes.

For N = 1024, 2048 and 4096 it makes two inputs (wave_source | round_hole):

  hole  a plane wave of 0.5 um through a hole of radius 10 um on a 64 um
        grid, Z = 2e-5: most of the grid's spectrum is evanescent;
  beam  a plane wave of 1 um through a hole of radius 3 mm on a 1 cm grid,
        Z = 0.1: every component propagates;

and times side by side, reading the file and writing /dev/null:

  advance Z             the Fresnel transfer function (the reference)
  angular_spectrum Z    the exact transfer function, band-limited
  far_advance Z         here beyond advance's limit: a quadratic phase and
                        one transform onto the far-field grid
  far_advance Z SIDE    SIDE = 1.5 size: a quadratic phase, then advance
                        over Z/M onto the scaled grid

once on one thread (VELMORA_THREADS=1) and once on all. The exact
transfer function costs a square root, a division and the cosine and sine
of every pair of distances from the centre (an eighth of the grid), in the
same forward column pass as advance's factors; far_advance adds one pass
of a quadratic phase over the grid.

    python3 bench/propagators_bench.py [--build DIR] [--rounds R] [--sizes N,...]
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

INPUTS = {  # name: (side, wavelength, hole radius, distance)
    "hole": ("6.4e-5", "5e-7", "1e-5", "2e-5"),
    "beam": ("0.01", "1e-6", "0.003", "0.1"),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--sizes", default="1024,2048,4096")
    ap.add_argument("--threads", default="1,all")
    args = ap.parse_args()
    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    prog = lambda name: os.path.join(bin_dir, name)  # noqa: E731
    for name in ("advance", "angular_spectrum", "far_advance", "wave_source",
                 "round_hole"):
        if not os.path.exists(prog(name)):
            sys.exit(f"{name} is not built in {bin_dir}")
    work = tempfile.mkdtemp(prefix="velmora-propagators-bench-")
    summary = []
    for n in [int(s) for s in args.sizes.split(",")]:
      for name, (side, lam, radius, Z) in INPUTS.items():
        src = os.path.join(work, f"in_{n}.fld")
        with open(src, "wb") as f:
            ws = subprocess.Popen([prog("wave_source"), str(n), side, lam],
                                  stdout=subprocess.PIPE)
            subprocess.run([prog("round_hole"), radius], stdin=ws.stdout,
                           stdout=f, check=True)
            ws.wait()
        side15 = repr(1.5 * float(side))
        for threads in args.threads.split(","):
            if threads == "all":
                os.environ.pop("VELMORA_THREADS", None)
            else:
                os.environ["VELMORA_THREADS"] = threads
            res = benchlib.compare(
                f"N = {n}, {name}, threads {threads}",
                [(f"advance {Z}", [prog("advance"), Z], src, os.devnull),
                 (f"angular_spectrum {Z}", [prog("angular_spectrum"), Z], src,
                  os.devnull),
                 (f"far_advance {Z}", [prog("far_advance"), Z], src,
                  os.devnull),
                 (f"far_advance {Z} {side15}",
                  [prog("far_advance"), Z, side15], src, os.devnull)],
                rounds=args.rounds)
            a = res[f"advance {Z}"][0]
            summary.append((n, name, threads, a,
                            res[f"angular_spectrum {Z}"][0] / a,
                            res[f"far_advance {Z}"][0] / a,
                            res[f"far_advance {Z} {side15}"][0] / a))
        os.remove(src)
    print("\n| N | input | threads | advance | angular_spectrum | "
          "far_advance | far_advance SIDE |")
    print("|---|---|---|---|---|---|---|")
    for n, name, t, a, r1, r2, r3 in summary:
        print(f"| {n} | {name} | {t} | {a:.3f} s | {r1:.2f} | {r2:.2f} | "
              f"{r3:.2f} |")
    os.rmdir(work)


if __name__ == "__main__":
    main()
