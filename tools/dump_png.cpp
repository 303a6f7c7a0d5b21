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
#include <cstring>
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
    double peak = scale.peak;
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
    const int channels = pic.channels;
    LogGrey log_table(peak, D);  // no table for D = 0
    PictureLevels levels(scale, phase ? PictureLevels::phase : D > 0 ? PictureLevels::log
                                                                     : PictureLevels::linear,
                         peak, T * peak, log_table);
    write_png(o.path, pic, [&](int r, unsigned char *out) {
        size_t n = (size_t)(j1 - j0 + 1);
        levels.points((size_t)(i1 - 1 - r) * N + (j0 - 1), n, out);
        if (K == 1) return;
        // From the right end, so that no point is overwritten before it is
        // copied.
        if (channels == 1) {
            for (size_t j = n; j-- > 0;) memset(out + j * K, out[j], (size_t)K);
            return;
        }
        for (size_t j = n; j-- > 0;) {
            unsigned char q[3];
            for (int c = 0; c < channels; c++) q[c] = out[j * channels + c];
            unsigned char *o = out + j * K * channels;
            for (int k = 0; k < K; k++)
                for (int c = 0; c < channels; c++) *o++ = q[c];
        }
    });

    write_field();
    return 0;
}
