// Scaled Fresnel propagation: a quadratic phase, advance over Z/M, and the
// grid scaled by M.
#include "fft/scaled_fresnel.h"

#include <cmath>

#include "fft/propagate.h"
#include "optics/phase.h"
#include "stream/field.h"

ScaledRange scaled_fresnel_range(double Z) {
    double band = std::fabs(Z) * field.lambda * field.number /
                  (field.size * field.size);
    double centre = 1 - Z * field.double1;
    return ScaledRange{centre - band, centre + band};
}

void scaled_fresnel(double Z, double M, int threads) {
    if (Z == 0) return;
    double c = (1 - M) / Z;
    double e = field.double1 - c;
    if (e != 0) {
        double turns_per_area = -e / (2 * field.lambda);
        require_finite_curvature(turns_per_area);
        quadratic_phase(turns_per_area);
    }
    advance_and_divide(Z / M, M, threads);
    field.size = M * field.size;
    double d = c / M;
    field.double1 = d == 0 ? 0 : d;
}
