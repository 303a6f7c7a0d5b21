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
#include <random>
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
// point, 0 beyond the rim's cells (where the point must be untouched).
// `inside` marks the disk's points, `turned` those and the rim's: the points
// beyond R whose cells may reach into the disk, centres within half a
// cell's diagonal of it.
struct ZernikeRun {
    int n;
    std::vector<double> phase;
    std::vector<bool> inside, turned;
};

static ZernikeRun zernike_phase(int n, const std::vector<std::string> &args,
                                double R, double DX = 0, double DY = 0) {
    TestField in = uniform_field(n, 1.0, 0.0, 1.0, 1e-6);
    RunResult r = run_program("zernike", args, encode(in));
    EXPECT_EQ(r.status, 0) << r.err;
    TestField out = decode(r.out);
    expect_same_header(out, in);
    ZernikeRun z{n, {}, {}, {}};
    double rim = R + std::sqrt(0.5) / n;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            double x = coord(n, 1.0, j) - DX, y = coord(n, 1.0, i) - DY;
            bool ins = x * x + y * y <= R * R;
            bool turned = x * x + y * y <= rim * rim;
            size_t p = (size_t)(i - 1) * n + (j - 1);
            if (!turned) {
                EXPECT_EQ(out.re[p], 1.0) << i << " " << j;
                EXPECT_EQ(out.im[p], 0.0) << i << " " << j;
            }
            z.inside.push_back(ins);
            z.turned.push_back(turned);
            z.phase.push_back(turned ? phase_of(out, i, j) : 0.0);
        }
    return z;
}

// The disk's points and the rim's beyond it, where the finite sum is the
// polynomial continued past rho = 1.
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
                if (!z.turned[p]) continue;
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
            if (!z.turned[p]) continue;
            inside += z.inside[p];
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

// A hard-edged pupil has no light beyond R: zernike leaves its zeros
// there alone and turns the points inside as on the whole field, so the
// hole and the aberration commute byte for byte, on random values with
// zeros of both signs and NaN, on and off the grid's centre, up to high
// orders.
TEST(Zernike, HardEdgedPupilCommutesWithTheHole) {
    const int n = 64;
    TestField f = make_field(n, 1.0, 1e-6);
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (size_t k = 0; k < f.re.size(); k++) f.re[k] = u(gen), f.im[k] = u(gen);
    for (size_t k = 0; k < f.re.size(); k += 13) f.re[k] = -0.0, f.im[k] = 0.0;
    for (size_t k = 3; k < f.re.size(); k += 501) f.im[k] = std::nan("");
    const std::string in = encode(f);
    const char *cases[][2] = {
        {"4 0", "0.3"},           {"3 1", "0.3 0.04 -0.07"},
        {"5 -3", "0.21875"},      {"12 0", "0.4 -0.0123 0.031"},
        {"40 -20", "0.35 0.05"},  {"100 2", "0.45"},
    };
    for (const auto &c : cases) {
        std::string term = c[0], hole = c[1];
        std::string R = hole.substr(0, hole.find(' '));
        std::string shift = hole.size() > R.size() ? hole.substr(R.size()) : "";
        std::string z = "zernike " + term + " " + R + " 0.37" + shift;
        RunResult a = run_shell("round_hole " + hole + " | " + z, in);
        RunResult b = run_shell(z + " | round_hole " + hole, in);
        ASSERT_EQ(a.status, 0) << z << ": " << a.err;
        ASSERT_EQ(b.status, 0) << z << ": " << b.err;
        EXPECT_EQ(a.out.size(), in.size()) << z;
        EXPECT_TRUE(a.out == b.out) << z << " on a hard pupil of radius " << hole;
    }
}

