// The beam divider and the beam merger: the two parts and their sum, the
// coefficient rules, the file written and closed before standard output,
// and every refusal with nothing on standard output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner.h"

static const char *divide_usage =
    "\nsplit  splits the beam on  two: \n"
    "\nUSAGE: wave_divide F [A], where F is the output filename,\noptional "
    "parameter A is the splitting coefficient, A=0.5 if omitted\n\n";
static const char *merge_usage =
    "\nwave_merge mixes two beams: : \n"
    "\nUSAGE: wave_merge  F < F1, where F and F1 are the input filenames\n\n";

static TestField sample(int n, double scale = 1) {
    TestField f = make_field(n, 0.02, 6.3e-7);
    f.int1 = 7, f.int2 = -3, f.int3 = 11;
    f.double1 = 0, f.double2 = -2.5, f.double3 = 1e100;
    for (size_t k = 0; k < f.re.size(); k++) {
        f.re[k] = scale * (1.0 + 0.5 * k);
        f.im[k] = scale * (-0.25 - 1.0 * k);
    }
    return f;
}

// Every value of `got` is `factor` times that of `in`, to a few roundings.
static void expect_scaled(const TestField &got, const TestField &in,
                          double factor, const std::string &what) {
    ASSERT_EQ(got.re.size(), in.re.size()) << what;
    for (size_t k = 0; k < in.re.size(); k++) {
        EXPECT_NEAR(got.re[k], factor * in.re[k], 4e-16 * std::fabs(in.re[k]))
            << what << " real " << k;
        EXPECT_NEAR(got.im[k], factor * in.im[k], 4e-16 * std::fabs(in.im[k]))
            << what << " imaginary " << k;
    }
}

TEST(WaveDivide, TheTwoPartsOfTheCoefficient) {
    ShownWarnings shown;  // the number warnings are part of the check
    TestField in = sample(3);
    struct Case {
        std::vector<std::string> args;
        double file, out;  // amplitude factors of F and of standard output
    } cases[] = {
        {{"F"}, 0.70710678118654752, 0.70710678118654752},
        {{"F", "0.36"}, 0.6, 0.8},
        {{"F", "0.36xyz"}, 0.6, 0.8},  // the number's prefix counts
        {{"F", "0"}, 0.001, 0.99999949999987500},
        {{"F", "-0"}, 0.001, 0.99999949999987500},
        {{"F", "1"}, 1, 0},
        {{"F", "0.5"}, 0.70710678118654752, 0.70710678118654752},
    };
    for (const Case &c : cases) {
        std::string what = c.args.size() > 1 ? c.args[1] : "default";
        RunResult r = run_program("wave_divide", c.args, encode(in));
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(r.err, what == "0.36xyz"
                             ? "wave_divide: warning: argument 2 \"0.36xyz\" is read as 0.36\n"
                             : "");
        std::string file = read_file(scratch_path("F"));
        EXPECT_EQ(file.size(), 56u + 16 * 9) << what;
        TestField f = decode(file), o = decode(r.out);
        expect_same_header(f, in);
        expect_same_header(o, in);
        expect_scaled(f, in, c.file, what + " file");
        expect_scaled(o, in, c.out, what + " output");
    }
    // A = 1: the file part is the input itself.
    run_program("wave_divide", {"F", "1"}, encode(in));
    EXPECT_EQ(read_file(scratch_path("F")), encode(in));
}

TEST(WaveDivide, CoefficientsOutsideZeroToOneAreRefusedFirst) {
    TestField in = sample(2);
    for (const char *a : {"-0.1", "1.5", "1.0000001", "-1e-300", "1e300"}) {
        RunResult r = run_program("wave_divide", {"F", a}, encode(in));
        expect_refused(r, "wave_divide:", a);
        EXPECT_FALSE(file_exists(scratch_path("F"))) << a;
    }
    // Refused before the field stream is read: a broken stream makes no
    // difference.
    RunResult r = run_program("wave_divide", {"F", "2"}, "xx");
    expect_refused(r, "wave_divide:", "before reading");
    // A coefficient that converts nothing, and wrong counts: the usage.
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"F", "abc"}, {"F", ""}, {}, {"F", "0.5", "x"}}) {
        r = run_program("wave_divide", args, encode(in));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, divide_usage);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists(scratch_path("F")));
    }
    // A broken stream: its message, and F is not created.
    r = run_program("wave_divide", {"F"}, encode(in).substr(0, 30));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error while reading FIELD.int3\n");
    EXPECT_FALSE(file_exists(scratch_path("F")));
}

