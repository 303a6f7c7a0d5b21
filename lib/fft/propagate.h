// Free-space propagation of `field` by the FFT method: the centring sign
// pattern, the forward transform, the Fresnel transfer function of the
// distance, the inverse transform and the sign pattern again.
#ifndef VELMORA_PROPAGATE_H
#define VELMORA_PROPAGATE_H

// Propagates `field` over Z in place, on its own grid; only the values
// change. Ends the run with one line for a grid that has no defined
// spatial frequencies (size 0 or not finite, lambda not finite, N not a
// size the transforms take, fft3_dimension_ok) or whose transfer phase
// overflows. The work is shared by `threads` threads (1: the calling
// thread alone); the result is the same bit for bit for every count.
//
// A probe, when given, is called once between the transfer function and the
// inverse transform, with the spectrum in `field`: frequency 0 at the grid
// centre, each value times a transfer factor of modulus 1, so that the
// intensities are those of the field's own spectrum. It must not change
// the values.
struct SpectrumProbe {
    void (*look)(void *context) = nullptr;
    void *context = nullptr;
};

void advance(double Z, int threads = 1, SpectrumProbe probe = {});

// advance, then every value divided by M (value / M, as a separate step
// would do it, folded into the last pass).
void advance_and_divide(double Z, double M, int threads = 1,
                        SpectrumProbe probe = {});

// The same result bit for bit, computed as written: one pass per step and
// fft3_line_by_line for the transforms.
void advance_line_by_line(double Z, SpectrumProbe probe = {});

// A transfer function that depends on a point only through its distances
// a = |i - c - 1| and b = |j - c - 1| from the centre index (c = N/2) and
// is symmetric in the two: factor(context, a, b, cs) stores the factor of
// those points, cs[0] + i cs[1]. It is called once or twice for each pair
// a <= b, from the worker threads at once (it must only read its context).
// The centre point keeps its value.
typedef void (*TransferFactor)(const void *context, int a, int b, double *cs);

// The propagation of advance with another transfer function: the centring
// sign pattern, the forward transform, the factors, the inverse transform
// and the signs again, in the passes of advance; with a divisor, every
// value is then divided by it. Only the grid dimension is checked (one of
// the sizes the transforms take, fft3_dimension_ok); the result is the
// same bit for bit for every thread count.
void propagate_with(TransferFactor factor, const void *context,
                    int threads = 1, const double *divisor = nullptr,
                    SpectrumProbe probe = {});

#endif
