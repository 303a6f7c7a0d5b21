// The matrix DFT kernels and the separable product through the BLAS.
#include "fft/dft_matrix.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <cblas.h>

#include "optics/phase.h"
#include "parallel/threads.h"

// The fraction of t turns, within half a turn of 0.
static inline double reduced(double t) { return t - std::nearbyint(t); }

CMatrix dft_kernel(int M, int N, double a, double b, double c, double d,
                   double e) {
    CMatrix K;
    K.rows = M;
    K.cols = N;
    K.a.resize((size_t)M * N);
    for (int k = 0; k < M; k++) {
        int64_t kk = k - M / 2;
        double u = (double)kk * c + d;
        double q = reduced(u * u * e);
        for (int j = 0; j < N; j++) {
            int64_t jj = j - N / 2;
            double t = q - reduced((double)(kk * jj) * a) -
                       reduced((double)jj * b);
            double phi = turns_to_radians(t);
            K.at(k, j) = cplx(std::cos(phi), std::sin(phi));
        }
    }
    return K;
}

// Side of the square tiles of the products: large enough for the BLAS to
// run at full speed on each, small enough to share out.
static const int tile = 256;

namespace {
// One product P (m x n) = X (m x k) Y^T or X Y, row-major, cut into tiles
// of the output; `trans` tells whether Y is given as n x k.
struct Product {
    const cplx *X, *Y;
    cplx *P;
    int m, n, k;
    bool trans;
    int tiles_m() const { return (m + tile - 1) / tile; }
    int tiles_n() const { return (n + tile - 1) / tile; }
    void run(int t) const {
        int r0 = (t / tiles_n()) * tile, c0 = (t % tiles_n()) * tile;
        int rows = std::min(tile, m - r0), cols = std::min(tile, n - c0);
        const cplx one(1, 0), zero(0, 0);
        const cplx *y = trans ? Y + (size_t)c0 * k : Y + c0;
        cblas_zgemm(CblasRowMajor, CblasNoTrans,
                    trans ? CblasTrans : CblasNoTrans, rows, cols, k, &one,
                    X + (size_t)r0 * k, k, y, trans ? k : n, &zero,
                    P + (size_t)r0 * n + c0, n);
    }
};
}  // namespace

// Runs every tile of the product; threads take the next tile in turn, and
// since a tile is one single-threaded call whose bounds depend on the sizes
// alone, which thread computes it never changes a value.
static void run_product(const Product &p, int threads) {
    int count = p.tiles_m() * p.tiles_n();
    std::atomic<int> next(0);
    int T = std::max(1, std::min(threads, count));
    run_threads(T, [&](int) {
        for (int t; (t = next.fetch_add(1)) < count;) p.run(t);
    });
}

void separable_transform(const double *in_re, const double *in_im, int N,
                         const CMatrix &R, const CMatrix &C, double *out_re,
                         double *out_im, int threads) {
    // The BLAS's own threads would split the products by the thread count;
    // here each call is single-threaded and the tiles are shared instead.
    openblas_set_num_threads(1);
    size_t n2 = (size_t)N * N;
    std::vector<cplx> A(n2);
    for (size_t p = 0; p < n2; p++) A[p] = cplx(in_re[p], in_im[p]);
    // T = A C^T (N x Mc), then out = R T (Mr x Mc).
    std::vector<cplx> T((size_t)N * C.rows);
    run_product({A.data(), C.a.data(), T.data(), N, C.rows, N, true},
                threads);
    std::vector<cplx>().swap(A);
    std::vector<cplx> O((size_t)R.rows * C.rows);
    run_product({R.a.data(), T.data(), O.data(), R.rows, C.rows, N, false},
                threads);
    size_t m2 = O.size();
    for (size_t p = 0; p < m2; p++) {
        out_re[p] = O[p].real();
        out_im[p] = O[p].imag();
    }
}

// sin(pi x), exactly 0 at whole numbers.
static double sinpi(double x) {
    double n = std::nearbyint(x);
    double v = std::sin(3.141592653589793 * (x - n));
    return std::fmod(n, 2.0) == 0 ? v : -v;
}

CMatrix interpolation_kernel(int M, int N, double r, double s, double band) {
    CMatrix K;
    K.rows = M;
    K.cols = N;
    K.a.assign((size_t)M * N, cplx(0, 0));
    double B = std::min(N / 2.0, band);
    bool whole = B == std::floor(B);
    double B0 = std::floor(B);
    // The sum at t = 0, the weights together (|t| < N inside the window).
    double peak = whole ? 2 * B : 2 * B0 + 1;
    for (int k = 0; k < M; k++) {
        double tk = (double)(k - M / 2) * r + s;
        if (!(tk >= -N / 2 - 0.5 && tk < N - N / 2 - 0.5)) continue;
        for (int j = 0; j < N; j++) {
            double t = tk - (double)(j - N / 2);
            // theta = 2 pi t / N; the sums in closed form:
            //   whole B: sin(B theta) cot(theta / 2),
            //   else:    sin((B0 + 1/2) theta) / sin(theta / 2).
            double h = t / N;  // theta / (2 pi)
            double den = sinpi(h);
            double v;
            if (den == 0)
                v = peak;
            else if (whole)
                v = sinpi(2 * B * h) * std::cos(3.141592653589793 * h) / den;
            else
                v = sinpi((2 * B0 + 1) * h) / den;
            K.at(k, j) = cplx(v / N, 0);
        }
    }
    return K;
}

// The column of the single 1 of every row, -1 for a zero row; false when a
// row is anything else.
static bool selection(const CMatrix &K, std::vector<int> &pick) {
    pick.assign(K.rows, -1);
    for (int r = 0; r < K.rows; r++)
        for (int c = 0; c < K.cols; c++) {
            const cplx &v = K.at(r, c);
            if (v.imag() != 0) return false;
            if (v.real() == 0) continue;
            if (v.real() != 1 || pick[r] >= 0) return false;
            pick[r] = c;
        }
    return true;
}

bool separable_copy(const double *in_re, const double *in_im, int N,
                    const CMatrix &R, const CMatrix &C, double *out_re,
                    double *out_im) {
    std::vector<int> rows, cols;
    if (!selection(R, rows) || !selection(C, cols)) return false;
    int Mc = C.rows;
    for (int k = 0; k < R.rows; k++) {
        if (rows[k] < 0) continue;
        size_t from = (size_t)rows[k] * N, to = (size_t)k * Mc;
        for (int l = 0; l < Mc; l++) {
            if (cols[l] < 0) continue;
            out_re[to + l] = in_re[from + cols[l]];
            out_im[to + l] = in_im[from + cols[l]];
        }
    }
    return true;
}
