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

# The spot's figures: FWHM 1.029 lambda F / (2a) (where [2 J1(v)/v]^2 is
# one half), and the radii of 50 % and 80 % of the power, where the power
# inside v of a continuous disk, 1 - J0(v)^2 - J1(v)^2, reaches them.
def bessel_j0(x):
    t = np.linspace(0, np.pi, 4001)
    w = np.full(t.size, 1.0)
    w[0] = w[-1] = 0.5
    x = np.asarray(x, dtype=float)[..., None]
    return (np.cos(x * np.sin(t)) * w).sum(axis=-1) * (t[1] - t[0]) / np.pi


def solve(f, lo, hi):
    for _ in range(60):
        mid = (lo + hi) / 2
        if f(mid) > 0:
            hi = mid
        else:
            lo = mid
    return (lo + hi) / 2


scale = lam * F / (2 * np.pi * a)  # x for v = 1
half = solve(lambda v: 0.5 - (2 * bessel_j1(v) / v) ** 2, 1.0, 2.0)
spot = report("spot.txt")
check("airy: fwhm", float(spot["fwhm"][0]), 2 * half * scale, 2e-3)
check("airy: fwhm along y", float(spot["fwhm"][1]), 2 * half * scale, 2e-3)
for share, key in ((0.5, "radius_50"), (0.8, "radius_80")):
    v = solve(lambda v: 1 - bessel_j0(v) ** 2 - bessel_j1(v) ** 2 - share, 0.5, 3.8)
    check("airy: " + key, float(spot[key][0]), v * scale, 5e-3)
with open(os.path.join(folder, "airy_log.png"), "rb") as f:
    if f.read(8) != b"\x89PNG\r\n\x1a\n":
        failures.append("airy_log.png is not a PNG")

# 2. Strehl: a Gaussian amplitude exp(-r^2/W^2), W = R = 5 mm, with coma
# Z_3^1 of 0.1 wave over the disk of radius R; the continuous pupil by
# quadrature (Gauss-Legendre in rho, even steps in theta), the focal field
# U(f) = integral of E exp(-2 pi i x f) searched along x for its brightest
# point (coma keeps it on the x axis), over (integral of |E|)^2.
def strehl_reference(R_ap, W_beam, A, nr=96, nt=256):
    x, w = np.polynomial.legendre.leggauss(nr)
    rho = (x + 1) / 2
    r, t = np.meshgrid(rho, np.arange(nt) * 2 * np.pi / nt, indexing="ij")
    weight = (w / 2 * rho)[:, None] * np.full(nt, 2 * np.pi / nt)[None, :]
    zern = np.sqrt(8) * (3 * r ** 3 - 2 * r) * np.cos(t)
    amp = np.exp(-(r * R_ap) ** 2 / W_beam ** 2)
    E = amp * np.exp(2j * np.pi * A * zern)
    px, py = r * np.cos(t), r * np.sin(t)  # in units of R
    norm = (amp * weight).sum() ** 2

    def focal(f):  # f in cycles per R along x
        return abs((E * np.exp(-2j * np.pi * px * f) * weight).sum()) ** 2 / norm

    grid = np.linspace(-1, 1, 401)
    k = int(np.argmax([focal(f) for f in grid]))
    lo, hi = grid[max(k - 1, 0)], grid[min(k + 1, grid.size - 1)]
    for _ in range(80):
        m1, m2 = lo + (hi - lo) * 0.381966, hi - (hi - lo) * 0.381966
        if focal(m1) < focal(m2):
            lo = m1
        else:
            hi = m2
    peak_f = (lo + hi) / 2
    i2 = amp ** 2 * weight
    wave = A * zern
    mean = (wave * i2).sum() / i2.sum()
    rms = np.sqrt(((wave - mean) ** 2 * i2).sum() / i2.sum())
    M = np.stack([np.ones(px.size), px.ravel(), py.ravel()], 1)
    s = np.sqrt(i2.ravel())
    coef = np.linalg.lstsq(M * s[:, None], wave.ravel() * s, rcond=None)[0]
    rms_no_tilt = np.sqrt(((wave.ravel() - M @ coef) ** 2 * i2.ravel()).sum() / i2.sum())
    diameter = 2 * np.sqrt(2 * ((r * R_ap) ** 2 * i2).sum() / i2.sum())
    return {"peak_strehl": focal(peak_f), "on_axis_strehl": focal(0.0),
            "rms_wavefront": rms, "rms_wavefront_no_tilt": rms_no_tilt,
            "peak_at": peak_f * diameter / R_ap, "pupil_diameter": diameter}


ref = strehl_reference(0.005, 0.005, 0.1)
got = report("strehl.txt")
for key in ("peak_strehl", "on_axis_strehl", "rms_wavefront", "rms_wavefront_no_tilt"):
    check("strehl: " + key, float(got[key][0]), ref[key], 1e-3)
check("strehl: peak_at (lambda/D)", float(got["peak_at"][0]), ref["peak_at"], 5e-3)
check("strehl: pupil_diameter", float(got["pupil_diameter"][0]), ref["pupil_diameter"], 1e-3)
for key, rms in (("marechal", "rms_wavefront"), ("marechal_no_tilt", "rms_wavefront_no_tilt")):
    check("strehl: " + key, float(got[key][0]), np.exp(-(2 * np.pi * ref[rms]) ** 2), 2e-3)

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
