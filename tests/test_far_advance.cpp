// far_advance: a Gaussian beam carried 10 m to 1 km from a 1 cm grid
// against the q-parameter (radius and radius of curvature), a uniformly lit
// disk at Fresnel numbers 0.1 to 1 against 4 sin^2(pi N_F/2) and against
// the Fresnel integral summed over the grid's own disk, the way back, the
// header, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "runner.h"

using cd = std::complex<double>;
static const double pi = 3.14159265358979323846;

static std::string num(double v) {
    char s[32];
    snprintf(s, sizeof s, "%.17g", v);
    return s;
}

static TestField far(const TestField &f, const std::vector<std::string> &args) {
    RunResult r = run_program("far_advance", args, encode(f));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return decode(r.out);
}

// The physical value at row i, column j: the stored value times the lens
// the coordinate system carries, exp(-i pi r^2 double1 / lambda).
static cd physical(TestField &f, int i, int j) {
    double step = f.size / f.number;
    double x = (j - f.number / 2 - 1) * step, y = (i - f.number / 2 - 1) * step;
    double phi = -pi * (x * x + y * y) * f.double1 / f.lambda;
    return cd(f.r(i, j), f.m(i, j)) * std::exp(cd(0, phi));
}

// A Gaussian beam of waist w0 = 1 mm (intensity 1/e^2 radius) at 1 um
// from a 1 cm grid of 128 points: z_R = pi w0^2/lambda = 3.14 m,
// w(z) = w0 sqrt(1 + (z/z_R)^2), R(z) = z (1 + (z_R/z)^2); through a lens
// of focal length F carried in double1 = 1/F, from the q-parameter
// 1/q = 1/(i z_R) - 1/F + ... with q(z) = q + z and
// 1/q = 1/R - i lambda/(pi w^2). The radius from
// the second moment of the intensity, the curvature from a least-squares
// parabola through the stored phase along the centre row, weighted by the
// intensity, plus the curvature of the coordinate system.
TEST(FarAdvance, GaussianBeamAgainstTheQParameter) {
    const int N = 128;
    const double lambda = 1e-6, w0 = 1e-3, zR = pi * w0 * w0 / lambda;
    TestField f = make_field(N, 1e-2, lambda);
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) {
            double x = (j - N / 2 - 1) * 1e-2 / N, y = (i - N / 2 - 1) * 1e-2 / N;
            f.r(i, j) = std::exp(-(x * x + y * y) / (w0 * w0));
        }
    struct Case {
        double z;
        const char *side;  // empty: the program's own
        double F;          // 0: no lens
    } cases[] = {{0.5, "", 0},  {10, "", 0},     {100, "", 0},   {1000, "", 0},
                 {1000, "2", 0}, {-100, "", 0},   {20, "", 20},   {100, "0.5", 20},
                 {200, "", -50}};
    for (const Case &c : cases) {
        std::vector<std::string> args = {num(c.z)};
        if (*c.side) args.push_back(c.side);
        f.double1 = c.F == 0 ? 0 : 1 / c.F;
        cd inv_q = 1.0 / (cd(0, zR)) - (c.F == 0 ? 0 : 1 / c.F);
        inv_q = 1.0 / (1.0 / inv_q + c.z);
        double w_q = std::sqrt(lambda / (pi * -inv_q.imag()));
        double R_q = 1 / inv_q.real();
        TestField g = far(f, args);
        double step = g.size / N;
        double s0 = 0, s2 = 0;
        for (int i = 1; i <= N; i++)
            for (int j = 1; j <= N; j++) {
                double x = (j - N / 2 - 1) * step;
                double I = std::norm(cd(g.r(i, j), g.m(i, j)));
                s0 += I, s2 += I * x * x;
            }
        double w = 2 * std::sqrt(s2 / s0);
        // The power: pi w0^2 / 2 for exp(-2 r^2 / w0^2).
        EXPECT_NEAR(s0 * step * step, pi * w0 * w0 / 2, 1e-12 * pi * w0 * w0)
            << c.z << " " << c.side << " " << c.F;
        EXPECT_NEAR(w, w_q, 1e-8 * w_q) << c.z << " " << c.side << " " << c.F;
        // stored phase = a + b x^2 along the centre row; the coordinate
        // system adds -pi x^2 double1/lambda, so 1/R = b lambda/pi - double1.
        double m[3] = {0, 0, 0}, v[2] = {0, 0}, last = 0;
        double peak = std::norm(cd(g.r(N / 2 + 1, N / 2 + 1), g.m(N / 2 + 1, N / 2 + 1)));
        for (int j = N / 2 + 1; j <= N; j++) {  // from the centre, unwrapped
            cd u(g.r(N / 2 + 1, j), g.m(N / 2 + 1, j));
            double I = std::norm(u);
            if (I < 1e-6 * peak) break;
            double ph = std::arg(u);
            ph += 2 * pi * std::round((last - ph) / (2 * pi));
            last = ph;
            double x2 = std::pow((j - N / 2 - 1) * step, 2);
            m[0] += I, m[1] += I * x2, m[2] += I * x2 * x2;
            v[0] += I * ph, v[1] += I * ph * x2;
        }
        double b = (m[0] * v[1] - m[1] * v[0]) / (m[0] * m[2] - m[1] * m[1]);
        double R = 1 / (b * lambda / pi - g.double1);
        EXPECT_NEAR(R, R_q, 1e-8 * std::fabs(R_q)) << c.z << " " << c.side << " " << c.F;
        if (c.F == 0) {  // the closed forms of the free beam
            EXPECT_NEAR(w_q, w0 * std::sqrt(1 + (c.z / zR) * (c.z / zR)), 1e-15);
            EXPECT_NEAR(R_q, c.z * (1 + (zR / c.z) * (zR / c.z)), 1e-9 * std::fabs(R_q));
        }
    }
}