// The largest phase is checked at the farthest point turned: on the rim's
// cells beyond R, where Z_4^0 = sqrt(5) (6 rho^4 - 6 rho^2 + 1) exceeds its
// sqrt(5) on the circle. A disk of 4 steps: the farthest rim point is 2
// rows and 4 columns off the centre, rho^2 = 20/16, so 2e15 waves RMS make
// 2e15 sqrt(5) 2.875 turns there, beyond 2^53, where the circle's rim has
// only 4.5e15. A grey disk has light in that cell; a hard one has none.
TEST(Zernike, PhaseCheckReachesTheRimCells) {
    const int n = 32;
    const std::string in = encode(uniform_field(n, 1.0, 0.0, n, 1e-6));
    char turns[32];
    std::snprintf(turns, sizeof turns, "%.3g", 2e15 * std::sqrt(5.0) * 2.875);
    const std::string refused = std::string("zernike: the aberration's phase on the "
                                            "circle's rim, ") +
                                turns + " turns, is beyond 2^53 turns, where a double "
                                        "keeps no fraction of a turn\n";
    const struct {
        const char *pupil;
        bool passes;
    } cases[] = {{"cat", false}, {"aperture circle 4", false}, {"round_hole 4", true}};
    for (const auto &c : cases) {
        RunResult r = run_shell(std::string(c.pupil) + " | zernike 4 0 4 2e15", in);
        if (c.passes) {
            EXPECT_EQ(r.status, 0) << c.pupil << ": " << r.err;
            EXPECT_EQ(r.out.size(), in.size()) << c.pupil;
        } else {
            EXPECT_EQ(r.status, 1) << c.pupil;
            EXPECT_EQ(r.err, refused) << c.pupil;
            EXPECT_EQ(r.out, "") << c.pupil;
        }
    }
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

// ------------------------------------------------------ Gaussian beams

// A Gaussian beam at its waist: amplitude exp(-r^2 / W^2).
static TestField gaussian(int n, double size, double lambda, double W) {
    TestField f = make_field(n, size, lambda);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            double x = coord(n, size, j), y = coord(n, size, i);
            f.r(i, j) = std::exp(-(x * x + y * y) / (W * W));
        }
    return f;
}

// Second-moment radii 2 sigma and the centroid, from the test's own sums.
struct Moments {
    double cx, cy, wx, wy;
};
static Moments moments(const TestField &f) {
    int n = f.number;
    double P = 0, sx = 0, sy = 0;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            size_t p = (size_t)(i - 1) * n + (j - 1);
            double I = f.re[p] * f.re[p] + f.im[p] * f.im[p];
            P += I;
            sx += I * coord(n, f.size, j);
            sy += I * coord(n, f.size, i);
        }
    Moments m{sx / P, sy / P, 0, 0};
    double vx = 0, vy = 0;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            size_t p = (size_t)(i - 1) * n + (j - 1);
            double I = f.re[p] * f.re[p] + f.im[p] * f.im[p];
            double dx = coord(n, f.size, j) - m.cx, dy = coord(n, f.size, i) - m.cy;
            vx += I * dx * dx;
            vy += I * dy * dy;
        }
    m.wx = 2 * std::sqrt(vx / P);
    m.wy = 2 * std::sqrt(vy / P);
    return m;
}

// The lens a field carries, 1/f, from the phase along the centre row within
// the radius w: phase(x) - phase(0) = -pi x^2 / (lambda f), by least squares
// on the phase unwrapped outwards from the centre.
static double carried_power(TestField f, double w) {
    int n = f.number, c = n / 2 + 1;
    auto value = [&](int j) { return std::complex<double>(f.r(c, j), f.m(c, j)); };
    double num = 0, den = 0;
    for (int dir : {-1, 1}) {
        double ph = 0;
        for (int j = c + dir; j >= 1 && j <= n; j += dir) {
            double x = coord(n, f.size, j);
            if (std::fabs(x) > w) break;
            ph += std::arg(value(j) * std::conj(value(j - dir)));
            num += ph * x * x;
            den += x * x * x * x;
        }
    }
    return -f.lambda / pi * num / den;
}

// The beam parameter Q of a Gaussian beam written exp(-i pi r^2 / (lambda Q)):
// Q = i pi W^2 / lambda at a waist of radius W, a lens of focal length F adds
// 1/F to 1/Q, and a distance Z takes Z off Q. At any place,
// 1/Q = 1/Rc - i lambda / (pi w^2): beam radius w, and the lens 1/Rc the
// field carries (Rc > 0: converging towards a point Rc ahead).
struct Beam {
    std::complex<double> q;
    double lambda;
    double radius() const { return std::sqrt(-lambda / (pi * (1.0 / q).imag())); }
    double power() const { return (1.0 / q).real(); }
};
static Beam waist(double W, double lambda) {
    return {std::complex<double>(0, pi * W * W / lambda), lambda};
}
static Beam lens(Beam b, double F) { return {1.0 / (1.0 / b.q + 1.0 / F), b.lambda}; }
static Beam travel(Beam b, double Z) { return {b.q - Z, b.lambda}; }

// (re + i im) exp(-i pi u), in long double: a phase of tens of radians
// keeps its last digits.
static std::complex<double> lens_turned(double re, double im, long double u) {
    const long double pil = 3.141592653589793238462643383279502884L;
    long double c = std::cos(pil * u), s = -std::sin(pil * u);
    return {(double)(re * c - im * s), (double)(re * s + im * c)};
}

static std::string num(double v) {
    char s[40];
    snprintf(s, sizeof s, "%.17g", v);
    return s;
}

// ------------------------------------------------------------ thin_lens

