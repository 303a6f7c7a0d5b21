// pad N: the field on an N x N grid (N at least the field's own), with
// zeros around it: every value copied bit for bit, the centre point (index
// N/2 + 1) on the centre point, the side scaled by N / N_old so that the
// grid step stays.
#include <cmath>
#include <cstdio>

#include "stream/field.h"
#include "frame/frame.h"
#include "stream/regrid.h"
#include "parallel/threads.h"

static void error_print() {
    fputs("\npad surrounds the field with zeros on a larger grid\n", stderr);
    fputs("\nUSAGE: pad N, where N is the new grid dimension, at least the "
          "field's\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "pad N\n"
    "Puts the field on an N x N grid with zeros around it, the grid step and\n"
    "the centre point kept.\n"
    "\n"
    "  N      new grid dimension, at least the field's own (integer)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("pad", argc, 1, 1, error_print, help);
    int N = 0;
    if (!convert_int(argv[1], &N)) usage(error_print);
    if (N < 1) die("pad: the grid dimension N must be at least 1\n");
    thread_count();

    read_field();
    int n = field.number;
    if (N < n)
        dief("pad: the grid dimension N = %d is below the field's %d: crop "
             "makes a smaller grid\n",
             N, n);
    if (N == n) {  // the field as it is
        write_field();
        return 0;
    }
    double side = side_for_step(field.size, n, N);
    if (std::isfinite(field.size) && !std::isfinite(side))
        dief("pad: the side of the new grid, %d steps of %g, is beyond the "
             "range of doubles\n",
             N, field.size / n);
    FIELD old = take_new_grid(N, side);
    copy_centred(old.real, n, field.real, N);
    copy_centred(old.imaginary, n, field.imaginary, N);
    release_arrays(old);
    write_field();
    return 0;
}
