// The optics of a real set-up: Zernike aberrations, the thin lens in plane
// coordinates, the way back from spherical coordinates, masks as fields and
// the report of field_info. Expected values come from closed forms: the
// Zernike polynomials as finite sums, Gaussian beams by their q-parameter,
// and small fields worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner.h"

static const double pi = 3.14159265358979323846;

// Coordinate of index k (from 1) on a grid of n points and side `size`.
static double coord(int n, double size, int k) {
    return (k - n / 2 - 1) * (size / n);
}

static double phase_of(const TestField &f, int i, int j) {
    size_t p = (size_t)(i - 1) * f.number + (j - 1);
    return std::atan2(f.im[p], f.re[p]);
}

// ---------------------------------------------------------------- zernike

static const char *zernike_usage =
    "\nzernike adds the Zernike aberration Z_N^M of A waves RMS inside a "
    "circle of radius R\n"
    "\nUSAGE: zernike N M R A [DX DY], where N and M are the radial and "
    "azimuthal orders,\nR is the radius of the circle in [units you use],\n"
    "A is the RMS wavefront error in waves,\nDX and DY are the shifts of the "
    "circle center\n\n";

// The radial polynomial by its finite sum of factorials.
static double radial_sum(int n, int m, double rho) {
    long double sum = 0;
    for (int k = 0; k <= (n - m) / 2; k++) {
        long double c = std::tgamma((long double)(n - k + 1)) /
                        (std::tgamma((long double)(k + 1)) *
                         std::tgamma((long double)((n + m) / 2 - k + 1)) *
                         std::tgamma((long double)((n - m) / 2 - k + 1)));
        sum += (k % 2 ? -c : c) * std::pow((long double)rho, n - 2 * k);
    }
    return (double)sum;
}

static double zernike_value(int n, int m, double rho, double theta) {
    int a = std::abs(m);
    double r = radial_sum(n, a, rho);
    if (m == 0) return std::sqrt(n + 1.0) * r;
    return std::sqrt(2.0 * (n + 1)) * r *
           (m > 0 ? std::cos(a * theta) : std::sin(a * theta));
}

// A plane wave of amplitude 1 through zernike: the phase it adds at every
// point, 0 outside the circle (where the point must be untouched).
struct ZernikeRun {
    int n;
    std::vector<double> phase;
    std::vector<bool> inside;
};

static ZernikeRun zernike_phase(int n, const std::vector<std::string> &args,
                                double R, double DX = 0, double DY = 0) {
    TestField in = uniform_field(n, 1.0, 0.0, 1.0, 1e-6);
    RunResult r = run_program("zernike", args, encode(in));
    EXPECT_EQ(r.status, 0) << r.err;
    TestField out = decode(r.out);
    expect_same_header(out, in);
    ZernikeRun z{n, {}, {}};
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            double x = coord(n, 1.0, j) - DX, y = coord(n, 1.0, i) - DY;
            bool ins = x * x + y * y <= R * R;
            size_t p = (size_t)(i - 1) * n + (j - 1);
            if (!ins) {
                EXPECT_EQ(out.re[p], 1.0) << i << " " << j;
                EXPECT_EQ(out.im[p], 0.0) << i << " " << j;
            }
            z.inside.push_back(ins);
            z.phase.push_back(ins ? phase_of(out, i, j) : 0.0);
        }
    return z;
}

TEST(Zernike, PhaseIsTheNormalisedPolynomialPointByPoint) {
    const int n = 64;
    const double R = 0.4, A = 0.02;
    struct Case {
        int N, M;
    } cases[] = {{0, 0}, {1, 1}, {1, -1}, {2, 0}, {2, 2},  {3, -1},
                 {4, 0}, {4, -2}, {7, 3}, {8, -4}, {12, 0}, {11, 11}};
    for (const Case &c : cases) {
        std::string what = std::to_string(c.N) + " " + std::to_string(c.M);
        ZernikeRun z = zernike_phase(
            n, {std::to_string(c.N), std::to_string(c.M), "0.4", "0.02"}, R);
        double worst = 0;
        for (int i = 1; i <= n; i++)
            for (int j = 1; j <= n; j++) {
                size_t p = (size_t)(i - 1) * n + (j - 1);
                if (!z.inside[p]) continue;
                double x = coord(n, 1.0, j), y = coord(n, 1.0, i);
                double want = 2 * pi * A *
                              zernike_value(c.N, c.M, std::hypot(x, y) / R,
                                            std::atan2(y, x));
                worst = std::max(worst, std::fabs(z.phase[p] - want));
            }
        EXPECT_LT(worst, 1e-12) << what;
    }
}

