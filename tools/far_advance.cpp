// far_advance Z [SIDE]: propagates the field over the distance Z by the
// Fresnel integral onto a grid that grows with the beam. Without SIDE: in
// the far field (where the quadratic phase of the distance is sampled on
// the grid) by one transform onto the grid of step lambda |Z|/size, nearer
// onto the side that holds every spatial frequency of the grid after the
// distance; with SIDE onto that side. The output is in spherical
// coordinates, its curvature in double1 (to_plane applies it); the input
// may be in either.
#include <cstdio>

#include "fft/scaled_fresnel.h"
#include "frame/frame.h"
#include "parallel/threads.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nfar_advance propagates the field to distance Z [units you use]\n"
          "on a grid that grows with the spreading beam",
          stderr);
    fputs("\n\nUSAGE:  ", stderr);
    fputs("far_advance Z [SIDE], where  Z is the distance to propagate,\n"
          "SIDE the side of the new grid (default: the side that holds\n"
          "every spatial frequency of the grid at distance Z)\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "far_advance Z [SIDE]\n"
    "Propagates the field over Z in the Fresnel approximation onto a grid that\n"
    "grows with the beam: in the far field by one transform onto the grid of\n"
    "pitch lambda |Z|/size, nearer (or onto a given SIDE) on a scaled grid. The\n"
    "result is in spherical coordinates (to_plane takes it back).\n"
    "\n"
    "  Z      distance to propagate (length)\n"
    "  SIDE   side of the new grid (length; default: one that holds the whole beam)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("far_advance", argc, 1, 2, error_print, help);
    double Z = required_double(argv[1], error_print);
    double side = argc > 2 ? required_double(argv[2], error_print) : 0;
    if (argc > 2 && !(side > 0))
        die("far_advance: SIDE must be a number above 0\n");
    int threads = thread_count();

    read_field();
    FarRoute route = far_route(Z, side);
    far_propagate(Z, route, threads);
    write_field();
    return 0;
}
