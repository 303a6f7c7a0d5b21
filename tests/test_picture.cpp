// The grey levels of dump_png's log scale from LogGrey's table against the
// formula 255 (1 + log10(I / peak) / D) rounded, at every point within a
// few thousand doubles of each level's threshold, at the table's ends and
// at intensities spread over all the decades.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "png/picture.h"

static double from_bits(uint64_t u) {
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// The smallest intensity in (0, peak] that takes level k or above, by
// bisection over the doubles (their bits ascend with their values).
static double threshold(int k, double peak, double D) {
    uint64_t lo = 0, hi = LogGrey::bits(peak);
    while (hi - lo > 1) {
        uint64_t m = lo + (hi - lo) / 2;
        (log_grey(from_bits(m), peak, D) >= k ? hi : lo) = m;
    }
    return from_bits(hi);
}

TEST(LogGrey, EqualsTheFormulaAroundEveryThreshold) {
    struct Case {
        double peak, D;
    } cases[] = {{1, 5}, {0.7316, 0.5}, {3.1e-5, 3}, {1.9, 12}, {1e300, 40},
                 {2.5e-300, 7}, {1, 300}, {1.3, 2e4}};
    for (const Case &c : cases) {
        LogGrey grey(c.peak, c.D);
        for (int k = 1; k <= 255; k++) {
            double t = threshold(k, c.peak, c.D);
            uint64_t b = LogGrey::bits(t);
            unsigned char before = log_grey(from_bits(b - 1), c.peak, c.D);
            ASSERT_LT(before, k) << c.peak << " " << c.D << " level " << k;
            for (int64_t s = -3000; s <= 3000; s++) {
                double I = from_bits(b + s);
                if (!(I > 0) || I > c.peak) continue;
                ASSERT_EQ(grey(I), log_grey(I, c.peak, c.D))
                    << c.peak << " " << c.D << " level " << k << " I " << I;
            }
        }
        // Spread over the decades and below them, the ends, 0 and the
        // smallest doubles.
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> u(-1.2 * c.D, 0);
        for (int n = 0; n < 100000; n++) {
            double I = c.peak * std::pow(10.0, u(rng));
            if (!(I <= c.peak)) continue;
            ASSERT_EQ(grey(I), log_grey(I, c.peak, c.D)) << I;
        }
        for (double I : {0.0, c.peak, std::nextafter(c.peak, 0.0), DBL_MIN,
                         DBL_TRUE_MIN, c.peak * std::pow(10.0, -c.D)})
            EXPECT_EQ(grey(I), log_grey(I, c.peak, c.D)) << I;
    }
}
