// The lossless beam splitter and the incoherent merger: values worked by
// hand, the power of every point kept, two splitters making a balanced
// interferometer, the headers of the two outputs, and every refusal with
// nothing on standard output and no file left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "runner.h"

static TestField random_field(int n, unsigned seed) {
    TestField f = make_field(n, 0.02, 6.3e-7);
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (size_t k = 0; k < f.re.size(); k++) f.re[k] = u(gen), f.im[k] = u(gen);
    return f;
}

// Runs beam_splitter R e2.fld out.fld with E1 on standard input; *second
// receives OUT.
static TestField split(const std::string &R, const TestField &e1, const TestField &e2,
                       TestField *second) {
    write_file(scratch_path("e2.fld"), encode(e2));
    RunResult r = run_program("beam_splitter", {R, "e2.fld", "out.fld"}, encode(e1));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    *second = decode(read_file(scratch_path("out.fld")));
    return decode(r.out);
}

TEST(BeamSplitter, ValuesWorkedByHand) {
    // R = 0.36: sqrt(1 - R) = 0.8, sqrt(R) = 0.6; out1 = 0.8 E1 + 0.6 i E2,
    // out2 = 0.6 i E1 + 0.8 E2.
    TestField e1 = make_field(2), e2 = make_field(2);
    double in1[4][2] = {{1, 0}, {0, 1}, {1, 0}, {2, -1}};
    double in2[4][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5, 3}};
    double out1[4][2] = {{0.8, 0}, {0, 1.4}, {0.2, 0}, {1.6 - 1.8, -0.8 + 0.3}};
    double out2[4][2] = {{0, 0.6}, {0.2, 0}, {0, 1.4}, {0.6 + 0.4, 1.2 + 2.4}};
    for (int k = 0; k < 4; k++) {
        e1.re[k] = in1[k][0], e1.im[k] = in1[k][1];
        e2.re[k] = in2[k][0], e2.im[k] = in2[k][1];
    }
    TestField o2;
    TestField o1 = split("0.36", e1, e2, &o2);
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(o1.re[k], out1[k][0], 1e-15) << k;
        EXPECT_NEAR(o1.im[k], out1[k][1], 1e-15) << k;
        EXPECT_NEAR(o2.re[k], out2[k][0], 1e-15) << k;
        EXPECT_NEAR(o2.im[k], out2[k][1], 1e-15) << k;
    }
    // R = 0 passes both beams straight on, R = 1 swaps them with a
    // quarter-wave: out1 = i E2, out2 = i E1.
    o1 = split("0", e1, e2, &o2);
    EXPECT_EQ(o1.re, e1.re);
    EXPECT_EQ(o1.im, e1.im);
    EXPECT_EQ(o2.re, e2.re);
    EXPECT_EQ(o2.im, e2.im);
    o1 = split("1", e1, e2, &o2);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(o1.re[k], -e2.im[k]); EXPECT_EQ(o1.im[k], e2.re[k]);
        EXPECT_EQ(o2.re[k], -e1.im[k]); EXPECT_EQ(o2.im[k], e1.re[k]);
    }
}

TEST(BeamSplitter, KeepsThePowerOfEveryPoint) {
    TestField e1 = random_field(16, 1), e2 = random_field(16, 2);
    for (const char *R : {"0", "0.01", "0.25", "0.5", "0.7071", "0.99", "1"}) {
        TestField o2;
        TestField o1 = split(R, e1, e2, &o2);
        for (size_t k = 0; k < e1.re.size(); k++) {
            double in = e1.re[k] * e1.re[k] + e1.im[k] * e1.im[k] +
                        e2.re[k] * e2.re[k] + e2.im[k] * e2.im[k];
            double out = o1.re[k] * o1.re[k] + o1.im[k] * o1.im[k] +
                         o2.re[k] * o2.re[k] + o2.im[k] * o2.im[k];
            EXPECT_NEAR(out, in, 1e-15 * in) << R << " at " << k;
        }
    }
}

// A beam split at 50 %, then the two arms, equal, brought together again at
// 50 %: all the light leaves by the second port, as i E1, none by the first.
TEST(BeamSplitter, TwoSplittersMakeABalancedInterferometer) {
    TestField e1 = random_field(8, 3);
    write_file(scratch_path("dark.fld"), encode(make_field(8, 0.02, 6.3e-7)));
    RunResult r = run_shell("beam_splitter 0.5 dark.fld arm.fld | "
                            "beam_splitter 0.5 arm.fld arm.fld", encode(e1));
    ASSERT_EQ(r.status, 0) << r.err;
    TestField o1 = decode(r.out), o2 = decode(read_file(scratch_path("arm.fld")));
    for (size_t k = 0; k < e1.re.size(); k++) {
        EXPECT_NEAR(o1.re[k], 0, 1e-15) << k;
        EXPECT_NEAR(o1.im[k], 0, 1e-15) << k;
        EXPECT_NEAR(o2.re[k], -e1.im[k], 1e-15) << k;
        EXPECT_NEAR(o2.im[k], e1.re[k], 1e-15) << k;
    }
}

