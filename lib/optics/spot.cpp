#include "optics/spot.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "stream/field.h"
#include "stream/survey.h"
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

void SpotRows::start() {
    N_ = field.number;
    blocks_ = N_ / 8;
    // Where the memory cannot be had, no row is taken here: the pass after
    // the read asks for it once more, on the leading thread.
    S_ = grid_alloc(std::max<size_t>((size_t)N_ * blocks_, 1));
    if (!S_) return;
    sums_.resize((size_t)N_), tops_.resize((size_t)N_), smallest_.resize((size_t)N_);
    best_.resize((size_t)N_), done_.assign((size_t)N_, 0);
}

SpotRows::~SpotRows() {
    if (S_) grid_free(S_, std::max<size_t>((size_t)N_ * blocks_, 1));
}

typedef double v4d __attribute__((vector_size(32)));

// I[j] = a^2 + b^2 of the points j = 0 .. n - 1 whose components are both
// finite, 0 for the others, four at a time (AVX2 where there is one, the
// same operations as one at a time); *smallest lowered to the smallest of
// their components other than 0. Returns the largest I[j] (-1 for n = 0).
__attribute__((target_clones("avx2", "default"))) static double finite_intensities(
    const double *a, const double *b, size_t n, double *I, double *smallest) {
    const v4d zero = {0, 0, 0, 0}, inf = {INFINITY, INFINITY, INFINITY, INFINITY};
    v4d small = inf, most = {-1, -1, -1, -1};
    size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        v4d x, y;
        __builtin_memcpy(&x, a + j, sizeof x);
        __builtin_memcpy(&y, b + j, sizeof y);
        auto finite = ((x - x) == zero) & ((y - y) == zero);
        v4d i = finite ? x * x + y * y : zero;
        __builtin_memcpy(I + j, &i, sizeof i);
        most = i > most ? i : most;
        v4d ax = x < zero ? -x : x, ay = y < zero ? -y : y;
        ax = finite && (x != zero) ? ax : inf;
        ay = finite && (y != zero) ? ay : inf;
        small = ax < small ? ax : small;
        small = ay < small ? ay : small;
    }
    double s = std::min(std::min(small[0], small[1]), std::min(small[2], small[3]));
    double m = std::max(std::max(most[0], most[1]), std::max(most[2], most[3]));
    for (; j < n; j++) {
        double x = a[j], y = b[j];
        I[j] = 0;
        if ((x - x) == 0 && (y - y) == 0) {
            I[j] = x * x + y * y;
            double ax = std::fabs(x), ay = std::fabs(y);
            if (ax != 0 && ax < s) s = ax;
            if (ay != 0 && ay < s) s = ay;
        }
        if (I[j] > m) m = I[j];
    }
    if (s < *smallest) *smallest = s;
    return m;
}

void SpotRows::look(size_t begin, size_t end) {
    std::call_once(started_, [&] { start(); });
    if (!S_) return;
    size_t N = (size_t)N_;
    const double *re = field.real, *im = field.imaginary;
    const size_t chunk = 512;  // a multiple of 8
    double I[chunk];
    for (size_t i = (begin + N - 1) / N; (i + 1) * N <= end; i++) {
        const double *a = re + i * N, *b = im + i * N;
        double *kept = S_ + i * blocks_;
        double sum = 0, top = -1, small = INFINITY;
        int best = 1;
        for (size_t j0 = 0; j0 < N; j0 += chunk) {
            size_t n = std::min(chunk, N - j0);
            double most = finite_intensities(a + j0, b + j0, n, I, &small);
            // The first brightest of the chunk, where it is above the top.
            if (most > top)
                for (size_t j = 0; j < n; j++)
                    if (I[j] > top) top = I[j], best = (int)(j0 + j) + 1;
            size_t j = 0;
            for (; j + 8 <= n; j += 8) {
                sum += I[j], sum += I[j + 1], sum += I[j + 2], sum += I[j + 3];
                sum += I[j + 4], sum += I[j + 5], sum += I[j + 6], sum += I[j + 7];
                kept[(j0 + j) / 8] = sum;
            }
            for (; j < n; j++) {
                sum += I[j];
                if ((j0 + j + 1) % 8 == 0) kept[(j0 + j + 1) / 8 - 1] = sum;
            }
        }
        sums_[i] = sum, tops_[i] = top, best_[i] = best, smallest_[i] = small;
        done_[i] = 1;
    }
}

