#!/usr/bin/env python3
"""Hard and grey edges side by side: the area each passes, and the Strehl
ratio of a disk with spherical aberration, against the continuous shapes.

For a disk of radius 16, 64 and 256 grid steps (centred on the grid) and a
box of 40.3 x 25.7 steps turned by 0, 30 and 45 degrees: the sum of the
transmissions times step^2 of round_hole / box_hole and of aperture, against
the exact area. For the disks also the Strehl ratio at 0.2 wave RMS of
primary spherical aberration, Z = sqrt(5) (6 rho^4 - 6 rho^2 + 1): the
on-axis far field |sum t exp(i 2 pi A Z)|^2 / |sum t|^2 with the phase at
every passing point's centre, against the continuous disk's
|int_0^1 exp(i 2 pi A Z(rho)) 2 rho drho|^2 by Gauss-Legendre quadrature;
and the same through the pipeline "... | zernike 4 0 R A" (which leaves
the points beyond R, where a grey edge still passes light, without phase).

    /usr/bin/python3 bench/grey_edges.py [BIN_DIR]
"""

import io
import math
import os
import subprocess
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "python"))
import velmora  # noqa: E402

bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
prog = lambda name: os.path.join(bin_dir, name)
A = 0.2


def field(n, pipeline):
    """The plane wave of N points, step 1 (size N, wavelength 1), through
    the pipeline of (program, args...) stages."""
    data = subprocess.run([prog("wave_source"), str(n), str(n), "1"],
                          capture_output=True, check=True).stdout
    for stage in pipeline:
        data = subprocess.run([prog(stage[0])] + [str(a) for a in stage[1:]],
                              input=data, capture_output=True, check=True).stdout
    return velmora.read_field(io.BytesIO(data)).values


def zern(rho):
    return math.sqrt(5) * (6 * rho**4 - 6 * rho**2 + 1)


def strehl_grid(t, R):
    n = t.shape[0]
    k = np.arange(1, n + 1) - n // 2 - 1
    x, y = np.meshgrid(k, k)
    rho = np.hypot(x, y) / R
    e = t.real * np.exp(2j * math.pi * A * zern(rho))
    return abs(e.sum()) ** 2 / abs(t.real.sum()) ** 2


def strehl_field(e):
    return abs(e.sum()) ** 2


def strehl_continuous():
    u, w = np.polynomial.legendre.leggauss(400)
    rho = 0.5 * (u + 1)
    v = np.sum(0.5 * w * np.exp(2j * math.pi * A * zern(rho)) * 2 * rho)
    return abs(v) ** 2


s_cont = strehl_continuous()
print(f"continuous disk, Strehl ratio at {A} wave RMS of Z_4^0: {s_cont:.6f}"
      f" (Marechal's approximation {math.exp(-(2 * math.pi * A) ** 2):.6f})\n")
print("| disk radius (steps) | exact area | round_hole area | aperture area |"
      " Strehl continuous | Strehl round_hole | Strehl aperture |"
      " through zernike: round_hole | aperture |")
print("|---|---|---|---|---|---|---|---|---|")
for R, n in ((16, 64), (64, 256), (256, 1024)):
    exact = math.pi * R * R
    hard = field(n, [("round_hole", R)])
    grey = field(n, [("aperture", "circle", R)])
    # The same pipelines with zernike, normalised by their unaberrated sums.
    zh = field(n, [("round_hole", R), ("zernike", 4, 0, R, A)])
    zg = field(n, [("aperture", "circle", R), ("zernike", 4, 0, R, A)])
    sh, sg = strehl_grid(hard, R), strehl_grid(grey, R)
    szh = abs(zh.sum()) ** 2 / abs(hard.sum()) ** 2
    szg = abs(zg.sum()) ** 2 / abs(grey.sum()) ** 2
    ah, ag = hard.real.sum(), grey.real.sum()
    print(f"| {R} | {exact:.4f} | {ah:.0f} ({ah / exact - 1:+.2e}) |"
          f" {ag:.6f} ({ag / exact - 1:+.1e}) | {s_cont:.5f} |"
          f" {sh:.5f} ({sh / s_cont - 1:+.2%}) | {sg:.5f} ({sg / s_cont - 1:+.2%}) |"
          f" {szh:.5f} ({szh / s_cont - 1:+.2%}) | {szg:.5f} ({szg / s_cont - 1:+.2%}) |")

print("\n| box 40.3 x 25.7 steps, turned by | exact area | box_hole area |"
      " aperture area |")
print("|---|---|---|---|")
X, Y = 40.3, 25.7
for angle in (0, 30, 45):
    exact = X * Y
    hard = field(128, [("box_hole", X, Y, 0, 0, angle)])
    grey = field(128, [("aperture", "rectangle", X, Y, "--angle", angle)])
    ah, ag = hard.real.sum(), grey.real.sum()
    print(f"| {angle} deg | {exact:.4f} | {ah:.0f} ({ah / exact - 1:+.2e}) |"
          f" {ag:.6f} ({ag / exact - 1:+.1e}) |")