TEST(WaveDivide, FileFailuresAreRefusedWithNothingOnOutput) {
    // A small record goes out in one piece at the end, a large one while
    // its real part is written: the divider's own messages.
    struct Case {
        int n;
        const char *message;
    } cases[] = {
        {2, "wave_divide Error while writing FIELD.imaginary\n"},
        {64, "wave_divide Error while writing FIELD.real\n"},
    };
    for (const Case &c : cases) {
        RunResult r = run_program("wave_divide", {"/dev/full"}, encode(sample(c.n)));
        EXPECT_EQ(r.status, 1) << c.n;
        EXPECT_EQ(r.err, c.message) << c.n;
        EXPECT_EQ(r.out, "") << c.n;
    }
    RunResult r = run_program("wave_divide", {"no/such/folder/F"}, encode(sample(2)));
    expect_refused(r, "wave_divide:", "cannot open");
    r = run_program("wave_divide", {"."}, encode(sample(2)));
    expect_refused(r, "wave_divide:", "a folder");
}

TEST(WaveDivide, ReplacesAnExistingFile) {
    write_file(scratch_path("F"), std::string(100000, 'x'));
    TestField in = sample(2);
    RunResult r = run_program("wave_divide", {"F", "1"}, encode(in));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(scratch_path("F")), encode(in));
}

TEST(WaveMerge, AddsTheAmplitudesValueByValue) {
    // The same field twice: every value doubles exactly. N = 400 makes F's
    // arrays longer than one read block.
    for (int n : {1, 3, 400}) {
        TestField in = sample(n);
        write_file(scratch_path("F"), encode(in));
        RunResult r = run_program("wave_merge", {"F"}, encode(in));
        ASSERT_EQ(r.status, 0) << r.err;
        TestField out = decode(r.out);
        expect_same_header(out, in);
        for (size_t k = 0; k < in.re.size(); k++) {
            ASSERT_EQ(out.re[k], 2 * in.re[k]) << n << " " << k;
            ASSERT_EQ(out.im[k], 2 * in.im[k]) << n << " " << k;
        }
    }
    // Different fields: each value of F goes to the point at its place.
    TestField a = sample(400), b = sample(400);
    for (size_t k = 0; k < b.re.size(); k++) {
        b.re[k] = 1e-3 * k * k;
        b.im[k] = 3.0 - k;
    }
    write_file(scratch_path("F"), encode(b));
    RunResult r = run_program("wave_merge", {"F"}, encode(a));
    ASSERT_EQ(r.status, 0) << r.err;
    TestField out = decode(r.out);
    for (size_t k = 0; k < a.re.size(); k++) {
        ASSERT_EQ(out.re[k], a.re[k] + b.re[k]) << k;
        ASSERT_EQ(out.im[k], a.im[k] + b.im[k]) << k;
    }
}

TEST(WaveMerge, SpareWordsComeFromTheFile) {
    TestField in = sample(2), f = sample(2);
    f.int1 = 9, f.int2 = 123456, f.int3 = -77;
    f.double2 = 3.5, f.double3 = -1e-200;
    // Signed zeros of the coordinate word are equal.
    in.double1 = 0.0, f.double1 = -0.0;
    write_file(scratch_path("F"), encode(f));
    RunResult r = run_program("wave_merge", {"F"}, encode(in));
    ASSERT_EQ(r.status, 0) << r.err;
    TestField out = decode(r.out);
    EXPECT_EQ(out.int1, 9);
    EXPECT_EQ(out.int2, 123456);
    EXPECT_EQ(out.int3, -77);
    EXPECT_EQ(out.double2, 3.5);
    EXPECT_EQ(out.double3, -1e-200);
    EXPECT_EQ(out.number, 2);
    EXPECT_EQ(out.size, in.size);
    EXPECT_EQ(out.lambda, in.lambda);
    EXPECT_FALSE(std::signbit(out.double1)) << "the input's coordinate word";
}

