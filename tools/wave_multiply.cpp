// wave_multiply F: multiplies the field point by point by the complex
// values of the field stored in F (a mask made as a field):
// (a + ib)(c + id) = (ac - bd) + i(ad + bc), with a + ib the value on
// standard input and c + id that of F at the same point. F must have the
// same grid dimension and size; its other header words are not used, and
// the output header is that of standard input. F is read in blocks, never
// held whole.
#include <cstdio>

#include "frame/frame.h"
#include "parallel/file_parts.h"
#include "stream/field.h"
#include "stream/field_file.h"

static void error_print() {
    fputs("\nwave_multiply multiplies the field by the complex values of the "
          "field in a file F\n",
          stderr);
    fputs("\nUSAGE: wave_multiply F < F1, where F is the mask field and F1 "
          "the input field,\nboth with the same grid dimension and size\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "wave_multiply F\n"
    "Multiplies the field point by point by the complex values of the field\n"
    "in the file F (a mask made as a field, of the same grid).\n"
    "\n"
    "  F      the mask field (file, field stream)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("wave_multiply", argc, 1, 1, error_print, help);
    const char *name = argv[1];

    read_field();
    FieldFile F;
    field_file_open(F, "wave_multiply", name);
    FIELD header;
    field_file_matching_grid(F, header);

    size_t count = field_points(field.number);
    auto multiply = [](const double *c, const double *d, size_t first, size_t n) {
        double *re = field.real + first, *im = field.imaginary + first;
        for (size_t k = 0; k < n; k++) {
            double a = re[k], b = im[k];
            re[k] = a * c[k] - b * d[k];
            im[k] = a * d[k] + b * c[k];
        }
    };
    // A regular file that holds both arrays is read on the threads, each
    // its own part; anything else in blocks on this thread.
    size_t bytes = count * sizeof(double);
    PairsRead how = PAIRS_NOT_READ;
    if (regular_file_holding(F.fd, F.position + 2 * bytes))
        how = read_pairs_on_threads(F.fd, F.position, F.position + bytes, count,
                                    multiply);
    if (how == PAIRS_NOT_READ)
        field_file_value_pairs(F, count, multiply);
    if (how == PAIRS_FAILED) {
        // Read again for the reason, which ends the run.
        field_file_value_pairs(F, count, [](const double *, const double *, size_t, size_t) {});
        dief("wave_multiply: cannot read %s\n", name);
    }
    field_file_close(F);
    write_field();
    return 0;
}
