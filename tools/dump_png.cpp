// dump_png F [log D | phase [T]] [crop X Y W] [zoom K]: draws the field as
// a PNG picture in the file F, one pixel per grid point (K x K with zoom),
// and passes the field on unchanged. The intensity in grey, bright white,
// linear from 0 to the peak or logarithmic over D decades below it; or the
// phase in a cyclic colour map, points below T (0.001) of the peak
// intensity black. crop keeps the points within the square of side W
// centred at (X, Y). Row index i grows upwards, column index j to the
// right. The pitch is in the pHYs chunk (pixels per unit length, the unit
// taken as the metre), side, wavelength, pitch and scale in text chunks.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <zlib.h>
#include <string>
#include <vector>

#include "stream/field.h"
#include "frame/frame.h"
#include "optics/grid.h"
#include "numbers/scaling.h"
#include "parallel/threads.h"
#include "tables/textout.h"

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

static const char *path;
static int out_fd;

static void png_fail(png_structp, png_const_charp text) {
    dief("dump_png: cannot make the picture %s: %s\n", path, text);
}
static void png_write(png_structp, png_bytep data, size_t n) {
    errno = 0;
    if (!write_full(out_fd, data, n))
        dief("dump_png: error while writing %s: %s\n", path,
             strerror(errno ? errno : EIO));
}
static void png_flush(png_structp) {}

int main(int argc, char **argv) {
    check_args("dump_png", argc, 1, 9, error_print);
    path = argv[1];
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
            if (a + 1 < argc && convert_double(argv[a + 1], &T)) a++;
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
    int j0 = N + 1, j1 = 0;
    for (int k = 1; k <= N; k++) {
        double c = step * grid_index(k);
        if (W == INFINITY || (c >= X - W / 2 && c < X + W / 2))
            j0 = std::min(j0, k), j1 = std::max(j1, k);
    }
    int i0 = N + 1, i1 = 0;
    for (int k = 1; k <= N; k++) {
        double c = step * grid_index(k);
        if (W == INFINITY || (c >= Y - W / 2 && c < Y + W / 2))
            i0 = std::min(i0, k), i1 = std::max(i1, k);
    }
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
    std::vector<double> row_largest(rows, 0.0);
    for_each_row(rows, [&](int r) {
        size_t p = (size_t)(i0 + r - 2) * N + (j0 - 1);
        for (int j = j0; j <= j1; j++, p++) {
            note_component(field.real[p], &row_largest[r - 1]);
            note_component(field.imaginary[p], &row_largest[r - 1]);
        }
    });
    double largest = 0;
    for (double v : row_largest) largest = std::max(largest, v);
    int e = unit_exponent(largest);
    // Scaling by 2^e as a product, exact as ldexp is (both round a
    // subnormal result once), where 2^e is itself a double.
    bool by_product = e >= -1000 && e <= 1000;
    double two_e = std::ldexp(1.0, by_product ? e : 0);
    auto intensity = [&](size_t p) {
        double a = field.real[p], b = field.imaginary[p];
        if (by_product)
            a *= two_e, b *= two_e;
        else
            a = std::ldexp(a, e), b = std::ldexp(b, e);
        double I = a * a + b * b;
        return std::isfinite(I) ? I : 0.0;
    };
    std::vector<double> row_peak(rows, 0.0);
    for_each_row(rows, [&](int r) {
        int i = i0 + r - 1;
        for (int j = j0; j <= j1; j++)
            row_peak[r - 1] = std::max(row_peak[r - 1], intensity((size_t)(i - 1) * N + (j - 1)));
    });
    double peak = 0;
    for (double v : row_peak) peak = std::max(peak, v);

    OutputFile file(path);
    out_fd = file.fd();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                              png_fail, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) die("dump_png: cannot get the memory to make the picture\n");
    png_set_write_fn(png, nullptr, png_write, png_flush);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8,
                 phase ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    double ppu = std::nearbyint(K / std::fabs(step));
    ppu = std::isfinite(ppu) ? std::min(std::max(ppu, 1.0), 2147483647.0) : 1;
    png_set_pHYs(png, info, (png_uint_32)ppu, (png_uint_32)ppu, PNG_RESOLUTION_METER);
    char side[40], lambda[40], pitch[40], peak_text[40], origin[90], scale[160];
    snprintf(side, sizeof side, "%.17g", field.size);
    snprintf(lambda, sizeof lambda, "%.17g", field.lambda);
    snprintf(pitch, sizeof pitch, "%.17g", step / K);
    snprintf(peak_text, sizeof peak_text, "%.17g", std::ldexp(peak, -2 * e));
    snprintf(origin, sizeof origin, "%.17g %.17g", step * grid_index(j0),
             step * grid_index(i0));
    if (phase)
        snprintf(scale, sizeof scale, "phase: red 0, green 2pi/3, blue 4pi/3; "
                 "black below %g of the peak intensity", T);
    else if (D > 0)
        snprintf(scale, sizeof scale, "intensity: log, %g decades below the peak", D);
    else
        snprintf(scale, sizeof scale, "intensity: linear, 0 to the peak");
    std::string software = "Velmora dump_png " VELMORA_VERSION;
    png_text text[7] = {};
    const char *keys[7] = {"Software", "side", "wavelength", "pitch", "scale",
                           "peak", "origin"};
    const char *values[7] = {software.c_str(), side, lambda, pitch, scale,
                             peak_text, origin};
    for (int k = 0; k < 7; k++) {
        text[k].compression = PNG_TEXT_COMPRESSION_NONE;
        text[k].key = (char *)keys[k];
        text[k].text = (char *)values[k];
    }
    png_set_text(png, info, text, 7);
    // Fast over small: one filter for every row (choosing among all five
    // costs more than the compression), zlib at its fastest level.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);

    const double two_pi = 6.283185307179586;
    int channels = phase ? 3 : 1;
    // The pixel rows of the grid rows, made on the worker threads, top row
    // (highest index) first; each grid row repeated K times on writing.
    size_t stride = (size_t)width * channels;
    std::vector<png_byte> pixels(stride * rows);
    for_each_row(rows, [&](int r) {
        int i = i1 - r + 1;
        png_byte *o = pixels.data() + stride * (r - 1);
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
            // Rounded half away from zero; NaN (none reaches here) as 0.
            png_byte q[3];
            for (int c = 0; c < channels; c++)
                q[c] = (png_byte)(int)(std::min(std::max(v[c], 0.0), 255.0) + 0.5);
            for (int k = 0; k < K; k++)
                for (int c = 0; c < channels; c++) *o++ = q[c];
        }
    });
    for (int r = 0; r < rows; r++)
        for (int k = 0; k < K; k++) png_write_row(png, pixels.data() + stride * r);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    file.finish();

    write_field();
    return 0;
}
