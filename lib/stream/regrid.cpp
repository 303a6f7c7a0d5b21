#include "stream/regrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "machine/memory.h"
#include "parallel/threads.h"

FIELD take_new_grid(int number, double size) {
    FIELD old = field;
    newfield(number, size, old.lambda, old.int1, old.int2, old.int3,
             old.double1, old.double2, old.double3);
    return old;
}

void release_arrays(FIELD &f) {
    size_t count = field_points(f.number);
    grid_free(f.real, count);
    grid_free(f.imaginary, count);
    f.real = f.imaginary = nullptr;
}

double side_for_step(double size, int n, int N) {
    // Near the subnormal numbers the quotient size / n would lose digits
    // (or all of them): the product first, which cannot overflow there.
    if (std::fabs(size) < 0x1p-900) return size * N / n;
    return size / n * N;
}

uint64_t untouched_grid(int number) {
    size_t count = field_points(number);
    return grid_mapped(count) ? 2 * grid_cost(count) : 0;
}

void copy_centred(const double *src, int n_src, double *dst, int n_dst) {
    // Destination index = source index + o, for rows and columns alike.
    long o = (long)(n_dst / 2) - (long)(n_src / 2);
    long lo = std::max(0L, o), hi = std::min((long)n_dst, (long)n_src + o);
    if (hi <= lo) return;
    size_t width = (size_t)(hi - lo) * sizeof(double);
    // The rows in pieces on the threads (a copy is the same on any): the
    // fresh pages of the new grid are faulted in by all of them at once.
    size_t rows = (size_t)(hi - lo);
    size_t bytes = rows * width;
    int T = (int)std::max<size_t>(1, std::min<size_t>(thread_count(), bytes >> 22));
    run_threads(T, [&](int t) {
        size_t b, e;
        thread_piece(rows, T, t, &b, &e);
        for (long r = lo + (long)b; r < lo + (long)e; r++)
            memcpy(dst + (size_t)r * n_dst + lo,
                   src + (size_t)(r - o) * n_src + (lo - o), width);
    });
}
