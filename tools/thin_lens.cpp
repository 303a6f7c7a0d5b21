// thin_lens F [DX DY]: a thin lens of focal length F centred at (DX, DY),
// in plane coordinates: every point is multiplied by
//   exp(-i pi ((x - DX)^2 + (y - DY)^2) / (lambda F)),
// the phase that free-space propagation by `advance` brings to a focus at
// the distance F. F > 0 converges, F < 0 diverges.
#include <cstdio>

#include "frame/frame.h"
#include "optics/phase.h"
#include "optics/sampling.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nthin_lens multiplies the field by the phase of a thin lens of "
          "focal length F\n",
          stderr);
    fputs("\nUSAGE: thin_lens F [DX DY], where F is the focal length in "
          "[units you use],\nF > 0 converges, F < 0 diverges,\nDX and DY "
          "are the shifts of the lens center\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "thin_lens F [DX DY]\n"
    "Multiplies the field by the phase of a thin lens of focal length F\n"
    "centred at (DX, DY), in plane coordinates on the field's own grid.\n"
    "\n"
    "  F      focal length, above 0 converges, below 0 diverges (length)\n"
    "  DX DY  shift of the lens centre along x and y (length; default 0 0)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("thin_lens", argc, 1, 3, error_print, help);
    double F = required_double(argv[1], error_print);
    double DX = 0, DY = 0;
    if (argc > 2) convert_double(argv[2], &DX);
    if (argc > 3) convert_double(argv[3], &DY);
    if (F == 0)
        die("thin_lens: Lens with ZERO focal length does not exist.\n");

    read_field();
    if (!(field.double1 == 0))
        die("thin_lens: the field is in spherical coordinates: take it back "
            "to plane coordinates with to_plane first\n");
    require_lens_grid();
    // The phase in turns: -r^2 / (2 lambda F).
    double scale = -1 / (2 * field.lambda * F);
    require_finite_curvature(scale);
    warn_steep_lens(scale, DX, DY, "the lens");
    quadratic_phase(scale, DX, DY);
    write_field();
    return 0;
}
