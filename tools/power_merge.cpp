// power_merge F: adds two beams incoherently. The output's amplitude is
// sqrt(|E1|^2 + |E2|^2) with phase 0, E1 the field on standard input and E2
// the field in the file F at the same point: an intensity carried as a
// field, for sums of wavelengths, modes or sources on one physical grid.
// The two must share grid dimension, size and coordinate system, not the
// wavelength (the output keeps that of standard input); the spare header
// words of the output are those of F, as wave_merge leaves them. F is read
// in blocks, never held whole.
#include <atomic>
#include <cmath>
#include <cstdio>

#include "stream/field.h"
#include "stream/field_file.h"
#include "frame/frame.h"
#include "parallel/file_parts.h"

static void error_print() {
    fputs("\npower_merge adds the intensities of two beams\n", stderr);
    fputs("\nUSAGE: power_merge F < F1, where F and F1 are the input "
          "filenames;\nthe output amplitude is sqrt(|F1|^2 + |F|^2), its "
          "phase 0\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "power_merge F\n"
    "Adds the field in the file F incoherently to the field on standard input:\n"
    "the amplitude sqrt(|E1|^2 + |E2|^2), phase 0.\n"
    "\n"
    "  F      the field to add (file, field stream)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

static const char beyond_message[] =
    "power_merge: the amplitude sqrt(|F1|^2 + |F|^2) at point %zu "
    "of the grid is beyond the range of doubles\n";

int main(int argc, char **argv) {
    check_args("power_merge", argc, 1, 1, error_print, help);
    const char *name = argv[1];

    read_field();
    FieldFile F;
    field_file_open(F, "power_merge", name);
    FIELD header;
    field_file_matching_header(F, header, true);
    field.int1 = header.int1, field.int2 = header.int2, field.int3 = header.int3;
    field.double2 = header.double2, field.double3 = header.double3;

    // The square root of the sum of squares where that sum is a normal
    // number well within range; elsewhere (squares that would overflow or
    // lose digits below the normal numbers, NaN, infinities) hypot, which
    // neither overflows nor underflows.
    size_t count = field_points(field.number);
    // The first point (from 0) whose finite amplitudes add up beyond the
    // doubles, count where none does: no amplitude to write there.
    std::atomic<size_t> beyond(count);
    auto merge = [&](const double *c, const double *d, size_t first, size_t n) {
        double *re = field.real + first, *im = field.imaginary + first;
        for (size_t k = 0; k < n; k++) {
            double a = re[k], b = im[k];
            double s = a * a + b * b + c[k] * c[k] + d[k] * d[k];
            re[k] = s > 1e-290 && s < 1e290
                        ? std::sqrt(s)
                        : std::hypot(std::hypot(a, b), std::hypot(c[k], d[k]));
            im[k] = 0;
            if (std::isinf(re[k]) && std::isfinite(a) && std::isfinite(b) &&
                std::isfinite(c[k]) && std::isfinite(d[k])) {
                size_t at = first + k, was = beyond;
                while (at < was && !beyond.compare_exchange_weak(was, at)) {
                }
                return;
            }
        }
    };
    // A regular file that holds both arrays is read on the threads, each
    // its own part; anything else in blocks on this thread, which stops at
    // the first point beyond the doubles.
    size_t bytes = count * sizeof(double);
    PairsRead how = PAIRS_NOT_READ;
    if (regular_file_holding(F.fd, F.position + 2 * bytes))
        how = read_pairs_on_threads(F.fd, F.position, F.position + bytes, count, merge);
    if (how == PAIRS_NOT_READ)
        field_file_value_pairs(F, count, [&](const double *c, const double *d,
                                             size_t first, size_t n) {
            merge(c, d, first, n);
            if (beyond < count) dief(beyond_message, (size_t)beyond + 1);
        });
    if (how == PAIRS_FAILED) {
        // Read again for the reason, which ends the run.
        field_file_value_pairs(F, count, [](const double *, const double *, size_t, size_t) {});
        dief("power_merge: cannot read %s\n", name);
    }
    if (beyond < count) dief(beyond_message, (size_t)beyond + 1);
    field_file_close(F);
    write_field();
    return 0;
}
