// focal_plane: point for point the same as thin_lens F | advance F where
// that pipeline is exact, the same as the Fresnel sum of the focal plane
// summed here directly at any pitch, window and focal length, the closed
// forms of the focus of a Gaussian beam and of a circular pupil, and the
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "runner.h"

typedef std::complex<double> cd;
static const double pi = 3.14159265358979323846;

static TestField random_field(int n, unsigned seed, double size,
                              double lambda) {
    TestField f = make_field(n, size, lambda);
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (size_t k = 0; k < f.re.size(); k++) f.re[k] = u(gen), f.im[k] = u(gen);
    return f;
}

static TestField run_ok(const std::string &command, const TestField &f) {
    RunResult r = run_shell(command, encode(f));
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    EXPECT_EQ(r.err, "") << command;
    return decode(r.out);
}

static std::string num(double v) {
    char b[40];
    snprintf(b, sizeof b, "%.17g", v);
    return b;
}

static double peak_of(const TestField &f) {
    double p = 0;
    for (size_t k = 0; k < f.re.size(); k++)
        p = std::max(p, std::hypot(f.re[k], f.im[k]));
    return p;
}

// At F = size^2 / (lambda N) the lens phase and the transfer function of
// advance are both sampled exactly and thin_lens | advance is the focal
// plane itself, for any field: the same values, phase included, on the
// same grid. A window shifted by whole steps is that grid rolled round
// (the pattern of a sampled pupil repeats every lambda F / step = size).
TEST(FocalPlane, SameAsLensAndAdvanceWhereTheyAreExact) {
    for (int n : {32, 64}) {
        double size = 4e-3, lambda = 6e-7;
        double F = size * size / (lambda * n), step = size / n;
        TestField f = random_field(n, n, size, lambda);
        f.int1 = 5, f.double2 = -7;
        TestField ref = run_ok("thin_lens " + num(F) + " | advance " + num(F), f);
        double peak = peak_of(ref);
        for (int sx : {0, 5, -n / 2}) {
            int sy = sx == 0 ? 0 : -3;
            std::string cmd = "focal_plane " + num(F) + " " + num(step) + " " +
                              std::to_string(n) + " " + num(sx * step) + " " +
                              num(sy * step);
            TestField g = run_ok(cmd, f);
            ASSERT_EQ(g.number, n) << cmd;
            EXPECT_DOUBLE_EQ(g.size, size);
            EXPECT_EQ(g.double1, 0);
            EXPECT_EQ(g.lambda, lambda);
            EXPECT_EQ(g.int1, 5);
            EXPECT_EQ(g.double2, -7);
            double worst = 0;
            for (int i = 1; i <= n; i++)
                for (int j = 1; j <= n; j++) {
                    int ri = (i - 1 + sy + n) % n + 1, rj = (j - 1 + sx + n) % n + 1;
                    cd a(g.r(i, j), g.m(i, j)), b(ref.r(ri, rj), ref.m(ri, rj));
                    worst = std::max(worst, std::abs(a - b));
                }
            EXPECT_LT(worst, 2e-9 * peak) << cmd << ", N = " << n;
        }
    }
}

// The Fresnel sum of the back focal plane, term by term in long double:
//   U(u, v) = dx^2 / (i lambda F) exp(i pi (u^2 + v^2) / (lambda F))
//             sum f(x, y) exp(-i 2 pi (x u + y v) / (lambda F)),
// at focal lengths, pitches and windows no FFT grid has, grids of odd
// dimension, a diverging lens and a grid of negative side.
TEST(FocalPlane, SameAsTheFresnelSumAtAnyPitchAndWindow) {
    struct Case {
        int n;
        double size, F, pitch;
        int M;
        double dx, dy;
    } cases[] = {
        {12, 2e-3, 0.37, 3.1e-6, 7, 0, 0},
        {12, 2e-3, 0.37, 3.1e-6, 10, 2.2e-5, -1.3e-5},
        {9, 1.5e-3, -2.5, 4e-5, 8, -1e-4, 3e-5},
        {16, -3e-3, 1.2, 1e-5, 5, 1e-5, 0},
    };
    const long double tau = 6.283185307179586476925286766559L;
    for (const Case &c : cases) {
        double lambda = 5e-7;
        TestField f = random_field(c.n, c.M, c.size, lambda);
        std::string cmd = "focal_plane " + num(c.F) + " " + num(c.pitch) + " " +
                          std::to_string(c.M) + " " + num(c.dx) + " " + num(c.dy);
        TestField g = run_ok(cmd, f);
        ASSERT_EQ(g.number, c.M) << cmd;
        EXPECT_DOUBLE_EQ(g.size, c.M * c.pitch) << cmd;
        long double step = (long double)c.size / c.n, lf = (long double)lambda * c.F;
        std::vector<std::complex<long double>> want(g.re.size());
        double peak = 0;
        for (int i = 1; i <= c.M; i++)
            for (int j = 1; j <= c.M; j++) {
                long double v = (i - c.M / 2 - 1) * (long double)c.pitch + c.dy;
                long double u = (j - c.M / 2 - 1) * (long double)c.pitch + c.dx;
                std::complex<long double> s = 0;
                for (int a = 1; a <= c.n; a++)
                    for (int b = 1; b <= c.n; b++) {
                        long double y = (a - c.n / 2 - 1) * step;
                        long double x = (b - c.n / 2 - 1) * step;
                        long double t = -(x * u + y * v) / lf;
                        t -= std::nearbyint(t);
                        s += std::complex<long double>(f.r(a, b), f.m(a, b)) *
                             std::polar(1.0L, tau * t);
                    }
                long double q = (u * u + v * v) / (2 * lf);
                q -= std::nearbyint(q);
                s *= std::polar(1.0L, tau * q) * step * step /
                     std::complex<long double>(0, lf);
                want[(size_t)(i - 1) * c.M + (j - 1)] = s;
                peak = std::max(peak, (double)std::abs(s));
            }
        for (size_t k = 0; k < want.size(); k++) {
            cd d = cd(g.re[k], g.im[k]) - cd((double)want[k].real(), (double)want[k].imag());
            ASSERT_LT(std::abs(d), 1e-12 * peak) << cmd << " at " << k;
        }
    }
}

