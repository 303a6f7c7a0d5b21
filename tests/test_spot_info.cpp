// spot_info: the figures of an Airy pattern and of a Gaussian spot, placed
// between the grid points, against their closed forms; the table; the
// field passed on; the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

#include "runner.h"

static const double pi = 3.14159265358979323846;

// A real amplitude a(r) about (x0, y0), in grid steps (the grid step is 1).
static TestField spot(int N, double x0, double y0,
                      const std::function<double(double)> &a) {
    TestField f = make_field(N, N, 1e-6);
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++)
            f.r(i, j) = a(std::hypot(j - N / 2 - 1 - x0, i - N / 2 - 1 - y0));
    return f;
}

static std::map<std::string, std::vector<double>> figures(const RunResult &r) {
    std::map<std::string, std::vector<double>> m;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) {
        size_t colon = line.find(": ");
        std::istringstream v(line.substr(colon + 2));
        for (double d; v >> d;) m[line.substr(0, colon)].push_back(d);
    }
    return m;
}

// The Airy amplitude 2 J1(pi r / s) / (pi r / s), s = lambda F / D.
static double airy(double r, double s) {
    double x = pi * r / s;
    return x == 0 ? 1 : 2 * std::cyl_bessel_j(1.0, x) / x;
}
// Its power within r, of the whole 4 s^2 / pi: 1 - J0^2 - J1^2.
static double airy_within(double r, double s) {
    double x = pi * r / s;
    return 1 - std::pow(std::cyl_bessel_j(0.0, x), 2) -
           std::pow(std::cyl_bessel_j(1.0, x), 2);
}

TEST(SpotInfo, AiryPattern) {
    const double s = 8, x0 = 0.3, y0 = -0.2;
    TestField f = spot(256, x0, y0, [&](double r) { return airy(r, s); });
    std::string in = encode(f);
    RunResult r = run_program("spot_info", {"ee.dat"}, in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == in);
    auto m = figures(r);
    EXPECT_NEAR(m["peak"][0], 1, 2e-3);
    EXPECT_NEAR(m["peak_at"][0], x0, 0.02);
    EXPECT_NEAR(m["peak_at"][1], y0, 0.02);
    EXPECT_NEAR(m["fwhm"][0], 1.02899 * s, 2e-3 * s);
    EXPECT_NEAR(m["fwhm"][1], 1.02899 * s, 2e-3 * s);
    // The grid holds a share of the whole power, from the sum of its points.
    double sum = 0;
    for (double v : f.re) sum += v * v;
    double share = sum / (4 * s * s / pi);
    auto radius = [&](double q) {
        double a = 0, b = 3 * s;
        for (int k = 0; k < 60; k++) {
            double c = (a + b) / 2;
            (airy_within(c, s) < q * share ? a : b) = c;
        }
        return a;
    };
    EXPECT_NEAR(m["radius_50"][0], radius(0.5), 3e-3 * radius(0.5));
    EXPECT_NEAR(m["radius_80"][0], radius(0.8), 3e-3 * radius(0.8));
    // Power hardly grows across the dark ring (83.8 % of the whole within
    // 1.22 s), so the radius of 83.8 % of the grid's share is loose.
    EXPECT_NEAR(m["radius_83.8"][0], radius(0.838), 0.02 * radius(0.838));

    // The table: radius, fraction within, ring mean, half a step apart up
    // to the grid's farthest corner, 181.8 steps from the peak, where the
    // whole power is within.
    std::istringstream t(read_file(scratch_path("ee.dat")));
    std::vector<std::vector<double>> rows;
    for (double a, b, c; t >> a >> b >> c;) rows.push_back({a, b, c});
    ASSERT_EQ(rows.size(), 364u);
    EXPECT_NEAR(rows.back()[1], 1, 1e-12);
    for (size_t k = 0; k < rows.size(); k++) ASSERT_DOUBLE_EQ(rows[k][0], 0.5 * k);
    // At the first dark ring, 1.2197 s = 9.76 steps: rows of 9.5 and 10.
    for (size_t k : {19u, 20u}) {
        double rk = rows[k][0];
        EXPECT_NEAR(rows[k][1], airy_within(rk, s) / share, 2e-3) << rk;
        EXPECT_NEAR(rows[k][2], std::pow(airy(rk, s), 2), 2e-3) << rk;
    }
    EXPECT_NEAR(rows[0][2], 1, 0.01);
    EXPECT_NEAR(rows[8][2], std::pow(airy(4, s), 2), 3e-3);
    // Beyond the largest circle inside the grid the rings are partial, and
    // their mean is over the part within the grid: the Airy wings at 150
    // steps (the whole ring's area would give some 30 % of it).
    double wing = std::pow(airy(150, s), 2);
    EXPECT_NEAR(rows[300][2], wing, 0.05 * wing);
}

