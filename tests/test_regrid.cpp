// pad, crop and resample: the field moved onto another grid. pad and crop
// copy bits, centre point on centre point; resample is exact for a field
// whose spectrum lies in the band, cuts the spectrum to a coarser grid's
// band, keeps the power where the new grid holds the field and gives 0
// outside the old grid.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>

#include "runner.h"

typedef std::complex<double> cd;
static const double pi = 3.14159265358979323846;

static TestField run_ok(const std::string &prog,
                        const std::vector<std::string> &args,
                        const TestField &f) {
    RunResult r = run_program(prog, args, encode(f));
    EXPECT_EQ(r.status, 0) << prog << ": " << r.err;
    EXPECT_EQ(r.err, "") << prog;
    return decode(r.out);
}

static uint64_t bits(double v) {
    uint64_t b;
    memcpy(&b, &v, 8);
    return b;
}

static std::string num(double v) {
    char b[40];
    snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// Random values with the bits that arithmetic would change: -0, NaNs with
// payloads and signs, infinities and subnormals.
static TestField odd_values(int n, unsigned seed) {
    TestField f = make_field(n, 3e-3 * n, 6e-7);
    f.int1 = -4, f.int3 = 9, f.double1 = 0.25, f.double3 = -1e-9;
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    uint64_t nan_bits = 0xfff8000000012345ull;
    double specials[] = {-0.0, std::numeric_limits<double>::infinity(), 4e-320, 0};
    memcpy(&specials[3], &nan_bits, 8);
    for (size_t k = 0; k < f.re.size(); k++) {
        f.re[k] = u(gen), f.im[k] = u(gen);
        if (k % 3 == 0) f.re[k] = specials[(k / 3) % 4];
        if (k % 5 == 1) f.im[k] = specials[(k / 5) % 4];
    }
    return f;
}

// pad N puts point (i, j) of an n x n grid at (i + o, j + o) with
// o = N/2 - n/2, crop N takes point (i - o, j - o) with o = n/2 - N/2:
// both keep the centre index n/2 + 1 on N/2 + 1. Odd and even sizes both
// ways; the side follows the points, the step stays.
TEST(PadCrop, CopyBitsCentreOnCentre) {
    struct Case {
        const char *prog;
        int n, N;
    } cases[] = {{"pad", 4, 8}, {"pad", 5, 8}, {"pad", 4, 7}, {"pad", 7, 10},
                 {"pad", 6, 6}, {"crop", 8, 4}, {"crop", 8, 5}, {"crop", 7, 4},
                 {"crop", 9, 9}, {"crop", 6, 1}, {"pad", 1, 4}};
    for (const Case &c : cases) {
        TestField f = odd_values(c.n, c.n * 31 + c.N);
        TestField g = run_ok(c.prog, {std::to_string(c.N)}, f);
        std::string what = std::string(c.prog) + " " + std::to_string(c.N) +
                           " of " + std::to_string(c.n);
        ASSERT_EQ(g.number, c.N) << what;
        EXPECT_DOUBLE_EQ(g.size / c.N, f.size / c.n) << what;
        TestField h = g;
        h.number = f.number, h.size = f.size;
        expect_same_header(h, f);
        int o = c.N / 2 - c.n / 2;  // new index = old index + o
        for (int i = 1; i <= c.N; i++)
            for (int j = 1; j <= c.N; j++) {
                int a = i - o, b = j - o;
                bool inside = a >= 1 && a <= c.n && b >= 1 && b <= c.n;
                uint64_t want_re = inside ? bits(f.r(a, b)) : 0;
                uint64_t want_im = inside ? bits(f.m(a, b)) : 0;
                ASSERT_EQ(bits(g.r(i, j)), want_re) << what << " at " << i << "," << j;
                ASSERT_EQ(bits(g.m(i, j)), want_im) << what << " at " << i << "," << j;
            }
    }
    // Padding and cropping back give the values again, bit for bit.
    TestField f = odd_values(6, 2);
    RunResult r = run_shell("pad 11 | crop 6", encode(f));
    EXPECT_EQ(r.status, 0);
    TestField g = decode(r.out);
    EXPECT_EQ(g.number, 6);
    EXPECT_TRUE(memcmp(g.re.data(), f.re.data(), 36 * 8) == 0);
    EXPECT_TRUE(memcmp(g.im.data(), f.im.data(), 36 * 8) == 0);
}

// The side keeps the step at the ends of the doubles: a subnormal side is
// not rounded to 0 through its step, and a side past the largest double is
// refused rather than written as infinity.
TEST(PadCrop, SidesAtTheEndsOfTheDoubles) {
    TestField f = odd_values(8, 5);
    f.size = 4.9406564584124654e-324;  // the least subnormal
    TestField g = run_ok("pad", {"16"}, f);
    EXPECT_EQ(g.size, 2 * f.size);
    f.size = 1.5e308;
    g = run_ok("crop", {"5"}, f);
    EXPECT_EQ(g.size, f.size / 8 * 5);
    f = odd_values(1, 6);
    f.size = 1e308;
    expect_refused(run_program("pad", {"2"}, encode(f)),
                   "pad: the side of the new grid, 2 steps of 1e+308, is beyond the range "
                   "of doubles\n");
}

TEST(PadCrop, Refusals) {
    std::string f = encode(odd_values(6, 3));
    expect_refused(run_program("pad", {"5"}, f),
                   "pad: the grid dimension N = 5 is below the field's 6: crop makes a smaller grid\n");
    expect_refused(run_program("crop", {"7"}, f),
                   "crop: the grid dimension N = 7 is above the field's 6: pad makes a larger grid\n");
    for (const char *prog : {"pad", "crop"}) {
        expect_refused(run_program(prog, {"0"}, f),
                       std::string(prog) + ": the grid dimension N must be at least 1\n");
        RunResult r = run_program(prog, {"x"}, f);
        EXPECT_EQ(r.status, 1) << prog;
        EXPECT_EQ(r.out, "") << prog;
    }
}

// A sum of plane waves whose frequencies lie in the band of a 16-point
// grid (|p| < 8 cycles per side) is a trigonometric polynomial: resample
// gives its values at every new point inside the old grid, and 0 outside.
// Finer and coarser grids, shifted windows, odd dimensions; on the coarse
// grids a wave beyond their band is cut away, the others kept.
TEST(Resample, ExactForAFieldInsideTheBand) {
    int n = 16;
    double L = 2.0;
    struct Wave {
        int p, q;
        cd a;
    } waves[] = {{0, 0, {0.7, 0}}, {3, -2, {0.2, -0.4}}, {-5, 1, {-0.3, 0.1}},
                 {7, 6, {0.05, 0.25}}};
    auto value = [&](double x, double y, double band) {
        cd s = 0;
        for (const Wave &w : waves)
            if (std::abs(w.p) < band && std::abs(w.q) < band)
                s += w.a * std::polar(1.0, 2 * pi * (w.p * x + w.q * y) / L);
        return s;
    };
    TestField f = make_field(n, L, 1e-6);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            cd v = value((j - n / 2 - 1) * L / n, (i - n / 2 - 1) * L / n, 99);
            f.r(i, j) = v.real(), f.m(i, j) = v.imag();
        }
    struct Case {
        int M;
        double side, dx, dy;
    } cases[] = {{40, 1.3, 0.1, -0.2}, {33, 2.0, 0, 0}, {25, 3.1, 0.31, 0.05},
                 {12, 2.0, 0, 0}, {9, 1.7, -0.2, 0.1}};
    for (const Case &c : cases) {
        TestField g = run_ok("resample", {std::to_string(c.M), num(c.side),
                                          num(c.dx), num(c.dy)}, f);
        ASSERT_EQ(g.number, c.M);
        EXPECT_EQ(g.size, c.side);
        double step = c.side / c.M;
        // The new grid's band, in cycles per side L.
        double band = std::min(n / 2.0, L / (2 * step));
        for (int i = 1; i <= c.M; i++)
            for (int j = 1; j <= c.M; j++) {
                double x = (j - c.M / 2 - 1) * step + c.dx;
                double y = (i - c.M / 2 - 1) * step + c.dy;
                double h = L / n / 2;  // the old grid's points hold half a step
                bool inside = x >= -L / 2 - h && x < L / 2 - h && y >= -L / 2 - h &&
                              y < L / 2 - h;
                cd want = inside ? value(x, y, band) : 0;
                cd got(g.r(i, j), g.m(i, j));
                ASSERT_LT(std::abs(got - want), 1e-13)
                    << c.M << " " << c.side << " at " << i << "," << j;
            }
    }
}

