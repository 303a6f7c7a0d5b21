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

int main(int argc, char **argv) {
    check_args("dump_png", argc, 1, 9, error_print);
    PictureOptions o = picture_options(argc, argv, error_print);
    double D = o.decades, T = o.threshold;
    bool phase = o.phase;
    int K = o.zoom;

    thread_count();
    read_field();
    int N = field.number;
    double step = grid_step();
    PictureCrop crop = picture_crop(o);
    int i0 = crop.i0, i1 = crop.i1, j0 = crop.j0, j1 = crop.j1;
    long width = (long)(j1 - j0 + 1) * K;

    // Intensities relative to the peak within the crop, taken on the field
    // scaled by a power of two near unit amplitude. One pass finds each
    // row's largest component and its first brightest point as it stands:
    // for a largest component within 2^-200 .. 2^200 the scaling is exact
    // for every point that can be the brightest, so the peak is that point's.
    int rows = i1 - i0 + 1;
    std::vector<double> row_largest(rows, 0.0), row_top(rows, -1.0);
    std::vector<size_t> row_best(rows, 0);
    for_each_row(rows, [&](int r) {
        size_t p = (size_t)(i0 + r - 2) * N + (j0 - 1);
        double largest = 0, top = -1;
        size_t best = p;
        for (int j = j0; j <= j1; j++, p++) {
            double a = field.real[p], b = field.imaginary[p], I = a * a + b * b;
            note_component(a, &largest);
            note_component(b, &largest);
            if (I > top && std::isfinite(I)) top = I, best = p;
        }
        row_largest[r - 1] = largest, row_top[r - 1] = top, row_best[r - 1] = best;
    });
    double largest = *std::max_element(row_largest.begin(), row_largest.end());
    int e = unit_exponent(largest);
    // Scaling by 2^e as a product, exact as ldexp is (both round a
    // subnormal result once), where 2^e is itself a double.
    bool by_product = e >= -1000 && e <= 1000;
    double two_e = std::ldexp(1.0, by_product ? e : 0);
    auto intensity = [&](size_t p) {
        double a = field.real[p], b = field.imaginary[p];
        a = by_product ? a * two_e : std::ldexp(a, e);
        b = by_product ? b * two_e : std::ldexp(b, e);
        double I = a * a + b * b;
        return std::isfinite(I) ? I : 0.0;
    };
    double peak = 0;
    if (largest >= 0x1p-200 && largest <= 0x1p200) {
        size_t r = std::max_element(row_top.begin(), row_top.end()) - row_top.begin();
        peak = intensity(row_best[r]);
    } else {
        std::vector<double> row_peak(rows, 0.0);
        for_each_row(rows, [&](int r) {
            size_t p = (size_t)(i0 + r - 2) * N + (j0 - 1);
            for (int j = j0; j <= j1; j++, p++)
                row_peak[r - 1] = std::max(row_peak[r - 1], intensity(p));
        });
        peak = *std::max_element(row_peak.begin(), row_peak.end());
    }

    PngPicture pic;
    pic.width = (int)width, pic.rows = rows, pic.repeat = K;
    pic.channels = phase ? 3 : 1;
    pic.pixels_per_metre = std::isfinite(K / std::fabs(step)) ? K / std::fabs(step) : 0;
    pic.text = picture_text(o, std::ldexp(peak, -2 * e), step * grid_index(j0),
                            step * grid_index(i0));

    // The pixel rows of the grid rows, made on the worker threads, top row
    // (highest index) first; each repeated K times along the row here and
    // K times down the picture by the writer.
    int channels = pic.channels;
    size_t stride = (size_t)width * channels;
    pic.pixels.resize(stride * rows);
    LogGrey grey(peak, D > 0 ? D : 1);
    for_each_row(rows, [&](int r) {
        int i = i1 - r + 1;
        unsigned char *o = pic.pixels.data() + stride * (r - 1), q[3] = {0, 0, 0};
        size_t p = (size_t)(i - 1) * N + (j0 - 1);
        for (int j = j0; j <= j1; j++, p++) {
            double I = intensity(p);
            if (phase) {
                q[0] = q[1] = q[2] = 0;
                if (peak > 0 && I > T * peak)
                    phase_colour(field.real[p], field.imaginary[p], q);
            } else if (!(peak > 0)) {
                q[0] = 0;
            } else {
                q[0] = D > 0 ? grey(I) : linear_grey(I, peak);
            }
            if (K == 1 && channels == 1) {
                *o++ = q[0];
                continue;
            }
            for (int k = 0; k < K; k++)
                for (int c = 0; c < channels; c++) *o++ = q[c];
        }
    });
    write_png(o.path, pic);

    write_field();
    return 0;
}
