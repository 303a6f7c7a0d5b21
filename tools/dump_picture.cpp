// dump_picture F [N [G]]: draws the intensity of the field as an 8-bit grey
// EPS picture in the file F (drawn 256 x 256 PostScript points large, with
// one sample per block of the plotting grid), bright white, contrast
// compressed by the gamma G, and passes the field on unchanged. Grid point
// (1, 1) lies at the bottom left, rows growing upwards.
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "frame/frame.h"
#include "numbers/scaling.h"
#include "stream/field.h"
#include "tables/plotgrid.h"
#include "tables/textout.h"

static void error_print() {
    fputs("\ndump_picture writes intensity into PostScript file F\n", stderr);
    fputs("\nUSAGE: dump_picture F [N, G], where F is the output filename,\n"
          "optional parameter N is the grid size, N=128 if omitted in "
          "command line\nG is the Gamma parameter, [0.1...10], higher G "
          "gives better\ncontrast in low intensities, default G=2.0\n\n",
          stderr);
    fputs("Output file F can be printed with any postscript device\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "dump_picture F [N [G]]\n"
    "Draws the intensity as an 8-bit grey EPS picture into the file F, bright\n"
    "white, one sample per block of an N x N plotting grid; the field passes\n"
    "on unchanged.\n"
    "\n"
    "  F      output picture (file, EPS; replaced)\n"
    "  N      points of the plotting grid per side (integer; default 128)\n"
    "  G      gamma, higher brightens the faint parts (no unit; default 2)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

// The block of origin (r, j): the (s+1) x (s+1) points r..r+s, j..j+s, all
// inside the grid; the sum of their intensities over s^2, for the field
// scaled by 2^k.
static double block(int r, int j, int s, double area, int k) {
    int M = field.number;
    double sum = 0;
    for (int ii = r; ii <= r + s; ii++) {
        const double *re = field.real + (size_t)(ii - 1) * M;
        const double *im = field.imaginary + (size_t)(ii - 1) * M;
        if (k == 0)
            for (int jj = j; jj <= j + s; jj++)
                sum += re[jj - 1] * re[jj - 1] + im[jj - 1] * im[jj - 1];
        else
            for (int jj = j; jj <= j + s; jj++) {
                double x = ldexp(re[jj - 1], k), y = ldexp(im[jj - 1], k);
                sum += x * x + y * y;
            }
    }
    return sum / area;
}

// The largest component among the points of the blocks.
static double largest_component(int s) {
    int M = field.number;
    double largest = 0;
    for (int r = M - s; r > 0; r -= s)
        for (int j = 1; j <= M - s; j += s)
            for (int ii = r; ii <= r + s; ii++)
                for (int jj = j; jj <= j + s; jj++) {
                    size_t p = (size_t)(ii - 1) * M + (jj - 1);
                    note_component(field.real[p], &largest);
                    note_component(field.imaginary[p], &largest);
                }
    return largest;
}

// The brightest block value, in double precision, for the field scaled by
// 2^k; NaN blocks are passed over.
static double brightest(int s, double area, int k) {
    int M = field.number;
    double m_peak = 0;
    for (int r = M - s; r > 0; r -= s)
        for (int j = 1; j <= M - s; j += s) {
            double m = block(r, j, s, area, k);
            if (m > m_peak) m_peak = m;
        }
    return m_peak;
}

int main(int argc, char **argv) {
    check_args("dump_picture", argc, 1, 3, error_print, help);
    float G = 2.0f;
    int N = plot_points_arg(argc > 2 ? argv[2] : nullptr, 128, error_print);
    if (argc > 3 && !convert_float(argv[3], &G)) usage(error_print);

    read_field();
    int M = field.number;
    PlotGrid g = plot_grid(M, N);
    int s = g.step;
    // The blocks actually drawn per axis; the header declares this size, so
    // that it always matches the samples written.
    int B = g.blocks();
    double area = (double)s * s;

    TextOut out(argv[1]);
    char head[512];
    int len = snprintf(head, sizeof head,
                       "%%!PS-Adobe-2.0 EPSF-2.0\n"
                       "%%%%BoundingBox: 0 0 256 256  \n"
                       "%%%%Creator: Velmora\n"
                       "%%%%EndComments\n"
                       "%%%%EndProlog\n"
                       "\n"
                       "/origstate save def\n"
                       "20 dict begin\n"
                       "/picstr %d string def\n"
                       "256  256   scale\n"
                       "%d %d  8\n"
                       "[ %d 0 0 %d 0 %d]\n"
                       "{currentfile\n"
                       "picstr readhexstring pop}\n"
                       "image\n"
                       " ",
                       B, B, B, B, -B, B);
    out.put(head, (size_t)len);

    // The grey levels are relative to the brightest block, held in single
    // precision. A peak outside the normal single-precision numbers is taken
    // on the field scaled by the power of two 2^k that brings its largest
    // component into [1, 2): the picture is that of the scaled copy.
    int k = 0;
    double m_peak = brightest(s, area, 0);
    if (!(m_peak >= FLT_MIN && m_peak <= FLT_MAX)) {
        k = unit_exponent(largest_component(s));
        if (k != 0) m_peak = brightest(s, area, k);
    }
    // Infinite intensities keep an infinite reference (their blocks drawn
    // black, as every other); a finite peak rounds to single precision.
    float m_max = m_peak > FLT_MAX ? INFINITY : (float)m_peak;
    static const char hex[] = "0123456789abcdef";
    double exponent = 1 / (G + 0.001);
    for (int r = M - s; r > 0; r -= s)
        for (int j = 1; j <= M - s; j += s) {
            int v = 0;
            if (m_max != 0) {
                double x = 255 * pow(block(r, j, s, area, k) / m_max, exponent);
                // Levels the formula leaves outside 0..255 (a negative G, a
                // NaN in the field) are clamped, NaN to 0.
                if (x >= 255)
                    v = 255;
                else if (x > 0)
                    v = (int)x;
            }
            char *p = out.room(2);
            p[0] = hex[v >> 4];
            p[1] = hex[v & 15];
            out.commit(p + 2);
        }
    out.put("\n\nend\n\norigstate restore\n\n");
    out.put("\n\nshowpage\n");
    out.put("%%Trailer\n");
    out.close();

    write_field();
    return 0;
}
