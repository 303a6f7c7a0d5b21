// The grey levels of dump_png's log scale from LogGrey's table against the
// formula 255 (1 + log10(I / peak) / D) rounded, at every point within a
// few thousand doubles of each level's threshold, at the table's ends and
// at intensities spread over all the decades; and the PNG writer's
// deflater against zlib.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>
#include <zlib.h>

#include "png/picture.h"
#include "png/rle_deflate.h"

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

// The PNG writer's deflater against zlib itself (level 1, the run-length
// strategy, a raw stream of 15 window bits, memory level 8, set back to
// its start for each input): byte for byte, ended by a full flush and
// finished, on inputs that take each kind of block: random bytes (stored
// blocks, the window sliding past 64 KiB), few values and long runs
// (fixed and own codes, runs cut at 258 and at the end), and frequencies
// growing as the Fibonacci numbers (code lengths above 15 that zlib cuts).
TEST(RleDeflate, SameBytesAsZlib) {
    z_stream z = z_stream();
    ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE), Z_OK);
    auto zlib = [&](const std::vector<unsigned char> &in, bool finish) {
        deflateReset(&z);
        std::vector<unsigned char> out(deflateBound(&z, in.size()) + 64);
        z.next_in = (Bytef *)in.data(), z.avail_in = (uInt)in.size();
        z.next_out = out.data(), z.avail_out = (uInt)out.size();
        EXPECT_EQ(deflate(&z, finish ? Z_FINISH : Z_FULL_FLUSH), finish ? Z_STREAM_END : Z_OK);
        out.resize(z.total_out);
        return out;
    };
    RleDeflate deflater;
    std::mt19937 rng(5);
    auto check = [&](const std::vector<unsigned char> &in, const char *what) {
        for (bool finish : {false, true}) {
            std::vector<unsigned char> ours = {7};  // appended to what is there
            deflater(in.data(), in.size(), finish, ours);
            std::vector<unsigned char> theirs = zlib(in, finish);
            theirs.insert(theirs.begin(), 7);
            ASSERT_EQ(ours, theirs) << what << " n " << in.size() << " finish " << finish;
        }
    };
    for (int t = 0; t < 600; t++) {
        size_t n = t < 200 ? rng() % 300 : t < 550 ? rng() % 70000 : rng() % 400000;
        int kind = t % 5, alphabet = 1 + (int)(rng() % 256);
        std::vector<unsigned char> in(n);
        for (size_t i = 0; i < n; i++) {
            unsigned r = rng();
            switch (kind) {
            case 0: in[i] = (unsigned char)r; break;
            case 1: in[i] = (unsigned char)(r % alphabet); break;
            case 2: in[i] = i && r % 10 < 8 ? in[i - 1] : (unsigned char)(r % alphabet); break;
            case 3: in[i] = i && r % 1000 < 995 ? in[i - 1] : (unsigned char)r; break;
            default: in[i] = (i / (1 + r % 600)) % 2 ? 0 : (unsigned char)(r % 4); break;
            }
        }
        check(in, "random");
    }
    for (int terms = 16; terms <= 26; terms += 2) {
        std::vector<unsigned char> in;
        long f0 = 1, f1 = 1;
        for (int s = 0; s < terms; s++, f1 += f0, f0 = f1 - f0)
            in.insert(in.end(), (size_t)f0, (unsigned char)(s * 7));
        std::shuffle(in.begin(), in.end(), rng);
        check(in, "fibonacci");
    }
    deflateEnd(&z);
}