static const char *thin_lens_usage =
    "\nthin_lens multiplies the field by the phase of a thin lens of focal "
    "length F\n"
    "\nUSAGE: thin_lens F [DX DY], where F is the focal length in [units you "
    "use],\nF > 0 converges, F < 0 diverges,\nDX and DY are the shifts of "
    "the lens center\n\n";

TEST(ThinLens, GaussianBeamFocusedAsTheBeamParameterSays) {
    // W = 1 mm at 1 um on a grid of 1 cm, N = 256: the focused waist of a
    // lens F = 1 is about 0.3 mm, 7.8 grid steps.
    const int n = 256;
    const double size = 0.01, lambda = 1e-6, W = 1e-3;
    std::string in = encode(gaussian(n, size, lambda, W));
    for (double F : {1.0, 0.6, -1.0}) {
        Beam after = lens(waist(W, lambda), F);
        // The waist lies where Q is imaginary: at Re Q behind the lens.
        double zw = after.q.real();
        std::vector<double> places{0.3, 0.7};
        if (zw > 0) places.push_back(zw);
        for (double Z : places) {
            std::string what = "F " + num(F) + " Z " + num(Z);
            RunResult r = run_shell("thin_lens " + num(F) + " | advance " + num(Z), in);
            ASSERT_EQ(r.status, 0) << what << ": " << r.err;
            TestField out = decode(r.out);
            Beam b = travel(after, Z);
            Moments m = moments(out);
            EXPECT_NEAR(m.wx, b.radius(), 1e-6 * b.radius()) << what;
            EXPECT_NEAR(m.wy, b.radius(), 1e-6 * b.radius()) << what;
            EXPECT_NEAR(m.cx, 0, 1e-9) << what;
            // At the waist the wavefront is flat; elsewhere the field carries
            // the lens 1/Rc.
            EXPECT_NEAR(carried_power(out, b.radius()), b.power(),
                        1e-4 * std::fabs(1 / F)) << what;
        }
        if (zw > 0) {
            Beam w = travel(after, zw);
            EXPECT_NEAR(w.power(), 0, 1e-12);
            // The waist of Gaussian optics, w0' = lambda F / (pi W) for a
            // beam that stays collimated over F (here z_R = 3.1 F).
            EXPECT_NEAR(w.radius(), lambda * F / (pi * W), 0.1 * w.radius());
        }
    }
}

TEST(ThinLens, PhaseOfTheLensPointByPointAndItsShift) {
    // N = 8, side 8e-3, lambda 1e-6, F = 2: phase -pi r^2 / (lambda F).
    const int n = 8;
    TestField in = uniform_field(n, 0.6, -0.8, 8e-3, 1e-6);
    in.int1 = 3, in.double2 = -7.5;
    for (auto shift : {std::pair<double, double>{0, 0}, {2e-3, -1e-3}}) {
        RunResult r = run_program("thin_lens", {"2", num(shift.first), num(shift.second)},
                                  encode(in));
        ASSERT_EQ(r.status, 0) << r.err;
        TestField out = decode(r.out);
        expect_same_header(out, in);
        for (int i = 1; i <= n; i++)
            for (int j = 1; j <= n; j++) {
                double x = coord(n, 8e-3, j) - shift.first;
                double y = coord(n, 8e-3, i) - shift.second;
                std::complex<double> want = lens_turned(0.6, -0.8, (x * x + y * y) / (1e-6 * 2));
                // Phases up to 50 rad, from coordinates rounded to doubles.
                EXPECT_NEAR(out.r(i, j), want.real(), 2e-14) << i << " " << j;
                EXPECT_NEAR(out.m(i, j), want.imag(), 2e-14) << i << " " << j;
            }
    }
}

TEST(ThinLens, ShiftedLensSteersTheBeam) {
    // A lens centred at (DX, DY) tilts the beam by (DX, DY)/F: after Z its
    // centroid stands at (DX, DY) Z/F.
    const int n = 256;
    std::string in = encode(gaussian(n, 0.01, 1e-6, 1e-3));
    RunResult r = run_shell("thin_lens 1 4e-4 -2e-4 | advance 0.5", in);
    ASSERT_EQ(r.status, 0) << r.err;
    Moments m = moments(decode(r.out));
    EXPECT_NEAR(m.cx, 2e-4, 1e-9);
    EXPECT_NEAR(m.cy, -1e-4, 1e-9);
}

