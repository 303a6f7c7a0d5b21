// Intensities of fields far from unit amplitude. A square of an amplitude
// overflows above about 1e154 and loses its digits below about 1e-154, so a
// measure built on intensities is taken on the field scaled by a power of
// two, 2^k, chosen to bring its largest component into [1, 2). Powers of two
// scale exactly, so every ratio of intensities stays that of the field, and
// a field and its scaled copies give one result.
#ifndef VELMORA_SCALING_H
#define VELMORA_SCALING_H

#include <cmath>

// Largest components for which intensities, and sums of them over any grid,
// are formed without overflow or loss of digits: such fields are measured
// as they stand.
inline bool plain_amplitude(double largest) {
    return largest >= 0x1p-256 && largest <= 0x1p256;
}

// The k for which largest * 2^k lies in [1, 2); 0 for a largest component
// of 0, infinity or NaN, where no power of two helps.
inline int unit_exponent(double largest) {
    if (!(largest > 0) || !std::isfinite(largest)) return 0;
    return -std::ilogb(largest);
}

// Running maximum of |x| over components; NaN is passed over.
inline void note_component(double x, double *largest) {
    double a = std::fabs(x);
    if (a > *largest) *largest = a;
}

#endif
