#include "optics/sampling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "frame/frame.h"
#include "frame/warn.h"
#include "parallel/threads.h"

// The rows are summed in this many fixed pieces, each piece on one thread
// and the pieces added in their order: the sums do not depend on the
// thread count.
static const int row_pieces = 16;

// Runs piece(k, begin, end) over rows [begin, end) (counted from 0) for
// the fixed pieces of an N-row grid, on up to thread_count() threads.
int power_of_two_at_least(double n) {
    int k = 1;
    while (k < n && k < (1 << 30)) k *= 2;
    return k;
}

template <class Piece>
static void over_pieces(int N, int pieces, Piece piece) {
    int threads = std::min(thread_count(), pieces);
    // Small grids are not worth a thread.
    if ((size_t)N * N < ((size_t)1 << 16)) threads = 1;
    run_threads(threads, [&](int t) {
        for (int k = t; k < pieces; k += threads) {
            size_t begin, end;
            thread_piece((size_t)N, pieces, k, &begin, &end);
            piece(k, (int)begin, (int)end);
        }
    });
}

static inline double intensity(const FIELD &f, size_t p) {
    double a = f.real[p], b = f.imaginary[p];
    return a * a + b * b;
}

double Spectrum::share_beyond(double m) const {
    if (!(total > 0)) return 0;
    double sum = 0;
    for (size_t k = square.size(); k-- > 0;) {
        if (!((double)k > m)) break;
        sum += square[k];
    }
    return sum / total;
}

int Spectrum::index_holding(double share) const {
    double sum = 0;
    for (size_t k = square.size(); k-- > 0;) {
        sum += square[k];
        if (sum > share * total) return (int)k;
    }
    return 0;
}

double Spectrum::fresnel_error(double Z, double lambda, double limit) const {
    if (!(total > 0)) return 0;
    double sum = 0;
    for (size_t k = 0; k < round.size(); k++) {
        if (round[k] == 0) continue;
        double s = (k + 0.5) * round_width;  // a^2 + b^2 at the ring's middle
        if (s > limit * limit) break;
        double f2 = s / (size * size);
        double u = lambda * lambda * f2;
        double e2;
        if (u >= 1) {
            e2 = 1;
        } else {
            // exact - Fresnel = -pi Z lambda f^2 u / (sqrt(1 - u) + 1)^2,
            // written so that no digits cancel.
            double r = std::sqrt(1 - u) + 1;
            double d = -3.141592653589793 * Z * lambda * f2 * u / (r * r);
            double h = std::sin(d / 2);
            e2 = 4 * h * h;
        }
        sum += round[k] * e2;
    }
    return std::sqrt(sum / total);
}

// Adds the intensities of one row (from `row`) to the bins of the column
// distances b = |j - c|: fold[b] gets the point at c + b, then the one at
// c - b; a value that is not a number adds nothing. Four points at a
// time, each bin with the same additions in the same order as one at a
// time: a point that is not a number adds +0, which leaves every bin as
// it is (the bins start at +0 and gain only intensities, which are never
// -0). Compiled for AVX2 too.
__attribute__((target_clones("avx2", "default"))) static void fold_row(
    const double *re, const double *im, size_t row, int N, int c, double *fold) {
    typedef double v4 __attribute__((vector_size(32)));
    typedef long long m4 __attribute__((vector_size(32)));
    // Adds the four intensities of x and y to the bins from b on.
#define FOLD_FOUR(b, x, y)                              \
    do {                                                \
        v4 I_ = (x) * (x) + (y) * (y);                  \
        m4 keep_ = I_ >= 0; /* false for NaN */         \
        I_ = (v4)((m4)I_ & keep_);                      \
        v4 f_;                                          \
        __builtin_memcpy(&f_, fold + (b), sizeof f_);   \
        f_ += I_;                                       \
        __builtin_memcpy(fold + (b), &f_, sizeof f_);   \
    } while (0)
    const double *r = re + row + c, *m = im + row + c;
    int b = 0;
    for (; c + b + 4 <= N; b += 4) {
        v4 x, y;
        __builtin_memcpy(&x, r + b, sizeof x);
        __builtin_memcpy(&y, m + b, sizeof y);
        FOLD_FOUR(b, x, y);
    }
    for (; c + b < N; b++) {
        double x = r[b], y = m[b];
        double I = x * x + y * y;
        if (I >= 0) fold[b] += I;  // not NaN
    }
    b = 1;
    for (; b + 3 <= c; b += 4) {
        v4 x, y;  // the points c - b - 3 ... c - b, turned round
        __builtin_memcpy(&x, r - b - 3, sizeof x);
        __builtin_memcpy(&y, m - b - 3, sizeof y);
        x = __builtin_shufflevector(x, x, 3, 2, 1, 0);
        y = __builtin_shufflevector(y, y, 3, 2, 1, 0);
        FOLD_FOUR(b, x, y);
    }
    for (; b <= c; b++) {
        double x = r[-b], y = m[-b];
        double I = x * x + y * y;
        if (I >= 0) fold[b] += I;
    }
}
#undef FOLD_FOUR

