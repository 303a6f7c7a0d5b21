// crop N: the central N x N points of the field (N at most the field's own
// dimension): every value copied bit for bit, the centre point (index
// N/2 + 1) on the centre point, the side scaled by N / N_old so that the
// grid step stays.
#include <cstdio>

#include "stream/field.h"
#include "frame/frame.h"
#include "stream/regrid.h"
#include "parallel/threads.h"

static void error_print() {
    fputs("\ncrop keeps the central part of the field on a smaller grid\n",
          stderr);
    fputs("\nUSAGE: crop N, where N is the new grid dimension, at most the "
          "field's\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "crop N\n"
    "Keeps the central N x N points of the field, the grid step and the centre\n"
    "point kept.\n"
    "\n"
    "  N      new grid dimension, at most the field's own (integer)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("crop", argc, 1, 1, error_print, help);
    int N = 0;
    if (!convert_int(argv[1], &N)) usage(error_print);
    if (N < 1) die("crop: the grid dimension N must be at least 1\n");
    thread_count();

    read_field();
    int n = field.number;
    if (N > n)
        dief("crop: the grid dimension N = %d is above the field's %d: pad "
             "makes a larger grid\n",
             N, n);
    if (N == n) {  // the field as it is
        write_field();
        return 0;
    }
    FIELD old = take_new_grid(N, side_for_step(field.size, n, N));
    copy_centred(old.real, n, field.real, N);
    copy_centred(old.imaginary, n, field.imaginary, N);
    release_arrays(old);
    write_field();
    return 0;
}