TEST(ThinLens, Refusals) {
    // Before reading: a broken stream makes no difference.
    for (const char *F : {"0", "-0", "0e5"}) {
        RunResult r = run_program("thin_lens", {F}, "xx");
        EXPECT_EQ(r.status, 1) << F;
        EXPECT_EQ(r.err, "thin_lens: Lens with ZERO focal length does not exist.\n");
        EXPECT_EQ(r.out, "");
    }
    RunResult r = run_program("thin_lens", {"1e999"}, "xx");
    EXPECT_EQ(r.err, "thin_lens: the number \"1e999\" is too large\n");
    for (const auto &args : std::vector<std::vector<std::string>>{
             {}, {"abc"}, {""}, {"1", "0", "0", "0"}}) {
        r = run_program("thin_lens", args, "xx");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, thin_lens_usage);
        EXPECT_EQ(r.out, "");
    }
    // After reading: spherical coordinates, and grids no lens can be drawn on.
    struct Case {
        const char *what;
        void (*change)(TestField &);
        const char *message;
    } cases[] = {
        {"spherical", [](TestField &f) { f.double1 = 0.5; },
         "thin_lens: the field is in spherical coordinates: take it back to "
         "plane coordinates with to_plane first\n"},
        {"NaN double1", [](TestField &f) { f.double1 = NAN; },
         "thin_lens: the field is in spherical coordinates: take it back to "
         "plane coordinates with to_plane first\n"},
        {"lambda 0", [](TestField &f) { f.lambda = 0; },
         "thin_lens: the wavelength FIELD.lambda must be a finite number above 0\n"},
        {"lambda negative", [](TestField &f) { f.lambda = -1e-6; },
         "thin_lens: the wavelength FIELD.lambda must be a finite number above 0\n"},
        {"lambda NaN", [](TestField &f) { f.lambda = NAN; },
         "thin_lens: the wavelength FIELD.lambda must be a finite number above 0\n"},
        {"lambda inf", [](TestField &f) { f.lambda = INFINITY; },
         "thin_lens: the wavelength FIELD.lambda must be a finite number above 0\n"},
        {"size NaN", [](TestField &f) { f.size = NAN; },
         "thin_lens: the grid size FIELD.size must be a finite number\n"},
        {"size inf", [](TestField &f) { f.size = -INFINITY; },
         "thin_lens: the grid size FIELD.size must be a finite number\n"},
        {"lens phase beyond doubles", [](TestField &f) { f.lambda = 1e-310; },
         "thin_lens: the lens phase 1/(lambda F) is beyond the range of doubles\n"},
    };
    for (const Case &c : cases) {
        TestField f = uniform_field(4, 1, 0, 0.01, 1e-6);
        c.change(f);
        r = run_program("thin_lens", {"1"}, encode(f));
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
    }
}

// ------------------------------------------------------------- to_plane

static const char *to_plane_usage =
    "\nto_plane takes a field in spherical coordinates back to plane "
    "coordinates\n"
    "\nUSAGE: to_plane, without arguments\n\n";

TEST(ToPlane, AfterFocusAdvanceTheBeamParameterHolds) {
    // focus_advance F Z | to_plane: on the shrunken grid, in plane
    // coordinates, the beam radius and the lens the field carries at Z.
    const int n = 256;
    const double size = 0.01, lambda = 1e-6, W = 1e-3;
    std::string in = encode(gaussian(n, size, lambda, W));
    for (auto fz : {std::pair<double, double>{1, 0.5}, {1, 0.8}, {-2, 1}}) {
        std::string what = num(fz.first) + " " + num(fz.second);
        RunResult r = run_shell("focus_advance " + num(fz.first) + " " +
                                    num(fz.second) + " | to_plane",
                                in);
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        TestField out = decode(r.out);
        EXPECT_EQ(out.double1, 0.0) << what;
        Beam b = travel(lens(waist(W, lambda), fz.first), fz.second);
        Moments m = moments(out);
        EXPECT_NEAR(m.wx, b.radius(), 1e-6 * b.radius()) << what;
        EXPECT_NEAR(m.wy, b.radius(), 1e-6 * b.radius()) << what;
        EXPECT_NEAR(carried_power(out, b.radius()), b.power(),
                    1e-4 * std::fabs(b.power())) << what;
    }
    // Then an ordinary propagation: a lens, a scaled propagation over 0.5 and
    // advance over 0.4 reach the focus region as the beam parameter says.
    RunResult r = run_shell("focus_advance 1 0.5 | to_plane | advance 0.4", in);
    ASSERT_EQ(r.status, 0) << r.err;
    Beam b = travel(lens(waist(W, lambda), 1), 0.9);
    Moments m = moments(decode(r.out));
    EXPECT_NEAR(m.wx, b.radius(), 1e-5 * b.radius());
}

