// far_advance Z [SIDE]: propagates the field over the distance Z by the
// Fresnel integral onto a grid that grows with the beam. Without SIDE: in
// the far field (where the quadratic phase of the distance is sampled on
// the grid) by one transform onto the grid of step lambda |Z|/size, nearer
// onto the side that holds every spatial frequency of the grid after the
// distance; with SIDE onto that side. The output is in spherical
// coordinates, its curvature in double1 (to_plane applies it); the input
// may be in either.
#include <cmath>
#include <cstdio>

#include "fft/fft.h"
#include "fft/scaled_fresnel.h"
#include "frame/frame.h"
#include "optics/phase.h"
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

int main(int argc, char **argv) {
    check_args("far_advance", argc, 1, 2, error_print);
    double Z = required_double(argv[1], error_print);
    double side = argc > 2 ? required_double(argv[2], error_print) : 0;
    if (argc > 2 && !(side > 0))
        die("far_advance: SIDE must be a number above 0\n");
    int threads = thread_count();

    read_field();
    fft3_check_dimension();
    require_lens_grid();
    if (field.size == 0)
        die("far_advance: the grid size FIELD.size must not be 0\n");
    if (!std::isfinite(field.double1))
        die("far_advance: the curvature FIELD.double1 must be a finite "
            "number\n");
    ScaledRange range = scaled_fresnel_range(Z);
    if (!std::isfinite(range.lo) || !std::isfinite(range.hi))
        die("far_advance: the distance is too large for this grid\n");
    // One transform where its phase is sampled and its side is the one
    // asked for.
    bool far = Z != 0 && fresnel_transform_sampled(Z);
    double far_side = fresnel_transform_side(Z);
    if (far && (side == 0 || std::fabs(side - far_side) <= 1e-9 * far_side)) {
        fresnel_transform(Z, threads);
        write_field();
        return 0;
    }
    double from = std::fabs(field.size) * std::fmax(range.lo, 0);
    double to = std::fabs(field.size) * range.hi;
    if (!(range.hi > 0))
        die("far_advance: the beam passes a focus within this distance: go "
            "to the focus first (Z = 1/FIELD.double1), then on\n");
    double M = side > 0 ? side / std::fabs(field.size) : range.hi;
    // A side copied from the range as printed (ten digits) may lie a
    // little beyond it; the phase is then sampled to within 1e-9.
    if (M < range.lo * (1 - 1e-9) || M > range.hi * (1 + 1e-9)) {
        if (far)
            dief("far_advance: a side of %.10g is outside %.10g to %.10g, "
                 "the sides this grid reaches at distance %.10g, and is not "
                 "%.10g, that of the far field\n",
                 side, from, to, Z, far_side);
        dief("far_advance: a side of %.10g is outside %.10g to %.10g, the "
             "sides this grid reaches at distance %.10g\n",
             side, from, to, Z);
    }
    scaled_fresnel(Z, M, threads);
    write_field();
    return 0;
}
