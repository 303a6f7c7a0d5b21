// angular_spectrum: single plane waves against the exact transfer factor
// worked out here (propagating, at the band limit, evanescent, for both
// signs of Z), a paraxial beam against advance, and a hole of 10 um at
// 0.5 um against the Rayleigh-Sommerfeld integral by quadrature, on the
// grid its page recommends; then the coordinate word and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "runner.h"

using cd = std::complex<double>;
static const double pi = 3.14159265358979323846;

static TestField propagated(const std::string &prog, const std::string &Z,
                            const TestField &f) {
    RunResult r = run_program(prog, {Z}, encode(f));
    EXPECT_EQ(r.status, 0) << prog << " " << Z << ": " << r.err;
    EXPECT_EQ(r.err, "");
    return decode(r.out);
}

// The factor of a plane wave of spatial frequencies (u, v), from the
// square root of the propagation constant as it stands (long double).
static cd expected_factor(long double u, long double v, long double Z,
                          long double lambda) {
    long double g = 1 / (lambda * lambda) - u * u - v * v;
    long double turns_back = Z / lambda;  // the phase of the distance itself
    turns_back -= std::floor(turns_back);
    if (g > 0) {
        long double t = Z * std::sqrt(g) - Z / lambda;
        t -= std::floor(t);
        return cd((double)std::cos(2 * pi * t), (double)std::sin(2 * pi * t));
    }
    long double a = std::exp(-2 * pi * std::fabs(Z) * std::sqrt(-g));
    return cd((double)(a * std::cos(2 * pi * turns_back)),
              (double)(-a * std::sin(2 * pi * turns_back)));
}

// On a grid of side 16 at lambda = 4 (1/lambda = 0.25 per unit) the wave
// of m cycles along the rows and n along the columns has u = m/16,
// v = n/16, on 16 x 16 points (the small grids' point-by-point path) and
// on 64 x 64 (the factors folded into the column pass). A propagating component is kept while it lands within half
// the side: 2 |Z| max(|u|, |v|) <= 16 sqrt(1/lambda^2 - u^2 - v^2); for
// m = 3 that is |Z| <= 7.056, for m = n = 2 |Z| <= 11.31.
TEST(AngularSpectrum, PlaneWaveFactors) {
    struct Case {
        int m, n;
        double Z;
        bool kept;
    } cases[] = {
        {1, 0, 2, true},    {1, 0, -2, true},  {0, 1, 2.5, true},
        {3, 0, 7, true},    {3, 0, -7.1, false}, {0, -3, 7.1, false},
        {2, 2, 11, true},   {2, -2, -11.5, false},
        {4, 0, 2, true},    // at 1/lambda: no decay, the phase of -Z alone
        {5, 0, 2, true},    {5, 0, -2, true},  {-7, 0, 0.5, true},
        {3, 3, -1.5, true}, {6, 5, 3, true},   // evanescent on both axes
    };
    for (int N : {16, 64})
    for (const Case &c : cases) {
        TestField f = make_field(N, 16, 4);
        for (int i = 1; i <= N; i++)
            for (int j = 1; j <= N; j++) {
                double t = 2 * pi * (c.m * (j - 1) + c.n * (i - 1)) / N;
                f.r(i, j) = std::cos(t), f.m(i, j) = std::sin(t);
            }
        char z[32];
        snprintf(z, sizeof z, "%.17g", c.Z);
        TestField g = propagated("angular_spectrum", z, f);
        cd want = c.kept ? expected_factor(c.m / 16.0L, c.n / 16.0L, c.Z, 4)
                         : cd(0, 0);
        for (size_t k = 0; k < f.re.size(); k++) {
            cd got(g.re[k], g.im[k]), in(f.re[k], f.im[k]);
            ASSERT_LT(std::abs(got - want * in), 1e-13)
                << "N = " << N << ", m = " << c.m << ", n = " << c.n
                << ", Z = " << c.Z << " at " << k;
        }
        expect_same_header(g, f);
    }
}

