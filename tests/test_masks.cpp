// The intensity and phase masks: values taken from a table in grid order,
// whatever its line structure, exactly N^2 of them, and every refusal with
// one line and nothing on standard output.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner.h"

static const char *power_usage =
    "\npower_mask filters the intensity through a mask given in a file F\n"
    "\nUSAGE: power_mask F, where F is the input filename,\nF contains "
    "intensity distribution written in gnuplot format\nThe number of values "
    "in F must be the same as the grid dimnsion\n\n";
static const char *phase_usage =
    "\nwavefront_mask filters the field through a phase mask given in a file F\n";
static const char *power_end = "power_mask: end of input file reached, exiting\n";
static const char *phase_end =
    "wavefront_mask: end of input file reached, exiting\n";
static const char *negative =
    "power_mask error: the transparency is negative, exiting\n";

// A field of distinct values and spare words that must pass unchanged.
static TestField sample(int n) {
    TestField f = make_field(n, 0.02, 6.3e-7);
    f.int1 = 7, f.int2 = -3, f.int3 = 11;
    f.double1 = 0.125, f.double2 = -2.5, f.double3 = 1e100;
    for (size_t k = 0; k < f.re.size(); k++) {
        f.re[k] = 1.0 + 0.5 * k;
        f.im[k] = -0.25 - k;
    }
    return f;
}

// The values in the table layout: one per line, an empty line after each
// row of n.
static std::string table(const std::vector<std::string> &v, int n) {
    std::string s;
    for (size_t k = 0; k < v.size(); k++) {
        s += v[k] + "\n";
        if ((k + 1) % n == 0) s += "\n";
    }
    return s;
}

static std::vector<std::string> repeat(const std::string &v, size_t count) {
    return std::vector<std::string>(count, v);
}

TEST(PowerMask, AmplitudeTimesSquareRootOfTransparency) {
    TestField in = sample(3);
    // Transparencies with exact square roots: clear, a quarter, opaque,
    // amplifying, and the rest.
    std::vector<std::string> t = {"1",      "0.25", "0",    "4",  "9",
                                  "0.0625", "16",   "2.25", "1e-4"};
    double root[] = {1, 0.5, 0, 2, 3, 0.25, 4, 1.5, 0.01};
    write_file(scratch_path("mask"), table(t, 3));
    RunResult r = run_program("power_mask", {"mask"}, encode(in));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    TestField out = decode(r.out);
    expect_same_header(out, in);
    for (int k = 0; k < 9; k++) {
        EXPECT_NEAR(out.re[k], in.re[k] * root[k], 1e-15 * std::fabs(in.re[k]))
            << k;
        EXPECT_NEAR(out.im[k], in.im[k] * root[k], 1e-15 * std::fabs(in.im[k]))
            << k;
        // The intensity goes with t, the phase stays.
        double i0 = in.re[k] * in.re[k] + in.im[k] * in.im[k];
        double i1 = out.re[k] * out.re[k] + out.im[k] * out.im[k];
        EXPECT_NEAR(i1, i0 * std::stod(t[k]), 1e-13 * i0) << k;
    }
    EXPECT_EQ(out.re[2], 0);
    EXPECT_EQ(out.im[2], 0);
}

TEST(PowerMask, ClearMaskKeepsTheFieldBitForBit) {
    TestField in = sample(4);
    write_file(scratch_path("ones"), table(repeat("1.000000e+00", 16), 4));
    RunResult r = run_program("power_mask", {"ones"}, encode(in));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, encode(in));
}

TEST(Masks, LineStructureCarriesNoMeaning) {
    // The same 16 values in the table layout, one per line, all on one
    // line, and in a mix of blanks, tabs, carriage returns and empty lines.
    std::vector<std::string> v;
    for (int k = 0; k < 16; k++)
        v.push_back(std::to_string(0.1 * (k + 1)) + (k % 3 ? "" : "e0"));
    v[5] = ".5", v[6] = "5.", v[7] = "+2.5E-1";
    std::string per_line, one_line, mixed;
    for (int k = 0; k < 16; k++) {
        per_line += v[k] + "\n";
        one_line += v[k] + " ";
        mixed += (k % 4 ? "\t " : "\r\n\n\n") + v[k];
    }
    TestField in = sample(4);
    for (const char *program : {"power_mask", "wavefront_mask"}) {
        std::string want;
        for (const std::string &text :
             {table(v, 4), per_line, one_line, mixed}) {
            write_file(scratch_path("m"), text);
            RunResult r = run_program(program, {"m"}, encode(in));
            ASSERT_EQ(r.status, 0) << program << ": " << r.err;
            if (want.empty()) want = r.out;
            EXPECT_EQ(r.out, want) << program << " on:\n" << text;
        }
        EXPECT_NE(want, encode(in)) << program << ": the mask was applied";
    }
}