Spectrum measure_spectrum(const FIELD &f) {
    Spectrum s;
    int N = f.number;
    int c = N / 2;
    s.N = N;
    s.size = f.size;
    s.round_width = c > 0 ? c : 1;
    size_t rounds = (size_t)(2.0 * c * c / s.round_width) + 1;
    int pieces = std::min(row_pieces, std::max(N, 1));
    // The outer quarter of the band along one axis: |index| > 3N/8.
    double outer = 0.75 * c;
    struct Part {
        double total = 0, outer_x = 0, outer_y = 0;
        std::vector<double> square, round, fold;
    };
    // Every sum is made before the threads start, in the calling thread:
    // when memory runs short, the threads' memory gives way to them.
    std::vector<Part> parts;
    auto make_sums = [&] {
        parts.resize(pieces);
        for (Part &part : parts) {
            part.square.assign((size_t)c + 1, 0.0);
            part.round.assign(rounds, 0.0);
            part.fold.assign((size_t)c + 1, 0.0);
        }
        s.square.assign((size_t)c + 1, 0.0);
        s.round.assign(rounds, 0.0);
    };
    try {
        make_sums();
    } catch (const std::bad_alloc &) {
        std::vector<Part>().swap(parts);
        give_way_to_lead();
        make_sums();
    }
    // Every bin depends on the distances a = |i - c|, b = |j - c| alone:
    // the (up to) four points at the same a and b are added first, the
    // rows c - a and c + a taken together, and the pieces are pieces of
    // the distances a = 0 ... c.
    int threads = std::min(thread_count(), pieces);
    if ((size_t)N * N < ((size_t)1 << 16)) threads = 1;
    run_threads(threads, [&](int t) {
      for (int k = t; k < pieces; k += threads) {
        size_t begin, end;
        thread_piece((size_t)c + 1, pieces, k, &begin, &end);
        Part &part = parts[k];
        double *square = part.square.data(), *round = part.round.data();
        double *fold = part.fold.data();
        const double *re = f.real, *im = f.imaginary;
        // Sums in locals: along b the bins change slowly, and a sum kept
        // in memory would hold each addition up.
        double total = 0, outer_x = 0, outer_y = 0;
        uint64_t w = (uint64_t)s.round_width;
        for (int a = (int)begin; a < (int)end; a++) {
            for (int b = 0; b <= c; b++) fold[b] = 0;
            int rows = a > 0 && c + a < N ? 2 : 1;  // c - a, then c + a
            for (int e = 0; e < rows; e++)
                fold_row(re, im, (size_t)(e ? c + a : c - a) * N, N, c, fold);
            uint64_t a2 = (uint64_t)a * (uint64_t)a;
            double row_total = 0, row_outer_x = 0, inner = 0;
            // The round ring: (a^2 + b^2) / w, which grows with b, so that
            // the points of one ring come one after the other: its sum is
            // held in a local while they come, with the same additions in
            // the same order as in memory.
            uint64_t q = a2 / w;
            double ring = round[q];
            for (int b = 0; b <= c; b++) {
                double I = fold[b];
                row_total += I;
                if (b > outer) row_outer_x += I;
                // The square ring max(a, b): a for the points with b <= a.
                if (b <= a)
                    inner += I;
                else
                    square[b] += I;
                uint64_t r2 = a2 + (uint64_t)b * (uint64_t)b;
                while ((q + 1) * w <= r2) {
                    round[q] = ring;
                    ring = round[++q];
                }
                ring += I;
            }
            round[q] = ring;
            square[a] += inner;
            total += row_total;
            outer_x += row_outer_x;
            if (a > outer) outer_y += row_total;
        }
        part.total = total, part.outer_x = outer_x, part.outer_y = outer_y;
      }
    });
    for (const Part &part : parts) {
        s.total += part.total;
        s.outer_x += part.outer_x, s.outer_y += part.outer_y;
        for (size_t m = 0; m < part.square.size(); m++) s.square[m] += part.square[m];
        for (size_t m = 0; m < part.round.size(); m++) s.round[m] += part.round[m];
    }
    return s;
}

