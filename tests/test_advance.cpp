// advance: the propagation routine and the program. Identities that hold
// for any field (Z = 0, Z then -Z, power), the plane-wave factors worked
// out by hand, the batched passes against the line-by-line computation,
// and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <random>

#include "fft/fft.h"
#include "fft/propagate.h"
#include "fft/spectrum.h"
#include "machine/memory.h"
#include "runner.h"
#include "stream/field.h"

// The kernels of the batched passes, widest first (those the processor
// lacks fall back to the next).
static const FftKernel every_kernel[] = {fft_kernel_widest, fft_kernel_avx2,
                                         fft_kernel_baseline};
static const char *const kernel_name[] = {", widest", ", avx2", ", baseline"};

static TestField random_field(int n, unsigned seed, double size = 1e-2,
                              double lambda = 1e-6) {
    TestField f = make_field(n, size, lambda);
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (size_t k = 0; k < f.re.size(); k++) f.re[k] = u(gen), f.im[k] = u(gen);
    return f;
}

static double largest_difference(const TestField &a, const TestField &b) {
    double d = 0;
    for (size_t k = 0; k < a.re.size(); k++)
        d = std::max(d, std::abs(std::complex<double>(a.re[k] - b.re[k],
                                                      a.im[k] - b.im[k])));
    return d;
}

static double power(const TestField &f) {
    double s = 0;
    for (size_t k = 0; k < f.re.size(); k++) s += f.re[k] * f.re[k] + f.im[k] * f.im[k];
    return s;
}

// `warnings`: what the run must write on standard error.
static TestField advanced(const TestField &f, const std::string &Z,
                          const std::string &warnings = "") {
    RunResult r = run_program("advance", {Z}, encode(f));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, warnings);
    return decode(r.out);
}

TEST(Advance, ZeroDistanceAndBackAgainReturnTheInput) {
    TestField f = random_field(64, 1);
    TestField same = advanced(f, "0");
    EXPECT_LT(largest_difference(same, f), 1e-14);
    // The header passes through untouched.
    EXPECT_EQ(same.size, f.size);
    EXPECT_EQ(same.lambda, f.lambda);

    TestField there = advanced(f, "0.3");
    EXPECT_GT(largest_difference(there, f), 0.1);
    EXPECT_LT(largest_difference(advanced(there, "-0.3"), f), 1e-13);
}

TEST(Advance, UniformFieldAndPowerAreKept) {
    for (const char *Z : {"0.05", "-2", "1e3"}) {
        TestField u = uniform_field(32, 0.6, -0.8, 1e-3, 5e-7);
        EXPECT_LT(largest_difference(advanced(u, Z), u), 1e-13) << Z;
    }
    TestField f = random_field(128, 2);
    double before = power(f);
    EXPECT_NEAR(power(advanced(f, "0.7")), before, 1e-12 * before);
}

// A plane wave exp(i 2 pi m k/N) along the rows (k = j - 1) or the columns
// (k = i - 1) comes out multiplied by one factor.
TEST(Advance, PlaneWaveFactors) {
    struct Case {
        int m;
        const char *Z;
        double re, im;
    } cases[] = {
        {1, "0.1", 0.9510565, -0.3090170},
        {3, "0.7", 0.5877853, -0.8090170},
        {1, "-0.1", 0.9510565, 0.3090170},
        {-3, "0.7", 0.5877853, -0.8090170},
    };
    for (const Case &c : cases) {
        for (bool along_rows : {true, false}) {
            TestField f = make_field(8, 1, 1);
            for (int i = 1; i <= 8; i++)
                for (int j = 1; j <= 8; j++) {
                    int k = along_rows ? j - 1 : i - 1;
                    double a = 2 * M_PI * c.m * k / 8;
                    f.r(i, j) = cos(a), f.m(i, j) = sin(a);
                }
            TestField g = advanced(f, c.Z);
            std::complex<double> factor(c.re, c.im);
            for (int i = 1; i <= 8; i++)
                for (int j = 1; j <= 8; j++) {
                    std::complex<double> want =
                        std::complex<double>(f.r(i, j), f.m(i, j)) * factor;
                    std::complex<double> got(g.r(i, j), g.m(i, j));
                    EXPECT_LT(std::abs(got - want), 2e-7)
                        << "m " << c.m << " Z " << c.Z << " at " << i << "," << j;
                }
        }
    }
}

