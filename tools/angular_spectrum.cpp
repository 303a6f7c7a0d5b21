// angular_spectrum Z: propagates the field over the distance Z through free
// space with the exact scalar transfer function (the angular spectrum of
// plane waves), on its own grid: right at any aperture angle, where the
// Fresnel transfer function of advance holds only for paraxial light. The
// field must be in plane coordinates.
#include <cstdio>

#include "fft/angular_spectrum.h"
#include "frame/frame.h"
#include "parallel/threads.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nangular_spectrum propagates the field to distance Z [units you "
          "use]\nwith the exact transfer function of free space",
          stderr);
    fputs("\nUSAGE:  ", stderr);
    fputs("angular_spectrum Z, where  Z is the distance to propagate\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "angular_spectrum Z\n"
    "Propagates the field over the distance Z through free space with the exact\n"
    "scalar transfer function (the angular spectrum of plane waves) on its own\n"
    "grid: right at any aperture angle. Plane coordinates only.\n"
    "\n"
    "  Z      distance to propagate (length)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("angular_spectrum", argc, 1, 1, error_print, help);
    double Z = required_double(argv[1], error_print);
    int threads = idle_thread_count();

    read_field();
    // +0 and -0 both mean plane coordinates; anything else, NaN included,
    // is a spherical one.
    if (!(field.double1 == 0))
        die("angular_spectrum: the field is in spherical coordinates "
            "(FIELD.double1 is not 0): take it to plane coordinates with "
            "to_plane first\n");
    angular_spectrum(Z, threads);
    write_field();
    return 0;
}
