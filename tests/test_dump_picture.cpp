// dump_picture: the EPS file line by line, blocks of s+1 points, the gamma
// law with a single-precision m_max, clamped grey levels, refused arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "runner.h"

static const char *USAGE =
    "\ndump_picture writes intensity into PostScript file F\n"
    "\nUSAGE: dump_picture F [N, G], where F is the output filename,\n"
    "optional parameter N is the grid size, N=128 if omitted in command line\n"
    "G is the Gamma parameter, [0.1...10], higher G gives better\n"
    "contrast in low intensities, default G=2.0\n\n"
    "Output file F can be printed with any postscript device\n\n";

static std::vector<std::string> lines_of(const std::string &t) {
    std::vector<std::string> lines;
    size_t p = 0, q;
    for (; (q = t.find('\n', p)) != std::string::npos; p = q + 1)
        lines.push_back(t.substr(p, q - p));
    EXPECT_EQ(p, t.size()) << "the last line ends with a newline";
    return lines;
}

// The file as it must read, around image data `hex` of B x B samples.
static std::string eps(int B, const std::string &hex) {
    char size[200];
    snprintf(size, sizeof size,
             "/picstr %d string def\n256  256   scale\n%d %d  8\n[ %d 0 0 %d 0 %d]\n",
             B, B, B, B, -B, B);
    return std::string("%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0 256 256  \n"
                       "%%Creator: Velmora\n%%EndComments\n%%EndProlog\n\n"
                       "/origstate save def\n20 dict begin\n") +
           size + "{currentfile\npicstr readhexstring pop}\nimage\n " + hex +
           "\n\nend\n\norigstate restore\n\n\n\nshowpage\n%%Trailer\n";
}

// `warnings`: what the run must write on standard error.
static std::string picture(TestField &f, const std::vector<std::string> &opt,
                           const std::string &warnings = "") {
    std::vector<std::string> args = {"p.eps"};
    args.insert(args.end(), opt.begin(), opt.end());
    std::string in = encode(f);
    RunResult r = run_program("dump_picture", args, in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, warnings);
    EXPECT_EQ(r.out, in) << "field passed on unchanged";
    return read_file(scratch_path("p.eps"));
}

static std::string hex(const std::vector<int> &levels) {
    std::string s;
    char b[3];
    for (int v : levels) snprintf(b, sizeof b, "%02x", v), s += b;
    return s;
}

TEST(DumpPicture, FileLayoutForDefaultsOn256Points) {
    // s = 2: 127 rows of 127 samples, a uniform field all white (the single
    // precision m_max of 9/4 is exact).
    TestField f = uniform_field(256, 1.0);
    std::string t = picture(f, {});
    EXPECT_EQ(t, eps(127, std::string(2 * 127 * 127, 'f')));
    std::vector<std::string> lines = lines_of(t);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[11], "[ 127 0 0 -127 0 127]");
    EXPECT_EQ(lines[15].size(), 1 + 2u * 127 * 127);  // data on one line
}

TEST(DumpPicture, BlocksAndTheirOrder) {
    // M = 4, N = 4: s = 1, 3 x 3 blocks of 2 x 2 points. Row origins run
    // 3, 2, 1 (top of the picture first), columns 1, 2, 3.
    TestField f = make_field(4);
    f.r(1, 1) = 2;  // intensity 4: only block (1,1)
    f.m(4, 4) = 1;  // intensity 1: only block (3,3)
    // m = 4 and 1 over s^2 = 1: levels 255 and floor(255 * 0.25^(1/2.001)).
    int quarter = (int)std::floor(255 * std::pow(0.25, 1 / (2.0 + 0.001)));
    ASSERT_EQ(quarter, 127);
    EXPECT_EQ(picture(f, {"4"}),
              eps(3, hex({0, 0, quarter, 0, 0, 0, 255, 0, 0})));
    // G = 1 on the same field: linear but for the 0.001.
    int g1 = (int)std::floor(255 * std::pow(0.25, 1 / (1.0 + 0.001)));
    EXPECT_EQ(picture(f, {"4", "1"}), eps(3, hex({0, 0, g1, 0, 0, 0, 255, 0, 0})));
}

TEST(DumpPicture, BlocksOfSPlusOnePoints) {
    // M = 6, N = 3: s = 2, B = 2; row origins 4, 2, columns 1, 3. The block
    // (2,3) covers rows 2..4 and columns 3..5: the point (4,5) is shared by
    // the blocks (2,3) and (4,3); (6,6) lies in no block.
    TestField f = make_field(6);
    f.r(4, 5) = 1;
    f.r(2, 1) = 1;  // in (2,1), on its lower edge
    f.r(6, 6) = 100;
    EXPECT_EQ(picture(f, {"3"}), eps(2, hex({0, 255, 255, 255})));
}

