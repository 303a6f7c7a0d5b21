// box_stop X [Y DX DY Angle]: an opaque rectangular plate of sides X and Y,
// shifted by (DX, DY) and then turned by Angle degrees about its own centre;
// points inside or on an edge are set to zero.
#include <cstdio>

#include "frame/frame.h"
#include "optics/aperture.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nbox_stop filters the field through a square screen \n", stderr);
    fputs("\nUSAGE: box_stop X [Y DX DY Angle], where X and Y are \nthe sides of the  screen in [units you use],\nDX and DY are the shifts of the aperure center\nAngle is the rotation of the screen in degrees of arc\nThe screen is first shifted, then roatated\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "box_stop X [Y DX DY Angle]\n"
    "Rectangular screen: sets to zero every point inside a rectangle of\n"
    "sides X and Y or on its edge, first shifted by (DX, DY), then turned.\n"
    "\n"
    "  X      side along x (length)\n"
    "  Y      side along y (length; default X)\n"
    "  DX DY  shift of the centre along x and y (length; default 0 0)\n"
    "  Angle  turn about the rectangle's centre (degrees; default 0)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("box_stop", argc, 1, 5, error_print, help);
    Box shape(argc, argv, error_print);

    read_field();
    block_points(shape.DX, shape.DY,
                 [&](double x, double y) { return shape.inside(x, y); });
    write_field();
    return 0;
}
