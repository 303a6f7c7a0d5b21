// The attenuator, the circular and rectangular apertures and screens, and
// the field source, on small grids whose geometry is worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "runner.h"

using Points = std::set<std::pair<int, int>>;

// A field with a distinct non-zero value at every point, so that a point
// that passes can be checked bit for bit.
static TestField numbered(int n, double size) {
    TestField f = make_field(n, size, 1e-6);
    for (size_t k = 0; k < f.re.size(); k++) {
        f.re[k] = 1.0 + k / 7.0;
        f.im[k] = -2.0 - k / 3.0;
    }
    return f;
}

// Runs a filter and returns the points it left as they were; every other
// point must be exactly zero, and the header must pass unchanged.
// `warnings`: what the run must write on standard error.
static Points passed(const std::string &program,
                     const std::vector<std::string> &args, int n,
                     double size, const std::string &warnings = "") {
    TestField in = numbered(n, size);
    in.int2 = 77, in.double3 = -5.5;
    RunResult r = run_program(program, args, encode(in));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, warnings);
    TestField out = decode(r.out);
    Points kept;
    if (out.number != n) return kept;
    EXPECT_EQ(out.size, in.size);
    EXPECT_EQ(out.int2, 77);
    EXPECT_EQ(out.double3, -5.5);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            if (out.r(i, j) == in.r(i, j) && out.m(i, j) == in.m(i, j)) {
                kept.insert({i, j});
            } else {
                EXPECT_EQ(out.r(i, j), 0.0) << i << "," << j;
                EXPECT_EQ(out.m(i, j), 0.0) << i << "," << j;
                EXPECT_FALSE(std::signbit(out.r(i, j)));
            }
        }
    return kept;
}

static Points all_points(int n) {
    Points p;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) p.insert({i, j});
    return p;
}

static Points complement(const Points &p, int n) {
    Points c;
    for (auto ij : all_points(n))
        if (!p.count(ij)) c.insert(ij);
    return c;
}

TEST(RoundHole, EdgePassesTheApertureAndIsBlockedByTheScreen) {
    // N = 4, step 1: coordinates -2, -1, 0, 1; centre index 3. The four
    // neighbours of the centre lie exactly on the circle of radius 1.
    Points disc = {{3, 3}, {2, 3}, {4, 3}, {3, 2}, {3, 4}};
    EXPECT_EQ(passed("round_hole", {"1"}, 4, 4), disc);
    EXPECT_EQ(passed("round_stop", {"1"}, 4, 4), complement(disc, 4));
    EXPECT_EQ(passed("round_hole", {"-1"}, 4, 4), disc);
}

TEST(RoundHole, RadiusZeroShiftsAndCirclesOffTheGrid) {
    ShownWarnings shown;  // the number warnings are part of the check
    EXPECT_EQ(passed("round_hole", {"0"}, 5, 5), Points({{3, 3}}));
    EXPECT_EQ(passed("round_stop", {"0"}, 5, 5), complement({{3, 3}}, 5));
    // N = 8, size 8: step 1, centre index 5. A shift of DX = 2 moves the
    // circle towards higher column indices only; DY towards higher rows.
    EXPECT_EQ(passed("round_hole", {"0", "2"}, 8, 8), Points({{5, 7}}));
    EXPECT_EQ(passed("round_hole", {"0.1", "0", "-3"}, 8, 8), Points({{2, 5}}));
    // Shift arguments that convert nothing stay 0; "2e-3mm" converts.
    EXPECT_EQ(passed("round_hole", {"0", "abc", "abc"}, 8, 8,
                     "round_hole: warning: argument 2 \"abc\" is read as 0\n"
                     "round_hole: warning: argument 3 \"abc\" is read as 0\n"),
              Points({{5, 5}}));
    EXPECT_EQ(passed("round_hole", {"0", "2e-3mm"}, 8, 0.008,
                     "round_hole: warning: argument 2 \"2e-3mm\" is read as 0.002\n"),
              Points({{5, 7}}));
    EXPECT_EQ(passed("round_hole", {"1", "100"}, 8, 8), Points());
    EXPECT_EQ(passed("round_stop", {"1", "100"}, 8, 8), all_points(8));
    EXPECT_EQ(passed("round_hole", {"100"}, 8, 8), all_points(8));
    EXPECT_EQ(passed("round_stop", {"100"}, 8, 8), Points());
}

