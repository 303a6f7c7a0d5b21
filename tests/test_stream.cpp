// The field stream: byte layout, faithful copying, and every way a stream
// can end too early or fail to go out.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "runner.h"

static TestField sample(int n) {
    TestField f = make_field(n, 0.01, 1e-6);
    for (size_t k = 0; k < f.re.size(); k++) {
        f.re[k] = 1.0 + k;
        f.im[k] = -0.5 * k;
    }
    return f;
}

TEST(Stream, RecordLayoutAtTwoPoints) {
    TestField f = sample(2);
    f.int1 = 7, f.int2 = -8, f.int3 = 9;
    f.double1 = 0.25, f.double2 = -3, f.double3 = 1e300;
    RunResult r = run_program("absorber", {"1"}, encode(f));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string &b = r.out;
    ASSERT_EQ(b.size(), 120u);
    auto i32 = [&](size_t off) { int32_t v; memcpy(&v, b.data() + off, 4); return v; };
    auto f64 = [&](size_t off) { double v; memcpy(&v, b.data() + off, 8); return v; };
    EXPECT_EQ(i32(0), 2);
    EXPECT_EQ(f64(4), 0.01);
    EXPECT_EQ(f64(12), 1e-6);
    EXPECT_EQ(i32(20), 7);
    EXPECT_EQ(i32(24), -8);
    EXPECT_EQ(i32(28), 9);
    EXPECT_EQ(f64(32), 0.25);
    EXPECT_EQ(f64(40), -3);
    EXPECT_EQ(f64(48), 1e300);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(f64(56 + 8 * k), 1.0 + k);
        EXPECT_EQ(f64(88 + 8 * k), -0.5 * k);
    }
}

TEST(Stream, ReadThenWriteIsByteForByte) {
    TestField f = sample(3);
    // Spare words and NaN patterns, a signalling one included, survive.
    uint64_t snan = 0x7ff0000000000001ull, qnan = 0xfff8000000000abcull;
    memcpy(&f.double2, &snan, 8);
    memcpy(&f.double3, &qnan, 8);
    memcpy(&f.lambda, &snan, 8);
    f.int1 = -1, f.int3 = 123456;
    f.re[4] = -0.0;
    memcpy(&f.im[5], &qnan, 8);
    std::string in = encode(f);
    // Filters that leave the values alone pass the record on unchanged.
    const std::vector<std::vector<std::string>> runs = {
        {"absorber", "1"}, {"round_hole", "1e300"}, {"box_stop", "-1"}};
    for (const auto &run : runs) {
        RunResult r = run_program(run[0], {run[1]}, in);
        ASSERT_EQ(r.status, 0) << run[0] << ": " << r.err;
        EXPECT_EQ(r.out, in) << run[0];
    }
}

TEST(Stream, OnlyTheFirstRecordIsRead) {
    std::string one = encode(sample(2));
    // The record is taken; what follows it stays in the input for the next
    // reader of the same descriptor.
    write_file(scratch_path("two"), one + one + "tail");
    RunResult r = run_shell("{ absorber 1 > first; cat > rest; } < two");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(scratch_path("first")), one);
    EXPECT_EQ(read_file(scratch_path("rest")), one + "tail");
}

TEST(Stream, TruncationMessages) {
    std::string full = encode(sample(2));
    struct Case {
        size_t bytes;
        const char *message;
    } cases[] = {
        {0, "Error while reading FIELD.number\n"},
        {3, "Error while reading FIELD.number\n"},
        {4, "Error while reading FIELD.size\n"},
        {11, "Error while reading FIELD.size\n"},
        {19, "Error while reading FIELD.lambda\n"},
        {23, "Error while reading FIELD.int1\n"},
        {27, "Error while reading FIELD.int2\n"},
        {30, "Error while reading FIELD.int3\n"},
        {39, "Error while reading FIELD.double1\n"},
        {47, "Error while reading FIELD.double2\n"},
        {55, "Error while reading FIELD.double3\n"},
        {56, "Error while reading FIELD real\n"},
        {87, "Error while reading FIELD real\n"},
        {88, "Error while reading FIELD imaginary\n"},
        {119, "Error while reading FIELD imaginary\n"},
    };
    for (const Case &c : cases) {
        RunResult r = run_program("absorber", {"1"}, full.substr(0, c.bytes));
        EXPECT_EQ(r.status, 1) << c.bytes;
        EXPECT_EQ(r.err, c.message) << c.bytes;
        EXPECT_EQ(r.out, "") << c.bytes;
    }
}