// The Fresnel integral of the sampled field f at (x, y), distance z, as
// the sum over its points: the kernel's phase changes by well under a turn
// per step over the disk.
static cd fresnel_sum(TestField &f, double x, double y, double z) {
    int N = f.number;
    double step = f.size / N;
    cd sum = 0;
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) {
            if (f.r(i, j) == 0 && f.m(i, j) == 0) continue;
            double dx = (j - N / 2 - 1) * step - x, dy = (i - N / 2 - 1) * step - y;
            sum += cd(f.r(i, j), f.m(i, j)) *
                   std::exp(cd(0, pi * (dx * dx + dy * dy) / (f.lambda * z)));
        }
    return sum * (step * step) / cd(0, f.lambda * z);
}

// A disk of radius a = 1 mm at 1 um on a 1 cm grid of 256 points, at the
// distance of Fresnel number N_F = a^2/(lambda z): on the axis
// 4 sin^2(pi N_F / 2) (the staircase disk is 0.1 % larger), and at two
// points off the axis the Fresnel sum over the grid's disk, phase included.
TEST(FarAdvance, DiskAtFresnelNumbersBelowOne) {
    RunResult hole = run_shell("wave_source 256 0.01 1e-6 | round_hole 1e-3");
    ASSERT_EQ(hole.status, 0) << hole.err;
    TestField f = decode(hole.out);
    struct Case {
        double NF;
        const char *side;
    } cases[] = {{0.1, ""}, {0.25, ""}, {0.5, ""}, {1, ""}, {1, "0.02"}, {0.5, "0.05"}};
    for (const Case &c : cases) {
        double NF = c.NF;
        double z = 1e-6 / (1e-6 * NF);
        std::vector<std::string> args = {num(z)};
        if (*c.side) args.push_back(c.side);
        TestField g = far(f, args);
        double I = std::norm(physical(g, 129, 129));
        double want = 4 * std::pow(std::sin(pi * NF / 2), 2);
        EXPECT_NEAR(I, want, 0.005 * want) << "N_F = " << NF << " " << c.side;
        double step = g.size / 256;
        for (auto ij : {std::make_pair(132, 134), std::make_pair(122, 131)}) {
            cd got = physical(g, ij.first, ij.second);
            cd sum = fresnel_sum(f, (ij.second - 129) * step,
                                 (ij.first - 129) * step, z);
            EXPECT_LT(std::abs(got - sum), 2e-3 * std::sqrt(want) + 1e-4)
                << "N_F = " << NF << " " << c.side << " at " << ij.first << ", "
                << ij.second;
        }
    }
}