// Beyond |w| = 2^31 the integer part of w is still taken off exactly: with
// K = 2^31 + 0.1 (size 1, lambda 1, m = 1) the factor is that of w = 0.1.
TEST(Advance, LargePhaseIsReducedExactly) {
    TestField f = make_field(8, 1, 1);
    for (int i = 1; i <= 8; i++)
        for (int j = 1; j <= 8; j++) {
            double a = 2 * M_PI * (j - 1) / 8;
            f.r(i, j) = cos(a), f.m(i, j) = sin(a);
        }
    TestField g = advanced(f, "4294967296.2");
    std::complex<double> factor = std::polar(1.0, -0.1 * 2 * M_PI);
    for (int j = 1; j <= 8; j++) {
        std::complex<double> want = std::complex<double>(f.r(3, j), f.m(3, j)) * factor;
        EXPECT_LT(std::abs(std::complex<double>(g.r(3, j), g.m(3, j)) - want), 1e-5);
    }
}

TEST(Advance, SmallGridsAndZeroWavelength) {
    TestField one = make_field(1, 1, 1);
    one.re[0] = -0.25, one.im[0] = 3;
    TestField g = advanced(one, "5");
    EXPECT_EQ(g.re[0], -0.25);
    EXPECT_EQ(g.im[0], 3);
    // A wavelength of 0 makes every factor 1.
    TestField f = random_field(16, 3, 1, 0);
    EXPECT_LT(largest_difference(advanced(f, "10"), f), 1e-14);
    TestField two = random_field(2, 4, 1, 1);
    EXPECT_LT(largest_difference(advanced(two, "0"), two), 1e-15);
}

TEST(Advance, CoordinateWord) {
    TestField f = random_field(4, 5);
    f.double1 = -0.0;
    RunResult ok = run_program("advance", {"1"}, encode(f));
    EXPECT_EQ(ok.status, 0) << ok.err;
    for (double d : {1e-300, std::nan("")}) {
        f.double1 = d;
        RunResult r = run_program("advance", {"1"}, encode(f));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "Advance can not be applied in spherical coordinates,\n"
                  "use CONVERT first\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Advance, CommandLine) {
    ShownWarnings shown;  // the number warnings are part of the check
    const std::string usage =
        "\nadvance propagates the field to distance Z [units you use]\n"
        "using FFT algorithm\nUSAGE:  advance Z, where  Z is the distance "
        "to propagate\n\n";
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"1", "2"}, {"abc"}}) {
        RunResult r = run_program("advance", args, encode(random_field(4, 6)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage);
        EXPECT_EQ(r.out, "");
    }
    // A number followed by other characters converts its prefix.
    TestField f = random_field(8, 7);
    EXPECT_LT(largest_difference(advanced(f, "0mm", "advance: warning: argument 1 \"0mm\" is read as 0\n"), f), 1e-14);
}

// Grids whose side is not a power of two against the propagation computed
// directly in long double: the centring signs, a direct two-dimensional DFT,
// the transfer factor exp(i (n - w) 6.283185308) of every point but the
// centre, the inverse DFT with its factor 1/N^2, the signs again.
namespace {
typedef std::complex<long double> cld;

void direct_dft(std::vector<cld> &g, int N, int direction) {
    const long double two_pi = 6.283185307179586476925286766559L;
    std::vector<cld> turn(N), line(N);
    for (int k = 0; k < N; k++) turn[k] = std::polar(1.0L, direction * two_pi * k / N);
    for (int pass = 0; pass < 2; pass++)
        for (int a = 0; a < N; a++) {
            auto at = [&](int b) -> cld & {
                return pass == 0 ? g[(size_t)a * N + b] : g[(size_t)b * N + a];
            };
            for (int m = 0; m < N; m++) {
                cld sum = 0;
                for (int k = 0; k < N; k++) sum += at(k) * turn[(long)k * m % N];
                line[m] = sum;
            }
            // The whole factor 1/N with the rows, as the transform has it.
            for (int m = 0; m < N; m++)
                at(m) = pass == 0 ? line[m] / (long double)N : line[m];
        }
}

TestField direct_propagation(const TestField &f, double Z) {
    const int N = f.number, c = N / 2;
    std::vector<cld> g(f.re.size());
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            size_t k = (size_t)i * N + j;
            g[k] = cld(f.re[k], f.im[k]) * (long double)((i + j) % 2 ? -1 : 1);
        }
    direct_dft(g, N, 1);
    const double K = Z * f.lambda / 2;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            if (i == c && j == c) continue;
            double p = (i - c) / f.size, q = (j - c) / f.size;
            double w = K * (p * p + q * q);
            g[(size_t)i * N + j] *= std::polar(1.0L, (long double)((std::trunc(w) - w) * 6.283185308));
        }
    direct_dft(g, N, -1);
    TestField out = f;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            size_t k = (size_t)i * N + j;
            cld v = g[k] * (long double)((i + j) % 2 ? -1 : 1);
            out.re[k] = (double)v.real(), out.im[k] = (double)v.imag();
        }
    return out;
}
}  // namespace

