// What the writers produce, read by the programs our users read it with:
// gnuplot plots the tables, Ghostscript renders the picture. Skipped when
// the client program is not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runner.h"

static bool installed(const char *program) {
    return run_shell(std::string("command -v ") + program + " >/dev/null 2>&1")
               .status == 0;
}

// A field with a different value at every point, of varied intensity.
static TestField varied(int n) {
    TestField f = make_field(n, 1e-3, 1e-6);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            f.r(i, j) = std::cos(0.7 * i) + 0.1 * j;
            f.m(i, j) = std::sin(0.3 * j) - 0.05 * i;
        }
    return f;
}

// The points gnuplot took from a table, through "set table": (x, y) -> z
// for splot, or the (x, y) pairs in order for plot.
static std::vector<std::vector<double>> gnuplot_points(const std::string &plot) {
    std::string script = "set table 'points.txt'; " + plot + "; unset table";
    RunResult r = run_shell("gnuplot -e \"" + script + "\"");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "gnuplot complained about: " << plot;
    std::vector<std::vector<double>> points;
    std::istringstream in(read_file(scratch_path("points.txt")));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<double> p;
        std::string word;
        while (fields >> word) {
            if (word == "i") break;  // in range; "o" or "u" would end here too
            p.push_back(strtod(word.c_str(), nullptr));
        }
        EXPECT_EQ(line.substr(line.size() - 1), "i") << line;
        points.push_back(p);
    }
    return points;
}

static void expect_close(double got, double want, const std::string &what) {
    // gnuplot writes six significant digits.
    EXPECT_NEAR(got, want, 1e-5 * std::fabs(want) + 1e-12) << what;
}