TEST(Stream, GridDimensionZeroAndNegative) {
    TestField f = make_field(0);
    RunResult r = run_program("absorber", {"1"}, encode(f) + std::string(64, 'x'));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error while reading FIELD real\n");
    EXPECT_EQ(r.out, "");

    std::string neg = bytes_of(int32_t(-2));
    r = run_program("absorber", {"1"}, neg + std::string(200, '\0'));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("FIELD.number"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.out, "");
    // Refused right after the word is read, before the rest is missed.
    r = run_program("absorber", {"1"}, neg);
    EXPECT_NE(r.err.find("FIELD.number"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("size"), std::string::npos) << r.err;
}

TEST(Stream, GridsTooLargeToAllocate) {
    // Headers that claim huge grids end with the allocation message, never
    // a crash, whatever N up to the largest 32-bit value.
    for (int32_t n : {2147483647, 1518500250, 1000000000, 3000000}) {
        TestField f = make_field(0);
        f.number = n;
        std::string head = encode(f);
        RunResult r = run_program("absorber", {"1"}, head);
        EXPECT_EQ(r.status, 1) << n;
        EXPECT_TRUE(r.err == "Allocation error, Real\n" ||
                    r.err == "Allocation error, Imaginary\n" ||
                    r.err == "Error while reading FIELD real\n")
            << n << ": " << r.err;
        EXPECT_EQ(r.out, "") << n;
    }
    // Grids far beyond the machine's memory are refused when they are
    // allocated, not taken on credit and killed once the data arrive;
    // only a system told to grant every request can take them.
    bool grants_all = read_file("/proc/sys/vm/overcommit_memory") == "1\n";
    for (int32_t n : {2147483647, 1000000}) {
        TestField f = make_field(0);
        f.number = n;
        RunResult r = run_program("absorber", {"1"}, encode(f));
        if (n == 2147483647 || !grants_all) {
            EXPECT_EQ(r.err, "Allocation error, Real\n") << n;
        }
    }
}

// Room for one array of 512 MiB but not for two: the second fails.
// AddressSanitizer cannot run under a memory limit: the case is not made in
// that build.
#ifndef VELMORA_SANITIZED
TEST(Stream, SecondArrayBeyondTheAddressSpaceLimit) {
    TestField f = make_field(0);
    f.number = 8192;
    write_file(scratch_path("head"), encode(f));
    RunResult r = run_shell("ulimit -v 800000; absorber 1 < head");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Allocation error, Imaginary\n");
    EXPECT_EQ(r.out, "");
}
#endif

#ifndef VELMORA_SANITIZED
// The memory the process holds, from /proc/PID/status, in KiB.
static long resident_kib(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return atol(line.c_str() + 6);
    return -1;
}

// A header of 8192 points (two arrays of 512 MiB) whose data do not come:
// the threads that fault in the arrays ahead of the read stay within a
// window ahead of what has arrived, instead of taking the whole GiB.
// AddressSanitizer's own memory hides the arrays' pages: the case is not
// made in that build.
TEST(Stream, ReadAheadStaysNearTheData) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[1]);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        setenv("VELMORA_THREADS", "8", 1);
        std::string path = std::string(VELMORA_BIN_DIR) + "/absorber";
        execl(path.c_str(), path.c_str(), "1", (char *)nullptr);
        _exit(127);
    }
    close(in[0]);
    TestField f = make_field(0, 0.01, 1e-6);
    f.number = 8192;
    std::string head = encode(f).substr(0, 56);
    ASSERT_EQ(write(in[1], head.data(), head.size()), (ssize_t)head.size());
    // Time enough for helpers to fault in every page, were they unbounded.
    usleep(700000);
    long held = resident_kib(pid);
    close(in[1]);
    int st;
    waitpid(pid, &st, 0);
    if (held < 0) GTEST_SKIP() << "no room for a grid of 8192 points here";
    EXPECT_LT(held, 256L << 10) << "KiB held with no data yet";
}
#endif

