#!/usr/bin/env python3
"""advance and focus_advance on T threads against FFTW on T threads.

For each N (default 2048 and 4096) it makes the input (a plane wave through
a circular hole, wave_source | round_hole), stores the FFTW wisdom of the
MEASURE plans for each T beforehand (not timed; kept in the work folder and
reused), and for each T (default 1, 2, 4, 8 and every CPU the process may
use) times side by side, as whole processes with VELMORA_THREADS=T:

  advance        the program
  fftw           bench/fftw_advance on T threads, MEASURE plans from wisdom
  focus_advance  the program, F = 1 and Z = 0.05 (the same transforms)
  absorber 1     the stream read and written on T threads, nothing else

and once per N the stream through `cat`. `absorber 1` shows what reading
and writing the field costs by itself. Standard
output goes to /dev/null while timed (with --to-files, to files, which adds
the page cache's cost of taking 16 N^2 bytes to every command); an untimed
run of each program at each T into a file then checks that the output of
advance and of focus_advance is byte for byte the same for every T. Prints
a table of the medians, the ratio advance / FFTW, the speed-ups over the
first T and the peak memory of advance against 16 N^2 bytes + 32 MiB.

    python3 bench/advance_threads_bench.py --build build [--rounds 5]
        [--sizes 2048,4096] [--threads 1,2,4,8,15] [--work DIR] [--to-files]
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

Z = "0.1"  # metres on a 1 cm grid at 1 um
FOCUS = ["1", "0.05"]


def with_threads(t, argv):
    return ["env", f"VELMORA_THREADS={t}"] + argv


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--sizes", default="2048,4096")
    ap.add_argument("--threads", default=None,
                    help="thread counts (default 1,2,4,8 and all CPUs)")
    ap.add_argument("--work", default=None,
                    help="folder for input, output and wisdom files")
    ap.add_argument("--to-files", action="store_true",
                    help="time with standard output to files")
    args = ap.parse_args()
    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    for prog in ("advance", "focus_advance", "fftw_advance", "wave_source",
                 "round_hole", "absorber"):
        if not os.path.exists(os.path.join(bin_dir, prog)):
            sys.exit(f"{prog} is not built in {bin_dir} (configure with "
                     "-DVELMORA_BENCH=ON; fftw_advance needs libfftw3-dev)")
    cpus = len(os.sched_getaffinity(0))
    counts = ([int(s) for s in args.threads.split(",")] if args.threads
              else sorted({1, 2, 4, 8, cpus}))
    work = args.work or tempfile.mkdtemp(prefix="velmora-threads-bench-")
    os.makedirs(work, exist_ok=True)
    prog = lambda name: os.path.join(bin_dir, name)  # noqa: E731

    rows = []
    all_same = True
    for n in [int(s) for s in args.sizes.split(",")]:
        src = os.path.join(work, f"in_{n}.fld")
        with open(src, "wb") as f:
            ws = subprocess.Popen([prog("wave_source"), str(n), "0.01", "1e-6"],
                                  stdout=subprocess.PIPE)
            subprocess.run([prog("round_hole"), "0.003"], stdin=ws.stdout,
                           stdout=f, check=True)
            ws.stdout.close()
            if ws.wait() != 0:
                sys.exit("wave_source failed")
        sink = os.path.join(work, "io.fld") if args.to_files else os.devnull
        res = benchlib.compare(f"cat at N = {n}", [("cat", ["cat"], src, sink)],
                               rounds=args.rounds)
        cat_time = res["cat"][0]
        first = {}
        base = {}
        for t in counts:
            wisdom = os.path.join(work, f"wisdom_{n}_{t}")
            if not os.path.exists(wisdom):
                subprocess.run(with_threads(t, [prog("fftw_advance"),
                                                "--wisdom", str(n), wisdom]),
                               check=True)
            out = {k: os.path.join(work, f"{k}_{n}_{t}.fld")
                   for k in ("advance", "fftw", "focus")}
            timed = out if args.to_files else {k: os.devnull for k in out}
            commands = [
                ("advance", with_threads(t, [prog("advance"), Z]), src,
                 timed["advance"]),
                ("fftw", with_threads(t, [prog("fftw_advance"), Z, wisdom]),
                 src, timed["fftw"]),
                ("focus_advance", with_threads(t, [prog("focus_advance")] +
                                               FOCUS), src, timed["focus"]),
                ("absorber 1", with_threads(t, [prog("absorber"), "1"]), src,
                 sink)]
            res = benchlib.compare(f"N = {n}, T = {t} ({args.rounds} rounds)",
                                   commands, rounds=args.rounds)
            if not args.to_files:
                for (_, argv, stdin_path, _), path in zip(
                        commands[:3],
                        (out["advance"], out["fftw"], out["focus"])):
                    _, _, rc = benchlib.run_once(argv, stdin_path, path)
                    if rc != 0:
                        sys.exit(f"{argv[2]}: exit status {rc}")
            for k in ("advance", "focus"):
                if t == counts[0]:
                    first[k] = out[k]
                elif not benchlib.same_files(out[k], first[k]):
                    print(f"  {k}: output at T = {t} DIFFERS from T = "
                          f"{counts[0]}")
                    all_same = False
            if t == counts[0]:
                base = {k: res[k][0] for k in res}
            else:
                for path in (out["advance"], out["focus"]):
                    os.remove(path)
            os.remove(out["fftw"])
            rows.append((n, t, res["advance"][0], res["fftw"][0],
                         res["advance"][1], res["fftw"][1],
                         res["focus_advance"][0],
                         base["advance"] / res["advance"][0],
                         base["focus_advance"] / res["focus_advance"][0],
                         res["absorber 1"][0], cat_time))
        for path in first.values():
            os.remove(path)
        if args.to_files:
            os.remove(sink)

    print("\n  N     T   advance s  fftw s  ratio  adv MiB (budget)  fftw MiB"
          "  focus s  speed-up adv / focus  absorber 1 s  cat s")
    for n, t, a, f, pa, pf, fo, sa, sf, io, cat in rows:
        budget = 16 * n * n + 32 * 2**20
        print(f"  {n:<5} {t:<3} {a:9.3f} {f:7.3f} {a / f:6.2f} "
              f"{pa / 2**20:8.1f} ({budget / 2**20:.0f}) {pf / 2**20:9.1f} "
              f"{fo:8.3f} {sa:9.2f} / {sf:5.2f} {io:13.3f} {cat:6.3f}")
    print(f"\n  outputs the same for every T: {all_same}")
    if not all_same:
        sys.exit(1)


if __name__ == "__main__":
    main()
