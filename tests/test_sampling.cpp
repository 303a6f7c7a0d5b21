// The sampling measures behind the propagators' warnings, against the
// same sums taken point by point in long double (the definitions, written
// out), and the warning lines the same for every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "machine/memory.h"
#include "optics/sampling.h"
#include "runner.h"
#include "stream/field.h"

#include <fcntl.h>
#include <unistd.h>

namespace {
struct Grid : ::testing::Test {
    int N = 0;
    void install(int n, unsigned seed) {
        release();
        newfield(n, 0.02, 5e-7, 0, 0, 0, 0.0, 0.0, 0.0);
        N = n;
        std::mt19937_64 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        for (size_t k = 0; k < field_points(n); k++) {
            // Uneven light with a tilt and a curvature, so that every sum
            // matters, and one value that is not a number.
            int i = (int)(k / n), j = (int)(k % n);
            double phase = 0.3 * j + 0.01 * (i * i + j * j);
            double a = (1 + 0.5 * u(gen)) * std::exp(-0.02 * (i + 2 * j));
            field.real[k] = a * std::cos(phase);
            field.imaginary[k] = a * std::sin(phase);
        }
        field.real[field_points(n) / 3] = NAN;
    }
    void release() {
        if (!N) return;
        grid_free(field.real, field_points(N));
        grid_free(field.imaginary, field_points(N));
        N = 0;
    }
    void TearDown() override { release(); }
    long double I(int i, int j) const {
        size_t p = (size_t)i * N + j;
        long double a = field.real[p], b = field.imaginary[p];
        return a * a + b * b;
    }
};
}  // namespace

// Every bin of the spectrum's rings and the outer quarters: each point's
// intensity goes to the square ring max(|a|, |b|) and the round ring
// floor((a^2 + b^2) / w), points that are not numbers left out.
TEST_F(Grid, SpectrumIsThePointByPointSum) {
    for (int n : {2, 6, 7, 16, 33, 64}) {
        install(n, 11 * n);
        Spectrum s = measure_spectrum(field);
        int c = n / 2;
        long double w = s.round_width;
        std::vector<long double> square(c + 1, 0), round(s.round.size(), 0);
        long double total = 0, outer_x = 0, outer_y = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                long double v = I(i, j);
                if (std::isnan(v)) continue;
                int a = std::abs(i - c), b = std::abs(j - c);
                total += v;
                square[std::max(a, b)] += v;
                round[(size_t)std::floor((a * a + b * b) / w)] += v;
                if (b > 0.75 * c) outer_x += v;
                if (a > 0.75 * c) outer_y += v;
            }
        long double tol = 1e-13L * total;
        EXPECT_NEAR(s.total, total, tol) << n;
        EXPECT_NEAR(s.outer_x, outer_x, tol) << n;
        EXPECT_NEAR(s.outer_y, outer_y, tol) << n;
        ASSERT_EQ(s.square.size(), square.size()) << n;
        for (size_t m = 0; m < square.size(); m++)
            EXPECT_NEAR(s.square[m], square[m], tol) << n << " square " << m;
        for (size_t m = 0; m < round.size(); m++)
            EXPECT_NEAR(s.round[m], round[m], tol) << n << " round " << m;
    }
}

// The beam's power, radii along both axes, border share and curvature
// from their definitions: second moments about the centroid, the power
// within N/16 points of the border, and the phase change between
// neighbours Im(conj(E_p) E_q) weighted by the pair's middle.
TEST_F(Grid, BeamIsThePointByPointSum) {
    for (int n : {6, 16, 33, 64, 100}) {
        install(n, 7 * n);
        size_t bad = field_points(n) / 3;
        field.real[bad] = 0;  // the moments are summed over finite values
        Beam beam = measure_beam(field);
        int c = n / 2, band = n / 16;
        long double P = 0, X = 0, Y = 0, XX = 0, YY = 0, B = 0;
        long double C = 0, XC = 0, D = 0, YD = 0;
        auto cross = [&](size_t p, size_t q) {
            return (long double)field.real[p] * field.imaginary[q] -
                   (long double)field.imaginary[p] * field.real[q];
        };
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                long double v = I(i, j), x = j - c, y = i - c;
                size_t p = (size_t)i * n + j;
                P += v, X += v * x, Y += v * y, XX += v * x * x, YY += v * y * y;
                if (i < band || i >= n - band || j < band || j >= n - band) B += v;
                if (j + 1 < n) {
                    long double cr = cross(p, p + 1);
                    C += cr, XC += cr * (x + 0.5L);
                }
                if (i + 1 < n) {
                    long double cr = cross(p, p + n);
                    D += cr, YD += cr * (y + 0.5L);
                }
            }
        long double step = 0.02L / n;
        long double cx = X / P, cy = Y / P;
        long double vx = XX / P - cx * cx, vy = YY / P - cy * cy;
        EXPECT_NEAR(beam.power, P, 1e-13L * P) << n;
        EXPECT_NEAR(beam.radius_x, 2 * step * std::sqrt(vx), 1e-11L * step * n) << n;
        EXPECT_NEAR(beam.radius_y, 2 * step * std::sqrt(vy), 1e-11L * step * n) << n;
        EXPECT_NEAR(beam.border, B / P, 1e-12L) << n;
        long double moment = (XX - P * cx * cx) + (YY - P * cy * cy);
        long double turn = (XC - cx * C) + (YD - cy * D);
        long double curvature = turn / (6.283185307179586L * step * step * moment);
        EXPECT_NEAR(beam.curvature, curvature, 1e-9L * std::fabs(curvature)) << n;
        EXPECT_NEAR(border_share(field, (double)P), B / P, 1e-12L) << n;
    }
}

