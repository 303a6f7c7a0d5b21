// Grid geometry: rows i and columns j run from 1 to N, the centre index is
// N/2 + 1, and the coordinate of index k is (k - N/2 - 1) grid steps; x
// belongs to the column j, y to the row i.
#ifndef VELMORA_GRID_H
#define VELMORA_GRID_H

#include <cstddef>

#include "parallel/threads.h"
#include "stream/field.h"

// The grid step of `field`: size / N.
inline double grid_step() { return field.size / field.number; }
// The centred index k - N/2 - 1 of `field`'s grid, as an integer.
inline int grid_index(int k) { return k - field.number / 2 - 1; }

// Calls at(p, x, y) for every point of `field`, p its place in the arrays
// and (x, y) its coordinates measured from (DX, DY); the rows shared among
// the worker threads.
template <class At>
void for_each_point(double DX, double DY, const At &at) {
    int N = field.number;
    double step = grid_step();
    for_each_row(N, [&](int i) {
        double y = step * grid_index(i) - DY;
        for (int j = 1; j <= N; j++) {
            double x = step * grid_index(j) - DX;
            at((size_t)(i - 1) * N + (j - 1), x, y);
        }
    });
}

#endif
