// Separable two-dimensional transforms by matrix products: an N x N grid
// taken to an Mr x Mc grid by one matrix along the rows and one along the
// columns,
//   out(k, l) = sum_i sum_j R(k, i) in(i, j) C(l, j),
// the two complex products done by the BLAS in fixed tiles shared among
// the worker threads. A matrix DFT onto any pitch and any window, and any
// other kernel (an interpolation matrix) that is separable.
#ifndef VELMORA_DFT_MATRIX_H
#define VELMORA_DFT_MATRIX_H

#include <cstddef>
#include <cstdint>
#include <vector>

// A complex matrix, rows x cols, row after row, as its real and imaginary
// parts; `im` is empty for a matrix whose imaginary parts are all zero.
struct CMatrix {
    int rows = 0, cols = 0;
    std::vector<double> re, im;
    size_t index(int r, int c) const { return (size_t)r * cols + c; }
};

// The kernel of a matrix DFT: for output index k = 0 .. M - 1 (centred
// index kk = k - M/2) and input index j = 0 .. N - 1 (centred jj = j - N/2),
//   K(k, j) = exp(i 2 pi (q(kk) - kk jj a - jj b)),
// with q(kk) = (kk c + d)^2 e the turns of a quadratic phase of the output
// point. Each term is reduced by its whole turns before the sum, so phases
// of millions of turns keep their fraction; kk jj is formed as an exact
// integer. The matrix of the output coordinate u = kk c + d against the
// input coordinate x = jj step, with a = c step s, b = d step s, is the
// kernel of exp(i 2 pi (u^2 e - u x s)).
CMatrix dft_kernel(int M, int N, double a, double b, double c, double d,
                   double e);

// The matrix of band-limited (trigonometric) interpolation along one axis:
// output point k = 0 .. M - 1 lies at t_k = (k - M/2) r + s input steps from
// the input centre, and
//   K(k, j) = (1/N) sum_p w_p exp(i 2 pi p (t_k - jj) / N),  jj = j - N/2,
// over the frequencies |p| <= B, B = min(N/2, band): w_p = 1, and 1/2 at
// |p| = B when B is a whole number (the Nyquist term split evenly between
// its two signs, so a real field stays real). Summed in closed form; an
// output point on an input point takes that value alone (the factors are
// exactly 1 and 0) when B = N/2. Rows of the points outside the input
// window (t_k below -N/2 - 1/2 or from N/2 - 1/2 on) are zero: the field
// is zero outside its grid.
CMatrix interpolation_kernel(int M, int N, double r, double s, double band);

// Whether the matrices of a transform of an N x N grid onto Mr x Mc points
// fit in the memory within reach (machine/memory.h), with `pending` bytes
// more that are mapped but not yet touched (the new grid): R (Mr x N) and C
// (Mc x N), complex or real, and the product's middle matrix (N x Mc,
// complex). Under the kernel's overcommit, matrices beyond the machine
// would be granted and filled until the out-of-memory killer came.
bool separable_fits(int Mr, int Mc, int N, bool complex_kernels,
                    uint64_t pending);

// out = R in C^T as above: R is Mr x N, C is Mc x N, `in` and `out` are
// split into real and imaginary arrays, row after row. The result is the
// same bit for bit for every thread count: the tiles of the products are
// fixed by the sizes alone, and each tile is one single-threaded product.
void separable_transform(const double *in_re, const double *in_im, int N,
                         const CMatrix &R, const CMatrix &C, double *out_re,
                         double *out_im, int threads);

// Where every row of R and of C is zero, or holds one entry exactly 1 and
// zeros elsewhere, the product is a copy: out(k, l) = in(i, j) bit for bit
// for the 1s at R(k, i) and C(l, j), and out(k, l) is left as it is (0)
// where a row is zero. Returns false, with nothing done, for any other
// kernel.
bool separable_copy(const double *in_re, const double *in_im, int N,
                    const CMatrix &R, const CMatrix &C, double *out_re,
                    double *out_im);

#endif
