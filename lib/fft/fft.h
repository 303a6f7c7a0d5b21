// The Fourier transforms of the propagators: four1, the one-line radix-2
// transform (fft_line for the other lengths), and fft3, the two-dimensional
// transform of the grid of `field` (every row, then every column, one
// overall factor 1/N, applied in the row pass). Neither centres the spectrum: index 1 holds the zero frequency.
#ifndef VELMORA_FFT_H
#define VELMORA_FFT_H

// In-place transform of `points` complex values (a power of two), counted
// from 1: point k in data[2k - 1] (real) and data[2k] (imaginary); data[0]
// is not touched. X_n = sum_k x_k exp(i direction 2 pi k n / points), no
// scaling.
void four1(double *data, int points, int direction);

// The two-dimensional transform of `field`, in place, direction +1 or -1.
// Lines are transformed several at a time, each with exactly the arithmetic
// of four1, so the result is that of fft3_line_by_line bit for bit.
void fft3(int direction);
// The same, one line at a time through four1 and a one-line scratch buffer.
void fft3_line_by_line(int direction);

// The same for a line of any length that fft3_dimension_ok accepts: four1
// for powers of two, else a mixed-radix transform (mixed_plan.h) with the
// same layout, direction and lack of scaling.
void fft_line(double *data, int points, int direction);

// True when n is a power of two (1 included), or an even number whose odd
// part has no prime factors but 3, 5 and 7 (6, 10, 12, 14, 1536, 2560 ...).
bool fft3_dimension_ok(int n);
// The accepted dimensions nearest to n: the largest below it and the
// smallest above it (the two smallest when none is below).
void fft_nearest_sizes(int n, int *below, int *above);
// Ends the run with one line, naming the two nearest accepted dimensions,
// when the grid dimension of `field` is not accepted.
void fft3_check_dimension();

// The passes of fft3, for callers that fold their own pointwise work into
// them. Lines travel through a buffer FFT_LANES at a time: point k of a
// batch has its real parts in block[2 * FFT_LANES * k + l] and its
// imaginary parts in block[2 * FFT_LANES * k + FFT_LANES + l], lane l.
// Both need N >= FFT_LANES (smaller grids go line by line).
constexpr int FFT_LANES = 4;

// Row pass: every row transformed and scaled by 1.0/N. With centre_in the
// values are first multiplied by the centring sign (-1)^(i + j). The
// batches of rows are dealt out in contiguous runs to `threads` threads.
void fft3_rows(int direction, bool centre_in, int threads = 1);

// Column pass: every column transformed, unscaled, the groups of columns
// dealt out in contiguous runs to `threads` threads. With centre_out the
// values are multiplied by the centring sign on their way back, and then
// divided by *divisor where one is given.
void fft3_columns(int direction, bool centre_out, int threads = 1,
                  const double *divisor = nullptr);

// Work done on a group of adjacent column blocks between their transform
// and their store, or after the store: `count` blocks of `lanes` columns
// (FFT_LANES, or twice as many where the processor has 512-bit vectors),
// block b holding the columns j0 + lanes b ... (counted from 0) at
// blocks + b * stride doubles, point k of a block with its real parts at
// 2 lanes k + l and its imaginary parts at 2 lanes k + lanes + l; `thread`
// is the index of the thread that runs it.
typedef void (*ColumnHook)(void *context, int thread, double *blocks,
                           size_t stride, int j0, int count, int lanes);

// Column pass without centring, for callers that fold their own pointwise
// work into it, in groups of W = `width` columns from the centre column
// c = N/2 outwards, W as fft3_column_pairs gives it: pair u of groups, the
// group at c + W u and then its mirror image at c - W - W u, goes to the
// thread fft3_pair_owner names, each thread taking its pairs in rising
// order, the threads starting together, so that a thread may wait for
// pairs of lower index. The hook sees each transformed group,
// `stored` each group once it is back in the grid (blocks then null).
// False, with nothing done, when the system refuses a thread.
bool fft3_columns_interleaved(int direction, ColumnHook hook,
                              ColumnHook stored, void *context, int threads,
                              int width);

// The pairs go out in rounds of T, pair r T + e of round r to thread e in
// the even rounds and to thread T - 1 - e in the odd ones: the later pairs,
// which carry more work for the callers, are shared out evenly. The pair
// thread t takes in round r (possibly past the last pair).
inline int fft3_pair_of_round(int r, int t, int T) {
    return r * T + (r % 2 ? T - 1 - t : t);
}

// Makes the calling thread's buffer for column groups of `width` columns
// on an N-point grid (kept for later passes), so that memory taken next for
// other threads cannot leave the calling thread without it. Ends the run
// with "Allocation error in ff3 " when it cannot be had.
void fft3_reserve_columns(int N, int width);

// The pairs of column groups of fft3_columns_interleaved on an N-point
// grid (N >= FFT_LANES) and `threads` threads, and in *width the columns W
// of a group; 0 when the groups do not come from the centre (the smallest
// grids).
int fft3_column_pairs(int N, int threads, int *width);

// The instruction sets of the batched passes, widest first: AVX-512
// (eight lines to a batch, three butterfly stages at a time), AVX2, and the
// x86-64 baseline. Results are the same bit for bit on every one.
enum FftKernel { fft_kernel_widest = 0, fft_kernel_avx2 = 1, fft_kernel_baseline = 2 };

// Takes the widest kernel the processor offers, but none wider than k.
// Until it is called the environment chooses: VELMORA_FFT_BASELINE set and
// not empty, or VELMORA_FFT_KERNEL=baseline, takes the baseline,
// VELMORA_FFT_KERNEL=avx2 no wider than AVX2, anything else the widest (for
// the tests of the programs).
void fft3_use_kernel(FftKernel k);

#endif
