// Runs the built programs on given standard input and arguments, and builds
// and takes apart field streams, for the tests of every program.
#ifndef VELMORA_TEST_RUNNER_H
#define VELMORA_TEST_RUNNER_H

#include <cstdint>
#include <string>
#include <vector>

struct RunResult {
    std::string out;  // standard output, as bytes
    std::string err;  // standard error
    int status;       // exit status; 128 + signal number when killed
};

// Runs program `name` from the build's program folder with `args` and the
// bytes of `input` on standard input. The working directory is the test's
// scratch folder (see scratch_dir).
RunResult run_program(const std::string &name,
                      const std::vector<std::string> &args,
                      const std::string &input = "");

// Runs a shell command line with the program folder first on PATH, in the
// scratch folder, with `input` on standard input.
RunResult run_shell(const std::string &command, const std::string &input = "");

// The programs run with VELMORA_WARNINGS=0 unless show_warnings(true):
// only the tests of the warnings see them.
void show_warnings(bool on);
// The warnings shown for as long as it lives: the first line of a test of
// a program's own warning lines.
struct ShownWarnings {
    ShownWarnings() { show_warnings(true); }
    ~ShownWarnings() { show_warnings(false); }
    ShownWarnings(const ShownWarnings &) = delete;
    ShownWarnings &operator=(const ShownWarnings &) = delete;
};

// A folder of its own for the running test, made empty on first use.
std::string scratch_dir();
std::string scratch_path(const std::string &name);
void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);

// A field as the tests see it: header words and the two arrays.
struct TestField {
    int32_t number = 0;
    double size = 1, lambda = 1;
    int32_t int1 = 0, int2 = 0, int3 = 0;
    double double1 = 0, double2 = 0, double3 = 0;
    std::vector<double> re, im;  // number*number values, row after row

    // Value at row i, column j, counted from 1.
    double &r(int i, int j) { return re[(size_t)(i - 1) * number + (j - 1)]; }
    double &m(int i, int j) { return im[(size_t)(i - 1) * number + (j - 1)]; }
};

// An N x N field of zeros with the given size and wavelength.
TestField make_field(int n, double size = 1, double lambda = 1);
// The same with every point set to re + i*im.
TestField uniform_field(int n, double re, double im = 0, double size = 1,
                        double lambda = 1);
// The field stream of a field, byte for byte as the format lays it out.
std::string encode(const TestField &f);
// Takes a field stream apart; a stream of the wrong length fails the
// running test (the result is then empty).
TestField decode(const std::string &bytes);

// Expects every header word of `got` to equal that of `want`.
void expect_same_header(const TestField &got, const TestField &want);

// A refusal: exit status 1, nothing on standard output, and one line on
// standard error beginning with `start`; `what` names the case.
void expect_refused(const RunResult &r, const std::string &start,
                    const std::string &what = "");

// Raw bytes of a number, little-endian, for hand-made streams.
std::string bytes_of(int32_t v);
std::string bytes_of(double v);

#endif
