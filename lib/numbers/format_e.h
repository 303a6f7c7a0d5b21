// The "%e" form of a double, character for character as the C library's
// printf writes it (precision 6: one digit, a point, six digits, e, sign and
// at least two exponent digits), without going through printf.
#ifndef VELMORA_FORMAT_E_H
#define VELMORA_FORMAT_E_H

#include <cstddef>

// Longest text format_e writes: "-1.234567e-308" and the like.
constexpr int FORMAT_E_MAX = 16;

// Writes the "%e" text of v at buf (no terminating NUL) and returns its
// length. The digits are those of the exact binary value rounded to seven
// significant digits, ties to even; -0 keeps its sign, infinities are "inf"
// and "-inf", NaNs "nan" and "-nan" after their sign bit.
int format_e(double v, char *buf);

// Writes count lines "%e\n" of the values at out; returns the end of the
// text (at most count * (FORMAT_E_MAX + 1) bytes).
char *format_e_lines(const double *values, size_t count, char *out);

#endif