// The beam's sums over one row (from `row`), four points at a time in
// four lanes added at the end of the row, the border's points summed on
// their own: power P, first and second moments X and XX, the power within
// `band` points of the row's ends, the phase-change sums along the row C
// and XC, and D towards the next row (when there is one). Compiled for
// AVX2 too, with the same operations in the same order.
__attribute__((target_clones("avx2", "default"))) static void beam_row_sums(
    const double *re, const double *im, size_t row, int N, int c, int band,
    bool next_row, double *out) {
    typedef double v4 __attribute__((vector_size(32)));
    auto add = [](const v4 &v) { return (v[0] + v[1]) + (v[2] + v[3]); };
    const v4 lane = {0, 1, 2, 3};
    v4 P = {0, 0, 0, 0}, X = P, XX = P, C = P, XC = P, D = P;
    int j = 0;
    for (; j + 4 < N; j += 4) {
        size_t p = row + j;
        v4 ar, ai, br, bi;
        __builtin_memcpy(&ar, re + p, sizeof ar);
        __builtin_memcpy(&ai, im + p, sizeof ai);
        __builtin_memcpy(&br, re + p + 1, sizeof br);
        __builtin_memcpy(&bi, im + p + 1, sizeof bi);
        v4 I = ar * ar + ai * ai;
        v4 x = (double)(j - c) + lane;
        P += I;
        X += I * x;
        XX += I * x * x;
        v4 cr = ar * bi - ai * br;
        C += cr;
        XC += cr * (x + 0.5);
        if (next_row) {
            v4 dr, di;
            __builtin_memcpy(&dr, re + p + N, sizeof dr);
            __builtin_memcpy(&di, im + p + N, sizeof di);
            D += ar * di - ai * dr;
        }
    }
    double sP = add(P), sX = add(X), sXX = add(XX), edge = 0;
    double sC = add(C), sXC = add(XC), sD = add(D);
    for (; j < N; j++) {
        size_t p = row + j;
        double ar = re[p], ai = im[p];
        double I = ar * ar + ai * ai;
        double x = j - c;
        sP += I;
        sX += I * x;
        sXX += I * x * x;
        if (j + 1 < N) {
            double cr = ar * im[p + 1] - ai * re[p + 1];
            sC += cr, sXC += cr * (x + 0.5);
        }
        if (next_row) sD += ar * im[p + N] - ai * re[p + N];
    }
    for (int e = 0; e < band && band < N - band; e++) {
        size_t p = row + e, q = row + N - 1 - e;
        edge += re[p] * re[p] + im[p] * im[p];
        edge += re[q] * re[q] + im[q] * im[q];
    }
    out[0] = sP, out[1] = sX, out[2] = sXX, out[3] = edge;
    out[4] = sC, out[5] = sXC, out[6] = sD;
}

// A row whose sums are not finite, summed again point by point leaving
// out the values and products that are not finite.
static BeamRow beam_row_checked(const FIELD &f, int i) {
    int N = f.number, c = N / 2, band = N / 16;
    const double *re = f.real, *im = f.imaginary;
    BeamRow r;
    size_t row = (size_t)i * N;
    bool next_row = i + 1 < N;
    for (int j = 0; j < N; j++) {
        size_t p = row + j;
        double ar = re[p], ai = im[p];
        double I = ar * ar + ai * ai;
        if (!std::isfinite(I)) continue;
        double x = j - c;
        r.P += I;
        r.X += I * x;
        r.XX += I * x * x;
        if (j < band || j >= N - band) r.edge += I;
        if (j + 1 < N) {
            double cr = ar * im[p + 1] - ai * re[p + 1];
            if (std::isfinite(cr)) r.C += cr, r.XC += cr * (x + 0.5);
        }
        if (next_row) {
            double cr = ar * im[p + N] - ai * re[p + N];
            if (std::isfinite(cr)) r.D += cr;
        }
    }
    return r;
}

// The sums of row i (and towards row i + 1): four points at a time, in
// four lanes added at the end of the row (the border's points summed on
// their own); a row whose sums come out not finite (a value or product
// that is not finite leaves a sum that is not finite) is summed again
// leaving such values out.
static BeamRow beam_row(const FIELD &f, int i) {
    int N = f.number;
    double sums[7];
    beam_row_sums(f.real, f.imaginary, (size_t)i * N, N, N / 2, N / 16, i + 1 < N,
                  sums);
    BeamRow r;
    r.P = sums[0], r.X = sums[1], r.XX = sums[2], r.edge = sums[3];
    r.C = sums[4], r.XC = sums[5], r.D = sums[6];
    bool finite = std::isfinite(r.P + r.X + r.XX + r.edge + r.C + r.XC + r.D) &&
                  std::isfinite(r.P) && std::isfinite(r.X) && std::isfinite(r.XX) &&
                  std::isfinite(r.C) && std::isfinite(r.XC) && std::isfinite(r.D);
    return finite ? r : beam_row_checked(f, i);
}

