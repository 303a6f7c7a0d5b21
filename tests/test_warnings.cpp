// The sampling warnings: for each set-up a case that warns and one that
// stays silent, each checked against a value no code here computes (a
// closed form or a direct sum), so that the warning is shown to be right;
// and warnings never change standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "runner.h"

static const double pi = 3.14159265358979323846;

// Every test here sees the warnings.
class ShowWarnings : public ::testing::Environment {
    void SetUp() override { show_warnings(true); }
};
static ::testing::Environment *const shown =
    ::testing::AddGlobalTestEnvironment(new ShowWarnings);

struct Piped {
    TestField f;
    std::string err;
};

static Piped shell(const std::string &command) {
    RunResult r = run_shell(command);
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    return {decode(r.out), r.err};
}

static double centre_intensity(TestField &f) {
    int c = f.number / 2 + 1;
    return f.r(c, c) * f.r(c, c) + f.m(c, c) * f.m(c, c);
}

static bool warns(const std::string &err, const std::string &program,
                  const std::string &word) {
    return err.find(program + ": warning: ") != std::string::npos &&
           err.find(word) != std::string::npos;
}

// A plane wave of 1 um through a hole of radius 25.6 grid steps (1 mm on a
// 1 cm grid of 256 points); on axis 4 sin^2(pi N_F / 2) at the Fresnel
// number N_F = a^2/(lambda z). Far enough (N_F 3.03, the README's set-up)
// within 1 % and silent; where the outermost Fresnel zone is narrower than
// four steps (N_F 7.5, 13) the warning, and the value off by more than 1 %
// there or just beyond.
TEST(Warnings, HardEdgedDiskAtShortDistances) {
    struct Case {
        double NF;
        bool warn;
    } cases[] = {{3.03, false}, {7.5, true}, {13, true}};
    for (const Case &c : cases) {
        double z = 1e-6 / (1e-6 * c.NF);
        Piped r = shell("wave_source 256 0.01 1e-6 | round_hole 0.001 | advance " +
                      std::to_string(z));
        double want = 4 * std::pow(std::sin(pi * c.NF / 2), 2);
        double off = std::fabs(centre_intensity(r.f) - want) / 4;
        EXPECT_EQ(warns(r.err, "advance", "hard edges"), c.warn) << c.NF << r.err;
        if (c.warn)
            EXPECT_GT(off, 0.01) << c.NF;
        else
            EXPECT_LT(off, 0.01) << c.NF;
    }
}

// A slit as long as the grid (1 mm on a 1 cm grid of 256 points, drawn 25
// points wide): its edges lie 12.5 steps from the axis, though its light
// fills the grid along the slit. On axis the Fresnel integral
// |integral of exp(i pi t^2 / 2) over |t| <= u|^2 / 2, u = (w/2)
// sqrt(2/(lambda z)), by quadrature: at 0.25 m within 1 % and silent; at
// 0.1 m, where the zones at the edges are narrower than four steps, off by
// more than 1 % and the warning.
TEST(Warnings, SlitAsLongAsTheGrid) {
    Piped slit = shell("wave_source 256 0.01 1e-6 | box_hole 0.001 0.01");
    int drawn = 0;
    for (int j = 1; j <= 256; j++) drawn += slit.f.r(129, j) != 0;
    double w = drawn * 0.01 / 256;
    for (double z : {0.25, 0.1}) {
        double u = w / 2 * std::sqrt(2 / (1e-6 * z));
        int n = 20000;  // Simpson's rule over [-u, u]
        std::complex<double> sum = 0;
        for (int k = 0; k <= n; k++) {
            double t = -u + 2 * u * k / n;
            double weight = k == 0 || k == n ? 1 : k % 2 ? 4 : 2;
            sum += weight * std::polar(1.0, pi * t * t / 2);
        }
        double want = std::norm(sum * (2 * u / n / 3)) / 2;
        Piped r = shell("wave_source 256 0.01 1e-6 | box_hole 0.001 0.01 | advance " +
                        std::to_string(z));
        double off = std::fabs(centre_intensity(r.f) / want - 1);
        bool near = z > 0.2;
        EXPECT_EQ(warns(r.err, "advance", "hard edges"), !near) << z << r.err;
        if (near)
            EXPECT_LT(off, 0.01) << z;
        else
            EXPECT_GT(off, 0.01) << z;
    }
}

