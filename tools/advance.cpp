// advance Z: propagates the field over the distance Z through free space by
// the FFT method, on its own grid. The field must be in plane coordinates.
#include <cstdio>

#include "fft/propagate.h"
#include "frame/frame.h"
#include "optics/sampling.h"
#include "parallel/threads.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nadvance propagates the field to distance Z [units you use]\n"
          "using FFT algorithm",
          stderr);
    fputs("\nUSAGE:  ", stderr);
    fputs("advance Z, where  Z is the distance to propagate\n\n", stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "advance Z\n"
    "Propagates the field over the distance Z through free space (Fresnel\n"
    "transfer function, FFT on the field's own grid; plane coordinates only).\n"
    "\n"
    "  Z      distance to propagate (length)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("advance", argc, 1, 1, error_print, help);
    double Z = required_double(argv[1], error_print);
    int threads = idle_thread_count();

    // The beam is measured for the warnings while the field is read.
    BeamRows rows;
    read_field_looking(rows.look());
    // +0 and -0 both mean plane coordinates; anything else, NaN included,
    // is a spherical one.
    if (!(field.double1 == 0))
        die("Advance can not be applied in spherical coordinates,\n"
            "use CONVERT first\n");
    // The sampling warnings come from the field before, its spectrum and
    // the field after, on standard error when the run ends well.
    PropagationCheck check(Z, "Z", &rows);
    advance(Z, threads, {PropagationCheck::look, &check});
    check.report();
    write_field();
    return 0;
}