// The beam from the sums of its rows, row(i) for row i: the rows are added
// in the fixed pieces, in order within each piece, and the pieces in their
// order.
template <class RowOf>
static Beam beam_of_rows(const FIELD &f, RowOf row_of) {
    int N = f.number;
    int c = N / 2;
    int band = N / 16;
    int pieces = std::min(row_pieces, std::max(N, 1));
    // Sums in grid steps from the centre: power, first and second moments,
    // border power, and the curvature sums: the phase change towards the
    // next point, as Im(conj(E_p) E_q) (the change times the intensity for
    // small changes), times the coordinate of the pair's middle.
    struct Part {
        double P = 0, X = 0, Y = 0, XX = 0, YY = 0, border = 0;
        double C = 0, XC = 0, D = 0, YD = 0;
    };
    std::vector<Part> parts(pieces);
    over_pieces(N, pieces, [&](int k, int begin, int end) {
        // Sums in locals, a row at a time: the sums over y are the row's
        // sums times y, and the border's share of an inner row is that of
        // its two ends.
        Part q;
        for (int i = begin; i < end; i++) {
            double y = i - c;
            BeamRow r = row_of(i);
            q.P += r.P, q.X += r.X, q.XX += r.XX;
            q.Y += r.P * y, q.YY += r.P * y * y;
            q.border += i < band || i >= N - band ? r.P : r.edge;
            q.C += r.C, q.XC += r.XC, q.D += r.D, q.YD += r.D * (y + 0.5);
        }
        parts[k] = q;
    });
    Part t;
    for (const Part &q : parts) {
        t.P += q.P, t.X += q.X, t.Y += q.Y, t.XX += q.XX, t.YY += q.YY;
        t.border += q.border, t.C += q.C, t.XC += q.XC, t.D += q.D, t.YD += q.YD;
    }
    Beam beam;
    beam.power = t.P;
    if (!(t.P > 0) || !std::isfinite(t.P)) return beam;
    double step = std::fabs(f.size / N);
    double cx = t.X / t.P, cy = t.Y / t.P;
    double vx = std::max(t.XX / t.P - cx * cx, 0.0);
    double vy = std::max(t.YY / t.P - cy * cy, 0.0);
    beam.radius_x = 2 * step * std::sqrt(vx);
    beam.radius_y = 2 * step * std::sqrt(vy);
    beam.radius = std::max(beam.radius_x, beam.radius_y);
    beam.border = t.border / t.P;
    double moment = (t.XX - t.P * cx * cx) + (t.YY - t.P * cy * cy);
    double turn = (t.XC - cx * t.C) + (t.YD - cy * t.D);
    if (moment > 0 && step > 0)
        beam.curvature = turn / (6.283185307179586 * step * step * moment);
    if (f.size < 0) beam.curvature = -beam.curvature;
    return beam;
}

Beam measure_beam(const FIELD &f) {
    return beam_of_rows(f, [&](int i) { return beam_row(f, i); });
}

FieldLook BeamRows::look() {
    if (!warnings_on()) return [](size_t, size_t) {};
    return [this](size_t begin, size_t end) {
        size_t N = (size_t)field.number;
        std::call_once(sized_, [&] {
            rows_.assign(N, BeamRow());
            done_.assign(N, 0);
        });
        // The rows that lie in the piece with the row after them (or that
        // are the last row): the others are summed once the field is whole.
        for (size_t i = (begin + N - 1) / N; (i + 1) * N <= end; i++) {
            if (i + 1 < N && (i + 2) * N > end) break;
            rows_[i] = beam_row(field, (int)i);
            done_[i] = 1;
        }
    };
}

Beam BeamRows::beam(const FIELD &f) {
    size_t N = (size_t)f.number;
    if (rows_.size() != N) return measure_beam(f);
    return beam_of_rows(f, [&](int i) {
        return done_[i] ? rows_[i] : beam_row(f, i);
    });
}