TEST(SpotInfo, GaussianSpot) {
    const double W = 6, x0 = -0.4, y0 = 0.25;
    TestField f = spot(64, x0, y0, [&](double r) { return std::exp(-r * r / (W * W)); });
    f.size = 64 * 2e-6;  // a step of 2 um: lengths in the field's unit
    RunResult r = run_program("spot_info", {}, encode(f));
    ASSERT_EQ(r.status, 0) << r.err;
    auto m = figures(r);
    const double h = 2e-6;
    EXPECT_NEAR(m["peak"][0], 1, 1e-6);
    EXPECT_NEAR(m["peak_at"][0], x0 * h, 1e-5 * h);
    EXPECT_NEAR(m["peak_at"][1], y0 * h, 1e-5 * h);
    double fwhm = W * std::sqrt(2 * std::log(2.0)) * h;
    EXPECT_NEAR(m["fwhm"][0], fwhm, 1e-3 * fwhm);
    EXPECT_NEAR(m["fwhm"][1], fwhm, 1e-3 * fwhm);
    // Power within r: 1 - exp(-2 r^2 / W^2).
    for (const auto &q : {std::make_pair("radius_50", 0.5), std::make_pair("radius_80", 0.8),
                          std::make_pair("radius_83.8", 0.838)}) {
        double want = W * std::sqrt(-std::log(1 - q.second) / 2) * h;
        EXPECT_NEAR(m[q.first][0], want, 2e-3 * want) << q.first;
    }
}

TEST(SpotInfo, Refusals) {
    RunResult dark = run_program("spot_info", {"t.dat"}, encode(make_field(8)));
    expect_refused(dark, "spot_info: the field is dark: every amplitude is 0\n");
    EXPECT_FALSE(file_exists(scratch_path("t.dat")));
    TestField ok = spot(16, 0, 0, [](double r) { return std::exp(-r * r / 9); });
    RunResult r = run_program("spot_info", {"no/such/folder/t.dat"}, encode(ok));
    expect_refused(r, "spot_info: cannot open no/such/folder/t.dat for writing");
}

// Values that are not finite count as dark, with a warning after the
// figures; the field passes on as it came.
TEST(SpotInfo, PointsThatAreNotFiniteCountAsDark) {
    ShownWarnings shown;
    TestField f = spot(16, 0.2, 0, [](double r) { return std::exp(-r * r / 9); }), dark = f;
    f.m(2, 2) = std::nan(""), f.r(15, 3) = -INFINITY;
    dark.m(2, 2) = 0, dark.r(15, 3) = 0;
    RunResult want = run_program("spot_info", {}, encode(dark));
    std::string in = encode(f);
    RunResult r = run_program("spot_info", {}, in);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == in);
    EXPECT_EQ(r.err, want.err + "spot_info: warning: 2 points are not finite (NaN or "
                                "infinite): they count as dark\n");
}

// A table cut short by a file-size limit: one line, no table left, nothing
// on standard output.
TEST(SpotInfo, TableCutShortIsNotLeft) {
    TestField f = spot(64, 0, 0, [](double r) { return std::exp(-r * r / 64); });
    write_file(scratch_path("in"), encode(f));
    RunResult r = run_shell("prlimit --fsize=1000 spot_info ee.dat < in");
    expect_refused(r, "spot_info: error while writing ee.dat: File too large\n");
    EXPECT_FALSE(file_exists(scratch_path("ee.dat")));
}

// The same spot at scales far apart: the figures are those of the field
// scaled to its largest component, so that all but the peak and the mean
// intensity (which carry the scale) are the same to the last digit. The
// rows' sums are taken during the read where the scaled ones are theirs
// times a power of two, and after it where a square would leave the
// normal numbers (components near 1e-170, or above 2^480); N = 300 puts a
// row across two pieces of the read.
TEST(SpotInfo, FiguresDoNotChangeWithTheScaleOfTheField) {
    const int N = 300;
    TestField base = spot(N, 3.3, -2.6, [](double r) { return std::exp(-r * r / 200); });
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) base.m(i, j) = 0.25 * base.r(i, j) * std::sin(0.1 * i + 0.05 * j);
    auto figures_of = [&](int m, std::string *table) {
        TestField f = base;
        for (double &v : f.re) v = std::ldexp(v, m);
        for (double &v : f.im) v = std::ldexp(v, m);
        RunResult r = run_program("spot_info", {"ee.dat"}, encode(f));
        EXPECT_EQ(r.status, 0) << m;
        // All but the peak, and the table's first two columns.
        std::string kept;
        std::istringstream in(r.err);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("peak: ", 0) != 0) kept += line + "\n";
        std::istringstream t(read_file(scratch_path("ee.dat")));
        table->clear();
        for (std::string line; std::getline(t, line);)
            *table += line.substr(0, line.rfind(' ')) + "\n";
        return kept;
    };
    std::string want_table, table;
    std::string want = figures_of(0, &want_table);
    EXPECT_NE(want_table, "");
    for (int m : {-560, -300, 100, 520}) {
        EXPECT_EQ(figures_of(m, &table), want) << "scaled by 2^" << m;
        EXPECT_EQ(table, want_table) << "scaled by 2^" << m;
    }
}
