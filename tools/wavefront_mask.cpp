// wavefront_mask F: adds the phase phi read for every grid point from the
// table F, multiplying the amplitude by cos(phi) + i sin(phi); the intensity
// is untouched.
#include <cmath>
#include <cstdio>

#include "field.h"
#include "frame.h"
#include "table_read.h"

static void error_print() {
    fputs("\nwavefront_mask filters the field through a phase mask given in a file F\n",
          stderr);
}

int main(int argc, char **argv) {
    check_args("wavefront_mask", argc, 1, 1, error_print);
    const char *name = argv[1];

    read_field();
    TableReader table(name);
    table_open_or_die(table, name);
    int N = field.number;
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) {
            double phi = table_value(
                table, name,
                "wavefront_mask: end of input file reached, exiting\n");
            double c = cos(phi), s = sin(phi);
            size_t p = (size_t)(i - 1) * N + (j - 1);
            double re = field.real[p], im = field.imaginary[p];
            field.real[p] = re * c - im * s;
            field.imaginary[p] = re * s + im * c;
        }
    table.close();
    write_field();
    return 0;
}
