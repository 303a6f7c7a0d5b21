// The angular-spectrum propagator: the exact transfer function folded into
// the passes of advance through propagate_with.
#include "fft/angular_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fft/fft.h"
#include "fft/propagate.h"
#include "frame/frame.h"
#include "stream/field.h"

namespace {
struct Angular {
    double Z;
    double inv_lambda, inv_lambda2;  // 1/lambda, 1/lambda^2
    double side2;                    // size^2
    const double *pp;                // (a/size)^2, a = 0 ... N/2
    double back[2];                  // cos, sin of the phase -2 pi Z/lambda
};
}  // namespace

static const double two_pi = 6.283185307179586;

// The phase of t turns, whole turns taken off first.
static inline double turns(double t) { return two_pi * (t - std::nearbyint(t)); }

static void angular_factor(const void *context, int a, int b, double *cs) {
    const Angular &A = *(const Angular *)context;
    double rho2 = A.pp[a] + A.pp[b];
    double m2 = A.pp[std::max(a, b)];
    double g = A.inv_lambda2 - rho2;
    if (g > 0) {
        // Undersampled phase: |d(phase)/dp| = |Z| |p| / sqrt(g) turns per
        // unit of p, against half a turn per frequency step 1/size.
        if (4 * (A.Z * A.Z) * m2 > A.side2 * g) {
            cs[0] = 0;
            cs[1] = 0;
            return;
        }
        double t = -A.Z * (rho2 / (std::sqrt(g) + A.inv_lambda));
        double phi = turns(t);
        cs[0] = std::cos(phi);
        cs[1] = std::sin(phi);
        return;
    }
    // exp gives 0 below -745.2: most evanescent components of a fine grid.
    double decay = two_pi * std::fabs(A.Z) * std::sqrt(-g);
    double amplitude = decay > 746 ? 0 : std::exp(-decay);
    cs[0] = amplitude * A.back[0];
    cs[1] = amplitude * A.back[1];
}

void angular_spectrum(double Z, int threads) {
    fft3_check_dimension();
    if (!std::isfinite(field.size) || field.size == 0)
        dief("%s: the grid size FIELD.size must be finite and not 0\n",
             program_name);
    if (!(field.lambda > 0) || std::isinf(field.lambda))
        dief("%s: the wavelength FIELD.lambda must be a finite number above "
             "0\n",
             program_name);
    Angular A;
    A.Z = Z;
    A.inv_lambda = 1 / field.lambda;
    A.inv_lambda2 = A.inv_lambda * A.inv_lambda;
    // Every propagating phase lies within |Z|/lambda turns.
    if (!std::isfinite(Z) || !std::isfinite(Z * A.inv_lambda) ||
        !std::isfinite(A.inv_lambda2))
        dief("%s: the distance is too large for this grid: the transfer "
             "phase overflows\n",
             program_name);
    if (Z == 0) return;
    A.side2 = field.size * field.size;
    double back = turns(-Z * A.inv_lambda);
    A.back[0] = std::cos(back);
    A.back[1] = std::sin(back);
    int c = field.number / 2;
    double *pp = (double *)malloc(((size_t)c + 1) * sizeof(double));
    if (!pp) die("Allocation error in ff3 \n");
    for (int a = 0; a <= c; a++) {
        double p = (double)a / field.size;
        pp[a] = p * p;
    }
    A.pp = pp;
    propagate_with(angular_factor, &A, threads);
    free(pp);
}
