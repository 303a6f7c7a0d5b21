// four1, the one-line transform: in-place radix-2 FFT of one line of
// complex points, decimation in time in the Danielson-Lanczos form. The
// array counts from 1: point k (k = 1 ... points) has its real part in
// data[2k - 1] and its imaginary part in data[2k]; data[0] is never touched.
// The twiddle factors come from a trigonometric recurrence, two sines per
// stage.
#include <cmath>
#include <utility>

#include "fft/fft.h"

void four1(double *data, int points, int direction) {
    long L = 2L * points;

    // Bit-reversal permutation.
    long b = 1;
    for (long a = 1; a < L; a += 2) {
        if (b > a) {
            std::swap(data[a], data[b]);
            std::swap(data[a + 1], data[b + 1]);
        }
        long h = L / 2;
        while (h >= 2 && b > h) {
            b -= h;
            h /= 2;
        }
        b += h;
    }

    // Butterfly stages; s is the span in doubles.
    long s = 2;
    while (L > s) {
        long step = 2 * s;
        double theta = 6.28318530717959 / (double)(direction * s);
        double t = sin(0.5 * theta);
        double alpha = -2.0 * t * t;
        double beta = sin(theta);
        double wr = 1.0, wi = 0.0;
        for (long m = 1; m < s; m += 2) {
            for (long a = m; a <= L; a += step) {
                long c = a + s;
                double yr = wr * data[c] - wi * data[c + 1];
                double yi = wr * data[c + 1] + wi * data[c];
                data[c] = data[a] - yr;
                data[c + 1] = data[a + 1] - yi;
                data[a] = data[a] + yr;
                data[a + 1] = data[a + 1] + yi;
            }
            double old = wr;
            wr = wr + (wr * alpha - wi * beta);
            wi = wi + (wi * alpha + old * beta);
        }
        s = step;
    }
}