TEST(Clients, GnuplotSplotsTheTables) {
    if (!installed("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
    const int M = 12;
    TestField f = varied(M);
    std::string in = encode(f);
    // dump_power with step 3 (4 x 4 blocks) and step 1; dump_wavefront at
    // step 1 and step 3 (no corner point of this field lies below the threshold).
    struct Case {
        const char *program, *N;
        int step;
    } cases[] = {{"dump_power", "4", 3}, {"dump_power", "12", 1},
                 {"dump_wavefront", "12", 1}, {"dump_wavefront", "4", 3}};
    for (const Case &c : cases) {
        RunResult r = run_program(c.program, {"t", c.N}, in);
        ASSERT_EQ(r.status, 0) << r.err;
        auto points = gnuplot_points("splot 't' using 1 with points");
        int K = M / c.step;
        ASSERT_EQ((int)points.size(), K * K) << c.program << " " << c.N;
        std::map<std::pair<int, int>, double> z;
        for (auto &p : points) {
            ASSERT_EQ(p.size(), 3u);
            z[{(int)p[0], (int)p[1]}] = p[2];
        }
        for (int bi = 0; bi < K; bi++)
            for (int bj = 0; bj < K; bj++) {
                int i = 1 + bi * c.step, j = 1 + bj * c.step;
                double want = 0;
                if (c.program == std::string("dump_wavefront")) {
                    want = std::atan2(f.m(i, j), f.r(i, j));
                } else {
                    for (int ii = i; ii < i + c.step; ii++)
                        for (int jj = j; jj < j + c.step; jj++)
                            want += f.r(ii, jj) * f.r(ii, jj) + f.m(ii, jj) * f.m(ii, jj);
                    want /= c.step * c.step;
                }
                // x counts the values within a row, y the rows.
                ASSERT_TRUE(z.count({bj, bi}));
                expect_close(z[{bj, bi}], want, c.program);
            }
    }
}

TEST(Clients, GnuplotPlotsTheProfiles) {
    if (!installed("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
    const int M = 9;  // centre index 5, d = size / 8
    TestField f = varied(M);
    RunResult r = run_program("dump_profiles", {"pr"}, encode(f));
    ASSERT_EQ(r.status, 0) << r.err;
    for (int col = 2; col <= 5; col++) {
        auto points = gnuplot_points("plot 'pr' using 1:" + std::to_string(col) +
                                     " with lines");
        ASSERT_EQ((int)points.size(), M) << "column " << col;
        for (int k = 1; k <= M; k++) {
            // X axis: row 5, column k; Y axis: row k, column 5.
            bool x_axis = col == 2 || col == 4;
            double re = x_axis ? f.r(5, k) : f.r(k, 5);
            double im = x_axis ? f.m(5, k) : f.m(k, 5);
            double want = re * re + im * im;
            if (col >= 4) {
                double t = std::atan(im / re);
                want = re < 0 ? t + 3.141592654
                              : (im > 0 ? t : t + 6.283185308);
            }
            ASSERT_EQ(points[k - 1].size(), 2u);
            expect_close(points[k - 1][0], 1e-3 / 8 * (k - 5), "coordinate");
            expect_close(points[k - 1][1], want, "column " + std::to_string(col));
        }
    }
}

// Renders the EPS with Ghostscript; returns the grey raster, top row first.
static std::vector<unsigned char> render(const std::string &eps, const char *device,
                                         const std::string &out) {
    RunResult r = run_shell(std::string("gs -q -dSAFER -dBATCH -dNOPAUSE "
                                        "-sDEVICE=") + device +
                            " -dEPSCrop -r72 -sOutputFile=" + out + " " + eps);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string b = read_file(scratch_path(out));
    return std::vector<unsigned char>(b.begin(), b.end());
}

static uint32_t big_endian(const std::vector<unsigned char> &b, size_t at) {
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 |
           (uint32_t)b[at + 2] << 8 | b[at + 3];
}

TEST(Clients, GhostscriptRendersThePicture) {
    if (!installed("gs")) GTEST_SKIP() << "Ghostscript is not installed";
    // Bright where the row index is low (i <= 16) and the column index low
    // (j <= 24): the bottom left of the picture, rows growing upwards.
    const int M = 64;
    TestField f = make_field(M);
    for (int i = 1; i <= 16; i++)
        for (int j = 1; j <= 24; j++) f.r(i, j) = 1;
    f.r(M, M) = 0.5;  // a dimmer point at the top right corner
    RunResult r = run_program("dump_picture", {"p.eps"}, encode(f));
    ASSERT_EQ(r.status, 0) << r.err;

    // The PNG: 256 x 256 pixels at 72 dpi, 8-bit grey.
    std::vector<unsigned char> png = render("p.eps", "pnggray", "p.png");
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(big_endian(png, 16), 256u);  // width
    EXPECT_EQ(big_endian(png, 20), 256u);  // height
    EXPECT_EQ(png[24], 8);                 // bit depth
    EXPECT_EQ(png[25], 0);                 // grey

    // The same rendering as a plain grey map, to look at the pixels.
    std::vector<unsigned char> pgm = render("p.eps", "pgmraw", "p.pgm");
    std::string text(pgm.begin(), pgm.end());
    std::istringstream head(text);
    std::string magic, word;
    head >> magic;
    ASSERT_EQ(magic, "P5");
    std::vector<int> numbers;
    while (numbers.size() < 3 && head >> word) {
        if (word[0] == '#') {
            std::getline(head, word);
            continue;
        }
        numbers.push_back(atoi(word.c_str()));
    }
    ASSERT_EQ(numbers, (std::vector<int>{256, 256, 255}));
    size_t start = (size_t)head.tellg() + 1;
    ASSERT_EQ(pgm.size() - start, 256u * 256u);
    auto pixel = [&](int x, int y) { return pgm[start + (size_t)y * 256 + x]; };
    // The 63 x 63 blocks span 256 points: block rows 1..15 of the bright
    // part cover the bottom 15/63 of the picture, its columns 1..23 the
    // left 23/63.
    EXPECT_EQ(pixel(10, 250), 255);   // bottom left: bright
    EXPECT_EQ(pixel(80, 200), 255);
    EXPECT_EQ(pixel(10, 10), 0);      // top left: dark
    EXPECT_EQ(pixel(200, 250), 0);    // bottom right: dark
    EXPECT_EQ(pixel(128, 128), 0);
    // The top right block holds the dim corner point: a mid grey.
    int corner = pixel(254, 1);
    EXPECT_GT(corner, 60);
    EXPECT_LT(corner, 200);
}