TEST(ToPlane, PutsTheCarriedLensIntoTheValues) {
    // N = 8, side 8e-3, lambda 1e-6, double1 = 0.5 (a lens of focal length 2):
    // every point turns by -pi r^2 double1 / lambda; double1 becomes 0, the
    // other header words stay.
    const int n = 8;
    TestField in = uniform_field(n, 0.6, -0.8, 8e-3, 1e-6);
    in.double1 = 0.5, in.int2 = 9, in.double3 = 1e300;
    RunResult r = run_program("to_plane", {}, encode(in));
    ASSERT_EQ(r.status, 0) << r.err;
    TestField out = decode(r.out);
    TestField want_header = in;
    want_header.double1 = 0;
    expect_same_header(out, want_header);
    EXPECT_FALSE(std::signbit(out.double1));
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            double x = coord(n, 8e-3, j), y = coord(n, 8e-3, i);
            std::complex<double> want = lens_turned(0.6, -0.8, (x * x + y * y) * 0.5 / 1e-6);
            EXPECT_NEAR(out.r(i, j), want.real(), 2e-14) << i << " " << j;
            EXPECT_NEAR(out.m(i, j), want.imag(), 2e-14) << i << " " << j;
        }
    // Its output is what thin_lens 2 makes of the same field in plane
    // coordinates.
    TestField plane = in;
    plane.double1 = 0;
    RunResult l = run_program("thin_lens", {"2"}, encode(plane));
    TestField lensed = decode(l.out);
    for (size_t k = 0; k < out.re.size(); k++) {
        EXPECT_NEAR(out.re[k], lensed.re[k], 1e-15);
        EXPECT_NEAR(out.im[k], lensed.im[k], 1e-15);
    }
}

TEST(ToPlane, PlaneFieldPassesBitForBit) {
    TestField in = make_field(3, -0.02, 5e-7);
    in.double1 = -0.0;
    in.double2 = NAN, in.int3 = -4;
    for (size_t k = 0; k < 9; k++) in.re[k] = 0.1 * k - 0.3, in.im[k] = k ? 1.0 / k : -0.0;
    std::string bytes = encode(in);
    RunResult r = run_program("to_plane", {}, bytes);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, bytes);
    // Even a grid no lens could be drawn on: nothing is computed.
    in.lambda = 0, in.size = NAN;
    r = run_program("to_plane", {}, encode(in));
    EXPECT_EQ(r.out, encode(in));
}

TEST(ToPlane, Refusals) {
    for (const auto &args : std::vector<std::vector<std::string>>{{"x"}, {"1", "2"}}) {
        RunResult r = run_program("to_plane", args, "xx");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, to_plane_usage);
        EXPECT_EQ(r.out, "");
    }
    struct Case {
        const char *what;
        void (*change)(TestField &);
        const char *message;
    } cases[] = {
        {"double1 NaN", [](TestField &f) { f.double1 = NAN; },
         "to_plane: the coordinate-system word FIELD.double1 is not a finite number\n"},
        {"double1 inf", [](TestField &f) { f.double1 = -INFINITY; },
         "to_plane: the coordinate-system word FIELD.double1 is not a finite number\n"},
        {"lambda 0", [](TestField &f) { f.lambda = 0; },
         "to_plane: the wavelength FIELD.lambda must be a finite number above 0\n"},
        {"size NaN", [](TestField &f) { f.size = NAN; },
         "to_plane: the grid size FIELD.size must be a finite number\n"},
        {"lens phase beyond doubles", [](TestField &f) { f.double1 = 1e300, f.lambda = 1e-10; },
         "to_plane: the lens phase 1/(lambda F) is beyond the range of doubles\n"},
    };
    for (const Case &c : cases) {
        TestField f = uniform_field(4, 1, 0, 0.01, 1e-6);
        f.double1 = 2;
        c.change(f);
        RunResult r = run_program("to_plane", {}, encode(f));
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
    }
}

// ----------------------------------------------------------- field_info

static const char *field_info_usage =
    "\nfield_info prints what is in the field: grid, power, centroid, radius "
    "and sampling\n"
    "\nUSAGE: field_info < F, where F is a field stream; the report goes to "
    "standard output,\nthe field is not passed on\n\n";

