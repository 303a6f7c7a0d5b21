// strehl: the peak Strehl ratio of a grey-edge disk with one aberration
// against the continuous disk's (quadrature, tests/strehl_reference.py),
// the peak's position against a tilt's closed form, the RMS wavefront
// against the aberration's own RMS (uniform and Gaussian illumination), and
// the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <sstream>

#include "runner.h"

static const double pi = 3.14159265358979323846;

typedef std::function<double(double, double)> Aberration;  // of rho, theta

// A disk of radius R grid steps about the centre, on an N-point grid of
// step 1, with the phase 2 pi A Z: each point is the mean of the pupil
// function over its square (16 x 16 samples where the edge crosses it), so
// the edge is grey by each square's share of the disk. `weight` shades
// the illumination.
static TestField grey_disk(int N, double R, const Aberration &Z, double A,
                           const std::function<double(double)> &weight =
                               [](double) { return 1.0; }) {
    TestField f = make_field(N, N, 1e-6);
    auto value = [&](double x, double y) {
        double r = std::hypot(x, y);
        return std::polar(weight(r), 2 * pi * A * Z(r / R, std::atan2(y, x)));
    };
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) {
            double x = j - N / 2 - 1, y = i - N / 2 - 1;
            double near = std::hypot(std::max(std::fabs(x) - 0.5, 0.0),
                                     std::max(std::fabs(y) - 0.5, 0.0));
            double far = std::hypot(std::fabs(x) + 0.5, std::fabs(y) + 0.5);
            std::complex<double> v = 0;
            if (far <= R) {
                v = value(x, y);
            } else if (near < R) {
                const int S = 16;
                for (int a = 0; a < S; a++)
                    for (int b = 0; b < S; b++) {
                        double u = x - 0.5 + (a + 0.5) / S, w = y - 0.5 + (b + 0.5) / S;
                        if (u * u + w * w < R * R) v += value(u, w);
                    }
                v /= S * S;
            }
            f.r(i, j) = v.real(), f.m(i, j) = v.imag();
        }
    return f;
}

static std::map<std::string, std::vector<double>> report(const std::string &out) {
    std::map<std::string, std::vector<double>> m;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t colon = line.find(": ");
        std::istringstream v(line.substr(colon + 2));
        for (double d; v >> d;) m[line.substr(0, colon)].push_back(d);
    }
    return m;
}

static std::map<std::string, std::vector<double>> strehl(
    const TestField &f, const std::vector<std::string> &args = {}) {
    RunResult r = run_program("strehl", args, encode(f));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return report(r.out);
}

static const Aberration defocus = [](double r, double) { return std::sqrt(3) * (2 * r * r - 1); };
static const Aberration astigmatism = [](double r, double t) { return std::sqrt(6) * r * r * std::cos(2 * t); };
static const Aberration coma = [](double r, double t) { return std::sqrt(8) * (3 * r * r * r - 2 * r) * std::cos(t); };
static const Aberration spherical = [](double r, double) { return std::sqrt(5) * (6 * r * r * r * r - 6 * r * r + 1); };

// Peak and on-axis Strehl ratios of the continuous disk and the peak's x in
// lambda/D, printed by tests/strehl_reference.py.
TEST(Strehl, GreyEdgeDiskAgainstTheContinuousDisk) {
    const struct {
        const char *name;
        const Aberration *Z;
        double A, peak, on_axis, x;
    } cases[] = {
        {"defocus", &defocus, 0.02, 0.9843080, 0.9843080, 0},
        {"defocus", &defocus, 0.05, 0.9051190, 0.9051190, 0},
        {"defocus", &defocus, 0.10, 0.6625516, 0.6625516, 0},
        {"defocus", &defocus, 0.20, 0.1426509, 0.1426509, 0},
        {"astigmatism", &astigmatism, 0.02, 0.9843265, 0.9843265, 0},
        {"astigmatism", &astigmatism, 0.10, 0.6713193, 0.6713193, 0},
        {"astigmatism", &astigmatism, 0.20, 0.1970098, 0.1970098, 0},
        {"coma", &coma, 0.02, 0.9843227, 0.9843227, -0.00012},
        {"coma", &coma, 0.05, 0.9056656, 0.9056574, -0.00195},
        {"coma", &coma, 0.10, 0.6698881, 0.6694170, -0.01811},
        {"coma", &coma, 0.20, 0.2186529, 0.1828543, -0.62656},
        {"spherical", &spherical, 0.02, 0.9843151, 0.9843151, 0},
        {"spherical", &spherical, 0.10, 0.6663932, 0.6663932, 0},
        {"spherical", &spherical, 0.20, 0.1816377, 0.1816377, 0},
    };
    for (const auto &c : cases) {
        auto m = strehl(grey_disk(288, 128, *c.Z, c.A));
        std::string what = std::string(c.name) + " " + std::to_string(c.A);
        EXPECT_NEAR(m["peak_strehl"][0], c.peak, 1e-3 * c.peak) << what;
        EXPECT_NEAR(m["on_axis_strehl"][0], c.on_axis, 1e-3 * c.on_axis) << what;
        EXPECT_NEAR(m["peak_at"][0], c.x, 2e-3) << what;
        EXPECT_NEAR(m["peak_at"][1], 0, 1e-6) << what;
        EXPECT_GE(m["peak_strehl"][0], m["on_axis_strehl"][0]) << what;
        // The aberration is A waves RMS and orthogonal to tilt. Weighted by
        // intensity, the grey edge's squares count by their share squared,
        // which takes 0.1 to 0.6 % off the RMS and the diameter 2R here.
        EXPECT_NEAR(m["rms_wavefront"][0], c.A, 6e-3 * c.A) << what;
        EXPECT_NEAR(m["rms_wavefront_no_tilt"][0], c.A, 6e-3 * c.A) << what;
        double w = m["rms_wavefront"][0];
        EXPECT_NEAR(m["marechal"][0], std::exp(-std::pow(2 * pi * w, 2)), 1e-5) << what;
        EXPECT_NEAR(m["pupil_diameter"][0], 256, 0.5) << what;
    }
}

