// fft3, the two-dimensional transform of the grid of `field`, a four1
// transform of every row (scaled by 1/N) and then of every column, and
// the same through the mixed-radix stages of mixed_plan.h for the lengths
// that are not powers of two.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <unistd.h>
#include <vector>

#include "fft/fft.h"
#include "fft/mixed_plan.h"
#include "frame/frame.h"
#include "numbers/vec2.h"
#include "parallel/threads.h"
#include "stream/field.h"

// The baseline kernel passes vectors of four doubles only between static
// functions of this file, so the calling convention of such vectors without
// AVX is of no concern (g++ notes it at the end of the file, so the note
// stays off for the whole file; clang++ reads the same pragma).
#pragma GCC diagnostic ignored "-Wpsabi"
#define FFT3_KERNEL_PAIRS
#define KERNEL
namespace fft3_baseline {
#include "fft/batch_kernel.h"
}
#undef KERNEL
#undef FFT3_KERNEL_PAIRS

// The wide kernel: every function compiled for AVX2 (an attribute, which
// g++ and clang++ both honour, unlike a target pragma), called only after
// the processor is found to have it. AVX2 brings no fused multiply-add.
#define KERNEL __attribute__((target("avx2")))
namespace fft3_avx2 {
#include "fft/batch_kernel.h"
}
#undef KERNEL
// The widest kernel: 32 registers of 512 bits (AVX-512F with its 256-bit
// forms), eight lines to a batch, the butterflies three stages at a time.
#define FFT3_KERNEL_TRIPLES
#define FFT3_KERNEL_EIGHT
#define KERNEL __attribute__((target("avx2,avx512f,avx512vl")))
namespace fft3_avx512 {
#include "fft/batch_kernel.h"
}
#undef KERNEL
#undef FFT3_KERNEL_EIGHT
#undef FFT3_KERNEL_TRIPLES

static const char *const scratch_message = "Allocation error in ff3 \n";

// Blocks of four columns taken together in the column pass: as many as
// eight (wider groups read more of each row at once, which the memory
// serves faster than scattered lines), and fewer where the threads'
// buffers together would pass 24 MiB, so that a propagation keeps within
// the field's 16 N^2 bytes and 32 MiB. A thread holds, per block of its
// group, 2N points in its batch buffer and about as many transfer factors
// (propagate.cpp): some 128 N bytes. No fewer than two blocks: one cache
// line of each row. Narrower groups, too, where each thread would have
// fewer than four pairs of groups from the centre (the ordered column
// pass): the last round of pairs then keeps most threads busy (at
// N = 1536 on fifteen threads, groups of 8 columns against 32: 0.91 of
// the time).
static const int column_group = 8;
static int group_for(int threads, int N) {
    const double budget = 24.0 * (1 << 20);
    int g = column_group;
    while (g > 2 && (double)threads * 128.0 * N * g > budget) g /= 2;
    while (g > 2 && N / (2 * FFT_LANES * g) < 4 * threads) g /= 2;
    return g;
}

static bool power_of_two(int n) { return n >= 1 && (n & (n - 1)) == 0; }

bool fft3_dimension_ok(int n) { return power_of_two(n) || mixed_size_ok(n); }

void fft_nearest_sizes(int n, int *below, int *above) {
    *below = 0;
    for (int k = n - 1; k >= 1 && !*below; k--)
        if (fft3_dimension_ok(k)) *below = k;
    int from = n + 1 > 1 ? n + 1 : 1;
    *above = 0;
    for (int k = from; k > 0 && !*above; k++)
        if (fft3_dimension_ok(k)) *above = k;
    if (!*below) {  // nothing below: the two smallest above
        *below = *above;
        for (int k = *above + 1; k > 0; k++)
            if (fft3_dimension_ok(k)) {
                *above = k;
                break;
            }
    }
}

void fft3_check_dimension() {
    int n = field.number;
    if (fft3_dimension_ok(n)) return;
    int below, above;
    fft_nearest_sizes(n, &below, &above);
    dief("%s: the grid dimension %d is not an even number whose odd part "
         "has no prime factors but 3, 5 and 7; the nearest that are: %d "
         "and %d\n",
         program_name, n, below, above);
}

namespace fft3_baseline {
static void mixed_line_of(double *buf, const MixedPlan &P) { mixed_line(buf, P); }
}

