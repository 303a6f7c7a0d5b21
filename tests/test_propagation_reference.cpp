// The propagators against a plain reference written from the definition of
// the arithmetic: four1 with its bit reversal and twiddle recurrence, the
// two-dimensional transform as a row pass scaled by 1.0/N and an unscaled
// column pass, the centring signs as a row sign and a point sign, the
// transfer factor of every point, and the header arithmetic of the lens
// propagator. The programs and the library routines (both instruction
// sets) must give the reference's results bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fft/fft.h"
#include "fft/propagate.h"
#include "machine/memory.h"
#include "runner.h"
#include "stream/field.h"

// The kernels of the batched passes, widest first (those the processor
// lacks fall back to the next).
static const FftKernel every_kernel[] = {fft_kernel_widest, fft_kernel_avx2,
                                         fft_kernel_baseline};
static const char *const kernel_name[] = {", widest", ", avx2", ", baseline"};

namespace ref {

// One line of P complex points in elements 1 ... 2P of d.
void line_transform(double *d, int P, int direction) {
    const long L = 2L * P;
    long b = 1;
    for (long a = 1; a < L; a += 2) {
        if (b > a) {
            double t = d[a];
            d[a] = d[b];
            d[b] = t;
            t = d[a + 1];
            d[a + 1] = d[b + 1];
            d[b + 1] = t;
        }
        long h = L / 2;
        while (h >= 2 && b > h) {
            b = b - h;
            h = h / 2;
        }
        b = b + h;
    }
    for (long s = 2; L > s; s = 2 * s) {
        const long stride = 2 * s;
        const long ds = direction * s;
        const double theta = 6.28318530717959 / ds;
        const double t = std::sin(0.5 * theta);
        const double alpha = -2.0 * t * t;
        const double beta = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (long m = 1; m < s; m += 2) {
            for (long a = m; a <= L; a += stride) {
                const long c = a + s;
                const double yr = wr * d[c] - wi * d[c + 1];
                const double yi = wr * d[c + 1] + wi * d[c];
                d[c] = d[a] - yr;
                d[c + 1] = d[a + 1] - yi;
                d[a] = d[a] + yr;
                d[a + 1] = d[a + 1] + yi;
            }
            const double nwr = wr + (wr * alpha - wi * beta);
            const double nwi = wi + (wi * alpha + wr * beta);
            wr = nwr;
            wi = nwi;
        }
    }
}

struct Grid {
    int N;
    std::vector<double> re, im;  // row after row
    double &r(int i, int j) { return re[(size_t)(i - 1) * N + (j - 1)]; }
    double &m(int i, int j) { return im[(size_t)(i - 1) * N + (j - 1)]; }
};

void transform(Grid &g, int direction) {
    const int N = g.N;
    std::vector<double> buf(2 * ((size_t)N + 4));
    const double scale = 1.0 / N;
    for (int i = 1; i <= N; i++) {
        for (int j = 1; j <= N; j++) {
            buf[2 * j - 1] = g.r(i, j);
            buf[2 * j] = g.m(i, j);
        }
        line_transform(buf.data(), N, direction);
        for (int j = 1; j <= N; j++) {
            g.r(i, j) = buf[2 * j - 1] * scale;
            g.m(i, j) = buf[2 * j] * scale;
        }
    }
    for (int j = 1; j <= N; j++) {
        for (int i = 1; i <= N; i++) {
            buf[2 * i - 1] = g.r(i, j);
            buf[2 * i] = g.m(i, j);
        }
        line_transform(buf.data(), N, direction);
        for (int i = 1; i <= N; i++) {
            g.r(i, j) = buf[2 * i - 1];
            g.m(i, j) = buf[2 * i];
        }
    }
}

void signs(Grid &g) {
    double row = 1, point = 1;
    for (int i = 1; i <= g.N; i++) {
        for (int j = 1; j <= g.N; j++) {
            g.r(i, j) = g.r(i, j) * (row * point);
            g.m(i, j) = g.m(i, j) * (row * point);
            point = -point;
        }
        row = -row;
    }
}

void propagate(Grid &g, double size, double lambda, double Z) {
    const int N = g.N;
    const int c = N / 2;
    const double K = Z * lambda / 2;
    signs(g);
    transform(g, 1);
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) {
            if (i == c + 1 && j == c + 1) continue;
            const double p = (i - c - 1) / size;
            const double q = (j - c - 1) / size;
            const double w = K * (p * p + q * q);
            const double n = std::trunc(w);
            const double phi = (n - w) * 6.283185308;
            const double co = std::cos(phi), si = std::sin(phi);
            const double a = g.r(i, j), b = g.m(i, j);
            g.r(i, j) = a * co - b * si;
            g.m(i, j) = a * si + b * co;
        }
    transform(g, -1);
    signs(g);
}

