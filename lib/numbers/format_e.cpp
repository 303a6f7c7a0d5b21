// The "%e" conversion: v = d.dddddd x 10^E, with the seven digits the exact
// binary value rounded to nearest, ties to even.
//
// The seven digits are X = |v| * 10^k, k = 6 - E, rounded to an integer.
// First X is taken in double precision with the correctly rounded double
// 10^k: off by less than 2^-52 relative, under 2^-25 absolute since X < 10^8.
// That settles the rounding unless X lies within 2^-22 of a half. Then, and
// for numbers below 2^-996 (whose 10^k may lie beyond the doubles), X comes
// from the 192-bit product of the significand and a 128-bit truncation of
// 10^k, off by less than 2^-100; within a hair of a half, the exact value
// decides, in big integers.
#include "numbers/format_e.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

typedef unsigned __int128 u128;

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
    void subtract(const Big &b) {  // *this >= b
        int64_t borrow = 0;
        for (int i = 0; i < n; i++) {
            int64_t t = (int64_t)d[i] - (i < b.n ? b.d[i] : 0) - borrow;
            borrow = t < 0;
            d[i] = (uint32_t)(t + (borrow << 32));
        }
        while (n > 0 && d[n - 1] == 0) n--;
    }
    int bits() const { return n ? 32 * n - __builtin_clz(d[n - 1]) : 0; }
    bool bit(int i) const {
        return i >= 0 && i / 32 < n && ((d[i / 32] >> (i % 32)) & 1);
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

// 10^k ~ C * 2^q with 2^127 <= C < 2^128, C truncated, for the k taken:
// 6 - E with E from -324 to 308. Made when first needed, exactly.
constexpr int POW_MIN = -302;
constexpr int POW_MAX = 330;

// The tables are filled by whichever thread first needs an entry (the
// table writers format on several threads): an entry is made under a lock
// and published by its flag, which readers load with acquire order.
struct Power {
    u128 c;
    int q;
    std::atomic<bool> ready;
};
Power power_table[POW_MAX - POW_MIN + 1];
std::mutex power_lock;

__attribute__((noinline)) void make_power(int k) {
    Power &p = power_table[k - POW_MIN];
    std::lock_guard<std::mutex> lock(power_lock);
    if (p.ready.load(std::memory_order_relaxed)) return;
    u128 c = 0;
    int q;
    if (k >= 0) {
        // 10^k = 5^k * 2^k: the top 128 bits of 5^k.
        Big five(1);
        five.mul_pow5(k);
        int L = five.bits();
        for (int i = 0; i < 128; i++) c = c << 1 | (u128)five.bit(L - 1 - i);
        q = k + L - 128;
    } else {
        // 10^k = 2^-p * floor(2^p / 10^-k) with p = b + 127, where 10^-k has
        // b bits, by long division: the quotient has 128 bits.
        Big ten(1);
        ten.mul_pow5(-k);
        ten.shift_left(-k);
        int b = ten.bits();
        Big r(1);
        r.shift_left(b - 1);
        for (int i = 0; i < 128; i++) {
            r.shift_left(1);
            bool one = compare(r, ten) >= 0;
            if (one) r.subtract(ten);
            c = c << 1 | (u128)one;
        }
        q = -(b + 127);
    }
    p.c = c;
    p.q = q;
    p.ready.store(true, std::memory_order_release);
}

inline const Power &power(int k) {
    Power &p = power_table[k - POW_MIN];
    if (__builtin_expect(!p.ready.load(std::memory_order_acquire), 0))
        make_power(k);
    return p;
}

// floor(|v| * 10^k) and the fraction's top 64 bits, for |v| = m * 2^e with
// m normalised to 2^63 <= m < 2^64.
inline uint64_t scaled(uint64_t m, int e, int k, uint64_t *frac) {
    const Power &p = power(k);
    u128 lo = (u128)m * (uint64_t)p.c;
    u128 hi = (u128)m * (uint64_t)(p.c >> 64);
    u128 top = hi + (lo >> 64);  // the product over 2^64
    int t = -(e + p.q + 64);     // X = top / 2^t, 100 < t < 110
    *frac = (uint64_t)((top << (128 - t)) >> 64);
    return (uint64_t)(top >> t);
}

const char pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

// The text of X's digits D (10^6 <= D <= 10^7) and the exponent E.
inline __attribute__((always_inline)) char *put_digits(char *p, uint32_t D, int E) {
    if (D >= 10000000u) D /= 10, E++;  // 9999999.5 and up: 1.000000e(E+1)
    uint32_t first = D / 1000000, r = D - first * 1000000;
    uint32_t a = r / 10000, b = (r / 100) % 100, c = r % 100;
    p[0] = (char)('0' + first);
    p[1] = '.';
    memcpy(p + 2, pairs + 2 * a, 2);
    memcpy(p + 4, pairs + 2 * b, 2);
    memcpy(p + 6, pairs + 2 * c, 2);
    p[8] = 'e';
    p[9] = E < 0 ? '-' : '+';
    E = E < 0 ? -E : E;
    p += 10;
    if (E >= 100) {
        *p++ = (char)('0' + E / 100);
        E %= 100;
    }
    memcpy(p, pairs + 2 * E, 2);
    return p + 2;
}

// Double-precision powers 10^k for k <= 308, made when first needed; 0 until
// then. strtod rounds correctly. Threads that make the same entry at once
// store the same value; relaxed atomics make that well defined.
std::atomic<double> pow10_table[308 - POW_MIN + 1];

__attribute__((noinline)) double make_pow10(int k) {
    char text[8];
    snprintf(text, sizeof text, "1e%d", k);
    double v = strtod(text, nullptr);
    pow10_table[k - POW_MIN].store(v, std::memory_order_relaxed);
    return v;
}

// Every case the fast path leaves: zero, infinities, NaNs, subnormals and
// numbers near them, and X near a half.
__attribute__((noinline)) char *format_slow(double v, char *p) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    *p = '-';
    p += bits >> 63;
    int biased = (int)((bits >> 52) & 0x7ff);
    uint64_t m = bits & ((1ull << 52) - 1);
    if (biased == 0x7ff) {
        memcpy(p, m ? "nan" : "inf", 3);
        return p + 3;
    }
    if (biased == 0 && m == 0) {
        memcpy(p, "0.000000e+00", 12);
        return p + 12;
    }
    // |v| = m * 2^e exactly.
    int e;
    if (biased) {
        m |= 1ull << 52;
        e = biased - 1075;
    } else {
        e = -1074;
    }
    // The same with the leading bit at the top; b2 is its binary exponent.
    int lz = __builtin_clzll(m);
    uint64_t m64 = m << lz;
    int e64 = e - lz;
    int b2 = e64 + 63;
    // E = floor(b2 * log10 2) is the decimal exponent or one below it.
    int E = (b2 * 78913) >> 18;
    int k = 6 - E;
    uint64_t frac;
    uint64_t I = scaled(m64, e64, k, &frac);
    if (I >= 10000000u) {
        // One decade up. (An X within the error below 10^7 either way
        // rounds to 10^7 here or to 10^6 on the lower scale: the same text.)
        E++, k--;
        I = scaled(m64, e64, k, &frac);
    }
    const uint64_t half = 1ull << 63, window = 1ull << 16;
    uint32_t D = (uint32_t)I;
    if (frac > half + window) {
        D++;
    } else if (frac >= half - window) {
        int c = against_half(m, e, k, I);
        if (c > 0 || (c == 0 && (I & 1))) D++;
    }
    return put_digits(p, D, E);
}

