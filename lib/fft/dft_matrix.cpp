// The matrix DFT kernels and the separable product through the BLAS.
#include "fft/dft_matrix.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include <sys/mman.h>
#include <sys/resource.h>

#include "optics/phase.h"
#include "fft/blas.h"
#include "frame/frame.h"
#include "machine/memory.h"
#include "parallel/threads.h"

// The fraction of t turns, within half a turn of 0.
static inline double reduced(double t) { return t - std::nearbyint(t); }

// Runs row(k) for k = 0 .. rows - 1 of a matrix of `cols` columns, in
// contiguous pieces on the worker threads (one for a small matrix); each
// row is computed on its own, so the pieces never change a value.
static void each_row(int rows, int cols, const std::function<void(int)> &row) {
    size_t work = (size_t)rows * cols >> 16;
    int T = (int)std::max<size_t>(1, std::min<size_t>(thread_count(), work));
    run_threads(T, [&](int t) {
        size_t b, e;
        thread_piece((size_t)rows, T, t, &b, &e);
        for (size_t k = b; k < e; k++) row((int)k);
    });
}

CMatrix dft_kernel(int M, int N, double a, double b, double c, double d,
                   double e) {
    CMatrix K;
    K.rows = M;
    K.cols = N;
    K.re.resize((size_t)M * N);
    K.im.resize((size_t)M * N);
    each_row(M, N, [&](int k) {
        int64_t kk = k - M / 2;
        double u = (double)kk * c + d;
        double q = reduced(u * u * e);
        for (int j = 0; j < N; j++) {
            int64_t jj = j - N / 2;
            double t = q - reduced((double)(kk * jj) * a) -
                       reduced((double)jj * b);
            double phi = turns_to_radians(t);
            K.re[K.index(k, j)] = std::cos(phi);
            K.im[K.index(k, j)] = std::sin(phi);
        }
    });
    return K;
}

namespace {
// A matrix of complex values as two real arrays, row after row; im is null
// for a matrix whose imaginary parts are all zero.
struct Split {
    int rows = 0, cols = 0;
    const double *re = nullptr, *im = nullptr;
};

Split view(const CMatrix &K) {
    Split s;
    s.rows = K.rows, s.cols = K.cols;
    s.re = K.re.data(), s.im = K.im.empty() ? nullptr : K.im.data();
    return s;
}

// One complex product P (m x n) = X (m x k) Y^T (Y given as n x k) or X Y
// (Y given as k x n), row-major, as real products:
//   Re P = Re X Re Y - Im X Im Y,  Im P = Re X Im Y + Im X Re Y,
// the terms of a zero imaginary part left out. The output is cut into
// tiles whose bounds depend on the sizes alone.
struct Product {
    Split X, Y;
    double *Pr, *Pi;
    int m, n, k;
    bool trans;
    int tile_rows = 128, tile_cols = 512;

    // A tile takes whole rows of the output (at most 1024 columns, else
    // 512) and 128 rows, halved down to 32 until the product has 16 tiles:
    // each call packs its share of X and of Y, so tiles narrower than
    // that would spend more on packing than on arithmetic.
    void choose_tiles() {
        tile_cols = n <= 1024 ? n : 512;
        tile_rows = 128;
        while (count() < 16 && tile_rows > 32) tile_rows /= 2;
    }
    int tiles_m() const { return (m + tile_rows - 1) / tile_rows; }
    int tiles_n() const { return (n + tile_cols - 1) / tile_cols; }
    int count() const { return tiles_m() * tiles_n(); }

    // The tile of p += alpha x y, x and y one part each (beta 0: p = ...).
    void term(const double *x, const double *y, double *p, double alpha,
              double beta, int r0, int c0, int rows, int cols) const {
        const double *yt = trans ? y + (size_t)c0 * k : y + c0;
        blas_dgemm(trans, rows, cols, k, alpha, x + (size_t)r0 * k, k, yt,
                   trans ? k : n, beta, p + (size_t)r0 * n + c0, n);
    }
    void run(int t) const {
        int r0 = (t / tiles_n()) * tile_rows, c0 = (t % tiles_n()) * tile_cols;
        int rows = std::min(tile_rows, m - r0);
        int cols = std::min(tile_cols, n - c0);
        term(X.re, Y.re, Pr, 1, 0, r0, c0, rows, cols);
        if (X.im && Y.im) term(X.im, Y.im, Pr, -1, 1, r0, c0, rows, cols);
        if (Y.im) term(X.re, Y.im, Pi, 1, 0, r0, c0, rows, cols);
        if (X.im) term(X.im, Y.re, Pi, 1, Y.im ? 1 : 0, r0, c0, rows, cols);
        if (!X.im && !Y.im)
            for (int r = r0; r < r0 + rows; r++)
                std::fill(Pi + (size_t)r * n + c0, Pi + (size_t)r * n + c0 + cols, 0.0);
    }
};
}  // namespace

