// Moving a field onto a grid of another dimension: the programs that pad,
// crop, resample or transform the field onto a new grid read the field,
// take a new zero-filled grid for `field`, fill it from the old one and
// release the old arrays.
#ifndef VELMORA_REGRID_H
#define VELMORA_REGRID_H

#include <cstdint>

#include "stream/field.h"

// Gives `field` a new zero-filled grid of number x number points and side
// `size`, every other header word kept, and returns the field as it was,
// arrays and all (the caller releases them with release_arrays). Ends the
// run with the allocation messages of newfield when the grid cannot be had.
FIELD take_new_grid(int number, double size);
void release_arrays(FIELD &f);
// The bytes of the two arrays of a new grid of number x number points that
// are mapped but not yet touched (0 for small grids, which come from the
// heap).
uint64_t untouched_grid(int number);

// The side of an N x N grid of the step of an n x n grid of side `size`:
// size / n * N, formed so that a tiny side does not round away to 0 on
// the way. Not finite (to be refused) when the side is beyond the range
// of doubles.
double side_for_step(double size, int n, int N);

// Copies the values of an n_src x n_src grid into an n_dst x n_dst one bit
// for bit, the centre point (index n/2 + 1) on the centre point: all of the
// source when it is the smaller (padding), the central part when it is the
// larger (cropping). Points of the destination with no source stay as
// they are.
void copy_centred(const double *src, int n_src, double *dst, int n_dst);

#endif