// A Gaussian beam of waist 1 mm on a 256-point grid of 1 cm at 1 um: on
// axis |q0/q|^2 = 1/(1 + (z/zR)^2). At 25 times the sampling limit
// size^2/(lambda N) within 0.4 % and silent; at 35 times its tails land
// round the border, off by more than 1 %, and the warning says so.
TEST(Warnings, SmoothBeamBeyondTheLimit) {
    double limit = 1e-4 / (1e-6 * 256), zR = pi * 1e-6 / 1e-6;
    for (double k : {25.0, 35.0}) {
        double z = k * limit;
        Piped r = shell("wave_source 256 0.01 1e-6 0.001 | advance " +
                      std::to_string(z));
        double want = 1 / (1 + (z / zR) * (z / zR));
        double off = std::fabs(centre_intensity(r.f) / want - 1);
        bool warned = warns(r.err, "advance", "undersampled");
        if (k == 25) {
            EXPECT_LT(off, 0.004);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_GT(off, 0.01);
            EXPECT_TRUE(warned) << r.err;
        }
    }
}

// Z = 2 size^2/lambda: every transfer factor is 1 and the beam comes back
// unchanged, where it has spread to 64 times its waist; the warning.
TEST(Warnings, DistanceAMultipleOfTheRevival) {
    Piped r = shell("wave_source 256 0.01 1e-6 0.001 | advance 200");
    double zR = pi * 1e-6 / 1e-6;
    double want = 1 / (1 + (200 / zR) * (200 / zR));
    EXPECT_GT(centre_intensity(r.f), 100 * want);  // the input's 1, not 2.5e-4
    EXPECT_TRUE(warns(r.err, "advance", "undersampled")) << r.err;
}

// A hole of radius 10 um at 0.5 um, 20 um behind it (NA 0.45): the
// Rayleigh-Sommerfeld integral gives |1 - z/R exp(i k (R - z))|^2 = 2.12
// on axis, the Fresnel transfer function nothing like it; the warning
// names the paraxial model. The README's set-up draws none.
TEST(Warnings, NonParaxialLight) {
    Piped r = shell("wave_source 256 100 0.5 | round_hole 10 | advance 20");
    double R = std::sqrt(20.0 * 20 + 10 * 10), k = 2 * pi / 0.5;
    double want = std::norm(1.0 - 20 / R * std::polar(1.0, k * (R - 20)));
    EXPECT_NEAR(want, 2.12, 0.01);
    EXPECT_GT(std::fabs(centre_intensity(r.f) - want), 1);
    EXPECT_TRUE(warns(r.err, "advance", "paraxial")) << r.err;
    Piped readme = shell("wave_source 256 0.01 1e-6 | round_hole 0.001 | advance 0.33");
    EXPECT_EQ(readme.err, "");
}

