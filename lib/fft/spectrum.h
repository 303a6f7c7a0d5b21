// The two-dimensional spectrum of `field` for propagators of any kind, on
// every grid size the transforms take (fft3_dimension_ok): a transform
// with the grid's centre as origin, and a propagation with a transfer
// function of the caller's.
//
// On an N x N grid with c = N/2, the point of row i, column j (from 1)
// stands for the coordinates ((j - c - 1) dx, (i - c - 1) dx), and the
// value of the spectrum there for the spatial frequencies
// ((j - c - 1), (i - c - 1)) / size: the zero frequency at the centre. The
// forward transform is sum_k x_k exp(+i 2 pi k n / N) along each axis, the
// inverse the same with -i, each with one factor 1/N. The work is shared
// by `threads` threads (1: the caller alone), the result the same bit for
// bit for every count.
#ifndef VELMORA_SPECTRUM_H
#define VELMORA_SPECTRUM_H

#include <functional>

// The centred transform of `field` in place, direction +1 or -1: the sign
// pattern (-1)^(i + j) on the way in and again on the way out, so that
// coordinates and frequencies both count from the grid's centre. Ends the
// run with one line for a grid dimension that the transforms do not take.
void centred_transform(int direction, int threads = 1);

// Multiplies row i (from 1) of the spectrum: re[j - 1], im[j - 1] for
// j = 1 ... N. Called for every row once, on several threads at once for
// different rows.
typedef std::function<void(int i, double *re, double *im)> SpectrumRows;

// A propagation by a transfer function: the sign pattern and the forward
// transform (the spectrum centred as above, without the outgoing signs),
// `multiply` on every row of it, the inverse transform and the sign
// pattern again. With the Fresnel factor of advance (the centre point left
// as it is) the result is that of advance bit for bit.
void propagate_spectrum(const SpectrumRows &multiply, int threads = 1);

#endif