Spot::Spot(const FieldSurvey &survey, int *scale_exponent) : N_(field.number) {
    set_up(survey, scale_exponent, nullptr);
}

Spot::Spot(const FieldSurvey &survey, int *scale_exponent, SpotRows &rows)
    : N_(field.number) {
    set_up(survey, scale_exponent, &rows);
}

void Spot::set_up(const FieldSurvey &survey, int *scale_exponent, SpotRows *taken) {
    // The intensities' prefix sums per row, in order, and the row's first
    // brightest point, on the field scaled by the survey's largest
    // component.
    std::vector<double> sums((size_t)N_, 0.0), tops((size_t)N_);
    std::vector<int> best((size_t)N_, 1);
    double largest = survey.largest;
    k_ = unit_exponent(largest);
    *scale_exponent = -k_;
    // 2^k as a product where it is a double: as exact as ldexp.
    product_ = k_ >= -1000 && k_ <= 1000;
    two_k_ = std::ldexp(1.0, product_ ? k_ : 0);
    blocks_ = N_ / block_;
    // The rows taken during the read serve where the scaled sums are
    // theirs times 2^2k to the last bit: every square and sum of both
    // kinds a normal number or 0 (the smallest component's square normal
    // before and after the scaling, the largest far from overflow).
    std::vector<char> from_read((size_t)N_, 0);
    bool exact = false;
    double two_2k = 1;
    if (taken && taken->S_ && taken->N_ == N_) {
        double small = INFINITY;
        for (int i = 0; i < N_; i++)
            if (taken->done_[(size_t)i]) small = std::min(small, taken->smallest_[(size_t)i]);
        const double tiny = std::ldexp(1.0, -1000), huge = std::ldexp(1.0, 480);
        exact = product_ && std::abs(k_) <= 480 && !(largest > huge) &&
                (small == INFINITY ||
                 (small * small >= tiny && std::ldexp(small * small, 2 * k_) >= tiny));
        if (exact) {
            two_2k = std::ldexp(1.0, 2 * k_);
            S_ = taken->S_, taken->S_ = nullptr;
            for (int i = 0; i < N_; i++) from_read[(size_t)i] = taken->done_[(size_t)i];
        }
    }
    if (!S_) S_ = grid_alloc(std::max<size_t>((size_t)N_ * blocks_, 1));
    if (!S_) dief("%s: cannot get the memory for the spot's intensities\n", program_name);
    for_each_row(N_, [&](int i) {
        double *kept = S_ + (size_t)(i - 1) * blocks_;
        if (from_read[(size_t)i - 1]) {
            for (int k = 0; k < blocks_; k++) kept[k] *= two_2k;
            sums[(size_t)i - 1] = taken->sums_[(size_t)i - 1] * two_2k;
            tops[(size_t)i - 1] = taken->tops_[(size_t)i - 1] * two_2k;
            best[(size_t)i - 1] = taken->best_[(size_t)i - 1];
            return;
        }
        double sum = 0, top = -1;
        for (int j = 1; j <= N_; j++) {
            double I = at(i, j);
            if (I > top) top = I, best[(size_t)i - 1] = j;
            sum += I;
            if (j % block_ == 0) kept[j / block_ - 1] = sum;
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
    if (S_) grid_free(S_, std::max<size_t>((size_t)N_ * blocks_, 1));
}

double Spot::prefix(int i, int j) const {
    if (j <= 0) return 0;
    int k = std::min(j / block_, blocks_);
    double sum = k > 0 ? S_[(size_t)(i - 1) * blocks_ + (k - 1)] : 0;
    for (int q = k * block_ + 1; q <= j; q++) sum += at(i, q);
    return sum;
}

// A row's intensities and sums from the field and the kept sums, or from
// arrays of the row's own (the same values).
struct Spot::FieldRow {
    const Spot &s;
    int i;
    double intensity(int j) const { return s.at(i, j); }
    double prefix(int j) const { return s.prefix(i, j); }
};
struct Spot::KeptRow {
    const double *I, *S;  // I[j], S[j] for j = 1 .. N, S[0] = 0
    double intensity(int j) const { return I[j]; }
    double prefix(int j) const { return j <= 0 ? 0 : S[j]; }
};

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

void Spot::centre(double x, double y) { cx_ = x, cy_ = y, known_.clear(); }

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

void Spot::prefetch_row(int i, double r) const {
    int c = N_ / 2 + 1;
    double ay = std::fabs(grid_index(i) - cy_);
    double near = std::max(ay - 0.5, 0.0);
    if (near >= r) return;
    // The cells the circle's edge may cut along the row, on both sides (as
    // row_within bounds them, widened by a cell), and the kept sums there.
    double outer = std::sqrt(r * r - near * near), far = ay + 0.5;
    double inner = far < r ? std::sqrt(r * r - far * far) : 0;
    size_t row = (size_t)(i - 1) * N_;
    for (int side = -1; side <= 1; side += 2) {
        double a = cx_ + side * inner, b = cx_ + side * outer;
        int j0 = std::max(1, (int)std::floor(std::min(a, b) - 1.5) + c);
        int j1 = std::min(N_, (int)std::ceil(std::max(a, b) + 1.5) + c);
        for (int j = j0; j <= j1; j += 8) {
            __builtin_prefetch(field.real + row + (j - 1));
            __builtin_prefetch(field.imaginary + row + (j - 1));
        }
        if (j0 <= j1) {
            __builtin_prefetch(field.real + row + (j1 - 1));
            __builtin_prefetch(field.imaginary + row + (j1 - 1));
            if (blocks_ > 0)
                __builtin_prefetch(S_ + (size_t)(i - 1) * blocks_ +
                                   std::min(blocks_ - 1, std::max(0, j0 / block_ - 1)));
        }
    }
}

// What the rows of one circle share: F of the corners' |x| and of the
// edges' crossings met in the rows before (the rows' cut cells beside the
// circle's steep sides lie in the same columns, and a row's lower edge is
// the next row's upper one). Each value is kept with its exact argument, so
// that a value found is the value computed.
struct CircleMemo {
    static const int slots = 8;
    double a[slots], F[slots];
    double b[2], xc[2], F_xc[2];
    bool known[2];
    CircleMemo() {
        for (int k = 0; k < slots; k++) a[k] = -1, F[k] = 0;
        for (int k = 0; k < 2; k++) b[k] = -1, xc[k] = 0, F_xc[k] = 0, known[k] = false;
    }
    static int slot(double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        return (int)((u * 0x9E3779B97F4A7C15ull) >> 61);
    }
};

template <class Row>
double Spot::row_within(int i, double r, const Row &row, CircleMemo *memo) const {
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
    // F of an edge's crossing is computed when a corner beyond the circle
    // first asks for it (a row whose cells the circle cuts within the
    // grid); most rows of the large circles ask for none.
    struct Edge {
        bool negative, known;
        double b, xc, b_xc, F_xc;
    } edges[2];
    for (int k = 0; k < 2; k++) {
        double e = k ? dy - 0.5 : dy + 0.5;
        Edge &E = edges[k];
        E.negative = e < 0, E.known = false;
        E.b = std::min(std::fabs(e), r);
        int found = -1;
        if (memo)
            for (int q = 0; q < 2; q++)
                if (memo->b[q] == E.b) found = q;
        if (found >= 0) {
            E.xc = memo->xc[found];
            E.known = memo->known[found], E.F_xc = memo->F_xc[found];
        } else {
            E.xc = std::sqrt(rr - E.b * E.b);
        }
        E.b_xc = E.b * E.xc;
    }
    double memo_a[2] = {-1, -1}, memo_F[2] = {0, 0};
    int memo_next = 0;
    auto F_of = [&](double a) {
        for (int k = 0; k < 2; k++)
            if (memo_a[k] == a) return memo_F[k];
        double v;
        if (memo) {
            int q = CircleMemo::slot(a);
            if (memo->a[q] == a) {
                v = memo->F[q];
            } else {
                v = F(a);
                memo->a[q] = a, memo->F[q] = v;
            }
        } else {
            v = F(a);
        }
        memo_a[memo_next] = a, memo_F[memo_next] = v, memo_next ^= 1;
        return v;
    };
    auto Q = [&](double x, Edge &E) {
        double s = (x < 0) != E.negative ? -1 : 1;
        double a = std::min(std::fabs(x), r), b = E.b;
        if (a * a + b * b <= rr) return s * a * b;
        if (!E.known) E.F_xc = F(E.xc), E.known = true;
        return s * (E.b_xc + F_of(a) - E.F_xc);
    };
    double sum = 0;
    // Q at a cell's right corners serves the next cell's left ones where
    // their x is the same number.
    double last_x = NAN, last_q0 = 0, last_q1 = 0;
    auto part = [&](int j) {
        double dx = grid_index(j) - cx_, I = row.intensity(j);
        if (I == 0) return;
        double xr = dx + 0.5, xl = dx - 0.5, l0, l1;
        double r0 = Q(xr, edges[0]);
        if (xl == last_x) {
            l0 = last_q0;
        } else {
            l0 = Q(xl, edges[0]);
        }
        double r1 = Q(xr, edges[1]);
        l1 = xl == last_x ? last_q1 : Q(xl, edges[1]);
        last_x = xr, last_q0 = r0, last_q1 = r1;
        double area = r0 - l0 - r1 + l1;
        sum += I * area;
    };
    if (f0 <= f1) {
        for (int j = j0; j < f0; j++) part(j);
        sum += row.prefix(f1) - row.prefix(f0 - 1);
        for (int j = f1 + 1; j <= j1; j++) part(j);
    } else {
        for (int j = j0; j <= j1; j++) part(j);
    }
    // The row's edges kept for the next row, which shares one of them.
    if (memo)
        for (int k = 0; k < 2; k++) {
            memo->b[k] = edges[k].b, memo->xc[k] = edges[k].xc;
            memo->known[k] = edges[k].known, memo->F_xc[k] = edges[k].F_xc;
        }
    return sum;
}

double Spot::within(double r, bool threads) const {
    if (!(r > 0)) return 0;
    // The radius searches of one centre meet the same circles (the first
    // halvings of every search, the blur's rings): each computed once.
    {
        std::lock_guard<std::mutex> lock(known_mutex_);
        for (const auto &k : known_)
            if (k.first == r) return k.second;
    }
    if (asking_) throw Unknown{{r}};
    double sum = within_rows(r, threads);
    std::lock_guard<std::mutex> lock(known_mutex_);
    known_.emplace_back(r, sum);
    return sum;
}

double Spot::within_rows(double r, bool threads) const {
    double sum = 0;
    within_many(&r, 1, &sum, threads ? thread_count() : 1);
    return sum;
}

void Spot::within_many(const double *r, size_t n, double *out, int threads) const {
    int c = N_ / 2 + 1;
    // Each circle's rows in pieces of 32, taken in turn by the threads;
    // each circle's rows then added in order.
    const int piece = 32;
    std::vector<int> i0(n), count(n);
    std::vector<size_t> start(n + 1, 0), piece_start(n + 1, 0);
    for (size_t m = 0; m < n; m++) {
        i0[m] = std::max(1, (int)std::floor(cy_ - r[m] - 0.5) + c);
        int i1 = std::min(N_, (int)std::ceil(cy_ + r[m] + 0.5) + c);
        count[m] = std::max(0, i1 - i0[m] + 1);
        start[m + 1] = start[m] + count[m];
        piece_start[m + 1] = piece_start[m] + (count[m] + piece - 1) / piece;
    }
    std::vector<double> rows(start[n]);
    size_t pieces = piece_start[n];
    int T = std::max(1, std::min(threads, (int)(start[n] / 128)));
    std::atomic<size_t> next{0};
    run_threads(T, [&](int) {
        for (;;) {
            size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= pieces) return;
            size_t m = std::upper_bound(piece_start.begin(), piece_start.end(), k) -
                       piece_start.begin() - 1;
            size_t b = (k - piece_start[m]) * piece;
            size_t e = std::min((size_t)count[m], b + piece);
            // The points a row reads lie scattered over the grid: asked for
            // a few rows ahead, they come in while the rows before are
            // summed.
            const size_t ahead = 6;
            CircleMemo memo;
            for (size_t q = b; q < std::min(e, b + ahead); q++) prefetch_row(i0[m] + (int)q, r[m]);
            for (size_t q = b; q < e; q++) {
                if (q + ahead < e) prefetch_row(i0[m] + (int)(q + ahead), r[m]);
                int i = i0[m] + (int)q;
                rows[start[m] + q] = row_within(i, r[m], FieldRow{*this, i}, &memo);
            }
        }
    });
    for (size_t m = 0; m < n; m++) {
        double sum = 0;
        for (size_t q = start[m]; q < start[m + 1]; q++) sum += rows[q];
        out[m] = sum;
    }
}

void Spot::within_each(const double *r, size_t n, double *out, int threads) const {
    int c = N_ / 2 + 1;
    std::vector<int> first(n, 1), last(n, 0);
    int top = N_ + 1, bottom = 0;
    for (size_t m = 0; m < n; m++) {
        out[m] = 0;
        if (!(r[m] > 0)) continue;
        int i0 = std::max(1, (int)std::floor(cy_ - r[m] - 0.5) + c);
        int i1 = std::min(N_, (int)std::ceil(cy_ + r[m] + 0.5) + c);
        if (i0 > i1) continue;
        first[m] = i0, last[m] = i1;
        top = std::min(top, i0), bottom = std::max(bottom, i1);
    }
    if (top > bottom) return;
    // Bands of rows: each row's intensities and sums made once, the row's
    // power within every circle that reaches it from them (a row on one
    // thread, its points read from the cache); then each circle's rows of
    // the band added in order, the circles shared among the threads. A
    // row beyond a circle's reach adds +0, which leaves the sum as it is:
    // every circle's sum is that of its rows in order, as within() has it.
    // A thread takes 8 rows in turn, each circle's memo of the rows before
    // its own (a value found there is the value computed).
    const int band = 512, chunk = 8;
    int T = std::max(1, threads);
    std::vector<double> part((size_t)band * n);
    std::vector<CircleMemo> memos((size_t)T * n);
    std::vector<double> rows((size_t)T * 2 * ((size_t)N_ + 1));
    for (int b0 = top; b0 <= bottom; b0 += band) {
        int b1 = std::min(bottom, b0 + band - 1);
        std::atomic<int> next{b0};
        run_threads(T, [&](int t) {
            double *I = &rows[(size_t)t * 2 * ((size_t)N_ + 1)], *S = I + N_ + 1;
            CircleMemo *memo = &memos[(size_t)t * n];
            for (;;) {
                int i0 = next.fetch_add(chunk, std::memory_order_relaxed);
                if (i0 > b1) return;
                for (int i = i0; i <= std::min(b1, i0 + chunk - 1); i++) {
                double sum = 0;
                S[0] = 0;
                for (int j = 1; j <= N_; j++) {
                    I[j] = at(i, j);
                    sum += I[j];
                    S[j] = sum;
                }
                KeptRow row{I, S};
                double *o = &part[(size_t)(i - b0) * n];
                for (size_t m = 0; m < n; m++)
                    o[m] = i >= first[m] && i <= last[m] ? row_within(i, r[m], row, &memo[m])
                                                         : 0.0;
                }
            }
        });
        run_threads(T, [&](int t) {
            size_t m0, m1;
            thread_piece(n, T, t, &m0, &m1);
            for (int i = b0; i <= b1; i++) {
                const double *o = &part[(size_t)(i - b0) * n];
                for (size_t m = m0; m < m1; m++) out[m] += o[m];
            }
        });
    }
}

// Squares of uniform intensity blur the pattern by a square of one step,
// which widens it by 1/12 step^2 in variance along each axis. To second
// order that adds (1/24) times the flux of the intensity's gradient out of
// the circle, 2 pi r d/dr of the ring mean g(r) = P'(r) / (2 pi r); taken
// off by differences of P half a step apart.
double Spot::blur(double r, bool threads) const {
    const double d = 0.5, two_pi = 6.283185307179586;
    if (r < 2 * d) return 0;
    auto ring = [&](double q) {
        return (within(q + d / 2, threads) - within(q - d / 2, threads)) / (two_pi * q * d);
    };
    return two_pi * r * (ring(r + d) - ring(r - d)) / (2 * d) / 24;
}

double Spot::within_unblurred(double r) const { return within(r) - blur(r); }

double Spot::radius_of(double fraction, bool threads) const {
    double want = fraction * total_;
    // Bisection on the power of the squares to a bracket a step wide,
    // widened by a step on each side for the unblurred power (which differs
    // from it by far less); then regula falsi, the blur taken as linear
    // between the ends of the bracket (it changes slowly over two steps).
    // While the searches ask (radii_of), the circles of the next two
    // halvings are asked for at once, and those of the blur and the
    // bracket's ends together.
    double a = 0, b = std::hypot(N_ + 1.0, N_ + 1.0);
    while (b - a > 1) {
        double m = (a + b) / 2;
        double next[3] = {m, (a + m) / 2, (m + b) / 2};
        need(next, 3);
        (within(m, threads) < want ? a : b) = m;
    }
    a = std::max(0.0, a - 1), b += 1;
    {
        double next[10] = {a, b};
        int n = 2;
        for (double r : {a, b}) {
            const double d = 0.5;
            if (r < 2 * d) continue;
            for (double q : {r + d, r - d}) next[n++] = q + d / 2, next[n++] = q - d / 2;
        }
        need(next, n);
    }
    double ba = blur(a, threads), bb = blur(b, threads), a0 = a, b0 = b;
    auto f = [&](double r) {
        return within(r, threads) - (ba + (bb - ba) * (r - a0) / (b0 - a0)) - want;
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

void Spot::need(const double *r, int n) const {
    // On one thread a circle asked for ahead is only more work.
    if (!asking_ || thread_count() == 1) return;
    Unknown u;
    for (int k = 0; k < n; k++) {
        if (!(r[k] > 0)) continue;
        bool known = false;
        for (const auto &q : known_) known = known || q.first == r[k];
        if (!known) u.r.push_back(r[k]);
    }
    if (!u.r.empty()) throw u;
}

void Spot::radii_of(const double *fraction, size_t n, double *radius) const {
    // The searches in turn, each as far as the circles already known take
    // it; the circles that the searches then ask for (one each) computed
    // together on all the threads, and the searches run again from their
    // start: each search asks for the same circles, in the same order, as
    // it would on its own.
    std::vector<char> done(n, 0);
    for (;;) {
        std::vector<double> ask;
        asking_ = true;
        for (size_t k = 0; k < n; k++) {
            if (done[k]) continue;
            try {
                radius[k] = radius_of(fraction[k], false);
                done[k] = 1;
            } catch (const Unknown &u) {
                for (double r : u.r)
                    if (std::find(ask.begin(), ask.end(), r) == ask.end()) ask.push_back(r);
            }
        }
        asking_ = false;
        if (ask.empty()) return;
        std::vector<double> got(ask.size());
        within_many(ask.data(), ask.size(), got.data(), thread_count());
        for (size_t m = 0; m < ask.size(); m++) known_.emplace_back(ask[m], got[m]);
    }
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