// thin_lens F | advance F: the focus of a pupil of radius a, against the
// direct sum of the pupil's samples, (sum E step^2 / (lambda F))^2. At
// F = 0.5 size^2/(lambda N) a pupil of a quarter of the side has a lens
// phase step of pi at its edge, beyond pi/2 over 3/4 of its power: off by
// more than 1 %, and thin_lens warns; a pupil of an eighth (pi/2 at its
// edge) is within 0.5 % and silent, as is a quarter at F = the limit.
TEST(Warnings, AliasedLensPhase) {
    double limit = 1e-4 / (1e-6 * 256), step = 0.01 / 256;
    struct Case {
        double a, F;
        bool warn;
    } cases[] = {{0.0025, 0.5 * limit, true},
                 {0.00125, 0.5 * limit, false},
                 {0.0025, limit, false}};
    for (const Case &c : cases) {
        std::string F = std::to_string(c.F), a = std::to_string(c.a);
        Piped pupil = shell("wave_source 256 0.01 1e-6 | round_hole " + a);
        double sum = 0;
        for (double v : pupil.f.re) sum += v;
        double want = std::pow(sum * step * step / (1e-6 * c.F), 2);
        Piped r = shell("wave_source 256 0.01 1e-6 | round_hole " + a +
                      " | thin_lens " + F + " | advance " + F);
        double off = std::fabs(centre_intensity(r.f) / want - 1);
        EXPECT_EQ(warns(r.err, "thin_lens", "pi/2"), c.warn) << a << " " << F << r.err;
        if (c.warn)
            EXPECT_GT(off, 0.01);
        else
            EXPECT_LT(off, 0.005);
    }
}

// focus_advance F Z of a disk of radius a with F at the limit: on axis
// 4 sin^2(pi a^2 (1/z - 1/F) / (2 lambda)) / (1 - z/F)^2. At Z = 0.75 F the
// distance on its grid, Z' = 3 F, is three times the limit: the warning.
TEST(Warnings, FocusAdvanceBeyondItsLimit) {
    double F = 1e-4 / (1e-6 * 256), a = 0.0025;
    double z = 0.75 * F;
    Piped r = shell("wave_source 256 0.01 1e-6 | round_hole 0.0025 | focus_advance " +
                  std::to_string(F) + " " + std::to_string(z));
    double want = 4 * std::pow(std::sin(pi * a * a * (1 / z - 1 / F) / 2e-6), 2) /
                  std::pow(1 - z / F, 2);
    double off = std::fabs(centre_intensity(r.f) / want - 1);
    EXPECT_GT(off, 0.01);
    EXPECT_TRUE(warns(r.err, "focus_advance", "Z'")) << r.err;
}

// The radius of curvature of a field along its centre row: the phase change
// between neighbours, d = s x / (lambda R) turns at the pair's middle x,
// fitted by least squares over the points that carry light.
static double curvature_radius(TestField &f) {
    int N = f.number, c = N / 2 + 1;
    double s = std::fabs(f.size) / N, peak = 0;
    std::vector<std::complex<double>> row(N + 1);
    for (int j = 1; j <= N; j++) {
        row[j] = {f.r(c, j), f.m(c, j)};
        peak = std::max(peak, std::norm(row[j]));
    }
    double xd = 0, xx = 0;
    for (int j = 1; j < N; j++) {
        double w = std::min(std::norm(row[j]), std::norm(row[j + 1]));
        if (w < 1e-3 * peak) continue;
        double d = std::arg(std::conj(row[j]) * row[j + 1]) / (2 * pi);
        double x = (j - c + 0.5) * s;
        xd += w * x * d, xx += w * x * x;
    }
    return s * xx / (f.lambda * xd);
}

// to_plane after focus_advance 1 Z of a Gaussian beam of waist 1 mm at
// 1 um: the wavefront's radius from the q-parameter, 1/q = 1/q0 - 1/F,
// q0 = i pi W^2 / lambda, then q + (Z - 0), R = 1/Re(1/q). At Z = 3 (the
// grid twice the input's) the lens of the curvature is sampled: the radius
// read from the output is within 1e-4 of the closed form, and to_plane is
// silent. At Z = 1001 the grid has grown 1000 times, and the lens changes by
// about a whole turn between neighbours (s^2/(2 lambda R) = 0.76): the
// output reads a radius of about 1e6 where 1000.09 is right, and to_plane
// warns.
TEST(Warnings, ToPlaneAfterAStronglyExpandedGrid) {
    std::complex<double> q0(0, pi * 1e-6 / 1e-6);
    for (double Z : {3.0, 1001.0}) {
        std::complex<double> q = 1.0 / (1.0 / q0 - 1.0) + Z;
        double want = 1 / std::real(1.0 / q);
        Piped r = shell("wave_source 256 0.01 1e-6 0.001 | focus_advance 1 " +
                        std::to_string(Z) + " 2>/dev/null | to_plane");
        double got = std::fabs(curvature_radius(r.f));
        bool far = Z > 100;
        EXPECT_EQ(warns(r.err, "to_plane", "pi/2"), far) << Z << r.err;
        if (far)
            EXPECT_GT(got, 100 * want) << Z;
        else
            EXPECT_NEAR(got / want, 1, 1e-4) << Z;
    }
}

