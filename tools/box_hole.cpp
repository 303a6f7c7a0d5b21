// box_hole X [Y DX DY Angle]: an opaque plane with a rectangular opening of
// sides X and Y, shifted by (DX, DY) and then turned by Angle degrees about
// its own centre; points outside are set to zero, points on an edge pass.
#include <cmath>
#include <cstdio>

#include "field.h"
#include "frame.h"
#include "grid.h"
#include "threads.h"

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
    double X = required_double(argv[1], error_print);
    double Y = X, DX = 0, DY = 0, Angle = 0, a = 0;
    if (argc > 2) convert_double(argv[2], &Y);
    if (argc > 3) convert_double(argv[3], &DX);
    if (argc > 4) convert_double(argv[4], &DY);
    if (argc > 5) {
        convert_double(argv[5], &Angle);
        a = Angle * (-0.0174532925);  // degrees to radians, turned back
    }
    double ca = cos(a), sa = sin(a);

    read_field();
    int N = field.number;
    double step = grid_step();
    for_each_row(N, [&](int i) {
        double y = step * grid_index(i) - DY;
        for (int j = 1; j <= N; j++) {
            double x = step * grid_index(j) - DX;
            double u = x * ca - y * sa;
            double v = y * ca + x * sa;
            if (fabs(v) > Y / 2 || fabs(u) > X / 2) {
                size_t p = (size_t)(i - 1) * N + (j - 1);
                field.real[p] = 0;
                field.imaginary[p] = 0;
            }
        }
    });
    write_field();
    return 0;
}