// The warning lines, whose figures come from these sums, do not change
// with the thread count.
TEST(SamplingLines, SameForEveryThreadCount) {
    ShownWarnings shown;
    TestField f = make_field(256, 0.01, 1e-6);
    for (int i = 1; i <= 256; i++)
        for (int j = 1; j <= 256; j++)
            if (std::hypot(i - 129, j - 129) < 40) f.r(i, j) = 1;
    std::string input = encode(f);
    for (const char *cmd : {"advance 3", "advance 0.02", "focus_advance 1 0.05"}) {
        RunResult one = run_shell(std::string("VELMORA_THREADS=1 ") + cmd, input);
        ASSERT_EQ(one.status, 0) << cmd;
        EXPECT_NE(one.err.find("warning"), std::string::npos) << cmd;
        for (int T : {2, 5, 8}) {
            RunResult r = run_shell("VELMORA_THREADS=" + std::to_string(T) + " " + cmd, input);
            EXPECT_EQ(r.err, one.err) << cmd << ", T = " << T;
            EXPECT_TRUE(r.out == one.out) << cmd << ", T = " << T;
        }
    }
}

// The beam measured while the field is read is measure_beam's, bit for bit:
// from a file (read in pieces on several threads, each piece looked at
// while it is in the cache) and from a pipe (looked at once it is whole),
// on grids whose rows fit the pieces and grids whose rows straddle them,
// with values that are not finite in the rows at either side of a piece's
// border.
TEST(BeamRowsRead, SameAsTheBeamMeasuredAfter) {
    ShownWarnings shown;
    for (int n : {96, 384, 512, 1000, 1100}) {
        TestField f = make_field(n, 0.01, 1e-6);
        std::mt19937_64 gen(n);
        std::uniform_real_distribution<double> u(-1, 1);
        for (int i = 1; i <= n; i++)
            for (int j = 1; j <= n; j++) {
                double x = (j - 0.4 * n) / n, y = (i - 0.6 * n) / n;
                double a = std::exp(-8 * (x * x + y * y)) * (1 + 0.1 * u(gen));
                double phase = 40 * (x * x + y * y) + 3 * x;
                f.r(i, j) = a * std::cos(phase);
                f.m(i, j) = a * std::sin(phase);
            }
        // The rows about the first border between pieces, and the last row.
        size_t edge = std::min(field_look_points, (size_t)n * n) - 1;
        f.re[edge] = NAN;
        f.im[std::min(edge + 1, (size_t)n * n - 1)] = INFINITY;
        f.re[(size_t)n * n - 2] = -INFINITY;
        std::string record = encode(f);
        std::string path = scratch_path("beam");
        write_file(path, record);
        for (bool from_pipe : {false, true}) {
            int saved = dup(0);
            ASSERT_GE(saved, 0);
            std::thread writer;
            if (from_pipe) {
                int fds[2];
                ASSERT_EQ(pipe(fds), 0);
                dup2(fds[0], 0);
                close(fds[0]);
                writer = std::thread([&record, w = fds[1]] {
                    size_t done = 0;
                    while (done < record.size()) {
                        ssize_t k = write(w, record.data() + done, record.size() - done);
                        if (k <= 0) break;
                        done += (size_t)k;
                    }
                    close(w);
                });
            } else {
                int fd = open(path.c_str(), O_RDONLY);
                ASSERT_GE(fd, 0);
                dup2(fd, 0);
                close(fd);
            }
            BeamRows rows;
            read_field_looking(rows.look());
            if (writer.joinable()) writer.join();
            dup2(saved, 0);
            close(saved);
            Beam during = rows.beam(field), after = measure_beam(field);
            EXPECT_EQ(memcmp(&during, &after, sizeof during), 0)
                << "N = " << n << (from_pipe ? " from a pipe" : " from a file");
            EXPECT_GT(after.radius, 0) << n;
            // Most rows were summed while the field came in.
            EXPECT_GT(rows.looked(), (size_t)n * 3 / 4) << n;
            grid_free(field.real, field_points(n));
            grid_free(field.imaginary, field_points(n));
        }
    }
}