// The common case: a normal number from 10^-300 up, X taken in double
// precision and not near a half.
inline __attribute__((always_inline)) char *format_fast(double v, char *p) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    int biased = (int)((bits >> 52) & 0x7ff);
    // 2^-996 is above 10^-300, so 10^k of the first try is a double.
    if (__builtin_expect(biased < 27 || biased == 0x7ff, 0))
        return format_slow(v, p);
    int b2 = biased - 1023;
    int E = (b2 * 78913) >> 18;  // the decimal exponent or one below it
    int k = 6 - E;
    double a = std::fabs(v);
    double P = pow10_table[k - POW_MIN].load(std::memory_order_relaxed);
    if (__builtin_expect(P == 0, 0)) P = make_pow10(k);
    double X = a * P;
    if (X >= 1e7) {
        // One decade up (see format_slow).
        E++, k--;
        P = pow10_table[k - POW_MIN].load(std::memory_order_relaxed);
        if (__builtin_expect(P == 0, 0)) P = make_pow10(k);
        X = a * P;
    }
    uint32_t I = (uint32_t)X;
    double frac = X - I;  // exact
    // Which way X rounds is data, not pattern: no branch on it, only on the
    // rare case of a near half.
    if (__builtin_expect(std::fabs(frac - 0.5) <= 0x1p-22, 0))
        return format_slow(v, p);
    *p = '-';
    p += bits >> 63;
    return put_digits(p, I + (frac > 0.5), E);
}

}  // namespace

int format_e(double v, char *buf) { return (int)(format_fast(v, buf) - buf); }

char *format_e_lines(const double *values, size_t count, char *out) {
    for (size_t i = 0; i < count; i++) {
        out = format_fast(values[i], out);
        *out++ = '\n';
    }
    return out;
}
