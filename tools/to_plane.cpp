// to_plane: takes a field in spherical coordinates back to plane
// coordinates on its own grid. A field in spherical coordinates carries a
// lens of focal length 1/double1; that lens is put into the values,
//   exp(-i pi (x^2 + y^2) double1 / lambda),
// with the grid's own step size/N, and double1 becomes 0. The size and
// every other header word stay. A field in plane coordinates passes bit
// for bit.
#include <cmath>
#include <cstdio>

#include "frame/frame.h"
#include "optics/phase.h"
#include "optics/sampling.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nto_plane takes a field in spherical coordinates back to plane "
          "coordinates\n",
          stderr);
    fputs("\nUSAGE: to_plane, without arguments\n\n", stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "to_plane\n"
    "Takes a field in spherical coordinates (after focus_advance) back to\n"
    "plane coordinates on its own grid: the lens it carries goes into the values.\n"
    "\n"
    "No arguments. Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("to_plane", argc, 0, 0, error_print, help);
    (void)argv;

    read_field();
    if (field.double1 == 0) {
        write_field();
        return 0;
    }
    if (!std::isfinite(field.double1))
        die("to_plane: the coordinate-system word FIELD.double1 is not a "
            "finite number\n");
    require_lens_grid();
    // The phase in turns: -r^2 double1 / (2 lambda).
    double scale = -field.double1 / (2 * field.lambda);
    require_finite_curvature(scale);
    warn_steep_lens(scale, 0, 0, "the curvature's lens");
    quadratic_phase(scale);
    field.double1 = 0;
    write_field();
    return 0;
}