// A Gaussian exp(-((x - x0)^2 + (y - y0)^2)/a^2) exp(i 2 pi (fx x + fy y))
// of a = 0.8 mm, off the centre by (0.5, -0.3) mm and tilted (2000 and
// -1000 cycles per metre), on a 1 cm grid of 128 points; 50 m on it lies
// 0.1 m off the axis with a radius of 20 mm (on a side of 0.4). Its Fresnel
// integral in closed form: per axis, with A = 1/a^2 - i pi/(lambda z),
// B = 2 x0/a^2 + i 2 pi (f - x/(lambda z)), C = -x0^2/a^2 + i pi x^2/(lambda z),
//   g(x) = exp(B^2/(4 A) + C),   U = g(x) g(y) / (1 + i lambda z/(pi a^2)).
static cd tilted_gaussian(double x, double y, double z) {
    const double a = 8e-4, lambda = 1e-6;
    auto g = [&](double u, double u0, double f) {
        cd A(1 / (a * a), -pi / (lambda * z));
        cd B(2 * u0 / (a * a), 2 * pi * (f - u / (lambda * z)));
        cd C(-u0 * u0 / (a * a), pi * u * u / (lambda * z));
        return std::exp(B * B / (4.0 * A) + C);
    };
    return g(x, 5e-4, 2000) * g(y, -3e-4, -1000) /
           cd(1, lambda * z / (pi * a * a));
}

TEST(FarAdvance, TiltedBeamAgainstTheClosedForm) {
    const int N = 128;
    TestField f = make_field(N, 1e-2, 1e-6);
    double step = 1e-2 / N;
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) {
            double x = (j - 65) * step, y = (i - 65) * step;
            double a = std::exp(-((x - 5e-4) * (x - 5e-4) + (y + 3e-4) * (y + 3e-4)) /
                                (8e-4 * 8e-4));
            double t = 2 * pi * (2000 * x - 1000 * y);
            f.r(i, j) = a * std::cos(t), f.m(i, j) = a * std::sin(t);
        }
    struct Case {
        double z;
        const char *side;
        double tolerance;  // of the peak
    } cases[] = {{3, "", 1e-9},   {50, "", 1e-9},    {50, "0.4", 1e-9},
                 {-20, "", 1e-9}, {0.3, "", 1e-9}, {-0.3, "0.011", 1e-9}};
    for (const Case &c : cases) {
        std::vector<std::string> args = {num(c.z)};
        if (*c.side) args.push_back(c.side);
        TestField g = far(f, args);
        double gstep = g.size / N, peak = 0, worst = 0;
        for (size_t k = 0; k < g.re.size(); k++)
            peak = std::max(peak, std::abs(cd(g.re[k], g.im[k])));
        for (int i = 1; i <= N; i += 3)
            for (int j = 1; j <= N; j += 3) {
                cd got = physical(g, i, j);
                cd want = tilted_gaussian((j - 65) * gstep, (i - 65) * gstep, c.z);
                worst = std::max(worst, std::abs(got - want));
            }
        EXPECT_LT(worst, c.tolerance * peak) << c.z << " " << c.side;
    }
}

// Random values on 2 x 2 (the smallest grids' path) and 8 x 8 points, far
// beyond advance's limit: every output point against the direct sum of the
// Fresnel integral over the input points, for both signs of Z.
TEST(FarAdvance, SmallGridsAgainstTheDirectSum) {
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int N : {2, 8})
        for (double z : {1e4, -3e3}) {
            TestField f = make_field(N, 1e-2, 1e-6);
            for (size_t k = 0; k < f.re.size(); k++) f.re[k] = u(gen), f.im[k] = u(gen);
            TestField g = far(f, {num(z)});
            double gstep = g.size / N, largest = 0, worst = 0;
            for (int i = 1; i <= N; i++)
                for (int j = 1; j <= N; j++) {
                    cd sum = fresnel_sum(f, (j - N / 2 - 1) * gstep,
                                         (i - N / 2 - 1) * gstep, z);
                    largest = std::max(largest, std::abs(sum));
                    worst = std::max(worst, std::abs(physical(g, i, j) - sum));
                }
            EXPECT_LT(worst, 1e-12 * largest) << "N = " << N << ", z = " << z;
            EXPECT_GT(largest, 0);
        }
}

// Out to the far field and back onto the first grid, the curvature then
// put into the values: the input again.
TEST(FarAdvance, ThereAndBack) {
    RunResult r = run_shell(
        "wave_source 64 0.01 1e-6 0.002 | box_hole 0.004 0.003 0.0005 | "
        "tee in.fld | far_advance 50 | far_advance -50 0.01 | to_plane");
    ASSERT_EQ(r.status, 0) << r.err;
    TestField back = decode(r.out), in = decode(read_file(scratch_path("in.fld")));
    EXPECT_EQ(back.size, in.size);
    EXPECT_EQ(back.double1, 0);
    double d = 0;
    for (size_t k = 0; k < in.re.size(); k++)
        d = std::max(d, std::abs(cd(back.re[k] - in.re[k], back.im[k] - in.im[k])));
    EXPECT_LT(d, 1e-12);
}