double border_share(const FIELD &f, double power) {
    int N = f.number;
    int band = N / 16;
    if (band == 0 || !(power > 0)) return 0;
    int pieces = std::min(row_pieces, N);
    std::vector<double> parts(pieces, 0.0);
    over_pieces(N, pieces, [&](int k, int begin, int end) {
        // The sum in a local: the pieces' sums share cache lines.
        double sum = 0;
        for (int i = begin; i < end; i++) {
            size_t row = (size_t)i * N;
            bool whole = i < band || i >= N - band;
            for (int j = 0; j < N; j++) {
                if (!whole && j == band) j = N - band;  // skip the inside
                double I = intensity(f, row + j);
                if (std::isfinite(I)) sum += I;
            }
        }
        parts[k] = sum;
    });
    double sum = 0;
    for (double v : parts) sum += v;
    return sum / power;
}

SteepPhase lens_steepness(const FIELD &f, double turns_per_area, double DX,
                          double DY) {
    SteepPhase out;
    int N = f.number;
    double step = f.size / N;
    int pieces = std::min(row_pieces, std::max(N, 1));
    struct Part {
        double P = 0, steep = 0, peak = 0;
    };
    std::vector<Part> parts(pieces);
    // The change towards the next point along x: turns_per_area times
    // (x + step)^2 - x^2 = step (2 x + step); the larger of the changes
    // towards the two neighbours along a line is taken.
    auto change = [&](double u) {
        return std::fabs(turns_per_area * step) *
               std::max(std::fabs(2 * u + step), std::fabs(2 * u - step));
    };
    // Whether the change along x is steep, column by column, and along y,
    // row by row, made once. Where no row and no column is, no point is
    // steep: the share is 0 whatever the intensities, and the pass over
    // the field is not needed.
    std::vector<unsigned char> steep_x(std::max(N, 0)), steep_y(std::max(N, 0));
    bool any = false;
    for (int j = 0; j < N; j++) {
        double x = step * (j - N / 2) - DX;
        steep_x[j] = change(x) > 0.25;
        double y = step * (j - N / 2) - DY;
        steep_y[j] = change(y) > 0.25;
        any = any || steep_x[j] || steep_y[j];
    }
    if (!any) return out;
    // Each piece sums in locals and stores its sums once: the pieces'
    // sums share cache lines, which writes from several threads would pass
    // to and fro.
    over_pieces(N, pieces, [&](int k, int begin, int end) {
        Part q;
        for (int i = begin; i < end; i++) {
            bool row_steep = steep_y[i];
            size_t row = (size_t)i * N;
            for (int j = 0; j < N; j++) {
                double I = intensity(f, row + j);
                if (!std::isfinite(I)) continue;
                q.P += I;
                if (I > q.peak) q.peak = I;
                if (row_steep || steep_x[j]) q.steep += I;
            }
        }
        parts[k] = q;
    });
    double P = 0, steep = 0, peak = 0;
    for (const Part &q : parts) P += q.P, steep += q.steep, peak = std::max(peak, q.peak);
    if (!(P > 0)) return out;
    out.share = steep / P;
    // The reach of the light, for the remedy: a second pass, only when the
    // lens is steep somewhere that matters.
    if (out.share > 0) {
        std::vector<double> reach(pieces, 0.0);
        over_pieces(N, pieces, [&](int k, int begin, int end) {
            double most = 0;
            for (int i = begin; i < end; i++) {
                double y = step * (i - N / 2) - DY;
                size_t row = (size_t)i * N;
                for (int j = 0; j < N; j++) {
                    if (!(intensity(f, row + j) >= 1e-6 * peak)) continue;
                    double x = step * (j - N / 2) - DX;
                    most = std::max(most, std::sqrt(x * x + y * y));
                }
            }
            reach[k] = most;
        });
        for (double r : reach) out.reach = std::max(out.reach, r);
    }
    return out;
}