static double largest_difference(const TestField &a, const TestField &b) {
    double d = 0;
    for (size_t k = 0; k < a.re.size(); k++)
        d = std::max(d, std::abs(cd(a.re[k] - b.re[k], a.im[k] - b.im[k])));
    return d;
}

// A Gaussian beam exp(-r^2/w^2), w = 1 mm, at 1 um on a 1 cm grid of 256
// points, inside advance's limit size^2/(lambda N) = 0.39 m. The exact and
// the Fresnel transfer functions differ by the phase 2 pi Z lambda^3 rho^4/8
// (the next term of the square root), so the two fields differ by at most
//   int |A(rho)| 2 pi |Z| lambda^3 rho^4 / 8 d^2 rho = |Z| lambda^3 / (2 pi^3 w^4)
// with A(rho) = pi w^2 exp(-pi^2 w^2 rho^2), the bound nearly reached at the
// beam's centre, where the Fresnel phases are small: 1.6e-9 at Z = 0.1.
TEST(AngularSpectrum, AgreesWithAdvanceForAParaxialBeam) {
    const int N = 256;
    const double w = 1e-3, lambda = 1e-6;
    TestField f = make_field(N, 1e-2, lambda);
    double step = 1e-2 / N;
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) {
            double x = (j - N / 2 - 1) * step - 2e-4, y = (i - N / 2 - 1) * step;
            f.r(i, j) = std::exp(-(x * x + y * y) / (w * w));
        }
    for (double Z : {0.1, -0.25}) {
        char arg[32];
        snprintf(arg, sizeof arg, "%.17g", Z);
        TestField a = propagated("angular_spectrum", arg, f);
        TestField b = propagated("advance", arg, f);
        double bound = std::fabs(Z) * std::pow(lambda, 3) /
                       (2 * std::pow(pi, 3) * std::pow(w, 4));
        double d = largest_difference(a, b);
        EXPECT_LT(d, 1.01 * bound) << Z;
        EXPECT_GT(d, 0.9 * bound) << Z;
        EXPECT_GT(largest_difference(a, f), 1e-2) << Z;
    }
    // Z = 0 passes the field bit for bit.
    RunResult r = run_program("angular_spectrum", {"0"}, encode(f));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == encode(f));
}

// The Rayleigh-Sommerfeld integral of the first kind on the axis of a hole
// of radius a lit by a plane wave of amplitude 1, global phase exp(i k z)
// left out:
//   U(z) = int_0^a z (1/r - i k) exp(i k r) / r^2 rho d rho,  r^2 = z^2 + rho^2,
// by Gauss-Legendre quadrature on 400 panels.
static cd rayleigh_sommerfeld_on_axis(double a, double z, double lambda) {
    const double x5[5] = {-0.9061798459386640, -0.5384693101056831, 0,
                          0.5384693101056831, 0.9061798459386640};
    const double w5[5] = {0.2369268850561891, 0.4786286704993665,
                          0.5688888888888889, 0.4786286704993665,
                          0.2369268850561891};
    double k = 2 * pi / lambda;
    const int panels = 400;
    double h = a / panels;
    cd sum = 0;
    for (int p = 0; p < panels; p++)
        for (int q = 0; q < 5; q++) {
            double rho = (p + 0.5) * h + 0.5 * h * x5[q];
            double r = std::sqrt(z * z + rho * rho);
            sum += 0.5 * h * w5[q] * z * cd(1 / r, -k) *
                   std::exp(cd(0, k * (r - z))) / (r * r) * rho;
        }
    return sum;
}

// The same integral as a sum over the grid's own sampled aperture: the
// kernel's phase changes by less than a turn per step, so the sum over the
// samples is the integral over the field the grid holds.
static cd rayleigh_sommerfeld_sum(TestField &f, double z) {
    double k = 2 * pi / f.lambda, step = f.size / f.number;
    int c = f.number / 2;
    cd sum = 0;
    for (int i = 1; i <= f.number; i++)
        for (int j = 1; j <= f.number; j++) {
            cd u(f.r(i, j), f.m(i, j));
            if (u == 0.0) continue;
            double x = (j - c - 1) * step, y = (i - c - 1) * step;
            double r = std::sqrt(x * x + y * y + z * z);
            sum += u * (z / r) * cd(1 / r, -k) * std::exp(cd(0, k * (r - z))) /
                   r * (step * step / (2 * pi));
        }
    return sum;
}