// Where every new point lies on an old one (or outside the old grid), the
// values are copied bit for bit, -0, NaN and infinities included: on the
// field's own grid, on a grid of the same step and twice the side (that
// of pad), on one shifted by whole steps.
TEST(Resample, OwnGridAndPaddedGridGiveTheValues) {
    TestField f = make_field(8, 1.0, 1e-6);
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> u(-1, 1);
    for (size_t k = 0; k < f.re.size(); k++) f.re[k] = u(gen), f.im[k] = u(gen);
    f.re[3] = -0.0, f.im[9] = std::numeric_limits<double>::infinity();
    f.re[20] = std::nan("");
    RunResult same = run_program("resample", {"8", "1"}, encode(f));
    EXPECT_TRUE(same.out == encode(f));
    RunResult wide = run_program("resample", {"16", "2"}, encode(f));
    RunResult pad = run_program("pad", {"16"}, encode(f));
    EXPECT_TRUE(wide.out == pad.out);
    TestField s = decode(run_program("resample", {"5", "0.625", "0.25", "-0.125"},
                                     encode(f)).out);
    for (int i = 1; i <= 5; i++)
        for (int j = 1; j <= 5; j++) {
            // New point (i, j) at x = (j - 3)/8 + 2/8, y = (i - 3)/8 - 1/8:
            // old column j + 4, old row i + 1 (the old ones at (k - 5)/8).
            int a = i + 1, b = j + 4;
            bool in = b <= 8;
            EXPECT_EQ(bits(s.r(i, j)), in ? bits(f.r(a, b)) : 0) << i << "," << j;
            EXPECT_EQ(bits(s.m(i, j)), in ? bits(f.m(a, b)) : 0) << i << "," << j;
        }
}

