// The batched passes of fft3, written once and compiled once per
// instruction set (grid_fft.cpp includes this file inside a namespace, with
// KERNEL naming the target of every function: empty for the x86-64
// baseline, a target attribute for a wider set). Four lines travel
// together, one in each lane of a vector of four doubles; every lane
// receives exactly the operations that four1 applies to its line, in the
// same order for every value: the same bit-reversal permutation, the same
// butterflies, the same twiddle factors from the same recurrence (run once
// per pass, for all lines). Only additions, subtractions and
// multiplications of doubles occur, and contraction into fused
// multiply-adds is off, so each lane's results are those of four1 bit for
// bit. Lengths that are not powers of two take the mixed-radix stages
// below, the same for every lane and for a single line.

typedef double v4d __attribute__((vector_size(32)));

KERNEL static inline v4d broadcast(double x) { return (v4d){x, x, x, x}; }
KERNEL static inline v4d load4(const double *p) {
    v4d v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
KERNEL static inline void store4(double *p, v4d v) { __builtin_memcpy(p, &v, sizeof v); }

// Four rows of four values in, their four columns out.
KERNEL static inline void transpose4(v4d &a0, v4d &a1, v4d &a2, v4d &a3) {
    v4d t0 = __builtin_shufflevector(a0, a1, 0, 4, 2, 6);
    v4d t1 = __builtin_shufflevector(a0, a1, 1, 5, 3, 7);
    v4d t2 = __builtin_shufflevector(a2, a3, 0, 4, 2, 6);
    v4d t3 = __builtin_shufflevector(a2, a3, 1, 5, 3, 7);
    a0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    a1 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    a2 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    a3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// One butterfly of four1: y = w * b; b = a - y; a = a + y.
#define BUTTERFLY(ar, ai, br, bi, wr, wi)       \
    do {                                        \
        auto yr_ = (wr) * (br) - (wi) * (bi);   \
        auto yi_ = (wr) * (bi) + (wi) * (br);   \
        (br) = (ar) - yr_;                      \
        (bi) = (ai) - yi_;                      \
        (ar) = (ar) + yr_;                      \
        (ai) = (ai) + yi_;                      \
    } while (0)

// The butterfly stages on a batch in bit-reversed order, on vectors of
// type V: point k has its real parts at buf[step k] and its imaginary parts
// at buf[step k + im]. twr[h + m], twi[h + m] is the twiddle factor of
// butterfly m in the stage of half-span h. Two stages at a time where
// possible: the butterflies are the same, only the values stay in
// registers between them.
// x in every lane, as it is (adding it to a zero vector would turn -0
// into +0, and costs an addition).
KERNEL static inline void splat_to(v4d &v, double x) { v = (v4d){x, x, x, x}; }
KERNEL static inline void splat_to(v2d &v, double x) { v = (v2d){x, x}; }
KERNEL static inline void splat_to(double &v, double x) { v = x; }
#ifdef FFT3_KERNEL_EIGHT
typedef double v8d __attribute__((vector_size(64)));
KERNEL static inline void splat_to(v8d &v, double x) {
    v = (v8d){x, x, x, x, x, x, x, x};
}
#endif
template <class V>
KERNEL static inline V splat(double x) {
    V v;
    splat_to(v, x);
    return v;
}

// The butterflies of one stage of span h (h = 1) or of two stages of
// spans h and 2h (twice = true), on the points [g0, g0 + len) of a batch,
// len a multiple of 4h.
template <class V>
KERNEL static inline void stage_span(V *buf, int g0, int len, int h,
                                     const double *twr, const double *twi,
                                     int step, int im) {
    if (h == 0) {  // the single stage of span 1
        V wr = splat<V>(twr[1]), wi = splat<V>(twi[1]);
        for (int a = g0; a < g0 + len; a += 2) {
            V *p = buf + step * a, *q = p + step;
            V ar = p[0], ai = p[im], br = q[0], bi = q[im];
            BUTTERFLY(ar, ai, br, bi, wr, wi);
            p[0] = ar, p[im] = ai, q[0] = br, q[im] = bi;
        }
        return;
    }
    const int s = step * h;
    for (int g = g0; g < g0 + len; g += 4 * h) {
        V *p0 = buf + step * g;
        for (int m = 0; m < h; m++, p0 += step) {
            V *p1 = p0 + s, *p2 = p1 + s, *p3 = p2 + s;
            V w1r = splat<V>(twr[h + m]), w1i = splat<V>(twi[h + m]);
            V w2r = splat<V>(twr[2 * h + m]), w2i = splat<V>(twi[2 * h + m]);
            V w3r = splat<V>(twr[3 * h + m]), w3i = splat<V>(twi[3 * h + m]);
            V x0r = p0[0], x0i = p0[im], x1r = p1[0], x1i = p1[im];
            V x2r = p2[0], x2i = p2[im], x3r = p3[0], x3i = p3[im];
            BUTTERFLY(x0r, x0i, x1r, x1i, w1r, w1i);
            BUTTERFLY(x2r, x2i, x3r, x3i, w1r, w1i);
            BUTTERFLY(x0r, x0i, x2r, x2i, w2r, w2i);
            BUTTERFLY(x1r, x1i, x3r, x3i, w3r, w3i);
            p0[0] = x0r, p0[im] = x0i, p1[0] = x1r, p1[im] = x1i;
            p2[0] = x2r, p2[im] = x2i, p3[0] = x3r, p3[im] = x3i;
        }
    }
}

// The radix-2 stages of a batch in bit-reversed order: a single stage of
// span 1 where the count of stages is odd, then the stages two at a time.
// The stages whose butterflies stay within blocks of stage_block bytes run
// block after block while the block is in the first-level cache, the
// others over the whole batch. Every butterfly has the same inputs and
// arithmetic in either order, so the values are the same bit for bit.
constexpr int stage_block = 16384;
template <class V>
KERNEL static void stages_of(V *buf, int N, const double *twr, const double *twi,
                      int step, int im) {
    int lg = __builtin_ctz((unsigned)N);
    int first = lg & 1 ? 2 : 1;  // the span of the first double stage
    int B = N;
    while (B > 4 && (size_t)B * step * sizeof(V) > (size_t)stage_block) B /= 2;
    int h = first;
    if (B < N) {
        for (int g0 = 0; g0 < N; g0 += B) {
            if (lg & 1) stage_span(buf, g0, B, 0, twr, twi, step, im);
            for (int k = first; 4 * k <= B; k *= 4)
                stage_span(buf, g0, B, k, twr, twi, step, im);
        }
        while (4 * h <= B) h *= 4;
    } else if (lg & 1) {
        stage_span(buf, 0, N, 0, twr, twi, step, im);
    }
    for (; h < N; h *= 4) stage_span(buf, 0, N, h, twr, twi, step, im);
}

// The same stages three at a time (the butterflies of spans h, 2h and 4h
// on eight points held in registers), for instruction sets with 32 vector
// registers; a length whose stages do not come in threes begins with a
// single or a double stage. The butterflies and their order along every
// line are those of stages_of.
template <class V>
KERNEL static void stages_of_triples(V *buf, int N, const double *twr,
                                     const double *twi, int step, int im) {
    int h = 1;
    int lg = __builtin_ctz((unsigned)N);
    if (lg % 3 == 1) {
        V wr = splat<V>(twr[1]), wi = splat<V>(twi[1]);
        for (int a = 0; a < N; a += 2) {
            V *p = buf + step * a, *q = p + step;
            V ar = p[0], ai = p[im], br = q[0], bi = q[im];
            BUTTERFLY(ar, ai, br, bi, wr, wi);
            p[0] = ar, p[im] = ai, q[0] = br, q[im] = bi;
        }
        h = 2;
    } else if (lg % 3 == 2) {
        V w1r = splat<V>(twr[1]), w1i = splat<V>(twi[1]);
        V w2r = splat<V>(twr[2]), w2i = splat<V>(twi[2]);
        V w3r = splat<V>(twr[3]), w3i = splat<V>(twi[3]);
        for (int g = 0; g < N; g += 4) {
            V *p0 = buf + step * g, *p1 = p0 + step, *p2 = p1 + step,
              *p3 = p2 + step;
            V x0r = p0[0], x0i = p0[im], x1r = p1[0], x1i = p1[im];
            V x2r = p2[0], x2i = p2[im], x3r = p3[0], x3i = p3[im];
            BUTTERFLY(x0r, x0i, x1r, x1i, w1r, w1i);
            BUTTERFLY(x2r, x2i, x3r, x3i, w1r, w1i);
            BUTTERFLY(x0r, x0i, x2r, x2i, w2r, w2i);
            BUTTERFLY(x1r, x1i, x3r, x3i, w3r, w3i);
            p0[0] = x0r, p0[im] = x0i, p1[0] = x1r, p1[im] = x1i;
            p2[0] = x2r, p2[im] = x2i, p3[0] = x3r, p3[im] = x3i;
        }
        h = 4;
    }
    for (; h < N; h *= 8) {
        const int s = step * h;
        for (int g = 0; g < N; g += 8 * h) {
            V *p0 = buf + step * g;
            for (int m = 0; m < h; m++, p0 += step) {
                V *p1 = p0 + s, *p2 = p1 + s, *p3 = p2 + s, *p4 = p3 + s,
                  *p5 = p4 + s, *p6 = p5 + s, *p7 = p6 + s;
                V x0r = p0[0], x0i = p0[im], x1r = p1[0], x1i = p1[im];
                V x2r = p2[0], x2i = p2[im], x3r = p3[0], x3i = p3[im];
                V x4r = p4[0], x4i = p4[im], x5r = p5[0], x5i = p5[im];
                V x6r = p6[0], x6i = p6[im], x7r = p7[0], x7i = p7[im];
                V wr = splat<V>(twr[h + m]), wi = splat<V>(twi[h + m]);
                BUTTERFLY(x0r, x0i, x1r, x1i, wr, wi);
                BUTTERFLY(x2r, x2i, x3r, x3i, wr, wi);
                BUTTERFLY(x4r, x4i, x5r, x5i, wr, wi);
                BUTTERFLY(x6r, x6i, x7r, x7i, wr, wi);
                wr = splat<V>(twr[2 * h + m]), wi = splat<V>(twi[2 * h + m]);
                BUTTERFLY(x0r, x0i, x2r, x2i, wr, wi);
                BUTTERFLY(x4r, x4i, x6r, x6i, wr, wi);
                wr = splat<V>(twr[3 * h + m]), wi = splat<V>(twi[3 * h + m]);
                BUTTERFLY(x1r, x1i, x3r, x3i, wr, wi);
                BUTTERFLY(x5r, x5i, x7r, x7i, wr, wi);
                wr = splat<V>(twr[4 * h + m]), wi = splat<V>(twi[4 * h + m]);
                BUTTERFLY(x0r, x0i, x4r, x4i, wr, wi);
                wr = splat<V>(twr[5 * h + m]), wi = splat<V>(twi[5 * h + m]);
                BUTTERFLY(x1r, x1i, x5r, x5i, wr, wi);
                wr = splat<V>(twr[6 * h + m]), wi = splat<V>(twi[6 * h + m]);
                BUTTERFLY(x2r, x2i, x6r, x6i, wr, wi);
                wr = splat<V>(twr[7 * h + m]), wi = splat<V>(twi[7 * h + m]);
                BUTTERFLY(x3r, x3i, x7r, x7i, wr, wi);
                p0[0] = x0r, p0[im] = x0i, p1[0] = x1r, p1[im] = x1i;
                p2[0] = x2r, p2[im] = x2i, p3[0] = x3r, p3[im] = x3i;
                p4[0] = x4r, p4[im] = x4i, p5[0] = x5r, p5[im] = x5i;
                p6[0] = x6r, p6[im] = x6i, p7[0] = x7r, p7[im] = x7i;
            }
        }
    }
}

// ---- Stages of the mixed-radix transforms (mixed_plan.h) ----
// The same layout as stages_of; every lane (and a single double, for the
// transform of one line) receives the same operations in the same order.

template <class V>
KERNEL static inline void turn(V &xr, V &xi, double wr, double wi) {
    V r = xr * splat<V>(wr) - xi * splat<V>(wi);
    xi = xr * splat<V>(wi) + xi * splat<V>(wr);
    xr = r;
}

template <class V>
KERNEL static void radix2_stage(V *buf, int g0, int len, const MixedPlan &P,
                                const MixedStage &S, int step, int im) {
    const int L = S.span;
    for (int g = g0; g < g0 + len; g += 2 * L)
        for (int m = 0; m < L; m++) {
            V *p = buf + step * (g + m), *q = p + step * L;
            V ar = p[0], ai = p[im], br = q[0], bi = q[im];
            if (m > 0) {
                size_t at = S.tw + m;
                turn(br, bi, P.twr[at], P.twi[at]);
            }
            p[0] = ar + br, p[im] = ai + bi;
            q[0] = ar - br, q[im] = ai - bi;
        }
}

template <class V>
KERNEL static void radix4_stage(V *buf, int g0, int len, const MixedPlan &P,
                                const MixedStage &S, int step, int im) {
    const int L = S.span;
    const bool forward = P.direction > 0;
    for (int g = g0; g < g0 + len; g += 4 * L)
        for (int m = 0; m < L; m++) {
            V *p0 = buf + step * (g + m), *p1 = p0 + step * L,
              *p2 = p1 + step * L, *p3 = p2 + step * L;
            V x0r = p0[0], x0i = p0[im], x1r = p1[0], x1i = p1[im];
            V x2r = p2[0], x2i = p2[im], x3r = p3[0], x3i = p3[im];
            if (m > 0) {
                size_t at = S.tw + (size_t)m * 3;
                turn(x1r, x1i, P.twr[at], P.twi[at]);
                turn(x2r, x2i, P.twr[at + 1], P.twi[at + 1]);
                turn(x3r, x3i, P.twr[at + 2], P.twi[at + 2]);
            }
            V ar = x0r + x2r, ai = x0i + x2i, br = x0r - x2r, bi = x0i - x2i;
            V cr = x1r + x3r, ci = x1i + x3i, dr = x1r - x3r, di = x1i - x3i;
            p0[0] = ar + cr, p0[im] = ai + ci;
            p2[0] = ar - cr, p2[im] = ai - ci;
            // y1 = b + i direction d, y3 = b - i direction d.
            if (forward) {
                p1[0] = br - di, p1[im] = bi + dr;
                p3[0] = br + di, p3[im] = bi - dr;
            } else {
                p1[0] = br + di, p1[im] = bi - dr;
                p3[0] = br - di, p3[im] = bi + dr;
            }
        }
}

// Radix R = 3, 5 or 7: the points q and R - q taken as their sum and
// difference, y_p = x_0 + sum_q cos(2 pi p q / R) (x_q + x_{R-q})
//                 + i direction sum_q sin(2 pi p q / R) (x_q - x_{R-q}).
template <class V, int R>
KERNEL static void odd_stage(V *buf, int g0, int len, const MixedPlan &P,
                             const MixedStage &S, int step, int im) {
    constexpr int H = (R - 1) / 2;
    const int L = S.span;
    for (int g = g0; g < g0 + len; g += R * L)
        for (int m = 0; m < L; m++) {
            V *p[R];
            V xr[R], xi[R];
            for (int q = 0; q < R; q++) {
                p[q] = buf + step * (g + q * L + m);
                xr[q] = p[q][0], xi[q] = p[q][im];
            }
            if (m > 0) {
                size_t at = S.tw + (size_t)m * (R - 1);
                for (int q = 1; q < R; q++)
                    turn(xr[q], xi[q], P.twr[at + q - 1], P.twi[at + q - 1]);
            }
            V ar[H], ai[H], br[H], bi[H];
            for (int q = 1; q <= H; q++) {
                ar[q - 1] = xr[q] + xr[R - q], ai[q - 1] = xi[q] + xi[R - q];
                br[q - 1] = xr[q] - xr[R - q], bi[q - 1] = xi[q] - xi[R - q];
            }
            V y0r = xr[0], y0i = xi[0];
            for (int q = 0; q < H; q++) y0r = y0r + ar[q], y0i = y0i + ai[q];
            for (int k = 0; k < H; k++) {
                V cr = xr[0], ci = xi[0];
                for (int q = 0; q < H; q++) {
                    V c = splat<V>(P.oc[R][k][q]);
                    cr = cr + c * ar[q], ci = ci + c * ai[q];
                }
                V s0 = splat<V>(P.os[R][k][0]);
                V sr = s0 * br[0], si = s0 * bi[0];
                for (int q = 1; q < H; q++) {
                    V sq = splat<V>(P.os[R][k][q]);
                    sr = sr + sq * br[q], si = si + sq * bi[q];
                }
                // i (sr + i si) = -si + i sr
                p[k + 1][0] = cr - si, p[k + 1][im] = ci + sr;
                p[R - 1 - k][0] = cr + si, p[R - 1 - k][im] = ci - sr;
            }
            p[0][0] = y0r, p[0][im] = y0i;
        }
}

// Stage s of a mixed plan on the points [g0, g0 + len), len a multiple of
// the stage's span times its radix.
template <class V>
KERNEL static inline void mixed_stage(V *buf, int g0, int len,
                                      const MixedPlan &P, int s, int step,
                                      int im) {
    const MixedStage &S = P.stage[s];
    switch (S.radix) {
    case 2: radix2_stage(buf, g0, len, P, S, step, im); break;
    case 4: radix4_stage(buf, g0, len, P, S, step, im); break;
    case 3: odd_stage<V, 3>(buf, g0, len, P, S, step, im); break;
    case 5: odd_stage<V, 5>(buf, g0, len, P, S, step, im); break;
    case 7: odd_stage<V, 7>(buf, g0, len, P, S, step, im); break;
    }
}

// The stages of a mixed plan, as stages_of takes the radix-2 ones: the
// first stages, whose sub-transforms stay within stage_block bytes, block
// by block, the others over the whole line (the same operations on the
// same values).
template <class V>
KERNEL static void mixed_stages_of(V *buf, const MixedPlan &P, int step,
                                   int im) {
    const size_t bytes = (size_t)step * sizeof(V);
    int first = 0, B = 1;  // stages [0, first) in blocks of B points
    while (first < P.count &&
           (size_t)B * P.stage[first].radix * bytes <= (size_t)stage_block)
        B *= P.stage[first++].radix;
    if (first < 2 || B >= P.N) first = 0, B = P.N;
    for (int g0 = 0; first > 0 && g0 < P.N; g0 += B)
        for (int s = 0; s < first; s++) mixed_stage(buf, g0, B, P, s, step, im);
    for (int s = first; s < P.count; s++) mixed_stage(buf, 0, P.N, P, s, step, im);
}

// The transform of one line of a mixed plan, its points in digit-reversed
// order in buf (real part of point k at buf[2k], imaginary at buf[2k + 1]).
KERNEL __attribute__((unused)) static void mixed_line(double *buf,
                                                     const MixedPlan &P) {
    mixed_stages_of(buf, P, 2, 1);
}

#ifdef FFT3_KERNEL_PAIRS
// Without wide registers a batch goes through the stages as two pairs of
// lanes, so that the values and twiddle factors of a double stage fit the
// sixteen registers.
KERNEL static void stages(v4d *buf, int N, const double *twr, const double *twi,
                          const MixedPlan *mixed) {
    v2d *pairs = (v2d *)buf;
    if (mixed) {
        mixed_stages_of(pairs, *mixed, 4, 2);
        mixed_stages_of(pairs + 1, *mixed, 4, 2);
        return;
    }
    stages_of(pairs, N, twr, twi, 4, 2);
    stages_of(pairs + 1, N, twr, twi, 4, 2);
}
#else
KERNEL static void stages(v4d *buf, int N, const double *twr, const double *twi,
                          const MixedPlan *mixed) {
    if (mixed) return mixed_stages_of(buf, *mixed, 2, 1);
#ifdef FFT3_KERNEL_TRIPLES
    stages_of_triples(buf, N, twr, twi, 2, 1);
#else
    stages_of(buf, N, twr, twi, 2, 1);
#endif
}
#endif

#ifdef FFT3_KERNEL_PAIRS

// Points k and k + 1 of four rows into the batch points d0 and d1 (lanes
// in pairs: real 0-1, real 2-3, imaginary 0-1, imaginary 2-3), with the
// centring sign (-1)^(l + k) where asked.
KERNEL static inline void gather_pairs(double *const *r, double *const *m, int k,
                                v4d *d0, v4d *d1, bool centre_in) {
    const v2d even = {1.0, -1.0}, odd = -even;
    v2d a0 = load2(r[0] + k), a1 = load2(r[1] + k), a2 = load2(r[2] + k),
        a3 = load2(r[3] + k);
    v2d b0 = load2(m[0] + k), b1 = load2(m[1] + k), b2 = load2(m[2] + k),
        b3 = load2(m[3] + k);
    v2d *p = (v2d *)d0, *q = (v2d *)d1;
    v2d x[8] = {__builtin_shufflevector(a0, a1, 0, 2), __builtin_shufflevector(a2, a3, 0, 2),
                __builtin_shufflevector(b0, b1, 0, 2), __builtin_shufflevector(b2, b3, 0, 2),
                __builtin_shufflevector(a0, a1, 1, 3), __builtin_shufflevector(a2, a3, 1, 3),
                __builtin_shufflevector(b0, b1, 1, 3), __builtin_shufflevector(b2, b3, 1, 3)};
    if (centre_in) {
        for (int t = 0; t < 4; t++) x[t] *= even, x[4 + t] *= odd;
    }
    for (int t = 0; t < 4; t++) p[t] = x[t], q[t] = x[4 + t];
}

// Batch points k and k + 1 (at s) back into four rows, scaled.
KERNEL static inline void scatter_pairs(double *const *r, double *const *m, int k,
                                 const v4d *s, double inv) {
    const v2d scale = {inv, inv};
    const v2d *p = (const v2d *)s, *q = (const v2d *)(s + 2);
    v2d pr01 = p[0] * scale, pr23 = p[1] * scale, pi01 = p[2] * scale,
        pi23 = p[3] * scale;
    v2d qr01 = q[0] * scale, qr23 = q[1] * scale, qi01 = q[2] * scale,
        qi23 = q[3] * scale;
    store2(r[0] + k, __builtin_shufflevector(pr01, qr01, 0, 2));
    store2(r[1] + k, __builtin_shufflevector(pr01, qr01, 1, 3));
    store2(r[2] + k, __builtin_shufflevector(pr23, qr23, 0, 2));
    store2(r[3] + k, __builtin_shufflevector(pr23, qr23, 1, 3));
    store2(m[0] + k, __builtin_shufflevector(pi01, qi01, 0, 2));
    store2(m[1] + k, __builtin_shufflevector(pi01, qi01, 1, 3));
    store2(m[2] + k, __builtin_shufflevector(pi23, qi23, 0, 2));
    store2(m[3] + k, __builtin_shufflevector(pi23, qi23, 1, 3));
}
#endif

// Row pass over the rows first ... end - 1 (multiples of four), four rows
// per batch. The centring sign of
// row i, column j (from 0) is (-1)^(i + j); the rows of a batch start at an
// even index, so lane l of point k carries (-1)^(l + k).
KERNEL static void row_pass(double *re, double *im, int N, int first,
                            int end, const int *rev, const double *twr,
                            const double *twi, const MixedPlan *mixed,
                            v4d *buf, bool centre_in) {
    const double inv = 1.0 / N;
#ifndef FFT3_KERNEL_PAIRS
    const v4d scale = broadcast(inv);
    const v4d even = {1.0, -1.0, 1.0, -1.0}, odd = -even;
#endif
    for (int i0 = first; i0 < end; i0 += 4) {
        double *r[4], *m[4];
        for (int l = 0; l < 4; l++) {
            r[l] = re + (size_t)(i0 + l) * N;
            m[l] = im + (size_t)(i0 + l) * N;
        }
#ifdef FFT3_KERNEL_PAIRS
        for (int k = 0; k < N; k += 2)
            gather_pairs(r, m, k, buf + 2 * rev[k], buf + 2 * rev[k + 1],
                         centre_in);
#else
        for (int k = 0; k < N; k += 4) {
            v4d a0 = load4(r[0] + k), a1 = load4(r[1] + k),
                a2 = load4(r[2] + k), a3 = load4(r[3] + k);
            v4d b0 = load4(m[0] + k), b1 = load4(m[1] + k),
                b2 = load4(m[2] + k), b3 = load4(m[3] + k);
            transpose4(a0, a1, a2, a3);
            transpose4(b0, b1, b2, b3);
            if (centre_in) {
                a0 *= even, b0 *= even, a1 *= odd, b1 *= odd;
                a2 *= even, b2 *= even, a3 *= odd, b3 *= odd;
            }
            v4d *d0 = buf + 2 * rev[k], *d1 = buf + 2 * rev[k + 1],
                *d2 = buf + 2 * rev[k + 2], *d3 = buf + 2 * rev[k + 3];
            d0[0] = a0, d0[1] = b0, d1[0] = a1, d1[1] = b1;
            d2[0] = a2, d2[1] = b2, d3[0] = a3, d3[1] = b3;
        }
#endif
        stages(buf, N, twr, twi, mixed);
#ifdef FFT3_KERNEL_PAIRS
        for (int k = 0; k < N; k += 2) scatter_pairs(r, m, k, buf + 2 * k, inv);
#else
        for (int k = 0; k < N; k += 4) {
            v4d a0 = buf[2 * k] * scale, b0 = buf[2 * k + 1] * scale;
            v4d a1 = buf[2 * k + 2] * scale, b1 = buf[2 * k + 3] * scale;
            v4d a2 = buf[2 * k + 4] * scale, b2 = buf[2 * k + 5] * scale;
            v4d a3 = buf[2 * k + 6] * scale, b3 = buf[2 * k + 7] * scale;
            transpose4(a0, a1, a2, a3);
            transpose4(b0, b1, b2, b3);
            store4(r[0] + k, a0), store4(r[1] + k, a1);
            store4(r[2] + k, a2), store4(r[3] + k, a3);
            store4(m[0] + k, b0), store4(m[1] + k, b1);
            store4(m[2] + k, b2), store4(m[3] + k, b3);
        }
#endif
    }
}

#ifdef FFT3_KERNEL_EIGHT
// ---- Eight lines at a time, one in each lane of a vector of eight ----
// The same passes for processors with 512-bit vectors: eight rows or eight
// adjacent columns to a batch, point k of a batch holding its real parts
// in buf[2k] and its imaginary parts in buf[2k + 1], each lane receiving
// exactly the operations of four1 on its line, as above.
KERNEL static inline v8d join(v4d lo, v4d hi) {
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
KERNEL static inline v4d low(v8d v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
KERNEL static inline v4d high(v8d v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }

KERNEL static void stages(v8d *buf, int N, const double *twr,
                          const double *twi, const MixedPlan *mixed) {
    if (mixed) return mixed_stages_of(buf, *mixed, 2, 1);
    stages_of_triples(buf, N, twr, twi, 2, 1);
}

// Row pass over the rows first ... end - 1 (multiples of eight), eight rows
// per batch; the centring sign of lane l of point k is (-1)^(l + k).
KERNEL static void row_pass8(double *re, double *im, int N, int first,
                             int end, const int *rev, const double *twr,
                             const double *twi, const MixedPlan *mixed,
                             v8d *buf, bool centre_in) {
    const double inv = 1.0 / N;
    const v8d scale = {inv, inv, inv, inv, inv, inv, inv, inv};
    const v8d even = {1.0, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0}, odd = -even;
    for (int i0 = first; i0 < end; i0 += 8) {
        // The real parts and then the imaginary parts, each part's eight
        // rows in registers at a time.
        for (int part = 0; part < 2; part++) {
            double *const base = (part ? im : re) + (size_t)i0 * N;
            const double *r[8];
            for (int l = 0; l < 8; l++) r[l] = base + (size_t)l * N;
            v8d *out = buf + part;
            for (int k = 0; k < N; k += 4) {
                v4d a0 = load4(r[0] + k), a1 = load4(r[1] + k),
                    a2 = load4(r[2] + k), a3 = load4(r[3] + k);
                v4d a4 = load4(r[4] + k), a5 = load4(r[5] + k),
                    a6 = load4(r[6] + k), a7 = load4(r[7] + k);
                transpose4(a0, a1, a2, a3);
                transpose4(a4, a5, a6, a7);
                v8d x0 = join(a0, a4), x1 = join(a1, a5), x2 = join(a2, a6),
                    x3 = join(a3, a7);
                if (centre_in) x0 *= even, x1 *= odd, x2 *= even, x3 *= odd;
                out[2 * rev[k]] = x0, out[2 * rev[k + 1]] = x1;
                out[2 * rev[k + 2]] = x2, out[2 * rev[k + 3]] = x3;
            }
        }
        stages(buf, N, twr, twi, mixed);
        for (int part = 0; part < 2; part++) {
            double *const base = (part ? im : re) + (size_t)i0 * N;
            double *r[8];
            for (int l = 0; l < 8; l++) r[l] = base + (size_t)l * N;
            const v8d *in = buf + part;
            for (int k = 0; k < N; k += 4) {
                v8d x0 = in[2 * k] * scale, x1 = in[2 * k + 2] * scale;
                v8d x2 = in[2 * k + 4] * scale, x3 = in[2 * k + 6] * scale;
                v4d a0 = low(x0), a1 = low(x1), a2 = low(x2), a3 = low(x3);
                v4d a4 = high(x0), a5 = high(x1), a6 = high(x2), a7 = high(x3);
                transpose4(a0, a1, a2, a3);
                transpose4(a4, a5, a6, a7);
                store4(r[0] + k, a0), store4(r[1] + k, a1);
                store4(r[2] + k, a2), store4(r[3] + k, a3);
                store4(r[4] + k, a4), store4(r[5] + k, a5);
                store4(r[6] + k, a6), store4(r[7] + k, a7);
            }
        }
    }
}

#endif

// Loads and stores of whole vectors for the column passes, which are
// written once for four and for eight lanes; only eight lanes stream.
KERNEL static inline void load_to(v4d &v, const double *p) {
    __builtin_memcpy(&v, p, sizeof v);
}
KERNEL static inline void put(double *p, v4d v, bool) { __builtin_memcpy(p, &v, sizeof v); }
#ifdef FFT3_KERNEL_EIGHT
KERNEL static inline void load_to(v8d &v, const double *p) {
    __builtin_memcpy(&v, p, sizeof v);
}
// A store past the caches (p aligned to 64 bytes) where `stream` says so.
KERNEL static inline void put(double *p, v8d v, bool stream) {
    if (stream)
        _mm512_stream_pd(p, (__m512d)v);
    else
        __builtin_memcpy(p, &v, sizeof v);
}
#endif

// How many rows ahead the column passes ask for the lines of the grid.
constexpr int column_ahead = 16;

// Column pass over groups of `group` blocks of L adjacent columns (L = 4
// with vectors of four doubles, 8 with vectors of eight), the groups'
// first columns (from 0) listed in `order`. A group spans whole cache
// lines of every row, so each line of the grid is fetched once per pass.
// The hook sees each transformed group in the layout of fft.h, which is
// that of the blocks' buffers, and `stored` each group once it is back in
// the grid. With centre_out, lane l of row i is multiplied by
// (-1)^(i + l), the blocks starting at even columns, and then, with a
// divisor, divided by it. With `stream` (eight lanes) the values go back
// into the grid past the caches, for grids much larger than the caches,
// whose lines would be gone before they are read again: no line of the
// grid is then read only to be overwritten.
template <class V, int L>
KERNEL static void column_pass_of(double *re, double *im, int N,
                                  const int *rev, const double *twr,
                                  const double *twi, const MixedPlan *mixed,
                                  V *buf, int group, const int *order,
                                  int groups, ColumnHook hook,
                                  ColumnHook stored, void *context,
                                  int thread, bool centre_out,
                                  const double *divisor, bool stream) {
    V even;
    for (int l = 0; l < L; l++) even[l] = l % 2 ? -1.0 : 1.0;
    const V odd = -even;
    const V by = splat<V>(divisor ? *divisor : 1.0);
    const size_t stride = 2 * (size_t)N;  // vectors per block buffer
    for (int b = 0; b < groups; b++) {
        int j0 = order[b];
        const double *r = re + j0, *m = im + j0;
        // Rows N apart are not followed by the processor's prefetchers:
        // the lines of the rows ahead are asked for while these are read
        // (and, on the way back, those to be written).
        const int line = 64 / sizeof(double);
        const int span = group * L;  // doubles of a group's row
        for (int i = 0; i < N; i++) {
            V *d = buf + 2 * rev[i];
            const double *ri = r + (size_t)i * N, *mi = m + (size_t)i * N;
            if (i + column_ahead < N)
                for (int e = 0; e < span; e += line) {
                    __builtin_prefetch(ri + (size_t)column_ahead * N + e);
                    __builtin_prefetch(mi + (size_t)column_ahead * N + e);
                }
            for (int g = 0; g < group; g++) {
                load_to(d[g * stride], ri + L * g);
                load_to(d[g * stride + 1], mi + L * g);
            }
        }
        for (int g = 0; g < group; g++)
            stages(buf + g * stride, N, twr, twi, mixed);
        if (hook) hook(context, thread, (double *)buf, L * stride, j0, group, L);
        double *wr = re + j0, *wm = im + j0;
        for (int i = 0; i < N; i++) {
            const V *s = buf + 2 * i;
            double *ri = wr + (size_t)i * N, *mi = wm + (size_t)i * N;
            if (!stream && i + column_ahead < N)
                for (int e = 0; e < span; e += line) {
                    __builtin_prefetch(ri + (size_t)column_ahead * N + e, 1);
                    __builtin_prefetch(mi + (size_t)column_ahead * N + e, 1);
                }
            if (centre_out && divisor) {
                V sign = (i & 1) ? odd : even;
                for (int g = 0; g < group; g++) {
                    put(ri + L * g, s[g * stride] * sign / by, stream);
                    put(mi + L * g, s[g * stride + 1] * sign / by, stream);
                }
            } else if (centre_out) {
                V sign = (i & 1) ? odd : even;
                for (int g = 0; g < group; g++) {
                    put(ri + L * g, s[g * stride] * sign, stream);
                    put(mi + L * g, s[g * stride + 1] * sign, stream);
                }
            } else {
                for (int g = 0; g < group; g++) {
                    put(ri + L * g, s[g * stride], stream);
                    put(mi + L * g, s[g * stride + 1], stream);
                }
            }
        }
        // Streamed stores are seen by the other threads after a fence.
        if (stream) _mm_sfence();
        if (stored) stored(context, thread, nullptr, 0, j0, group, L);
    }
}

KERNEL static void column_pass(double *re, double *im, int N, const int *rev,
                               const double *twr, const double *twi,
                               const MixedPlan *mixed, v4d *buf, int group,
                               const int *order, int groups, ColumnHook hook,
                               ColumnHook stored, void *context, int thread,
                               bool centre_out, const double *divisor) {
    column_pass_of<v4d, 4>(re, im, N, rev, twr, twi, mixed, buf, group, order,
                           groups, hook, stored, context, thread, centre_out,
                           divisor, false);
}

#ifdef FFT3_KERNEL_EIGHT
// The same over blocks of eight adjacent columns; the hooks see blocks of
// eight lanes.
KERNEL static void column_pass8(double *re, double *im, int N, const int *rev,
                                const double *twr, const double *twi,
                                const MixedPlan *mixed, v8d *buf, int group,
                                const int *order, int groups, ColumnHook hook,
                                ColumnHook stored, void *context, int thread,
                                bool centre_out, const double *divisor,
                                bool stream) {
    column_pass_of<v8d, 8>(re, im, N, rev, twr, twi, mixed, buf, group, order,
                           groups, hook, stored, context, thread, centre_out,
                           divisor, stream);
}
#endif

#undef BUTTERFLY