// The lens propagator on a whole record.
void focus(TestField &f, double F, double Z) {
    const double Rinf = ((1e7 * f.size) * f.size) / f.lambda;
    const double R = f.double1 == 0 ? Rinf : 1 / f.double1;
    const double Fc = (R + F == 0) ? Rinf : R * F / (R + F);
    const double Ze = (-Z * Fc) / (Z - Fc);
    Grid g{f.number, f.re, f.im};
    propagate(g, f.size, f.lambda, Ze);
    const double M = (Fc - Z) / Fc;
    f.size = M * f.size;
    f.double1 = -1 / (Z - Fc);
    for (size_t k = 0; k < g.re.size(); k++) {
        f.re[k] = g.re[k] / M;
        f.im[k] = g.im[k] / M;
    }
}

}  // namespace ref

namespace {

// Values of many magnitudes and both signs, with signed zeros among them.
TestField random_field(int n, unsigned seed, double size, double lambda) {
    TestField f = make_field(n, size, lambda);
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (size_t k = 0; k < f.re.size(); k++) {
        f.re[k] = u(gen);
        f.im[k] = u(gen);
        switch (gen() % 16) {
            case 0: f.re[k] = 0.0; break;
            case 1: f.im[k] = -0.0; break;
            case 2: f.re[k] *= 1e-30; break;
            case 3: f.im[k] *= 1e20; break;
        }
    }
    return f;
}

std::string number(double v) {
    char s[40];
    snprintf(s, sizeof s, "%.17g", v);
    return s;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * 8) == 0;
}

// Index of the first value whose bits differ, or -1.
long first_difference(const std::vector<double> &a, const std::vector<double> &b) {
    for (size_t k = 0; k < a.size() && k < b.size(); k++)
        if (memcmp(&a[k], &b[k], 8)) return (long)k;
    return a.size() == b.size() ? -1 : (long)std::min(a.size(), b.size());
}

void expect_same_values(const TestField &got, const TestField &want,
                        const std::string &what) {
    EXPECT_TRUE(same_bits(got.re, want.re))
        << what << ": real differs first at " << first_difference(got.re, want.re);
    EXPECT_TRUE(same_bits(got.im, want.im))
        << what << ": imaginary differs first at "
        << first_difference(got.im, want.im);
}

const int sizes[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 1024};

// Puts a test field into `field` for the library routines.
void install(const TestField &f) {
    newfield(f.number, f.size, f.lambda, 0, 0, 0, 0.0, 0.0, 0.0);
    size_t P = field_points(f.number);
    memcpy(field.real, f.re.data(), P * 8);
    memcpy(field.imaginary, f.im.data(), P * 8);
}
TestField take(const TestField &f) {
    TestField g = f;
    size_t P = field_points(f.number);
    memcpy(g.re.data(), field.real, P * 8);
    memcpy(g.im.data(), field.imaginary, P * 8);
    grid_free(field.real, P);
    grid_free(field.imaginary, P);
    return g;
}

struct Library : ::testing::Test {
    void TearDown() override { fft3_use_kernel(fft_kernel_widest); }
};

}  // namespace

TEST_F(Library, Four1IsTheReferenceLine) {
    for (int P : {1, 2, 4, 8, 16, 64, 256, 1024, 4096}) {
        for (int direction : {1, -1}) {
            std::vector<double> d(2 * (size_t)P + 3);
            std::mt19937_64 gen(P * 3 + direction);
            std::uniform_real_distribution<double> u(-1, 1);
            for (double &x : d) x = u(gen);
            std::vector<double> want = d;
            ref::line_transform(want.data(), P, direction);
            four1(d.data(), P, direction);
            EXPECT_TRUE(same_bits(d, want)) << "P = " << P << ", direction " << direction;
        }
    }
}

TEST_F(Library, Fft3IsTheReferenceTransform) {
    for (FftKernel kernel : every_kernel) {
        fft3_use_kernel(kernel);
        for (int n : sizes) {
            for (int direction : {1, -1}) {
                TestField f = random_field(n, 11 * n + direction, 1, 1);
                ref::Grid g{n, f.re, f.im};
                ref::transform(g, direction);
                install(f);
                fft3(direction);
                TestField got = take(f);
                TestField want = f;
                want.re = g.re, want.im = g.im;
                expect_same_values(got, want,
                                   "N = " + std::to_string(n) + ", direction " +
                                       std::to_string(direction) +
                                       kernel_name[kernel]);
            }
        }
    }
}