// A tilt of T waves RMS, 2 T (x / R) waves, moves the focus by 2 T / R in
// frequency: lambda F 2 T / R in the focal plane, 4 T lambda/D with D = 2R.
// Its 5 T waves from edge to edge need unwrapping.
TEST(Strehl, TiltMovesThePeakAndUnwrapsItsWavefront) {
    const double T = 1.3, R = 64;
    Aberration tilt_x = [](double r, double t) { return 2 * r * std::cos(t); };
    Aberration tilt_and_coma = [&](double r, double t) {
        return 2 * r * std::sin(t) + 0.1 / T * coma(r, t);
    };
    auto m = strehl(grey_disk(160, R, tilt_x, T));
    EXPECT_NEAR(m["peak_at"][0], 4 * T, 5e-3 * 4 * T);
    EXPECT_NEAR(m["peak_at"][1], 0, 1e-6);
    // The edge squares average the tilted phase, which shortens their
    // moduli a little against the flat pupil of the reference.
    EXPECT_NEAR(m["peak_strehl"][0], 1, 1e-4);
    EXPECT_LT(m["on_axis_strehl"][0], 0.01);
    EXPECT_NEAR(m["rms_wavefront"][0], T, 4e-3 * T);
    // What is left is the edge squares' mean phase, taken where their share
    // of the disk lies rather than at their centres: well below a slip of
    // the unwrapping by a wave at any one point.
    EXPECT_LT(m["rms_wavefront_no_tilt"][0], 1e-3);
    EXPECT_GT(m["marechal_no_tilt"][0], 0.9999);
    // With F, the position in the focal plane's lengths: the grid step is 1,
    // the wavelength 1e-6.
    auto f = strehl(grey_disk(160, R, tilt_x, T), {"2.5e4"});
    EXPECT_NEAR(f["peak_at"][0], 1e-6 * 2.5e4 * 2 * T / R, 1e-4 * 2.5e-2 * 2 * T / R);
    // Tilt along y with coma of 0.1 wave: the tilt comes off, the coma stays.
    auto c = strehl(grey_disk(160, R, tilt_and_coma, T));
    EXPECT_NEAR(c["rms_wavefront"][0], std::hypot(T, 0.1), 4e-3 * T);
    EXPECT_NEAR(c["rms_wavefront_no_tilt"][0], 0.1, 1e-2 * 0.1);
    EXPECT_NEAR(c["peak_at"][1], 4 * T, 0.05);
}

// Weighted by intensity: a Gaussian exp(-r^2/W^2) inside the disk weighs
// the centre more. The RMS of defocus about its weighted mean, by a
// radial quadrature of the closed form.
TEST(Strehl, WavefrontWeightedByIntensity) {
    const double R = 60, W = 40, A = 0.15;
    auto weight = [&](double r) { return std::exp(-r * r / (W * W)); };
    double s0 = 0, s1 = 0, s2 = 0;
    for (int k = 0; k < 100000; k++) {
        double r = (k + 0.5) / 100000 * R, I = weight(r) * weight(r) * r;
        double z = defocus(r / R, 0);
        s0 += I, s1 += I * z, s2 += I * z * z;
    }
    double want = A * std::sqrt(s2 / s0 - (s1 / s0) * (s1 / s0));
    auto m = strehl(grey_disk(160, R, defocus, A, weight));
    EXPECT_NEAR(m["rms_wavefront"][0], want, 4e-3 * want);
    EXPECT_NEAR(m["rms_wavefront_no_tilt"][0], want, 4e-3 * want);
    // Diameter 2 sqrt(2 <r^2>) of the weighted disk.
    double r2 = 0, p = 0;
    for (int k = 0; k < 100000; k++) {
        double r = (k + 0.5) / 100000 * R, I = weight(r) * weight(r) * r;
        r2 += I * r * r, p += I;
    }
    EXPECT_NEAR(m["pupil_diameter"][0], 2 * std::sqrt(2 * r2 / p), 0.05);
}

