// dump_profiles F: writes the intensity and the phase of the field along the
// centre row (X axis) and the centre column (Y axis) into the text file F,
// five columns for gnuplot's plot, and passes the field on unchanged.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frame/frame.h"
#include "numbers/format_e.h"
#include "stream/field.h"
#include "tables/textout.h"

static void error_print() {
    fputs("\ndump_profiles  writes X and Y cross sections of intensity and "
          "phase distributions into file F\n",
          stderr);
    fputs("USAGE: dump_profiles  F, where F is the output filename,\n\n"
          "first column   :    coordinate\n\n"
          "second column  :    intensity distribution along X coordinate,\n"
          "section through the grid center \n\n"
          "third column   :    intensity distribution along Y coordinate,\n"
          "section through the grid center\n\n"
          "fourth column  :    phase distribution along X coordinate, \n"
          "section through the grid centern\n\n",
          stderr);
    fputs("    \n", stderr);
    fputs("The distributions  can be plotted with gnuplot plot command\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "dump_profiles F\n"
    "Writes the intensity and the phase along the centre row and column into\n"
    "the table F: coordinate, intensity x, intensity y, phase x, phase y, for\n"
    "gnuplot's plot; the field passes on unchanged.\n"
    "\n"
    "  F      output table (file, text; replaced)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

// Phase of re + i im in (0, 6.283185308]: the arc tangent of im/re moved into
// the quadrant, and 1.570796327 or 4.712388981 for a negligible real part.
// NaN parts give NaN.
static double phase(double re, double im) {
    if (fabs(re) < 1e-20 && im > 0) return 1.570796327;
    if (fabs(re) < 1e-20 && im <= 0) return 4.712388981;
    double q = im / re;
    double t = atan(q);
    if (re > 0 && im > 0) return t;
    if (re < 0) return t + 3.141592654;
    if (re > 0 && im <= 0) return t + 6.283185308;
    return t;
}

int main(int argc, char **argv) {
    check_args("dump_profiles", argc, 1, 1, error_print, help);

    read_field();
    int M = field.number;
    int c = M / 2 + 1;
    // The coordinate step spans the grid with M - 1 intervals; a grid of one
    // point has the single coordinate 0.
    double d = M > 1 ? field.size / (M - 1) : 0;

    double *int1 = (double *)calloc((size_t)M, sizeof(double));
    if (!int1) die("Allocation error in dump_profiles , int1\n");
    double *pha1 = (double *)calloc((size_t)M, sizeof(double));
    if (!pha1) die("Allocation error in dump_profiles , pha1\n");
    for (int k = 1; k <= M; k++) {
        size_t p = (size_t)(c - 1) * M + (k - 1);
        double re = field.real[p], im = field.imaginary[p];
        int1[k - 1] = re * re + im * im;
        pha1[k - 1] = phase(re, im);
    }

    TextOut out(argv[1]);
    for (int k = 1; k <= M; k++) {
        size_t p = (size_t)(k - 1) * M + (c - 1);
        double re = field.real[p], im = field.imaginary[p];
        double values[5] = {d * (k - M / 2 - 1), int1[k - 1], re * re + im * im,
                            pha1[k - 1], phase(re, im)};
        char *q = out.room(5 * (FORMAT_E_MAX + 1) + 1);
        for (double v : values) {
            *q++ = ' ';
            q += format_e(v, q);
        }
        *q++ = '\n';
        out.commit(q);
    }
    out.close();
    free(int1);
    free(pha1);

    write_field();
    return 0;
}