TEST_F(Library, AdvanceIsTheReferencePropagation) {
    for (FftKernel kernel : every_kernel) {
        fft3_use_kernel(kernel);
        for (int n : sizes) {
            for (double Z : {0.37, -2.5e3}) {
                TestField f = random_field(n, 13 * n, 1.3e-2, 6.328e-7);
                ref::Grid g{n, f.re, f.im};
                ref::propagate(g, f.size, f.lambda, Z);
                install(f);
                advance(Z);
                TestField got = take(f);
                TestField want = f;
                want.re = g.re, want.im = g.im;
                expect_same_values(got, want,
                                   "N = " + std::to_string(n) + ", Z = " + number(Z) +
                                       kernel_name[kernel]);
            }
        }
    }
}

// The program, on records of several grid sizes, for both signs of Z, a
// phase that stays within a few turns and one far beyond 2^31 turns at the
// corner, and a wavelength of 0.
TEST(Programs, AdvanceIsTheReferencePropagation) {
    struct Case {
        double size, lambda, Z;
    } cases[] = {
        {1e-2, 1e-6, 0.8},
        {1e-2, 1e-6, -0.8},
        {2e-3, 5e-7, 3e4},
        {1, 1, -7.3e9},
        {0.5, 0, 2},
    };
    for (int n : {1, 2, 4, 8, 16, 64, 256, 1024, 2048}) {
        for (const Case &c : cases) {
            if (n >= 1024 && c.lambda == 0) continue;
            TestField f = random_field(n, 17 * n, c.size, c.lambda);
            f.int1 = -5, f.double2 = 1.25;
            f.double1 = -0.0;
            RunResult r = run_program("advance", {number(c.Z)}, encode(f));
            std::string what = "N = " + std::to_string(n) + ", Z = " + number(c.Z);
            ASSERT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(r.err, "");
            TestField got = decode(r.out);
            expect_same_header(got, f);
            TestField want = f;
            ref::Grid g{n, f.re, f.im};
            ref::propagate(g, f.size, f.lambda, c.Z);
            want.re = g.re, want.im = g.im;
            expect_same_values(got, want, what);
        }
    }
}

// A grid of one point is its centre, which keeps its value even where
// Z lambda / 2 overflows.
TEST(Programs, SinglePointTakesAnyDistance) {
    TestField f = random_field(1, 23, 1, 10);
    for (const char *Z : {"1e308", "-1e308"}) {
        RunResult r = run_program("advance", {Z}, encode(f));
        ASSERT_EQ(r.status, 0) << Z << ": " << r.err;
        TestField want = f;
        ref::Grid g{1, f.re, f.im};
        ref::propagate(g, f.size, f.lambda, std::stod(Z));
        want.re = g.re, want.im = g.im;
        expect_same_values(decode(r.out), want, Z);
    }
}

// The lens propagator in plane and spherical coordinates: converging and
// diverging combinations, before and beyond the focus, Z of both signs,
// and a lens that cancels the field's curvature (R + F = 0).
TEST(Programs, FocusAdvanceIsTheReferenceLens) {
    struct Case {
        double double1, F, Z;
    } cases[] = {
        {0, 1, 0.5},     {0, -1, 1},      {0, 2, -0.3},   {0, 0.7, 1.9},
        {0.5, 2, 0.5},   {0.5, 2, 3},     {0.5, -2, 0.5}, {-0.25, 3, -1.1},
        {1.7e-3, 0.4, 0.35}, {0, 1, 0},
    };
    // (Z = F on a plane field shrinks the grid far below one wavelength:
    // refused, see the tests of focus_advance.)
    for (int n : {1, 2, 4, 8, 16, 64, 256, 1024}) {
        for (const Case &c : cases) {
            TestField f = random_field(n, 19 * n, 1e-2, 1e-6);
            f.double1 = c.double1;
            f.int3 = 9, f.double3 = -4;
            RunResult r =
                run_program("focus_advance", {number(c.F), number(c.Z)}, encode(f));
            std::string what = "N = " + std::to_string(n) + ", double1 = " +
                               number(c.double1) + ", F = " + number(c.F) +
                               ", Z = " + number(c.Z);
            ASSERT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(r.err, "");
            TestField got = decode(r.out);
            TestField want = f;
            ref::focus(want, c.F, c.Z);
            expect_same_header(got, want);
            expect_same_values(got, want, what);
        }
    }
}
