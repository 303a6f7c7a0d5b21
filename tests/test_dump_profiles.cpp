// dump_profiles: five columns through the grid centre, the coordinate step
// size/(M-1), and the phase routine with its range (0, 6.283185308].
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <string>

#include "runner.h"

static const char *USAGE =
    "\ndump_profiles  writes X and Y cross sections of intensity and phase "
    "distributions into file F\n"
    "USAGE: dump_profiles  F, where F is the output filename,\n\n"
    "first column   :    coordinate\n\n"
    "second column  :    intensity distribution along X coordinate,\n"
    "section through the grid center \n\n"
    "third column   :    intensity distribution along Y coordinate,\n"
    "section through the grid center\n\n"
    "fourth column  :    phase distribution along X coordinate, \n"
    "section through the grid centern\n\n"
    "    \n"
    "The distributions  can be plotted with gnuplot plot command\n\n";

static std::string line(double a, double b, double c, double d, double e) {
    char buf[160];
    snprintf(buf, sizeof buf, " %e %e %e %e %e\n", a, b, c, d, e);
    return buf;
}

static std::string profiles(TestField &f) {
    std::string in = encode(f);
    RunResult r = run_program("dump_profiles", {"t"}, in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, in) << "field passed on unchanged";
    return read_file(scratch_path("t"));
}

// A descriptor named as the file is written where it stands: what was
// written to it before stays (reopening the name would start a regular file
// behind it over).
TEST(DumpProfiles, TableOnADescriptorOfTheShell) {
    write_file(scratch_path("in.fld"), encode(uniform_field(2, 1)));
    RunResult r = run_shell("{ echo before >&3; dump_profiles /dev/fd/3 < in.fld > /dev/null; "
                            "echo after >&3; } 3> t; cat t");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 7), "before\n");
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "after\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
}

TEST(DumpProfiles, ColumnsThroughTheCentre) {
    // M = 5, size 1: c = 3, d = 0.25. The centre row carries amplitudes
    // 1..5 (real), the centre column i*(10..50); they meet at (3,3).
    TestField f = make_field(5, 1.0);
    for (int k = 1; k <= 5; k++) f.r(3, k) = k, f.m(k, 3) = 10 * k;
    f.r(1, 1) = 99;  // off both axes
    std::string expect;
    for (int k = 1; k <= 5; k++) {
        double x_re = k, x_im = k == 3 ? 30 : 0;
        double y_re = k == 3 ? 3 : 0, y_im = 10 * k;
        double x_phase = k == 3 ? std::atan(10.0) : 6.283185308;
        double y_phase = k == 3 ? std::atan(10.0) : 1.570796327;
        expect += line(0.25 * (k - 3), x_re * x_re + x_im * x_im,
                       y_re * y_re + y_im * y_im, x_phase, y_phase);
    }
    EXPECT_EQ(profiles(f), expect);
}

TEST(DumpProfiles, EvenGridCoordinates) {
    // M = 256: c = 129, coordinates -128 d ... 127 d with d = size/255.
    TestField f = make_field(256, 2.55);
    std::string t = profiles(f);
    std::vector<std::string> lines;
    for (size_t p = 0, q; (q = t.find('\n', p)) != std::string::npos; p = q + 1)
        lines.push_back(t.substr(p, q + 1 - p));
    ASSERT_EQ(lines.size(), 256u);
    double d = 2.55 / 255;
    EXPECT_EQ(lines[0], line(-128 * d, 0, 0, 4.712388981, 4.712388981));
    EXPECT_EQ(lines[128], line(0, 0, 0, 4.712388981, 4.712388981));
    EXPECT_EQ(lines[255], line(127 * d, 0, 0, 4.712388981, 4.712388981));
}

TEST(DumpProfiles, PhaseRoutine) {
    // One point, M = 1: coordinate 0 and both axes through it.
    const struct {
        double re, im, phase;
    } cases[] = {
        {1, 0, 6.283185308},             // positive real: never 0
        {2, 2, std::atan(1.0)},
        {2, -2, std::atan(-1.0) + 6.283185308},
        {-2, 2, std::atan(-1.0) + 3.141592654},
        {-2, -2, std::atan(1.0) + 3.141592654},
        {-2, 0, 3.141592654},
        {0, 3, 1.570796327},
        {0, -3, 4.712388981},
        {0, 0, 4.712388981},
        {9e-21, 1, 1.570796327},         // below 1e-20: counts as zero
        {-9e-21, -1, 4.712388981},
        {2e-20, 1, std::atan(1 / 2e-20)},
    };
    for (const auto &c : cases) {
        TestField f = make_field(1, 7.0);
        f.re[0] = c.re, f.im[0] = c.im;
        double I = c.re * c.re + c.im * c.im;
        EXPECT_EQ(profiles(f), line(0, I, I, c.phase, c.phase))
            << c.re << " " << c.im;
    }
}

TEST(DumpProfiles, RefusedArgumentCounts) {
    std::string in = encode(make_field(2));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, std::vector<std::string>{"t", "u"}}) {
        RunResult r = run_program("dump_profiles", args, in);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, USAGE);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists(scratch_path("t")));
    }
}
