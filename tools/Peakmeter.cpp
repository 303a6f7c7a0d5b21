// Peakmeter y: the peak-intensity ratio of the field, |sum of amplitudes|^2
// over (sum of moduli)^2, printed on standard error when the argument holds
// a "y"; the field passes on unchanged.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "numbers/scaling.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nPeakmeter: prints the Peakmeter ratio to the stderr\n \n",
          stderr);
    fputs("\nUSAGE: Peakmeter y, y prevents arrival of this message\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "Peakmeter y\n"
    "Computes the peak-intensity ratio |sum E|^2/(sum |E|)^2 of the field, the\n"
    "on-axis Strehl ratio of the field taken as a pupil, and passes the field\n"
    "on unchanged; it prints the ratio on standard error when the argument\n"
    "contains the letter y.\n"
    "\n"
    "  y      a word; one that holds the letter y prints the ratio (text)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

// The three sums over all points of the field scaled by 2^k: the moduli,
// the real parts and the imaginary parts; and the largest component.
struct Sums {
    double A = 0, Sr = 0, Si = 0, largest = 0;
};

static Sums sums(int k) {
    size_t n = field_points(field.number);
    Sums s;
    for (size_t p = 0; p < n; p++) {
        double re = field.real[p], im = field.imaginary[p];
        if (k) re = ldexp(re, k), im = ldexp(im, k);
        s.A += sqrt(re * re + im * im);
        s.Sr += re;
        s.Si += im;
        note_component(re, &s.largest);
        note_component(im, &s.largest);
    }
    return s;
}

int main(int argc, char **argv) {
    check_args("Peakmeter", argc, 1, 1, error_print, help);

    read_field();
    Sums s = sums(0);
    // The ratio of intensities is that of any copy scaled by a power of two;
    // far from unit amplitude it is taken on the copy near it.
    if (!plain_amplitude(s.largest) && unit_exponent(s.largest) != 0)
        s = sums(unit_exponent(s.largest));
    double P = s.Sr * s.Sr + s.Si * s.Si;
    if (s.A == 0) die("Peakmeter: Zero beam power, program terminated\n");
    if (strstr(argv[1], "y"))
        fprintf(stderr, "Peakmeter: ratio= %e\n", P / s.A / s.A);

    write_field();
    return 0;
}
