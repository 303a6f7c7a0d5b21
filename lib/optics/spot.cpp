#include "optics/spot.h"

#include <algorithm>
#include <cmath>

#include "stream/field.h"
#include "optics/grid.h"
#include "numbers/scaling.h"
#include "parallel/threads.h"

Spot::Spot(size_t *nonfinite, int *scale_exponent) : N_(field.number) {
    size_t n = field_points(N_);
    double largest = 0;
    *nonfinite = 0;
    for (size_t p = 0; p < n; p++) {
        double a = field.real[p], b = field.imaginary[p];
        if (!std::isfinite(a) || !std::isfinite(b)) {
            ++*nonfinite;
            continue;
        }
        note_component(a, &largest);
        note_component(b, &largest);
    }
    int k = unit_exponent(largest);
    *scale_exponent = -k;
    I_.resize(n);
    for_each_row(N_, [&](int i) {
        for (size_t p = (size_t)(i - 1) * N_; p < (size_t)i * N_; p++) {
            double a = std::ldexp(field.real[p], k), b = std::ldexp(field.imaginary[p], k);
            I_[p] = std::isfinite(a) && std::isfinite(b) ? a * a + b * b : 0;
        }
    });
    for (size_t p = 0; p < n; p++) total_ += I_[p];
}

void Spot::peak(double *value, double *x, double *y) const {
    int pi = 1, pj = 1;
    double top = -1;
    for (int i = 1; i <= N_; i++)
        for (int j = 1; j <= N_; j++)
            if (at(i, j) > top) top = at(i, j), pi = i, pj = j;
    double l0 = std::log(top), gain = 0;
    // Offset and gain of the parabola through three logarithms.
    auto fit = [&](double a, double b, double *offset) {
        *offset = 0;
        if (!(a > 0) || !(b > 0)) return;
        double la = std::log(a), lb = std::log(b), d = la - 2 * l0 + lb;
        if (!(d < 0)) return;
        *offset = (la - lb) / (2 * d);
        gain -= (la - lb) * (la - lb) / (8 * d);
    };
    double dx = 0, dy = 0;
    if (pj > 1 && pj < N_) fit(at(pi, pj - 1), at(pi, pj + 1), &dx);
    if (pi > 1 && pi < N_) fit(at(pi - 1, pj), at(pi + 1, pj), &dy);
    *value = std::exp(l0 + gain);
    *x = grid_index(pj) + dx;
    *y = grid_index(pi) + dy;
}

// The cubic through v[0..3] at -1, 0, 1, 2, at t.
static double cubic(const double *v, double t) {
    double a = t + 1, b = t, c = t - 1, d = t - 2;
    return -v[0] * b * c * d / 6 + v[1] * a * c * d / 2 - v[2] * a * b * d / 2 +
           v[3] * a * b * c / 6;
}

double Spot::fwhm(double value, double x, double y, bool along_x) const {
    int c = N_ / 2 + 1;  // index of coordinate 0
    // The cut along the line: index k (1..N) of the axis along it, the
    // line's place across it at coordinate `across`.
    double across = along_x ? y : x, along = along_x ? x : y;
    auto sample = [&](int k) {
        double u = across + c;  // index units
        int k1 = (int)std::floor(u);
        double v[4];
        for (int m = 0; m < 4; m++) {
            int q = std::min(std::max(k1 - 1 + m, 1), N_);
            v[m] = along_x ? at(q, k) : at(k, q);
        }
        return cubic(v, u - k1);
    };
    auto line = [&](double u) {
        int k1 = (int)std::floor(u);
        double v[4];
        for (int m = 0; m < 4; m++)
            v[m] = sample(std::min(std::max(k1 - 1 + m, 1), N_));
        return cubic(v, u - k1);
    };
    double half = value / 2, u0 = along + c;
    double ends[2];
    for (int side = 0; side < 2; side++) {
        int dir = side ? 1 : -1;
        int k = (int)std::lround(u0);
        while (k >= 1 && k <= N_ && sample(k) >= half) k += dir;
        if (k < 1 || k > N_) return NAN;
        // Between k - dir (at or above half) and k (below).
        double a = k - dir, b = k;
        for (int it = 0; it < 60; it++) {
            double m = (a + b) / 2;
            (line(m) >= half ? a : b) = m;
        }
        ends[side] = (a + b) / 2;
    }
    return ends[1] - ends[0];
}

