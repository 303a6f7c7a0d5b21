// focus_advance: the header arithmetic of the worked examples, the values
// as the propagation over Z' on the incoming grid divided by M, and the
// refusals; then optics that no code here computes: the on-axis intensity
// behind a circular aperture, the spreading of a Gaussian beam, and the
// waist of a Gaussian beam behind a lens.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "runner.h"

static TestField random_field(int n, unsigned seed, double size = 1e-2,
                              double lambda = 1e-6) {
    TestField f = make_field(n, size, lambda);
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (size_t k = 0; k < f.re.size(); k++) f.re[k] = u(gen), f.im[k] = u(gen);
    return f;
}

static TestField run_ok(const std::string &prog,
                        const std::vector<std::string> &args,
                        const TestField &f) {
    RunResult r = run_program(prog, args, encode(f));
    EXPECT_EQ(r.status, 0) << prog << ": " << r.err;
    EXPECT_EQ(r.err, "");
    return decode(r.out);
}

static void expect_relative(double got, double want, const char *what) {
    EXPECT_NEAR(got, want, 1e-13 * std::abs(want)) << what;
}

// double1 = 0.5 (R = 2) and F = 2 give F' = 1. Z = 0.5: Z' = 1, M = 0.5;
// Z = 3: Z' = -1.5, M = -2. The values are those of advance over Z' on the
// incoming grid divided by M, which here is exact.
TEST(FocusAdvance, SphericalFieldExamples) {
    struct Case {
        const char *Z, *Ze;
        double M, double1;
    } cases[] = {{"0.5", "1", 0.5, 2}, {"3", "-1.5", -2, -0.5}};
    for (const Case &c : cases) {
        TestField f = random_field(16, 1);
        f.double1 = 0.5;
        f.int2 = 77, f.double3 = -9;
        TestField g = run_ok("focus_advance", {"2", c.Z}, f);
        EXPECT_EQ(g.size, c.M * f.size) << c.Z;
        EXPECT_EQ(g.double1, c.double1) << c.Z;
        EXPECT_EQ(g.lambda, f.lambda);
        EXPECT_EQ(g.int2, 77);
        EXPECT_EQ(g.double3, -9);
        TestField plane = f;
        plane.double1 = 0;
        TestField p = run_ok("advance", {c.Ze}, plane);
        for (size_t k = 0; k < f.re.size(); k++) {
            ASSERT_EQ(g.re[k], p.re[k] / c.M) << c.Z << " at " << k;
            ASSERT_EQ(g.im[k], p.im[k] / c.M) << c.Z << " at " << k;
        }
    }
}

// A plane-coordinate field of size 0.01 at lambda 1e-6: R_inf = 1e9.
TEST(FocusAdvance, PlaneFieldExamples) {
    struct Case {
        double double1;
        const char *F, *Z;
        double size, new_double1;
    } cases[] = {
        {0, "1", "0.5", 0.004999999995, 2.000000004},
        {0, "-1", "1", 0.01999999999, -0.49999999975},
        {0, "1", "0", 0.01, 1.000000001},
        {0.5, "-2", "0.5", 0.009999999995, 1.0000000005e-9},
    };
    for (const Case &c : cases) {
        TestField f = random_field(8, 2, 0.01, 1e-6);
        f.double1 = c.double1;
        TestField g = run_ok("focus_advance", {c.F, c.Z}, f);
        expect_relative(g.size, c.size, c.Z);
        expect_relative(g.double1, c.new_double1, c.Z);
    }
    // Z = 0: the lens alone; the values stay as they were.
    TestField f = random_field(8, 3, 0.01, 1e-6);
    TestField g = run_ok("focus_advance", {"1", "0"}, f);
    for (size_t k = 0; k < f.re.size(); k++) {
        EXPECT_NEAR(g.re[k], f.re[k], 1e-14);
        EXPECT_NEAR(g.im[k], f.im[k], 1e-14);
    }
}

TEST(FocusAdvance, ItsOutputIsRefusedByAdvance) {
    write_file(scratch_path("in"), encode(random_field(8, 4)));
    RunResult r = run_shell("focus_advance 1 0.5 < in | advance 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Advance can not be applied in spherical coordinates,\n"
              "use CONVERT first\n");
    EXPECT_EQ(r.out, "");
}