// The column of the brightest point on the centre row, from the centre.
static int peak_column(TestField &f) {
    int c = f.number / 2 + 1, at = c;
    double most = -1;
    for (int j = 1; j <= f.number; j++) {
        double I = f.r(c, j) * f.r(c, j) + f.m(c, j) * f.m(c, j);
        if (I > most) most = I, at = j;
    }
    return at - c;
}

// A tilt of t turns per step along x, in a pupil of radius 1.25 mm on a
// 256-point grid of 1 cm at 1 um, brought to the focal plane of a lens
// F = size^2/(lambda N), where the grid step is lambda F / size: the spot
// lies at x = lambda F t / step, t N points from the centre. The tilt as
// zernike 1 1 (2 A rho cos theta waves, t = 2 A step / R) and as a table
// of phases for wavefront_mask: at t = 0.1875 the spot is at +48 points
// and both are silent; at t = 0.625 it belongs 160 points out, beyond the
// grid's half-width, and lands at -96 instead (the tilt read as -0.375
// turns per step): both warn.
TEST(Warnings, SteepAberrationAndPhaseTable) {
    const char *pupil = "wave_source 256 0.01 1e-6 | round_hole 0.00125 | ";
    // The phase program's own lines go through a file, the focus's nowhere.
    std::string err = scratch_path("err");
    std::string focus = " 2>" + err + " | thin_lens 0.390625 | advance 0.390625 "
                        "2>/dev/null; cat " + err + " >&2";
    struct Case {
        double t;
        int want, lands;
    } cases[] = {{0.1875, 48, 48}, {0.625, 160, -96}};
    for (const Case &c : cases) {
        bool steep = c.t > 0.25;
        std::string A = std::to_string(c.t * 0.00125 / (2 * 0.01 / 256));
        Piped z = shell(std::string(pupil) + "zernike 1 1 0.00125 " + A + focus);
        EXPECT_NEAR(c.t * 256, c.want, 1e-9);
        EXPECT_EQ(peak_column(z.f), c.lands) << c.t;
        EXPECT_EQ(warns(z.err, "zernike", "pi/2"), steep) << c.t << z.err;

        std::string table;
        for (int i = 1; i <= 256; i++)
            for (int j = 1; j <= 256; j++) {
                double turns = c.t * (j - 129);
                turns -= std::nearbyint(turns);  // as a table holds it
                table += std::to_string(2 * pi * turns) + (j < 256 ? " " : "\n");
            }
        std::string mask = scratch_path("tilt.dat");
        write_file(mask, table);
        Piped w = shell(std::string(pupil) + "wavefront_mask " + mask + focus);
        EXPECT_EQ(peak_column(w.f), c.lands) << c.t;
        EXPECT_EQ(warns(w.err, "wavefront_mask", "pi/2"), steep) << c.t << w.err;
    }
}

