/*
 * Decides which line lengths factor into small radices and tabulates what the stages for such a
 * length need. The length is split into radices first; their running product gives each stage its
 * span and its offset into shared twiddle arrays, and those stage records then drive the twiddle
 * tables and the input permutation. The builder does not test N, so mixed_size_ok must have
 * accepted it.
 */
#include "fft/mixed_plan.h"

#include <cmath>

bool mixed_size_ok(int N) {
    if (N == 1) return true;
    // Zero has to leave here, since halving it would never end the loop below.
    if (N < 2 || N % 2) return false;
    while (N % 2 == 0) N /= 2;
    for (int p : {3, 5, 7})
        while (N % p == 0) N /= p;
    return N == 1;
}

void build_mixed_plan(MixedPlan &plan, int N, int direction) {
    const long double two_pi = 6.283185307179586476925286766559L;
    plan.N = N;
    plan.direction = direction;
    plan.count = 0;
    // The radices in the order of the stages: the odd ones, a 2 where the
    // power of two is odd, then fours.
    int rest = N, twos = 0;
    int radices[64], n = 0;
    while (rest % 2 == 0) rest /= 2, twos++;
    for (int p : {7, 5, 3})
        while (rest % p == 0) rest /= p, radices[n++] = p;
    if (twos % 2) radices[n++] = 2;
    for (int k = 0; k < twos / 2; k++) radices[n++] = 4;

    size_t tw = 0;
    int span = 1;
    for (int s = 0; s < n; s++) {
        int r = radices[s];
        plan.stage[s] = {r, span, tw};
        // The offsets add up to N - 1: for N = 60 the radices 5, 3, 4 have spans 1, 5, 15 and take
        // 4 + 10 + 45 = 59 factors.
        tw += (size_t)span * (r - 1);
        span *= r;
    }
    plan.count = n;
    plan.twr.assign(tw ? tw : 1, 0.0);
    plan.twi.assign(tw ? tw : 1, 0.0);
    for (int s = 0; s < n; s++) {
        const MixedStage &S = plan.stage[s];
        long L = S.span, full = L * S.radix;
        for (long m = 0; m < L; m++)
            for (int q = 1; q < S.radix; q++) {
                long double a = two_pi * (long double)(q * m) / (long double)full;
                size_t at = S.tw + (size_t)m * (S.radix - 1) + (q - 1);
                plan.twr[at] = (double)cosl(a);
                plan.twi[at] = (double)(direction * sinl(a));
            }
    }
    for (int r : {3, 5, 7})
        for (int p = 1; p <= (r - 1) / 2; p++)
            for (int q = 1; q <= (r - 1) / 2; q++) {
                // Reducing p q modulo r in integers is exact and keeps the angle below one turn.
                long double a = two_pi * (long double)(p * q % r) / r;
                plan.oc[r][p - 1][q - 1] = (double)cosl(a);
                plan.os[r][p - 1][q - 1] = (double)(direction * sinl(a));
            }
    // Digit reversal: the last stage's radix is the input's first digit.
    plan.perm.assign(N, 0);
    for (int k = 0; k < N; k++) {
        int v = k, pos = 0, mult = N;
        for (int s = n - 1; s >= 0; s--) {
            int r = plan.stage[s].radix;
            mult /= r;
            // For N = 6 (radices 3, then 2), k = 3 gives 1 * 3 + 1 * 1 = 4.
            pos += (v % r) * mult;
            v /= r;
        }
        plan.perm[k] = pos;
    }
}
