// Peakmeter y: the peak-intensity ratio of the field, |sum of amplitudes|^2
// over (sum of moduli)^2, printed on standard error when the argument holds
// a "y"; the field passes on unchanged.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "field.h"
#include "frame.h"

static void error_print() {
    fputs("\nPeakmeter: prints the Peakmeter ratio to the stderr\n \n",
          stderr);
    fputs("\nUSAGE: Peakmeter y, y prevents arrival of this message\n\n",
          stderr);
}

int main(int argc, char **argv) {
    check_args("Peakmeter", argc, 1, 1, error_print);

    read_field();
    int M = field.number;
    size_t n = (size_t)M * M;
    double A = 0, Sr = 0, Si = 0;
    for (size_t p = 0; p < n; p++) {
        double re = field.real[p], im = field.imaginary[p];
        A += sqrt(re * re + im * im);
        Sr += re;
        Si += im;
    }
    double P = Sr * Sr + Si * Si;
    if (A == 0) die("Peakmeter: Zero beam power, program terminated\n");
    if (strstr(argv[1], "y")) fprintf(stderr, "Peakmeter: ratio= %e\n", P / A / A);

    write_field();
    return 0;
}