// A table with steps is no aliased phase: the phase of a focal plane at 2.4
// points per Airy radius (a sign flip across every dark ring, 18 % of the
// power at points next to such a flip), negated (by awk, to six digits),
// makes the field real and positive, |E| at every point within 1e-5;
// wavefront_mask is silent.
TEST(Warnings, PhaseTableWithSteps) {
    std::string phi = scratch_path("phi.dat"), minus = scratch_path("minus.dat");
    std::string focal = scratch_path("focal.fld");
    Piped airy = shell("wave_source 256 0.01 1e-6 | round_hole 0.0025 | "
                       "thin_lens 0.390625 | advance 0.390625 | dump_wavefront " +
                       phi + " 256 | tee " + focal);
    EXPECT_EQ(airy.err, "");
    RunResult negate = run_shell("awk 'NF { print -$1; next } { print }' " + phi +
                                 " > " + minus);
    ASSERT_EQ(negate.status, 0);
    Piped flat = shell("wavefront_mask " + minus + " < " + focal);
    EXPECT_EQ(flat.err, "");
    double worst = 0;
    int at_i = 0, at_j = 0;
    for (int i = 1; i <= 256; i++)
        for (int j = 1; j <= 256; j++) {
            double a = std::hypot(airy.f.r(i, j), airy.f.m(i, j));
            double e = std::max(std::fabs(flat.f.m(i, j)) / a,
                                std::fabs(flat.f.r(i, j) - a) / a);
            if (e > worst) worst = e, at_i = i, at_j = j;
        }
    EXPECT_LT(worst, 1e-5) << at_i << " " << at_j;
}

// field_info on a focal plane at 2.4 points per Airy radius, its sign flips
// across the dark rings: no phase_step warning; on a tilt of pi/2 per step
// the warning. A plane wave filling the grid draws no edge warning; the
// far field of a hole spread over the grid does.
TEST(Warnings, FieldInfoPhaseStepAndEdge) {
    auto info = [](const std::string &pipe) {
        RunResult r = run_shell(pipe + " | field_info");
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    std::string airy = info("wave_source 256 0.01 1e-6 | round_hole 0.0025 | "
                            "thin_lens 0.390625 | advance 0.390625 2>/dev/null");
    EXPECT_EQ(airy.find("warning: phase_step"), std::string::npos) << airy;
    // A Gaussian spot with a tilt of a quarter turn per step along x.
    TestField t = make_field(64, 1, 1e-3);
    for (int i = 1; i <= 64; i++)
        for (int j = 1; j <= 64; j++) {
            double g = std::exp(-((i - 33) * (i - 33) + (j - 33) * (j - 33)) / 200.0);
            t.r(i, j) = g * std::cos(pi / 2 * j);
            t.m(i, j) = g * std::sin(pi / 2 * j);
        }
    std::string tilt = run_program("field_info", {}, encode(t)).out;
    EXPECT_NE(tilt.find("warning: phase_step"), std::string::npos) << tilt;
    std::string plane = info("wave_source 64 0.01 1e-6");
    EXPECT_EQ(plane.find("warning: edge_power"), std::string::npos) << plane;
    std::string spread = info("wave_source 256 0.01 1e-6 | round_hole 0.001 | "
                              "advance 2 2>/dev/null");
    EXPECT_NE(spread.find("warning: edge_power"), std::string::npos) << spread;
}

// Set-ups that warn, one for each program: with VELMORA_WARNINGS=0 nothing
// on standard error, and standard output byte for byte that of the warning
// run; the warning lines the same for every thread count.
TEST(Warnings, SilencedWarningsChangeNoByte) {
    const char *pipes[] = {
        "wave_source 256 0.01 1e-6 | round_hole 0.001 | advance 0.0769",
        "wave_source 256 0.01 1e-6 | round_hole 0.0025 | thin_lens 0.195 | advance 0.195",
        "wave_source 256 0.01 1e-6 | round_hole 0.0025 | focus_advance 0.39 0.29",
        "wave_source 256 0.01 1e-6 | round_hole 0.001 | propagate 0.0769",
        "wave_source 256 0.01 1e-6 0.001 | focus_advance 1 1001 | to_plane",
        "wave_source 256 0.01 1e-6 | round_hole 0.00125 | zernike 1 1 0.00125 10",
        ("wave_source 64 0.01 1e-6 | zernike 1 1 0.005 10 | dump_wavefront mask.dat 64 "
         "> /dev/null; wave_source 64 0.01 1e-6 | wavefront_mask mask.dat"),
    };
    std::string here = "cd " + scratch_dir() + "; ";
    for (const char *pipe : pipes) {
        RunResult loud = run_shell(here + pipe);
        RunResult quiet = run_shell(here + "export VELMORA_WARNINGS=0; " + pipe);
        EXPECT_NE(loud.err.find(": warning: "), std::string::npos) << pipe;
        EXPECT_EQ(loud.status, 0);
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.err, "") << pipe;
        EXPECT_TRUE(loud.out == quiet.out) << pipe;
        // The measures are summed in fixed pieces: the same lines on one
        // thread as on several. The programs of a pipeline end in either
        // order, so their lines are compared as a set.
        auto lines = [](const std::string &text) {
            std::vector<std::string> v;
            size_t at = 0;
            for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
                v.push_back(text.substr(at, end - at));
            if (at < text.size()) v.push_back(text.substr(at));
            std::sort(v.begin(), v.end());
            return v;
        };
        RunResult one = run_shell(here + "export VELMORA_THREADS=1; " + pipe);
        RunResult five = run_shell(here + "export VELMORA_THREADS=5; " + pipe);
        EXPECT_EQ(lines(one.err), lines(five.err)) << pipe;
    }
}

