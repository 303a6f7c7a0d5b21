// The memory a process can really have, and the large arrays of grids.
#ifndef VELMORA_MEMORY_H
#define VELMORA_MEMORY_H

#include <cstddef>
#include <cstdint>

#include "machine/system_files.h"

// With the kernel's default overcommit, a mapping far beyond the machine's
// memory is granted and only its first touch brings the out-of-memory
// killer. So arrays are measured against the smallest of: available memory
// plus free swap, what the memory cgroup still allows, and the
// address-space and data limits less what is already mapped. A figure that
// cannot be read sets no bound (no_bound).
uint64_t memory_within_reach();

// Large arrays for grids: zero-filled, backed by huge pages where the system
// offers them. Return nullptr when the memory cannot be had.
double *grid_alloc(size_t count);
void grid_free(double *p, size_t count);

// What grid_alloc takes for an array of `count` values, counting the extra
// huge page mapped for the alignment; no_bound when it cannot be had.
uint64_t grid_cost(size_t count);

// Whether grid_alloc maps an array of `count` values straight from the
// kernel (and grid_free unmaps it) rather than taking it from the heap.
bool grid_mapped(size_t count);

#endif