TEST(DumpPicture, DeclaredSizeMatchesTheSamples) {
    // M = 200, N = 128: s = 1 and 199 blocks per axis, which the file
    // declares. M = 128 with the default: s = 1, 127 blocks.
    for (int M : {200, 128, 2}) {
        TestField f = uniform_field(M, 0.5, 0.5);
        int B = M - 1;
        EXPECT_EQ(picture(f, {}), eps(B, std::string(2 * B * B, 'f'))) << M;
    }
    // N = 1 (and M = 1): no block at all; the file stays well formed.
    TestField f = uniform_field(5, 1.0);
    EXPECT_EQ(picture(f, {"1"}), eps(0, ""));
}

TEST(DumpPicture, GreyLevelsStayTwoHexDigits) {
    // Zero intensity everywhere: m_max = 0, every sample "00".
    TestField z = make_field(5);
    EXPECT_EQ(picture(z, {"5"}), eps(4, std::string(32, '0')));
    // A negative G makes the exponent negative: dark blocks would exceed 255
    // (or be infinite) and are clamped to 255; the brightest stays 255.
    TestField f = make_field(3);
    f.r(1, 1) = 1;
    EXPECT_EQ(picture(f, {"3", "-2"}), eps(2, hex({255, 255, 255, 255})));
    // G = -0.001 in single precision is -0.0010000000475: G + 0.001 is a
    // tiny negative number, not 0, and the exponent about -2.1e10, so the
    // dark blocks (0^-2.1e10 = inf) are clamped to 255 as well. Read in
    // double precision, G + 0.001 would be 0 and the dark blocks 0.
    float g = -0.001f;
    ASSERT_LT(1 / (g + 0.001), -1e10);
    EXPECT_EQ(picture(f, {"3", "-0.001"}), eps(2, hex({255, 255, 255, 255})));
    // A NaN in a block makes its level NaN: written as 0. Samples run
    // (2,1), (2,2), (1,1), (1,2); the NaN at (3,3) lies in block (2,2) only.
    TestField n = make_field(3);
    n.r(1, 1) = 1, n.r(3, 3) = std::nan("");
    std::string t = picture(n, {"3"});
    EXPECT_EQ(t, eps(2, hex({0, 0, 255, 0})));
}

TEST(DumpPicture, SinglePrecisionMaximum) {
    // Intensity 0.1 at one point, M = 2: one block, m = 0.1; in single
    // precision m_max lies above 0.1, so the block gets 254, not 255.
    TestField f = make_field(2);
    f.r(1, 1) = std::sqrt(0.1);
    double m = f.r(1, 1) * f.r(1, 1);
    float m_max = (float)m;
    int v = (int)std::floor(255 * std::pow(m / m_max, 1 / (2.0 + 0.001)));
    ASSERT_TRUE((double)m_max > m);
    EXPECT_EQ(v, 254);
    EXPECT_EQ(picture(f, {}), eps(1, hex({v})));
}

TEST(DumpPicture, RefusedArguments) {
    ShownWarnings shown;  // the number warnings are part of the check
    std::string in = encode(make_field(4));
    const std::vector<std::vector<std::string>> bad = {
        {}, {"p.eps", "4", "2", "x"}, {"p.eps", "0"}, {"p.eps", "abc"},
        {"p.eps", "4", "abc"}, {"p.eps", "4", ""}, {"p.eps", "4", "."}};
    for (const auto &args : bad) {
        RunResult r = run_program("dump_picture", args, in);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.err, USAGE);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists(scratch_path("p.eps")));
    }
    // Leading numbers are taken: N = 3 and G = 1. Block (2,2) holds a
    // quarter of the intensity of block (1,1).
    TestField f = make_field(3);
    f.r(1, 1) = 1, f.r(3, 3) = 0.5;
    int quarter = (int)std::floor(255 * std::pow(0.25, 1 / (1.0 + 0.001)));
    EXPECT_EQ(picture(f, {"3px", "1e0x"},
                      "dump_picture: warning: argument 2 \"3px\" is read as 3\n"
                      "dump_picture: warning: argument 3 \"1e0x\" is read as 1\n"), eps(2, hex({0, quarter, 255, 0})));
}
