// The intensity mask done the straightforward way, as the peer of
// power_mask in the benchmark: one fscanf("%le") per grid point.
#include <cmath>
#include <cstdio>

#include "frame/frame.h"
#include "stream/field.h"

int main(int argc, char **argv) {
    if (argc != 2) die("usage: fscanf_mask F < field > field\n");
    read_field();
    FILE *f = fopen(argv[1], "r");
    if (!f) die("fscanf_mask: cannot open the mask file\n");
    int N = field.number;
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) {
            double t;
            if (fscanf(f, "%le", &t) != 1)
                die("fscanf_mask: end of input file reached, exiting\n");
            if (t < 0) die("fscanf_mask: the transparency is negative\n");
            double s = sqrt(t);
            size_t p = (size_t)(i - 1) * N + (j - 1);
            field.real[p] = s * field.real[p];
            field.imaginary[p] = s * field.imaginary[p];
        }
    fclose(f);
    write_field();
    return 0;
}
