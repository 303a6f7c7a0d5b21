// dump_wavefront F [N]: writes the phase of the field at the corner points of
// the blocks of the plotting grid into the text file F, in the table layout
// of dump_power, and passes the field on unchanged. On a thinned grid, points
// darker than a thousandth of the brightest point sampled are written as 0.
#include <cmath>
#include <cstdio>

#include "frame/frame.h"
#include "numbers/scaling.h"
#include "parallel/threads.h"
#include "stream/field.h"
#include "tables/plotgrid.h"
#include "tables/table_write.h"
#include "tables/textout.h"

static void error_print() {
    fputs("\ndump_wavefront writes phase of the field  into file F\n\n",
          stderr);
    fputs("USAGE: dump_wavefront F [N], where F is the filename,\n\n"
          "optional parameter N is the number of points in the grid, \n"
          "N=64 if omitted in command line\n\n",
          stderr);
    fputs("The phase can be plotted with gnuplot splot command\n\n", stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "dump_wavefront F [N]\n"
    "Writes the phase on an N x N plotting grid into the table F (for\n"
    "gnuplot's splot, and for wavefront_mask); the field passes on unchanged.\n"
    "\n"
    "  F      output table (file, text; phases in radians; replaced)\n"
    "  N      points of the plotting grid per side (integer; default 64)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

// Phase of the amplitude x + iy from the imaginary part y and the real part
// x: the two-argument arc tangent, and on the imaginary axis 1.570796327
// (y >= 0) or 4.712388981 (y < 0).
static double phase(double y, double x) {
    if (x != 0) return atan2(y, x);
    if (y >= 0) return 1.570796327;
    return 4.712388981;
}

// Points darker than a thousandth of the brightest point sampled. The
// intensities are those of the field scaled by 2^k, which for fields far
// from unit amplitude keeps their squares from overflowing or vanishing;
// within that range k is 0 and they are the field's own.
struct Threshold {
    int k = 0;
    double level = 0;
    double intensity(double re, double im) const {
        if (k) re = ldexp(re, k), im = ldexp(im, k);
        return re * re + im * im;
    }
    bool passes(double re, double im) const {
        return intensity(re, im) > level;
    }
};

// The threshold from the block origins, every s-th point of every s-th row.
static Threshold reference(int M, int s) {
    Threshold t;
    double largest = 0;
    for (int i = 1; i <= M; i += s)
        for (int j = 1; j <= M; j += s) {
            size_t p = (size_t)(i - 1) * M + (j - 1);
            note_component(field.real[p], &largest);
            note_component(field.imaginary[p], &largest);
        }
    if (!plain_amplitude(largest)) t.k = unit_exponent(largest);
    double I_max = 0;
    for (int i = 1; i <= M; i += s)
        for (int j = 1; j <= M; j += s) {
            size_t p = (size_t)(i - 1) * M + (j - 1);
            double I = t.intensity(field.real[p], field.imaginary[p]);
            if (I > I_max) I_max = I;
        }
    t.level = I_max / 1000;
    return t;
}

int main(int argc, char **argv) {
    check_args("dump_wavefront", argc, 1, 2, error_print, help);
    int N = plot_points_arg(argc > 2 ? argv[2] : nullptr, 64, error_print);

    read_field();
    int M = field.number;
    PlotGrid g = plot_grid(M, N);
    int s = g.step, K = g.values();

    Threshold bright;
    if (s > 1) bright = reference(M, s);

    TextOut out(argv[1]);
    // Row r of the table is grid row 1 + r * s; the rows are computed on
    // several threads and written in order.
    table_rows(out, K, K, thread_count(), [&](int r, double *row) {
        int i = 1 + r * s;
        const double *re = field.real + (size_t)(i - 1) * M;
        const double *im = field.imaginary + (size_t)(i - 1) * M;
        for (int b = 0, j = 0; b < K; b++, j += s) {
            if (s > 1 && !bright.passes(re[j], im[j]))
                row[b] = 0;
            else
                row[b] = phase(im[j], re[j]);
        }
    });
    out.close();

    write_field();
    return 0;
}