static std::string info(const TestField &f) {
    RunResult r = run_program("field_info", {}, encode(f));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

// With a file the report goes there, the same bytes as on standard output
// without it, and the field passes on unchanged; a report that cannot be
// written fails the run with nothing passed on.
TEST(FieldInfo, ReportIntoAFileInsideAPipeline) {
    TestField f = make_field(4, 4, 0.5);
    f.re[5] = 1, f.im[6] = -0.5;
    std::string in = encode(f);
    std::string report = info(f);
    RunResult r = run_program("field_info", {"report.txt"}, in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == in);
    EXPECT_EQ(read_file(scratch_path("report.txt")), report);
    // The report of the first program is whole before the second reads.
    write_file(scratch_path("in.fld"), in);
    RunResult both =
        run_shell("{ field_info /dev/fd/3 < in.fld | absorber 4 | field_info; } 3>&1");
    EXPECT_EQ(both.status, 0) << both.err;
    ASSERT_EQ(both.out.substr(0, report.size()), report);
    EXPECT_NE(both.out.find("power: ", report.size()), std::string::npos);

    RunResult full = run_program("field_info", {"/dev/full"}, in);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "field_info: error while writing /dev/full: No space left on device\n");
    EXPECT_EQ(full.out, "");
    RunResult missing = run_program("field_info", {"no/such/report.txt"}, in);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "field_info: cannot open no/such/report.txt for writing: No such "
                           "file or directory\n");
    EXPECT_EQ(missing.out, "");
}

TEST(FieldInfo, SmallFieldWorkedByHand) {
    // N = 4, step 1: coordinates -2, -1, 0, 1. Intensity 1 at (0, 0) and at
    // (1, 0), a quarter of a turn apart, and 0.25 at (-2, -2).
    // Power 2.25; centroid (0.5, -0.5)/2.25; <x^2> = 2/2.25, <y^2> = 1/2.25,
    // so 2 sigma = 2 sqrt(<x^2> - cx^2) = 1.83249 and 1.25708. The two
    // bright points a quarter turn apart are a step alone, which no third
    // point carries on: phase_step 0. N/16 = 0: no border band.
    TestField f = make_field(4, 4, 0.5);
    f.double1 = 0.5;
    f.int1 = 1, f.int2 = -2, f.int3 = 3, f.double2 = 0.25, f.double3 = -8e-9;
    f.r(3, 3) = 1;
    f.m(3, 4) = 1;
    f.r(1, 1) = -0.5;
    EXPECT_EQ(info(f),
              "grid: 4\n"
              "side: 4\n"
              "step: 1\n"
              "wavelength: 0.5\n"
              "coordinates: spherical, radius 2\n"
              "spare: 1 -2 3 0.25 -8e-09\n"
              "power: 2.25\n"
              "peak: 1\n"
              "peak_at: 0 0\n"
              "centroid: 0.222222 -0.222222\n"
              "radius: 1.83249 1.25708\n"
              "edge_power: 0\n"
              "advance_limit: 8\n"
              "nonfinite: 0\n"
              "phase_step: 0\n");
    // Scaled by powers of two far beyond the range of squares, down to
    // subnormal amplitudes, every figure
    // but the power and the peak stays.
    std::string base = info(f);
    auto tail = [](const std::string &s) { return s.substr(s.find("peak_at:")); };
    for (int k : {-600, 600, -1072}) {
        TestField g = f;
        for (double &v : g.re) v = std::ldexp(v, k);
        for (double &v : g.im) v = std::ldexp(v, k);
        std::string out = info(g);
        EXPECT_EQ(tail(out), tail(base)) << k;
        char peak[64];
        snprintf(peak, sizeof peak, "peak: %.6g\n", std::ldexp(1.0, 2 * k));
        EXPECT_NE(out.find(peak), std::string::npos) << k << out;
    }
}

TEST(FieldInfo, BorderBandNonFiniteAndPhaseWarnings) {
    // N = 16, step 1, band of N/16 = 1 point: all the power on the border,
    // two neighbours of opposite sign (a sign flip, as across a dark ring:
    // one step alone, no phase_step) and one NaN, which is counted and left
    // out of every other figure.
    TestField f = make_field(16, 16, 1);
    f.r(1, 1) = 1;
    f.r(1, 2) = -1;
    f.m(8, 8) = NAN;
    EXPECT_EQ(info(f),
              "grid: 16\n"
              "side: 16\n"
              "step: 1\n"
              "wavelength: 1\n"
              "coordinates: plane\n"
              "spare: 0 0 0 0 0\n"
              "power: 2\n"
              "peak: 1\n"
              "peak_at: -8 -8\n"
              "centroid: -7.5 -8\n"
              "radius: 1 0\n"
              "edge_power: 1\n"
              "advance_limit: 16\n"
              "nonfinite: 1\n"
              "phase_step: 0\n"
              "warning: edge_power above 0.01: power near the border wraps "
              "round in advance\n"
              "warning: 1 points are not finite (NaN or infinite)\n");
    // N = 32, band of 2 points: rows 1-2 and 31-32, columns likewise.
    // Intensities 1 at (2, 16) and 2 at (16, 31) lie in it, 1 at (3, 16) and
    // 4 at (16, 30) do not, nor do two dim points of 0.01 each: 3/8.02 of
    // the power, above 0.01. The dim points (below 1e-2 of the peak) do not
    // count for the phase step, though their phases differ by pi.
    TestField g = make_field(32, 32, 1);
    g.r(2, 16) = 1;
    g.r(3, 16) = 1;
    g.m(16, 31) = std::sqrt(2.0);
    g.r(16, 30) = 2;
    g.r(20, 20) = 0.1, g.r(20, 21) = -0.1;  // intensity 0.01 < 0.04
    std::string out = info(g);
    EXPECT_NE(out.find("edge_power: 0.374065\n"), std::string::npos) << out;
    EXPECT_NE(out.find("phase_step: 0\nwarning: edge_power above 0.01: "
                       "power near the border wraps round in advance\n"),
              std::string::npos) << out;
    EXPECT_EQ(out.find("warning"), out.rfind("warning")) << out;
}

