// Vectors of two doubles (one SSE2 register) and their unaligned loads and
// stores, for the passes over the grid that take two points at a time.
#ifndef VELMORA_VEC2_H
#define VELMORA_VEC2_H

typedef double v2d __attribute__((vector_size(16)));

static inline v2d load2(const double *p) {
    v2d v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
static inline void store2(double *p, v2d v) { __builtin_memcpy(p, &v, sizeof v); }

#endif
