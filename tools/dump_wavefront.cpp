// dump_wavefront F [N]: writes the phase of the field at the corner points of
// the blocks of the plotting grid into the text file F, in the table layout
// of dump_power, and passes the field on unchanged. On a thinned grid, points
// darker than a thousandth of the brightest point sampled are written as 0.
#include <cmath>
#include <cstdio>

#include "field.h"
#include "frame.h"
#include "plotgrid.h"
#include "table_write.h"
#include "textout.h"
#include "threads.h"

static void error_print() {
    fputs("\ndump_wavefront writes phase of the field  into file F\n\n",
          stderr);
    fputs("USAGE: dump_wavefront F [N], where F is the filename,\n\n"
          "optional parameter N is the number of points in the grid, \n"
          "N=64 if omitted in command line\n\n",
          stderr);
    fputs("The phase can be plotted with gnuplot splot command\n\n", stderr);
}

// Phase of the amplitude x + iy from the imaginary part y and the real part
// x: the two-argument arc tangent, and on the imaginary axis 1.570796327
// (y >= 0) or 4.712388981 (y < 0).
static double phase(double y, double x) {
    if (x != 0) return atan2(y, x);
    if (y >= 0) return 1.570796327;
    return 4.712388981;
}

int main(int argc, char **argv) {
    check_args("dump_wavefront", argc, 1, 2, error_print);
    int N = plot_points_arg(argc > 2 ? argv[2] : nullptr, 64, error_print);

    read_field();
    int M = field.number;
    PlotGrid g = plot_grid(M, N);
    int s = g.step, K = g.values();

    // The reference intensity: the brightest of the points sampled.
    double I_max = 0;
    if (s > 1)
        for (int i = 1; i <= M; i += s)
            for (int j = 1; j <= M; j += s) {
                size_t p = (size_t)(i - 1) * M + (j - 1);
                double I = field.real[p] * field.real[p] +
                           field.imaginary[p] * field.imaginary[p];
                if (I > I_max) I_max = I;
            }
    double threshold = I_max / 1000;

    TextOut out(argv[1]);
    // Row r of the table is grid row 1 + r * s; the rows are computed on
    // several threads and written in order.
    table_rows(out, K, K, thread_count(), [&](int r, double *row) {
        int i = 1 + r * s;
        const double *re = field.real + (size_t)(i - 1) * M;
        const double *im = field.imaginary + (size_t)(i - 1) * M;
        for (int b = 0, j = 0; b < K; b++, j += s) {
            if (s > 1 && !(re[j] * re[j] + im[j] * im[j] > threshold))
                row[b] = 0;
            else
                row[b] = phase(im[j], re[j]);
        }
    });
    out.close();

    write_field();
    return 0;
}