// One line through a mixed plan, in the layout of four1 (from data[1]).
static void mixed_line_transform(double *data, const MixedPlan &P,
                                 double *scratch) {
    for (int k = 0; k < P.N; k++) {
        scratch[2 * P.perm[k]] = data[2 * k + 1];
        scratch[2 * P.perm[k] + 1] = data[2 * k + 2];
    }
    fft3_baseline::mixed_line_of(scratch, P);
    for (int k = 0; k < P.N; k++) {
        data[2 * k + 1] = scratch[2 * k];
        data[2 * k + 2] = scratch[2 * k + 1];
    }
}

void fft_line(double *data, int points, int direction) {
    if (power_of_two(points)) return four1(data, points, direction);
    if (!mixed_size_ok(points))
        dief("%s: internal error: line transform of %d points\n",
             program_name, points);
    MixedPlan P;
    build_mixed_plan(P, points, direction);
    std::vector<double> scratch(2 * (size_t)points);
    mixed_line_transform(data, P, scratch.data());
}

void fft3_line_by_line(int direction) {
    fft3_check_dimension();
    int N = field.number;
    double *line = (double *)malloc(sizeof(double) * 2 * ((size_t)N + 4));
    if (!line) die(scratch_message);
    // Lengths that are not powers of two go through a plan made once.
    MixedPlan plan;
    std::vector<double> scratch;
    bool mixed = !power_of_two(N);
    if (mixed) {
        build_mixed_plan(plan, N, direction);
        scratch.resize(2 * (size_t)N);
    }
    auto transform = [&] {
        if (mixed)
            mixed_line_transform(line, plan, scratch.data());
        else
            four1(line, N, direction);
    };
    double *re = field.real, *im = field.imaginary;
    const double inv = 1.0 / N;
    for (int i = 0; i < N; i++) {
        size_t row = (size_t)i * N;
        for (int j = 0; j < N; j++) {
            line[2 * j + 1] = re[row + j];
            line[2 * j + 2] = im[row + j];
        }
        transform();
        for (int j = 0; j < N; j++) {
            re[row + j] = line[2 * j + 1] * inv;
            im[row + j] = line[2 * j + 2] * inv;
        }
    }
    for (int j = 0; j < N; j++) {
        for (int i = 0; i < N; i++) {
            line[2 * i + 1] = re[(size_t)i * N + j];
            line[2 * i + 2] = im[(size_t)i * N + j];
        }
        transform();
        for (int i = 0; i < N; i++) {
            re[(size_t)i * N + j] = line[2 * i + 1];
            im[(size_t)i * N + j] = line[2 * i + 2];
        }
    }
    free(line);
}

// Tests choose the kernel: VELMORA_FFT_KERNEL=baseline or avx2 takes that
// one (when the processor has it), and VELMORA_FFT_BASELINE (set to
// anything but the empty text) the baseline; in process, fft3_use_kernel.
static int kernel_cap = -1;  // an FftKernel once known

void fft3_use_kernel(FftKernel k) { kernel_cap = k; }

static int cap_from_environment() {
    const char *b = getenv("VELMORA_FFT_BASELINE");
    if (b && *b) return fft_kernel_baseline;
    const char *k = getenv("VELMORA_FFT_KERNEL");
    if (k && !strcmp(k, "baseline")) return fft_kernel_baseline;
    if (k && !strcmp(k, "avx2")) return fft_kernel_avx2;
    return fft_kernel_widest;
}

// The passes of the widest kernel the processor runs (every kernel gives
// the same values bit for bit): four lanes, and eight where the processor
// has AVX-512 (for grids whose rows and column groups come in eights).
typedef decltype(&fft3_baseline::row_pass) RowPass;
typedef decltype(&fft3_baseline::column_pass) ColumnPass;
typedef decltype(&fft3_avx512::row_pass8) RowPass8;
typedef decltype(&fft3_avx512::column_pass8) ColumnPass8;
struct Kernel {
    RowPass rows;
    ColumnPass columns;
    RowPass8 rows8 = nullptr;
    ColumnPass8 columns8 = nullptr;
};