TEST(BoxHole, SlitsShiftsAndTurns) {
    // N = 8, size 8: step 1, centre index 5, coordinates -4 ... 3.
    Points row5;
    for (int j = 3; j <= 7; j++) row5.insert({5, j});
    EXPECT_EQ(passed("box_hole", {"5", "1"}, 8, 8), row5);
    EXPECT_EQ(passed("box_stop", {"5", "1"}, 8, 8), complement(row5, 8));

    Points col5;
    for (int i = 3; i <= 7; i++) col5.insert({i, 5});
    EXPECT_EQ(passed("box_hole", {"5", "1", "0", "0", "90"}, 8, 8), col5);

    Points diagonal;
    for (int k = 3; k <= 7; k++) diagonal.insert({k, k});
    EXPECT_EQ(passed("box_hole", {"6", "1", "0", "0", "45"}, 8, 8), diagonal);
    EXPECT_EQ(passed("box_stop", {"6", "1", "0", "0", "45"}, 8, 8),
              complement(diagonal, 8));

    // Turned about its own shifted centre (x = 1, y = -2), not the grid's.
    Points col6;
    for (int i = 1; i <= 5; i++) col6.insert({i, 6});
    EXPECT_EQ(passed("box_hole", {"5", "1", "1", "-2", "90"}, 8, 8), col6);
}

TEST(BoxHole, SidesDefaultsAndEdges) {
    ShownWarnings shown;  // the number warnings are part of the check
    // One argument: a centred square. Side 2 puts x, y = +-1 on the edges,
    // which pass the aperture and are blocked by the screen.
    Points square;
    for (int i = 4; i <= 6; i++)
        for (int j = 4; j <= 6; j++) square.insert({i, j});
    EXPECT_EQ(passed("box_hole", {"2"}, 8, 8), square);
    EXPECT_EQ(passed("box_stop", {"2"}, 8, 8), complement(square, 8));
    // A second argument that converts nothing leaves Y equal to X.
    EXPECT_EQ(passed("box_hole", {"2", "abc"}, 8, 8,
                     "box_hole: warning: argument 2 \"abc\" is read as 2\n"),
              square);
    EXPECT_EQ(passed("box_hole", {"2", "abc", "x", "y", "z"}, 8, 8,
                     "box_hole: warning: argument 2 \"abc\" is read as 2\n"
                     "box_hole: warning: argument 3 \"x\" is read as 0\n"
                     "box_hole: warning: argument 4 \"y\" is read as 0\n"
                     "box_hole: warning: argument 5 \"z\" is read as 0\n"),
              square);
    // Negative sides: nothing is inside.
    EXPECT_EQ(passed("box_hole", {"-2"}, 8, 8), Points());
    EXPECT_EQ(passed("box_stop", {"4", "-1"}, 8, 8), all_points(8));
}

TEST(Absorber, ScalesTheAmplitudeBySquareRootOfK) {
    TestField in = numbered(3, 1);
    struct Case {
        const char *K;
        double factor;
    } cases[] = {{"1", 1}, {"0.25", 0.5}, {"4", 2}, {"0", 0}, {"0.5abc", std::sqrt(0.5)}};
    for (const Case &c : cases) {
        RunResult r = run_program("absorber", {c.K}, encode(in));
        ASSERT_EQ(r.status, 0) << r.err;
        TestField out = decode(r.out);
        ASSERT_EQ(out.re.size(), in.re.size());
        for (size_t k = 0; k < in.re.size(); k++) {
            EXPECT_EQ(out.re[k], c.factor * in.re[k]) << c.K;
            EXPECT_EQ(out.im[k], c.factor * in.im[k]) << c.K;
        }
    }
}

