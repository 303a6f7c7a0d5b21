/*
 * Runs the programs under test as child processes and builds, encodes and checks the field streams
 * they exchange. Each run takes its input from a file in the current test's scratch folder and
 * leaves its output there, from where it is read back into a RunResult. The scratch folder and the
 * warnings switch are static state shared by the helpers, so runs are meant to follow one another,
 * not overlap.
 */
#include "runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static std::string bin_dir() { return VELMORA_BIN_DIR; }

// The folder of the test before, removed with all it holds when the next
// test makes its own and when the test program ends, so that the runs
// leave nothing in /tmp.
static int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);  // what cannot be removed (a test's locked folder) stays
    // A nonzero value would stop nftw at this entry and leave the rest of the tree behind.
    return 0;
}

static std::string scratch_made;

static void remove_scratch() {
    // FTW_DEPTH visits a folder after its contents, when remove() can succeed on it; FTW_PHYS
    // keeps the walk from following symbolic links out of the scratch folder.
    if (!scratch_made.empty())
        nftw(scratch_made.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    scratch_made.clear();
}

// The folder is keyed by "suite.test": calls within one test share it, and the first call from
// another test deletes it and makes a new one. A path kept from an earlier test is therefore no
// longer valid.
std::string scratch_dir() {
    static std::string made_for;
    static bool cleanup_set = false;
    const ::testing::TestInfo *info =
        ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." +
                                  info->name()
                            : "global";
    if (made_for != test || scratch_made.empty()) {
        remove_scratch();
        if (!cleanup_set) atexit(remove_scratch), cleanup_set = true;
        // A writable array, since mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/velmora-test-XXXXXX";
        char *d = mkdtemp(tmpl);
        if (!d) abort();
        scratch_made = d;
        made_for = test;
    }
    return scratch_made;
}

std::string scratch_path(const std::string &name) {
    return scratch_dir() + "/" + name;
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs argv with stdin from a file of the input bytes and stdout, stderr
// into files, so no pipe can fill up and stall either side.
// Whether the programs run with their sampling warnings (off unless a test
// asks: the tests of other behaviour see only the lines they are about).
static bool warnings_shown = false;

static RunResult run_argv(const std::vector<std::string> &argv,
                          const std::string &input) {
    std::string dir = scratch_dir();
    std::string in = dir + "/.stdin", out = dir + "/.stdout",
                err = dir + "/.stderr";
    write_file(in, input);
    pid_t pid = fork();
    if (pid < 0) abort();
    if (pid == 0) {
        int fi = open(in.c_str(), O_RDONLY);
        int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit rather than exit: the child inherits the atexit handler, which would delete the
        // scratch folder the parent still needs.
        if (fi < 0 || fo < 0 || fe < 0) _exit(127);
        dup2(fi, 0), dup2(fo, 1), dup2(fe, 2);
        close(fi), close(fo), close(fe);
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back((char *)a.c_str());
        args.push_back(nullptr);
        // The programs' folder comes first, so that a command given to run_shell can call them by
        // bare name. Set in the child, it leaves the test program's own environment alone.
        std::string path = std::string(bin_dir()) + ":" +
                           (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        setenv("PATH", path.c_str(), 1);
        if (!warnings_shown) setenv("VELMORA_WARNINGS", "0", 1);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    RunResult r;
    r.out = read_file(out);
    r.err = read_file(err);
    // A death by signal is reported as a shell does it: SIGTERM, number 15, gives 143.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status)
                                 : 128 + WTERMSIG(status);
    return r;
}

// The setting holds for every later run, across tests too, until it is called again.
void show_warnings(bool on) { warnings_shown = on; }

RunResult run_program(const std::string &name,
                      const std::vector<std::string> &args,
                      const std::string &input) {
    std::vector<std::string> argv{bin_dir() + "/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_argv(argv, input);
}

RunResult run_shell(const std::string &command, const std::string &input) {
    return run_argv({"/bin/sh", "-c", command}, input);
}

TestField make_field(int n, double size, double lambda) {
    TestField f;
    f.number = n;
    f.size = size;
    f.lambda = lambda;
    // The cast comes before the product, which is thus computed in size_t; n = 4 gives 16 values
    // in each part.
    f.re.assign((size_t)n * n, 0.0);
    f.im.assign((size_t)n * n, 0.0);
    return f;
}

TestField uniform_field(int n, double re, double im, double size,
                        double lambda) {
    TestField f = make_field(n, size, lambda);
    f.re.assign((size_t)n * n, re);
    f.im.assign((size_t)n * n, im);
    return f;
}

// The bytes are in the machine's own order, and the argument's type picks the width: 4 for an
// int32_t, 8 for a double.
std::string bytes_of(int32_t v) { return std::string((char *)&v, 4); }
std::string bytes_of(double v) { return std::string((char *)&v, 8); }

// The header is packed without padding: 4 + 8 + 8 + 3 * 4 + 3 * 8 = 56 bytes. All real parts
// follow, then all imaginary ones, so a field with N = 2 takes 56 + 16 * 4 = 120 bytes. decode()
// relies on the same offsets.
std::string encode(const TestField &f) {
    std::string s;
    s += bytes_of(f.number);
    s += bytes_of(f.size);
    s += bytes_of(f.lambda);
    s += bytes_of(f.int1);
    s += bytes_of(f.int2);
    s += bytes_of(f.int3);
    s += bytes_of(f.double1);
    s += bytes_of(f.double2);
    s += bytes_of(f.double3);
    s.append((const char *)f.re.data(), f.re.size() * 8);
    s.append((const char *)f.im.data(), f.im.size() * 8);
    return s;
}

// The inverse of encode(). A stream of the wrong length marks the test as failed but does not stop
// it; the caller goes on with a default TestField.
TestField decode(const std::string &b) {
    TestField f;
    if (b.size() < 56) {
        ADD_FAILURE() << "field stream of " << b.size() << " bytes";
        return f;
    }
    const char *p = b.data();
    // Copied with memcpy because the packed doubles, such as the one at offset 4, need not be
    // aligned.
    memcpy(&f.number, p + 0, 4);
    memcpy(&f.size, p + 4, 8);
    memcpy(&f.lambda, p + 12, 8);
    memcpy(&f.int1, p + 20, 4);
    memcpy(&f.int2, p + 24, 4);
    memcpy(&f.int3, p + 28, 4);
    memcpy(&f.double1, p + 32, 8);
    memcpy(&f.double2, p + 40, 8);
    memcpy(&f.double3, p + 48, 8);
    size_t n = (size_t)f.number * f.number;
    // The sign is tested apart, as the square of a negative N could still match the length. The
    // length must fit exactly, so trailing bytes fail too, and this is settled before the vectors
    // are sized from N.
    if (f.number < 0 || b.size() != 56 + 16 * n) {
        ADD_FAILURE() << "field stream of " << b.size()
                      << " bytes for N = " << f.number;
        return TestField();
    }
    f.re.resize(n);
    f.im.resize(n);
    memcpy(f.re.data(), p + 56, 8 * n);
    memcpy(f.im.data(), p + 56 + 8 * n, 8 * n);
    return f;
}

// Values are compared exactly, with no tolerance, and the samples are left out. EXPECT_EQ carries
// on after a mismatch, so one call shows all the fields that differ.
void expect_same_header(const TestField &got, const TestField &want) {
    EXPECT_EQ(got.number, want.number);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.lambda, want.lambda);
    EXPECT_EQ(got.int1, want.int1);
    EXPECT_EQ(got.int2, want.int2);
    EXPECT_EQ(got.int3, want.int3);
    EXPECT_EQ(got.double1, want.double1);
    EXPECT_EQ(got.double2, want.double2);
    EXPECT_EQ(got.double3, want.double3);
}

void expect_refused(const RunResult &r, const std::string &start,
                    const std::string &what) {
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err.compare(0, start.size(), start), 0) << what << ": " << r.err;
    // The first newline must be the last character, which holds a message to a single, finished
    // line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": " << r.err;
}
