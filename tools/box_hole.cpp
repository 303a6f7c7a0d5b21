// box_hole X [Y DX DY Angle]: an opaque plane with a rectangular opening of
// sides X and Y, shifted by (DX, DY) and then turned by Angle degrees about
// its own centre; points outside are set to zero, points on an edge pass.
#include <cstdio>

#include "frame/frame.h"
#include "optics/aperture.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nbox_hole filters the field through a square aperture \n", stderr);
    fputs("\nUSAGE: box_hole X [Y DX DY Angle], where X and Y are \nthe sides of the  aperture in [units you use],\nDX and DY are the shifts of the aperure center\nAngle is the rotation of the aperture in degrees of arc\nThe aperture is first shifted, then roatated\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "box_hole X [Y DX DY Angle]\n"
    "Rectangular aperture: sets to zero every point outside a rectangle of\n"
    "sides X and Y, first shifted by (DX, DY), then turned by Angle.\n"
    "\n"
    "  X      side along x (length)\n"
    "  Y      side along y (length; default X)\n"
    "  DX DY  shift of the centre along x and y (length; default 0 0)\n"
    "  Angle  turn about the rectangle's centre (degrees; default 0)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("box_hole", argc, 1, 5, error_print, help);
    Box shape(argc, argv, error_print);

    read_field();
    block_points(shape.DX, shape.DY,
                 [&](double x, double y) { return shape.outside(x, y); });
    write_field();
    return 0;
}
