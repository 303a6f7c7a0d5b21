// The table layout read by gnuplot's splot and by the mask programs: one
// value per line in "%e" form, the rows of blocks one after the other, each
// row followed by one empty line, the last one included.
#ifndef VELMORA_TABLE_WRITE_H
#define VELMORA_TABLE_WRITE_H

#include "textout.h"

// Writes one row of `count` values, each as "%e\n", then "\n".
void table_row(TextOut &out, const double *values, int count);

#endif