// The page's grid for the hole: a step of lambda/16 and a side of three
// hole diameters (N = 1024, 64 um): 2.146 and 1.821 against 2.120 and
// 1.847, where advance gives 0.002 and 2.914.
TEST(AngularSpectrum, HighApertureHoleAgainstRayleighSommerfeld) {
    RunResult hole = run_shell("wave_source 1024 6.4e-5 5e-7 | round_hole 1e-5");
    ASSERT_EQ(hole.status, 0) << hole.err;
    TestField h = decode(hole.out);
    for (double z : {2e-5, 3e-5}) {
        char arg[32];
        snprintf(arg, sizeof arg, "%.17g", z);
        TestField g = propagated("angular_spectrum", arg, h);
        size_t centre = (size_t)512 * 1024 + 512;
        double I = std::norm(cd(g.re[centre], g.im[centre]));
        double rs = std::norm(rayleigh_sommerfeld_on_axis(1e-5, z, 5e-7));
        double sampled = std::norm(rayleigh_sommerfeld_sum(h, z));
        EXPECT_NEAR(I, rs, 0.02 * rs) << "z = " << z;
        EXPECT_NEAR(I, sampled, 0.005 * sampled) << "z = " << z;
        // The closed form of the same integral, as a check of the quadrature.
        double R = std::sqrt(z * z + 1e-10), k = 2 * pi / 5e-7;
        EXPECT_NEAR(rs, std::norm(1.0 - z / R * std::exp(cd(0, k * (R - z)))),
                    1e-9);
    }
}

TEST(AngularSpectrum, CoordinateWordAndRefusals) {
    TestField f = uniform_field(8, 1, 0, 1e-3, 1e-6);
    f.double1 = -0.0;
    EXPECT_EQ(run_program("angular_spectrum", {"0.1"}, encode(f)).status, 0);
    const std::string spherical =
        "angular_spectrum: the field is in spherical coordinates "
        "(FIELD.double1 is not 0): take it to plane coordinates with "
        "to_plane first\n";
    for (double d1 : {1e-300, std::nan("")}) {
        f.double1 = d1;
        RunResult r = run_program("angular_spectrum", {"0.1"}, encode(f));
        expect_refused(r, spherical, "double1");
        EXPECT_EQ(r.err, spherical);
    }
    struct Bad {
        int n;
        double size, lambda;
        const char *Z, *message;
    } bad[] = {
        {22, 1e-3, 1e-6, "0.1",
         "angular_spectrum: the grid dimension 22 is not an even number whose odd part "
         "has no prime factors but 3, 5 and 7; the nearest that are: 20 and 24\n"},
        {8, 0, 1e-6, "0.1", "angular_spectrum: the grid size FIELD.size must be finite and not 0\n"},
        {8, 1e-3, 0, "0.1", "angular_spectrum: the wavelength FIELD.lambda must be a finite number above 0\n"},
        {8, 1e-3, -1e-6, "0.1", "angular_spectrum: the wavelength FIELD.lambda must be a finite number above 0\n"},
        {8, 1e-3, 1e-300, "1e10", "angular_spectrum: the distance is too large for this grid: the transfer phase overflows\n"},
    };
    for (const Bad &b : bad) {
        TestField g = uniform_field(b.n, 1, 0, b.size, b.lambda);
        RunResult r = run_program("angular_spectrum", {b.Z}, encode(g));
        expect_refused(r, b.message, b.message);
        EXPECT_EQ(r.err, b.message);
    }
    RunResult r = run_program("angular_spectrum", {"x"}, encode(f));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("USAGE:  angular_spectrum Z"), std::string::npos);
}
