// The grey-edged apertures: every cell's transmission against the share of
// its area inside the shape, found here by integrating the length of the
// shape's chord along the cell's columns, and with --hard each point by
// its centre; the sums against the shapes'
// closed-form areas; hard edges against round_hole and box_hole; the far
// field of a grey disk against the continuous disk's; and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner.h"

namespace {

const double pi = 3.14159265358979323846;

// A shape for the reference: convex regions (vertex lists), and disks that
// add or take away, all in grid steps.
struct Region {
    std::vector<std::pair<double, double>> vertices;  // empty: a disk
    double cx = 0, cy = 0, r = 0;
    bool takes_away = false;
};

// The y-interval where the vertical line at x meets the region, if any.
bool chord(const Region &g, double x, double *lo, double *hi) {
    if (g.vertices.empty()) {
        double d = g.r * g.r - (x - g.cx) * (x - g.cx);
        if (d <= 0) return false;
        *lo = g.cy - std::sqrt(d), *hi = g.cy + std::sqrt(d);
        return true;
    }
    bool any = false;
    size_t n = g.vertices.size();
    for (size_t k = 0; k < n; k++) {
        auto a = g.vertices[k], b = g.vertices[(k + 1) % n];
        if ((x < a.first && x < b.first) || (x > a.first && x > b.first) ||
            a.first == b.first)
            continue;
        double y = a.second + (x - a.first) / (b.first - a.first) * (b.second - a.second);
        if (!any) *lo = *hi = y;
        *lo = std::min(*lo, y), *hi = std::max(*hi, y);
        any = true;
    }
    return any;
}

// The share of the cell [x0, x0 + 1] x [y0, y0 + 1] inside the shape: the
// chord length within the cell's rows, integrated over x at 2000 midpoints.
double reference_share(const std::vector<Region> &shape, double x0, double y0) {
    const int M = 2000;
    double sum = 0;
    for (int m = 0; m < M; m++) {
        double x = x0 + (m + 0.5) / M;
        std::vector<std::pair<double, double>> in;
        double away = 0;
        for (const Region &g : shape) {
            double lo, hi;
            if (!chord(g, x, &lo, &hi)) continue;
            lo = std::max(lo, y0), hi = std::min(hi, y0 + 1);
            if (hi <= lo) continue;
            if (g.takes_away)
                away += hi - lo;
            else
                in.push_back({lo, hi});
        }
        // The union of the intervals: regions of a spider overlap.
        std::sort(in.begin(), in.end());
        double covered = 0, end = -INFINITY;
        for (auto &iv : in) {
            double a = std::max(iv.first, end);
            if (iv.second > a) covered += iv.second - a;
            end = std::max(end, iv.second);
        }
        sum += covered - away;
    }
    return sum / M;
}

// Whether the point (x, y) lies inside the shape, or -1 when it lies
// within 1e-9 of an edge (where rounding may decide).
int reference_holds(const std::vector<Region> &shape, double x, double y) {
    bool in = false, away = false;
    for (const Region &g : shape) {
        double lo, hi;
        if (!chord(g, x, &lo, &hi)) continue;
        if (std::fabs(y - lo) < 1e-9 || std::fabs(y - hi) < 1e-9) return -1;
        if (y > lo && y < hi) (g.takes_away ? away : in) = true;
    }
    return in && !away;
}

// Vertices of a regular polygon, turned and moved.
Region polygon(int K, double R, double turn, double cx, double cy) {
    Region g;
    for (int k = 0; k < K; k++) {
        double t = 2 * pi * k / K + turn;
        g.vertices.push_back({cx + R * std::cos(t), cy + R * std::sin(t)});
    }
    return g;
}

Region disk(double cx, double cy, double r, bool takes_away = false) {
    Region g;
    g.cx = cx, g.cy = cy, g.r = r, g.takes_away = takes_away;
    return g;
}

// The transmissions of a plane wave of amplitude 1 through the aperture.
TestField transmission(int n, double size, const std::vector<std::string> &args) {
    RunResult r = run_program("aperture", args, encode(uniform_field(n, 1, 0, size)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return decode(r.out);
}

}  // namespace

// Step 0.01 on a 32 x 32 grid: the cell of row i, column j spans
// (j - 17 +- 1/2) steps in x and (i - 17 +- 1/2) in y.
TEST(Aperture, EveryCellPassesTheShareOfItsAreaInside) {
    const int n = 32;
    const double step = 0.01;
    struct Case {
        std::vector<std::string> args;
        std::vector<Region> shape;  // in steps
    };
    double s3 = std::sqrt(3.0);
    std::vector<Region> segments;
    for (auto c : std::vector<std::pair<double, double>>{
             {0, 0}, {0, 6}, {0, -6}, {3 * s3, 3}, {3 * s3, -3}, {-3 * s3, 3}, {-3 * s3, -3}})
        segments.push_back(polygon(6, 5.5 / s3, 0, c.first + 1, c.second - 2));
    // K vanes of half-width h from (cx, cy), the first at `turn` degrees.
    auto spider = [](int K, double h, double turn, double cx, double cy) {
        std::vector<Region> vanes;
        for (int k = 0; k < K; k++) {
            double t = 2 * pi * k / K + turn * pi / 180, c = std::cos(t), s = std::sin(t);
            Region g;
            for (auto p : std::vector<std::pair<double, double>>{{0, -h}, {60, -h}, {60, h}, {0, h}})
                g.vertices.push_back({cx + p.first * c - p.second * s, cy + p.first * s + p.second * c});
            vanes.push_back(g);
        }
        return vanes;
    };
    std::vector<Region> ring;  // a ring of segments 7 steps apart, turned and moved
    for (int a = -1; a <= 1; a++)
        for (int b = -1; b <= 1; b++) {
            if (std::abs(a) + std::abs(b) + std::abs(a + b) > 2) continue;
            double t = 11 * pi / 180, x = a * 7 * s3 / 2, y = a * 7 / 2.0 + b * 7;
            ring.push_back(polygon(6, 6.6 / s3, t, -0.7 + x * std::cos(t) - y * std::sin(t),
                                   1.3 + x * std::sin(t) + y * std::cos(t)));
        }
    Region slab;
    {
        double t = 30 * pi / 180, c = std::cos(t), s = std::sin(t);
        for (auto p : std::vector<std::pair<double, double>>{{-10.5, -3.25}, {10.5, -3.25}, {10.5, 3.25}, {-10.5, 3.25}})
            slab.vertices.push_back({-1.5 + p.first * c - p.second * s, 2.5 + p.first * s + p.second * c});
    }
    std::vector<Case> cases = {
        {{"circle", "0.0937", "--at", "0.0125", "-0.031"}, {disk(1.25, -3.1, 9.37)}},
        {{"annulus", "0.123", "0.057", "--at", "-0.004", "0.0062"},
         {disk(-0.4, 0.62, 12.3), disk(-0.4, 0.62, 5.7, true)}},
        {{"rectangle", "0.21", "0.065", "--at", "-0.015", "0.025", "--angle", "30"}, {slab}},
        {{"polygon", "5", "0.111", "--angle", "17", "--at", "0.003", "0.007"},
         {polygon(5, 11.1, 17 * pi / 180, 0.3, 0.7)}},
        {{"hexagons", "1", "0.06", "0.005", "--at", "0.01", "-0.02"}, segments},
        {{"spider", "3", "0.018", "--angle", "20", "--at", "0.02", "-0.01"}, spider(3, 0.9, 20, 2, -1)},
        // Many pieces, or many sides, to a row.
        {{"spider", "12", "0.005", "--angle", "7", "--at", "-0.013", "0.021"},
         spider(12, 0.25, 7, -1.3, 2.1)},
        {{"polygon", "40", "0.123", "--angle", "4", "--at", "-0.011", "0.006"},
         {polygon(40, 12.3, 4 * pi / 180, -1.1, 0.6)}},
        {{"hexagons", "1", "0.07", "0.004", "--angle", "11", "--at", "-0.007", "0.013"}, ring},
    };
    for (const Case &c : cases) {
        std::string what = c.args[0];
        TestField out = transmission(n, n * step, c.args);
        ASSERT_EQ(out.re.size(), (size_t)n * n) << what;
        int partial = 0;
        for (int i = 1; i <= n; i++)
            for (int j = 1; j <= n; j++) {
                double want = reference_share(c.shape, j - 17 - 0.5, i - 17 - 0.5);
                EXPECT_NEAR(out.r(i, j), want, 2e-5) << what << " at " << i << ", " << j;
                EXPECT_EQ(out.m(i, j), 0) << what;
                if (out.r(i, j) > 0 && out.r(i, j) < 1) partial++;
            }
        EXPECT_GT(partial, 20) << what << ": the edge crosses cells";
        // With --hard, each point passes whole when its centre is inside.
        std::vector<std::string> hard = c.args;
        hard.push_back("--hard");
        TestField points = transmission(n, n * step, hard);
        for (int i = 1; i <= n; i++)
            for (int j = 1; j <= n; j++) {
                int want = reference_holds(c.shape, j - 17, i - 17);
                if (want >= 0) {
                    EXPECT_EQ(points.r(i, j), want) << what << " --hard at " << i << ", " << j;
                }
            }
    }
}

// Sizes, centres and angles where no edge falls on a cell boundary: the
// transmissions times step^2 add up to the closed-form area.
TEST(Aperture, TransmissionsAddUpToTheArea) {
    const double s3 = std::sqrt(3.0);
    struct Case {
        std::vector<std::string> args;
        double area;  // in steps^2, step 1e-3 on a 128 x 128 grid
    } cases[] = {
        {{"circle", "0.0163", "--at", "0.00327", "-0.0051"}, pi * 16.3 * 16.3},
        {{"circle", "0.0001"}, pi * 0.01},  // within one cell
        {{"circle", "0.05", "--at", "0.0005", "0.0005"}, pi * 2500},
        {{"annulus", "0.0405", "0.01225", "--at", "0.0003", "0.0007"},
         pi * (40.5 * 40.5 - 12.25 * 12.25)},
        {{"rectangle", "0.0333", "0.0127"}, 33.3 * 12.7},
        {{"rectangle", "0.0333", "0.0127", "--angle", "30", "--at", "0.0011", "0.0022"}, 33.3 * 12.7},
        {{"rectangle", "0.0333", "0.0127", "--angle", "45"}, 33.3 * 12.7},
        {{"rectangle", "0.0333", "0.0127", "--angle", "-90"}, 33.3 * 12.7},
        {{"polygon", "3", "0.0302", "--angle", "11"}, 1.5 * 30.2 * 30.2 * std::sin(2 * pi / 3)},
        {{"polygon", "7", "0.0502", "--angle", "11"}, 3.5 * 50.2 * 50.2 * std::sin(2 * pi / 7)},
        {{"polygon", "500", "0.0402"}, 250 * 40.2 * 40.2 * std::sin(2 * pi / 500)},
        {{"hexagons", "0", "0.02", "0"}, s3 / 2 * 400},
        {{"hexagons", "2", "0.01", "0.0015", "--angle", "7", "--at", "0.003", "0.004"},
         19 * s3 / 2 * 8.5 * 8.5},
        // Vanes to the grid's border, which runs from -64.5 to 63.5 steps.
        {{"spider", "4", "0.0033"}, 2 * 3.3 * 128 - 3.3 * 3.3},
        {{"spider", "2", "0.0033", "--at", "0", "0.0101"}, 3.3 * 128},
        {{"spider", "1", "0.0033"}, 3.3 * 63.5},
        {{"spider", "1", "0.0033", "--angle", "180"}, 3.3 * 64.5},
        // A slit far longer than the grid, across it at 30 degrees: its
        // width must not drown in the digits of its far corners.
        {{"rectangle", "1e14", "0.0127", "--angle", "30"}, 128 * 12.7 / std::cos(pi / 6)},
        {{"rectangle", "1e300", "0.0127", "--angle", "-30"}, 128 * 12.7 / std::cos(pi / 6)},
    };
    for (const Case &c : cases) {
        TestField out = transmission(128, 0.128, c.args);
        double sum = 0;
        for (double t : out.re) sum += t;
        EXPECT_NEAR(sum, c.area, 1e-9 * c.area) << c.args[0] << " " << c.args[1];
        // An opaque screen of the same shape passes the rest.
        std::vector<std::string> stop = c.args;
        stop.push_back("--stop");
        TestField rest = transmission(128, 0.128, stop);
        for (size_t k = 0; k < out.re.size(); k++)
            EXPECT_NEAR(out.re[k] + rest.re[k], 1, 1e-15) << c.args[0];
    }
}

// Cells wholly inside pass their values bit for bit, cells wholly outside
// become 0, NaN included; the header passes unchanged.
TEST(Aperture, WholeCellsPassOrStopExactly) {
    TestField in = make_field(16, 16, 5e-7);
    in.int1 = 7, in.double2 = -2.5, in.double3 = 1e100;
    for (size_t k = 0; k < in.re.size(); k++)
        in.re[k] = 0.1 + k, in.im[k] = k % 5 == 0 ? std::nan("") : -0.3 * k;
    RunResult r = run_program("aperture", {"rectangle", "6", "4", "--at", "0.5", "0.5"}, encode(in));
    ASSERT_EQ(r.status, 0) << r.err;
    TestField out = decode(r.out);
    expect_same_header(out, in);
    // x of column j is j - 9: the rectangle covers x from -2.5 to 3.5 and
    // y from -1.5 to 2.5, edges on cell boundaries.
    for (int i = 1; i <= 16; i++)
        for (int j = 1; j <= 16; j++) {
            bool inside = j - 9 >= -2 && j - 9 <= 3 && i - 9 >= -1 && i - 9 <= 2;
            if (inside) {
                EXPECT_EQ(std::memcmp(&out.r(i, j), &in.r(i, j), 8), 0);
                EXPECT_EQ(std::memcmp(&out.m(i, j), &in.m(i, j), 8), 0);
            } else {
                EXPECT_EQ(out.r(i, j), 0) << i << ", " << j;
                EXPECT_EQ(out.m(i, j), 0) << i << ", " << j;
            }
        }
}

// A shape far larger than the grid, its sides beyond the range of doubles
// once measured in grid steps, holds every cell whole.
TEST(Aperture, ShapesFarBeyondTheGridHoldEveryCell) {
    TestField in = uniform_field(4, 0.5, -0.25, 1e-10);
    const std::vector<std::vector<std::string>> shapes = {
        {"circle", "1e300"},
        {"annulus", "1e300", "1e-9", "--at", "1e299", "0"},
        {"rectangle", "1e300", "1e300", "--angle", "33"},
        {"polygon", "6", "1e300"},   {"hexagons", "1", "1e300", "0"},
        {"spider", "3", "1e300"},    {"polygon", "5", "1e300", "--at", "1e299", "0"},
    };
    for (const auto &shape : shapes)
        for (const char *mode : {"", "--hard", "--stop"}) {
            std::vector<std::string> args = shape;
            if (*mode) args.push_back(mode);
            RunResult r = run_program("aperture", args, encode(in));
            ASSERT_EQ(r.status, 0) << args[0] << " " << mode << ": " << r.err;
            bool stop = std::string(mode) == "--stop";
            EXPECT_TRUE(stop ? decode(r.out).re == make_field(4, 1e-10).re : r.out == encode(in))
                << args[0] << " " << mode;
        }
}

// A small shape moved far from the grid, where its moved corners round
// onto one another, still misses every cell.
TEST(Aperture, SmallShapesFarFromTheGridMissEveryCell) {
    for (const char *d : {"1e16", "1e300"})
        for (const auto &shape : std::vector<std::vector<std::string>>{
                 {"rectangle", "0.3", "0.3"}, {"polygon", "6", "0.3"},
                 {"hexagons", "1", "0.1", "0"}, {"rectangle", "0.3", "0.3", "--angle", "20"}}) {
            std::vector<std::string> args = shape;
            args.insert(args.end(), {"--at", d, std::string("-") + d});
            TestField out = transmission(4, 1, args);
            EXPECT_EQ(out.re, make_field(4).re) << shape[0] << " at " << d;
        }
}

// --hard keeps or blocks each point by its centre as the programs of hard
// edges do: the same stream byte for byte.
TEST(Aperture, HardEdgesAreThoseOfTheHoleAndStopPrograms) {
    TestField in = make_field(64, 0.064, 1e-6);
    for (size_t k = 0; k < in.re.size(); k++) in.re[k] = 1 + 0.01 * k, in.im[k] = -0.5;
    std::string field = encode(in);
    struct Case {
        std::string aperture, peer;
    } cases[] = {
        {"aperture circle 0.0123 --at 0.0021 -0.0042 --hard", "round_hole 0.0123 0.0021 -0.0042"},
        {"aperture circle 0.004 --hard", "round_hole 0.004"},  // points on the edge
        {"aperture circle 0.0123 --hard --stop --at 0.001 0", "round_stop 0.0123 0.001"},
        {"aperture annulus 0.02 0.008 --hard --angle 33", "round_hole 0.02 | round_stop 0.008"},
        {"aperture rectangle 0.0217 0.0093 --at 0.0031 -0.0017 --hard",
         "box_hole 0.0217 0.0093 0.0031 -0.0017"},
        {"aperture rectangle 0.01 0.006 --hard", "box_hole 0.01 0.006"},  // points on edges
        {"aperture rectangle 0.0217 0.0093 --stop --hard", "box_stop 0.0217 0.0093"},
        {"aperture rectangle 0.0217 0.0093 --at 0.0031 -0.0017 --angle 30 --hard",
         "box_hole 0.0217 0.0093 0.0031 -0.0017 30"},
    };
    for (const Case &c : cases) {
        RunResult a = run_shell(c.aperture, field), b = run_shell(c.peer, field);
        ASSERT_EQ(a.status, 0) << c.aperture << ": " << a.err;
        ASSERT_EQ(b.status, 0) << c.peer << ": " << b.err;
        EXPECT_TRUE(a.out == b.out) << c.aperture << " against " << c.peer;
    }
}

// The far field of a grey disk: its Fourier sum over the cells against
// the transform of the continuous disk, 2 pi R^2 J1(kR) / (kR), over the
// transform of one cell, sinc(kx / 2) sinc(ky / 2), which the sum over
// cell centres leaves out. The hard disk of the same radius misses it by
// several times more.
TEST(Aperture, FarFieldOfTheGreyDiskIsThatOfTheContinuousDisk) {
    const int n = 128;
    const double R = 20.37, dx = 0.31, dy = -0.44;  // in steps
    auto sum = [&](TestField &t, double kx, double ky, double *re, double *im) {
        *re = *im = 0;
        for (int i = 1; i <= n; i++)
            for (int j = 1; j <= n; j++) {
                double ph = -(kx * (j - n / 2 - 1) + ky * (i - n / 2 - 1));
                *re += t.r(i, j) * std::cos(ph), *im += t.r(i, j) * std::sin(ph);
            }
    };
    std::vector<std::string> args = {"circle", "20.37", "--at", "0.31", "-0.44"};
    TestField grey = transmission(n, n, args);
    args.push_back("--hard");
    TestField hard = transmission(n, n, args);
    for (auto k : std::vector<std::pair<double, double>>{{0.05, 0}, {0.1, 0.07}, {0.2, -0.1}, {0, 0.31}}) {
        double kr = std::hypot(k.first, k.second) * R;
        auto sinc = [](double u) { return u == 0 ? 1 : std::sin(u) / u; };
        double amp = 2 * pi * R * R * std::cyl_bessel_j(1.0, kr) / kr /
                     (sinc(k.first / 2) * sinc(k.second / 2));
        double ph = -(k.first * dx + k.second * dy);
        double wre = amp * std::cos(ph), wim = amp * std::sin(ph);
        double gre, gim, hre, him;
        sum(grey, k.first, k.second, &gre, &gim);
        sum(hard, k.first, k.second, &hre, &him);
        double grey_error = std::hypot(gre - wre, gim - wim);
        double hard_error = std::hypot(hre - wre, him - wim);
        // Measured: grey 1.8e-4 to 5.1e-4 of the peak, hard 1.7e-3 to 3.5e-3.
        EXPECT_LT(grey_error, 1e-3 * pi * R * R) << k.first << ", " << k.second;
        EXPECT_LT(3 * grey_error, hard_error) << k.first << ", " << k.second;
    }
}

TEST(Aperture, RefusesWhatDescribesNoShape) {
    std::string field = encode(uniform_field(8, 1));
    const std::string usage = "\naperture filters the field through";
    const std::vector<std::vector<std::string>> usage_cases = {
        {"circle"},                      // a parameter missing
        {"square", "1"},                 // no such shape
        {"circle", "x"},                 // a number that does not convert
        {"polygon", "x", "1"},           // nor an integer
        {"circle", "1", "--at", "1"},    // a shift needs two numbers
        {"circle", "1", "--angle"},
        {"circle", "1", "2"},            // one parameter too many
        {"circle", "1", "--stop", "--stop"},
        {"circle", "1", "--soft"},
    };
    for (const auto &args : usage_cases) {
        RunResult r = run_program("aperture", args, field);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err.compare(0, usage.size(), usage), 0) << args[0] << ": " << r.err;
    }
    struct Refusal {
        std::vector<std::string> args;
        const char *line;
    } refusals[] = {
        {{"circle", "-1"}, "aperture: the radius R must not be negative\n"},
        {{"annulus", "1", "2"}, "aperture: the radii must satisfy R_OUT >= R_IN >= 0\n"},
        {{"annulus", "1", "-0.5"}, "aperture: the radii must satisfy R_OUT >= R_IN >= 0\n"},
        {{"rectangle", "1", "-2"}, "aperture: the sides X and Y must not be negative\n"},
        {{"polygon", "2", "1"}, "aperture: the number of sides K must be from 3 to 10000\n"},
        {{"polygon", "5", "-1"}, "aperture: the circumradius R must not be negative\n"},
        {{"hexagons", "-1", "1", "0"}, "aperture: the number of rings K must be from 0 to 100\n"},
        {{"hexagons", "1", "1", "2"},
         "aperture: the pitch must be above 0 and the gap from 0 to the pitch\n"},
        {{"hexagons", "1", "0", "0"},
         "aperture: the pitch must be above 0 and the gap from 0 to the pitch\n"},
        {{"spider", "0", "1"}, "aperture: the number of vanes K must be from 1 to 1000\n"},
        {{"spider", "3", "-1"}, "aperture: the vane width WIDTH must not be negative\n"},
    };
    for (const Refusal &c : refusals) {
        RunResult r = run_program("aperture", c.args, field);
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.out, "") << c.line;
        EXPECT_EQ(r.err, c.line);
    }
    TestField bad = uniform_field(8, 1);
    for (double size : {0.0, -1.0, (double)INFINITY, (double)NAN}) {
        bad.size = size;
        expect_refused(run_program("aperture", {"circle", "1"}, encode(bad)),
                       "aperture: the grid size FIELD.size must be a finite number above 0\n",
                       std::to_string(size));
    }
}
