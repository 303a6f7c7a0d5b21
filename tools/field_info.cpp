// field_info [FILE]: reads one field and prints what is in it, one
// "name: value" line each, numbers as %.6g; without FILE the report goes to
// standard output and no field is written, with FILE the report goes into
// the file (complete before the field goes on) and the field passes on
// unchanged, so that the report can be taken inside a pipeline. The header, the power and
// the peak, the centroid and second-moment radii, the power near the border,
// the longest distance advance samples without aliasing, the count of
// values that are not finite, and the largest phase step between bright
// neighbours, with a warning line for each figure that spells trouble.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

#include "fft/fft.h"
#include "frame/frame.h"
#include "optics/grid.h"
#include "stream/field.h"
#include "tables/textout.h"

static void error_print() {
    fputs("\nfield_info prints what is in the field: grid, power, centroid, "
          "radius and sampling\n",
          stderr);
    fputs("\nUSAGE: field_info < F, where F is a field stream; the report "
          "goes to standard output,\nthe field is not passed on\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "field_info [FILE]\n"
    "Prints a report of the field, one \"name: value\" line each: grid, power,\n"
    "peak, centroid, radius, border power, sampling limits and warnings.\n"
    "\n"
    "  FILE   file for the report (file, text; replaced); with it the field passes\n"
    "         on to standard output, without it the report goes there instead\n"
    "\n"
    "Reads a field on standard input.\n";

static const double pi = 3.14159265358979323846;

static bool finite_point(size_t p) {
    return std::isfinite(field.real[p]) && std::isfinite(field.imaginary[p]);
}

// The share of the power `sum` (of the values times `scale`) near the
// border that is not a plane wave filling the grid: a single frequency
// that carries more than half the power is taken out first, since a plane
// wave is the same across the border and the propagation keeps it whole.
static double border_beyond_plane_wave(double scale, int band, double sum) {
    int N = field.number;
    size_t count = field_points(N);
    if (!fft3_dimension_ok(N)) return 1;
    double *re = field.real, *im = field.imaginary;
    // Without the memory for a copy the plane wave is not taken out: the
    // border's whole share counts.
    double *cr = new (std::nothrow) double[count];
    double *ci = new (std::nothrow) double[count];
    if (!cr || !ci) {
        delete[] cr;
        delete[] ci;
        return 1;
    }
    for (size_t p = 0; p < count; p++) {
        bool ok = finite_point(p);
        cr[p] = ok ? re[p] * scale : 0;
        ci[p] = ok ? im[p] * scale : 0;
    }
    field.real = cr, field.imaginary = ci;
    fft3(1);
    double total = 0, most = -1;
    size_t at = 0;
    for (size_t p = 0; p < count; p++) {
        double I = cr[p] * cr[p] + ci[p] * ci[p];
        total += I;
        if (I > most) most = I, at = p;
    }
    if (most > 0.5 * total) cr[at] = ci[at] = 0;
    fft3(-1);
    double edge = 0;
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++)
            if (i <= band || i > N - band || j <= band || j > N - band) {
                size_t p = (size_t)(i - 1) * N + (j - 1);
                edge += cr[p] * cr[p] + ci[p] * ci[p];
            }
    field.real = re, field.imaginary = im;
    delete[] cr;
    delete[] ci;
    return edge / sum;
}

int main(int argc, char **argv) {
    check_args("field_info", argc, 0, 1, error_print, help);
    bool passes_on = argc > 1;
    if (!passes_on) field_report_only();
    read_field();
    // With FILE the report is printed as ever, into the file that stands in
    // for standard output meanwhile.
    OutputFile *report = nullptr;
    int field_out = -1;
    if (passes_on) {
        report = new OutputFile(argv[1]);
        fflush(stdout);
        field_out = dup(1);
        if (field_out < 0 || dup2(report->fd(), 1) < 0)
            dief("field_info: cannot write the report: %s\n", strerror(errno));
    }

    int N = field.number;
    size_t count = field_points(N);
    double step = grid_step();
    printf("grid: %d\n", N);
    printf("side: %.6g\n", field.size);
    printf("step: %.6g\n", step);
    printf("wavelength: %.6g\n", field.lambda);
    if (field.double1 == 0)
        printf("coordinates: plane\n");
    else
        printf("coordinates: spherical, radius %.6g\n", 1 / field.double1);
    printf("spare: %d %d %d %.6g %.6g\n", field.int1, field.int2, field.int3,
           field.double2, field.double3);

    // Intensities are taken of the values scaled by a power of two that
    // brings the largest part near 1, so that neither squares nor sums
    // overflow or underflow; the scale comes off the power and the peak.
    size_t nonfinite = 0;
    double largest = 0;
    for (size_t p = 0; p < count; p++) {
        if (!finite_point(p)) {
            nonfinite++;
            continue;
        }
        largest = std::fmax(largest, std::fabs(field.real[p]));
        largest = std::fmax(largest, std::fabs(field.imaginary[p]));
    }
    int e = 0;
    std::frexp(largest, &e);
    // For the smallest subnormals 2^-e itself would overflow; 2^1000 brings
    // them near 2^-74, where their squares are still normal.
    if (e < -1000) e = -1000;
    double scale = std::ldexp(1.0, -e);
    auto intensity = [&](size_t p) {
        double a = field.real[p] * scale, b = field.imaginary[p] * scale;
        return a * a + b * b;
    };

    // Power, peak and centroid; coordinates in grid steps from the centre.
    double sum = 0, peak = -1, sx = 0, sy = 0, edge = 0;
    int peak_i = 0, peak_j = 0;
    int band = N / 16;
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) {
            size_t p = (size_t)(i - 1) * N + (j - 1);
            if (!finite_point(p)) continue;
            double I = intensity(p);
            sum += I;
            sx += I * grid_index(j);
            sy += I * grid_index(i);
            if (I > peak) peak = I, peak_i = i, peak_j = j;
            if (i <= band || i > N - band || j <= band || j > N - band)
                edge += I;
        }
    if (sum == 0) {
        printf("power: 0\n");
        if (nonfinite > 0) {
            printf("nonfinite: %zu\n", nonfinite);
            printf("warning: %zu points are not finite (NaN or infinite)\n",
                   nonfinite);
        }
    } else {
        double cx = sx / sum, cy = sy / sum;
        double vx = 0, vy = 0;
        for (int i = 1; i <= N; i++)
            for (int j = 1; j <= N; j++) {
                size_t p = (size_t)(i - 1) * N + (j - 1);
                if (!finite_point(p)) continue;
                double I = intensity(p);
                double dx = grid_index(j) - cx, dy = grid_index(i) - cy;
                vx += I * dx * dx;
                vy += I * dy * dy;
            }
        // The phase step, wrapped into [0, pi], that carries on: along a
        // row or a column, of three bright neighbours the smaller of the two
        // steps, the largest such over the grid. A tilt or an aliased lens
        // steps on and on; the sign flip across a dark ring of a focal or
        // Fourier plane is one step alone.
        double bright = 1e-2 * peak, phase_step = 0;
        auto step_between = [&](size_t p, size_t q) {
            if (!finite_point(p) || !finite_point(q)) return -1.0;
            if (intensity(p) < bright || intensity(q) < bright) return -1.0;
            double ar = field.real[p] * scale, ai = field.imaginary[p] * scale;
            double br = field.real[q] * scale, bi = field.imaginary[q] * scale;
            return std::fabs(std::atan2(ai * br - ar * bi, ar * br + ai * bi));
        };
        auto triple = [&](size_t p, size_t stride) {
            double d1 = step_between(p, p + stride);
            if (d1 < 0) return;
            double d2 = step_between(p + stride, p + 2 * stride);
            if (d2 < 0) return;
            phase_step = std::fmax(phase_step, std::fmin(d1, d2));
        };
        for (int i = 1; i <= N; i++)
            for (int j = 1; j <= N; j++) {
                size_t p = (size_t)(i - 1) * N + (j - 1);
                if (j + 2 <= N) triple(p, 1);
                if (i + 2 <= N) triple(p, (size_t)N);
            }
        double edge_power = edge / sum;
        double area = step * step;
        printf("power: %.6g\n", std::ldexp(sum * area, 2 * e));
        printf("peak: %.6g\n", std::ldexp(peak, 2 * e));
        printf("peak_at: %.6g %.6g\n", step * grid_index(peak_j),
               step * grid_index(peak_i));
        printf("centroid: %.6g %.6g\n", step * cx, step * cy);
        printf("radius: %.6g %.6g\n", 2 * std::fabs(step) * std::sqrt(vx / sum),
               2 * std::fabs(step) * std::sqrt(vy / sum));
        printf("edge_power: %.6g\n", edge_power);
        printf("advance_limit: %.6g\n",
               field.size * field.size / (field.lambda * N));
        printf("nonfinite: %zu\n", nonfinite);
        printf("phase_step: %.6g\n", phase_step);
        if (edge_power > 0.01 && border_beyond_plane_wave(scale, band, sum) > 0.01)
            printf("warning: edge_power above 0.01: power near the border "
                   "wraps round in advance\n");
        if (nonfinite > 0)
            printf("warning: %zu points are not finite (NaN or infinite)\n",
                   nonfinite);
        if (phase_step >= pi / 2 - 1e-9)
            printf("warning: phase_step above pi/2: fewer than four points "
                   "per wave, the phase is undersampled\n");
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        if (report) dief("field_info: error while writing %s: %s\n", argv[1], strerror(errno));
        dief("field_info: cannot write the report: %s\n", strerror(errno));
    }
    if (report) {
        if (dup2(field_out, 1) < 0)
            dief("field_info: cannot write to standard output: %s\n", strerror(errno));
        close(field_out);
        report->finish();
        delete report;
        write_field();
    }
    return 0;
}
