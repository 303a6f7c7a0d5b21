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

int main(int argc, char **argv) {
    check_args("box_stop", argc, 1, 5, error_print);
    Box shape(argc, argv, error_print);

    read_field();
    block_points(shape.DX, shape.DY,
                 [&](double x, double y) { return shape.inside(x, y); });
    write_field();
    return 0;
}
