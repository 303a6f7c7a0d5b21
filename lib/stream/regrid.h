// Moving a field onto a grid of another dimension: the programs that pad,
// crop, resample or transform the field onto a new grid read the field,
// take a new zero-filled grid for `field`, fill it from the old one and
// release the old arrays.
#ifndef VELMORA_REGRID_H
#define VELMORA_REGRID_H

#include "stream/field.h"

// Gives `field` a new zero-filled grid of number x number points and side
// `size`, every other header word kept, and returns the field as it was,
// arrays and all (the caller releases them with release_arrays). Ends the
// run with the allocation messages of newfield when the grid cannot be had.
FIELD take_new_grid(int number, double size);
void release_arrays(FIELD &f);

// Copies the values of an n_src x n_src grid into an n_dst x n_dst one bit
// for bit, the centre point (index n/2 + 1) on the centre point: all of the
// source when it is the smaller (padding), the central part when it is the
// larger (cropping). Points of the destination with no source stay as
// they are.
void copy_centred(const double *src, int n_src, double *dst, int n_dst);

#endif
