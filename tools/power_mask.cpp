// power_mask F: multiplies the intensity at every grid point by the
// transparency t read for it from the table F, so the amplitude by sqrt(t);
// the phase is untouched. 0 is opaque, 1 clear, above 1 amplifies.
#include <cmath>
#include <cstdio>

#include "field.h"
#include "frame.h"
#include "table_read.h"

static void error_print() {
    fputs("\npower_mask filters the intensity through a mask given in a file F\n",
          stderr);
    fputs("\nUSAGE: power_mask F, where F is the input filename,\nF contains "
          "intensity distribution written in gnuplot format\nThe number of "
          "values in F must be the same as the grid dimnsion\n\n",
          stderr);
}

int main(int argc, char **argv) {
    check_args("power_mask", argc, 1, 1, error_print);
    const char *name = argv[1];

    read_field();
    TableReader table(name);
    table_open_or_die(table, name);
    int N = field.number;
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) {
            double t = table_value(
                table, name, "power_mask: end of input file reached, exiting\n");
            if (t < 0)
                die("power_mask error: the transparency is negative, exiting\n");
            double f = sqrt(t);
            size_t p = (size_t)(i - 1) * N + (j - 1);
            field.real[p] = f * field.real[p];
            field.imaginary[p] = f * field.imaginary[p];
        }
    table.close();
    write_field();
    return 0;
}
