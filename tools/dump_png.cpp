// dump_png F [log D | phase [T]] [crop X Y W] [zoom K]: draws the field as
// a PNG picture in the file F, one pixel per grid point (K x K with zoom),
// and passes the field on unchanged. The intensity in grey, bright white,
// linear from 0 to the peak or logarithmic over D decades below it; or the
// phase in a cyclic colour map, points below T (0.001) of the peak
// intensity black. crop keeps the points within the square of side W
// centred at (X, Y). Row index i grows upwards, column index j to the
// right. The pitch is in the pHYs chunk (pixels per unit length, the unit
// taken as the metre), side, wavelength, pitch and scale in text chunks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "stream/field.h"
#include "stream/survey.h"
#include "frame/frame.h"
#include "optics/grid.h"
#include "numbers/scaling.h"
#include "parallel/threads.h"
#include "png/picture.h"
#include "png/png_file.h"

static void error_print() {
    fputs("\ndump_png writes the intensity or the phase into the PNG file F\n",
          stderr);
    fputs("\nUSAGE: dump_png F [log D | phase [T]] [crop X Y W] [zoom K], "
          "where F is the output filename,\nlog D: intensity over D decades "
          "below the peak (linear if omitted),\nphase: the phase in colours, "
          "black below T of the peak intensity (T=0.001),\ncrop X Y W: the "
          "square of side W centred at X, Y [units you use],\nzoom K: K x K "
          "pixels per grid point (K=1)\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "dump_png F [log D | phase [T]] [crop X Y W] [zoom K]\n"
    "Draws the intensity (grey, linear or over D decades) or the phase (a\n"
    "cyclic colour map) as a PNG picture into the file F, one pixel per grid\n"
    "point; the field passes on unchanged.\n"
    "\n"
    "  F           output picture (file, PNG; replaced)\n"
    "  log D       intensity over D decades below the peak (decades; default linear)\n"
    "  phase T     the phase, black below T of the peak intensity (fraction; default\n"
    "              0.001)\n"
    "  crop X Y W  the square of side W centred at (X, Y) (length)\n"
    "  zoom K      K x K pixels per grid point (integer; default 1)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("dump_png", argc, 1, 9, error_print, help);
    PictureOptions o = picture_options(argc, argv, error_print);
    double D = o.decades, T = o.threshold;
    bool phase = o.phase;
    int K = o.zoom;

    thread_count();
    // A crop looks at its own points only, after the read.
    FieldSurvey survey;
    if (o.side == INFINITY)
        survey = read_field_surveyed();
    else
        read_field();
    int N = field.number;
    double step = grid_step();
    PictureCrop crop = picture_crop(o);
    int i0 = crop.i0, i1 = crop.i1, j0 = crop.j0, j1 = crop.j1;
    long width = (long)(j1 - j0 + 1) * K;

    int rows = i1 - i0 + 1;
    PictureScale scale = picture_scale(crop, o.side == INFINITY ? &survey : nullptr);
    double peak = scale.peak, two_e = scale.two_e;
    bool by_product = scale.by_product;
    int e = scale.e;

    PngPicture pic;
    pic.width = (int)width, pic.rows = rows, pic.repeat = K;
    pic.channels = phase ? 3 : 1;
    pic.pixels_per_metre = std::isfinite(K / std::fabs(step)) ? K / std::fabs(step) : 0;
    pic.text = picture_text(o, std::ldexp(peak, -2 * e), step * grid_index(j0),
                            step * grid_index(i0));

    // The pixel rows of the grid rows, made on the worker threads by the
    // writer as it needs them, top row (highest index) first; each repeated
    // K times along the row here and K times down the picture by the
    // writer.
    int channels = pic.channels;
    LogGrey log_table(peak, D);  // no table for D = 0
    // One loop per kind of picture, each point's value as in intensity();
    // what the loop reads held in locals (a byte written may alias memory).
    auto pixels = [&](int r, unsigned char *out, auto level) {
        const int zoom = K, ch = channels, first = j0, last = j1;
        const bool product = by_product;
        const double two = two_e, *re = field.real, *im = field.imaginary;
        unsigned char q[3] = {0, 0, 0};
        size_t p = (size_t)(i1 - 1 - r) * N + (first - 1);
        for (int j = first; j <= last; j++, p++) {
            double I;
            if (product) {
                double a = re[p] * two, b = im[p] * two;
                I = a * a + b * b;
                I = std::isfinite(I) ? I : 0.0;
            } else {
                I = scale.intensity(p);
            }
            level(I, p, q);
            if (zoom == 1 && ch == 1) {
                *out++ = q[0];
                continue;
            }
            for (int k = 0; k < zoom; k++)
                for (int c = 0; c < ch; c++) *out++ = q[c];
        }
    };
    const double top = peak, dark = T * peak;
    const LogGrey::Lookup grey = log_table.lookup();
    write_png(o.path, pic, [&](int r, unsigned char *out) {
        if (!(top > 0))
            pixels(r, out, [](double, size_t, unsigned char *q) { q[0] = q[1] = q[2] = 0; });
        else if (phase)
            pixels(r, out, [dark, re = field.real, im = field.imaginary](double I, size_t p,
                                                                          unsigned char *q) {
                q[0] = q[1] = q[2] = 0;
                if (I > dark) phase_colour(re[p], im[p], q);
            });
        else if (D > 0)
            pixels(r, out, [grey](double I, size_t, unsigned char *q) { q[0] = grey(I); });
        else
            pixels(r, out, [top](double I, size_t, unsigned char *q) { q[0] = linear_grey(I, top); });
    });

    write_field();
    return 0;
}