TEST(FieldInfo, GaussianBeamRadiusIsItsWaist) {
    TestField g = gaussian(128, 0.01, 1e-6, 1e-3);
    std::string out = info(g);
    EXPECT_NE(out.find("radius: 0.001 0.001\n"), std::string::npos) << out;
    // Power of exp(-2 r^2 / W^2): pi W^2 / 2.
    EXPECT_NE(out.find("power: 1.5708e-06\n"), std::string::npos) << out;
    EXPECT_NE(out.find("advance_limit: 0.78125\n"), std::string::npos) << out;
}

TEST(FieldInfo, ZeroPowerAndRefusals) {
    TestField z = make_field(2, 1e-3, 5e-7);
    z.double3 = 2.5;
    EXPECT_EQ(info(z),
              "grid: 2\nside: 0.001\nstep: 0.0005\nwavelength: 5e-07\n"
              "coordinates: plane\nspare: 0 0 0 0 2.5\npower: 0\n");
    // Nothing finite but zeros, and an infinity: the count still shows.
    z.re[3] = INFINITY;
    EXPECT_EQ(info(z),
              "grid: 2\nside: 0.001\nstep: 0.0005\nwavelength: 5e-07\n"
              "coordinates: plane\nspare: 0 0 0 0 2.5\npower: 0\n"
              "nonfinite: 1\nwarning: 1 points are not finite (NaN or infinite)\n");
    RunResult r = run_program("field_info", {"x", "y"}, encode(z));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, field_info_usage);
    EXPECT_EQ(r.out, "");
    r = run_program("field_info", {}, "");
    expect_refused(r, "Error while reading FIELD.number", "empty input");
    r = run_shell("field_info > /dev/full", encode(make_field(2)));
    expect_refused(r, "field_info: cannot write the report: ", "full disk");
}

// -------------------------------------------------------- wave_multiply

static const char *multiply_usage =
    "\nwave_multiply multiplies the field by the complex values of the field "
    "in a file F\n"
    "\nUSAGE: wave_multiply F < F1, where F is the mask field and F1 the "
    "input field,\nboth with the same grid dimension and size\n\n";

static TestField pattern(int n, double seed) {
    TestField f = make_field(n, 0.02, 6.3e-7);
    for (size_t k = 0; k < f.re.size(); k++) {
        f.re[k] = std::sin(seed * (k + 1)) * 3;
        f.im[k] = std::cos(seed * 0.7 * (k + 2)) - 0.25;
    }
    return f;
}

TEST(WaveMultiply, ComplexProductPointByPoint) {
    // N = 400: F's arrays span more than one block of values. F from a
    // regular file and from a pipe give the same bytes.
    for (int n : {1, 3, 400}) {
        TestField in = pattern(n, 0.37), mask = pattern(n, 1.91);
        in.int1 = 5, in.double2 = -1.5, in.double1 = 0.25;
        mask.lambda = 5e-7, mask.int1 = 9, mask.double1 = 0, mask.double3 = 7;
        write_file(scratch_path("M"), encode(mask));
        RunResult r = run_program("wave_multiply", {"M"}, encode(in));
        ASSERT_EQ(r.status, 0) << r.err;
        TestField out = decode(r.out);
        expect_same_header(out, in);
        for (size_t k = 0; k < in.re.size(); k++) {
            std::complex<long double> want =
                std::complex<long double>(in.re[k], in.im[k]) *
                std::complex<long double>(mask.re[k], mask.im[k]);
            double tol = 4e-16 * std::hypot(in.re[k], in.im[k]) *
                         std::hypot(mask.re[k], mask.im[k]);
            ASSERT_NEAR(out.re[k], (double)want.real(), tol) << n << " " << k;
            ASSERT_NEAR(out.im[k], (double)want.imag(), tol) << n << " " << k;
        }
        write_file(scratch_path("in"), encode(in));
        RunResult p = run_shell("cat M | wave_multiply /dev/fd/3 3<&0 0<in");
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.out, r.out) << n;
    }
}

