// absorber K: multiplies the intensity at every grid point by K, so both
// parts of the amplitude by sqrt(K); the phase is untouched.
#include <cmath>
#include <cstdio>

#include "frame/frame.h"
#include "parallel/threads.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nabsorber filters the field through intensity attenuator R\n",
          stderr);
    fputs("\nUSAGE: absorberr K, where K is the coefficient \nof attenuation "
          "or amplification (must be positive)\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "absorber K\n"
    "Multiplies the intensity at every point by K; the phase is untouched.\n"
    "\n"
    "  K      intensity factor, 0 or above: 0 opaque, 1 clear (no unit)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("absorber", argc, 1, 1, error_print, help);
    double K = required_double(argv[1], error_print);
    if (K < 0) die("absorber: the coefficient K must not be negative\n");
    double f = sqrt(K);

    read_field();
    // A factor of exactly 1 is the identity: the values pass bit for bit,
    // signalling NaNs included, which a multiplication would quieten.
    int N = field.number;
    if (f != 1)
        for_each_row(N, [&](int i) {
            for (int j = 1; j <= N; j++) {
                size_t p = (size_t)(i - 1) * N + (j - 1);
                field.real[p] = f * field.real[p];
                field.imaginary[p] = f * field.imaginary[p];
            }
        });
    write_field();
    return 0;
}
