#include "optics/spot.h"

#include <algorithm>
#include <cmath>

#include "stream/field.h"
#include "optics/grid.h"
#include "frame/frame.h"
#include "machine/memory.h"
#include "numbers/scaling.h"
#include "parallel/threads.h"

Spot::Spot(size_t *nonfinite, int *scale_exponent) : N_(field.number) {
    // Per row: values not finite and the largest component, exact in any
    // order; then the intensities and their sum per row, summed in order.
    std::vector<size_t> bad((size_t)N_, 0);
    std::vector<double> big((size_t)N_, 0.0), sums((size_t)N_, 0.0);
    for_each_row(N_, [&](int i) {
        for (size_t p = (size_t)(i - 1) * N_; p < (size_t)i * N_; p++) {
            double a = field.real[p], b = field.imaginary[p];
            if (!std::isfinite(a) || !std::isfinite(b)) {
                bad[(size_t)i - 1]++;
                continue;
            }
            note_component(a, &big[(size_t)i - 1]);
            note_component(b, &big[(size_t)i - 1]);
        }
    });
    double largest = 0;
    *nonfinite = 0;
    for (int i = 0; i < N_; i++) *nonfinite += bad[i], largest = std::max(largest, big[i]);
    int k = unit_exponent(largest);
    *scale_exponent = -k;
    // 2^k as a product where it is a double: as exact as ldexp.
    bool product = k >= -1000 && k <= 1000;
    double two_k = std::ldexp(1.0, product ? k : 0);
    size_t n = field_points(N_);
    I_ = grid_alloc(n);
    S_ = grid_alloc(n);
    if (!I_ || !S_) dief("%s: cannot get the memory for the spot's intensities\n", program_name);
    for_each_row(N_, [&](int i) {
        double sum = 0;
        for (size_t p = (size_t)(i - 1) * N_; p < (size_t)i * N_; p++) {
            double a = field.real[p], b = field.imaginary[p];
            a = product ? a * two_k : std::ldexp(a, k);
            b = product ? b * two_k : std::ldexp(b, k);
            I_[p] = std::isfinite(a) && std::isfinite(b) ? a * a + b * b : 0;
            sum += I_[p];
            S_[p] = sum;
        }
        sums[(size_t)i - 1] = sum;
    });
    for (int i = 0; i < N_; i++) total_ += sums[i];
}

Spot::~Spot() {
    size_t n = field_points(N_);
    if (I_) grid_free(I_, n);
    if (S_) grid_free(S_, n);
}

