// The batched passes of fft3, written once and compiled once per
// instruction set (fft3.cpp includes this file inside a namespace, under a
// target of its own). Four lines travel together, one in each lane of a
// vector of four doubles; every lane receives exactly the operations that
// four1 applies to its line, in the same order for every value: the same
// bit-reversal permutation, the same butterflies, the same twiddle factors
// from the same recurrence (run once per pass, for all lines). Only
// additions, subtractions and multiplications of doubles occur, and
// contraction into fused multiply-adds is off, so each lane's results are
// those of four1 bit for bit.

typedef double v4d __attribute__((vector_size(32)));
typedef long long v4i __attribute__((vector_size(32)));

static inline v4d broadcast(double x) { return (v4d){x, x, x, x}; }
static inline v4d load4(const double *p) {
    v4d v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
static inline void store4(double *p, v4d v) { __builtin_memcpy(p, &v, sizeof v); }

// Four rows of four values in, their four columns out.
static inline void transpose4(v4d &a0, v4d &a1, v4d &a2, v4d &a3) {
    v4d t0 = __builtin_shuffle(a0, a1, (v4i){0, 4, 2, 6});
    v4d t1 = __builtin_shuffle(a0, a1, (v4i){1, 5, 3, 7});
    v4d t2 = __builtin_shuffle(a2, a3, (v4i){0, 4, 2, 6});
    v4d t3 = __builtin_shuffle(a2, a3, (v4i){1, 5, 3, 7});
    a0 = __builtin_shuffle(t0, t2, (v4i){0, 1, 4, 5});
    a1 = __builtin_shuffle(t1, t3, (v4i){0, 1, 4, 5});
    a2 = __builtin_shuffle(t0, t2, (v4i){2, 3, 6, 7});
    a3 = __builtin_shuffle(t1, t3, (v4i){2, 3, 6, 7});
}

// One butterfly of four1: y = w * b; b = a - y; a = a + y.
#define BUTTERFLY(ar, ai, br, bi, wr, wi)       \
    do {                                        \
        v4d yr_ = (wr) * (br) - (wi) * (bi);    \
        v4d yi_ = (wr) * (bi) + (wi) * (br);    \
        (br) = (ar) - yr_;                      \
        (bi) = (ai) - yi_;                      \
        (ar) = (ar) + yr_;                      \
        (ai) = (ai) + yi_;                      \
    } while (0)

// The butterfly stages on a batch in bit-reversed order: buf[2k] holds the
// real parts of point k, buf[2k + 1] the imaginary parts. twr[h + m],
// twi[h + m] is the twiddle factor of butterfly m in the stage of half-span
// h. Two stages at a time where possible: the butterflies are the same,
// only the values stay in registers between them.
static void stages(v4d *buf, int N, const double *twr, const double *twi) {
    int h = 1;
    int lg = __builtin_ctz((unsigned)N);
    if (lg & 1) {
        v4d wr = broadcast(twr[1]), wi = broadcast(twi[1]);
        for (int a = 0; a < N; a += 2) {
            v4d ar = buf[2 * a], ai = buf[2 * a + 1];
            v4d br = buf[2 * a + 2], bi = buf[2 * a + 3];
            BUTTERFLY(ar, ai, br, bi, wr, wi);
            buf[2 * a] = ar, buf[2 * a + 1] = ai;
            buf[2 * a + 2] = br, buf[2 * a + 3] = bi;
        }
        h = 2;
    }
    for (; h < N; h *= 4) {
        for (int g = 0; g < N; g += 4 * h) {
            v4d *p0 = buf + 2 * g, *p1 = p0 + 2 * h, *p2 = p1 + 2 * h,
                *p3 = p2 + 2 * h;
            for (int m = 0; m < h; m++) {
                v4d w1r = broadcast(twr[h + m]), w1i = broadcast(twi[h + m]);
                v4d w2r = broadcast(twr[2 * h + m]),
                    w2i = broadcast(twi[2 * h + m]);
                v4d w3r = broadcast(twr[3 * h + m]),
                    w3i = broadcast(twi[3 * h + m]);
                v4d x0r = p0[2 * m], x0i = p0[2 * m + 1];
                v4d x1r = p1[2 * m], x1i = p1[2 * m + 1];
                v4d x2r = p2[2 * m], x2i = p2[2 * m + 1];
                v4d x3r = p3[2 * m], x3i = p3[2 * m + 1];
                BUTTERFLY(x0r, x0i, x1r, x1i, w1r, w1i);
                BUTTERFLY(x2r, x2i, x3r, x3i, w1r, w1i);
                BUTTERFLY(x0r, x0i, x2r, x2i, w2r, w2i);
                BUTTERFLY(x1r, x1i, x3r, x3i, w3r, w3i);
                p0[2 * m] = x0r, p0[2 * m + 1] = x0i;
                p1[2 * m] = x1r, p1[2 * m + 1] = x1i;
                p2[2 * m] = x2r, p2[2 * m + 1] = x2i;
                p3[2 * m] = x3r, p3[2 * m + 1] = x3i;
            }
        }
    }
}

// Row pass over the whole grid, four rows per batch. The centring sign of
// row i, column j (from 0) is (-1)^(i + j); the rows of a batch start at an
// even index, so lane l of point k carries (-1)^(l + k).
static void row_pass(double *re, double *im, int N, const int *rev,
                     const double *twr, const double *twi, v4d *buf,
                     bool centre_in) {
    const double inv = 1.0 / N;
    const v4d scale = broadcast(inv);
    const v4d even = {1.0, -1.0, 1.0, -1.0}, odd = -even;
    for (int i0 = 0; i0 < N; i0 += 4) {
        double *r[4], *m[4];
        for (int l = 0; l < 4; l++) {
            r[l] = re + (size_t)(i0 + l) * N;
            m[l] = im + (size_t)(i0 + l) * N;
        }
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
        stages(buf, N, twr, twi);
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
    }
}

// Column pass over groups of `group` blocks of four adjacent columns, the
// groups' first columns (from 0) listed in `order`. A group spans whole
// cache lines of every row, so each line of the grid is fetched once per
// pass. The hook sees each transformed group in the layout of fft.h, which
// is that of the blocks' buffers. With centre_out, lane l of row i is
// multiplied by (-1)^(i + l), the blocks starting at even columns.
static void column_pass(double *re, double *im, int N, const int *rev,
                        const double *twr, const double *twi, v4d *buf,
                        int group, const int *order, int groups,
                        ColumnHook hook, void *context, bool centre_out) {
    const v4d even = {1.0, -1.0, 1.0, -1.0}, odd = -even;
    const size_t stride = 2 * (size_t)N;  // vectors per block buffer
    for (int b = 0; b < groups; b++) {
        int j0 = order[b];
        const double *r = re + j0, *m = im + j0;
        for (int i = 0; i < N; i++) {
            v4d *d = buf + 2 * rev[i];
            const double *ri = r + (size_t)i * N, *mi = m + (size_t)i * N;
            for (int g = 0; g < group; g++) {
                d[g * stride] = load4(ri + 4 * g);
                d[g * stride + 1] = load4(mi + 4 * g);
            }
        }
        for (int g = 0; g < group; g++) stages(buf + g * stride, N, twr, twi);
        if (hook) hook(context, (double *)buf, 4 * stride, j0, group);
        double *wr = re + j0, *wm = im + j0;
        for (int i = 0; i < N; i++) {
            const v4d *s = buf + 2 * i;
            double *ri = wr + (size_t)i * N, *mi = wm + (size_t)i * N;
            if (centre_out) {
                v4d sign = (i & 1) ? odd : even;
                for (int g = 0; g < group; g++) {
                    store4(ri + 4 * g, s[g * stride] * sign);
                    store4(mi + 4 * g, s[g * stride + 1] * sign);
                }
            } else {
                for (int g = 0; g < group; g++) {
                    store4(ri + 4 * g, s[g * stride]);
                    store4(mi + 4 * g, s[g * stride + 1]);
                }
            }
        }
    }
}

#undef BUTTERFLY