// The on-axis figure is the peak-intensity ratio that Peakmeter prints.
TEST(Strehl, OnAxisIsThePeakIntensityRatio) {
    TestField f = grey_disk(64, 20, coma, 0.2);
    auto m = strehl(f);
    RunResult p = run_program("Peakmeter", {"y"}, encode(f));
    double ratio = 0;
    ASSERT_EQ(sscanf(p.err.c_str(), "Peakmeter: ratio= %le", &ratio), 1);
    EXPECT_NEAR(m["on_axis_strehl"][0], ratio, 1e-5 * ratio);
}

TEST(Strehl, Refusals) {
    TestField disk = grey_disk(16, 5, defocus, 0);
    TestField spherical_field = disk;
    spherical_field.double1 = 0.5;
    TestField nanside = disk, zeroside = disk;
    nanside.size = std::nan(""), zeroside.size = 0;
    const struct {
        TestField f;
        std::vector<std::string> args;
        const char *line;
    } cases[] = {
        {make_field(8), {}, "strehl: the field is dark: every amplitude is 0\n"},
        {spherical_field, {}, "strehl: the field is in spherical coordinates; take it to a pupil in plane coordinates first (to_plane)\n"},
        {nanside, {}, "strehl: the grid size FIELD.size must be a finite number other than 0\n"},
        {zeroside, {}, "strehl: the grid size FIELD.size must be a finite number other than 0\n"},
        {disk, {"0"}, "strehl: the focal length F must be a finite number above 0\n"},
        {disk, {"-1"}, "strehl: the focal length F must be a finite number above 0\n"},
    };
    for (const auto &c : cases) {
        RunResult r = run_program("strehl", c.args, encode(c.f));
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(r.out, "");
    }
    RunResult r = run_program("strehl", {"x"}, encode(disk));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("USAGE: strehl [F]"), std::string::npos);
}

// The peak lies where a lens and a propagation over F put the focus: the
// brightest point of that focal grid is within a grid step of it.
TEST(Strehl, PeakWhereTheLensAndPropagationPutIt) {
    TestField f = grey_disk(128, 24, coma, 0.2);
    RunResult r = run_shell("thin_lens 6e7 | advance 6e7 | field_info", encode(f));
    ASSERT_EQ(r.status, 0) << r.err;
    auto focus = report(r.out);
    auto m = strehl(f, {"6e7"});
    EXPECT_NEAR(m["peak_at"][0], focus["peak_at"][0], 1.0);
    EXPECT_NEAR(m["peak_at"][1], focus["peak_at"][1], 1.0);
    // lambda F/D is 1.25 steps; coma moves the peak by 0.6 of it.
    EXPECT_NEAR(m["peak_at"][0], -0.6 * 1.25, 0.05);
}

// Pupils without extent along an axis: a single point, one row, one
// column. The focal field is flat across them, and the peak stays on the
// axis there; along the row a tilt of T waves over its length L moves it
// by T / L in frequency, T D / L in lambda/D, D = 2 sqrt(2 L^2 / 12) for
// the uniform row of L = 20 points.
TEST(Strehl, PupilsOfOnePointRowOrColumn) {
    TestField point = make_field(8, 8, 1e-6);
    point.r(3, 6) = 2;
    auto m = strehl(point);
    EXPECT_EQ(m["peak_strehl"][0], 1);
    EXPECT_EQ(m["peak_at"], (std::vector<double>{0, 0}));
    EXPECT_EQ(m["rms_wavefront"][0], 0);
    const double T = 0.7, L = 20;
    for (bool row : {true, false}) {
        TestField f = make_field(32, 32, 1e-6);
        for (int k = 0; k < 20; k++) {
            double phase = 2 * pi * T * (k - 9.5) / L;
            int i = row ? 12 : 7 + k, j = row ? 7 + k : 12;
            f.r(i, j) = std::cos(phase), f.m(i, j) = std::sin(phase);
        }
        auto r = strehl(f);
        double D = 2 * std::sqrt(2 * (L * L - 1) / 12);  // of 20 points
        EXPECT_NEAR(r["pupil_diameter"][0], D, 1e-4) << row;
        EXPECT_NEAR(r["peak_at"][row ? 0 : 1], T * D / L, 1e-6) << row;
        EXPECT_EQ(r["peak_at"][row ? 1 : 0], 0) << row;
        EXPECT_NEAR(r["peak_strehl"][0], 1, 1e-9) << row;
        EXPECT_NEAR(r["rms_wavefront"][0], T * std::sqrt((L * L - 1) / 12) / L, 1e-6) << row;
        EXPECT_NEAR(r["rms_wavefront_no_tilt"][0], 0, 1e-9) << row;
    }
}