// Runs every tile of the product; threads take the next tile in turn, and
// since a tile is a fixed sequence of single-threaded calls whose bounds
// depend on the sizes alone, which thread computes it never changes a
// value.
static void run_product(Product p, int threads) {
    p.choose_tiles();
    int count = p.count();
    std::atomic<int> next(0);
    int T = std::max(1, std::min(threads, count));
    run_threads(T, [&](int) {
        for (int t; (t = next.fetch_add(1)) < count;) p.run(t);
    });
}

// OpenBLAS maps a work buffer of its own (128 MiB of address space, and a
// heap of its own in the C library) for every thread that calls it, and
// when the mapping fails it waits for memory without end. Under a limit on
// the address space (ulimit -v), the products run on as many threads as
// leave room for their buffers, and on none, with one line, when not even
// one fits: the thread count never changes the result.
static int threads_with_room(int wanted) {
    struct rlimit lim;
    if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY)
        return wanted;
    const size_t per_thread = (size_t)320 << 20;
    for (int T = wanted; T >= 1; T = T > 8 ? T / 2 : T - 1) {
        size_t bytes = per_thread * (size_t)T;
        void *p = mmap(nullptr, bytes, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) {
            munmap(p, bytes);
            return T;
        }
    }
    dief("%s: the matrix products need some 320 MiB of address space "
         "beyond the grids for the BLAS: raise the limit (ulimit -v)\n",
         program_name);
}

void separable_transform(const double *in_re, const double *in_im, int N,
                         const CMatrix &R, const CMatrix &C, double *out_re,
                         double *out_im, int threads) {
    // Each call of the BLAS is single-threaded (fft/blas.h); the tiles are
    // shared among the threads instead.
    blas_load();
    threads = threads_with_room(std::max(1, threads));
    Split Rs = view(R), Cs = view(C);
    Split A;
    A.rows = A.cols = N, A.re = in_re, A.im = in_im;
    // T = A C^T (N x Mc), then out = R T (Mr x Mc).
    size_t t_count = (size_t)N * C.rows;
    std::unique_ptr<double[]> Tr(new double[t_count]), Ti(new double[t_count]);
    run_product({A, Cs, Tr.get(), Ti.get(), N, C.rows, N, true}, threads);
    Split Ts;
    Ts.rows = N, Ts.cols = C.rows, Ts.re = Tr.get(), Ts.im = Ti.get();
    run_product({Rs, Ts, out_re, out_im, R.rows, C.rows, N, false}, threads);
}

bool separable_fits(int Mr, int Mc, int N, bool complex_kernels,
                    uint64_t pending) {
    // In doubles; a sum beyond 2^64 bytes is no nearer to fitting.
    double parts = complex_kernels ? 2 : 1;
    double bytes = 8.0 * ((double)Mr * N * parts + (double)Mc * N * parts +
                          2.0 * N * Mc) +
                   (double)pending;
    uint64_t room = memory_within_reach();
    return room == no_bound || bytes <= (double)room;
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
    K.re.assign((size_t)M * N, 0.0);
    double B = std::min(N / 2.0, band);
    bool whole = B == std::floor(B);
    double B0 = std::floor(B);
    // The sum at t = 0, the weights together (|t| < N inside the window).
    double peak = whole ? 2 * B : 2 * B0 + 1;
    each_row(M, N, [&](int k) {
        double tk = (double)(k - M / 2) * r + s;
        if (!(tk >= -N / 2 - 0.5 && tk < N - N / 2 - 0.5)) return;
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
            K.re[K.index(k, j)] = v / N;
        }
    });
    return K;
}

// The column of the single 1 of every row, -1 for a zero row; false when a
// row is anything else.
static bool selection(const CMatrix &K, std::vector<int> &pick) {
    pick.assign(K.rows, -1);
    for (int r = 0; r < K.rows; r++)
        for (int c = 0; c < K.cols; c++) {
            size_t p = K.index(r, c);
            if (!K.im.empty() && K.im[p] != 0) return false;
            if (K.re[p] == 0) continue;
            if (K.re[p] != 1 || pick[r] >= 0) return false;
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
