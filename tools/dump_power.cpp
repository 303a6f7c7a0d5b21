// dump_power F [N]: writes the intensity of the field, averaged over blocks
// of s x s grid points, into the text file F as a table for gnuplot's splot,
// and passes the field on unchanged.
#include <cstdio>

#include "frame/frame.h"
#include "parallel/threads.h"
#include "stream/field.h"
#include "tables/plotgrid.h"
#include "tables/table_write.h"
#include "tables/textout.h"

static void error_print() {
    fputs("\ndump_power writes intensity distribution into file F\n", stderr);
    fputs("\nUSAGE: dump_power F [N], where F is the output filename,\n"
          "optional parameter N is the number of points in the plotting "
          "grid, \nN=64 if omitted in command line\n\n",
          stderr);
    fputs("The intensity can be plotted with gnuplot splot command\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "dump_power F [N]\n"
    "Writes the mean intensity on an N x N plotting grid into the table F (for\n"
    "gnuplot's splot, and for power_mask); the field passes on unchanged.\n"
    "\n"
    "  F      output table (file, text; replaced)\n"
    "  N      points of the plotting grid per side (integer; default 64)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("dump_power", argc, 1, 2, error_print, help);
    int N = plot_points_arg(argc > 2 ? argv[2] : nullptr, 64, error_print);

    read_field();
    int M = field.number;
    PlotGrid g = plot_grid(M, N);
    int s = g.step, K = g.values();
    double area = (double)s * s;

    TextOut out(argv[1]);
    // The sums of the blocks of row of blocks r, gathered grid row by grid
    // row. The points of a block beyond the last row or column of the grid
    // add nothing; the sum is still divided by s^2. The rows are computed
    // on several threads and written in order.
    table_rows(out, K, K, thread_count(), [&](int r, double *sum) {
        int i = 1 + r * s;
        int last_row = i + s - 1 < M ? i + s - 1 : M;
        for (int b = 0; b < K; b++) sum[b] = 0;
        for (int ii = i; ii <= last_row; ii++) {
            const double *re = field.real + (size_t)(ii - 1) * M;
            const double *im = field.imaginary + (size_t)(ii - 1) * M;
            if (s == 1) {
                for (int j = 0; j < M; j++) sum[j] = re[j] * re[j] + im[j] * im[j];
                continue;
            }
            for (int b = 0, j = 1; b < K; b++, j += s) {
                int last_col = j + s - 1 < M ? j + s - 1 : M;
                double acc = sum[b];
                for (int jj = j; jj <= last_col; jj++)
                    acc += re[jj - 1] * re[jj - 1] + im[jj - 1] * im[jj - 1];
                sum[b] = acc;
            }
        }
        if (s > 1)
            for (int b = 0; b < K; b++) sum[b] = sum[b] / area;
    });
    out.close();

    write_field();
    return 0;
}