static Kernel kernel() {
    if (kernel_cap < 0) kernel_cap = cap_from_environment();
    if (kernel_cap <= fft_kernel_widest && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512vl"))
        return {fft3_avx512::row_pass, fft3_avx512::column_pass,
                fft3_avx512::row_pass8, fft3_avx512::column_pass8};
    if (kernel_cap <= fft_kernel_avx2 && __builtin_cpu_supports("avx2"))
        return {fft3_avx2::row_pass, fft3_avx2::column_pass};
    return {fft3_baseline::row_pass, fft3_baseline::column_pass};
}

// The working set of one pass: the twiddle factors of every stage as
// four1's recurrence yields them (or the plan of a mixed-radix length) and
// the input permutation, shared by all threads, the order of the column
// blocks, and a batch buffer for each thread. Tables and buffers are made
// once and kept for the process: a program's passes reuse them.
struct Tables {
    int N = 0, direction = 0;
    double *twr = nullptr, *twi = nullptr;
    int *rev = nullptr;
    MixedPlan *mixed = nullptr;  // lengths that are not powers of two
};

struct Work {
    void *blocks[max_threads] = {};
    const double *twr = nullptr, *twi = nullptr;
    const int *rev = nullptr;
    const MixedPlan *mixed = nullptr;
    int *order = nullptr;
    int group = 1, groups = 0;
    bool centred = false;  // order from the centre column outwards
    int threads = 1;
};

static void release(Work &w) { free(w.order); }

static Tables kept_tables[2];  // by direction, for the last length asked

static void power_of_two_tables(Tables &w, int N, int direction);

static const Tables &tables_for(int N, int direction) {
    Tables &k = kept_tables[direction > 0 ? 0 : 1];
    if (k.N == N && k.direction == direction) return k;
    free(k.twr);
    free(k.twi);
    free(k.rev);
    delete k.mixed;
    k = Tables();
    size_t n = (size_t)N;
    k.twr = (double *)lead_alloc(n * sizeof(double));
    k.twi = (double *)lead_alloc(n * sizeof(double));
    k.rev = (int *)lead_alloc(n * sizeof(int));
    if (!k.twr || !k.twi || !k.rev) die(scratch_message);
    if (!power_of_two(N)) {
        k.mixed = new MixedPlan;
        build_mixed_plan(*k.mixed, N, direction);
        for (int i = 0; i < N; i++) k.rev[i] = k.mixed->perm[i];
    } else
        power_of_two_tables(k, N, direction);
    k.N = N;
    k.direction = direction;
    return k;
}

// The threads' batch buffers, kept from pass to pass and enlarged when a
// pass needs more. Those of threads 1, 2, ... are given back when memory
// for the calling thread runs short.
static void *kept_blocks[max_threads];
static size_t kept_bytes[max_threads];

static void give_back_blocks() {
    for (int t = 1; t < max_threads; t++) {
        free(kept_blocks[t]);
        kept_blocks[t] = nullptr;
        kept_bytes[t] = 0;
    }
}

static void *blocks_for(int t, size_t bytes) {
    static bool registered = false;
    if (!registered) when_memory_is_short(give_back_blocks), registered = true;
    if (kept_bytes[t] >= bytes) return kept_blocks[t];
    free(kept_blocks[t]);
    kept_blocks[t] = nullptr;
    kept_bytes[t] = 0;
    void *p = t == 0 ? lead_alloc(bytes) : aligned_alloc(64, bytes);
    if (p) kept_blocks[t] = p, kept_bytes[t] = bytes;
    return p;
}

// Column blocks go in groups of up to `most` blocks, whole cache lines of
// each row; the groups come from the centre outwards when the centre
// column begins a group.
static void layout(int N, int most, int *group, int *groups, bool *centred) {
    // Other lengths than powers of two take the widest group that keeps
    // the centre column at the start of a group (none when N / 2 is not a
    // multiple of FFT_LANES).
    bool other = !power_of_two(N);
    int g = 1;
    while (g < most && FFT_LANES * 2 * g <= N &&
           (!other || N % (FFT_LANES * 4 * g) == 0))
        g *= 2;
    *group = g;
    *groups = N / (FFT_LANES * g);
    *centred = (N / 2) % (FFT_LANES * g) == 0;
}

static Work prepare(int N, int direction, int threads, int most,
                    int lanes = FFT_LANES) {
    // The batched passes take FFT_LANES lines at a time; fft3 and advance
    // send smaller grids line by line.
    if (!fft3_dimension_ok(N) || N < FFT_LANES || N % FFT_LANES)
        dief("%s: internal error: batched transform of a %d-point grid\n",
             program_name, N);
    Work w;
    size_t n = (size_t)N;
    layout(N, most, &w.group, &w.groups, &w.centred);
    w.threads = threads < 1 ? 1 : threads > max_threads ? max_threads : threads;
    const Tables &k = tables_for(N, direction);
    w.twr = k.twr, w.twi = k.twi, w.rev = k.rev, w.mixed = k.mixed;
    w.order = (int *)lead_alloc((n / FFT_LANES) * sizeof(int));
    if (!w.order) die(scratch_message);
    // Per block 2N vectors of four doubles: the real and imaginary parts of
    // N points. Buffers that cannot be had take their threads away (which
    // thread computes a line never changes its values); only the first
    // thread's buffer is needed.
    int blocks = w.group * FFT_LANES < lanes ? lanes / FFT_LANES : w.group;
    size_t bytes = n * 2 * FFT_LANES * sizeof(double) * blocks;
    w.blocks[0] = blocks_for(0, bytes);
    if (!w.blocks[0]) die(scratch_message);
    for (int t = 1; t < w.threads; t++) {
        w.blocks[t] = blocks_for(t, bytes);
        if (!w.blocks[t]) w.threads = t;
    }

    // Column groups from the centre outwards: with W columns to a group,
    // right of the centre column c the group at c + W k holds the distances
    // W k ... W k + W - 1, left of it the group at c - W - W k the
    // distances W k + 1 ... W k + W.
    int c = N / 2;
    int W = FFT_LANES * w.group;
    if (w.centred) {
        int b = 0;
        for (int k = 0; k < c / W; k++) {
            w.order[b++] = c + W * k;
            w.order[b++] = c - W - W * k;
        }
    } else {
        for (int b = 0; b < w.groups; b++) w.order[b] = W * b;
    }
    return w;
}

// Stage of half-span h (span s = 2h in doubles): four1's constants and
// recurrence, the factor of butterfly m stored at h + m; the bit-reversal
// permutation.
static void power_of_two_tables(Tables &w, int N, int direction) {
    w.twr[0] = w.twi[0] = 0;
    for (int h = 1; h < N; h *= 2) {
        long s = 2L * h;
        double theta = 6.28318530717959 / (double)(direction * s);
        double t = sin(0.5 * theta);
        double alpha = -2.0 * t * t;
        double beta = sin(theta);
        double wr = 1.0, wi = 0.0;
        for (int m = 0; m < h; m++) {
            w.twr[h + m] = wr;
            w.twi[h + m] = wi;
            double old = wr;
            wr = wr + (wr * alpha - wi * beta);
            wi = wi + (wi * alpha + old * beta);
        }
    }

    int lg = __builtin_ctz((unsigned)N);
    for (int k = 0; k < N; k++) {
        unsigned r = 0;
        for (int b = 0; b < lg; b++)
            if (k & (1 << b)) r |= 1u << (lg - 1 - b);
        w.rev[k] = (int)r;
    }
}

void fft3_reserve_columns(int N, int width) {
    size_t bytes = (size_t)N * 2 * sizeof(double) * width;
    if (!blocks_for(0, bytes)) die(scratch_message);
}

// Threads for `pieces` pieces of work: never more threads than pieces.
static int threads_for(int threads, int pieces) {
    return threads < pieces ? threads : pieces;
}

// The column pass deals out whole units: with the centred order a group
// right of the centre and its mirror image left of it, one after the
// other.
static int column_units(int N, int most, int *per_unit) {
    int group, groups;
    bool centred;
    layout(N, most, &group, &groups, &centred);
    *per_unit = centred ? 2 : 1;
    return groups / *per_unit;
}

int fft3_column_pairs(int N, int threads, int *width) {
    int group, groups;
    bool centred;
    layout(N, group_for(threads, N), &group, &groups, &centred);
    *width = FFT_LANES * group;
    return centred ? groups / 2 : 0;
}

void fft3_rows(int direction, bool centre_in, int threads) {
    int N = field.number;
    const Kernel k = kernel();
    // Eight rows to a batch where the kernel and the grid allow.
    const int lanes = k.rows8 && N % 8 == 0 ? 8 : FFT_LANES;
    int T = threads_for(threads, N / lanes);
    Work w = prepare(N, direction, T, 1, lanes);
    T = w.threads;
    run_threads(T, [&](int t) {
        size_t first, end;
        thread_piece(N / lanes, T, t, &first, &end);
        int i0 = (int)first * lanes, i1 = (int)end * lanes;
        if (lanes == 8)
            k.rows8(field.real, field.imaginary, N, i0, i1, w.rev, w.twr,
                    w.twi, w.mixed, (fft3_avx512::v8d *)w.blocks[t], centre_in);
        else
            k.rows(field.real, field.imaginary, N, i0, i1, w.rev, w.twr, w.twi,
                   w.mixed, (fft3_baseline::v4d *)w.blocks[t], centre_in);
    });
    release(w);
}

// Whether the column pass stores past the caches: for a grid of at least
// twice the last-level cache (32 MiB where the system does not say), whose
// lines are gone from the caches before the next pass reads them, and only
// where every block starts on a 64-byte line.
static bool streamed(const Work &w, int N) {
    static long cache = -1;
    if (cache < 0) {
        cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
        if (cache <= 0) cache = 32L << 20;
    }
    // The tests set VELMORA_FFT_STREAM=1 to stream on any grid (0: never).
    const char *v = getenv("VELMORA_FFT_STREAM");
    bool always = v && !strcmp(v, "1"), never = v && !strcmp(v, "0");
    double bytes = 16.0 * N * N;
    if (never || (!always && bytes < 2.0 * (double)cache) || N % 8) return false;
    if ((uintptr_t)field.real % 64 || (uintptr_t)field.imaginary % 64)
        return false;
    for (int b = 0; b < w.groups; b++)
        if (w.order[b] % 8) return false;
    return true;
}

void fft3_columns(int direction, bool centre_out, int threads,
                  const double *divisor) {
    int N = field.number;
    int per_unit;
    int most = group_for(threads, N);
    int units = column_units(N, most, &per_unit);
    int T = threads_for(threads, units);
    Work w = prepare(N, direction, T, most);
    T = w.threads;
    const Kernel k = kernel();
    // Blocks of eight columns where the kernel has them and a group holds
    // an even number of blocks of four.
    const bool eight = k.columns8 && w.group % 2 == 0;
    const bool stream = eight && streamed(w, N);
    run_threads(T, [&](int t) {
        size_t first, end;
        thread_piece(units, T, t, &first, &end);
        const int *order = w.order + first * per_unit;
        int count = (int)(end - first) * per_unit;
        if (eight)
            k.columns8(field.real, field.imaginary, N, w.rev, w.twr, w.twi,
                       w.mixed, (fft3_avx512::v8d *)w.blocks[t], w.group / 2,
                       order, count, nullptr, nullptr, nullptr, t, centre_out,
                       divisor, stream);
        else
            k.columns(field.real, field.imaginary, N, w.rev, w.twr, w.twi,
                      w.mixed, (fft3_baseline::v4d *)w.blocks[t], w.group,
                      order, count, nullptr, nullptr, nullptr, t, centre_out,
                      divisor);
    });
    release(w);
}

bool fft3_columns_interleaved(int direction, ColumnHook hook,
                              ColumnHook stored, void *context, int threads,
                              int width) {
    int N = field.number;
    int per_unit;
    int most = width / FFT_LANES;
    int units = column_units(N, most, &per_unit);
    int T = threads_for(threads, units);
    Work w = prepare(N, direction, T, most);
    if (per_unit != 2 || FFT_LANES * w.group != width)
        dief("%s: internal error: interleaved column pass of a %d-point grid\n",
             program_name, N);
    if (w.threads < T) {  // the threads' work is dealt out for all T
        release(w);
        return false;
    }
    const Kernel k = kernel();
    const bool eight = k.columns8 && w.group % 2 == 0;
    const bool stream = eight && streamed(w, N);
    bool ran = run_threads_together(T, [&](int t) {
        for (int r = 0, u = t; u < units; u = fft3_pair_of_round(++r, t, T)) {
            const int *order = w.order + 2 * u;
            if (eight)
                k.columns8(field.real, field.imaginary, N, w.rev, w.twr,
                           w.twi, w.mixed, (fft3_avx512::v8d *)w.blocks[t],
                           w.group / 2, order, 2, hook, stored, context, t,
                           false, nullptr, stream);
            else
                k.columns(field.real, field.imaginary, N, w.rev, w.twr, w.twi,
                          w.mixed, (fft3_baseline::v4d *)w.blocks[t], w.group,
                          order, 2, hook, stored, context, t, false, nullptr);
        }
    });
    release(w);
    return ran;
}

void fft3(int direction) {
    fft3_check_dimension();
    if (field.number < FFT_LANES || field.number % FFT_LANES) {
        fft3_line_by_line(direction);
        return;
    }
    fft3_rows(direction, false);
    fft3_columns(direction, false);
}
