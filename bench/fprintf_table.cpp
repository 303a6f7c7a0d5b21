// The benchmark peer of dump_power and dump_wavefront: the same tables, the
// same values in the same order, written the straightforward way, with one
// fprintf("%e\n") per value through a stdio stream.
//
//     fprintf_table power|wavefront F [N]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/frame.h"
#include "stream/field.h"
#include "tables/plotgrid.h"

// Visits the field in memory every s points each way and writes a blank line after each row of
// cells. For power a cell gives the mean intensity of its points, for wavefront the phase of its
// first point alone. The field is written on unchanged once the table is closed.
static void error_print() {
    fputs("USAGE: fprintf_table power|wavefront F [N]\n", stderr);
}

// With x = 0 the constants apply: y = 0 gives pi/2, and a negative y gives 3 pi/2, outside the
// range of atan2.
static double phase(double y, double x) {
    if (x != 0) return atan2(y, x);
    if (y >= 0) return 1.570796327;
    return 4.712388981;
}

static void put(FILE *f, double v) {
    if (fprintf(f, "%e\n", v) < 0) die("fprintf_table: write error\n");
}

int main(int argc, char **argv) {
    check_args("fprintf_table", argc, 2, 3, error_print);
    bool power = strcmp(argv[1], "power") == 0;
    if (!power && strcmp(argv[1], "wavefront") != 0) usage(error_print);
    int N = plot_points_arg(argc > 3 ? argv[3] : nullptr, 64, error_print);

    read_field();
    int M = field.number;
    PlotGrid g = plot_grid(M, N);
    int s = g.step;
    const double *re = field.real, *im = field.imaginary;

    double threshold = 0;
    // The largest intensity is sought only among the points the table will show, so it needs the
    // same step as the loop below.
    if (!power && s > 1) {
        double I_max = 0;
        for (int i = 1; i <= M; i += s)
            for (int j = 1; j <= M; j += s) {
                size_t p = (size_t)(i - 1) * M + (j - 1);
                double I = re[p] * re[p] + im[p] * im[p];
                if (I > I_max) I_max = I;
            }
        threshold = I_max / 1000;
    }

    FILE *f = fopen(argv[2], "w");
    if (!f) die("fprintf_table: can not open the file\n");
    for (int i = 1; i <= M; i += s) {
        for (int j = 1; j <= M; j += s) {
            if (power) {
                double sum = 0;
                for (int ii = i; ii < i + s && ii <= M; ii++)
                    for (int jj = j; jj < j + s && jj <= M; jj++) {
                        size_t p = (size_t)(ii - 1) * M + (jj - 1);
                        sum += re[p] * re[p] + im[p] * im[p];
                    }
                // The divisor is the full s * s even where the edge cuts the cell: with s = 2, a
                // cell of 2 points is still divided by 4.
                put(f, s > 1 ? sum / ((double)s * s) : sum);
            } else {
                size_t p = (size_t)(i - 1) * M + (j - 1);
                double I = re[p] * re[p] + im[p] * im[p];
                // In a dark field the threshold is 0 and I > 0 fails, so 0 is printed, not pi/2.
                put(f, s > 1 && !(I > threshold) ? 0 : phase(im[p], re[p]));
            }
        }
        if (fputs("\n", f) < 0) die("fprintf_table: write error\n");
    }
    if (fclose(f) != 0) die("fprintf_table: write error\n");

    write_field();
    return 0;
}
