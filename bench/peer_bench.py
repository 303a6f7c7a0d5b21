#!/usr/bin/env python3
"""advance and focus_advance against the FFTW peer fftw_mt, side by side.

For each N (default 2048, 4096, 8192, 1536, 3072, 2560) it makes the input
(wave_source N 0.01 1e-6 | round_hole 0.003), stores the peer's wisdom of
MEASURE plans for each thread count beforehand (not timed; kept in the work
folder and reused), and for each T (default 1, 2, 4, 8 and "default")
times as whole processes, taking turns, standard output to /dev/null:

  advance        VELMORA_THREADS=T advance 0.1
  focus_advance  VELMORA_THREADS=T focus_advance 1 0.05 (the same transforms)
  fftw_mt        the peer: fftw_mt 0.1 T WISDOM

"default" runs the programs without VELMORA_THREADS and the peer on as
many threads as the programs' transforms then take (the idle CPUs, eight at least;
--peer-default sets another count). Untimed runs into files then check the outputs:
advance and focus_advance byte for byte the same at every T, and advance
against the peer to rounding (the largest difference of a component over
the largest component, through numpy). Prints the table of medians and the
ratios program / peer, the load (uptime) before each N, and the peak
memory of advance against 16 N^2 + 32 MiB.

    /usr/bin/python3 bench/peer_bench.py --build build [--rounds 5]
        [--sizes 2048,4096] [--threads 1,2,4,8,default] [--work DIR]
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


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def idle_cpus(cpus):
    """The programs' default for their transforms: the CPUs less the threads
    running elsewhere now (the fourth field of /proc/loadavg, this script
    taken away), eight at least."""
    with open("/proc/loadavg") as f:
        running = int(f.read().split()[3].split("/")[0])
    return max(min(8, cpus), min(cpus, cpus - (running - 1)))


def with_threads(t, argv):
    if t == "default":
        return ["env", "-u", "VELMORA_THREADS"] + argv
    return ["env", f"VELMORA_THREADS={t}"] + argv


def peer_difference(a_path, b_path):
    """Largest difference of a component over the largest component."""
    try:
        import numpy as np
    except ImportError:
        return float("nan")
    a = np.fromfile(a_path, dtype=np.uint8)[56:].view(np.float64)
    b = np.fromfile(b_path, dtype=np.uint8)[56:].view(np.float64)
    if a.size != b.size:
        return float("inf")
    scale = np.max(np.abs(b))
    return float(np.max(np.abs(a - b)) / scale) if scale > 0 else 0.0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--sizes", default="2048,4096,8192,1536,3072,2560")
    ap.add_argument("--threads", default="1,2,4,8,default")
    ap.add_argument("--peer-default", type=int, default=None,
                    help="the peer's thread count beside the default")
    ap.add_argument("--work", default=None,
                    help="folder for input, output and wisdom files")
    args = ap.parse_args()
    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    prog = lambda name: os.path.join(bin_dir, name)  # noqa: E731
    for name in ("advance", "focus_advance", "fftw_mt", "wave_source",
                 "round_hole"):
        if not os.path.exists(prog(name)):
            sys.exit(f"{name} is not built in {bin_dir} (configure with "
                     "-DVELMORA_BENCH=ON; fftw_mt needs libfftw3-dev)")
    cpus = len(os.sched_getaffinity(0))
    counts = args.threads.split(",")
    work = args.work or tempfile.mkdtemp(prefix="velmora-peer-bench-")
    os.makedirs(work, exist_ok=True)

    rows = []
    all_same = True
    for n in [int(s) for s in args.sizes.split(",")]:
        src = os.path.join(work, f"in_{n}.fld")
        if not os.path.exists(src):
            with open(src, "wb") as f:
                ws = subprocess.Popen([prog("wave_source"), str(n), "0.01",
                                       "1e-6"], stdout=subprocess.PIPE)
                subprocess.run([prog("round_hole"), "0.003"], stdin=ws.stdout,
                               stdout=f, check=True)
                ws.stdout.close()
                if ws.wait() != 0:
                    sys.exit("wave_source failed")
        first = {}
        for t in counts:
            peer_t = t
            if t == "default":
                peer_t = str(args.peer_default or idle_cpus(cpus))
            wisdom = os.path.join(work, f"wisdom_{n}_{peer_t}")
            if not os.path.exists(wisdom):
                subprocess.run([prog("fftw_mt"), "--wisdom", str(n), peer_t,
                                wisdom], check=True)
            before = load()
            commands = [
                ("fftw_mt", [prog("fftw_mt"), Z, peer_t, wisdom], src,
                 os.devnull),
                ("advance", with_threads(t, [prog("advance"), Z]), src,
                 os.devnull),
                ("focus_advance", with_threads(t, [prog("focus_advance")] +
                                               FOCUS), src, os.devnull)]
            res = benchlib.compare(f"N = {n}, T = {t} (peer on {peer_t}; "
                                   f"load {before})", commands,
                                   rounds=args.rounds)
            out = {k: os.path.join(work, f"{k}_{n}_{t}.fld")
                   for k in ("fftw_mt", "advance", "focus_advance")}
            for (label, argv, stdin_path, _) in commands:
                _, _, rc = benchlib.run_once(argv, stdin_path, out[label])
                if rc != 0:
                    sys.exit(f"{label}: exit status {rc}")
            diff = peer_difference(out["advance"], out["fftw_mt"])
            for k in ("advance", "focus_advance"):
                if k not in first:
                    first[k] = out[k]
                    continue
                if not benchlib.same_files(out[k], first[k]):
                    print(f"  {k}: output at T = {t} DIFFERS from T = "
                          f"{counts[0]}")
                    all_same = False
                os.remove(out[k])
            os.remove(out["fftw_mt"])
            rows.append((n, t, peer_t, res["advance"], res["focus_advance"],
                         res["fftw_mt"], diff, before))
        for path in first.values():
            os.remove(path)

    print("\n  N     T        peer T  advance s  focus s  fftw_mt s  "
          "adv/peer  focus/peer  adv MiB (budget)  |adv-peer|/max  load")
    for n, t, pt, a, fo, p, diff, before in rows:
        budget = 16 * n * n + 32 * 2**20
        print(f"  {n:<5} {t:<8} {pt:<6} {a[0]:9.3f} {fo[0]:8.3f} {p[0]:10.3f}"
              f"  {a[0] / p[0]:8.2f}  {fo[0] / p[0]:10.2f}  "
              f"{a[1] / 2**20:7.1f} ({budget / 2**20:.0f})  {diff:14.2e}  "
              f"{before}")
    print(f"\n  outputs the same for every T: {all_same}")
    if not all_same:
        sys.exit(1)


if __name__ == "__main__":
    main()
