// The table layout read by gnuplot's splot and by the mask programs: one
// value per line in "%e" form, the rows of blocks one after the other, each
// row followed by one empty line, the last one included.
#ifndef VELMORA_TABLE_WRITE_H
#define VELMORA_TABLE_WRITE_H

#include <functional>

#include "tables/textout.h"

// Writes `rows` rows of `count` values each, every value as "%e\n" and
// every row followed by "\n"; values(r, row) puts the values of row r
// (from 0) into row. The rows are computed and formatted on `threads`
// threads, in batches of bounded size, and written in order: the file is
// the same for every thread count. values runs on several threads at once,
// for different rows.
void table_rows(TextOut &out, int rows, int count, int threads,
                const std::function<void(int r, double *row)> &values);

#endif
