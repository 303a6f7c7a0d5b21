// The transforms: four1 and fft3 against a direct discrete Fourier
// transform and against the cases whose results are known in closed form,
// and the batched passes of fft3 against four1 applied line by line.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "fft/fft.h"
#include "machine/memory.h"
#include "stream/field.h"

// The kernels of the batched passes, widest first (those the processor
// lacks fall back to the next).
static const FftKernel every_kernel[] = {fft_kernel_widest, fft_kernel_avx2,
                                         fft_kernel_baseline};
static const char *const kernel_name[] = {", widest", ", avx2", ", baseline"};

typedef std::complex<long double> cld;

namespace {
// Installs an N x N grid in `field` and releases it at the end of the test.
struct GridFixture : ::testing::Test {
    int N = 0;
    void install(int n) {
        release();
        newfield(n, 1.0, 1.0, 0, 0, 0, 0.0, 0.0, 0.0);
        N = n;
    }
    void release() {
        if (!N) return;
        grid_free(field.real, field_points(N));
        grid_free(field.imaginary, field_points(N));
        N = 0;
    }
    void TearDown() override {
        release();
        fft3_use_kernel(fft_kernel_widest);
    }
    size_t at(int i, int j) { return (size_t)(i - 1) * N + (j - 1); }
    std::complex<double> value(int i, int j) {
        return {field.real[at(i, j)], field.imaginary[at(i, j)]};
    }
    void fill_random(unsigned seed) {
        std::mt19937_64 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        for (size_t k = 0; k < field_points(N); k++) {
            field.real[k] = u(gen);
            field.imaginary[k] = u(gen);
        }
    }
    std::vector<double> snapshot() {
        std::vector<double> v(field.real, field.real + field_points(N));
        v.insert(v.end(), field.imaginary, field.imaginary + field_points(N));
        return v;
    }
};
}  // namespace

using Fft3 = GridFixture;

TEST_F(Fft3, MatchesDirectTransform) {
    const long double two_pi = 6.283185307179586476925286766559L;
    for (int n : {1, 2, 4, 8, 16, 6, 10, 12, 14, 24}) {
        for (int direction : {1, -1}) {
            install(n);
            fill_random(100 + n + direction);
            std::vector<double> in = snapshot();
            fft3(direction);
            size_t P = field_points(n);
            double worst = 0;
            for (int u = 0; u < n; u++)
                for (int v = 0; v < n; v++) {
                    cld sum = 0;
                    for (int i = 0; i < n; i++)
                        for (int j = 0; j < n; j++) {
                            long double arg = direction * two_pi *
                                              (long double)((i * u + j * v) % n) / n;
                            cld f(in[i * n + j], in[P + i * n + j]);
                            sum += f * cld(cosl(arg), sinl(arg));
                        }
                    sum /= (long double)n;
                    cld got(field.real[u * n + v], field.imaginary[u * n + v]);
                    worst = std::max(worst, (double)std::abs(got - sum));
                }
            EXPECT_LT(worst, 1e-14 * n) << "N = " << n << ", direction "
                                        << direction;
        }
    }
}

TEST_F(Fft3, ImpulseBecomesFlat) {
    for (int direction : {1, -1}) {
        install(8);
        field.real[0] = 1;
        fft3(direction);
        for (int i = 1; i <= 8; i++)
            for (int j = 1; j <= 8; j++) {
                EXPECT_EQ(field.real[at(i, j)], 0.125) << i << "," << j;
                EXPECT_EQ(field.imaginary[at(i, j)], 0) << i << "," << j;
            }
    }
}

TEST_F(Fft3, ConstantGoesToTheFirstPoint) {
    install(16);
    for (size_t k = 0; k < 256; k++) field.real[k] = 0.75, field.imaginary[k] = -0.5;
    fft3(1);
    for (int i = 1; i <= 16; i++)
        for (int j = 1; j <= 16; j++) {
            std::complex<double> want = (i == 1 && j == 1)
                                            ? std::complex<double>(12, -8)
                                            : 0.0;
            EXPECT_NEAR(std::abs(value(i, j) - want), 0, 1e-13) << i << "," << j;
        }
}

TEST_F(Fft3, OneTurnAlongTheRowsShowsTheDirection) {
    // exp(-i 2 pi (j - 1)/N) lands at column 2 with direction +1 and at
    // column N with direction -1.
    for (int direction : {1, -1}) {
        install(8);
        for (int i = 1; i <= 8; i++)
            for (int j = 1; j <= 8; j++) {
                double a = -2 * M_PI * (j - 1) / 8;
                field.real[at(i, j)] = cos(a);
                field.imaginary[at(i, j)] = sin(a);
            }
        fft3(direction);
        int peak = direction == 1 ? 2 : 8;
        for (int i = 1; i <= 8; i++)
            for (int j = 1; j <= 8; j++) {
                double want = (i == 1 && j == peak) ? 8 : 0;
                EXPECT_NEAR(std::abs(value(i, j) - want), 0, 1e-13)
                    << "direction " << direction << " at " << i << "," << j;
            }
    }
}

TEST_F(Fft3, SinglePointPassesUnchanged) {
    install(1);
    field.real[0] = 0.3, field.imaginary[0] = -7;
    fft3(1);
    EXPECT_EQ(field.real[0], 0.3);
    EXPECT_EQ(field.imaginary[0], -7);
}