SteepPhase steep_phase(const FIELD &f, const double *turns, bool wrapped,
                       double *largest, const double *known_peak) {
    int N = f.number;
    int pieces = std::min(row_pieces, std::max(N, 1));
    std::vector<double> P(pieces, 0.0), steep(pieces, 0.0), most_k(pieces, 0.0);
    double peak = 0;
    if (known_peak) {
        peak = *known_peak;
    } else {
        std::vector<double> peaks(pieces, 0.0);
        over_pieces(N, pieces, [&](int k, int begin, int end) {
            double top = 0;
            for (int i = begin; i < end; i++)
                for (int j = 0; j < N; j++) {
                    double I = intensity(f, (size_t)i * N + j);
                    if (std::isfinite(I) && I > top) top = I;
                }
            peaks[k] = top;
        });
        for (double v : peaks) peak = std::max(peak, v);
    }
    double lit = 1e-6 * peak;
    // A piece point by point: at each point whose intensity is a number,
    // the steps of its two lines around it.
    auto plain_piece = [&](int begin, int end, double *piece_P, double *piece_steep,
                           double *piece_most) {
        auto change = [&](size_t p, size_t q) {
            double d = turns[p] - turns[q];
            if (std::isnan(d)) return 0.0;
            if (wrapped) d -= std::nearbyint(d);
            d = std::fabs(d);
            if (intensity(f, q) >= lit && d > *piece_most) *piece_most = d;
            return d;
        };
        for (int i = begin; i < end; i++) {
            size_t row = (size_t)i * N;
            for (int j = 0; j < N; j++) {
                size_t p = row + j;
                double I = intensity(f, p);
                if (!std::isfinite(I)) continue;
                *piece_P += I;
                // Along a row and along a column, the steps of the three
                // triples of neighbours that hold the point: a triple counts
                // by the smaller of its two steps.
                double d = 0;
                for (int axis = 0; axis < 2; axis++) {
                    int at = axis == 0 ? j : i;
                    ptrdiff_t stride = axis == 0 ? 1 : (ptrdiff_t)N;
                    double s[4] = {0, 0, 0, 0};  // steps at-2|at-1 ... at+1|at+2
                    for (int e = 0; e < 4; e++) {
                        int a = at + e - 2;  // the step between a and a + 1
                        if (a >= 0 && a + 1 < N)
                            s[e] = change((size_t)((ptrdiff_t)p + (a - at) * stride),
                                          (size_t)((ptrdiff_t)p + (a + 1 - at) * stride));
                    }
                    for (int e = 0; e < 3; e++) d = std::max(d, std::min(s[e], s[e + 1]));
                }
                if (d > 0.25) *piece_steep += I;
            }
        }
    };
    // The same piece with every step taken once, where every intensity of
    // the piece is a number and no step is NaN (else the piece is taken
    // point by point): each step is then seen from a point of the piece,
    // so the largest change is the largest over the steps; and a point is
    // steep when two neighbouring steps of one of its lines, among the
    // four around it, are both above a quarter turn (the larger of the
    // smaller of two above a quarter turn). The steps along the row in
    // hor_up[a + 2] (a the step between columns a and a + 1), those down
    // the columns between rows a and a + 1 in the ring of four rows
    // ver_up[a mod 4], as 1 above a quarter turn, else 0; 0 beyond the
    // grid's edges.
    size_t width = (size_t)N + 3;
    std::vector<double> rows((size_t)pieces * N);  // each piece's intensities
    std::vector<unsigned char> marks((size_t)pieces * (width + 4 * (size_t)N));
    over_pieces(N, pieces, [&](int k, int begin, int end) {
        double *I_row = rows.data() + (size_t)k * N;
        unsigned char *hor_up = marks.data() + (size_t)k * (width + 4 * (size_t)N);
        unsigned char *ver_up = hor_up + width;
        bool plain = false;
        double most = 0;
        // The change across a step, p before q, into *d_out (0 where a
        // phase is missing); false where the change is NaN.
        auto step = [&](size_t p, size_t q, double Iq, double *d_out) {
            double d = turns[p] - turns[q];
            if (d != d) {
                *d_out = 0;
                return true;
            }
            if (wrapped) d -= std::nearbyint(d);
            d = std::fabs(d);
            if (d != d) return false;
            if (Iq >= lit && d > most) most = d;
            *d_out = d;
            return true;
        };
        auto column_steps = [&](int a) {  // rows a and a + 1
            unsigned char *v = ver_up + (size_t)(a & 3) * N;
            if (a < 0 || a + 1 >= N) {
                for (int j = 0; j < N; j++) v[j] = 0;
                return;
            }
            size_t row = (size_t)a * N;
            for (int j = 0; j < N; j++) {
                double d = 0;
                if (!step(row + j, row + N + j, intensity(f, row + N + j), &d)) plain = true;
                v[j] = d > 0.25;
            }
        };
        double P_sum = 0, steep_sum = 0;
        hor_up[0] = hor_up[1] = hor_up[N + 1] = hor_up[N + 2] = 0;
        if (N == 1) hor_up[2] = 0;
        for (int a = begin - 2; a <= begin && !plain; a++) column_steps(a);
        for (int i = begin; i < end && !plain; i++) {
            size_t row = (size_t)i * N;
            column_steps(i + 1);
            for (int j = 0; j < N; j++) {
                I_row[j] = intensity(f, row + j);
                if (!std::isfinite(I_row[j])) plain = true;
            }
            if (plain) break;
            for (int a = 0; a + 1 < N; a++) {
                double d = 0;
                if (!step(row + a, row + a + 1, I_row[a + 1], &d)) plain = true;
                hor_up[a + 2] = d > 0.25;
            }
            const unsigned char *v[4];  // the steps of rows i - 2 .. i + 1
            for (int e = 0; e < 4; e++) v[e] = ver_up + (size_t)((i + e - 2) & 3) * N;
            for (int j = 0; j < N; j++) {
                const unsigned char *h = hor_up + j;
                bool steep = (h[0] & h[1]) | (h[1] & h[2]) | (h[2] & h[3]) |
                             (v[0][j] & v[1][j]) | (v[1][j] & v[2][j]) | (v[2][j] & v[3][j]);
                double I = I_row[j];
                P_sum += I;
                if (steep) steep_sum += I;
            }
        }
        if (plain) {
            P_sum = 0, steep_sum = 0, most = 0;
            plain_piece(begin, end, &P_sum, &steep_sum, &most);
        }
        P[k] = P_sum, steep[k] = steep_sum, most_k[k] = most;
    });
    double sp = 0, ss = 0, m = 0;
    for (int k = 0; k < pieces; k++) sp += P[k], ss += steep[k], m = std::max(m, most_k[k]);
    SteepPhase out;
    out.share = sp > 0 ? ss / sp : 0;
    if (largest) *largest = m;
    return out;
}

