#!/usr/bin/env python3
"""focal_plane against numpy's matmul, and pad and crop against cat.

1. The two complex products of the matrix DFT alone, at N = 1024 and 2048
   with M = 256 and 1024: focal_plane's (lib/fft/dft_matrix: OpenBLAS,
   single-threaded calls in fixed tiles shared among the threads), blocked
   code of our own on the same tiles (bench/dft_products.cpp), and numpy's
   matmul on complex arrays with as many OpenBLAS threads; taking turns.
2. The whole job as processes from a field file to /dev/null: focal_plane
   against bench/focal_plane_numpy.py (read, kernels, the two matmuls,
   write), the same thread count; the outputs compared.
3. pad and crop against cat of the field: pad 4096 of a 4096 field (a
   copy), crop 2048 of it, pad 4096 of a 2048 field (against cat of the
   4096 field, the size it writes).

Usage: bench/focal_plane_bench.py [BIN_DIR [WORK_DIR]]
  THREADS (default 8) sets VELMORA_THREADS and OPENBLAS_NUM_THREADS;
  ROUNDS (default 5); PARTS (default 123) the parts to run.
"""

import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # the system's, with numpy


def field_file(bins, path, n, size, lam, radius):
    with open(path, "wb") as out:
        src = subprocess.Popen([os.path.join(bins, "wave_source"), str(n),
                                str(size), str(lam)], stdout=subprocess.PIPE)
        subprocess.run([os.path.join(bins, "round_hole"), str(radius)],
                       stdin=src.stdout, stdout=out, check=True)
        src.wait()


def load():
    return "load %.1f %.1f %.1f" % os.getloadavg()


def products(bins, threads, rounds):
    print(f"\n1. the two products in process, {threads} threads, "
          f"{rounds} runs each, taking turns three times ({load()})")
    print(f"  {'N':>5} {'M':>5} {'ours s':>8} {'own blocked s':>14} "
          f"{'numpy s':>8} {'ours/numpy':>11}")
    env = dict(os.environ, OPENBLAS_NUM_THREADS=str(threads))
    for n in (1024, 2048):
        for m in (256, 1024):
            ours, own, peer = [], [], []
            for _ in range(3):
                line = subprocess.run(
                    [os.path.join(bins, "dft_products"), str(n), str(m),
                     str(threads), str(rounds)], capture_output=True,
                    text=True, check=True).stdout
                words = line.replace(",", " ").replace("(", " ").split()
                ours.append(float(words[words.index("tiles") + 1]))
                own.append(float(words[words.index("blocked") + 1]))
                out = subprocess.run(
                    [PYTHON, os.path.join(HERE, "focal_plane_numpy.py"),
                     "--products", str(n), str(m), str(rounds)], env=env,
                    capture_output=True, text=True, check=True).stdout
                peer.append(float(out.split()[0]))
            o, b, p = (statistics.median(v) for v in (ours, own, peer))
            print(f"  {n:5d} {m:5d} {o:8.4f} {b:14.4f} {p:8.4f} {o / p:11.2f}")


def whole(bins, work, threads, rounds):
    print(f"\n2. the whole job, field file to /dev/null, {threads} threads "
          f"({load()})")
    size, lam, F = 0.01, 5e-7, 0.5
    for n in (1024, 2048):
        path = os.path.join(work, f"pupil_{n}")
        if not os.path.exists(path):
            field_file(bins, path, n, size, lam, size / 4)
        for m in (256, 1024):
            pitch = lam * F / (size / 2) / 8
            args = [str(F), repr(pitch), str(m)]
            ours_out = os.path.join(work, "ours.fld")
            peer_out = os.path.join(work, "peer.fld")
            res = benchlib.compare(
                f"focal_plane N = {n}, M = {m}",
                [("numpy matmul (peer)",
                  ["env", f"OPENBLAS_NUM_THREADS={threads}", PYTHON,
                   os.path.join(HERE, "focal_plane_numpy.py")] + args,
                  path, peer_out),
                 ("focal_plane",
                  ["env", f"VELMORA_THREADS={threads}",
                   os.path.join(bins, "focal_plane")] + args,
                  path, ours_out)],
                rounds=rounds)
            sys.path.insert(0, os.path.join(HERE, "..", "python"))
            import velmora
            a = velmora.read_field(ours_out).values
            b = velmora.read_field(peer_out).values
            diff = abs(a - b).max() / abs(b).max()
            ratio = res["focal_plane"][0] / res["numpy matmul (peer)"][0]
            print(f"  focal_plane / numpy: {ratio:.2f}; largest difference "
                  f"{diff:.1e} of the peak")


def regrid(bins, work, rounds):
    print(f"\n3. pad and crop against cat, to /dev/null ({load()})")
    big = os.path.join(work, "field_4096")
    small = os.path.join(work, "field_2048")
    for path, n in ((big, 4096), (small, 2048)):
        if not os.path.exists(path):
            field_file(bins, path, n, 0.01, 1e-6, 0.004)
    benchlib.compare("N = 4096 (256 MiB) in", [
        ("cat", ["cat"], big, os.devnull),
        ("pad 4096 (a copy)", [os.path.join(bins, "pad"), "4096"], big, os.devnull),
        ("crop 2048", [os.path.join(bins, "crop"), "2048"], big, os.devnull),
    ], rounds=rounds)
    benchlib.compare("N = 2048 in, 4096 out, against cat of the 4096 field", [
        ("cat of the 4096 field", ["cat"], big, os.devnull),
        ("pad 4096", [os.path.join(bins, "pad"), "4096"], small, os.devnull),
    ], rounds=rounds)


def main():
    bins = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
    work = sys.argv[2] if len(sys.argv) > 2 else "/tmp/velmora-focal-bench"
    os.makedirs(work, exist_ok=True)
    threads = int(os.environ.get("THREADS", "8"))
    rounds = int(os.environ.get("ROUNDS", "5"))
    parts = os.environ.get("PARTS", "123")
    if "1" in parts:
        products(bins, threads, rounds)
    if "2" in parts:
        whole(bins, work, threads, rounds)
    if "3" in parts:
        regrid(bins, work, max(rounds, 7))


if __name__ == "__main__":
    main()