TEST(Four1, EightPointsImpulseAtSecondPoint) {
    for (int direction : {1, -1}) {
        // Element 0 and the element after the line must stay untouched.
        double data[18];
        for (double &d : data) d = 0;
        data[0] = data[17] = 42;
        data[3] = 1;  // point k = 1, real part
        four1(data, 8, direction);
        for (int n = 0; n < 8; n++) {
            double a = direction * 2 * M_PI * n / 8;
            EXPECT_NEAR(data[2 * n + 1], cos(a), 1e-15) << n;
            EXPECT_NEAR(data[2 * n + 2], sin(a), 1e-15) << n;
        }
        EXPECT_EQ(data[0], 42);
        EXPECT_EQ(data[17], 42);
    }
}

TEST(Four1, OnePointIsLeftAlone) {
    double data[3] = {5, -1.5, 2.5};
    four1(data, 1, 1);
    EXPECT_EQ(data[0], 5);
    EXPECT_EQ(data[1], -1.5);
    EXPECT_EQ(data[2], 2.5);
}

// Lines of every length with prime factors 2, 3, 5 and 7 against a direct
// DFT in long double: X_n = sum_k x_k exp(i direction 2 pi k n / N). For
// N values of modulus up to 1 the error stays near eps sqrt(N) log2(N) / 2
// (measured: 0.25 to 0.7 of eps sqrt(N) log2(N)).
TEST(FftLine, MatchesDirectTransform) {
    const long double two_pi = 6.283185307179586476925286766559L;
    for (int n : {2, 6, 10, 12, 14, 24, 28, 96, 98, 210, 384, 686, 1536, 2560}) {
        std::vector<cld> turn(n);
        for (int k = 0; k < n; k++) turn[k] = std::polar(1.0L, two_pi * k / n);
        for (int direction : {1, -1}) {
            std::mt19937_64 gen(n * 3 + direction);
            std::uniform_real_distribution<double> u(-1, 1);
            std::vector<double> data(2 * n + 2);
            data[0] = data[2 * n + 1] = 42;  // never touched
            for (int k = 1; k <= 2 * n; k++) data[k] = u(gen);
            std::vector<double> in = data;
            fft_line(data.data(), n, direction);
            double worst = 0;
            for (int m = 0; m < n; m++) {
                cld sum = 0;
                for (int k = 0; k < n; k++) {
                    long idx = (long)k * m % n;
                    cld w = direction > 0 ? turn[idx] : std::conj(turn[idx]);
                    sum += cld(in[2 * k + 1], in[2 * k + 2]) * w;
                }
                cld got(data[2 * m + 1], data[2 * m + 2]);
                worst = std::max(worst, (double)std::abs(got - sum));
            }
            EXPECT_LT(worst, 2.5e-16 * std::sqrt(n) * std::log2(n))
                << "N = " << n << ", direction " << direction;
            EXPECT_EQ(data[0], 42);
            EXPECT_EQ(data[2 * n + 1], 42);
        }
    }
}

// The sizes the transforms take, and the two nearest to one they refuse.
TEST(FftSizes, AcceptedAndNearest) {
    for (int n : {1, 2, 4, 6, 10, 12, 14, 18, 96, 1000, 1536, 2560, 3072, 4116})
        EXPECT_TRUE(fft3_dimension_ok(n)) << n;
    for (int n : {0, -4, 3, 9, 22, 26, 998, 1534, 2 * 11 * 3, 2 * 13})
        EXPECT_FALSE(fft3_dimension_ok(n)) << n;
    struct Case {
        int n, below, above;
    } cases[] = {{0, 1, 2}, {3, 2, 4}, {22, 20, 24}, {26, 24, 28},
                 {998, 980, 1000}, {1534, 1512, 1536}, {-5, 1, 2}};
    for (const Case &c : cases) {
        int below, above;
        fft_nearest_sizes(c.n, &below, &above);
        EXPECT_EQ(below, c.below) << c.n;
        EXPECT_EQ(above, c.above) << c.n;
    }
}

// The batched passes must give four1's results bit for bit, on both
// instruction sets, for an odd and an even number of stages, with signed
// zeros and magnitudes spread over many octaves in the data.
TEST_F(Fft3, BatchedPassesAreFour1LineByLine) {
    for (FftKernel kernel : every_kernel) {
        fft3_use_kernel(kernel);
        // Other lengths than powers of two: the batched passes against the
        // same mixed-radix stages on one line at a time.
        for (int n : {4, 8, 16, 32, 64, 128, 512, 1024, 12, 20, 24, 40, 56, 96, 120, 384, 1536}) {
            for (int direction : {1, -1}) {
                install(n);
                fill_random(7 * n + direction);
                for (size_t k = 0; k < field_points(n); k += 7) {
                    field.real[k] = (k % 2) ? -0.0 : 0.0;
                    field.imaginary[k + 3 < field_points(n) ? k + 3 : k] *= 1e-200;
                }
                for (size_t k = 5; k < field_points(n); k += 11) field.real[k] *= 1e150;
                std::vector<double> in = snapshot();
                fft3_line_by_line(direction);
                std::vector<double> want = snapshot();
                memcpy(field.real, in.data(), field_points(n) * 8);
                memcpy(field.imaginary, in.data() + field_points(n),
                       field_points(n) * 8);
                fft3(direction);
                std::vector<double> got = snapshot();
                EXPECT_EQ(memcmp(got.data(), want.data(), got.size() * 8), 0)
                    << "N = " << n << ", direction " << direction
                    << kernel_name[kernel];
            }
        }
    }
}
