// Line transforms of any length N > 1 whose prime factors are 2, 3, 5 and
// 7 (powers of two take the radix-2 transform of four1 instead): the input
// is put in digit-reversed order, then stages of radix 7, 5, 3, (2) and 4
// combine ever longer sub-transforms in place, decimation in time. Stage s
// of radix r joins r transforms of length L (the product of the radices
// before it): point m of sub-transform q is turned by the twiddle factor
// exp(i direction 2 pi q m / (r L)) and the r points are then combined by
// an r-point DFT. Twiddle factors and the constants of the small DFTs are
// computed once per plan in long double and rounded, so every factor is the
// double nearest to its value.
#ifndef VELMORA_MIXED_PLAN_H
#define VELMORA_MIXED_PLAN_H

#include <cstddef>
#include <vector>

struct MixedStage {
    int radix;   // 2, 3, 4, 5 or 7
    int span;    // L
    size_t tw;   // factor (m, q) at twr/twi[tw + m (radix - 1) + q - 1]
};

struct MixedPlan {
    int N = 0, direction = 0, count = 0;
    MixedStage stage[64];
    std::vector<double> twr, twi;
    // The constants of the odd radices r: cos(2 pi p q / r) and
    // direction * sin(2 pi p q / r) at [r][p - 1][q - 1], p, q <= (r - 1)/2.
    double oc[8][3][3], os[8][3][3];
    // Point k of the input goes to position perm[k].
    std::vector<int> perm;
};

// True when N is even (or 1) and its odd part has no prime factors but 3,
// 5 and 7.
bool mixed_size_ok(int N);

// Builds the plan of an N-point transform in `direction` (N accepted by
// mixed_size_ok and not a power of two).
void build_mixed_plan(MixedPlan &plan, int N, int direction);

#endif
