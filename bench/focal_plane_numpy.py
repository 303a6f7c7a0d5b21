#!/usr/bin/env python3
"""The peer of focal_plane in numpy: the same matrix DFT onto an M x M grid
of step PITCH, the two products done with numpy's matmul (its BLAS, with
OPENBLAS_NUM_THREADS threads), the field read from standard input and
written to standard output with python/velmora.py.

    focal_plane_numpy.py F PITCH M < in > out
    focal_plane_numpy.py --products N M ROUNDS   (the two products alone,
                                                  on random data: median
                                                  and best seconds)
"""

import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "python"))
import velmora  # noqa: E402


def kernel(m, pitch, n, step, lf):
    """exp(i 2 pi (u^2 / (2 lambda F) - u x / (lambda F))), M x N."""
    u = (np.arange(m) - m // 2) * pitch
    x = (np.arange(n) - n // 2) * step
    t = (u * u / (2 * lf))[:, None] - np.outer(u, x) / lf
    return np.exp(2j * np.pi * (t - np.rint(t)))


def products(n, m, rounds):
    rng = np.random.default_rng(1)
    a = rng.uniform(-1, 1, (n, n)) + 1j * rng.uniform(-1, 1, (n, n))
    r = kernel(m, 1.0, n, 1.0 / n, 1.0)
    c = kernel(m, 1.0, n, 1.0 / n, 1.0)
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        out = r @ (a @ c.T)
        times.append(time.perf_counter() - t0)
    times.sort()
    print(f"{times[len(times) // 2]:.4f} {times[0]:.4f}")
    return out


def main():
    if sys.argv[1] == "--products":
        products(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
        return
    F, pitch, m = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
    f = velmora.read_field(sys.stdin.buffer)
    n = f.values.shape[0]
    step = f.size / n
    lf = f.wavelength * F
    k = kernel(m, pitch, n, step, lf)
    out = (k @ (f.values @ k.T)) * (step * step / (1j * lf))
    velmora.write_field(sys.stdout.buffer,
                        velmora.Field(out, m * pitch, f.wavelength,
                                      f.curvature, f.spare))


if __name__ == "__main__":
    main()
