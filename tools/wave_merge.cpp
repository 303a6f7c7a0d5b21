// wave_merge F: superposes two beams coherently, adding the complex
// amplitudes of the field stored in F to those of the field on standard
// input. Both must share grid dimension, size, wavelength and coordinate
// system; the spare header words of the output are those of F.
#include <cstdio>

#include "frame/frame.h"
#include "parallel/file_parts.h"
#include "stream/field.h"
#include "stream/field_file.h"

static void error_print() {
    fputs("\nwave_merge mixes two beams: : \n", stderr);
    fputs("\nUSAGE: wave_merge  F < F1, where F and F1 are the input "
          "filenames\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "wave_merge F\n"
    "Adds the field in the file F coherently to the field on standard input\n"
    "(both of the same grid and coordinate system).\n"
    "\n"
    "  F      the field to add (file, field stream)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("wave_merge", argc, 1, 1, error_print, help);
    const char *name = argv[1];

    read_field();
    FieldFile F;
    field_file_open(F, "wave_merge", name, &field_read_messages);
    // Each member is tested as soon as it is read.
    int32_t number;
    double size, lambda, double1;
    field_file_member(F, 0, &number);
    if (number != field.number)
        die("wave_merge: You can not mix grids with different dimensions!\n");
    field_file_member(F, 1, &size);
    if (!same_grid_size(size, field.size))
        die("wave_merge: You can not mix grids with different sizes!\n");
    field_file_member(F, 2, &lambda);
    if (!(lambda == field.lambda))
        die("wave_merge: You can not mix grids with different wavelengths!\n");
    field_file_member(F, 3, &field.int1);
    field_file_member(F, 4, &field.int2);
    field_file_member(F, 5, &field.int3);
    field_file_member(F, 6, &double1);
    if (!(double1 == field.double1))
        die("wave_merge: You can not mix grids originated from different "
            "coordinate systems!\n");
    field_file_member(F, 7, &field.double2);
    field_file_member(F, 8, &field.double3);

    // F's values, in grid order, each added to the point at its place: on
    // the threads, each its own part of both arrays, where F is a regular
    // file that holds them; else in blocks on this thread.
    size_t count = field_points(field.number);
    auto add = [](double *sum, const double *v, size_t n) {
        for (size_t k = 0; k < n; k++) sum[k] = sum[k] + v[k];
    };
    size_t bytes = count * sizeof(double);
    PairsRead how = PAIRS_NOT_READ;
    if (regular_file_holding(F.fd, F.position + 2 * bytes))
        how = read_pairs_on_threads(
            F.fd, F.position, F.position + bytes, count,
            [&](const double *a, const double *b, size_t first, size_t n) {
                add(field.real + first, a, n);
                add(field.imaginary + first, b, n);
            });
    if (how != PAIRS_READ) {
        // Read in blocks; after a failed read on the threads only for the
        // reason, which ends the run.
        bool use = how == PAIRS_NOT_READ;
        field_file_values(F, 9, count,
                          "Error while reading FIELD.real in wave_merge \n",
                          [&](const double *v, size_t first, size_t n) {
                              if (use) add(field.real + first, v, n);
                          });
        field_file_values(F, 10, count,
                          "Error while reading FIELD.imaginary in wave_merge \n",
                          [&](const double *v, size_t first, size_t n) {
                              if (use) add(field.imaginary + first, v, n);
                          });
        if (!use) dief("wave_merge: cannot read %s\n", name);
    }
    field_file_close(F);
    write_field();
    return 0;
}
