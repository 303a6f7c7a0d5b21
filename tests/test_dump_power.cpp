// dump_power: block means of the intensity in the one-value-per-line table,
// the plotting grid, the field passed on, and refused arguments and files.
// Also the refusals shared by the four file writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runner.h"

static const char *USAGE =
    "\ndump_power writes intensity distribution into file F\n"
    "\nUSAGE: dump_power F [N], where F is the output filename,\n"
    "optional parameter N is the number of points in the plotting grid, \n"
    "N=64 if omitted in command line\n\n"
    "The intensity can be plotted with gnuplot splot command\n\n";

static std::string e(double v) {
    char b[64];
    snprintf(b, sizeof b, "%e\n", v);
    return b;
}

// The expected table, block means summed directly from the test field: rows
// of blocks of s x s points from (1,1), points beyond the grid left out.
static std::string expected_table(TestField &f, int s) {
    int M = f.number;
    std::string t;
    for (int i = 1; i <= M; i += s) {
        for (int j = 1; j <= M; j += s) {
            double sum = 0;
            for (int ii = i; ii < i + s && ii <= M; ii++)
                for (int jj = j; jj < j + s && jj <= M; jj++)
                    sum += f.r(ii, jj) * f.r(ii, jj) + f.m(ii, jj) * f.m(ii, jj);
            t += e(sum / ((double)s * s));
        }
        t += "\n";
    }
    return t;
}

static TestField ramp(int n) {
    TestField f = make_field(n, 2e-3, 633e-9);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            f.r(i, j) = 0.01 * i - 0.003 * j;
            f.m(i, j) = 0.5 / (i + 2 * j);
        }
    return f;
}

static int count_lines(const std::string &s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

TEST(DumpPower, PlottingGridsAndBlockMeans) {
    ShownWarnings shown;  // the number warnings are part of the check
    const struct {
        int M;
        std::vector<std::string> N;  // empty: default 64
        int step, per_axis;
    } cases[] = {
        {256, {}, 4, 64},      // default: 4 x 4 blocks
        {100, {}, 1, 100},     // quotient 1: the whole grid
        {128, {"50"}, 2, 64},
        {7, {"7"}, 1, 7},
        {7, {"1000"}, 1, 7},   // clamped to the grid
        {9, {"-5"}, 1, 9},     // negative: step 1
        {10, {"3"}, 3, 4},     // blocks at the far edge run off the grid
        {100, {"30"}, 3, 34},
        {12, {"4xyz"}, 3, 4},  // the leading integer
        {6, {"1"}, 6, 1},      // a single block
    };
    for (const auto &c : cases) {
        TestField f = ramp(c.M);
        std::vector<std::string> args = {"t"};
        args.insert(args.end(), c.N.begin(), c.N.end());
        std::string in = encode(f);
        RunResult r = run_program("dump_power", args, in);
        ASSERT_EQ(r.status, 0) << c.M << ": " << r.err;
        EXPECT_EQ(r.err, c.N == std::vector<std::string>{"4xyz"}
                             ? "dump_power: warning: argument 2 \"4xyz\" is read as 4\n"
                             : "");
        EXPECT_EQ(r.out, in) << "field passed on unchanged, M=" << c.M;
        std::string table = read_file(scratch_path("t"));
        EXPECT_EQ(count_lines(table), c.per_axis * (c.per_axis + 1)) << c.M;
        EXPECT_EQ(table, expected_table(f, c.step)) << c.M;
    }
}

TEST(DumpPower, WorkedBlockValues) {
    // M = 4, N = 2: blocks of 2 x 2 points; the amplitude 2 at (1,1) and 1+i
    // at (3,4) give means 4/4 and 2/4; a grid of zeros writes zeros.
    TestField f = make_field(4);
    f.r(1, 1) = 2;
    f.r(3, 4) = 1, f.m(3, 4) = 1;
    RunResult r = run_program("dump_power", {"t", "2"}, encode(f));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(scratch_path("t")),
              "1.000000e+00\n0.000000e+00\n\n0.000000e+00\n5.000000e-01\n\n");
    // M = 5, N = 2: s = 2, origins 1, 3, 5; the edge block at (5,5) holds
    // one point of intensity 8, still divided by 4.
    TestField g = make_field(5);
    g.r(5, 5) = 2, g.m(5, 5) = 2;
    r = run_program("dump_power", {"t", "2"}, encode(g));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string z = "0.000000e+00\n";
    EXPECT_EQ(read_file(scratch_path("t")),
              z + z + z + "\n" + z + z + z + "\n" + z + z + "2.000000e+00\n\n");
}

