// Grid geometry: rows i and columns j run from 1 to N, the centre index is
// N/2 + 1, and the coordinate of index k is (k - N/2 - 1) grid steps; x
// belongs to the column j, y to the row i.
#ifndef VELMORA_GRID_H
#define VELMORA_GRID_H

#include "stream/field.h"

// The grid step of `field`: size / N.
inline double grid_step() { return field.size / field.number; }
// The centred index k - N/2 - 1 of `field`'s grid, as an integer.
inline int grid_index(int k) { return k - field.number / 2 - 1; }

#endif
