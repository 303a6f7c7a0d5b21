// The program frame: argument counts, usage texts, number conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/frame.h"
#include "runner.h"

// Conversion takes the longest numeric prefix after leading blanks and ignores the rest: "2e-3mm"
// gives 0.002, "1e+" drops its unfinished exponent and gives 1, and "0x10" stops at the x and
// gives 0. Underflow, as in "1e-400", still counts as converted. With no digit in the mantissa, as
// in "+.e1", nothing converts; "inf" and "nan" are refused too, although strtod would take them.
TEST(Conversion, DecimalPrefixes) {
    struct Case {
        const char *arg;
        bool converts;
        double value;
    } cases[] = {
        {"0.5abc", true, 0.5},   {"2e-3mm", true, 0.002},
        {"  -1.25", true, -1.25}, {"+3", true, 3},
        {".5", true, 0.5},       {"5.", true, 5},
        {"1e", true, 1},         {"1e+", true, 1},
        {"2E2", true, 200},      {"-0", true, -0.0},
        {"0x10", true, 0},       {"1e-400", true, 0},
        {"abc", false, 0},       {"", false, 0},
        {"inf", false, 0},       {"nan", false, 0},
        {"-", false, 0},         {".", false, 0},
        {"e5", false, 0},        {"+.e1", false, 0},
    };
    for (const Case &c : cases) {
        // 42 marks an untouched variable: a failed conversion must leave the caller's value alone,
        // so callers can preset a default.
        double v = 42;
        EXPECT_EQ(convert_double(c.arg, &v), c.converts) << c.arg;
        EXPECT_EQ(v, c.converts ? c.value : 42) << c.arg;
        // -0.0 == 0.0 holds, so the comparison above cannot tell whether "-0" kept its sign;
        // signbit can.
        if (c.converts) {
            EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.arg;
        }
    }
    double v = 0;
    ASSERT_TRUE(convert_double("0.1", &v));
    EXPECT_EQ(v, 0.1);  // correctly rounded, as the C conversion gives it
    // This value lies just below the smallest normal double, so the exact comparison also covers
    // rounding in the subnormal range.
    ASSERT_TRUE(convert_double("2.2250738585072011e-308", &v));
    EXPECT_EQ(v, 2.2250738585072011e-308);
}

TEST(Conversion, IntegersAndSinglePrecision) {
    int n = 7;
    EXPECT_TRUE(convert_int(" 64x", &n));
    EXPECT_EQ(n, 64);
    EXPECT_TRUE(convert_int("-3", &n));
    EXPECT_EQ(n, -3);
    // The integer ends at the point: 12.9 is cut to 12, not rounded to 13.
    EXPECT_TRUE(convert_int("12.9", &n));
    EXPECT_EQ(n, 12);
    // A value beyond the int range is clamped to the largest int and still reported as converted;
    // it does not wrap.
    EXPECT_TRUE(convert_int("99999999999", &n));
    EXPECT_EQ(n, 2147483647);
    // Set again so that one check after both refusals shows that neither wrote to n.
    n = 7;
    EXPECT_FALSE(convert_int("x1", &n));
    EXPECT_FALSE(convert_int("-", &n));
    EXPECT_EQ(n, 7);
    float g = 9;
    EXPECT_TRUE(convert_float("2.5e0g", &g));
    EXPECT_EQ(g, 2.5f);
    EXPECT_TRUE(convert_float("0.1", &g));
    EXPECT_EQ(g, 0.1f);
    g = 9;
    EXPECT_FALSE(convert_float("g", &g));
    EXPECT_EQ(g, 9);
}

// Usage texts, verbatim, for a wrong count; nothing is read or written.
struct UsageCase {
    const char *program;
    // Arguments without the program name. The test puts each in single quotes for the shell, so
    // none may contain a single quote.
    std::vector<std::string> args;
    const char *text;
};

// These texts are compared byte for byte with standard error, so spellings such as "absorberr" and
// every line break must match what the programs print.
static const char *absorber_usage =
    "\nabsorber filters the field through intensity attenuator R\n"
    "\nUSAGE: absorberr K, where K is the coefficient \nof attenuation or "
    "amplification (must be positive)\n\n";