TEST(DumpPower, RefusedArguments) {
    std::string in = encode(ramp(4));
    const std::vector<std::vector<std::string>> bad = {
        {}, {"t", "8", "extra"}, {"t", "0"}, {"t", "abc"}, {"t", ""}, {"t", "-"}};
    for (const auto &args : bad) {
        RunResult r = run_program("dump_power", args, in);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.err, USAGE);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists(scratch_path("t")));
    }
}

// The four writers of text files refuse a file they can not write, with one
// line naming the program, and never pass the field on then; a stream that
// can not be read leaves no file behind.
TEST(DumpWriters, FilesThatCanNotBeWritten) {
    std::string in = encode(ramp(8));
    for (const char *prog : {"dump_power", "dump_wavefront", "dump_profiles",
                             "dump_picture"}) {
        for (const char *path : {"/dev/full", "no/such/folder/t", "."}) {
            RunResult r = run_program(prog, {path}, in);
            EXPECT_EQ(r.status, 1) << prog << " " << path;
            EXPECT_EQ(r.out, "") << prog << " " << path;
            EXPECT_EQ(r.err.rfind(std::string(prog) + ": ", 0), 0u)
                << prog << " " << path << ": " << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
        }
        // A table larger than the writer's buffer fails in mid-table.
        if (prog == std::string("dump_power")) {
            RunResult big = run_program(prog, {"/dev/full", "400"}, encode(ramp(400)));
            EXPECT_EQ(big.status, 1);
            EXPECT_EQ(big.out, "");
            EXPECT_EQ(big.err.rfind("dump_power: ", 0), 0u) << big.err;
        }
        RunResult r = run_program(prog, {"t"}, in.substr(0, 100));
        EXPECT_EQ(r.status, 1) << prog;
        EXPECT_EQ(r.err, "Error while reading FIELD real\n") << prog;
        EXPECT_FALSE(file_exists(scratch_path("t"))) << prog;
    }
}

TEST(DumpWriters, ExistingFileIsReplaced) {
    write_file(scratch_path("t"), std::string(100000, 'x'));
    RunResult r = run_program("dump_power", {"t"}, encode(make_field(1)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(scratch_path("t")), "0.000000e+00\n\n");
}

TEST(DumpWriters, SameTablesForEveryThreadCount) {
    // Tables of several megabytes, formatted in many pieces on the threads
    // and written in order: the same file for every count, and the table
    // computed here point by point.
    TestField f = ramp(600);
    std::string in = encode(f);
    write_file(scratch_path("in"), in);
    for (int n : {600, 197}) {
        std::string want = expected_table(f, 600 / n);
        std::string wavefront;
        for (const char *threads : {"1", "2", "8"}) {
            std::string what = std::string("T=") + threads + " N=" +
                               std::to_string(n);
            RunResult r = run_shell(std::string("VELMORA_THREADS=") + threads +
                                    " dump_power P " + std::to_string(n) +
                                    " < in | dump_wavefront W " +
                                    std::to_string(n) + " > out");
            ASSERT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_TRUE(read_file(scratch_path("P")) == want) << what;
            EXPECT_TRUE(read_file(scratch_path("out")) == in) << what;
            std::string w = read_file(scratch_path("W"));
            if (wavefront.empty()) wavefront = w;
            EXPECT_TRUE(w == wavefront) << what;
        }
        EXPECT_EQ(count_lines(wavefront), count_lines(want));
    }
}