void Spot::centre(double x, double y) {
    cx_ = x, cy_ = y;
    // The farthest corner of square (i, j): |d| + 1/2 on each axis.
    double far = std::hypot(N_ + 1.0, N_ + 1.0);
    size_t bins = (size_t)std::ceil(far / bin_) + 2;
    // Fixed bands of rows, each with its own histogram, summed in order:
    // the same sums for every thread count.
    const int band = 64;
    int bands = (N_ + band - 1) / band;
    std::vector<std::vector<double>> h(bands);
    run_threads(std::min(thread_count(), bands), [&](int t) {
        int T = std::min(thread_count(), bands);
        size_t b0, b1;
        thread_piece((size_t)bands, T, t, &b0, &b1);
        for (size_t b = b0; b < b1; b++) {
            h[b].assign(bins, 0.0);
            for (int i = (int)b * band + 1; i <= std::min(N_, (int)(b + 1) * band); i++) {
                double dy = std::fabs(grid_index(i) - cy_) + 0.5;
                for (int j = 1; j <= N_; j++) {
                    double dx = std::fabs(grid_index(j) - cx_) + 0.5;
                    size_t k = (size_t)std::ceil(std::hypot(dx, dy) / bin_);
                    h[b][k] += at(i, j);
                }
            }
        }
    });
    cum_.assign(bins, 0.0);
    for (int b = 0; b < bands; b++)
        for (size_t k = 0; k < bins; k++) cum_[k] += h[b][k];
    for (size_t k = 1; k < bins; k++) cum_[k] += cum_[k - 1];
}

// The area of the disk of radius r about 0 within [0, a] x [0, b], signed
// (odd in a and in b).
static double quadrant(double a, double b, double r) {
    double s = (a < 0) != (b < 0) ? -1 : 1;
    a = std::min(std::fabs(a), r), b = std::min(std::fabs(b), r);
    if (a * a + b * b <= r * r) return s * a * b;
    auto F = [r](double x) {
        return (x * std::sqrt(std::max(r * r - x * x, 0.0)) +
                r * r * std::asin(std::min(x / r, 1.0))) / 2;
    };
    double xc = std::sqrt(r * r - b * b);
    return s * (b * xc + F(a) - F(xc));
}

double Spot::within(double r) const {
    if (!(r > 0)) return 0;
    size_t k = (size_t)std::floor(r / bin_);
    if (k >= cum_.size()) return total_;
    double sum = cum_[k];
    // The squares beyond kb at their farthest corner that reach inside r.
    int c = N_ / 2 + 1;
    int i0 = std::max(1, (int)std::floor(cy_ - r - 0.5) + c);
    int i1 = std::min(N_, (int)std::ceil(cy_ + r + 0.5) + c);
    for (int i = i0; i <= i1; i++) {
        double dy = grid_index(i) - cy_, ay = std::fabs(dy);
        double near = std::max(ay - 0.5, 0.0);
        if (near >= r) continue;
        double outer = 0.5 + std::sqrt(r * r - near * near);
        double fy = ay + 0.5;
        // Squares with |dx| below `inner` lie within kb at their farthest
        // corner; a step of margin, and the test below decides.
        double kb = k * bin_;
        double inner = fy < kb ? std::sqrt(kb * kb - fy * fy) - 1.5 : -1;
        int j0 = std::max(1, (int)std::floor(cx_ - outer) + c);
        int j1 = std::min(N_, (int)std::ceil(cx_ + outer) + c);
        int skip0 = inner > 0 ? (int)std::ceil(cx_ - inner) + c : j1 + 1;
        int skip1 = inner > 0 ? (int)std::floor(cx_ + inner) + c : j1;
        for (int j = j0; j <= j1; j++) {
            if (j >= skip0 && j <= skip1) {
                j = skip1;
                continue;
            }
            double dx = grid_index(j) - cx_;
            // Squares counted in cum_, by the very test that put them there.
            if ((size_t)std::ceil(std::hypot(std::fabs(dx) + 0.5, fy) / bin_) <= k)
                continue;
            double I = at(i, j);
            if (I == 0) continue;
            double area = quadrant(dx + 0.5, dy + 0.5, r) -
                          quadrant(dx - 0.5, dy + 0.5, r) -
                          quadrant(dx + 0.5, dy - 0.5, r) +
                          quadrant(dx - 0.5, dy - 0.5, r);
            sum += I * area;
        }
    }
    return sum;
}

// Squares of uniform intensity blur the pattern by a square of one step,
// which widens it by 1/12 step^2 in variance along each axis. To second
// order that adds (1/24) times the flux of the intensity's gradient out of
// the circle, 2 pi r d/dr of the ring mean g(r) = P'(r) / (2 pi r); taken
// off by differences of P half a step apart.
double Spot::within_unblurred(double r) const {
    double p = within(r);
    const double d = 0.5, two_pi = 6.283185307179586;
    if (r < 2 * d) return p;
    auto ring = [&](double q) {
        return (within(q + d / 2) - within(q - d / 2)) / (two_pi * q * d);
    };
    double slope = (ring(r + d) - ring(r - d)) / (2 * d);
    return p - two_pi * r * slope / 24;
}

double Spot::radius_of(double fraction) const {
    double want = fraction * total_;
    double a = 0, b = std::hypot(N_ + 1.0, N_ + 1.0);
    for (int it = 0; it < 60; it++) {
        double m = (a + b) / 2;
        (within_unblurred(m) < want ? a : b) = m;
    }
    return (a + b) / 2;
}

double Spot::inscribed() const {
    double lo = grid_index(1) - 0.5, hi = grid_index(N_) + 0.5;
    return std::max(0.0, std::min({cx_ - lo, hi - cx_, cy_ - lo, hi - cy_}));
}