TEST(Stream, WriteFailuresAreReported) {
    // A full device refuses the record: a small one fails only at the final
    // flush, a large one while its real part goes out.
    for (int n : {1, 2, 8}) {
        write_file(scratch_path("in"), encode(sample(n)));
        RunResult r = run_shell("absorber 1 < in > /dev/full");
        EXPECT_EQ(r.status, 1) << n;
        EXPECT_EQ(r.err, "error writing field.imaginary\n") << n;
    }
    write_file(scratch_path("in"), encode(sample(64)));
    RunResult r = run_shell("absorber 1 < in > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error writing field.real\n");
}

// A field large enough for every fast path of the stream: arrays of 8 MiB,
// mapped and handed to pipes page by page, files read on several threads.
static std::string large_record() {
    TestField f = make_field(1024, 0.01, 1e-6);
    for (size_t k = 0; k < f.re.size(); k++) {
        f.re[k] = std::sin(0.001 * k);
        f.im[k] = -std::cos(0.0007 * k) * 1e-300;
    }
    uint64_t snan = 0x7ff0000000000001ull;
    memcpy(&f.re[12345], &snan, 8);
    f.double2 = -0.0;
    return encode(f);
}

TEST(Stream, PipesAndFilesCarryTheSameBytes) {
    std::string in = large_record();
    write_file(scratch_path("in"), in);
    for (const char *threads : {"1", "2", "8"}) {
        std::string env = std::string("VELMORA_THREADS=") + threads + " ";
        // Pipe into pipe out, through three programs, and file to file.
        RunResult r = run_shell(env + "cat in | absorber 1 | round_hole 1e300 "
                                      "| box_stop -1 | cat > piped");
        ASSERT_EQ(r.status, 0) << threads << ": " << r.err;
        r = run_shell(env + "absorber 1 < in > f1 && round_hole 1e300 < f1 > f2"
                            " && box_stop -1 < f2 > filed");
        ASSERT_EQ(r.status, 0) << threads << ": " << r.err;
        EXPECT_TRUE(read_file(scratch_path("piped")) == in) << threads;
        EXPECT_TRUE(read_file(scratch_path("filed")) == in) << threads;
    }
    // A file read on several threads is left just after the record, as
    // one read would leave it.
    write_file(scratch_path("two"), in + "tail");
    RunResult t = run_shell("{ absorber 1 > first; cat > rest; } < two");
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_TRUE(read_file(scratch_path("first")) == in);
    EXPECT_EQ(read_file(scratch_path("rest")), "tail");
    // A program that changes the values gives the same bytes either way.
    RunResult r = run_shell("cat in | absorber 0.5 | cat > piped; "
                            "absorber 0.5 < in > filed");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(scratch_path("piped")) == read_file(scratch_path("filed")));
    EXPECT_EQ(read_file(scratch_path("piped")).size(), in.size());
}

TEST(Stream, LargeRecordsFailAsSmallOnes) {
    std::string in = large_record();
    const size_t array = (size_t)8 << 20;
    // Truncated, from a file and from a pipe.
    struct Case {
        size_t bytes;
        const char *message;
    } cases[] = {
        {56 + array - 1, "Error while reading FIELD real\n"},
        {56 + array, "Error while reading FIELD imaginary\n"},
        {56 + 2 * array - 8, "Error while reading FIELD imaginary\n"},
    };
    for (const Case &c : cases) {
        write_file(scratch_path("cut"), in.substr(0, c.bytes));
        for (const char *how : {"absorber 1 < cut", "cat cut | absorber 1"}) {
            RunResult r = run_shell(std::string(how) + " > out");
            EXPECT_EQ(r.status, 1) << how << " " << c.bytes;
            EXPECT_EQ(r.err, c.message) << how << " " << c.bytes;
            EXPECT_EQ(read_file(scratch_path("out")), "") << how;
        }
    }
    write_file(scratch_path("in"), in);
    // A full device, and a reader that goes away early: killed by SIGPIPE
    // as any writer is, or, with the signal ignored, the message of the
    // part that did not go out.
    RunResult r = run_shell("absorber 1 < in > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error writing field.real\n");
    r = run_shell("(absorber 1 < in; echo $? > status) | head -c 1000 > /dev/null");
    EXPECT_EQ(read_file(scratch_path("status")), "141\n");
    EXPECT_EQ(r.err, "");
    r = run_shell("trap '' PIPE; (absorber 1 < in; echo $? > status) | "
                  "head -c 1000 > /dev/null");
    EXPECT_EQ(read_file(scratch_path("status")), "1\n");
    EXPECT_EQ(r.err, "error writing field.real\n");
    r = run_shell("trap '' PIPE; (cat in | absorber 1; echo $? > status) | "
                  "head -c " + std::to_string(56 + array + 1000) + " > /dev/null");
    EXPECT_EQ(read_file(scratch_path("status")), "1\n");
    EXPECT_EQ(r.err, "error writing field.imaginary\n");
}