// A run that warns and then fails ends with its refusal alone: one line,
// status 1.
TEST(Warnings, ARefusalStaysOneLine) {
    RunResult r = run_shell("wave_source 256 0.01 1e-6 | round_hole 0.001 | "
                            "advance 0.0769 > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error writing field.real\n");
}

// propagate: the output of the program it chooses, byte for byte: advance
// for the paraxial README set-up and for a Gaussian beam of waist 1 mm at 25
// times the limit size^2/(lambda N), which the grid still holds;
// far_advance for the same beam at 35 times the limit, where 5 % of its
// power would land round the border in advance, and at 200 m, where
// advance gives back the input; angular_spectrum for the NA 0.45 hole,
// whose on-axis value it brings within 5 % of the Rayleigh-Sommerfeld 2.12.
// The beam's on-axis intensity from far_advance against the closed form
// 1/(1 + (z/zR)^2).
TEST(Warnings, PropagateChoosesAndMatches) {
    const char *beam = "wave_source 256 0.01 1e-6 0.001";
    struct Case {
        const char *source, *Z, *chosen;
    } cases[] = {{"wave_source 256 0.01 1e-6 | round_hole 0.001", "0.33", "advance"},
                 {beam, "9.77", "advance"},
                 {beam, "13.7", "far_advance"},
                 {beam, "200", "far_advance"},
                 {"wave_source 512 100 0.5 | round_hole 10", "20", "angular_spectrum"}};
    for (const Case &c : cases) {
        std::string src = c.source;
        RunResult p = run_shell("export VELMORA_PROPAGATE_TELL=1; " + src +
                                " | propagate " + c.Z);
        RunResult q = run_shell(src + " | " + c.chosen + " " + c.Z);
        EXPECT_EQ(p.status, 0) << p.err;
        EXPECT_TRUE(p.out == q.out) << c.chosen << " " << c.Z;
        EXPECT_NE(p.err.find(std::string("propagate: ") + c.chosen + " "),
                  std::string::npos)
            << p.err;
        RunResult quiet = run_shell(src + " | propagate " + c.Z);
        EXPECT_EQ(quiet.err, "") << c.Z;
        if (std::string(c.chosen) == "far_advance") {
            TestField f = decode(p.out);
            double z = std::stod(c.Z), zR = pi * 1e-6 / 1e-6;
            EXPECT_NEAR(centre_intensity(f) * (1 + (z / zR) * (z / zR)), 1, 1e-6) << c.Z;
        }
    }
    RunResult r = run_shell("wave_source 512 100 0.5 | round_hole 10 | propagate 20");
    TestField f = decode(r.out);
    EXPECT_NEAR(centre_intensity(f), 2.12, 0.1);
}
