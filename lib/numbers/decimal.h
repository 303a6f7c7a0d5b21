// Decimal numbers in the toolbox's grammar: an optional sign, digits with
// an optional decimal point (".5" and "5." count), and an optional exponent;
// no "inf", no "nan", no hexadecimal. Every value is the nearest double (or
// float), as strtod (strtof) gives it.
#ifndef VELMORA_DECIMAL_H
#define VELMORA_DECIMAL_H

#include <cstddef>

// Converts the longest decimal prefix of [s, end) (no leading white space)
// into *value; returns the length of the prefix, 0 when nothing converts
// (then *value is left alone). An overflow gives an infinite value, an
// underflow zero or the nearest subnormal, as strtod does.
size_t parse_decimal(const char *s, const char *end, double *value);
// The same into the nearest single-precision number, as strtof.
size_t parse_decimal(const char *s, const char *end, float *value);

#endif
