"""Peak and on-axis Strehl ratios of the continuous uniform disk with one
Zernike aberration, by quadrature of the diffraction integral, for the
tests of strehl (test_strehl.cpp holds the figures this prints), and the
same with a Gaussian amplitude on the disk.

    /usr/bin/python3 tests/strehl_reference.py

The focal field of the unit disk at frequency f (cycles per unit radius),
    E(f) = int_0^1 int_0^2pi exp(i 2 pi A Z(rho, theta))
               exp(-2 pi i rho (fx cos theta + fy sin theta)) rho dtheta drho,
is summed by Gauss-Legendre in rho and the trapezoid rule in theta (exact
for the periodic integrand to far below the figures' digits); the peak of
|E|^2 is searched on nested grids. Strehl = |E|^2 / pi^2. Positions are
printed in units of lambda/D, D = 2: f * 2.
"""

import numpy as np

# Zernike polynomials of unit RMS over the disk.
ABERRATIONS = {
    "defocus": lambda r, t: np.sqrt(3) * (2 * r**2 - 1),
    "astigmatism": lambda r, t: np.sqrt(6) * r**2 * np.cos(2 * t),
    "coma": lambda r, t: np.sqrt(8) * (3 * r**3 - 2 * r) * np.cos(t),
    "spherical": lambda r, t: np.sqrt(5) * (6 * r**4 - 6 * r**2 + 1),
}

NR, NT = 300, 256
xr, wr = np.polynomial.legendre.leggauss(NR)
RHO = 0.5 * (xr + 1)
WR = 0.5 * wr * RHO
TH = np.arange(NT) * (2 * np.pi / NT)
R2, T2 = np.meshgrid(RHO, TH, indexing="ij")
W2 = (WR[:, None] * (2 * np.pi / NT)) * np.ones_like(T2)
X, Y = (R2 * np.cos(T2)).ravel(), (R2 * np.sin(T2)).ravel()


def intensity(pupil, fx, fy):
    k = np.exp(-2j * np.pi * (np.outer(fx, X) + np.outer(fy, Y)))
    return np.abs(k @ pupil) ** 2


def peak(pupil):
    fx, fy, h = 0.0, 0.0, 1.0
    for _ in range(12):
        g = np.linspace(-h, h, 11)
        gx, gy = np.meshgrid(fx + g, fy + g)
        I = intensity(pupil, gx.ravel(), gy.ravel())
        k = int(np.argmax(I))
        fx, fy, h = gx.ravel()[k], gy.ravel()[k], h / 4
    return I[k], fx, fy


def weighted(name, A, W):
    """A Gaussian amplitude exp(-rho^2/W^2) on the disk: the Strehl ratios
    against the same amplitude with a flat phase."""
    w = np.exp(-R2 ** 2 / W ** 2)
    pupil = (w * np.exp(2j * np.pi * A * ABERRATIONS[name](R2, T2)) * W2).ravel()
    I, fx, fy = peak(pupil)
    ref = (w * W2).sum() ** 2
    I0 = intensity(pupil, np.zeros(1), np.zeros(1))[0]
    print("%-12s %.2f W=%.2f %.7f %.7f %+.5f %+.5f (fx, fy in cycles per radius)"
          % (name, A, W, I / ref, I0 / ref, fx, fy))


def main():
    print("# Gaussian amplitude exp(-rho^2/W^2) on the disk")
    weighted("coma", 0.1, 0.8)
    weighted("defocus", 0.15, 0.8)
    print("# aberration A peak_strehl on_axis_strehl peak_x peak_y (lambda/D)")
    for name, z in ABERRATIONS.items():
        for A in (0.02, 0.05, 0.1, 0.2):
            pupil = (np.exp(2j * np.pi * A * z(R2, T2)) * W2).ravel()
            I, fx, fy = peak(pupil)
            I0 = intensity(pupil, np.zeros(1), np.zeros(1))[0]
            print("%-12s %.2f %.7f %.7f %+.5f %+.5f"
                  % (name, A, I / np.pi**2, I0 / np.pi**2, 2 * fx, 2 * fy))


if __name__ == "__main__":
    main()
