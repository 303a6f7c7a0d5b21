// focal_plane F PITCH M [DX DY]: the field in the back focal plane of an
// ideal thin lens of focal length F placed at the field, on an M x M grid
// of step PITCH centred at (DX, DY), by a matrix DFT:
//   U(u, v) = dx^2 / (i lambda F) exp(i pi (u^2 + v^2) / (lambda F))
//             sum_x sum_y f(x, y) exp(-i 2 pi (x u + y v) / (lambda F)),
// dx the input grid step. This is thin_lens F | advance F in the Fresnel
// approximation without its grid: any focal length, pitch and window.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "fft/dft_matrix.h"
#include "stream/field.h"
#include "frame/frame.h"
#include "frame/warn.h"
#include "optics/phase.h"
#include "stream/regrid.h"
#include "parallel/threads.h"

static void error_print() {
    fputs("\nfocal_plane gives the field in the back focal plane of a thin "
          "lens\nof focal length F, on a grid of its own (matrix DFT)\n",
          stderr);
    fputs("\nUSAGE: focal_plane F PITCH M [DX DY], where F is the focal "
          "length in [units you use],\nPITCH the grid step and M the grid "
          "dimension of the focal plane,\nDX and DY the shifts of its "
          "centre\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "focal_plane F PITCH M [DX DY]\n"
    "The field in the back focal plane of an ideal thin lens of focal length F,\n"
    "on an M x M grid of step PITCH centred at (DX, DY), by a matrix DFT.\n"
    "\n"
    "  F      focal length of the lens (length)\n"
    "  PITCH  grid step in the focal plane (length)\n"
    "  M      points along each side of the focal grid (integer)\n"
    "  DX DY  centre of the focal grid along x and y (length; default 0 0)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

// The kernel along one axis: output coordinate u = kk PITCH + D against
// input coordinate x = jj step, exp(i 2 pi (u^2 / (2 lambda F) - u x /
// (lambda F))).
static CMatrix axis_kernel(int M, int N, double pitch, double D,
                           double step, double lf) {
    return dft_kernel(M, N, pitch * step / lf, D * step / lf, pitch, D,
                      1 / (2 * lf));
}

int main(int argc, char **argv) {
    check_args("focal_plane", argc, 3, 5, error_print, help);
    double F = required_double(argv[1], error_print);
    double PITCH = required_double(argv[2], error_print);
    int M = 0;
    if (!convert_int(argv[3], &M)) usage(error_print);
    double DX = 0, DY = 0;
    if (argc > 4) convert_double(argv[4], &DX);
    if (argc > 5) convert_double(argv[5], &DY);
    if (F == 0)
        die("focal_plane: Lens with ZERO focal length does not exist.\n");
    if (!(PITCH > 0))
        die("focal_plane: the grid step PITCH must be above 0\n");
    if (M < 1) die("focal_plane: the grid dimension M must be at least 1\n");
    if (!std::isfinite(M * PITCH))
        die("focal_plane: the side M PITCH is beyond the range of doubles\n");
    int threads = thread_count();

    read_field();
    if (!(field.double1 == 0))
        die("focal_plane: the field is in spherical coordinates: take it "
            "back to plane coordinates with to_plane first\n");
    require_lens_grid();
    if (field.size == 0)
        die("focal_plane: the grid size FIELD.size must not be 0\n");
    double step = field.size / field.number, lf = field.lambda * F;
    double scale = step * step / lf;
    if (!std::isfinite(lf) || !std::isfinite(scale) || !std::isfinite(1 / lf))
        die("focal_plane: the lens phase 1/(lambda F) is beyond the range of "
            "doubles\n");
    // The phases at the far corner of the window, in turns: u^2 / (2 lambda
    // F) and u x / (lambda F), must be numbers.
    double u = M / 2 * PITCH + std::fmax(std::fabs(DX), std::fabs(DY));
    double x = field.number / 2 * std::fabs(step) + std::fabs(step);
    if (!std::isfinite(u * u / (2 * lf)) || !std::isfinite(u * x / lf))
        die("focal_plane: the phase at the border of the window is beyond "
            "the range of doubles\n");
    // A double keeps a phase of t turns to about t 2^-53 turns: from 2^53
    // turns on no fraction of a turn is left, and from 2^33 on the phases
    // are off by more than 2^-20 turns.
    double turns = std::fmax(std::fabs(u * u / (2 * lf)), std::fabs(u * x / lf));
    if (!(turns < 0x1p53))
        dief("focal_plane: the phase at the border of the window, %.17g turns, "
             "is beyond 2^53 turns, where a double keeps no fraction of a "
             "turn\n",
             turns);
    if (turns > 0x1p33) {
        // The window's reach from the axis that keeps the phases within
        // 2^33 turns.
        double reach = std::fmin(std::sqrt(0x1p34 * std::fabs(lf)),
                                 0x1p33 * std::fabs(lf) / x);
        warn("the phase at the border of the window, %g turns, is kept to "
             "about %g turns only: a window within %g of the axis keeps it "
             "within 2^-20 turns",
             turns, turns * 0x1p-53, reach);
    }
    // The sampled pupil's pattern repeats every lambda F / step; a window
    // wider than that holds copies of it.
    double period = std::fabs(lf / step);
    if (M * PITCH > period)
        warn("the window side M PITCH = %g is wider than the period lambda F "
             "/ step = %g of the sampled pupil's pattern, which repeats in "
             "it: a side up to %g fits",
             M * PITCH, period, period);
    FIELD pupil = take_new_grid(M, M * PITCH);
    if (!separable_fits(M, M, pupil.number, true, untouched_grid(M)))
        die("focal_plane: the matrices of the transform do not fit in "
            "memory\n");
    try {
        CMatrix R = axis_kernel(M, pupil.number, PITCH, DY, step, lf);
        CMatrix C = axis_kernel(M, pupil.number, PITCH, DX, step, lf);
        // The factor dx^2 / (i lambda F) in the row kernel.
        for (size_t p = 0; p < R.re.size(); p++) {
            double re = R.re[p], im = R.im[p];
            R.re[p] = im * scale;
            R.im[p] = -re * scale;
        }
        separable_transform(pupil.real, pupil.imaginary, pupil.number, R, C,
                            field.real, field.imaginary, threads);
    } catch (const std::bad_alloc &) {
        die("focal_plane: the matrices of the transform do not fit in "
            "memory\n");
    }
    release_arrays(pupil);
    write_field();
    return 0;
}