// OUT filled block by block beside IN, OUT that is IN itself, and OUT on
// a pipe (both written after IN is read whole): the same bytes.
TEST(BeamSplitter, EveryWayOfWritingOutGivesTheSameBytes) {
    TestField e1 = random_field(400, 11), e2 = random_field(400, 12);
    e2.int2 = 5;
    std::string in = encode(e1);
    write_file(scratch_path("in.fld"), in);
    write_file(scratch_path("e2.fld"), encode(e2));
    RunResult beside = run_program("beam_splitter", {"0.3", "e2.fld", "out.fld"}, in);
    ASSERT_EQ(beside.status, 0) << beside.err;
    std::string out = read_file(scratch_path("out.fld"));
    ASSERT_EQ(out.size(), in.size());
    RunResult same = run_program("beam_splitter", {"0.3", "e2.fld", "e2.fld"}, in);
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_TRUE(same.out == beside.out);
    EXPECT_TRUE(read_file(scratch_path("e2.fld")) == out);
    write_file(scratch_path("e2.fld"), encode(e2));
    RunResult piped = run_shell("mkfifo pipe && { cat pipe > piped.fld & "
                                "beam_splitter 0.3 e2.fld pipe < in.fld > first.fld; "
                                "s=$?; wait; exit $s; }");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(read_file(scratch_path("first.fld")) == beside.out);
    EXPECT_TRUE(read_file(scratch_path("piped.fld")) == out);
}

TEST(BeamSplitter, EachOutputKeepsTheHeaderOfItsBeam) {
    TestField e1 = random_field(4, 4), e2 = random_field(4, 5);
    e1.int1 = 7, e1.double2 = 1.5, e1.double1 = 0.25;
    e2.int1 = 9, e2.int3 = -2, e2.double3 = -3, e2.double1 = 0.25;
    TestField o2;
    TestField o1 = split("0.3", e1, e2, &o2);
    expect_same_header(o1, e1);
    expect_same_header(o2, e2);
}

TEST(BeamSplitter, RefusalsLeaveNoOutputAndNoFile) {
    TestField e1 = random_field(4, 6);
    std::string in = encode(e1);
    write_file(scratch_path("e2.fld"), encode(random_field(4, 7)));
    for (const char *R : {"-0.01", "1.01", "-1e-300"}) {
        RunResult r = run_program("beam_splitter", {R, "e2.fld", "out.fld"}, in);
        expect_refused(r, "beam_splitter: the reflectance R must lie between 0 and 1\n", R);
        EXPECT_FALSE(file_exists(scratch_path("out.fld"))) << R;
    }
    RunResult usage = run_program("beam_splitter", {"half", "e2.fld", "out.fld"}, in);
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out, "");
    EXPECT_NE(usage.err.find("USAGE: beam_splitter R IN OUT"), std::string::npos);

    struct Mismatch {
        TestField other;
        const char *start;
    };
    TestField n8 = random_field(8, 8), wide = e1, blue = e1, curved = e1;
    wide.size = std::nextafter(e1.size, 1.0);
    blue.lambda = 4.5e-7;
    curved.double1 = 0.5;
    Mismatch cases[] = {
        {n8, "beam_splitter: the field in e2.fld has 8 points per side, the field on standard input 4\n"},
        {wide, "beam_splitter: the field in e2.fld has the size 0.020000000000000004, the field on standard input 0.02\n"},
        {blue, "beam_splitter: the field in e2.fld has the wavelength 4.4999999999999998e-07, the field on standard input 6.3e-07\n"},
        {curved, "beam_splitter: the field in e2.fld has the coordinate word 0.5, the field on standard input 0\n"},
    };
    for (const Mismatch &m : cases) {
        write_file(scratch_path("e2.fld"), encode(m.other));
        RunResult r = run_program("beam_splitter", {"0.5", "e2.fld", "out.fld"}, in);
        expect_refused(r, m.start, m.start);
        EXPECT_EQ(r.err, m.start);
        EXPECT_FALSE(file_exists(scratch_path("out.fld")));
    }
    write_file(scratch_path("e2.fld"), encode(e1).substr(0, 56 + 16 * 16 - 8));
    expect_refused(run_program("beam_splitter", {"0.5", "e2.fld", "out.fld"}, in),
                   "beam_splitter: e2.fld ends within FIELD.imaginary\n", "cut short");
    expect_refused(run_program("beam_splitter", {"0.5", "none.fld", "out.fld"}, in),
                   "beam_splitter: cannot open none.fld: No such file or directory\n");
    write_file(scratch_path("empty.fld"), "");
    expect_refused(run_program("beam_splitter", {"0.5", "empty.fld", "out.fld"}, in),
                   "beam_splitter: empty.fld is empty, not a field stream\n");
    expect_refused(run_program("beam_splitter", {"0.5", ".", "out.fld"}, in),
                   "beam_splitter: . is a directory, not a field stream\n");
    EXPECT_FALSE(file_exists(scratch_path("out.fld")));
    // OUT that cannot take the field: nothing on standard output, and an
    // OUT already there stays as it was.
    write_file(scratch_path("e2.fld"), encode(random_field(4, 9)));
    expect_refused(run_program("beam_splitter", {"0.5", "e2.fld", "/dev/full"}, in),
                   "beam_splitter Error while writing FIELD.", "/dev/full");
    expect_refused(run_program("beam_splitter", {"0.5", "e2.fld", "no/such/dir.fld"}, in),
                   "beam_splitter: cannot open no/such/dir.fld for writing: ");
    write_file(scratch_path("old.fld"), "old");
    expect_refused(run_program("beam_splitter", {"0.5", "none.fld", "old.fld"}, in),
                   "beam_splitter: cannot open none.fld");
    EXPECT_EQ(read_file(scratch_path("old.fld")), "old");
    // Finite beams that mix past the largest double (1.7e308 (1 + 1) /
    // sqrt(2)), written to a fresh file and to IN itself: refused, and OUT
    // is not left behind.
    TestField strong = uniform_field(2, 1.7e308, 0), weak = uniform_field(2, 0, -1.7e308);
    write_file(scratch_path("strong.fld"), encode(weak));
    for (const char *out : {"mixed.fld", "strong.fld"}) {
        expect_refused(run_program("beam_splitter", {"0.5", "strong.fld", out}, encode(strong)),
                       "beam_splitter: the mixed amplitudes are beyond the range of doubles\n", out);
        EXPECT_FALSE(file_exists(scratch_path("mixed.fld")));
    }
}