TEST(Masks, ExactlyNSquaredValuesAreTaken) {
    TestField in = sample(3);
    for (const char *program : {"power_mask", "wavefront_mask"}) {
        bool power = std::string(program) == "power_mask";
        const char *end = power ? power_end : phase_end;
        // The value that leaves a point as it is.
        std::string same = power ? "1" : "0";
        struct Case {
            std::string text;
            bool passes;
        } cases[] = {
            {table(repeat(same, 8), 3), false},   // one value short
            {"", false},                          // empty file
            {"  \n\n\t\n", false},                // white space only
            {table(repeat(same, 14), 3), true},   // N^2 + 5
            {table(repeat(same, 9), 3) + "not a number, never read\n", true},
            {table(repeat(same, 9), 3) + "-1 1e400", true},
            // No line end after the last value.
            {power ? "1 1 1 1 1 1 1 1 1" : "0 0 0 0 0 0 0 0 0", true},
        };
        for (const Case &c : cases) {
            write_file(scratch_path("m"), c.text);
            RunResult r = run_program(program, {"m"}, encode(in));
            if (c.passes) {
                EXPECT_EQ(r.status, 0) << program << ": " << c.text;
                EXPECT_EQ(r.out, encode(in)) << program << ": " << c.text;
            } else {
                EXPECT_EQ(r.status, 1) << program << ": " << c.text;
                EXPECT_EQ(r.err, end) << program << ": " << c.text;
                EXPECT_EQ(r.out, "") << program << ": " << c.text;
            }
        }
    }
}

TEST(PowerMask, NegativeTransparencyAnywhereIsRefused) {
    TestField in = sample(3);
    for (int at : {0, 4, 8}) {
        std::vector<std::string> t = repeat("1", 9);
        t[at] = "-0.001";
        write_file(scratch_path("m"), table(t, 3));
        RunResult r = run_program("power_mask", {"m"}, encode(in));
        EXPECT_EQ(r.status, 1) << at;
        EXPECT_EQ(r.err, negative) << at;
        EXPECT_EQ(r.out, "") << at;
    }
    // A negative zero is a zero: accepted, and the points become zero.
    std::vector<std::string> t = repeat("1", 9);
    t[8] = "-0.0";
    write_file(scratch_path("m"), table(t, 3));
    RunResult r = run_program("power_mask", {"m"}, encode(in));
    ASSERT_EQ(r.status, 0) << r.err;
    TestField out = decode(r.out);
    EXPECT_EQ(out.re[8], 0);
    EXPECT_EQ(out.im[8], 0);
    EXPECT_EQ(out.re[7], in.re[7]);
}

TEST(Masks, TablesThatCannotBeUsedAreRefused) {
    TestField in = sample(2);
    struct Case {
        const char *text;  // nullptr: no such file
        const char *what;
    } cases[] = {
        {nullptr, "missing file"},
        {"1 1 abc 1", "text"},
        {"1 1 1x 1", "text glued to a number"},
        {"1 inf 1 1", "inf"},
        {"1 1 nan 1", "nan"},
        {"0x1p0 1 1 1", "hexadecimal"},
        {"1 1 1 1e400", "infinite"},
        {"1,1,1,1", "commas"},
    };
    for (const char *program : {"power_mask", "wavefront_mask"}) {
        for (const Case &c : cases) {
            std::string name = c.text ? "m" : "no such mask";
            if (c.text) write_file(scratch_path(name), c.text);
            RunResult r = run_program(program, {name}, encode(in));
            expect_refused(r, std::string(program) + ":", c.what);
        }
        // A folder opens but cannot be read.
        RunResult r = run_program(program, {"."}, encode(in));
        expect_refused(r, std::string(program) + ":", "folder");
    }
}

