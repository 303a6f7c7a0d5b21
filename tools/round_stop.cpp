// round_stop R [DX DY]: an opaque disc of radius R centred at (DX, DY);
// points inside the circle or on its edge are set to zero.
#include <cstdio>

#include "frame/frame.h"
#include "optics/aperture.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nround_stop filters the field through nontransparent circular screen of radius R\n",
          stderr);
    fputs("\nUSAGE: round_stop R [DX DY], where R is the radius \nof the screen in [units you use],\nDx and DY are zhe shifts of the screen center\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "round_stop R [DX DY]\n"
    "Circular screen: sets to zero every point within R of the centre\n"
    "(DX, DY), edge included; the points outside pass unchanged.\n"
    "\n"
    "  R      radius of the screen (length)\n"
    "  DX DY  shift of the centre along x and y (length; default 0 0)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("round_stop", argc, 1, 3, error_print, help);
    Circle shape(argc, argv, error_print);

    read_field();
    block_points(shape.DX, shape.DY,
                 [&](double x, double y) { return shape.inside(x, y); });
    write_field();
    return 0;
}