static double percent(double share);

void warn_steep_lens(double turns_per_area, double DX, double DY,
                     const char *what) {
    if (!warnings_on()) return;
    SteepPhase s = lens_steepness(field, turns_per_area, DX, DY);
    if (!(s.share > steep_share_limit)) return;
    int N = field.number;
    double L = std::fabs(field.size), lambda = std::fabs(field.lambda);
    double step = L / N;
    double F = 1 / (2 * lambda * std::fabs(turns_per_area));
    double sampled = lambda * F / (4 * step);
    warn("%s phase changes by more than pi/2 between neighbouring points over "
         "%.3g%% of the power: it is aliased beyond %.3g from its centre "
         "(lambda*|F|/(4*step), |F| = %.3g), and the light reaches %.3g; "
         "|F| >= %.3g, or N = %d on the same side, fits",
         what, percent(s.share), sampled, F, s.reach,
         4 * step * s.reach / lambda,
         power_of_two_at_least(4 * s.reach * L / (lambda * F)));
}

// The thresholds, measured against closed forms and finer grids (see the
// manual page of advance):
// - the share of power beyond the frequency up to which the transfer
//   function is sampled: 0.5 % for a smooth field, 0.1 % for one with
//   hard edges (outer-band share above 1e-4), whose aliased light falls
//   as ripples across the beam rather than into its tails;
static const double aliased_smooth = 5e-3, aliased_edged = 1e-3;
static const double edged = 1e-4;
// - hard edges are resolved at a distance whose band carries their light
//   over twice the beam's radius (Fresnel zones at an edge of at least
//   four steps);
static const double reach_radii = 2;
// - the Fresnel transfer function within 1 % (rms) of the exact one;
static const double fresnel_rms = 1e-2;
// - the border's share of the power growing by 2 % of the power.
static const double border_growth = 2e-2;

// A share in per cent for the lines, rounding-level shares shown as 0.
static double percent(double share) {
    return std::fabs(share) < 1e-6 ? 0 : 100 * share;
}


bool advance_aliases(const Spectrum &s, double Z, double lambda,
                     double *share) {
    double L = std::fabs(s.size);
    if (share) *share = 0;
    if (!(s.total > 0) || !std::isfinite(s.total) || Z == 0 || !(L > 0) ||
        !(lambda > 0))
        return false;
    double kc = L * L / (2 * lambda * std::fabs(Z));
    double aliased = s.share_beyond(kc);
    if (share) *share = aliased;
    bool hard = s.share_beyond(0.75 * (s.N / 2)) > edged;
    return aliased > (hard ? aliased_edged : aliased_smooth);
}

PropagationCheck::PropagationCheck(double Z, const char *distance, BeamRows *rows)
    : Z_(Z), distance_(distance) {
    if (warnings_on()) beam_ = rows ? rows->beam(field) : measure_beam(field);
}

void PropagationCheck::look(void *self) {
    PropagationCheck &c = *(PropagationCheck *)self;
    if (!warnings_on()) return;
    c.spectrum_ = measure_spectrum(field);
    c.probed_ = true;
}