TEST(Zernike, UnitRmsZeroMeanAndOrthogonalOverTheDisk) {
    // A disk of radius 100 steps: sums over its points stand for integrals
    // over the disk to a few parts in a thousand.
    const int n = 256;
    const double A = 0.05;
    auto run = [&](int N, int M) {
        return zernike_phase(n, {std::to_string(N), std::to_string(M),
                                 "0.390625", "0.05"},
                             0.390625);
    };
    struct Term {
        int N, M;
    } terms[] = {{2, 0}, {4, 0}, {3, 1}, {3, -1}, {2, 2}, {4, 2}, {6, -4}};
    std::vector<ZernikeRun> runs;
    for (const Term &t : terms) runs.push_back(run(t.N, t.M));
    for (size_t a = 0; a < runs.size(); a++) {
        double sum = 0, sum2 = 0, count = 0;
        for (size_t p = 0; p < runs[a].phase.size(); p++)
            if (runs[a].inside[p]) {
                sum += runs[a].phase[p];
                sum2 += runs[a].phase[p] * runs[a].phase[p];
                count++;
            }
        double mean = sum / count, rms = std::sqrt(sum2 / count);
        std::string what = std::to_string(terms[a].N) + " " +
                           std::to_string(terms[a].M);
        EXPECT_NEAR(mean, 0, 2e-3 * 2 * pi * A) << what;
        EXPECT_NEAR(rms, 2 * pi * A, 4e-3 * 2 * pi * A) << what;
        for (size_t b = a + 1; b < runs.size(); b++) {
            double cross = 0;
            for (size_t p = 0; p < runs[a].phase.size(); p++)
                if (runs[a].inside[p]) cross += runs[a].phase[p] * runs[b].phase[p];
            EXPECT_NEAR(cross / count / (2 * pi * A * 2 * pi * A), 0, 4e-3)
                << what << " against " << terms[b].N << " " << terms[b].M;
        }
    }
    // Piston: the whole disk turns by 2 pi A.
    ZernikeRun piston = run(0, 0);
    for (size_t p = 0; p < piston.phase.size(); p++)
        if (piston.inside[p]) {
            ASSERT_NEAR(piston.phase[p], 2 * pi * A, 1e-14) << p;
        }
}

TEST(Zernike, ShiftedCircleAndItsEdge) {
    // Tilt (1, 1) centred at (DX, DY) = (0.125, -0.25): the phase is
    // 2 pi A 2 rho cos(theta) = 4 pi A (x - DX) / R about the shifted centre;
    // the points on the circle itself (distance exactly R) belong to it.
    const int n = 32;
    ZernikeRun z = zernike_phase(n, {"1", "1", "0.25", "0.01", "0.125", "-0.25"},
                                 0.25, 0.125, -0.25);
    int inside = 0;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            size_t p = (size_t)(i - 1) * n + (j - 1);
            if (!z.inside[p]) continue;
            inside++;
            double x = coord(n, 1.0, j) - 0.125;
            EXPECT_NEAR(z.phase[p], 4 * pi * 0.01 * x / 0.25, 1e-14);
        }
    // The centre is row 9, column 21; the points 8 steps away on the axes
    // lie on the circle and belong to it.
    for (auto ij : {std::pair<int, int>{9, 29}, {9, 13}, {1, 21}, {17, 21}})
        EXPECT_TRUE(z.inside[(size_t)(ij.first - 1) * n + (ij.second - 1)]);
    EXPECT_GT(inside, 190);
    EXPECT_LT(inside, 215);
}

TEST(Zernike, RefusalsBeforeReadingAndUsage) {
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"-1", "0", "1", "1"}, "zernike: the radial order N must not be negative\n"},
        {{"1001", "1", "1", "1"}, "zernike: the radial order N must be at most 1000\n"},
        {{"2", "3", "1", "1"}, "zernike: the azimuthal order M must lie between -N and N\n"},
        {{"2", "-3", "1", "1"}, "zernike: the azimuthal order M must lie between -N and N\n"},
        {{"2", "-2147483648", "1", "1"}, "zernike: the azimuthal order M must lie between -N and N\n"},
        {{"3", "0", "1", "1"}, "zernike: N - |M| must be even\n"},
        {{"4", "-1", "1", "1"}, "zernike: N - |M| must be even\n"},
        {{"2", "0", "0", "1"}, "zernike: the radius R must be above 0\n"},
        {{"2", "0", "-0", "1"}, "zernike: the radius R must be above 0\n"},
        {{"2", "0", "-1e-3", "1"}, "zernike: the radius R must be above 0\n"},
    };
    for (const Case &c : cases) {
        // Refused before the stream is read: a broken stream makes no
        // difference.
        RunResult r = run_program("zernike", c.args, "xx");
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
    for (const auto &args : std::vector<std::vector<std::string>>{
             {},
             {"2", "0", "1"},
             {"2", "0", "1", "1", "0", "0", "0"},
             {"x", "0", "1", "1"},
             {"2", "m", "1", "1"},
             {"2", "0", "r", "1"},
             {"2", "0", "1", ""}}) {
        RunResult r = run_program("zernike", args, encode(make_field(2)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, zernike_usage);
        EXPECT_EQ(r.out, "");
    }
    // A shift that converts nothing stays 0, as for the apertures.
    TestField in = uniform_field(8, 1.0, 0.0);
    RunResult a = run_program("zernike", {"1", "1", "0.3", "0.1", "abc", "0"}, encode(in));
    RunResult b = run_program("zernike", {"1", "1", "0.3", "0.1"}, encode(in));
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
}
