#include "optics/spot.h"

#include <algorithm>
#include <cmath>

#include "stream/field.h"
#include "optics/grid.h"
#include "frame/frame.h"
#include "machine/memory.h"
#include "numbers/scaling.h"
#include "parallel/threads.h"

inline double Spot::at(int i, int j) const {
    size_t p = (size_t)(i - 1) * N_ + (j - 1);
    double a = field.real[p], b = field.imaginary[p];
    a = product_ ? a * two_k_ : std::ldexp(a, k_);
    b = product_ ? b * two_k_ : std::ldexp(b, k_);
    return std::isfinite(a) && std::isfinite(b) ? a * a + b * b : 0;
}

Spot::Spot(size_t *nonfinite, int *scale_exponent) : N_(field.number) {
    // Per row: values not finite and the largest component, exact in any
    // order (without a branch per point: a - a is 0 for a finite a, NaN
    // else); then the intensities' prefix sums per row, in order, and the
    // row's first brightest point.
    std::vector<size_t> bad((size_t)N_, 0);
    std::vector<double> big((size_t)N_, 0.0), sums((size_t)N_, 0.0), tops((size_t)N_);
    std::vector<int> best((size_t)N_, 1);
    for_each_row(N_, [&](int i) {
        size_t count = 0;
        double largest = 0;
        for (size_t p = (size_t)(i - 1) * N_; p < (size_t)i * N_; p++) {
            double a = field.real[p], b = field.imaginary[p];
            bool finite = (a - a) == 0 && (b - b) == 0;
            count += !finite;
            double m = std::max(std::fabs(a), std::fabs(b));
            largest = std::max(largest, finite ? m : 0.0);
        }
        bad[(size_t)i - 1] = count, big[(size_t)i - 1] = largest;
    });
    double largest = 0;
    *nonfinite = 0;
    for (int i = 0; i < N_; i++) *nonfinite += bad[i], largest = std::max(largest, big[i]);
    k_ = unit_exponent(largest);
    *scale_exponent = -k_;
    // 2^k as a product where it is a double: as exact as ldexp.
    product_ = k_ >= -1000 && k_ <= 1000;
    two_k_ = std::ldexp(1.0, product_ ? k_ : 0);
    size_t n = field_points(N_);
    S_ = grid_alloc(n);
    if (!S_) dief("%s: cannot get the memory for the spot's intensities\n", program_name);
    for_each_row(N_, [&](int i) {
        double sum = 0, top = -1;
        size_t p = (size_t)(i - 1) * N_;
        for (int j = 1; j <= N_; j++, p++) {
            double I = at(i, j);
            if (I > top) top = I, best[(size_t)i - 1] = j;
            sum += I;
            S_[p] = sum;
        }
        sums[(size_t)i - 1] = sum, tops[(size_t)i - 1] = top;
    });
    for (int i = 0; i < N_; i++) total_ += sums[i];
    // The first maximum of the rows' in order.
    double top = -1;
    for (int i = 1; i <= N_; i++)
        if (tops[(size_t)i - 1] > top) top = tops[(size_t)i - 1], peak_i_ = i, peak_j_ = best[(size_t)i - 1];
}

Spot::~Spot() {
    if (S_) grid_free(S_, field_points(N_));
}

void Spot::peak(double *value, double *x, double *y) const {
    int pi = peak_i_, pj = peak_j_;
    double top = at(pi, pj);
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
    // quadrant(x, dy +- 0.5, r) of the squares' corners, its terms that
    // depend on the row alone computed once, F of the corners' |x| kept for
    // the next corner of the same value: the same values, fewer asin.
    double rr = r * r;
    auto F = [r, rr](double x) {
        return (x * std::sqrt(std::max(rr - x * x, 0.0)) +
                rr * std::asin(std::min(x / r, 1.0))) / 2;
    };
    struct Edge {
        bool negative;
        double b, b_xc, F_xc;
    } edges[2];
    for (int k = 0; k < 2; k++) {
        double e = k ? dy - 0.5 : dy + 0.5;
        Edge &E = edges[k];
        E.negative = e < 0;
        E.b = std::min(std::fabs(e), r);
        double xc = std::sqrt(rr - E.b * E.b);
        E.b_xc = E.b * xc, E.F_xc = F(xc);
    }
    double memo_a[2] = {-1, -1}, memo_F[2] = {0, 0};
    int memo_next = 0;
    auto F_of = [&](double a) {
        for (int k = 0; k < 2; k++)
            if (memo_a[k] == a) return memo_F[k];
        double v = F(a);
        memo_a[memo_next] = a, memo_F[memo_next] = v, memo_next ^= 1;
        return v;
    };
    auto Q = [&](double x, const Edge &E) {
        double s = (x < 0) != E.negative ? -1 : 1;
        double a = std::min(std::fabs(x), r), b = E.b;
        if (a * a + b * b <= rr) return s * a * b;
        return s * (E.b_xc + F_of(a) - E.F_xc);
    };
    double sum = 0;
    auto part = [&](int j) {
        double dx = grid_index(j) - cx_, I = at(i, j);
        if (I == 0) return;
        double area = Q(dx + 0.5, edges[0]) - Q(dx - 0.5, edges[0]) -
                      Q(dx + 0.5, edges[1]) + Q(dx - 0.5, edges[1]);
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

void Spot::within_each(const double *r, size_t n, double *out, int threads) const {
    int c = N_ / 2 + 1;
    int T = std::max(1, std::min(threads, (int)n));
    run_threads(T, [&](int t) {
        std::vector<size_t> mine;
        std::vector<int> first, last;
        int top = N_ + 1, bottom = 0;
        for (size_t m = (size_t)t; m < n; m += (size_t)T) {
            out[m] = 0;
            if (!(r[m] > 0)) continue;
            int i0 = std::max(1, (int)std::floor(cy_ - r[m] - 0.5) + c);
            int i1 = std::min(N_, (int)std::ceil(cy_ + r[m] + 0.5) + c);
            if (i0 > i1) continue;
            mine.push_back(m), first.push_back(i0), last.push_back(i1);
            top = std::min(top, i0), bottom = std::max(bottom, i1);
        }
        // Each circle's rows summed in order, as within() does.
        for (int i = top; i <= bottom; i++)
            for (size_t k = 0; k < mine.size(); k++)
                if (i >= first[k] && i <= last[k]) out[mine[k]] += row_within(i, r[mine[k]]);
    });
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