void Spot::peak(double *value, double *x, double *y) const {
    // The first maximum of each row, then the first of the rows' in order.
    std::vector<int> best((size_t)N_, 1);
    for_each_row(N_, [&](int i) {
        double top = -1;
        for (int j = 1; j <= N_; j++)
            if (at(i, j) > top) top = at(i, j), best[(size_t)i - 1] = j;
    });
    int pi = 1, pj = 1;
    double top = -1;
    for (int i = 1; i <= N_; i++)
        if (at(i, best[(size_t)i - 1]) > top) top = at(i, best[(size_t)i - 1]), pi = i, pj = best[(size_t)i - 1];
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
    // Offsets below 1e-9 step are rounding (of neighbours that are equal
    // but for it), and count as 0.
    if (std::fabs(dx) < 1e-9) dx = 0;
    if (std::fabs(dy) < 1e-9) dy = 0;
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

void Spot::centre(double x, double y) { cx_ = x, cy_ = y; }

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

double Spot::row_within(int i, double r) const {
    int c = N_ / 2 + 1;
    double dy = grid_index(i) - cy_, ay = std::fabs(dy);
    double near = std::max(ay - 0.5, 0.0), far = ay + 0.5;
    if (near >= r) return 0;
    // Squares with |dx| + 1/2 <= inner lie wholly inside; those with
    // |dx| - 1/2 < outer reach inside.
    double outer = std::sqrt(r * r - near * near);
    double inner = far < r ? std::sqrt(r * r - far * far) : -1;
    int j0 = std::max(1, (int)std::floor(cx_ - outer - 0.5) + c);
    int j1 = std::min(N_, (int)std::ceil(cx_ + outer + 0.5) + c);
    int f0 = N_ + 1, f1 = 0;  // the whole squares
    if (inner >= 0.5) {
        f0 = std::max(j0, (int)std::ceil(cx_ - inner + 0.5) + c);
        f1 = std::min(j1, (int)std::floor(cx_ + inner - 0.5) + c);
    }
    double sum = 0;
    auto part = [&](int j) {
        double dx = grid_index(j) - cx_, I = at(i, j);
        if (I == 0) return;
        double area = quadrant(dx + 0.5, dy + 0.5, r) -
                      quadrant(dx - 0.5, dy + 0.5, r) -
                      quadrant(dx + 0.5, dy - 0.5, r) +
                      quadrant(dx - 0.5, dy - 0.5, r);
        sum += I * area;
    };
    if (f0 <= f1) {
        for (int j = j0; j < f0; j++) part(j);
        sum += prefix(i, f1) - prefix(i, f0 - 1);
        for (int j = f1 + 1; j <= j1; j++) part(j);
    } else {
        for (int j = j0; j <= j1; j++) part(j);
    }
    return sum;
}

double Spot::within(double r, bool threads) const {
    if (!(r > 0)) return 0;
    int c = N_ / 2 + 1;
    int i0 = std::max(1, (int)std::floor(cy_ - r - 0.5) + c);
    int i1 = std::min(N_, (int)std::ceil(cy_ + r + 0.5) + c);
    if (i0 > i1) return 0;
    // Rows on the worker threads, summed in order.
    std::vector<double> rows((size_t)(i1 - i0 + 1));
    int n = (int)rows.size();
    int T = threads ? std::min(thread_count(), std::max(1, n / 256)) : 1;
    run_threads(T, [&](int t) {
        size_t b, e;
        thread_piece((size_t)n, T, t, &b, &e);
        for (size_t k = b; k < e; k++) rows[k] = row_within(i0 + (int)k, r);
    });
    double sum = 0;
    for (double v : rows) sum += v;
    return sum;
}

// Squares of uniform intensity blur the pattern by a square of one step,
// which widens it by 1/12 step^2 in variance along each axis. To second
// order that adds (1/24) times the flux of the intensity's gradient out of
// the circle, 2 pi r d/dr of the ring mean g(r) = P'(r) / (2 pi r); taken
// off by differences of P half a step apart.
double Spot::blur(double r) const {
    const double d = 0.5, two_pi = 6.283185307179586;
    if (r < 2 * d) return 0;
    auto ring = [&](double q) {
        return (within(q + d / 2) - within(q - d / 2)) / (two_pi * q * d);
    };
    return two_pi * r * (ring(r + d) - ring(r - d)) / (2 * d) / 24;
}

double Spot::within_unblurred(double r) const { return within(r) - blur(r); }

double Spot::radius_of(double fraction) const {
    double want = fraction * total_;
    // Bisection on the power of the squares to a bracket a step wide,
    // widened by a step on each side for the unblurred power (which differs
    // from it by far less); then regula falsi, the blur taken as linear
    // between the ends of the bracket (it changes slowly over two steps).
    double a = 0, b = std::hypot(N_ + 1.0, N_ + 1.0);
    while (b - a > 1) {
        double m = (a + b) / 2;
        (within(m) < want ? a : b) = m;
    }
    a = std::max(0.0, a - 1), b += 1;
    double ba = blur(a), bb = blur(b), a0 = a, b0 = b;
    auto f = [&](double r) {
        return within(r) - (ba + (bb - ba) * (r - a0) / (b0 - a0)) - want;
    };
    double fa = f(a), fb = f(b);
    if (!(fa < 0)) return a;
    if (!(fb > 0)) return b;
    // Halving the weight of an end that stays (Illinois).
    int side = 0;
    for (int it = 0; it < 100 && b - a > 1e-9 * (1 + b); it++) {
        double m = (a * fb - b * fa) / (fb - fa);
        if (!(m > a && m < b)) m = (a + b) / 2;
        double fm = f(m);
        if (fm < 0) {
            a = m, fa = fm;
            if (side == -1) fb /= 2;
            side = -1;
        } else {
            b = m, fb = fm;
            if (side == 1) fa /= 2;
            side = 1;
        }
    }
    return (a + b) / 2;
}

double Spot::inscribed() const {
    double lo = grid_index(1) - 0.5, hi = grid_index(N_) + 0.5;
    return std::max(0.0, std::min({cx_ - lo, hi - cx_, cy_ - lo, hi - cy_}));
}

double Spot::farthest() const {
    double lo = grid_index(1) - 0.5, hi = grid_index(N_) + 0.5;
    return std::hypot(std::max(cx_ - lo, hi - cx_), std::max(cy_ - lo, hi - cy_));
}

double Spot::area_within(double r) const {
    if (!(r > 0)) return 0;
    double x0 = grid_index(1) - 0.5 - cx_, x1 = grid_index(N_) + 0.5 - cx_;
    double y0 = grid_index(1) - 0.5 - cy_, y1 = grid_index(N_) + 0.5 - cy_;
    return quadrant(x1, y1, r) - quadrant(x0, y1, r) - quadrant(x1, y0, r) +
           quadrant(x0, y0, r);
}