// The default side: lambda |Z| N / size with double1 = -1/Z from advance's
// limit size^2/(lambda N) on (here 6.25), size + |Z| lambda N / size with
// double1 = (1 - M)/(Z M) before it; a given side, double1 = (1 - M)/(Z M).
TEST(FarAdvance, HeaderAndZeroDistance) {
    TestField f = uniform_field(16, 1, 0.5, 1e-2, 1e-6);
    f.int2 = 7, f.double3 = -3;
    TestField g = far(f, {"10"});
    EXPECT_NEAR(g.size, 1e-6 * 10 * 16 / 1e-2, 1e-17);
    EXPECT_EQ(g.double1, -0.1);
    EXPECT_EQ(g.int2, 7);
    EXPECT_EQ(g.double3, -3);
    g = far(f, {"-5"});
    double M = 1 + 5 * 1e-6 * 16 / 1e-4;  // 1.8
    EXPECT_NEAR(g.size, 1e-2 * M, 1e-16);
    EXPECT_NEAR(g.double1, (1 - M) / (-5 * M), 1e-15);
    // The top of the range itself, as the refusal prints it.
    EXPECT_NEAR(far(f, {"10", "0.026"}).size, 0.026, 1e-17);
    TestField h = far(f, {"-10", "0.015"});
    EXPECT_NEAR(h.size, 0.015, 1e-17);
    EXPECT_NEAR(h.double1, (1 - 1.5) / (-10 * 1.5), 1e-15);
    // Z = 0: the field bit for bit, also with its own side given.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"0"}, std::vector<std::string>{"0", "0.01"}}) {
        RunResult r = run_program("far_advance", args, encode(f));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == encode(f));
    }
}

TEST(FarAdvance, Refusals) {
    TestField f = uniform_field(16, 1, 0, 1e-2, 1e-6);
    struct Bad {
        std::vector<std::string> args;
        double size, lambda, double1;
        int n;
        const char *message;
    } bad[] = {
        {{"10", "0"}, 1e-2, 1e-6, 0, 16, "far_advance: SIDE must be a number above 0\n"},
        {{"10", "-1"}, 1e-2, 1e-6, 0, 16, "far_advance: SIDE must be a number above 0\n"},
        {{"10", "0.03"}, 1e-2, 1e-6, 0, 16,
         "far_advance: a side of 0.03 is outside 0 to 0.026, the sides this "
         "grid reaches at distance 10, and is not 0.016, that of the far "
         "field\n"},
        {{"10", "0.02600001"}, 1e-2, 1e-6, 0, 16,
         "far_advance: a side of 0.02600001 is outside 0 to 0.026, the sides "
         "this grid reaches at distance 10, and is not 0.016, that of the far "
         "field\n"},
        {{"1", "0.02"}, 1e-2, 1e-6, 0, 16,
         "far_advance: a side of 0.02 is outside 0.0084 to 0.0116, the sides "
         "this grid reaches at distance 1\n"},
        {{"1"}, 1e-2, 1e-6, 0, 22,
         "far_advance: the grid dimension 22 is not an even number whose odd part "
         "has no prime factors but 3, 5 and 7; the nearest that are: 20 and 24\n"},
        {{"1"}, 1e-2, 0, 0, 16, "far_advance: the wavelength FIELD.lambda must be a finite number above 0\n"},
        {{"1"}, 0, 1e-6, 0, 16, "far_advance: the grid size FIELD.size must not be 0\n"},
        {{"1"}, 1e-2, 1e-6, INFINITY, 16, "far_advance: the curvature FIELD.double1 must be a finite number\n"},
        {{"100"}, 1e-2, 1e-6, 1, 16,
         "far_advance: the beam passes a focus within this distance: go to the "
         "focus first (Z = 1/FIELD.double1), then on\n"},
    };
    for (const Bad &b : bad) {
        TestField g = uniform_field(b.n, 1, 0, b.size, b.lambda);
        g.double1 = b.double1;
        RunResult r = run_program("far_advance", b.args, encode(g));
        expect_refused(r, b.message, b.message);
        EXPECT_EQ(r.err, b.message);
    }
    RunResult r = run_program("far_advance", {"x"}, encode(f));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("USAGE:  far_advance Z [SIDE]"), std::string::npos);
}