// A spot off the centre on a grid of 1024 (8 MiB an array: a file is read
// on several threads), lit within a box only, with points that are not
// finite on both sides of the first border between pieces of the read
// (point 65536) and at the last point.
static TestField spot_record() {
    const int n = 1024;
    TestField f = make_field(n, 0.01, 1e-6);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            if (i < 300 || i > 900 || j < 200 || j > 700) continue;
            double x = (j - 480.3) / 40, y = (i - 610.7) / 55;
            double a = std::exp(-x * x - y * y), phi = 0.3 * x * x * x + 0.2 * y;
            f.r(i, j) = a * std::cos(phi), f.m(i, j) = a * std::sin(phi);
        }
    f.re[65535] = NAN, f.im[65536] = INFINITY, f.re[(size_t)n * n - 1] = -INFINITY;
    return f;
}

TEST(Stream, MeasuresLookAtEveryPointAsTheFieldIsRead) {
    ShownWarnings shown;
    std::string in = encode(spot_record());
    write_file(scratch_path("in"), in);
    const std::vector<std::string> runs = {"strehl", "spot_info t", "dump_png t",
                                           "dump_png t log 4", "dump_png t phase"};
    for (const std::string &run : runs) {
        // From a pipe on one thread, the points looked at once all are in.
        RunResult want = run_shell("rm -f t; cat in | VELMORA_THREADS=1 " + run + " > out");
        ASSERT_EQ(want.status, 0) << run << ": " << want.err;
        // Three points are not finite: each counted once.
        if (run.find("dump_png") == std::string::npos) {
            EXPECT_NE(want.err.find("warning: 3 points are not finite"), std::string::npos)
                << run << ": " << want.err;
        }
        std::string out = read_file(scratch_path("out")), file =
            run == "strehl" ? "" : read_file(scratch_path("t"));
        for (const char *threads : {"1", "8"})
            for (const char *from : {"< in", "| cat"}) {
                std::string how = std::string(from) == "< in"
                                      ? "VELMORA_THREADS=" + std::string(threads) + " " + run + " < in"
                                      : "cat in | VELMORA_THREADS=" + std::string(threads) + " " + run;
                RunResult r = run_shell("rm -f t; " + how + " > out");
                EXPECT_EQ(r.status, 0) << how;
                EXPECT_EQ(r.err, want.err) << how;
                EXPECT_TRUE(read_file(scratch_path("out")) == out) << how;
                if (run != "strehl") {
                    EXPECT_TRUE(read_file(scratch_path("t")) == file) << how;
                }
            }
    }
    // Cut short within either part, from a file: refused as any reader
    // refuses, nothing written.
    const size_t array = (size_t)8 << 20;
    const std::pair<size_t, const char *> cuts[] = {
        {56 + array / 2, "Error while reading FIELD real\n"},
        {56 + array + array / 2 + 8, "Error while reading FIELD imaginary\n"}};
    for (const auto &cut : cuts) {
        write_file(scratch_path("cut"), in.substr(0, cut.first));
        for (const char *run : {"strehl", "spot_info t", "dump_png t log 4"}) {
            RunResult r = run_shell(std::string("rm -f t; ") + run + " < cut > out");
            EXPECT_EQ(r.status, 1) << run << " " << cut.first;
            EXPECT_EQ(r.err, cut.second) << run << " " << cut.first;
            EXPECT_EQ(read_file(scratch_path("out")), "") << run;
            EXPECT_FALSE(file_exists(scratch_path("t"))) << run;
        }
    }
    // The file is left just after the record.
    write_file(scratch_path("two"), in + "tail");
    RunResult t = run_shell("{ spot_info > first 2> /dev/null; cat > rest; } < two");
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_TRUE(read_file(scratch_path("first")) == in);
    EXPECT_EQ(read_file(scratch_path("rest")), "tail");
}
