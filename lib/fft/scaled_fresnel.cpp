// Fresnel propagation onto a grid of another side: by one transform of the
// field times a quadratic phase, or by a quadratic phase, advance over Z/M
// and the grid scaled by M.
#include "fft/scaled_fresnel.h"

#include <cmath>
#include <cstdlib>

#include "fft/fft.h"
#include "fft/propagate.h"
#include "fft/spectrum.h"
#include "frame/frame.h"
#include "optics/grid.h"
#include "optics/phase.h"
#include "parallel/threads.h"
#include "stream/field.h"

// The phase exp(i 2 pi t (x^2 + y^2)) is the product of one factor per row
// and one per column: 2 N cosines and sines in place of N^2.
static void separable_quadratic_phase(double turns_per_area) {
    int N = field.number;
    double step = grid_step();
    double *cs = (double *)malloc(2 * (size_t)N * sizeof(double));
    if (!cs) die("Allocation error in ff3 \n");
    for (int k = 1; k <= N; k++) {
        double x = step * grid_index(k);
        double phi = turns_to_radians(x * x * turns_per_area);
        cs[2 * (k - 1)] = std::cos(phi);
        cs[2 * (k - 1) + 1] = std::sin(phi);
    }
    for_each_row(N, [&](int i) {
        double cy = cs[2 * (i - 1)], sy = cs[2 * (i - 1) + 1];
        size_t row = (size_t)(i - 1) * N;
        for (int j = 0; j < N; j++) {
            double cx = cs[2 * j], sx = cs[2 * j + 1];
            turn_point(row + j, cx * cy - sx * sy, cx * sy + sx * cy);
        }
    });
    free(cs);
}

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
        separable_quadratic_phase(turns_per_area);
    }
    advance_and_divide(Z / M, M, threads);
    field.size = M * field.size;
    double d = c / M;
    field.double1 = d == 0 ? 0 : d;
}

double fresnel_transform_side(double Z) {
    return std::fabs(Z) * field.lambda * field.number / std::fabs(field.size);
}

bool fresnel_transform_sampled(double Z) {
    double chirp = 1 / Z - field.double1;
    return std::fabs(chirp) * field.size * field.size <=
           field.lambda * field.number;
}

void fresnel_transform(double Z, int threads) {
    int N = field.number;
    double step = grid_step();
    double chirp = 1 / Z - field.double1;
    if (chirp != 0) {
        double turns_per_area = chirp / (2 * field.lambda);
        require_finite_curvature(turns_per_area);
        separable_quadratic_phase(turns_per_area);
    }
    // exp(-i 2 pi x1 x2 / (lambda Z)) with x1 = k step and x2 = m step2,
    // step2 = lambda |Z| / (N |step|): the transform's direction is minus
    // the sign of Z step.
    int direction = (Z > 0) == (step > 0) ? -1 : 1;
    centred_transform(direction, threads);
    // The transform carries 1/N; the integral step^2/(i lambda Z) in all:
    // times -i s, s = step^2 N / (lambda Z).
    double s = step * step * N / (field.lambda * Z);
    for_each_row(N, [&](int i) {
        size_t row = (size_t)(i - 1) * N;
        for (int j = 0; j < N; j++) {
            double re = field.real[row + j], im = field.imaginary[row + j];
            field.real[row + j] = s * im;
            field.imaginary[row + j] = -s * re;
        }
    });
    field.size = fresnel_transform_side(Z);
    field.double1 = -1 / Z;
}

FarRoute far_route(double Z, double side) {
    fft3_check_dimension();
    require_lens_grid();
    if (field.size == 0)
        dief("%s: the grid size FIELD.size must not be 0\n", program_name);
    if (!std::isfinite(field.double1))
        dief("%s: the curvature FIELD.double1 must be a finite number\n",
             program_name);
    ScaledRange range = scaled_fresnel_range(Z);
    if (!std::isfinite(range.lo) || !std::isfinite(range.hi))
        dief("%s: the distance is too large for this grid\n", program_name);
    // One transform where its phase is sampled and its side is the one
    // asked for.
    bool far = Z != 0 && fresnel_transform_sampled(Z);
    double far_side = fresnel_transform_side(Z);
    if (far && (side == 0 || std::fabs(side - far_side) <= 1e-9 * far_side))
        return FarRoute{true, far_side / std::fabs(field.size), far_side};
    if (!(range.hi > 0))
        dief("%s: the beam passes a focus within this distance: go to the "
             "focus first (Z = 1/FIELD.double1), then on\n",
             program_name);
    double from = std::fabs(field.size) * std::fmax(range.lo, 0);
    double to = std::fabs(field.size) * range.hi;
    double M = side > 0 ? side / std::fabs(field.size) : range.hi;
    // A side copied from the range as printed (ten digits) may lie a
    // little beyond it; the phase is then sampled to within 1e-9.
    if (M < range.lo * (1 - 1e-9) || M > range.hi * (1 + 1e-9)) {
        if (far)
            dief("%s: a side of %.10g is outside %.10g to %.10g, the sides "
                 "this grid reaches at distance %.10g, and is not %.10g, "
                 "that of the far field\n",
                 program_name, side, from, to, Z, far_side);
        dief("%s: a side of %.10g is outside %.10g to %.10g, the sides this "
             "grid reaches at distance %.10g\n",
             program_name, side, from, to, Z);
    }
    return FarRoute{false, M, M * std::fabs(field.size)};
}

void far_propagate(double Z, const FarRoute &route, int threads) {
    if (route.transform)
        fresnel_transform(Z, threads);
    else
        scaled_fresnel(Z, route.M, threads);
}

