// wave_merge F: superposes two beams coherently, adding the complex
// amplitudes of the field stored in F to those of the field on standard
// input. Both must share grid dimension, size, wavelength and coordinate
// system; the spare header words of the output are those of F.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "field.h"
#include "frame.h"

static void error_print() {
    fputs("\nwave_merge mixes two beams: : \n", stderr);
    fputs("\nUSAGE: wave_merge  F < F1, where F and F1 are the input "
          "filenames\n\n",
          stderr);
}

static int fd = -1;

// One header member of F, read with its own width.
static void read_member(void *into, size_t width, int member) {
    if (read_full(fd, into, width) != width)
        die(field_read_messages.member[member]);
}

// Adds F's next array, value by value in grid order, to `sum`. F is read in
// blocks of values; the record's end is never passed.
static void add_array(double *sum, size_t count, const char *message) {
    const size_t block = (size_t)1 << 17;  // values: 1 MiB
    static double *v = nullptr;
    if (!v) {
        v = (double *)malloc(block * sizeof(double));
        if (!v) die("Allocation error, wave_merge buffer\n");
    }
    for (size_t p = 0; p < count;) {
        size_t n = count - p < block ? count - p : block;
        if (read_full(fd, v, n * sizeof(double)) != n * sizeof(double))
            die(message);
        for (size_t k = 0; k < n; k++, p++) sum[p] = sum[p] + v[k];
    }
}

int main(int argc, char **argv) {
    check_args("wave_merge", argc, 1, 1, error_print);
    const char *name = argv[1];

    read_field();
    do {
        fd = open(name, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        dief("wave_merge: cannot open %s: %s\n", name, strerror(errno));

    int32_t number;
    double size, lambda, double1;
    read_member(&number, 4, 0);
    if (number != field.number)
        die("wave_merge: You can not mix grids with different dimensions!\n");
    read_member(&size, 8, 1);
    if (!(size == field.size))
        die("wave_merge: You can not mix grids with different sizes!\n");
    read_member(&lambda, 8, 2);
    if (!(lambda == field.lambda))
        die("wave_merge: You can not mix grids with different wavelengths!\n");
    read_member(&field.int1, 4, 3);
    read_member(&field.int2, 4, 4);
    read_member(&field.int3, 4, 5);
    read_member(&double1, 8, 6);
    if (!(double1 == field.double1))
        die("wave_merge: You can not mix grids originated from different "
            "coordinate systems!\n");
    read_member(&field.double2, 8, 7);
    read_member(&field.double3, 8, 8);

    size_t count = field_points(field.number);
    add_array(field.real, count,
              "Error while reading FIELD.real in wave_merge \n");
    add_array(field.imaginary, count,
              "Error while reading FIELD.imaginary in wave_merge \n");
    close(fd);
    write_field();
    return 0;
}