TEST(WaveMultiply, PhaseMaskAsAFieldIsTheTableMask) {
    // The same phases, once as a table for wavefront_mask (every digit
    // printed), once as the field cos(phi) + i sin(phi).
    const int n = 16;
    TestField in = pattern(n, 0.53), mask = make_field(n, 0.02, 6.3e-7);
    std::string table;
    for (size_t k = 0; k < mask.re.size(); k++) {
        double phi = 0.01 * k * k - 2.5;
        mask.re[k] = std::cos(phi);
        mask.im[k] = std::sin(phi);
        char s[40];
        snprintf(s, sizeof s, "%.17g\n", phi);
        table += s;
    }
    write_file(scratch_path("table"), table);
    write_file(scratch_path("M"), encode(mask));
    RunResult a = run_program("wavefront_mask", {"table"}, encode(in));
    RunResult b = run_program("wave_multiply", {"M"}, encode(in));
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    TestField x = decode(a.out), y = decode(b.out);
    for (size_t k = 0; k < x.re.size(); k++) {
        EXPECT_NEAR(x.re[k], y.re[k], 1e-15) << k;
        EXPECT_NEAR(x.im[k], y.im[k], 1e-15) << k;
    }
}

TEST(WaveMultiply, RefusalsNameTheProgramAndTheFile) {
    TestField in = pattern(2, 0.3);
    std::string full = encode(in);  // 120 bytes
    write_file(scratch_path("empty"), "");
    struct Case {
        const char *what;
        std::string file;  // contents of M; empty name: use `name`
        const char *name;
        const char *message;
    } cases[] = {
        {"dimension", encode(pattern(4, 0.3)), "M",
         "wave_multiply: the field in M has 4 points per side, the field on "
         "standard input 2\n"},
        {"size", encode(make_field(2, 0.5, 6.3e-7)), "M",
         "wave_multiply: the field in M has the size 0.5, the field on "
         "standard input 0.02\n"},
        {"folder", "", ".", "wave_multiply: . is a directory, not a field stream\n"},
        {"empty", "", "empty", "wave_multiply: empty is empty, not a field stream\n"},
        {"null", "", "/dev/null", "wave_multiply: /dev/null is empty, not a field stream\n"},
        {"missing", "", "no such file",
         "wave_multiply: cannot open no such file: No such file or directory\n"},
        {"cut in number", full.substr(0, 3), "M", "wave_multiply: M ends within FIELD.number\n"},
        {"cut in int3", full.substr(0, 30), "M", "wave_multiply: M ends within FIELD.int3\n"},
        {"cut in double3", full.substr(0, 55), "M", "wave_multiply: M ends within FIELD.double3\n"},
        {"cut in real", full.substr(0, 87), "M", "wave_multiply: M ends within FIELD.real\n"},
        {"cut in imaginary", full.substr(0, 119), "M",
         "wave_multiply: M ends within FIELD.imaginary\n"},
    };
    for (const Case &c : cases) {
        if (std::string(c.name) == "M") write_file(scratch_path("M"), c.file);
        RunResult r = run_program("wave_multiply", {c.name}, full);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        if (std::string(c.name) != "M") continue;
        // Through a pipe the same messages, naming the pipe.
        write_file(scratch_path("in"), full);
        r = run_shell("cat M | wave_multiply /dev/fd/3 3<&0 0<in");
        std::string message = c.message;
        message.replace(message.find(" M ") + 1, 1, "/dev/fd/3");
        EXPECT_EQ(r.status, 1) << c.what << " (pipe)";
        EXPECT_EQ(r.err, message) << c.what << " (pipe)";
        EXPECT_EQ(r.out, "") << c.what << " (pipe)";
    }
    // The same NaN size on both sides is the same size.
    TestField nan_in = in;
    uint64_t bits = 0x7ff8000000000abcull;
    memcpy(&nan_in.size, &bits, 8);
    write_file(scratch_path("M"), encode(nan_in));
    RunResult r = run_program("wave_multiply", {"M"}, encode(nan_in));
    EXPECT_EQ(r.status, 0) << r.err;
    // Standard input is read first: a broken stream is reported, F unopened.
    r = run_program("wave_multiply", {"no such file"}, full.substr(0, 11));
    EXPECT_EQ(r.err, "Error while reading FIELD.size\n");
    for (const auto &args : std::vector<std::vector<std::string>>{{}, {"M", "N"}}) {
        r = run_program("wave_multiply", args, full);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, multiply_usage);
        EXPECT_EQ(r.out, "");
    }
}
