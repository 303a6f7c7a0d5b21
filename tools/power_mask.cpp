// power_mask F: multiplies the intensity at every grid point by the
// transparency t read for it from the table F, so the amplitude by sqrt(t);
// the phase is untouched. 0 is opaque, 1 clear, above 1 amplifies.
#include <cmath>
#include <cstdio>

#include "frame/frame.h"
#include "stream/field.h"
#include "tables/table_read.h"

static void error_print() {
    fputs("\npower_mask filters the intensity through a mask given in a file F\n",
          stderr);
    fputs("\nUSAGE: power_mask F, where F is the input filename,\nF contains "
          "intensity distribution written in gnuplot format\nThe number of "
          "values in F must be the same as the grid dimnsion\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "power_mask F\n"
    "Multiplies the intensity at every point by the transmission read for it\n"
    "from the table F (N x N numbers, row 1 first, as dump_power writes them).\n"
    "\n"
    "  F      table of transmissions, 0 opaque, 1 clear (file, text)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("power_mask", argc, 1, 1, error_print, help);
    const char *name = argv[1];

    read_field();
    TableReader table(name);
    table_open_or_die(table, name);
    // Value k of the table belongs to the grid point at linear position k;
    // the table is converted in runs on several threads.
    size_t points = field_points(field.number);
    table_apply(table, name, points,
                "power_mask: end of input file reached, exiting\n",
                "power_mask error: the transparency is negative, exiting\n",
                [](size_t first, const double *t, size_t n) {
                    for (size_t k = 0; k < n; k++) {
                        if (t[k] < 0) return k;
                        double f = sqrt(t[k]);
                        size_t p = first + k;
                        field.real[p] = f * field.real[p];
                        field.imaginary[p] = f * field.imaginary[p];
                    }
                    return n;
                });
    table.close();
    write_field();
    return 0;
}