TEST(PowerMerge, AmplitudeOfTheSummedIntensitiesWithPhaseZero) {
    TestField e1 = make_field(2), e2 = make_field(2);
    e1.int1 = 7, e2.int1 = 9, e2.double2 = -1, e2.double3 = 2;
    double in1[4][2] = {{3, 0}, {0, -1}, {1e200, 1e200}, {1e-200, 0}};
    double in2[4][2] = {{0, 4}, {0, 0}, {1e200, -1e200}, {0, 1e-200}};
    double want[4] = {5, 1, 2e200, std::sqrt(2.0) * 1e-200};
    for (int k = 0; k < 4; k++) {
        e1.re[k] = in1[k][0], e1.im[k] = in1[k][1];
        e2.re[k] = in2[k][0], e2.im[k] = in2[k][1];
    }
    write_file(scratch_path("e2.fld"), encode(e2));
    RunResult r = run_program("power_merge", {"e2.fld"}, encode(e1));
    ASSERT_EQ(r.status, 0) << r.err;
    TestField out = decode(r.out);
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(out.re[k], want[k], 1e-15 * want[k]) << k;
        EXPECT_EQ(out.im[k], 0) << k;
    }
    // The grid words of standard input, the spare words of F, as the
    // coherent merger leaves them.
    EXPECT_EQ(out.int1, 9);
    EXPECT_EQ(out.double2, -1);
    EXPECT_EQ(out.double3, 2);
    EXPECT_EQ(out.size, e1.size);

    // Merged again with a third beam, the intensities keep adding.
    write_file(scratch_path("sum.fld"), r.out);
    RunResult again = run_program("power_merge", {"sum.fld"}, encode(e1));
    TestField three = decode(again.out);
    EXPECT_NEAR(three.re[0], std::sqrt(9.0 + 25), 1e-14);
}

// Wavelengths may differ (a sum over wavelengths is what the merger is
// for); grid dimension, size and coordinate word may not.
TEST(PowerMerge, TakesAnyWavelengthButNotAnotherGrid) {
    TestField e1 = random_field(4, 10);
    TestField blue = e1, curved = e1;
    blue.lambda = 4.5e-7;
    curved.double1 = 0.5;
    write_file(scratch_path("e2.fld"), encode(blue));
    RunResult r = run_program("power_merge", {"e2.fld"}, encode(e1));
    ASSERT_EQ(r.status, 0) << r.err;
    TestField out = decode(r.out);
    EXPECT_EQ(out.lambda, e1.lambda);
    EXPECT_NEAR(out.re[3], std::sqrt(2.0) * std::hypot(e1.re[3], e1.im[3]), 1e-15);
    write_file(scratch_path("e2.fld"), encode(curved));
    expect_refused(run_program("power_merge", {"e2.fld"}, encode(e1)),
                   "power_merge: the field in e2.fld has the coordinate word 0.5, the "
                   "field on standard input 0\n");
    write_file(scratch_path("e2.fld"), "");
    expect_refused(run_program("power_merge", {"e2.fld"}, encode(e1)),
                   "power_merge: e2.fld is empty, not a field stream\n");
    // Two finite beams whose intensities add up past the largest double
    // (|E|^2 = 2 * 1.7e308^2 each): no amplitude to write.
    TestField strong = uniform_field(4, 1.7e308, 1.7e308);
    write_file(scratch_path("e2.fld"), encode(strong));
    expect_refused(run_program("power_merge", {"e2.fld"}, encode(strong)),
                   "power_merge: the amplitude sqrt(|F1|^2 + |F|^2) at point 1 of the grid is "
                   "beyond the range of doubles\n");
}