TEST(FocusAdvance, Refusals) {
    const std::string usage =
        "\nfocus_advance propagates the field to distance Z [units you use]\n"
        "in VARIABLE COORDINATE  system\n\nUSAGE:  focus_advance F Z, where  "
        "F is the focal lenght of the input lens,\nZ is the distance to "
        "propagate\n\n";
    TestField f = random_field(4, 5);
    std::string in = encode(f);
    for (auto args : std::vector<std::vector<std::string>>{
             {}, {"1"}, {"1", "2", "3"}, {"abc", "1"}, {"1", "x"}}) {
        RunResult r = run_program("focus_advance", args, in);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage);
        EXPECT_EQ(r.out, "");
    }
    // Before reading: an empty input would give a reading message instead.
    for (const char *F : {"0", "-0"}) {
        RunResult r = run_program("focus_advance", {F, "1"}, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "focus_advance: Lens with ZERO focal length does not exist.\n");
        EXPECT_EQ(r.out, "");
    }
    for (auto args : std::vector<std::vector<std::string>>{{"1e999", "1"},
                                                           {"1", "-1e999"}}) {
        RunResult r = run_program("focus_advance", args, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("focus_advance: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // After reading: Z equal to F' (M = 0), and a wavelength of 0.
    TestField s = f;
    s.double1 = 0.5;
    RunResult r = run_program("focus_advance", {"2", "1"}, encode(s));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "focus_advance: Z equals the combined focal length of lens and "
              "field: the grid would shrink to a point\n");
    EXPECT_EQ(r.out, "");
    TestField dark = f;
    dark.lambda = 0;
    r = run_program("focus_advance", {"2", "1"}, encode(dark));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "focus_advance: the wavelength FIELD.lambda must not be 0\n");
    EXPECT_EQ(r.out, "");
}

// ---- Optics ----

// Intensity-weighted second moment along x: for a Gaussian beam of width w
// (intensity exp(-2 r^2 / w^2)) it is w^2 / 4.
static double beam_width(const TestField &f) {
    int N = f.number;
    double step = std::abs(f.size) / N;
    double s = 0, sxx = 0;
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) {
            double x = (j - N / 2 - 1) * step;
            double I = f.re[(size_t)(i - 1) * N + j - 1] * f.re[(size_t)(i - 1) * N + j - 1] +
                       f.im[(size_t)(i - 1) * N + j - 1] * f.im[(size_t)(i - 1) * N + j - 1];
            s += I;
            sxx += I * x * x;
        }
    return 2 * std::sqrt(sxx / s);
}

static TestField pipeline(const std::string &command) {
    RunResult r = run_shell(command);
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    return decode(r.out);
}

// A plane wave through a circular hole of radius a: on the axis at
// distance z the intensity is 4 sin^2(pi a^2 / (2 lambda z)). A grid of 16
// mm with 1024 points and a = 1 mm at 1 um samples the transfer function
// properly up to z = L^2/(lambda N) = 0.25 m; the Fresnel numbers
// a^2/(lambda z) from 4.5 to 9 are taken, maxima and half-way points. The
// staircase edge of the sampled hole shifts the half-way values by about
// 1 %, so the bound is 2 % of the on-axis maximum 4.
TEST(Optics, OnAxisIntensityBehindCircularAperture) {
    const double a = 1e-3, lambda = 1e-6;
    for (double fresnel : {4.5, 5.0, 5.5, 6.5, 7.0, 9.0}) {
        double z = a * a / (lambda * fresnel);
        char cmd[200];
        snprintf(cmd, sizeof cmd,
                 "wave_source 1024 0.016 1e-6 | round_hole 1e-3 | advance %.17g", z);
        TestField f = pipeline(cmd);
        double I = f.r(513, 513) * f.r(513, 513) + f.m(513, 513) * f.m(513, 513);
        double s = std::sin(M_PI * a * a / (2 * lambda * z));
        EXPECT_NEAR(I, 4 * s * s, 0.02 * 4) << "Fresnel number " << fresnel;
    }
}