static const char *round_hole_usage =
    "\nround_hole filters the field through a circular aperture of radius R\n"
    "\nUSAGE: round_hole R [DX DY], where R is the radius \nof the aperture in "
    "[units you use],\nDx and DY are zhe shifts of the aperture center\n\n";
static const char *round_stop_usage =
    "\nround_stop filters the field through nontransparent circular screen of "
    "radius R\n"
    "\nUSAGE: round_stop R [DX DY], where R is the radius \nof the screen in "
    "[units you use],\nDx and DY are zhe shifts of the screen center\n\n";
static const char *box_hole_usage =
    "\nbox_hole filters the field through a square aperture \n"
    "\nUSAGE: box_hole X [Y DX DY Angle], where X and Y are \nthe sides of the "
    " aperture in [units you use],\nDX and DY are the shifts of the aperure "
    "center\nAngle is the rotation of the aperture in degrees of arc\nThe "
    "aperture is first shifted, then roatated\n\n";
static const char *box_stop_usage =
    "\nbox_stop filters the field through a square screen \n"
    "\nUSAGE: box_stop X [Y DX DY Angle], where X and Y are \nthe sides of the "
    " screen in [units you use],\nDX and DY are the shifts of the aperure "
    "center\nAngle is the rotation of the screen in degrees of arc\nThe "
    "screen is first shifted, then roatated\n\n";

// Each program is run with no argument, with one more than it takes (2 for absorber, 4 for the
// round ones, 6 for the box ones), and with a first argument that has no numeric prefix.
TEST(Frame, WrongCountsAndUnconvertibleRequiredNumbers) {
    const std::vector<UsageCase> cases = {
        {"absorber", {}, absorber_usage},
        {"absorber", {"1", "2"}, absorber_usage},
        {"absorber", {"abc"}, absorber_usage},
        {"round_hole", {}, round_hole_usage},
        {"round_hole", {"1", "2", "3", "4"}, round_hole_usage},
        {"round_hole", {"x"}, round_hole_usage},
        {"round_stop", {}, round_stop_usage},
        {"round_stop", {"1", "2", "3", "4"}, round_stop_usage},
        {"round_stop", {"-"}, round_stop_usage},
        {"box_hole", {}, box_hole_usage},
        {"box_hole", {"1", "2", "3", "4", "5", "6"}, box_hole_usage},
        {"box_hole", {"side"}, box_hole_usage},
        {"box_stop", {}, box_stop_usage},
        {"box_stop", {"1", "2", "3", "4", "5", "6"}, box_stop_usage},
        {"box_stop", {"side"}, box_stop_usage},
    };
    // A valid field on standard input shows that none of it is consumed.
    std::string in = encode(uniform_field(2, 1));
    for (const UsageCase &c : cases) {
        // The program and cat share one standard input, so cat saves whatever the program left
        // unread. Had the program read even one buffer, rest would be shorter than in.
        RunResult r = run_shell(
            std::string(c.program) + [&] {
                std::string s;
                for (const std::string &a : c.args) s += " '" + a + "'";
                return s;
            }() + "; cat > rest",
            in);
        EXPECT_EQ(r.err, c.text) << c.program;
        EXPECT_EQ(r.out, "") << c.program;
        EXPECT_EQ(read_file(scratch_path("rest")), in) << c.program;
        // The shell returns the status of cat, its last command, so a second run without the shell
        // is needed to see the program's own exit status.
        RunResult direct = run_program(c.program, c.args, in);
        EXPECT_EQ(direct.status, 1) << c.program;
    }
}

// 1e400 overflows a double, whose largest value is about 1.8e308. Standard input is empty here, so
// a program that read the field before checking its numbers would fail on the stream instead. The
// bad number also stands in later, optional places, such as the fifth argument of box_hole.
TEST(Frame, InfiniteNumbersAreRefusedBeforeReading) {
    const std::vector<std::vector<std::string>> runs = {
        {"absorber", "1e400"},          {"round_hole", "1", "1e999"},
        {"round_stop", "-1e400"},       {"box_hole", "1", "1", "0", "0", "1e400"},
        {"box_stop", "1e400"},          {"wave_source", "4", "1e400", "1"},
    };
    for (const auto &run : runs) {
        std::vector<std::string> args(run.begin() + 1, run.end());
        expect_refused(run_program(run[0], args, ""), run[0] + ":", run[0]);
    }
}
