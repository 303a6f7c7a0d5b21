// The two complex matrix products of focal_plane in process, without the
// stream: separable_transform (OpenBLAS, single-threaded calls in fixed
// 256 x 256 tiles shared among the threads) against blocked code of our
// own doing the same tiles (split real and imaginary parts, two-wide
// vectors, rows of four, the inner dimension in blocks that stay in cache).
//
//     dft_products N M THREADS [ROUNDS]
//
// Prints the median and best seconds of each, and the largest difference
// between the two results relative to the largest value.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "fft/dft_matrix.h"
#include "numbers/vec2.h"
#include "parallel/threads.h"

namespace {

// A complex matrix as two real ones, rows x cols, row after row.
struct Split {
    int rows = 0, cols = 0;
    std::vector<double> re, im;
};

Split split_of(const CMatrix &m) {
    Split s;
    s.rows = m.rows, s.cols = m.cols;
    s.re = m.re, s.im = m.im;
    return s;
}

Split transposed(const Split &m) {
    Split t;
    t.rows = m.cols, t.cols = m.rows;
    t.re.resize(m.re.size()), t.im.resize(m.im.size());
    for (int r = 0; r < m.rows; r++)
        for (int c = 0; c < m.cols; c++) {
            t.re[(size_t)c * m.rows + r] = m.re[(size_t)r * m.cols + c];
            t.im[(size_t)c * m.rows + r] = m.im[(size_t)r * m.cols + c];
        }
    return t;
}

const int tile = 256, kblock = 128;

// P (m x n) = X (m x k) Y (k x n) for the output tile at (r0, c0): rows
// of four at a time, each a pass over a block of Y's rows, two columns
// per vector.
void tile_product(const Split &X, const Split &Y, Split &P, int r0, int c0) {
    int m = X.rows, k = X.cols, n = Y.cols;
    int r1 = std::min(m, r0 + tile), c1 = std::min(n, c0 + tile);
    int w = c1 - c0;
    for (int r = r0; r < r1; r++)
        for (int c = c0; c < c1; c++) P.re[(size_t)r * n + c] = P.im[(size_t)r * n + c] = 0;
    for (int k0 = 0; k0 < k; k0 += kblock) {
        int k1 = std::min(k, k0 + kblock);
        for (int r = r0; r < r1; r += 4) {
            int rows = std::min(4, r1 - r);
            for (int q = 0; q < rows; q++) {
                double *pr = &P.re[(size_t)(r + q) * n + c0];
                double *pi = &P.im[(size_t)(r + q) * n + c0];
                for (int kk = k0; kk < k1; kk++) {
                    double ar = X.re[(size_t)(r + q) * k + kk];
                    double ai = X.im[(size_t)(r + q) * k + kk];
                    const double *yr = &Y.re[(size_t)kk * n + c0];
                    const double *yi = &Y.im[(size_t)kk * n + c0];
                    v2d Ar = {ar, ar}, Ai = {ai, ai};
                    int c = 0;
                    for (; c + 1 < w; c += 2) {
                        v2d br = load2(yr + c), bi = load2(yi + c);
                        store2(pr + c, load2(pr + c) + (Ar * br - Ai * bi));
                        store2(pi + c, load2(pi + c) + (Ar * bi + Ai * br));
                    }
                    for (; c < w; c++) {
                        pr[c] += ar * yr[c] - ai * yi[c];
                        pi[c] += ar * yi[c] + ai * yr[c];
                    }
                }
            }
        }
    }
}

void product(const Split &X, const Split &Y, Split &P, int threads) {
    P.rows = X.rows, P.cols = Y.cols;
    P.re.assign((size_t)P.rows * P.cols, 0), P.im.assign(P.re.size(), 0);
    int tm = (P.rows + tile - 1) / tile, tn = (P.cols + tile - 1) / tile;
    std::atomic<int> next(0);
    run_threads(threads, [&](int) {
        for (int t; (t = next.fetch_add(1)) < tm * tn;)
            tile_product(X, Y, P, (t / tn) * tile, (t % tn) * tile);
    });
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: dft_products N M THREADS [ROUNDS]\n");
        return 1;
    }
    int N = atoi(argv[1]), M = atoi(argv[2]), T = atoi(argv[3]);
    int rounds = argc > 4 ? atoi(argv[4]) : 5;
    std::mt19937_64 gen(1);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> re((size_t)N * N), im((size_t)N * N);
    for (size_t k = 0; k < re.size(); k++) re[k] = u(gen), im[k] = u(gen);
    CMatrix R = dft_kernel(M, N, 1.0 / N, 0, 1, 0, 0.5 / N);
    CMatrix C = dft_kernel(M, N, 1.0 / N, 0.1, 1, 0.1, 0.5 / N);

    std::vector<double> blas_re((size_t)M * M), blas_im((size_t)M * M);
    std::vector<double> tb, to;
    for (int r = 0; r < rounds; r++) {
        auto t0 = std::chrono::steady_clock::now();
        separable_transform(re.data(), im.data(), N, R, C, blas_re.data(), blas_im.data(), T);
        tb.push_back(seconds_since(t0));
    }
    Split A;
    A.rows = A.cols = N, A.re = re, A.im = im;
    Split Rs = split_of(R), Ct = transposed(split_of(C)), Tm, O;
    for (int r = 0; r < rounds; r++) {
        auto t0 = std::chrono::steady_clock::now();
        product(A, Ct, Tm, T);  // N x M
        product(Rs, Tm, O, T);  // M x M
        to.push_back(seconds_since(t0));
    }
    double peak = 0, diff = 0;
    for (size_t k = 0; k < O.re.size(); k++) {
        peak = std::max(peak, std::hypot(blas_re[k], blas_im[k]));
        diff = std::max(diff, std::hypot(blas_re[k] - O.re[k], blas_im[k] - O.im[k]));
    }
    std::sort(tb.begin(), tb.end());
    std::sort(to.begin(), to.end());
    printf("N %d M %d threads %d: OpenBLAS tiles %.4f s (best %.4f), own blocked "
           "%.4f s (best %.4f), ratio %.1f, difference %.1e of the peak\n",
           N, M, T, tb[tb.size() / 2], tb[0], to[to.size() / 2], to[0],
           to[to.size() / 2] / tb[tb.size() / 2], diff / peak);
    return 0;
}