// A Gaussian beam of waist w0 spreads as w(z) = w0 sqrt(1 + (z/zR)^2), zR =
// pi w0^2 / lambda.
TEST(Optics, GaussianBeamSpreads) {
    const double w0 = 0.5e-3, lambda = 1e-6;
    const double zR = M_PI * w0 * w0 / lambda;
    for (double z : {0.0, 0.5 * zR, zR, 2 * zR}) {
        char cmd[200];
        snprintf(cmd, sizeof cmd, "wave_source 256 0.016 1e-6 5e-4 | advance %.17g", z);
        double w = beam_width(pipeline(cmd));
        double want = w0 * std::sqrt(1 + (z / zR) * (z / zR));
        EXPECT_NEAR(w, want, 0.005 * want) << "z = " << z;
    }
}

// A collimated Gaussian beam of waist w0 through a lens of focal length F:
// the new waist lies at z' = F / (1 + (F/zR)^2) and has the width
// w0' = w0 / sqrt(1 + (zR/F)^2); around it the beam has the Rayleigh range
// zR' = pi w0'^2 / lambda. The output grid of focus_advance has the side
// |size|, so the widths are read on it. (At the geometric focus Z = F the
// grid itself shrinks to nearly nothing; the distances stay clear of it.)
TEST(Optics, GaussianWaistBehindLens) {
    const double w0 = 1e-3, lambda = 1e-6, F = 2;
    const double zR = M_PI * w0 * w0 / lambda;
    const double zw = F / (1 + (F / zR) * (F / zR));
    const double ww = w0 / std::sqrt(1 + (zR / F) * (zR / F));
    const double zRw = M_PI * ww * ww / lambda;
    for (double z : {0.5 * zw, zw, 1.2 * zw}) {
        char cmd[200];
        snprintf(cmd, sizeof cmd,
                 "wave_source 256 0.016 1e-6 1e-3 | focus_advance 2 %.17g", z);
        TestField f = pipeline(cmd);
        double want = ww * std::sqrt(1 + ((z - zw) / zRw) * ((z - zw) / zRw));
        double w = beam_width(f);
        EXPECT_NEAR(w, want, 0.01 * want) << "z = " << z;
        EXPECT_NE(f.double1, 0);
    }
}

// A coordinate word that gives no lens: an infinite or NaN double1 is
// refused after reading, naming the word, before any value changes.
TEST(FocusAdvance, CurvatureMustBeFinite) {
    for (double d1 : {INFINITY, -INFINITY, NAN}) {
        TestField f = random_field(4, 6);
        f.double1 = d1;
        RunResult r = run_program("focus_advance", {"1", "0.5"}, encode(f));
        EXPECT_EQ(r.status, 1) << d1;
        EXPECT_EQ(r.err, "focus_advance: the curvature FIELD.double1 must be a "
                         "finite number\n") << d1;
        EXPECT_EQ(r.out, "") << d1;
    }
}

// The grid of side |M size| must hold at least one wavelength. With
// double1 = 0.5 and F = 2, F' = 1 exactly and M = 1 - Z; on a grid of side 1
// at the wavelength 0.25, Z = 0.75 and 1.25 give a side of exactly one
// wavelength, Z = 0.875 and 1.125 half of one. A plane wave through a lens,
// Z = F: the side would be about F/R_inf = 1e-9 of the grid's, and the peak
// far above the bound (pi a^2 / (lambda Z))^2 for a lens of aperture a.
TEST(FocusAdvance, GridBelowOneWavelengthIsRefused) {
    const std::string message =
        "focus_advance: at this distance the grid would shrink below one "
        "wavelength: reach the focal plane with thin_lens F | advance Z\n";
    TestField f = random_field(4, 7, 1, 0.25);
    f.double1 = 0.5;
    for (const char *Z : {"0.875", "1.125"}) {
        RunResult r = run_program("focus_advance", {"2", Z}, encode(f));
        EXPECT_EQ(r.status, 1) << Z;
        EXPECT_EQ(r.err, message) << Z;
        EXPECT_EQ(r.out, "") << Z;
    }
    for (auto c : {std::make_pair("0.75", 0.25), std::make_pair("1.25", -0.25)}) {
        TestField g = run_ok("focus_advance", {"2", c.first}, f);
        EXPECT_EQ(g.size, c.second) << c.first;
    }
    RunResult r = run_shell("wave_source 64 0.01 1e-6 | round_hole 2e-3 | "
                            "focus_advance 1 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(r.out, "");
}
