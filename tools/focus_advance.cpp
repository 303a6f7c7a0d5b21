// focus_advance F Z: a thin lens of focal length F followed by propagation
// over Z, in a coordinate system that follows the beam. The lens is
// combined with the curvature the field carries (1/double1) into F'; the
// field is propagated over Z' = Z/M on its grid, and the grid is then
// scaled by M = (F' - Z)/F', the values divided by M.
#include <cmath>
#include <cstdio>

#include "fft/propagate.h"
#include "frame/frame.h"
#include "optics/sampling.h"
#include "parallel/threads.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nfocus_advance propagates the field to distance Z [units you use]\n"
          "in VARIABLE COORDINATE  system",
          stderr);
    fputs("\n\nUSAGE:  ", stderr);
    fputs("focus_advance F Z, where  F is the focal lenght of the input lens,\n"
          "Z is the distance to propagate\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "focus_advance F Z\n"
    "Passes the field through a thin lens of focal length F, then propagates\n"
    "it over Z on a grid that shrinks or grows with the beam; the result is in\n"
    "spherical coordinates (to_plane takes it back).\n"
    "\n"
    "  F      focal length of the lens, above 0 converges (length)\n"
    "  Z      distance to propagate behind the lens (length)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("focus_advance", argc, 2, 2, error_print, help);
    double F = required_double(argv[1], error_print);
    double Z = required_double(argv[2], error_print);
    if (!std::isfinite(F) || !std::isfinite(Z))
        die("focus_advance: F and Z must be finite numbers\n");
    if (F == 0)
        die("focus_advance: Lens with ZERO focal length does not exist.\n");
    int threads = idle_thread_count();

    // The beam is measured for the warnings while the field is read.
    BeamRows rows;
    read_field_looking(rows.look());
    if (field.lambda == 0)
        die("focus_advance: the wavelength FIELD.lambda must not be 0\n");
    // The curvature of the coordinate system: 1/double1 is the focal length
    // of the lens the field carries, which an infinity or a NaN does not give.
    if (!std::isfinite(field.double1))
        die("focus_advance: the curvature FIELD.double1 must be a finite "
            "number\n");
    double R_inf = ((1e7 * field.size) * field.size) / field.lambda;
    double R = field.double1 == 0 ? R_inf : 1 / field.double1;
    double sum = R + F;
    double Fc = sum == 0 ? R_inf : R * F / sum;
    if (Z == Fc)
        die("focus_advance: Z equals the combined focal length of lens and "
            "field: the grid would shrink to a point\n");
    // Near the focus the grid shrinks with the beam: a side below one
    // wavelength holds nothing paraxial, and the values would grow without
    // bound. The focal plane itself is reached in plane coordinates.
    double M = (Fc - Z) / Fc;
    if (std::fabs(M * field.size) < std::fabs(field.lambda))
        die("focus_advance: at this distance the grid would shrink below one "
            "wavelength: reach the focal plane with thin_lens F | advance Z\n");
    double Ze = (-Z * Fc) / (Z - Fc);
    // A curvature, wavelength or distance at the range's end overflows the
    // scale: a grid side or a distance that is no number propagates nothing.
    if (!std::isfinite(M * field.size))
        die("focus_advance: the scaled grid side M * FIELD.size is not a "
            "finite number\n");
    if (!std::isfinite(Ze))
        die("focus_advance: the propagation distance in the scaled "
            "coordinates is not a finite number\n");
    // The propagation over Z' on the incoming grid is checked as advance
    // checks its own.
    PropagationCheck check(Ze, "Z'", &rows);
    advance_and_divide(Ze, M, threads, {PropagationCheck::look, &check});
    check.report(M);

    field.size = M * field.size;
    field.double1 = -1 / (Z - Fc);
    write_field();
    return 0;
}
