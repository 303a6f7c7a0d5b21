// wave_divide F [A]: divides the beam in two of the same shape. The fraction
// A of the intensity (0.5 if omitted) goes into the file F as a field
// stream, the rest, 1 - A, to standard output. F is complete and closed
// before standard output receives anything.
#include <cmath>
#include <cstdio>

#include "frame/frame.h"
#include "parallel/threads.h"
#include "stream/field.h"
#include "tables/textout.h"

static void error_print() {
    fputs("\nsplit  splits the beam on  two: \n", stderr);
    fputs("\nUSAGE: wave_divide F [A], where F is the output filename,\n"
          "optional parameter A is the splitting coefficient, A=0.5 if "
          "omitted\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "wave_divide F [A]\n"
    "Divides the beam in two of the same shape: the fraction A of the\n"
    "intensity goes into the file F, the rest on to standard output.\n"
    "\n"
    "  F      file for the divided-off beam (file, field stream; replaced)\n"
    "  A      fraction of the intensity sent into F, 0 to 1 (default 0.5)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

// The messages of the file part, member by member.
static const FieldMessages divide_write_messages = {{
    "wave_divide Error while writing FIELD.number\n",
    "wave_divide Error while writing FIELD.size\n",
    "wave_divide Error while writing FIELD.lambda\n",
    "Error while writing FIELD.int1\n",
    "Error while writing FIELD.int2\n",
    "Error while writing FIELD.int3\n",
    "Error while writing FIELD.double1\n",
    "Error while writing FIELD.double2\n",
    "Error while writing FIELD.double3\n",
    "wave_divide Error while writing FIELD.real\n",
    "wave_divide Error while writing FIELD.imaginary\n",
}};

int main(int argc, char **argv) {
    check_args("wave_divide", argc, 1, 2, error_print, help);
    const char *name = argv[1];
    double A = 0.5;
    if (argc > 2 && !convert_double(argv[2], &A)) usage(error_print);
    // No intensity at all in F would leave nothing to scale the rest from.
    if (A == 0) A = 1e-6;
    if (A < 0 || A > 1)
        die("wave_divide: the splitting coefficient A must lie between 0 "
            "and 1\n");
    double t = sqrt(A);
    double r = sqrt(1 - A) / t;

    read_field();
    int N = field.number;
    for_each_row(N, [&](int i) {
        for (int j = 1; j <= N; j++) {
            size_t p = (size_t)(i - 1) * N + (j - 1);
            field.real[p] = t * field.real[p];
            field.imaginary[p] = t * field.imaginary[p];
        }
    });

    // F is complete under its name, or not there, before the rest goes on.
    OutputFile file(name);
    write_record(file.fd(), field, divide_write_messages);
    file.finish();

    for_each_row(N, [&](int i) {
        for (int j = 1; j <= N; j++) {
            size_t p = (size_t)(i - 1) * N + (j - 1);
            field.real[p] = r * field.real[p];
            field.imaginary[p] = r * field.imaginary[p];
        }
    });
    write_field();
    return 0;
}