// A Gaussian beam exp(-r^2 / w^2) at the lens has at the focus
//   U(r) = pi w^2 / (i lambda F) exp(i pi r^2 / (lambda F))
//          exp(-(pi w r / (lambda F))^2),
// waist lambda F / (pi w): values and phase at a pitch and in a window of
// the user's choosing, and the power of the beam kept on the new grid.
TEST(FocalPlane, FocusOfAGaussianBeam) {
    // The grid holds the beam to 6 w, where it is below 1e-15.
    int n = 96;
    double size = 1.2e-2, lambda = 1e-6, w = 1e-3, F = 2;
    RunResult src = run_program("wave_source", {std::to_string(n), num(size),
                                                num(lambda), num(w)});
    ASSERT_EQ(src.status, 0);
    TestField f = decode(src.out);
    double power_in = 0;
    for (size_t k = 0; k < f.re.size(); k++)
        power_in += f.re[k] * f.re[k] + f.im[k] * f.im[k];
    power_in *= (size / n) * (size / n);
    double waist = lambda * F / (pi * w);
    struct Case {
        double pitch;
        int M;
        double dx, dy;
    } cases[] = {{waist / 6, 48, 0, 0}, {waist / 10, 81, 0.3 * waist, -0.2 * waist}};
    for (const Case &c : cases) {
        std::string cmd = "focal_plane " + num(F) + " " + num(c.pitch) + " " +
                          std::to_string(c.M) + " " + num(c.dx) + " " + num(c.dy);
        TestField g = run_ok(cmd, f);
        double top = pi * w * w / (lambda * F), power = 0;
        for (int i = 1; i <= c.M; i++)
            for (int j = 1; j <= c.M; j++) {
                double y = (i - c.M / 2 - 1) * c.pitch + c.dy;
                double x = (j - c.M / 2 - 1) * c.pitch + c.dx;
                double r2 = x * x + y * y;
                cd want = top / cd(0, 1) * std::polar(1.0, pi * r2 / (lambda * F)) *
                          std::exp(-r2 / (waist * waist));
                cd got(g.r(i, j), g.m(i, j));
                ASSERT_LT(std::abs(got - want), 1e-9 * top) << cmd << " at " << i << "," << j;
                power += std::norm(got);
            }
        power *= c.pitch * c.pitch;
        // The 81-point window holds the beam to 4 waists.
        if (c.M == 48) {
            EXPECT_NEAR(power, power_in, 1e-12 * power_in) << cmd;
        } else {
            EXPECT_NEAR(power, power_in, 1e-6 * power_in) << cmd;
        }
    }
}

