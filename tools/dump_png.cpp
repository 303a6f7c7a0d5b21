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
#include <string>
#include <vector>

#include "stream/field.h"
#include "frame/frame.h"
#include "optics/grid.h"
#include "numbers/scaling.h"
#include "parallel/threads.h"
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

// A number with every digit, for the text chunks.
static std::string exact(double v) {
    char b[40];
    snprintf(b, sizeof b, "%.17g", v);
    return b;
}

int main(int argc, char **argv) {
    check_args("dump_png", argc, 1, 9, error_print, help);
    const char *path = argv[1];
    double D = 0, T = 1e-3, X = 0, Y = 0, W = INFINITY;
    bool phase = false;
    int K = 1;
    for (int a = 2; a < argc; a++) {
        std::string w = argv[a];
        if (w == "log" && a + 1 < argc && !phase) {
            D = required_double(argv[++a], error_print);
            if (!(D > 0) || std::isinf(D))
                die("dump_png: the decades D of log must be a finite number above 0\n");
        } else if (w == "phase" && D == 0) {
            phase = true;
            // T is there when the next argument starts with a number (a
            // probe that draws no warning for the next option's word).
            if (a + 1 < argc && decimal_prefix(argv[a + 1]) > 0) convert_double(argv[++a], &T);
            if (!(T >= 0 && T < 1))
                die("dump_png: the threshold T of phase must lie in [0, 1)\n");
        } else if (w == "crop" && a + 3 < argc) {
            X = required_double(argv[++a], error_print);
            Y = required_double(argv[++a], error_print);
            W = required_double(argv[++a], error_print);
            if (!(W > 0)) die("dump_png: the side W of crop must be above 0\n");
        } else if (w == "zoom" && a + 1 < argc) {
            if (!convert_int(argv[++a], &K)) usage(error_print);
            if (K < 1 || K > 64) die("dump_png: the zoom K must lie in 1 .. 64\n");
        } else {
            usage(error_print);
        }
    }

    thread_count();
    read_field();
    int N = field.number;
    double step = grid_step();
    // The columns and rows within the crop: X - W/2 <= x < X + W/2.
    auto span = [&](double centre, int *k0, int *k1) {
        *k0 = N + 1, *k1 = 0;
        for (int k = 1; k <= N; k++) {
            double c = step * grid_index(k);
            if (W == INFINITY || (c >= centre - W / 2 && c < centre + W / 2))
                *k0 = std::min(*k0, k), *k1 = std::max(*k1, k);
        }
    };
    int j0, j1, i0, i1;
    span(X, &j0, &j1);
    span(Y, &i0, &i1);
    if (j1 == 0 || i1 == 0)
        die("dump_png: the crop holds no grid point of the field\n");
    long width = (long)(j1 - j0 + 1) * K, height = (long)(i1 - i0 + 1) * K;
    if (width > 65535 || height > 65535)
        dief("dump_png: a picture of %ld x %ld pixels is too large; at most "
             "65535 on a side (crop or a smaller zoom)\n",
             width, height);

    // Intensities relative to the peak within the crop, taken on the field
    // scaled by a power of two near unit amplitude.
    int rows = i1 - i0 + 1;
    std::vector<double> row_largest(rows, 0.0), row_peak(rows, 0.0);
    for_each_row(rows, [&](int r) {
        size_t p = (size_t)(i0 + r - 2) * N + (j0 - 1);
        for (int j = j0; j <= j1; j++, p++) {
            note_component(field.real[p], &row_largest[r - 1]);
            note_component(field.imaginary[p], &row_largest[r - 1]);
        }
    });
    int e = unit_exponent(*std::max_element(row_largest.begin(), row_largest.end()));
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
    for_each_row(rows, [&](int r) {
        size_t p = (size_t)(i0 + r - 2) * N + (j0 - 1);
        for (int j = j0; j <= j1; j++, p++)
            row_peak[r - 1] = std::max(row_peak[r - 1], intensity(p));
    });
    double peak = *std::max_element(row_peak.begin(), row_peak.end());

    PngPicture pic;
    pic.width = (int)width, pic.rows = rows, pic.repeat = K;
    pic.channels = phase ? 3 : 1;
    pic.pixels_per_metre = std::isfinite(K / std::fabs(step)) ? K / std::fabs(step) : 0;
    char scale[160];
    if (phase)
        snprintf(scale, sizeof scale, "phase: red 0, green 2pi/3, blue 4pi/3; "
                 "black below %g of the peak intensity", T);
    else if (D > 0)
        snprintf(scale, sizeof scale, "intensity: log, %g decades below the peak", D);
    else
        snprintf(scale, sizeof scale, "intensity: linear, 0 to the peak");
    pic.text = {{"Software", "Velmora dump_png " VELMORA_VERSION},
                {"side", exact(field.size)},
                {"wavelength", exact(field.lambda)},
                {"pitch", exact(step / K)},
                {"scale", scale},
                {"peak", exact(std::ldexp(peak, -2 * e))},
                {"origin", exact(step * grid_index(j0)) + " " +
                               exact(step * grid_index(i0))}};

    // The pixel rows of the grid rows, made on the worker threads, top row
    // (highest index) first; each repeated K times along the row here and
    // K times down the picture by the writer.
    const double two_pi = 6.283185307179586;
    int channels = pic.channels;
    size_t stride = (size_t)width * channels;
    pic.pixels.resize(stride * rows);
    for_each_row(rows, [&](int r) {
        int i = i1 - r + 1;
        unsigned char *o = pic.pixels.data() + stride * (r - 1);
        for (int j = j0; j <= j1; j++) {
            size_t p = (size_t)(i - 1) * N + (j - 1);
            double I = intensity(p), v[3] = {0, 0, 0};
            if (phase) {
                if (peak > 0 && I > T * peak) {
                    double f = std::atan2(field.imaginary[p], field.real[p]);
                    for (int c = 0; c < 3; c++)
                        v[c] = 127.5 + 127.5 * std::cos(f - c * two_pi / 3);
                }
            } else if (peak > 0) {
                v[0] = D > 0 ? (I > 0 ? 255 * (1 + std::log10(I / peak) / D) : 0)
                             : 255 * (I / peak);
            }
            // Rounded half away from zero.
            unsigned char q[3];
            for (int c = 0; c < channels; c++)
                q[c] = (unsigned char)(int)(std::min(std::max(v[c], 0.0), 255.0) + 0.5);
            for (int k = 0; k < K; k++)
                for (int c = 0; c < channels; c++) *o++ = q[c];
        }
    });
    write_png(path, pic);

    write_field();
    return 0;
}