TEST(WaveMerge, FieldsThatDoNotMatchAreRefused) {
    TestField in = sample(4);
    in.double1 = 0;
    struct Case {
        const char *what;
        void (*change)(TestField &);
        const char *message;
    } cases[] = {
        {"dimension", [](TestField &f) { f = sample(8); },
         "wave_merge: You can not mix grids with different dimensions!\n"},
        {"size in the last bit",
         [](TestField &f) { f.size = std::nextafter(f.size, 1.0); },
         "wave_merge: You can not mix grids with different sizes!\n"},
        {"size NaN", [](TestField &f) { f.size = NAN; },
         "wave_merge: You can not mix grids with different sizes!\n"},
        {"wavelength in the last bit",
         [](TestField &f) { f.lambda = std::nextafter(f.lambda, 0.0); },
         "wave_merge: You can not mix grids with different wavelengths!\n"},
        {"spherical coordinates", [](TestField &f) { f.double1 = 0.5; },
         "wave_merge: You can not mix grids originated from different "
         "coordinate systems!\n"},
    };
    for (const Case &c : cases) {
        TestField f = sample(4);
        c.change(f);
        write_file(scratch_path("F"), encode(f));
        RunResult r = run_program("wave_merge", {"F"}, encode(in));
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
    }
    // NaN on both sides is still refused: a NaN equals nothing.
    TestField nan_in = sample(4);
    nan_in.lambda = NAN;
    write_file(scratch_path("F"), encode(nan_in));
    RunResult r = run_program("wave_merge", {"F"}, encode(nan_in));
    EXPECT_EQ(r.err, "wave_merge: You can not mix grids with different wavelengths!\n");
    // Each member is tested as soon as it is read: a wrong dimension is
    // reported even when the file ends right after it.
    write_file(scratch_path("F"), bytes_of(int32_t(5)));
    r = run_program("wave_merge", {"F"}, encode(in));
    EXPECT_EQ(r.err, "wave_merge: You can not mix grids with different dimensions!\n");
}

TEST(WaveMerge, ShortFilesEndWithTheMemberMessage) {
    TestField in = sample(2);
    std::string full = encode(in);  // 120 bytes
    struct Case {
        size_t bytes;
        const char *message;
    } cases[] = {
        {3, "Error while reading FIELD.number\n"},
        {11, "Error while reading FIELD.size\n"},
        {19, "Error while reading FIELD.lambda\n"},
        {23, "Error while reading FIELD.int1\n"},
        {27, "Error while reading FIELD.int2\n"},
        {31, "Error while reading FIELD.int3\n"},
        {39, "Error while reading FIELD.double1\n"},
        {47, "Error while reading FIELD.double2\n"},
        {55, "Error while reading FIELD.double3\n"},
        {56, "Error while reading FIELD.real in wave_merge \n"},
        {87, "Error while reading FIELD.real in wave_merge \n"},
        {88, "Error while reading FIELD.imaginary in wave_merge \n"},
        {112, "Error while reading FIELD.imaginary in wave_merge \n"},
        {119, "Error while reading FIELD.imaginary in wave_merge \n"},
    };
    for (const Case &c : cases) {
        write_file(scratch_path("F"), full.substr(0, c.bytes));
        RunResult r = run_program("wave_merge", {"F"}, full);
        EXPECT_EQ(r.status, 1) << c.bytes;
        EXPECT_EQ(r.err, c.message) << c.bytes;
        EXPECT_EQ(r.out, "") << c.bytes;
    }
    // A file longer than one record: the rest is not read.
    write_file(scratch_path("F"), full + "trailing bytes");
    RunResult r = run_program("wave_merge", {"F"}, full);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_scaled(decode(r.out), in, 2, "long file");
}

