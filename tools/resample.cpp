// resample M SIDE [DX DY]: the field on an M x M grid of side SIDE centred
// at (DX, DY), by band-limited (trigonometric) interpolation: the field's
// spectrum on its own grid, p = -N/2 ... N/2 cycles per side (the Nyquist
// term split evenly between its two signs), summed at every new point.
// Where the new grid is coarser than the field's, the spectrum is cut to
// the new grid's band first, so the new samples do not alias. New points
// that fall on old ones take their values bit for bit; points outside the
// field's grid are 0.
#include <cmath>
#include <cstdio>
#include <new>

#include "fft/dft_matrix.h"
#include "stream/field.h"
#include "frame/frame.h"
#include "stream/regrid.h"
#include "parallel/threads.h"

static void error_print() {
    fputs("\nresample interpolates the field onto a new grid, band-limited\n",
          stderr);
    fputs("\nUSAGE: resample M SIDE [DX DY], where M is the new grid "
          "dimension,\nSIDE its side in [units you use], DX and DY the "
          "shifts of its centre\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "resample M SIDE [DX DY]\n"
    "Puts the field on an M x M grid of side SIDE centred at (DX, DY), by\n"
    "band-limited interpolation (the spectrum cut to a coarser grid's band).\n"
    "\n"
    "  M      new grid dimension (integer)\n"
    "  SIDE   side of the new grid (length)\n"
    "  DX DY  centre of the new grid along x and y (length; default 0 0)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("resample", argc, 2, 4, error_print, help);
    int M = 0;
    if (!convert_int(argv[1], &M)) usage(error_print);
    double SIDE = required_double(argv[2], error_print);
    double DX = 0, DY = 0;
    if (argc > 3) convert_double(argv[3], &DX);
    if (argc > 4) convert_double(argv[4], &DY);
    if (M < 1) die("resample: the grid dimension M must be at least 1\n");
    if (!(SIDE > 0)) die("resample: the grid side SIDE must be above 0\n");
    int threads = thread_count();

    read_field();
    int N = field.number;
    if (!(field.size > 0) || std::isinf(field.size))
        die("resample: the grid size FIELD.size must be a finite number "
            "above 0\n");
    // In steps of the field's grid: the new step r, the shifts, and the
    // band of the new grid, M/2 cycles per SIDE, in cycles per field side.
    double step = field.size / N, r = SIDE / M / step;
    double band = field.size / (2 * (SIDE / M));
    if (!std::isfinite(r) || !std::isfinite(DX / step) ||
        !std::isfinite(DY / step) || !(r > 0))
        die("resample: the new grid is beyond the range of doubles in steps "
            "of the field's grid\n");
    FIELD old = take_new_grid(M, SIDE);
    if (!separable_fits(M, M, N, false, untouched_grid(M)))
        die("resample: the matrices of the interpolation do not fit in "
            "memory\n");
    try {
        CMatrix R = interpolation_kernel(M, N, r, DY / step, band);
        CMatrix C = interpolation_kernel(M, N, r, DX / step, band);
        // New points on old ones copy their values, bit for bit.
        if (!separable_copy(old.real, old.imaginary, N, R, C, field.real,
                            field.imaginary))
            separable_transform(old.real, old.imaginary, N, R, C, field.real,
                                field.imaginary, threads);
    } catch (const std::bad_alloc &) {
        die("resample: the matrices of the interpolation do not fit in "
            "memory\n");
    }
    release_arrays(old);
    write_field();
    return 0;
}