// A uniformly lit circular pupil of diameter D: the Airy pattern
// (2 J1(v) / v)^2, v = pi D r / (lambda F), sampled 8 times per lambda F / D.
TEST(FocalPlane, AiryPatternOfACircularPupil) {
    int n = 256;
    double size = 1e-2, lambda = 5e-7, F = 0.5, D = 2e-3;
    RunResult src = run_shell("wave_source " + std::to_string(n) + " " + num(size) +
                              " " + num(lambda) + " | round_hole " + num(D / 2));
    ASSERT_EQ(src.status, 0);
    double pitch = lambda * F / D / 8;
    TestField g = run_ok("focal_plane " + num(F) + " " + num(pitch) + " 64",
                         decode(src.out));
    double centre = std::norm(cd(g.r(33, 33), g.m(33, 33)));
    // The lit area counts whole grid points; the closed form takes the disk.
    double area = pi * D * D / 4, top = area / (lambda * F);
    EXPECT_NEAR(centre, top * top, 0.02 * top * top);
    for (int k = 1; k <= 31; k++) {
        double v = pi * D * (k * pitch) / (lambda * F);
        double airy = std::pow(2 * std::cyl_bessel_j(1.0, v) / v, 2);
        for (int axis = 0; axis < 2; axis++) {
            int i = axis ? 33 + k : 33, j = axis ? 33 : 33 + k;
            double I = std::norm(cd(g.r(i, j), g.m(i, j))) / centre;
            EXPECT_NEAR(I, airy, 2e-3) << "r = " << k << " samples";
        }
    }
}

TEST(FocalPlane, Refusals) {
    TestField plane = random_field(8, 3, 1e-3, 1e-6);
    TestField spherical = plane;
    spherical.double1 = 0.5;
    TestField flat = plane;
    flat.size = 0;
    TestField dark = plane;
    dark.lambda = 0;
    struct Case {
        std::vector<std::string> args;
        const TestField *f;
        const char *line;
    } cases[] = {
        {{"0", "1e-6", "8"}, &plane, "focal_plane: Lens with ZERO focal length does not exist.\n"},
        {{"1", "0", "8"}, &plane, "focal_plane: the grid step PITCH must be above 0\n"},
        {{"1", "-1e-6", "8"}, &plane, "focal_plane: the grid step PITCH must be above 0\n"},
        {{"1", "1e-6", "0"}, &plane, "focal_plane: the grid dimension M must be at least 1\n"},
        {{"1", "1e308", "8"}, &plane, "focal_plane: the side M PITCH is beyond the range of doubles\n"},
        {{"1", "1e300", "8"}, &plane, "focal_plane: the phase at the border of the window is beyond the range of doubles\n"},
        {{"1", "1e-6", "8"}, &spherical, "focal_plane: the field is in spherical coordinates"},
        {{"1", "1e-6", "8"}, &flat, "focal_plane: the grid size FIELD.size must not be 0\n"},
        {{"1", "1e-6", "8"}, &dark, "focal_plane: the wavelength FIELD.lambda must be"},
        {{"1e-320", "1e-6", "8"}, &plane, "focal_plane: the lens phase 1/(lambda F)"},
        // A window 1e9 off the axis: u^2 / (2 lambda F) = 5e23 turns, with
        // no fraction of a turn left in a double.
        {{"1", "1e-6", "8", "1e9"}, &plane,
         "focal_plane: the phase at the border of the window, 5.00000000000004"},
    };
    for (const Case &c : cases)
        expect_refused(run_program("focal_plane", c.args, encode(*c.f)), c.line,
                       c.args[0] + " " + c.args[1] + " " + c.args[2]);
    RunResult r = run_program("focal_plane", {"1", "1e-6", "x"}, encode(plane));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

// A window wider than the period lambda F / step of the sampled pupil's
// pattern holds copies of it: a warning with the figures, the output
// unchanged, and silence with VELMORA_WARNINGS=0.
TEST(FocalPlane, WarnsOfAWindowWiderThanThePattern) {
    ShownWarnings shown;
    TestField f = random_field(8, 4, 1e-3, 1e-6);
    // period = 1e-6 * 0.1 / 1.25e-4 = 8e-4; the window is 16 * 1e-4.
    std::string cmd = "focal_plane 0.1 1e-4 16";
    RunResult loud = run_shell(cmd, encode(f));
    RunResult quiet = run_shell("VELMORA_WARNINGS=0 " + cmd, encode(f));
    EXPECT_EQ(loud.status, 0);
    EXPECT_EQ(loud.out, quiet.out);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(loud.err.rfind("focal_plane: warning: ", 0), 0u) << loud.err;
    EXPECT_NE(loud.err.find("0.0016"), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("0.0008"), std::string::npos) << loud.err;
    EXPECT_EQ(loud.err.find('\n'), loud.err.size() - 1) << loud.err;
    // A window 1 km off the axis: phases of 5e11 turns, kept to 5.6e-5
    // turns; within sqrt(2^34 lambda F) = 131 m they are kept within 2^-20.
    cmd = "focal_plane 1 1e-6 4 1000";
    loud = run_shell(cmd, encode(f));
    quiet = run_shell("VELMORA_WARNINGS=0 " + cmd, encode(f));
    EXPECT_EQ(loud.status, 0);
    EXPECT_EQ(loud.out, quiet.out);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(loud.err, "focal_plane: warning: the phase at the border of the window, 5e+11 "
                        "turns, is kept to about 5.55112e-05 turns only: a window within "
                        "131.072 of the axis keeps it within 2^-20 turns\n");
}