TEST(Absorber, UnitCoefficientPassesEveryBitPattern) {
    TestField in = numbered(2, 1);
    uint64_t snan = 0x7ff0000000000123ull;
    memcpy(&in.re[1], &snan, 8);
    in.im[2] = -0.0;
    std::string bytes = encode(in);
    RunResult r = run_program("absorber", {"1"}, bytes);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, bytes);
}

TEST(Absorber, NegativeCoefficientIsRefusedBeforeReading) {
    std::string in = encode(numbered(2, 1));
    // The shell's status is cat's; absorber's own is checked below.
    RunResult r = run_shell("absorber -0.5; cat > rest", in);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("absorber:", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
    expect_refused(run_program("absorber", {"-0.5"}, in), "absorber:");
    EXPECT_EQ(read_file(scratch_path("rest")), in);
    EXPECT_EQ(run_program("absorber", {"-1e-300"}, in).status, 1);
    EXPECT_EQ(run_program("absorber", {"-0"}, in).status, 0);
}

TEST(WaveSource, PlaneWaveAndGaussian) {
    RunResult r = run_program("wave_source", {"4", "0.01", "1e-6"});
    ASSERT_EQ(r.status, 0) << r.err;
    TestField f = decode(r.out);
    EXPECT_EQ(f.number, 4);
    EXPECT_EQ(f.size, 0.01);
    EXPECT_EQ(f.lambda, 1e-6);
    EXPECT_EQ(f.int1 | f.int2 | f.int3, 0);
    EXPECT_EQ(f.double1, 0.0);
    EXPECT_EQ(f.double2, 0.0);
    EXPECT_EQ(f.double3, 0.0);
    for (size_t k = 0; k < 16; k++) {
        EXPECT_EQ(f.re[k], 1.0);
        EXPECT_EQ(f.im[k], 0.0);
    }
    // N = 5, size 5: step 1, coordinates -2 ... 2. W = 2: exp(-(x^2+y^2)/4).
    r = run_program("wave_source", {"5", "5", "1", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    f = decode(r.out);
    for (int i = 1; i <= 5; i++)
        for (int j = 1; j <= 5; j++) {
            double x = j - 3, y = i - 3;
            EXPECT_NEAR(f.r(i, j), std::exp(-(x * x + y * y) / 4), 1e-15);
            EXPECT_EQ(f.m(i, j), 0.0);
        }
    EXPECT_EQ(f.r(3, 3), 1.0);
    // Lengths whose squares leave the range of doubles: the same beam.
    for (const char *scale : {"e-200", "e+200"}) {
        r = run_program("wave_source", {"5", std::string("5") + scale, "1",
                                        std::string("2") + scale});
        ASSERT_EQ(r.status, 0) << r.err;
        f = decode(r.out);
        for (int i = 1; i <= 5; i++)
            for (int j = 1; j <= 5; j++) {
                double x = j - 3, y = i - 3;
                EXPECT_NEAR(f.r(i, j), std::exp(-(x * x + y * y) / 4), 1e-15)
                    << scale << " " << i << "," << j;
            }
    }
}

TEST(WaveSource, RefusesWhatIsNoField) {
    const std::vector<std::vector<std::string>> refused = {
        {"0", "1", "1"}, {"-4", "1", "1"}, {"4", "0", "1"}, {"4", "1", "-1"},
        {"4", "1", "1", "0"}, {"4", "-1", "1"},
    };
    for (const auto &args : refused) {
        expect_refused(run_program("wave_source", args), "wave_source:");
    }
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"4", "1"}, {"x", "1", "1"}, {"4", "1", "nan"}, {"4", "1", "1", "w"},
             {"4", "1", "1", "1", "1"}}) {
        RunResult r = run_program("wave_source", args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("\nwave_source", 0), 0u) << r.err;
    }
}
