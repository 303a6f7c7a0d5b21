"""The figures of docs/tutorial.md against independent values: closed forms
of diffraction and Gaussian optics, Bessel functions by quadrature, and
the count of grid points inside the hole. Run by tests/check_tutorial.sh in
the folder where the tutorial's commands ran:

    python3 tests/tutorial_reference.py FOLDER
"""
import os
import sys

import numpy as np

folder = sys.argv[1]
failures = []


def check(what, got, want, tol):
    ok = abs(got - want) <= tol * abs(want)
    print("%-40s %.6g (independent %.6g)%s" % (what, got, want, "" if ok else "  FAILED"))
    if not ok:
        failures.append(what)


def report(name):
    """The name: value lines of a field_info report."""
    lines = {}
    with open(os.path.join(folder, name)) as f:
        for line in f:
            key, _, value = line.partition(": ")
            lines[key] = value.split()
    return lines


def bessel_j1(x):
    """J1(x) = (1/pi) * integral over [0, pi] of cos(t - x sin t): the
    trapezoid rule on the periodic integrand converges fast."""
    t = np.linspace(0, np.pi, 4001)
    w = np.full(t.size, 1.0)
    w[0] = w[-1] = 0.5
    x = np.asarray(x, dtype=float)[..., None]
    return (np.cos(t - x * np.sin(t)) * w).sum(axis=-1) * (t[1] - t[0]) / np.pi


# 1. The Airy pattern: N = 512, side 16 mm, lambda 0.5 um, a = 1 mm, F = 1 m.
N, side, lam, a, F = 512, 0.016, 0.5e-6, 1e-3, 1.0
step = side / N
k = (np.arange(N) - N // 2) * step
inside = int(((k[:, None] ** 2 + k[None, :] ** 2) <= a * a).sum())
info = report("airy.txt")
check("airy: power through the hole", float(info["power"][0]), inside * step * step, 1e-5)
peak = (inside * step * step / (lam * F)) ** 2
check("airy: peak", float(info["peak"][0]), peak, 1e-4)
profile = np.loadtxt(os.path.join(folder, "airy.dat"))[:, 1] / peak
x = (np.arange(N) - N // 2) * step
v = 2 * np.pi * a * x / (lam * F)
with np.errstate(invalid="ignore", divide="ignore"):
    closed = np.where(v == 0, 1.0, (2 * bessel_j1(v) / v) ** 2)
core = np.abs(v) <= 10.1735  # out to the third dark ring
# The hard edge of a hole 32 steps in radius: within 0.2 % of the peak out
# to the third dark ring.
deviation = np.abs(profile - closed)[core].max()
print("%-40s %.6g (at most 0.002)" % ("airy: largest deviation / peak", deviation))
if not deviation <= 0.002:
    failures.append("airy: the profile against [2 J1(v)/v]^2")

# 3. The sweep: W0 = 1 mm, lambda = 1 um, F = 0.5 m.
W0, lam, F = 1e-3, 1e-6, 0.5
zR = np.pi * W0 ** 2 / lam
d = F / (1 + (F / zR) ** 2)
W = lam * F / (np.pi * W0) / np.sqrt(1 + (F / zR) ** 2)
zR2 = np.pi * W ** 2 / lam
rows = np.loadtxt(os.path.join(folder, "focus.dat"), ndmin=2)
for z, r in rows[:, :2]:
    check("sweep: radius at z = %g m" % z, r, W * np.sqrt(1 + ((z - d) / zR2) ** 2), 1e-3)
rows = np.loadtxt(os.path.join(folder, "waists.dat"), ndmin=2)
for w0, before, focal in rows[:, :3]:
    check("sweep: waist %g before the lens" % w0, before, w0, 1e-4)
    check("sweep: focal spot of waist %g" % w0, focal, lam * F / (np.pi * w0), 1e-3)

if failures:
    print("FAILED:", ", ".join(failures))
    sys.exit(1)
