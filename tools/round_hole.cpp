// round_hole R [DX DY]: an opaque plane with a circular opening of radius R
// centred at (DX, DY); points outside the circle are set to zero, points on
// its edge pass.
#include <cstdio>

#include "frame/frame.h"
#include "optics/aperture.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nround_hole filters the field through a circular aperture of radius R\n",
          stderr);
    fputs("\nUSAGE: round_hole R [DX DY], where R is the radius \nof the aperture in [units you use],\nDx and DY are zhe shifts of the aperture center\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "round_hole R [DX DY]\n"
    "Circular aperture: sets to zero every point farther than R from the\n"
    "centre (DX, DY); the points inside and on the edge pass unchanged.\n"
    "\n"
    "  R      radius of the opening (length)\n"
    "  DX DY  shift of the centre along x and y (length; default 0 0)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("round_hole", argc, 1, 3, error_print, help);
    Circle shape(argc, argv, error_print);

    read_field();
    block_points(shape.DX, shape.DY,
                 [&](double x, double y) { return shape.outside(x, y); });
    write_field();
    return 0;
}
