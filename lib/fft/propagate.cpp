// The propagation routine advance. For the point of row i, column j the
// spatial frequencies are p = (i - c - 1)/size and q = (j - c - 1)/size
// (c = N/2), w = K (p^2 + q^2) with K = Z lambda / 2, n is w truncated
// towards zero, and the value is multiplied by cos phi + i sin phi with
// phi = (n - w) 6.283185308: exp(-i pi lambda Z (p^2 + q^2)), the angle
// kept within one turn. The centre point (p = q = 0) keeps its value.
#include "fft/propagate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <new>

#include "fft/fft.h"
#include "frame/frame.h"
#include "numbers/vec2.h"
#include "parallel/threads.h"
#include "stream/field.h"

// The transfer phase of w, reduced by its integer part. The truncation is
// done in doubles, so it is right at every magnitude.
static inline double transfer_phase(double w) {
    double n = trunc(w);
    return (n - w) * 6.283185308;
}

// Squares of the spatial frequencies a/size, a = 0 ... c.
static double *frequency_squares(int c, double size) {
    double *pp = (double *)lead_alloc(((size_t)c + 1) * sizeof(double));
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
    // factor of the grid is lost. A grid of one point is its centre alone,
    // which keeps its value for any K that is a number, infinite ones too.
    int c = field.number / 2;
    double p = (double)c / field.size;
    double corner = K * (p * p + p * p);
    bool lost = field.number == 1 ? std::isnan(K)
                                  : !std::isfinite(K) || !std::isfinite(corner);
    if (lost)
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

void advance_line_by_line(double Z, SpectrumProbe probe) {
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
    if (probe.look) probe.look(probe.context);
    fft3_line_by_line(-1);
    centre_signs();
}

// The transfer factor depends only on the distances a = |i - c - 1| and
// b = |j - c - 1| of a point from the centre, and is symmetric in the two,
// so its cosine and sine are computed once per pair {a, b} and used at up
// to eight points. The factors are applied in the forward column pass,
// between the transform of a column group and its store. The groups, of W
// columns each, go in pairs from the centre outwards: pair k is the group
// at c + W k (distances W k ... W k + W - 1) and its mirror image at
// c - W - W k (distances W k + 1 ... W k + W), and goes to the thread that
// fft3_pair_of_round names.
// The thread makes the factors of the distances D(k) = W k ... W k + W,
// table(d)[x] for every x <= d, and multiplies
//   - in the buffer, the points of its columns whose row distance is at
//     most W k + W: by table(d)[x] (x <= d) or table(x)[d] (x in D(k));
//   - in the grid, once its columns and those of every pair before it are
//     stored, the rows of distance x = W k + 1 ... W k + W in the columns
//     of the pairs before it (distances below W k + 1): by table(x)[d].
// Every point is so multiplied exactly once, after its column transform,
// with exactly the factor that the point-by-point computation gives it;
// each factor is made once (those of the two ends of D(k) twice).
namespace {
struct Transfer {
    int N, c;
    TransferFactor factor;
    const void *context;
};

// Where the threads learn that pairs are stored: a thread that needs a
// pair before its own waits on the condition variable, never spinning.
struct StoredPairs {
    std::atomic<unsigned char> *flag = nullptr;  // per pair
    std::mutex m;
    std::condition_variable stored;
};

// A pair whose rows cannot go into the grid yet (a pair before it is not
// stored) waits, tables and all, until the thread's next pair is stored.
struct PairWork {
    const Transfer *t = nullptr;
    StoredPairs *stored = nullptr;
    int pairs = 0, threads = 1, W = 0;
    double *table[2] = {nullptr, nullptr};  // W + 1 rows of c + 1 (cos, sin)
    int held[2] = {-1, -1};                 // k of the pair each table holds
    int current = 0;                        // the table of the pair in hand
    int waiting = -1;                       // a pair whose rows wait
    int ready = 0;                          // pairs below it all stored
};
}  // namespace

// The Fresnel factor exp(-i pi lambda Z (p^2 + q^2)) of the point at the
// distances a, b from the centre.
namespace {
struct Fresnel {
    double K;
    const double *pp;
};
}  // namespace

static inline void fresnel_cs(const Fresnel &f, int a, int b, double *cs) {
    double phi = transfer_phase(f.K * (f.pp[a] + f.pp[b]));
    cs[0] = cos(phi);
    cs[1] = sin(phi);
}

static void fresnel_factor(const void *context, int a, int b, double *cs) {
    fresnel_cs(*(const Fresnel *)context, a, b, cs);
}

static inline void rotate(double &re, double &im, const double *cs) {
    double x = re, y = im;
    re = x * cs[0] - y * cs[1];
    im = x * cs[1] + y * cs[0];
}

// Two adjacent points times the factors whose (cos, sin) pairs are p and q.
static inline void rotate2(double *re, double *im, v2d p, v2d q) {
    v2d C = __builtin_shufflevector(p, q, 0, 2);
    v2d S = __builtin_shufflevector(p, q, 1, 3);
    v2d x = load2(re), y = load2(im);
    store2(re, x * C - y * S);
    store2(im, x * S + y * C);
}

static inline const double *pair_row(const PairWork &p, int slot, int e) {
    return p.table[slot] + 2 * ((size_t)p.t->c + 1) * e;
}

static void make_pair_tables(PairWork &p, int k) {
    const Transfer &t = *p.t;
    int slot = p.held[0] == p.waiting ? 1 : 0;
    for (int e = 0; e <= p.W; e++) {
        int d = p.W * k + e;
        double *cs = p.table[slot] + 2 * ((size_t)t.c + 1) * e;
        if (t.factor == fresnel_factor) {
            // advance's own factors, without a call through the pointer
            // for each.
            const Fresnel &f = *(const Fresnel *)t.context;
            for (int x = 0; x <= d; x++) fresnel_cs(f, x, d, cs + 2 * x);
            continue;
        }
        for (int x = 0; x <= d; x++) t.factor(t.context, x, d, cs + 2 * x);
    }
    p.held[slot] = k;
    p.current = slot;
}

static int pair_of(const Transfer &t, int W, int j0) {
    return j0 >= t.c ? (j0 - t.c) / W : (t.c - W - j0) / W;
}

template <int L>
static void transfer_in_blocks(void *context, int thread, double *blocks,
                               size_t stride, int j0, int count) {
    PairWork &p = ((PairWork *)context)[thread];
    const Transfer &t = *p.t;
    const int W = p.W;
    if (L * count != W) dief("%s: internal error: column groups of %d\n",
                             program_name, L * count);
    int k = pair_of(t, W, j0);
    if (p.held[p.current] != k) make_pair_tables(p, k);
    const int slot = p.current;
    const int base = W * k, top = base + W;
    for (int b = 0; b < count; b++) {
        double *block = blocks + b * stride;
        int d[L];
        const double *own[L];
        for (int l = 0; l < L; l++) {
            d[l] = std::abs(j0 + L * b + l - t.c);
            own[l] = pair_row(p, slot, d[l] - base);
        }
        int dmin = std::min(d[0], d[L - 1]), dmax = std::max(d[0], d[L - 1]);
        for (int i = 0; i < t.N; i++) {
            int x = std::abs(i - t.c);
            if (x > top) continue;  // left to the rows' own pair
            double *re = block + 2 * L * i, *im = re + L;
            if (x < dmin) {
                for (int h = 0; h < L; h += 2)
                    rotate2(re + h, im + h, load2(own[h] + 2 * x),
                            load2(own[h + 1] + 2 * x));
                continue;
            }
            if (x > dmax) {
                const double *row = pair_row(p, slot, x - base);
                for (int h = 0; h < L; h += 2)
                    rotate2(re + h, im + h, load2(row + 2 * d[h]),
                            load2(row + 2 * d[h + 1]));
                continue;
            }
            for (int l = 0; l < L; l++) {
                if (x == 0 && d[l] == 0) continue;  // the centre keeps its value
                if (x <= d[l])
                    rotate(re[l], im[l], own[l] + 2 * x);
                else
                    rotate(re[l], im[l], pair_row(p, slot, x - base) + 2 * d[l]);
            }
        }
    }
}

// The factors on the blocks of a transformed group, of four or eight
// lanes as the kernel makes them.
static void transfer_in_pair(void *context, int thread, double *blocks,
                             size_t stride, int j0, int count, int lanes) {
    if (lanes == 8)
        transfer_in_blocks<8>(context, thread, blocks, stride, j0, count);
    else if (lanes == FFT_LANES)
        transfer_in_blocks<FFT_LANES>(context, thread, blocks, stride, j0,
                                      count);
    else
        dief("%s: internal error: column blocks of %d lanes\n", program_name,
             lanes);
}

// The rows of distance W k + 1 ... W k + W in the columns of the pairs
// before pair k, whose tables are in `slot`.
static void rows_in_stored(const PairWork &p, int slot, int k) {
    const Transfer &t = *p.t;
    const int W = p.W;
    int lo = t.c - W * k, hi = t.c + W * k;
    for (int x = W * k + 1; x <= W * k + W; x++) {
        const double *cs = pair_row(p, slot, x - W * k);
        int rows[2] = {t.c - x, t.c + x};
        for (int r : rows) {
            if (r >= t.N) continue;
            double *re = field.real + (size_t)r * t.N;
            double *im = field.imaginary + (size_t)r * t.N;
            int j = t.c;
            for (; j + 1 < hi; j += 2) {
                int e = j - t.c;
                rotate2(re + j, im + j, load2(cs + 2 * e), load2(cs + 2 * e + 2));
            }
            for (; j < hi; j++) rotate(re[j], im[j], cs + 2 * (j - t.c));
            for (j = lo; j + 1 < t.c; j += 2) {
                int e = t.c - j;
                rotate2(re + j, im + j, load2(cs + 2 * e), load2(cs + 2 * e - 2));
            }
            for (; j < t.c; j++) rotate(re[j], im[j], cs + 2 * (t.c - j));
        }
    }
}

// Whether every pair before k is stored; with `wait`, once it is.
static bool pairs_before_stored(PairWork &p, int k, bool wait) {
    StoredPairs &s = *p.stored;
    while (p.ready < k) {
        if (s.flag[p.ready].load(std::memory_order_acquire)) {
            p.ready++;
        } else if (wait) {
            std::unique_lock<std::mutex> lock(s.m);
            s.stored.wait(lock, [&] {
                return s.flag[p.ready].load(std::memory_order_acquire) != 0;
            });
        } else {
            return false;
        }
    }
    return true;
}

// After the second group of pair k is stored: the rows of the pair that
// waits, if any, then those of pair k, or pair k waits in turn. The last
// pair of a thread waits for nothing else.
static void transfer_in_stored(void *context, int thread, double *, size_t,
                               int j0, int, int) {
    PairWork &p = ((PairWork *)context)[thread];
    const Transfer &t = *p.t;
    if (j0 >= t.c) return;  // the first group of the pair
    int k = pair_of(t, p.W, j0);
    {
        // Under the lock, so that a thread about to wait cannot miss it.
        std::lock_guard<std::mutex> lock(p.stored->m);
        p.stored->flag[k].store(1, std::memory_order_release);
    }
    p.stored->stored.notify_all();
    if (p.waiting >= 0) {
        pairs_before_stored(p, p.waiting, true);
        rows_in_stored(p, p.held[0] == p.waiting ? 0 : 1, p.waiting);
        p.waiting = -1;
    }
    bool last = fft3_pair_of_round(k / p.threads + 1, thread, p.threads) >= p.pairs;
    if (pairs_before_stored(p, k, last))
        rows_in_stored(p, p.current, k);
    else
        p.waiting = k;
}

// The forward column pass with the transfer function on `threads` threads;
// false, with nothing done, when the system refuses a thread or a thread's
// buffers. Tables that cannot be had take their threads away: only the
// first thread's are needed.
// The threads' tables, kept from run to run (those of threads 1, 2, ...
// given back when memory for the calling thread runs short).
static double *kept_tables[max_threads][2];
static size_t kept_bytes[max_threads];

static bool tables_in_use = false;

static void give_back_tables() {
    if (tables_in_use) return;
    for (int t = 1; t < max_threads; t++) {
        for (double *&table : kept_tables[t]) {
            free(table);
            table = nullptr;
        }
        kept_bytes[t] = 0;
    }
}

// Tables of `bytes` bytes each for thread t; false when they cannot be had.
static bool tables_for(int t, size_t bytes, double **table) {
    static bool registered = false;
    if (!registered) when_memory_is_short(give_back_tables), registered = true;
    if (kept_bytes[t] < bytes) {
        for (double *&k : kept_tables[t]) {
            free(k);
            k = nullptr;
        }
        kept_bytes[t] = 0;
        for (double *&k : kept_tables[t]) {
            k = (double *)(t == 0 ? lead_alloc(bytes) : malloc(bytes));
            if (!k) return false;
        }
        kept_bytes[t] = bytes;
    }
    table[0] = kept_tables[t][0], table[1] = kept_tables[t][1];
    return true;
}

static bool columns_with_transfer(const Transfer &t, int threads, int W) {
    int pairs = t.c / W;
    // The threads' records and the pairs' flags: when they cannot be had,
    // fewer threads are tried (one thread alone that cannot have them
    // gives up the run).
    void *records = lead_alloc(sizeof(PairWork) * (size_t)threads);
    void *flags = lead_alloc(sizeof(std::atomic<unsigned char>) * (size_t)pairs);
    if (!records || !flags) {
        free(records);
        free(flags);
        if (threads > 1) return false;
        die("Allocation error in ff3 \n");
    }
    PairWork *work = (PairWork *)records;
    for (int i = 0; i < threads; i++) new (work + i) PairWork();
    StoredPairs stored;
    stored.flag = (std::atomic<unsigned char> *)flags;
    for (int q = 0; q < pairs; q++) new (stored.flag + q) std::atomic<unsigned char>(0);
    // First what the calling thread needs (its tables and its batch
    // buffer), then what the others need, as far as it can be had.
    size_t bytes = ((size_t)t.c + 1) * (W + 1) * 2 * sizeof(double);
    if (!tables_for(0, bytes, work[0].table)) die("Allocation error in ff3 \n");
    fft3_reserve_columns(t.N, W);
    tables_in_use = true;
    int had = 1;  // threads with their tables
    while (had < threads && tables_for(had, bytes, work[had].table)) had++;
    for (int i = 0; i < had; i++) {
        work[i].t = &t;
        work[i].stored = &stored;
        work[i].pairs = pairs;
        work[i].threads = had;
        work[i].W = W;
    }
    bool ran = had == threads &&
               fft3_columns_interleaved(1, transfer_in_pair,
                                        transfer_in_stored, work, had, W);
    tables_in_use = false;
    free(flags);
    free(records);
    return ran;
}

static void divide_values(double M) {
    size_t count = field_points(field.number);
    for (size_t k = 0; k < count; k++) {
        field.real[k] = field.real[k] / M;
        field.imaginary[k] = field.imaginary[k] / M;
    }
}

// Both transforms with the factors applied in the forward column pass.
static void transfer_columns(TransferFactor factor, const void *context,
                             int T, int pairs, int W, const double *divisor,
                             SpectrumProbe probe) {
    Transfer t;
    t.N = field.number;
    t.c = t.N / 2;
    t.factor = factor;
    t.context = context;
    fft3_rows(1, true, T);
    // Every thread keeps a buffer of W columns (or eight rows), and each
    // thread of this pass two tables of factors besides: no more threads
    // for the pass than keep them within 26 MiB together, so that the
    // process stays within the field's 16 N^2 bytes and 32 MiB (measured
    // at N = 1536 to 8192 and up to 15 threads, warnings on). When the
    // system refuses a thread or its buffers, the pass runs on half as
    // many, down to this one alone.
    double buffer = std::max((double)W, 8.0) * t.N * 2 * sizeof(double);
    double tables = 2.0 * ((double)t.c + 1) * (W + 1) * 2 * sizeof(double);
    double room = 26.0 * (1 << 20) - T * buffer;
    int most = (int)std::max(1.0, room / tables);
    for (int n = std::min(std::min(T, pairs), most);
         !columns_with_transfer(t, n, W) && n > 1;)
        n = n / 2;
    if (probe.look) probe.look(probe.context);
    fft3_rows(-1, false, T);
    fft3_columns(-1, true, T, divisor);
}

// The forward transform with the transfer function folded into its column
// pass, then the inverse transform; with a divisor, every value is divided
// by it as it is stored. Grids too small for pairs of column groups go
// line by line.
static void propagate(double Z, int threads, const double *divisor,
                      SpectrumProbe probe) {
    int N = field.number;
    double K = Z * field.lambda / 2;
    check_grid(K);
    int T = threads < 1 ? 1 : threads;
    int W = 0;
    int pairs = N >= FFT_LANES ? fft3_column_pairs(N, T, &W) : 0;
    if (pairs == 0) {
        advance_line_by_line(Z, probe);
        if (divisor) divide_values(*divisor);
        return;
    }
    Fresnel f;
    f.K = K;
    double *pp = frequency_squares(N / 2, field.size);
    f.pp = pp;
    transfer_columns(fresnel_factor, &f, T, pairs, W, divisor, probe);
    free(pp);
}

void advance(double Z, int threads, SpectrumProbe probe) {
    propagate(Z, threads, nullptr, probe);
}

void advance_and_divide(double Z, double M, int threads,
                        SpectrumProbe probe) {
    propagate(Z, threads, &M, probe);
}

void propagate_with(TransferFactor factor, const void *context, int threads,
                    const double *divisor, SpectrumProbe probe) {
    fft3_check_dimension();
    int N = field.number;
    int T = threads < 1 ? 1 : threads;
    int W = 0;
    int pairs = N >= FFT_LANES ? fft3_column_pairs(N, T, &W) : 0;
    if (pairs > 0) {
        transfer_columns(factor, context, T, pairs, W, divisor, probe);
        return;
    }
    // The smallest grids, point by point.
    int c = N / 2;
    centre_signs();
    fft3_line_by_line(1);
    size_t k = 0;
    for (int i = 1; i <= N; i++) {
        for (int j = 1; j <= N; j++, k++) {
            if (i == c + 1 && j == c + 1) continue;
            double cs[2];
            factor(context, std::abs(i - c - 1), std::abs(j - c - 1), cs);
            rotate(field.real[k], field.imaginary[k], cs);
        }
    }
    if (probe.look) probe.look(probe.context);
    fft3_line_by_line(-1);
    centre_signs();
    if (divisor) divide_values(*divisor);
}