// A Gaussian beam well inside its grid and well sampled: the power,
// sum |u|^2 step^2, is pi w^2 / 2 on a finer grid, a wider one, a
// shifted one that still holds it; a window that holds the beam's centre
// part alone has the closed form's share of it.
TEST(Resample, KeepsThePowerWhereTheGridHoldsTheField) {
    double w = 0.12;
    RunResult src = run_program("wave_source", {"64", "1", "1e-6", num(w)});
    ASSERT_EQ(src.status, 0);
    TestField f = decode(src.out);
    double total = pi * w * w / 2;
    struct Case {
        int M;
        double side, dx;
        double share;  // of the power inside the window, by the closed form
    } cases[] = {{150, 1.0, 0, 1}, {40, 0.8, 0.05, 1}, {31, 0.9, 0.03, 1},
                 {64, w, 0, std::pow(std::erf(std::sqrt(2.0) * w / 2 / w), 2)}};
    for (const Case &c : cases) {
        TestField g = run_ok("resample", {std::to_string(c.M), num(c.side), num(c.dx), "0"}, f);
        double p = 0;
        for (size_t k = 0; k < g.re.size(); k++) p += g.re[k] * g.re[k] + g.im[k] * g.im[k];
        p *= (c.side / c.M) * (c.side / c.M);
        EXPECT_NEAR(p, c.share * total, 2e-3 * total) << c.M << " " << c.side;
        if (c.share == 1) {
            EXPECT_NEAR(p, total, 1e-9 * total) << c.M << " " << c.side;
        }
    }
}

TEST(Resample, Refusals) {
    TestField f = make_field(8, 1.0, 1e-6);
    TestField flat = f;
    flat.size = 0;
    expect_refused(run_program("resample", {"0", "1"}, encode(f)),
                   "resample: the grid dimension M must be at least 1\n");
    expect_refused(run_program("resample", {"8", "0"}, encode(f)),
                   "resample: the grid side SIDE must be above 0\n");
    expect_refused(run_program("resample", {"8", "1"}, encode(flat)),
                   "resample: the grid size FIELD.size must be a finite number above 0\n");
    expect_refused(run_program("resample", {"8", "1", "1e308"}, encode(f)),
                   "resample: the new grid is beyond the range of doubles");
}