TEST(Advance, OtherGridSizesMatchADirectPropagation) {
    // Some go through the batched passes (N a multiple of 8), the others
    // line by line.
    for (int n : {6, 10, 12, 14, 18, 24, 28, 40, 48, 56, 96}) {
        TestField f = random_field(n, 31 * n, 2e-3, 6.328e-7);
        for (const char *Z : {"0.37", "-2.5"}) {
            TestField got = advanced(f, Z);
            TestField want = direct_propagation(f, atof(Z));
            // Measured: 2e-16 to 3e-16 log2(N) for values of modulus up to 1.
            EXPECT_LT(largest_difference(got, want), 6e-16 * std::log2(n))
                << "N = " << n << ", Z = " << Z;
        }
    }
}

// focus_advance on such grids: with F' the lens combined with the plane
// field's radius 1e7 size^2 / lambda, the propagation over
// Z' = -Z F'/(Z - F') computed directly, the values divided by
// M = (F' - Z)/F' and the side scaled by M.
TEST(Advance, FocusAdvanceOnOtherGridSizes) {
    for (int n : {12, 40, 56}) {
        TestField f = random_field(n, 17 * n, 2e-3, 6.328e-7);
        const double F = 1, Z = 0.05;
        RunResult r = run_program("focus_advance", {"1", "0.05"}, encode(f));
        ASSERT_EQ(r.status, 0) << r.err;
        TestField got = decode(r.out);
        const double R = ((1e7 * f.size) * f.size) / f.lambda;
        const double Fc = R * F / (R + F);
        const double Ze = (-Z * Fc) / (Z - Fc), M = (Fc - Z) / Fc;
        TestField want = direct_propagation(f, Ze);
        for (size_t k = 0; k < want.re.size(); k++)
            want.re[k] /= M, want.im[k] /= M;
        EXPECT_EQ(got.size, M * f.size) << n;
        EXPECT_LT(largest_difference(got, want), 6e-16 * std::log2(n)) << "N = " << n;
    }
}