void PropagationCheck::report(double divisor) {
    if (!probed_ || !warnings_on() || Z_ == 0) return;
    const Spectrum &s = spectrum_;
    if (!(s.total > 0) || !std::isfinite(s.total)) return;
    if (!(beam_.power > 0) || !std::isfinite(beam_.power)) return;
    int N = field.number;
    double L = std::fabs(field.size), lambda = std::fabs(field.lambda);
    if (N < 2 || !(L > 0) || !(lambda > 0)) return;
    double step = L / N;
    int c = N / 2;
    double aZ = std::fabs(Z_);
    double limit = L * L / (lambda * N);

    // Light at frequency f moves by lambda Z f: beyond L/2 it lands round
    // the border, where the transfer function is undersampled.
    double kc = L * L / (2 * lambda * aZ);
    double outer = s.share_beyond(0.75 * c);
    double aliased = 0;
    if (advance_aliases(s, Z_, lambda, &aliased)) {
        double held = s.index_holding(1e-4) / L;
        double side = 2 * lambda * aZ * held;
        int n = power_of_two_at_least(side / step);
        warn("%.3g%% of the power lies at spatial frequencies above %.3g, "
             "where the transfer function is undersampled at %s = %g "
             "(beyond size^2/(lambda*N) = %.3g): that light lands round the "
             "border; a side of %.3g at the same step (N = %d) holds this "
             "field at this distance, or far_advance (a grid that grows with "
             "the beam)",
             percent(aliased), kc / L, distance_, Z_, limit, n * step, n);
    }

    // Hard edges: their light is carried faithfully only by the inner part
    // of the band; over Z it spreads by lambda Z f. In a converging or
    // diverging beam the distance is that of the flat beam in coordinates
    // that follow it. The edges along each axis lie within the beam's
    // radius along that axis (a slit as long as the grid has its edges
    // near the centre, however far the light reaches along the slit).
    double den = 1 + lambda * beam_.curvature * Z_;
    double Zf = den == 0 ? INFINITY : Z_ / den;
    double reach = lambda * std::fabs(Zf) * N / (4 * L);
    double edges = 0;
    if (s.outer_x > edged * s.total) edges = beam_.radius_x;
    if (s.outer_y > edged * s.total) edges = std::max(edges, beam_.radius_y);
    if (edges > 0 && reach < reach_radii * edges) {
        int n = power_of_two_at_least(4 * reach_radii * edges * L /
                                      (lambda * std::fabs(Zf)));
        double zmin = 4 * reach_radii * edges * L / (lambda * N);
        if (beam_.curvature == 0 || den == 1)
            warn("%.3g%% of the power lies in the outer quarter of the "
                 "grid's frequency band (hard edges); at %s = %g the Fresnel "
                 "zones of edges at the beam radius %.3g are narrower than four grid "
                 "steps: the ripples are undersampled and the result is "
                 "unreliable; N = %d on the same side, or |%s| >= %.3g, "
                 "resolves them",
                 percent(outer), distance_, Z_, edges, n, distance_, zmin);
        else
            warn("%.3g%% of the power lies in the outer quarter of the "
                 "grid's frequency band (hard edges); at %s = %g the Fresnel "
                 "zones of edges at the beam radius %.3g are narrower than four grid "
                 "steps: the ripples are undersampled and the result is "
                 "unreliable; N = %d on the same side resolves them",
                 percent(outer), distance_, Z_, edges, n);
    }

    // The paraxial model over the frequencies that the transfer function
    // samples.
    double err = s.fresnel_error(Z_, lambda, std::min(kc, c * 1.5));
    if (err > fresnel_rms) {
        double sine = lambda * s.index_holding(1e-2) / L;
        warn("the Fresnel transfer function is off the exact one by %.3g%% "
             "(rms over the field's spectrum, light at angles up to sin = "
             "%.2g): the paraxial model does not hold at %s = %g; "
             "angular_spectrum computes this propagation",
             percent(err), std::min(sine, 1.0), distance_, Z_);
    }

    // Light arriving at the border goes on across it onto the other side.
    // The propagation keeps the power; focus_advance divides the values
    // by M, the power by M^2.
    double border = border_share(field, beam_.power / (divisor * divisor));
    if (border - beam_.border > border_growth) {
        int n = power_of_two_at_least(2.0 * N);
        warn("the power within N/16 points of the border grows from %.3g%% "
             "to %.3g%%: light reaches the border and wraps round onto the "
             "opposite side; a side of %.3g at the same step (N = %d) holds "
             "it",
             percent(beam_.border), percent(border), n * step, n);
    }
}
