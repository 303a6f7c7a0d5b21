// wave_source N SIZE LAMBDA [W]: starts a pipeline with a field of N x N
// points on a grid of side SIZE at wavelength LAMBDA, in plane coordinates:
// a plane wave of amplitude 1, or with W the Gaussian beam
// exp(-(x^2 + y^2) / W^2) of waist radius W centred on the grid.
#include <cmath>
#include <cstdio>

#include "frame/frame.h"
#include "optics/grid.h"
#include "optics/phase.h"
#include "parallel/threads.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nwave_source writes a plane wave or a Gaussian beam of waist W\n",
          stderr);
    fputs("\nUSAGE: wave_source N SIZE LAMBDA [W], where N is the grid "
          "dimension,\nSIZE the side of the grid and LAMBDA the wavelength "
          "in [units you use],\nW the waist radius of a Gaussian beam "
          "(a plane wave if omitted)\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "wave_source N SIZE LAMBDA [W]\n"
    "Writes a plane wave of amplitude 1, or a Gaussian beam of waist radius W\n"
    "at its waist, to start a pipeline.\n"
    "\n"
    "  N       grid points along each side, 1 or above (integer; a power of two for\n"
    "          the propagators)\n"
    "  SIZE    side of the grid (length)\n"
    "  LAMBDA  wavelength (length)\n"
    "  W       waist radius of the Gaussian beam (length; without it a plane wave)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads nothing and writes a field on standard output.\n";

int main(int argc, char **argv) {
    check_args("wave_source", argc, 3, 4, error_print, help);
    int N = 0;
    double SIZE = 0, LAMBDA = 0, W = 0;
    if (!convert_int(argv[1], &N)) usage(error_print);
    SIZE = required_double(argv[2], error_print);
    LAMBDA = required_double(argv[3], error_print);
    bool gaussian = argc > 4;
    if (gaussian) W = required_double(argv[4], error_print);
    if (N < 1) die("wave_source: the grid dimension N must be at least 1\n");
    if (!(SIZE > 0)) die("wave_source: the grid size SIZE must be above 0\n");
    if (!(LAMBDA > 0))
        die("wave_source: the wavelength LAMBDA must be above 0\n");
    if (gaussian && !(W > 0))
        die("wave_source: the waist radius W must be above 0\n");

    newfield(N, SIZE, LAMBDA, 0, 0, 0, 0.0, 0.0, 0.0);
    double step = grid_step();
    // The beam is centred on the grid: one exponential for the four points
    // at (+-x, +-y).
    if (gaussian && for_each_mirrored_point<double>(
                        0, 0,
                        [&](double x, double y, double *v) {
                            double u = x / W, w = y / W;
                            *v = exp(-(u * u + w * w));
                        },
                        [](size_t p, double v, int, int, int) { field.real[p] = v; })) {
        write_field();
        return 0;
    }
    for_each_row(N, [&](int i) {
        double y = step * grid_index(i);
        for (int j = 1; j <= N; j++) {
            double x = step * grid_index(j);
            size_t p = (size_t)(i - 1) * N + (j - 1);
            // In units of W, so that no square underflows to 0/0 or
            // overflows to inf/inf at lengths far from 1.
            double u = x / W, v = y / W;
            field.real[p] = gaussian ? exp(-(u * u + v * v)) : 1.0;
        }
    });
    write_field();
    return 0;
}
