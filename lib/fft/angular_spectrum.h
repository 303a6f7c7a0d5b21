// Free-space propagation of `field` by the angular spectrum: the exact
// scalar transfer function of free space, band-limited where its phase is
// undersampled on the grid, with evanescent components damped.
#ifndef VELMORA_ANGULAR_SPECTRUM_H
#define VELMORA_ANGULAR_SPECTRUM_H

// Propagates `field` over Z in place, on its own grid. With p, q the
// spatial frequencies of advance and rho^2 = p^2 + q^2, each component is
// multiplied by
//   exp(i 2 pi Z (sqrt(1/lambda^2 - rho^2) - 1/lambda))   rho < 1/lambda,
//   exp(-2 pi |Z| sqrt(rho^2 - 1/lambda^2)) exp(-i 2 pi Z/lambda)  beyond,
// the phase in turns formed as -Z rho^2 / (sqrt(1/lambda^2 - rho^2) +
// 1/lambda), free of cancellation. A propagating component whose phase
// changes by more than half a turn from one frequency sample to the next,
// 2 |Z| max(|p|, |q|) > size sqrt(1/lambda^2 - rho^2) (it would land more
// than half the grid side away), is set to 0. Z = 0 leaves every value as
// it is. Ends the run with one line for a grid without defined spatial
// frequencies (size 0 or not finite, lambda not a finite number above 0,
// N not a size the transforms take) or a phase beyond the range of
// doubles. The result is the same bit for bit for every thread count.
void angular_spectrum(double Z, int threads = 1);

#endif
