#!/usr/bin/env python3
"""Benchmark of advance against its peers, as whole processes on one file.

For N = 1024, 2048 and 4096 it makes the input (a plane wave through a
circular hole, wave_source | round_hole), prepares the FFTW wisdom of the
MEASURE plans beforehand (not timed), and times side by side:

  advance        the program
  fftw-estimate  bench/fftw_advance, FFTW_ESTIMATE plans, one thread
  fftw-measure   bench/fftw_advance, FFTW_MEASURE plans from the wisdom
  line-by-line   bench/advance_lines, fft3 one line at a time through four1

It checks that advance's output is byte for byte that of the line-by-line
path, and that the FFTW outputs agree with it to rounding; then prints the
medians, the ratios of advance's median to each peer's, and peak memory
against the budget 16 N^2 bytes + 16 MiB. Everything runs on one thread
(VELMORA_THREADS=1, which fftw_advance follows too); advance_threads_bench.py
compares the thread counts.

    python3 bench/advance_bench.py [--build DIR] [--rounds R] [--sizes N,...]
"""

import argparse
import array
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

Z = "0.1"  # metres on a 1 cm grid at 1 um: a Fresnel number of about 20


def values(path):
    with open(path, "rb") as f:
        data = f.read()
    (n,) = struct.unpack_from("<i", data, 0)
    a = array.array("d")
    a.frombytes(data[56:])
    return n, a


def max_difference(a_path, b_path):
    _, a = values(a_path)
    _, b = values(b_path)
    return max(abs(x - y) for x, y in zip(a, b)), max(abs(x) for x in a)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--sizes", default="1024,2048,4096")
    ap.add_argument("--work", default=None,
                    help="folder for the input and output files")
    args = ap.parse_args()
    os.environ["VELMORA_THREADS"] = "1"
    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    for prog in ("advance", "advance_lines", "fftw_advance", "wave_source",
                 "round_hole"):
        if not os.path.exists(os.path.join(bin_dir, prog)):
            sys.exit(f"{prog} is not built in {bin_dir} (configure with "
                     "-DVELMORA_BENCH=ON; fftw_advance needs libfftw3-dev)")
    work = args.work or tempfile.mkdtemp(prefix="velmora-advance-bench-")
    os.makedirs(work, exist_ok=True)
    prog = lambda name: os.path.join(bin_dir, name)  # noqa: E731

    summary = []
    for n in [int(s) for s in args.sizes.split(",")]:
        src = os.path.join(work, f"in_{n}.fld")
        wisdom = os.path.join(work, f"wisdom_{n}")
        with open(src, "wb") as f:
            ws = subprocess.Popen([prog("wave_source"), str(n), "0.01", "1e-6"],
                                  stdout=subprocess.PIPE)
            subprocess.run([prog("round_hole"), "0.003"], stdin=ws.stdout,
                           stdout=f, check=True)
            ws.stdout.close()
            if ws.wait() != 0:
                sys.exit("wave_source failed")
        subprocess.run([prog("fftw_advance"), "--wisdom", str(n), wisdom],
                       check=True)
        out = {k: os.path.join(work, f"{k}_{n}.fld")
               for k in ("advance", "estimate", "measure", "lines")}
        res = benchlib.compare(
            f"advance {Z} at N = {n} ({args.rounds} rounds)",
            [("advance", [prog("advance"), Z], src, out["advance"]),
             ("fftw-estimate", [prog("fftw_advance"), Z], src, out["estimate"]),
             ("fftw-measure", [prog("fftw_advance"), Z, wisdom], src,
              out["measure"]),
             ("line-by-line", [prog("advance_lines"), Z], src, out["lines"])],
            rounds=args.rounds)
        identical = benchlib.same_files(out["advance"], out["lines"])
        d_est, top = max_difference(out["advance"], out["estimate"])
        d_mea, _ = max_difference(out["advance"], out["measure"])
        budget = 16 * n * n + 16 * 2**20
        peak = res["advance"][1]
        t = res["advance"][0]
        print(f"  advance identical to line-by-line: {identical}")
        print(f"  largest difference to FFTW: {d_est:.2e} (ESTIMATE), "
              f"{d_mea:.2e} (MEASURE), largest value {top:.2e}")
        print(f"  advance / fftw-estimate {t / res['fftw-estimate'][0]:.2f}, "
              f"/ fftw-measure {t / res['fftw-measure'][0]:.2f}, "
              f"/ line-by-line {t / res['line-by-line'][0]:.2f}")
        print(f"  peak memory {peak / 2**20:.1f} MiB, budget "
              f"{budget / 2**20:.1f} MiB: {'within' if peak <= budget else 'OVER'}")
        summary.append((n, t / res["fftw-estimate"][0],
                        t / res["fftw-measure"][0],
                        t / res["line-by-line"][0], peak, budget, identical))
        for path in out.values():
            os.remove(path)
    print("\n  N     /estimate  /measure  /line-by-line  peak MiB  budget MiB  identical")
    for n, e, m, l, peak, budget, same in summary:
        print(f"  {n:<5} {e:9.2f} {m:9.2f} {l:14.2f} {peak / 2**20:9.1f} "
              f"{budget / 2**20:11.1f}  {same}")
    if not all(s[-1] for s in summary):
        sys.exit("advance differs from the line-by-line path")


if __name__ == "__main__":
    main()
