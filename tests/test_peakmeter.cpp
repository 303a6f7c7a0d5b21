// Peakmeter: R = |sum of amplitudes|^2 / (sum of moduli)^2 on standard
// error, the "y" test, the zero-power refusal, the field passed on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runner.h"

// Compared in full with standard error, so every blank and newline counts, including the space
// between the first two line ends.
static const char *USAGE =
    "\nPeakmeter: prints the Peakmeter ratio to the stderr\n \n"
    "\nUSAGE: Peakmeter y, y prevents arrival of this message\n\n";

// Expected and actual ratios meet as text: %e keeps six decimals, so rounding errors beyond the
// seventh significant digit normally don't show, while a negative zero would.
static std::string ratio(double R) {
    char b[80];
    snprintf(b, sizeof b, "Peakmeter: ratio= %e\n", R);
    return b;
}

TEST(Peakmeter, Ratios) {
    TestField pos = make_field(4, 3.0, 5e-7);
    // Amplitudes 0.5 to 15.5 share one phase, so the sum and the sum of moduli are both 128 and R
    // is 1.
    for (size_t k = 0; k < pos.re.size(); k++) pos.re[k] = 0.5 + k;
    TestField halves = make_field(4);
    // Eight points of 1 against eight of -1: the sum is 0, the moduli add to 16.
    for (int i = 1; i <= 4; i++)
        for (int j = 1; j <= 4; j++) halves.r(i, j) = i <= 2 ? 1 : -1;
    TestField one = make_field(5);
    one.m(2, 4) = -3;
    TestField quad = make_field(2);  // 1 and i: |1+i|^2 / 2^2
    quad.r(1, 1) = 1, quad.m(2, 2) = 1;
    TestField turned = quad;  // a common factor 3 - 4i changes nothing
    // (3 - 4i) and i(3 - 4i) = 4 + 3i add to 7 - i, giving 50 / 10^2 = 0.5.
    turned.r(1, 1) = 3, turned.m(1, 1) = -4;
    turned.r(2, 2) = 4, turned.m(2, 2) = 3;
    // 1e154 and -1e154 cancel, 1e50 is left: P = 1e100 and A = 2e154, so
    // R = 1e100 / 2e154 / 2e154 = 2.5e-209, though A * A overflows.
    TestField huge = make_field(2);
    // The large pair stands together because 1e154 + 1e50 rounds to 1e154: adding 1e50 between
    // them would lose it.
    huge.r(1, 1) = 1e154, huge.r(1, 2) = -1e154, huge.r(2, 1) = 1e50;
    const struct {
        TestField *f;
        double R;
    } cases[] = {{&pos, 1.0}, {&halves, 0.0}, {&one, 1.0}, {&quad, 0.5},
                 {&turned, 0.5}, {&huge, 2.5e-209}};
    for (const auto &c : cases) {
        std::string in = encode(*c.f);
        RunResult r = run_program("Peakmeter", {"y"}, in);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, ratio(c.R));
        EXPECT_EQ(r.out, in);
    }
}

TEST(Peakmeter, TheArgumentDecides) {
    TestField f = uniform_field(3, 1.0);
    std::string in = encode(f);
    // A lowercase y anywhere in the argument turns the message on: first, last or in the middle.
    for (const char *arg : {"y", "yes", "any", "xyz"}) {
        RunResult r = run_program("Peakmeter", {arg}, in);
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(r.err, ratio(1.0)) << arg;
        EXPECT_EQ(r.out, in) << arg;
    }
    // Without one, the run still succeeds and copies the field, but stays silent.
    for (const char *arg : {"n", "Y", "", "no"}) {
        RunResult r = run_program("Peakmeter", {arg}, in);
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(r.err, "") << arg;
        EXPECT_EQ(r.out, in) << arg;
    }
}

TEST(Peakmeter, ZeroPowerIsRefusedWhateverTheArgument) {
    std::string in = encode(make_field(4));
    // With "n" no ratio is requested, yet the refusal must still come, with no output.
    for (const char *arg : {"y", "n"}) {
        RunResult r = run_program("Peakmeter", {arg}, in);
        EXPECT_EQ(r.status, 1) << arg;
        EXPECT_EQ(r.err, "Peakmeter: Zero beam power, program terminated\n");
        EXPECT_EQ(r.out, "") << arg;
    }
}

TEST(Peakmeter, RefusedArgumentCounts) {
    std::string in = encode(uniform_field(2, 1.0));
    // The element type is spelled out because a range-for cannot deduce it from bare nested
    // braces.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, std::vector<std::string>{"y", "y"}}) {
        RunResult r = run_program("Peakmeter", args, in);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, USAGE);
        EXPECT_EQ(r.out, "");
    }
}
