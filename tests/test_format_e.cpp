// The fast "%e" text against the C library's printf, over awkward values and
// a large sample of random bit patterns.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "numbers/format_e.h"

static std::string fast(double v) {
    char buf[FORMAT_E_MAX + 1];
    int n = format_e(v, buf);
    EXPECT_GT(n, 0);
    EXPECT_LE(n, FORMAT_E_MAX);
    return std::string(buf, (size_t)n);
}

static std::string libc(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%e", v);
    return buf;
}

static double from_bits(uint64_t b) {
    double v;
    memcpy(&v, &b, 8);
    return v;
}

TEST(FormatE, WorkedTexts) {
    // Written out by hand, so that the comparison with printf below is not
    // the only witness.
    const struct {
        double v;
        const char *text;
    } cases[] = {
        {0.0, "0.000000e+00"},
        {-0.0, "-0.000000e+00"},
        {1.0, "1.000000e+00"},
        {-2.5, "-2.500000e+00"},
        {1.570796327, "1.570796e+00"},
        {4.712388981, "4.712389e+00"},
        {6.283185308, "6.283185e+00"},
        {1e-300, "1.000000e-300"},
        {1e300, "1.000000e+300"},
        {123456789.0, "1.234568e+08"},
        {9999999.5, "1.000000e+07"},  // rounds up into the next decade
        {1000000.5, "1.000000e+06"},  // a tie: the even neighbour
        {1000001.5, "1.000002e+06"},  // a tie: the even neighbour
        {1000002.5, "1.000002e+06"},
        {0.125, "1.250000e-01"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
        {4.9406564584124654e-324, "4.940656e-324"},
        {DBL_MAX, "1.797693e+308"},
    };
    for (const auto &c : cases) EXPECT_EQ(fast(c.v), c.text) << c.text;
}

TEST(FormatE, AwkwardValuesAsPrintf) {
    std::vector<double> values = {
        0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 9.9999995e-5, 9.9999995e-6,
        9.99999949e-5, 9.9999996e-5, 99999995.0, 9999999.5, 9999999.49999999,
        999999.95, 0.99999995, 1.0000005, 1.0000015, 1000000.5, 1000001.5,
        1000000.25, 2.5e-7, 12345675.0, 12345685.0, 1234567.5, 1234568.5,
        DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, -DBL_TRUE_MIN,
        DBL_EPSILON, 1e-320, 2.2250738585072009e-308, 1e308, 1e-308, 1e22,
        1e23, 5e-324, 1.7976931348623157e308 / 3, 8.5e-5, 1.5e-5,
        std::ldexp(1.0, 1023), std::ldexp(1.0, -1022), std::ldexp(1.0, -1074),
        std::ldexp(3.0, -1074), std::ldexp(1.0, 60), std::ldexp(1.0, -60),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        from_bits(0x7ff0000000000001ull),  // signalling NaN
        from_bits(0xfff0000000000abcull),
    };
    // Every power of ten and its neighbours, where the decimal exponent
    // changes, and exact ties m + 1/2 at seven and eight digits.
    for (int k = -324; k <= 308; k++) {
        double p = std::pow(10.0, k);
        values.push_back(p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, INFINITY));
        values.push_back(9.9999995 * p);
        values.push_back(-5.0000005 * p);
    }
    for (double m = 1000000.5; m < 1000100; m += 1) values.push_back(m);
    for (double m = 10000005; m < 10001000; m += 10) values.push_back(m);
    for (int b = 1; b <= 40; b++) {  // halves and quarters in binary
        values.push_back(std::ldexp(1.0, -b));
        values.push_back(std::ldexp(1.0, b) + 0.5);
    }
    for (double v : values) EXPECT_EQ(fast(v), libc(v)) << libc(v);

    // The same values as lines of a table, in one run.
    std::string lines(values.size() * (FORMAT_E_MAX + 1), '\0'), expect;
    char *end = format_e_lines(values.data(), values.size(), &lines[0]);
    lines.resize((size_t)(end - &lines[0]));
    for (double v : values) expect += libc(v) + "\n";
    EXPECT_EQ(lines, expect);
}

TEST(FormatE, RandomDoublesAsPrintf) {
    std::mt19937_64 rng(20261230);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int mismatches = 0;
    for (int n = 0; n < 2000000 && mismatches < 10; n++) {
        // Half raw bit patterns (every exponent, subnormals and NaNs
        // included), half values of the size of intensities and phases.
        double v = (n & 1) ? from_bits(rng())
                           : std::ldexp(unit(rng), (int)(rng() % 80) - 60);
        std::string a = fast(v), b = libc(v);
        if (a != b) {
            mismatches++;
            ADD_FAILURE() << "format_e wrote " << a << ", printf " << b;
        }
    }
}