// Values that are not finite count as dark, with a warning; the report is
// that of the field with those points 0.
TEST(Strehl, PointsThatAreNotFiniteCountAsDark) {
    ShownWarnings shown;
    TestField f = grey_disk(32, 10, coma, 0.1), dark = f;
    f.r(16, 17) = std::nan(""), f.m(12, 15) = INFINITY;
    dark.r(16, 17) = 0, dark.m(16, 17) = 0, dark.r(12, 15) = 0, dark.m(12, 15) = 0;
    RunResult want = run_program("strehl", {}, encode(dark));
    RunResult r = run_program("strehl", {}, encode(f));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(r.err, "strehl: warning: 2 points are not finite (NaN or infinite): they count as dark\n");
    RunResult quiet = run_shell("VELMORA_WARNINGS=0 strehl", encode(f));
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, want.out);
}

// A Gaussian amplitude exp(-r^2/W^2), W = 0.8 R, on the grey-edge disk:
// the reference is the same amplitude with its phase removed. Figures of
// the continuous pupil from tests/strehl_reference.py; the peak's x there
// is -0.10469 cycles per radius, lambda F (-0.10469 / R) in the focal plane.
TEST(Strehl, GaussianIlluminationAgainstTheContinuousPupil) {
    const double R = 128, W = 0.8 * R;
    auto weight = [&](double r) { return std::exp(-r * r / (W * W)); };
    const struct {
        const Aberration *Z;
        double A, peak, on_axis, fx;
    } cases[] = {{&coma, 0.1, 0.7191404, 0.6717690, -0.10469},
                 {&defocus, 0.15, 0.4355270, 0.4355270, 0}};
    for (const auto &c : cases) {
        auto m = strehl(grey_disk(288, R, *c.Z, c.A, weight), {"1e6"});
        EXPECT_NEAR(m["peak_strehl"][0], c.peak, 1e-3 * c.peak) << c.A;
        EXPECT_NEAR(m["on_axis_strehl"][0], c.on_axis, 1e-3 * c.on_axis) << c.A;
        EXPECT_NEAR(m["peak_at"][0], 1e-6 * 1e6 * c.fx / R, 1e-5) << c.A;
    }
}

// The pupil as a user builds it: a plane wave through the grey-edged disk
// of aperture (its area shares are tested with it), then zernike of the same
// radius. The rim's cells, centres up to half a diagonal beyond R, carry
// their share of light and must carry the phase too: left flat, they lift
// the Strehl ratio by 4 % at 64 steps for 0.2 wave of spherical aberration,
// by 19 % at 16. Figures of the continuous disk from
// tests/strehl_reference.py.
TEST(Strehl, ZernikeOnTheGreyDiskOfApertureAgainstTheContinuousDisk) {
    const struct {
        const char *term;
        int R;
        double peak, on_axis, tolerance;
    } cases[] = {
        {"4 0", 64, 0.1816377, 0.1816377, 2e-3},
        {"3 1", 64, 0.2186529, 0.1828543, 2e-3},
        {"4 0", 16, 0.1816377, 0.1816377, 2e-2},
        {"3 1", 16, 0.2186529, 0.1828543, 2e-2},
    };
    for (const auto &c : cases) {
        int N = 2 * c.R + 32;
        std::string R = std::to_string(c.R);
        std::string pipe = "aperture circle " + R + " | zernike " + c.term + " " + R +
                           " 0.2 | strehl";
        RunResult r = run_shell(pipe, encode(uniform_field(N, 1.0, 0.0, N, 1e-6)));
        ASSERT_EQ(r.status, 0) << pipe << ": " << r.err;
        auto m = report(r.out);
        EXPECT_NEAR(m["peak_strehl"][0], c.peak, c.tolerance * c.peak) << pipe;
        EXPECT_NEAR(m["on_axis_strehl"][0], c.on_axis, c.tolerance * c.on_axis) << pipe;
    }
}