// Grids that have no propagation: refused after reading with one line.
TEST(Advance, RefusedGrids) {
    struct Case {
        int n;
        double size, lambda;
        const char *Z;
        const char *message;
    } cases[] = {
        {22, 1, 1, "1",
         "advance: the grid dimension 22 is not an even number whose odd part "
         "has no prime factors but 3, 5 and 7; the nearest that are: 20 and "
         "24\n"},
        {3, 1, 1, "1",
         "advance: the grid dimension 3 is not an even number whose odd part "
         "has no prime factors but 3, 5 and 7; the nearest that are: 2 and "
         "4\n"},
        {4, 0, 1, "1", "advance: the grid size FIELD.size must be finite and not 0\n"},
        {4, INFINITY, 1, "1",
         "advance: the grid size FIELD.size must be finite and not 0\n"},
        {4, 1, NAN, "1", "advance: the wavelength FIELD.lambda must be finite\n"},
        {4, 1e-200, 1, "1",
         "advance: the distance is too large for this grid: the transfer "
         "phase overflows\n"},
        {4, 1, 1e300, "1e300",
         "advance: the distance is too large for this grid: the transfer "
         "phase overflows\n"},
    };
    for (const Case &c : cases) {
        TestField f = random_field(c.n, 8, c.size, c.lambda);
        RunResult r = run_program("advance", {c.Z}, encode(f));
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

// In process: the batched routine against the straightforward one, bit for
// bit, on both instruction sets.
namespace {
struct Routine : ::testing::Test {
    void TearDown() override { fft3_use_kernel(fft_kernel_widest); }
    static std::vector<double> run(const TestField &f, double Z, bool batched) {
        newfield(f.number, f.size, f.lambda, 0, 0, 0, 0.0, 0.0, 0.0);
        size_t P = field_points(f.number);
        memcpy(field.real, f.re.data(), P * 8);
        memcpy(field.imaginary, f.im.data(), P * 8);
        if (batched)
            advance(Z);
        else
            advance_line_by_line(Z);
        std::vector<double> v(field.real, field.real + P);
        v.insert(v.end(), field.imaginary, field.imaginary + P);
        grid_free(field.real, P);
        grid_free(field.imaginary, P);
        return v;
    }
    static void install(const TestField &f) {
        newfield(f.number, f.size, f.lambda, 0, 0, 0, 0.0, 0.0, 0.0);
        size_t P = field_points(f.number);
        memcpy(field.real, f.re.data(), P * 8);
        memcpy(field.imaginary, f.im.data(), P * 8);
    }
    static std::vector<double> snapshot() {
        size_t P = field_points(field.number);
        std::vector<double> v(field.real, field.real + P);
        v.insert(v.end(), field.imaginary, field.imaginary + P);
        return v;
    }
    static void release() {
        size_t P = field_points(field.number);
        grid_free(field.real, P);
        grid_free(field.imaginary, P);
    }
};
}  // namespace

TEST_F(Routine, BatchedIsLineByLineBitForBit) {
    for (FftKernel kernel : every_kernel) {
      fft3_use_kernel(kernel);
      // Column passes that store past the caches, which only grids larger
      // than the caches take on their own, and then the usual choice.
      for (const char *stream : {"1", ""}) {
        setenv("VELMORA_FFT_STREAM", stream, 1);
        for (int n : {1, 2, 4, 8, 16, 32, 64, 256, 6, 24, 40, 48, 96}) {
            for (double Z : {0.0, 0.37, -1.3e4}) {
                TestField f = random_field(n, 9 * n, 1e-2, 6.328e-7);
                // Signed zeros as an aperture leaves them, and a centre
                // point that only an exact copy keeps as it is.
                for (size_t k = 0; k < f.re.size(); k += 3) f.re[k] = f.im[k] = 0;
                if (n > 1) f.r(n / 2 + 1, n / 2 + 1) = -0.0;
                std::vector<double> want = run(f, Z, false);
                std::vector<double> got = run(f, Z, true);
                EXPECT_EQ(memcmp(got.data(), want.data(), got.size() * 8), 0)
                    << "N = " << n << ", Z = " << Z
                    << kernel_name[kernel] << (*stream ? ", streamed" : "");
            }
        }
      }
      unsetenv("VELMORA_FFT_STREAM");
    }
}

// The library's spectrum for other propagators: with the Fresnel factor of
// advance the propagation through propagate_spectrum is advance bit for
// bit, at every thread count; the centred transform is a direct DFT with
// the grid's centre as the origin of coordinates and frequencies.
TEST_F(Routine, SpectrumPropagationIsAdvance) {
    for (int n : {2, 6, 8, 12, 24, 48, 64}) {
        TestField f = random_field(n, 5 * n, 1e-2, 6.328e-7);
        const double Z = 0.37, K = Z * f.lambda / 2;
        std::vector<double> want = run(f, Z, true);
        for (int threads : {1, 3}) {
            install(f);
            int c = n / 2;
            propagate_spectrum(
                [&](int i, double *re, double *im) {
                    double p = (double)(i - c - 1) / f.size;
                    for (int j = 1; j <= n; j++) {
                        if (i == c + 1 && j == c + 1) continue;
                        double q = (double)(j - c - 1) / f.size;
                        double w = K * (p * p + q * q);
                        double phi = (std::trunc(w) - w) * 6.283185308;
                        double co = cos(phi), si = sin(phi);
                        double x = re[j - 1], y = im[j - 1];
                        re[j - 1] = x * co - y * si;
                        im[j - 1] = x * si + y * co;
                    }
                },
                threads);
            EXPECT_TRUE(memcmp(snapshot().data(), want.data(), want.size() * 8) == 0)
                << "N = " << n << ", threads " << threads;
            release();
        }
    }
}

TEST_F(Routine, CentredTransformIsADirectDft) {
    const long double two_pi = 6.283185307179586476925286766559L;
    for (int n : {6, 12, 16, 24}) {
        for (int direction : {1, -1}) {
            TestField f = random_field(n, 11 * n + direction);
            install(f);
            centred_transform(direction, 2);
            std::vector<double> got = snapshot();
            release();
            int c = n / 2;
            double worst = 0;
            for (int u = 0; u < n; u++)
                for (int v = 0; v < n; v++) {
                    cld sum = 0;
                    for (int i = 0; i < n; i++)
                        for (int j = 0; j < n; j++) {
                            long k = (long)(i - c) * (u - c) + (long)(j - c) * (v - c);
                            long double a = direction * two_pi * (long double)k / n;
                            size_t at = (size_t)i * n + j;
                            sum += cld(f.re[at], f.im[at]) * std::polar(1.0L, a);
                        }
                    sum /= (long double)n;
                    size_t at = (size_t)u * n + v;
                    cld g(got[at], got[at + got.size() / 2]);
                    worst = std::max(worst, (double)std::abs(g - sum));
                }
            EXPECT_LT(worst, 1e-14) << "N = " << n << ", direction " << direction;
        }
    }
}
