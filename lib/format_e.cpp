// The "%e" conversion: v = d.dddddd x 10^E, with the seven digits the exact
// binary value rounded to nearest, ties to even.
//
// The scaled value X = |v| * 10^(6 - E) is computed once in extended
// precision (64-bit significand): the power of ten is the correctly rounded
// long double and the product rounds once more, so X is off by less than
// 2^-62 relative, below 2^-38 absolute since X < 2^24. That decides the
// rounding of X to an integer everywhere except within a hair of a half; there
// the exact value decides, in integers.
#include "format_e.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

static_assert(LDBL_MANT_DIG >= 64,
              "the scaled value needs a significand of 64 bits or more");

namespace {

// Decimal exponents of the powers taken: 6 - E with E from -324 to 308.
constexpr int POW_MIN = -302;
constexpr int POW_MAX = 330;

struct PowerTable {
    long double p[POW_MAX - POW_MIN + 1];
    PowerTable() {
        // strtold rounds correctly, so each power is the nearest long double.
        char text[16] = "1e";
        for (int k = POW_MIN; k <= POW_MAX; k++) {
            int n = k < 0 ? -k : k, len = 2;
            if (k < 0) text[len++] = '-';
            char digits[4];
            int d = 0;
            do digits[d++] = (char)('0' + n % 10), n /= 10; while (n);
            while (d) text[len++] = digits[--d];
            text[len] = 0;
            p[k - POW_MIN] = strtold(text, nullptr);
        }
    }
};

const PowerTable &powers() {
    static const PowerTable table;
    return table;
}

// Non-negative integers of up to 2048 bits, enough for m * 2^1100 * 5^330.
struct Big {
    static constexpr int LIMBS = 64;
    uint32_t d[LIMBS];
    int n;  // limbs in use; d[n-1] != 0 unless n == 0
    explicit Big(uint64_t v) : n(0) {
        while (v) d[n++] = (uint32_t)v, v >>= 32;
    }
    void mul_small(uint32_t f) {
        uint64_t carry = 0;
        for (int i = 0; i < n; i++) {
            uint64_t t = (uint64_t)d[i] * f + carry;
            d[i] = (uint32_t)t;
            carry = t >> 32;
        }
        if (carry) d[n++] = (uint32_t)carry;
    }
    void mul_pow5(int k) {
        for (; k >= 13; k -= 13) mul_small(1220703125u);  // 5^13
        uint32_t f = 1;
        while (k-- > 0) f *= 5;
        mul_small(f);
    }
    void shift_left(int bits) {
        if (n == 0) return;
        int limbs = bits / 32, rest = bits % 32;
        if (rest) {
            uint32_t carry = 0;
            for (int i = 0; i < n; i++) {
                uint32_t v = d[i];
                d[i] = (v << rest) | carry;
                carry = v >> (32 - rest);
            }
            if (carry) d[n++] = carry;
        }
        if (limbs) {
            memmove(d + limbs, d, sizeof(uint32_t) * n);
            memset(d, 0, sizeof(uint32_t) * limbs);
            n += limbs;
        }
    }
};

int compare(const Big &a, const Big &b) {
    if (a.n != b.n) return a.n < b.n ? -1 : 1;
    for (int i = a.n - 1; i >= 0; i--)
        if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
    return 0;
}

// Sign of m * 2^e * 10^k - (I + 1/2), exactly: compares
// m * 2^(e+k+1) * 5^k with (2I + 1), moving negative exponents across.
int against_half(uint64_t m, int e, int k, uint64_t I) {
    Big a(m), b(2 * I + 1);
    int twos = e + k + 1;
    if (twos >= 0) a.shift_left(twos); else b.shift_left(-twos);
    if (k >= 0) a.mul_pow5(k); else b.mul_pow5(-k);
    return compare(a, b);
}

// The seven digits of X = |v| * 10^(6 - E) rounded, for 10^6 <= X < 10^7
// or X just below 10^6 after an estimate of E one too high.
uint32_t round_scaled(long double X, uint64_t m, int e, int k) {
    uint64_t I = (uint64_t)X;
    long double frac = X - (long double)I;  // exact: X < 2^24
    const long double window = 0x1p-32L;
    if (frac < 0.5L - window) return (uint32_t)I;
    if (frac > 0.5L + window) return (uint32_t)(I + 1);
    int c = against_half(m, e, k, I);
    if (c < 0) return (uint32_t)I;
    if (c > 0) return (uint32_t)(I + 1);
    return (uint32_t)(I + (I & 1));
}

inline char *put_exponent(char *p, int E) {
    *p++ = 'e';
    if (E < 0) *p++ = '-', E = -E; else *p++ = '+';
    if (E >= 100) {
        *p++ = (char)('0' + E / 100);
        E %= 100;
    }
    *p++ = (char)('0' + E / 10);
    *p++ = (char)('0' + E % 10);
    return p;
}

}  // namespace

int format_e(double v, char *buf) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    char *p = buf;
    if (bits >> 63) *p++ = '-';
    int biased = (int)((bits >> 52) & 0x7ff);
    uint64_t m = bits & ((1ull << 52) - 1);
    if (biased == 0x7ff) {
        memcpy(p, m ? "nan" : "inf", 3);
        return (int)(p + 3 - buf);
    }
    if (biased == 0 && m == 0) {
        memcpy(p, "0.000000e+00", 12);
        return (int)(p + 12 - buf);
    }
    // |v| = m * 2^e exactly; b2 is the binary exponent of its leading bit.
    int e, b2;
    if (biased) {
        m |= 1ull << 52;
        e = biased - 1075;
        b2 = biased - 1023;
    } else {
        e = -1074;
        b2 = -1074 + (63 - __builtin_clzll(m));
    }
    // E0 = floor(b2 * log10 2) is the decimal exponent E or E - 1.
    int E = (b2 * 78913) >> 18;
    int k = 6 - E;
    long double X = (long double)std::fabs(v) * powers().p[k - POW_MIN];
    if (X >= 1e7L) {
        // E0 was E - 1. (An X within the error below 10^7 either way rounds
        // to 10^7 here or to 10^6 on the lower scale: the same text.)
        E++, k--;
        X = (long double)std::fabs(v) * powers().p[k - POW_MIN];
    }
    uint32_t D = round_scaled(X, m, e, k);
    if (D >= 10000000u) D /= 10, E++;  // 9999999.5 and up: 1.000000e(E+1)

    char digits[7];
    for (int i = 6; i >= 0; i--) digits[i] = (char)('0' + D % 10), D /= 10;
    p[0] = digits[0];
    p[1] = '.';
    memcpy(p + 2, digits + 1, 6);
    p = put_exponent(p + 8, E);
    return (int)(p - buf);
}