TEST(Masks, ArgumentCountAndFieldStreamComeFirst) {
    for (const auto &args : std::vector<std::vector<std::string>>{{}, {"a", "b"}}) {
        RunResult r = run_program("power_mask", args, encode(sample(2)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, power_usage);
        EXPECT_EQ(r.out, "");
        r = run_program("wavefront_mask", args, encode(sample(2)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, phase_usage);
        EXPECT_EQ(r.out, "");
    }
    // A broken stream is reported before the mask file is looked at.
    std::string cut = encode(sample(2)).substr(0, 70);
    for (const char *program : {"power_mask", "wavefront_mask"}) {
        RunResult r = run_program(program, {"no such mask"}, cut);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error while reading FIELD real\n") << program;
        EXPECT_EQ(r.out, "");
    }
}

TEST(WavefrontMask, TurnsThePhaseByTheTableValue) {
    TestField in = sample(2);
    const double pi = 3.14159265358979323846;
    // Zero, half a turn, a quarter turn and a quarter turn back.
    write_file(scratch_path("m"), table({"0", "3.14159265358979323846",
                                         "1.57079632679489661923",
                                         "-1.57079632679489661923"},
                                        2));
    RunResult r = run_program("wavefront_mask", {"m"}, encode(in));
    ASSERT_EQ(r.status, 0) << r.err;
    TestField out = decode(r.out);
    expect_same_header(out, in);
    double tol = 1e-14;
    EXPECT_EQ(out.re[0], in.re[0]);
    EXPECT_EQ(out.im[0], in.im[0]);
    EXPECT_NEAR(out.re[1], -in.re[1], tol);
    EXPECT_NEAR(out.im[1], -in.im[1], tol);
    // re + i im turned by a quarter: -im + i re; both parts come from the
    // old pair.
    EXPECT_NEAR(out.re[2], -in.im[2], tol);
    EXPECT_NEAR(out.im[2], in.re[2], tol);
    EXPECT_NEAR(out.re[3], in.im[3], tol);
    EXPECT_NEAR(out.im[3], -in.re[3], tol);

    // Any phase keeps the intensity: phases beyond a turn, and negative.
    TestField big = sample(3);
    std::vector<std::string> phases;
    for (int k = 0; k < 9; k++) phases.push_back(std::to_string(-20 + 5.3 * k));
    write_file(scratch_path("p"), table(phases, 3));
    r = run_program("wavefront_mask", {"p"}, encode(big));
    ASSERT_EQ(r.status, 0) << r.err;
    out = decode(r.out);
    for (int k = 0; k < 9; k++) {
        double i0 = big.re[k] * big.re[k] + big.im[k] * big.im[k];
        double i1 = out.re[k] * out.re[k] + out.im[k] * out.im[k];
        EXPECT_NEAR(i1, i0, 1e-13 * i0) << k;
        // The angle turned is the table's, modulo a full turn.
        double turned = std::atan2(out.im[k], out.re[k]) -
                        std::atan2(big.im[k], big.re[k]);
        double want = std::stod(phases[k]);
        double d = std::remainder(turned - want, 2 * pi);
        EXPECT_NEAR(d, 0, 1e-12) << k;
    }
}

TEST(Masks, SameFieldsAndFirstFailureForEveryThreadCount) {
    // A table of several megabytes, converted in pieces on the threads.
    const int n = 600;
    const size_t points = (size_t)n * n;
    TestField in = sample(n);
    write_file(scratch_path("in"), encode(in));
    std::vector<std::string> t(points);
    std::vector<double> tv(points);
    char buf[64];
    for (size_t k = 0; k < points; k++) {
        snprintf(buf, sizeof buf, "%e", (double)((k * 7919) % 10007) / 5003);
        t[k] = buf;
        tv[k] = strtod(buf, nullptr);
    }
    write_file(scratch_path("m"), table(t, n));
    TestField want = in;
    for (size_t k = 0; k < points; k++) {
        want.re[k] = sqrt(tv[k]) * in.re[k];
        want.im[k] = sqrt(tv[k]) * in.im[k];
    }
    std::string phased;
    for (const char *threads : {"1", "2", "8"}) {
        std::string env = std::string("VELMORA_THREADS=") + threads + " ";
        RunResult r = run_shell(env + "power_mask m < in");
        ASSERT_EQ(r.status, 0) << threads << ": " << r.err;
        EXPECT_TRUE(r.out == encode(want)) << threads;
        r = run_shell(env + "wavefront_mask m < in");
        ASSERT_EQ(r.status, 0) << threads << ": " << r.err;
        if (phased.empty()) phased = r.out;
        EXPECT_TRUE(r.out == phased) << threads;
    }
    // Failures far into the table: the first in order is reported.
    struct Case {
        size_t bad, negative;  // positions; points: none
        std::string message;
    } cases[] = {
        {350000, points, "power_mask: value 350001 of the mask file bad is not a number, exiting\n"},
        {350000, 300000, negative},
        {300000, 350000, "power_mask: value 300001 of the mask file bad is not a number, exiting\n"},
        {points, points - 1, negative},
    };
    for (const Case &c : cases) {
        std::vector<std::string> u = t;
        if (c.bad < points) u[c.bad] = "e5";
        if (c.negative < points) u[c.negative] = "-2e-9";
        write_file(scratch_path("bad"), table(u, n));
        for (const char *threads : {"1", "2", "8"}) {
            RunResult r = run_shell(std::string("VELMORA_THREADS=") + threads +
                                    " power_mask bad < in");
            EXPECT_EQ(r.status, 1) << threads << " " << c.bad;
            EXPECT_EQ(r.err, c.message) << threads << " " << c.bad;
            EXPECT_EQ(r.out, "") << threads << " " << c.bad;
        }
    }
    // One value short.
    t.pop_back();
    write_file(scratch_path("short"), table(t, n));
    RunResult r = run_shell("VELMORA_THREADS=8 wavefront_mask short < in");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, phase_end);
    EXPECT_EQ(r.out, "");
}
