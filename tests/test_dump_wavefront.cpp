// dump_wavefront: the phase at the corner point of each block, its own phase
// routine on the axes, and the threshold of a thinned grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "runner.h"

static const char *USAGE =
    "\ndump_wavefront writes phase of the field  into file F\n\n"
    "USAGE: dump_wavefront F [N], where F is the filename,\n\n"
    "optional parameter N is the number of points in the grid, \n"
    "N=64 if omitted in command line\n\n"
    "The phase can be plotted with gnuplot splot command\n\n";

static std::string e(double v) {
    char b[64];
    snprintf(b, sizeof b, "%e\n", v);
    return b;
}

static std::string table(const std::string &arg, TestField &f) {
    std::vector<std::string> args = {"t"};
    if (!arg.empty()) args.push_back(arg);
    std::string in = encode(f);
    RunResult r = run_program("dump_wavefront", args, in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, in) << "field passed on unchanged";
    return read_file(scratch_path("t"));
}

TEST(DumpWavefront, PhaseOfSinglePoints) {
    const double pi = 3.14159265358979323846;
    const struct {
        double re, im, phase;
    } cases[] = {
        {1, 1, pi / 4},
        {-1, 1, 3 * pi / 4},
        {-1, -1, -3 * pi / 4},
        {2, -1e-3, std::atan2(-1e-3, 2.0)},
        {-1, 0.0, pi},
        {-1, -0.0, -pi},  // the sign of a zero imaginary part counts
        {0.0, 0.0, 1.570796327},
        {-0.0, 0.0, 1.570796327},
        {0.0, 5, 1.570796327},
        {0.0, -5, 4.712388981},  // not -pi/2
        {-0.0, -1e-300, 4.712388981},
        {1e-300, -1, std::atan2(-1.0, 1e-300)},  // tiny but not zero
    };
    for (const auto &c : cases) {
        TestField f = make_field(1);
        f.re[0] = c.re, f.im[0] = c.im;
        EXPECT_EQ(table("", f), e(c.phase) + "\n") << c.re << " " << c.im;
    }
}

TEST(DumpWavefront, FullGridHasNoThreshold) {
    // Step 1: every point, dark ones included, in the order of the arrays.
    TestField f = make_field(3);
    f.r(1, 1) = 1e6;
    f.r(2, 3) = 1e-9, f.m(2, 3) = 1e-9;
    f.r(3, 2) = -1e-9;
    std::string q = e(1.570796327);
    std::string expect = e(0) + q + q + "\n" + q + q + e(std::atan2(1, 1)) +
                         "\n" + q + e(std::atan2(0.0, -1.0)) + q + "\n";
    EXPECT_EQ(table("3", f), expect);
    EXPECT_EQ(table("", f), expect);  // 64 clamped to 3
}

TEST(DumpWavefront, ThresholdOnThinnedGrid) {
    // M = 4, N = 2: s = 2, corner points (1,1), (1,3), (3,1), (3,3).
    // I_max = 10^6 from (1,1): the threshold is 1000 exactly.
    TestField f = make_field(4);
    f.r(1, 1) = -1000;                 // 10^6, phase pi
    f.r(1, 3) = 30, f.m(1, 3) = 10;    // 1000 = threshold: written as 0
    f.r(3, 1) = 30, f.m(3, 1) = 11;    // 1021: its phase
    f.r(3, 3) = 0, f.m(3, 3) = -40;    // 1600, on the axis: 4.712388981
    f.r(2, 2) = 1e9;                   // between corners: not a reference
    EXPECT_EQ(table("2", f), e(std::atan2(0.0, -1000.0)) + e(0) + "\n" +
                                 e(std::atan2(11.0, 30.0)) + e(4.712388981) + "\n");

    // A grid of zeros on a thinned grid: I_max is 0 and nothing exceeds it.
    TestField z = make_field(8);
    EXPECT_EQ(table("2", z), e(0) + e(0) + "\n" + e(0) + e(0) + "\n");
}

TEST(DumpWavefront, GridOfTheTable) {
    // M = 10, N = 3: s = 3, origins 1, 4, 7, 10 per axis.
    TestField f = make_field(10);
    for (int i = 1; i <= 10; i++)
        for (int j = 1; j <= 10; j++) f.r(i, j) = 1, f.m(i, j) = 0.1 * i + 0.01 * j;
    std::string expect;
    for (int i = 1; i <= 10; i += 3) {
        for (int j = 1; j <= 10; j += 3) expect += e(std::atan2(f.m(i, j), 1.0));
        expect += "\n";
    }
    EXPECT_EQ(table("3", f), expect);
}

TEST(DumpWavefront, RefusedArguments) {
    std::string in = encode(make_field(4));
    const std::vector<std::vector<std::string>> bad = {
        {}, {"t", "2", "3"}, {"t", "0"}, {"t", "x2"}};
    for (const auto &args : bad) {
        RunResult r = run_program("dump_wavefront", args, in);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, USAGE);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists(scratch_path("t")));
    }
}
