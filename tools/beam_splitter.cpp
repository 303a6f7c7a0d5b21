// beam_splitter R IN OUT: a lossless beam splitter of power reflectance R.
// With E1 the field on standard input and E2 the field in the file IN
// (the same grid), it writes
//     sqrt(1 - R) E1 + i sqrt(R) E2   to standard output,
//     i sqrt(R) E1 + sqrt(1 - R) E2   to the file OUT,
// the quarter-wave phase of a reflection keeping the power of every point:
// |out1|^2 + |out2|^2 = |E1|^2 + |E2|^2. Standard output keeps the header
// of standard input, OUT that of IN. IN is read whole before OUT is made,
// so OUT may name IN; OUT is complete and closed before standard output
// receives anything.
#include <cmath>
#include <cstdio>

#include "stream/field.h"
#include "machine/memory.h"
#include "stream/field_file.h"
#include "frame/frame.h"
#include "tables/textout.h"
#include "parallel/threads.h"

static void error_print() {
    fputs("\nbeam_splitter mixes two beams in a lossless beam splitter of "
          "power reflectance R\n",
          stderr);
    fputs("\nUSAGE: beam_splitter R IN OUT < F1 > F2, where R is the power "
          "reflectance from 0 to 1,\nIN the file of the second input beam, "
          "OUT the file of the second output beam;\nF2 = sqrt(1-R) F1 + i "
          "sqrt(R) IN, OUT = i sqrt(R) F1 + sqrt(1-R) IN\n\n",
          stderr);
}

static const FieldMessages out_messages = {{
    "beam_splitter Error while writing FIELD.number\n",
    "beam_splitter Error while writing FIELD.size\n",
    "beam_splitter Error while writing FIELD.lambda\n",
    "beam_splitter Error while writing FIELD.int1\n",
    "beam_splitter Error while writing FIELD.int2\n",
    "beam_splitter Error while writing FIELD.int3\n",
    "beam_splitter Error while writing FIELD.double1\n",
    "beam_splitter Error while writing FIELD.double2\n",
    "beam_splitter Error while writing FIELD.double3\n",
    "beam_splitter Error while writing FIELD.real\n",
    "beam_splitter Error while writing FIELD.imaginary\n",
}};

int main(int argc, char **argv) {
    check_args("beam_splitter", argc, 3, 3, error_print);
    double R = required_double(argv[1], error_print);
    const char *in_name = argv[2], *out_name = argv[3];
    if (!(R >= 0 && R <= 1))
        die("beam_splitter: the reflectance R must lie between 0 and 1\n");
    double t = std::sqrt(1 - R), r = std::sqrt(R);

    read_field();
    FieldFile in;
    field_file_open(in, "beam_splitter", in_name);
    FIELD other;
    field_file_matching_header(in, other);
    size_t count = field_points(field.number);
    other.real = grid_alloc(count);
    other.imaginary = grid_alloc(count);
    if (!other.real || !other.imaginary)
        dief("beam_splitter: no memory to hold the field in %s\n", in_name);
    field_file_value_pairs(in, count,
                           [&](const double *re, const double *im,
                               size_t first, size_t n) {
                               for (size_t k = 0; k < n; k++) {
                                   other.real[first + k] = re[k];
                                   other.imaginary[first + k] = im[k];
                               }
                           });
    field_file_close(in);

    int N = field.number;
    for_each_row(N, [&](int i) {
        size_t p0 = (size_t)(i - 1) * N;
        for (size_t p = p0; p < p0 + N; p++) {
            double a1 = field.real[p], b1 = field.imaginary[p];
            double a2 = other.real[p], b2 = other.imaginary[p];
            field.real[p] = t * a1 - r * b2;
            field.imaginary[p] = t * b1 + r * a2;
            other.real[p] = t * a2 - r * b1;
            other.imaginary[p] = t * b2 + r * a1;
        }
    });

    // OUT is complete under its name, or not there, before the rest goes on.
    OutputFile file(out_name);
    write_record(file.fd(), other, out_messages);
    file.finish();
    grid_free(other.real, count);
    grid_free(other.imaginary, count);
    write_field();
    return 0;
}
