#include "stream/regrid.h"

#include <algorithm>
#include <cstring>

#include "machine/memory.h"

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

void copy_centred(const double *src, int n_src, double *dst, int n_dst) {
    // Destination index = source index + o, for rows and columns alike.
    long o = (long)(n_dst / 2) - (long)(n_src / 2);
    long lo = std::max(0L, o), hi = std::min((long)n_dst, (long)n_src + o);
    if (hi <= lo) return;
    size_t width = (size_t)(hi - lo) * sizeof(double);
    for (long r = lo; r < hi; r++)
        memcpy(dst + (size_t)r * n_dst + lo,
               src + (size_t)(r - o) * n_src + (lo - o), width);
}
