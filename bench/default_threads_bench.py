#!/usr/bin/env python3
"""The threaded programs other than advance and focus_advance, on T threads
and on the default count (VELMORA_THREADS unset).

One program stands for each kind of work:

  absorber 1          the parallel read and write of the stream, nothing else
  thin_lens 1         a point-by-point pass with a phase (sin, cos) per point
  dump_power F 1024   a table writer (text rows formatted on the threads)
  dump_png F log 3    a picture writer (rows compressed on the threads)
  angular_spectrum Z  a propagator whose transforms run on the threads
  far_advance Z       a propagator with transforms and a chirp per point
  focal_plane F P M   a matrix DFT onto a grid of its own (M = 512)
  resample M SIDE     a band-limited interpolation (M = 1024)
  propagate Z         the chooser: advance's route at Z = 0.1, far_advance's
                      at Z = 100 (listed as propagate_far)

For each N (default 2048 and 4096) it makes the input (wave_source |
round_hole, a plane wave through a circular hole) and times every program
with VELMORA_THREADS=T for each T (default 1, 2, 4, 8, 15) and without it,
as whole processes, all commands of one N taking turns round after round so
that a slow spell of the shared machine falls on all alike (benchlib).
Standard output goes to /dev/null. The load average (uptime) is printed
before and after each N. Prints, per program and N, the median of each
count, the fastest count and the default's ratio to it.

    /usr/bin/python3 bench/default_threads_bench.py --build build
        [--rounds 5] [--sizes 2048,4096] [--threads 1,2,4,8,15]
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--sizes", default="2048,4096")
    ap.add_argument("--threads", default="1,2,4,8,15")
    ap.add_argument("--only", default=None,
                    help="comma-separated program names to time")
    ap.add_argument("--work", default=None)
    args = ap.parse_args()
    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    prog = lambda name: os.path.join(bin_dir, name)  # noqa: E731
    work = args.work or tempfile.mkdtemp(prefix="velmora-default-threads-")
    os.makedirs(work, exist_ok=True)
    counts = [int(s) for s in args.threads.split(",")]
    programs = [
        ("absorber", ["1"]),
        ("thin_lens", ["1"]),
        ("dump_power", [os.path.join(work, "power.txt"), "1024"]),
        ("dump_png", [os.path.join(work, "power.png"), "log", "3"]),
        ("angular_spectrum", ["0.1"]),
        ("far_advance", ["100"]),
        ("focal_plane", ["1", "1e-5", "512"]),
        ("resample", ["1024", "0.006"]),
        ("propagate", ["0.1"]),
        ("propagate", ["100"], "propagate_far"),
    ]
    if args.only:
        keep = args.only.split(",")
        programs = [p for p in programs if p[-1] in keep or p[0] in keep]
    summary = []
    for n in [int(s) for s in args.sizes.split(",")]:
        src = os.path.join(work, f"in_{n}.fld")
        if not os.path.exists(src):
            with open(src, "wb") as f:
                ws = subprocess.Popen(
                    [prog("wave_source"), str(n), "0.01", "1e-6"],
                    stdout=subprocess.PIPE)
                subprocess.run([prog("round_hole"), "0.003"], stdin=ws.stdout,
                               stdout=f, check=True)
                ws.stdout.close()
        for entry in programs:
            prog_name, argv = entry[0], entry[1]
            name = entry[2] if len(entry) > 2 else prog_name
            print("load:", subprocess.run(["uptime"], capture_output=True,
                                          text=True).stdout.strip())
            cmds = [(f"{name} T={t}",
                     ["env", f"VELMORA_THREADS={t}", prog(prog_name)] + argv,
                     src, os.devnull) for t in counts]
            cmds.append((f"{name} default",
                         ["env", "-u", "VELMORA_THREADS", prog(prog_name)]
                         + argv,
                         src, os.devnull))
            res = benchlib.compare(f"{name}, N = {n}", cmds,
                                   rounds=args.rounds)
            meds = {label: res[label][0] for label, *_ in cmds}
            best = min(meds, key=meds.get)
            dflt = meds[f"{name} default"]
            summary.append((name, n, [meds[f"{name} T={t}"] for t in counts],
                            dflt, best.split()[-1], dflt / meds[best]))
    print("load:", subprocess.run(["uptime"], capture_output=True,
                                  text=True).stdout.strip())
    print("\nmedian seconds")
    head = " ".join(f"{'T=' + str(t):>7}" for t in counts)
    print(f"{'program':<17} {'N':>5} {head} {'default':>7} {'fastest':>8} "
          f"{'dflt/fastest':>12}")
    for name, n, ts, dflt, best, ratio in summary:
        row = " ".join(f"{x:7.3f}" for x in ts)
        print(f"{name:<17} {n:>5} {row} {dflt:7.3f} {best:>8} {ratio:12.3f}")


if __name__ == "__main__":
    main()
