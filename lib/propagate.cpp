// The propagation routine advance. For the point of row i, column j the
// spatial frequencies are p = (i - c - 1)/size and q = (j - c - 1)/size
// (c = N/2), w = K (p^2 + q^2) with K = Z lambda / 2, n is w truncated
// towards zero, and the value is multiplied by cos phi + i sin phi with
// phi = (n - w) 6.283185308: exp(-i pi lambda Z (p^2 + q^2)), the angle
// kept within one turn. The centre point (p = q = 0) keeps its value.
#include "propagate.h"

#include <cmath>
#include <cstdlib>

#include "fft.h"
#include "field.h"
#include "frame.h"

// The transfer phase of w, reduced by its integer part. The truncation is
// done in doubles, so it is right at every magnitude.
static inline double transfer_phase(double w) {
    double n = trunc(w);
    return (n - w) * 6.283185308;
}

// Squares of the spatial frequencies a/size, a = 0 ... c.
static double *frequency_squares(int c, double size) {
    double *pp = (double *)malloc(((size_t)c + 1) * sizeof(double));
    if (!pp) die("Allocation error in ff3 \n");
    for (int a = 0; a <= c; a++) {
        double p = (double)a / size;
        pp[a] = p * p;
    }
    return pp;
}

// Refuses what has no defined propagation, before any value changes.
static void check_grid(double K) {
    fft3_check_dimension();
    if (!std::isfinite(field.size) || field.size == 0)
        dief("%s: the grid size FIELD.size must be finite and not 0\n",
             program_name);
    if (!std::isfinite(field.lambda))
        dief("%s: the wavelength FIELD.lambda must be finite\n", program_name);
    // |w| is largest at the grid corner; there it must be a number, or every
    // factor of the grid is lost.
    int c = field.number / 2;
    double p = (double)c / field.size;
    double corner = K * (p * p + p * p);
    if (!std::isfinite(K) || !std::isfinite(corner))
        dief("%s: the distance is too large for this grid: the transfer "
             "phase overflows\n",
             program_name);
}

// The centring sign pattern, as a row sign and a point sign that flip after
// every row and every point (the point sign carrying on across rows).
static void centre_signs() {
    int N = field.number;
    double row_sign = 1, point_sign = 1;
    size_t k = 0;
    for (int i = 1; i <= N; i++) {
        for (int j = 1; j <= N; j++, k++) {
            double s = row_sign * point_sign;
            field.real[k] *= s;
            field.imaginary[k] *= s;
            point_sign = -point_sign;
        }
        row_sign = -row_sign;
    }
}

void advance_line_by_line(double Z) {
    double K = Z * field.lambda / 2;
    check_grid(K);
    int N = field.number;
    int c = N / 2;
    centre_signs();
    fft3_line_by_line(1);
    size_t k = 0;
    for (int i = 1; i <= N; i++) {
        double p = (double)(i - c - 1) / field.size;
        for (int j = 1; j <= N; j++, k++) {
            if (i == c + 1 && j == c + 1) continue;
            double q = (double)(j - c - 1) / field.size;
            double w = K * (p * p + q * q);
            double phi = transfer_phase(w);
            double co = cos(phi), si = sin(phi);
            double re = field.real[k], im = field.imaginary[k];
            field.real[k] = re * co - im * si;
            field.imaginary[k] = re * si + im * co;
        }
    }
    fft3_line_by_line(-1);
    centre_signs();
}

// The transfer factors of one column distance d, for every row distance
// a = 0 ... c, as pairs (cos, sin): they serve the columns c + d and c - d
// and the rows c + a and c - a alike. A few distances are kept, enough for
// the column blocks, which come in mirrored pairs from the centre outwards.
// The kept tables lie in one allocation, staggered so that the tables of
// one block do not compete for the same cache sets.
namespace {
constexpr int kept = 4 * FFT_LANES;

struct Transfer {
    int N, c;
    double K;
    const double *pp;
    double *tables;
    size_t table_stride;
    int distance[kept];
    unsigned long used[kept];
    unsigned long clock;
};
}  // namespace

static const double *factors_of(Transfer &t, int d) {
    int oldest = 0;
    for (int s = 0; s < kept; s++) {
        if (t.distance[s] == d) {
            t.used[s] = ++t.clock;
            return t.tables + s * t.table_stride;
        }
        if (t.used[s] < t.used[oldest]) oldest = s;
    }
    int s = oldest;
    double *cs = t.tables + s * t.table_stride;
    double qq = t.pp[d];
    for (int a = 0; a <= t.c; a++) {
        double w = t.K * (t.pp[a] + qq);
        double phi = transfer_phase(w);
        cs[2 * a] = cos(phi);
        cs[2 * a + 1] = sin(phi);
    }
    t.distance[s] = d;
    t.used[s] = ++t.clock;
    return cs;
}

typedef double v2d __attribute__((vector_size(16)));

static inline v2d load2(const double *p) {
    v2d v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
static inline void store2(double *p, v2d v) { __builtin_memcpy(p, &v, sizeof v); }

static void apply_transfer(void *context, double *block, int j0) {
    Transfer &t = *(Transfer *)context;
    const int L = FFT_LANES;
    static_assert(FFT_LANES == 4, "the lanes go in two pairs");
    const double *cs[L];
    for (int l = 0; l < L; l++) cs[l] = factors_of(t, std::abs(j0 + l - t.c));
    // The centre point keeps its value exactly.
    bool centre = j0 <= t.c && t.c < j0 + L;
    double keep_re = 0, keep_im = 0;
    if (centre) {
        keep_re = block[2 * L * t.c + (t.c - j0)];
        keep_im = block[2 * L * t.c + L + (t.c - j0)];
    }
    for (int i = 0; i < t.N; i++) {
        int a = std::abs(i - t.c);
        double *re = block + 2 * L * i, *im = re + L;
        for (int h = 0; h < L; h += 2) {
            v2d C = {cs[h][2 * a], cs[h + 1][2 * a]};
            v2d S = {cs[h][2 * a + 1], cs[h + 1][2 * a + 1]};
            v2d x = load2(re + h), y = load2(im + h);
            store2(re + h, x * C - y * S);
            store2(im + h, x * S + y * C);
        }
    }
    if (centre) {
        block[2 * L * t.c + (t.c - j0)] = keep_re;
        block[2 * L * t.c + L + (t.c - j0)] = keep_im;
    }
}

void advance(double Z) {
    int N = field.number;
    if (N < FFT_LANES) {
        advance_line_by_line(Z);
        return;
    }
    double K = Z * field.lambda / 2;
    check_grid(K);
    Transfer t;
    t.N = N;
    t.c = N / 2;
    t.K = K;
    double *pp = frequency_squares(t.c, field.size);
    t.pp = pp;
    t.clock = 0;
    t.table_stride = 2 * ((size_t)t.c + 1) + 24;
    t.tables = (double *)malloc(kept * t.table_stride * sizeof(double));
    if (!t.tables) die("Allocation error in ff3 \n");
    for (int s = 0; s < kept; s++) {
        t.distance[s] = -1;
        t.used[s] = 0;
    }

    fft3_rows(1, true);
    fft3_columns(1, apply_transfer, &t, false);
    fft3_rows(-1, false);
    fft3_columns(-1, nullptr, nullptr, true);

    free(t.tables);
    free(pp);
}