TEST(WaveMerge, FilesThatHoldNoFieldAreNamed) {
    // A folder, an empty file and /dev/null: one line naming the file and
    // why, not the bare message of the first member.
    write_file(scratch_path("empty"), "");
    struct Case {
        const char *name, *message;
    } cases[] = {
        {".", "wave_merge: . is a directory, not a field stream\n"},
        {"/tmp", "wave_merge: /tmp is a directory, not a field stream\n"},
        {"empty", "wave_merge: empty is empty, not a field stream\n"},
        {"/dev/null", "wave_merge: /dev/null is empty, not a field stream\n"},
    };
    for (const Case &c : cases) {
        RunResult r = run_program("wave_merge", {c.name}, encode(sample(2)));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.message) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

TEST(WaveMerge, SizeThatIsTheSameNaNInBothPasses) {
    // The same NaN in both sizes is the same size; a NaN of other bits, or
    // a NaN against a number, is not. The other words keep the comparison
    // of numbers (a NaN wavelength equals nothing).
    TestField in = sample(3);
    uint64_t bits = 0x7ff8000000000123ull, other = 0x7ff8000000000456ull;
    memcpy(&in.size, &bits, 8);
    write_file(scratch_path("F"), encode(in));
    RunResult r = run_program("wave_merge", {"F"}, encode(in));
    ASSERT_EQ(r.status, 0) << r.err;
    TestField out = decode(r.out);
    uint64_t got;
    memcpy(&got, &out.size, 8);
    EXPECT_EQ(got, bits);
    expect_scaled(out, in, 2, "same NaN size");
    TestField f = in;
    memcpy(&f.size, &other, 8);
    write_file(scratch_path("F"), encode(f));
    r = run_program("wave_merge", {"F"}, encode(in));
    EXPECT_EQ(r.err, "wave_merge: You can not mix grids with different sizes!\n");
    // +0 and -0 are the same size.
    TestField a = sample(2), b = sample(2);
    a.size = 0.0, b.size = -0.0;
    write_file(scratch_path("F"), encode(b));
    r = run_program("wave_merge", {"F"}, encode(a));
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(WaveMerge, StandardInputFirstThenTheFile) {
    // A broken stream is reported before F is opened: F need not exist.
    RunResult r = run_program("wave_merge", {"no such F"}, "abc");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error while reading FIELD.number\n");
    r = run_program("wave_merge", {"no such F"}, encode(sample(2)));
    expect_refused(r, "wave_merge:", "missing file");
    for (const auto &args : std::vector<std::vector<std::string>>{{}, {"F", "G"}}) {
        r = run_program("wave_merge", args, encode(sample(2)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, merge_usage);
        EXPECT_EQ(r.out, "");
    }
}

TEST(DivideMerge, DividerPipedStraightIntoTheMerger) {
    // Both run at once, naming the same F: the divider closes F before it
    // writes standard output, and the merger opens F only after reading
    // all of its standard input. N = 256 makes the record far larger than a
    // pipe holds.
    struct Case {
        const char *a;
        double sum;
    } cases[] = {{nullptr, std::sqrt(2.0)}, {"0.36", 1.4}};
    for (int n : {3, 256}) {
        TestField in = sample(n);
        write_file(scratch_path("in"), encode(in));
        for (const Case &c : cases) {
            std::string cmd = std::string("wave_divide F ") + (c.a ? c.a : "") +
                              " < in | wave_merge F > out";
            RunResult r = run_shell(cmd);
            ASSERT_EQ(r.status, 0) << cmd << ": " << r.err;
            TestField out = decode(read_file(scratch_path("out")));
            expect_same_header(out, in);
            expect_scaled(out, in, c.sum, cmd);
        }
    }
}
