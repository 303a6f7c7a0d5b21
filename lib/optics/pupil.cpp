#include "optics/pupil.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>

#include "stream/field.h"
#include "stream/survey.h"
#include "optics/grid.h"
#include "optics/phase.h"
#include "numbers/scaling.h"
#include "parallel/threads.h"

static const double two_pi = 6.283185307179586;

// Runs work(begin, end) over contiguous pieces of [0, total) on the worker
// threads; only pieces of work are shared, never a sum. Four pieces per
// thread, taken in turn as the threads come free: a thread that the
// machine holds up, or a piece of longer rows, delays the others less.
static void in_pieces(size_t total, size_t cost,
                      const std::function<void(size_t, size_t)> &work) {
    int T = thread_count();
    // Below about 2^16 operations a thread costs more than it saves.
    size_t most = cost / 65536 + 1;
    if ((size_t)T > most) T = (int)most;
    if ((size_t)T > total) T = total ? (int)total : 1;
    if (T <= 1) return work(0, total);
    size_t pieces = std::min(total, (size_t)T * 4);
    std::atomic<size_t> next{0};
    run_threads(T, [&](int) {
        for (;;) {
            size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= pieces) return;
            size_t b, e;
            thread_piece(total, (int)pieces, (int)k, &b, &e);
            work(b, e);
        }
    });
}

Pupil pupil_of_field(const FieldSurvey &survey) {
    int N = field.number;
    Pupil p;
    int i0 = survey.i0, i1 = survey.i1, j0 = survey.j0, j1 = survey.j1;
    double largest = survey.largest;
    if (i1 == 0) return p;
    // Scaled by 2^k as a product where 2^k is a double (as exact as ldexp).
    int k = unit_exponent(largest);
    bool product = k >= -1000 && k <= 1000;
    double two_k = std::ldexp(1.0, product ? k : 0);
    p.rows = i1 - i0 + 1, p.cols = j1 - j0 + 1, p.i0 = i0, p.j0 = j0;
    p.pitch = (size_t)N;
    size_t first = (size_t)(i0 - 1) * N + (j0 - 1), extent = (size_t)(p.rows - 1) * N + p.cols;
    p.re.view(field.real + first, extent);
    p.im.view(field.imaginary + first, extent);
    double step = grid_step();
    p.step = step;
    for (int c = 0; c < p.cols; c++) p.x.push_back(step * grid_index(j0 + c));
    for (int r = 0; r < p.rows; r++) p.y.push_back(step * grid_index(i0 + r));
    for_each_row(p.rows, [&](int r1) {
        double *re = &p.re[(size_t)(r1 - 1) * N], *im = &p.im[(size_t)(r1 - 1) * N];
        for (int c = 0; c < p.cols; c++) {
            double a = re[c], b = im[c];
            if (!std::isfinite(a) || !std::isfinite(b)) a = b = 0;
            a = product ? a * two_k : std::ldexp(a, k);
            b = product ? b * two_k : std::ldexp(b, k);
            re[c] = a, im[c] = b;
        }
    });
    return p;
}

// exp(-2 pi i t) for t in turns, whole turns taken off first.
static inline void twiddle(double t, double *c, double *s) {
    double phi = turns_to_radians(t);
    *c = std::cos(phi);
    *s = -std::sin(phi);
}

void pupil_dft(const Pupil &p, double fx0, double fy0, double df, int m,
               std::vector<double> &out_re, std::vector<double> &out_im) {
    size_t M = (size_t)m, C = (size_t)p.cols, R = (size_t)p.rows;
    size_t pitch = p.pitch;
    std::vector<double> wxr(C * M), wxi(C * M), wyr(R * M), wyi(R * M);
    // The factors of the columns, then of the rows, each on its own.
    in_pieces(C + R, (C + R) * M * 64, [&](size_t b0, size_t b1) {
        for (size_t k = b0; k < b1; k++) {
            bool column = k < C;
            size_t q = column ? k : k - C;
            double u = column ? p.x[q] : p.y[q];
            double *wr = column ? &wxr[q * M] : &wyr[q * M];
            double *wi = column ? &wxi[q * M] : &wyi[q * M];
            for (size_t a = 0; a < M; a++)
                twiddle(u * ((column ? fx0 : fy0) + (double)a * df), &wr[a], &wi[a]);
        }
    });
    // Rows: T[r][a] = sum_c E[r][c] wx[c][a], in ascending c.
    std::vector<double> tr(R * M), ti(R * M);
    in_pieces(R, R * C * M, [&](size_t b0, size_t b1) {
        for (size_t r = b0; r < b1; r++) {
            double *Tr = &tr[r * M], *Ti = &ti[r * M];
            for (size_t c = 0; c < C; c++) {
                double er = p.re[r * pitch + c], ei = p.im[r * pitch + c];
                if (er == 0 && ei == 0) continue;
                const double *Wr = &wxr[c * M], *Wi = &wxi[c * M];
                for (size_t a = 0; a < M; a++) {
                    Tr[a] += er * Wr[a] - ei * Wi[a];
                    Ti[a] += er * Wi[a] + ei * Wr[a];
                }
            }
        }
    });
    // Columns: out[b][a] = sum_r wy[r][b] T[r][a], in ascending r.
    out_re.assign(M * M, 0.0);
    out_im.assign(M * M, 0.0);
    in_pieces(M, R * M * M, [&](size_t b0, size_t b1) {
        for (size_t b = b0; b < b1; b++) {
            double *Or = &out_re[b * M], *Oi = &out_im[b * M];
            for (size_t r = 0; r < R; r++) {
                double vr = wyr[r * M + b], vi = wyi[r * M + b];
                const double *Tr = &tr[r * M], *Ti = &ti[r * M];
                for (size_t a = 0; a < M; a++) {
                    Or[a] += vr * Tr[a] - vi * Ti[a];
                    Oi[a] += vr * Ti[a] + vi * Tr[a];
                }
            }
        }
    });
}

// The brightest of an m x m grid of frequencies centred on (*fx, *fy), df
// apart; moves (*fx, *fy) there. The first of equal maxima in grid order.
static double best_on_grid(const Pupil &p, double *fx, double *fy, double df,
                           int m) {
    std::vector<double> re, im;
    double h = (m - 1) / 2 * df;
    pupil_dft(p, *fx - h, *fy - h, df, m, re, im);
    // Of maxima equal to 1e-12 (a pupil of one row or column has a focal
    // field flat across it, but for rounding), the one nearest the centre
    // of the grid, then the first in grid order.
    size_t best = 0;
    double top = -1;
    auto off = [&](size_t q) {
        long a = (long)(q % m) - (m - 1) / 2, b = (long)(q / m) - (m - 1) / 2;
        return a * a + b * b;
    };
    for (size_t q = 0; q < re.size(); q++) {
        double I = re[q] * re[q] + im[q] * im[q];
        if (I > top * (1 + 1e-12) ||
            (I >= top * (1 - 1e-12) && off(q) < off(best)))
            top = std::max(top, I), best = q;
    }
    *fx = *fx - h + (double)(best % m) * df;
    *fy = *fy - h + (double)(best / m) * df;
    return top;
}

// The pupil's values times exp(-2 pi i (x fx + y fy)), summed over squares
// of B x B points (fewer at the far edges): a pupil of one point per square,
// at the square's nominal centre. With `moments`, also the sums of u E,
// v E, u^2 E, u v E and v^2 E, u and v the offsets from that centre.
struct Squares {
    Pupil sums;
    Values m[10];  // re, im of u, v, uu, uv, vv
};

static Squares square_sums(const Pupil &p, double fx, double fy, int B,
                           bool moments) {
    size_t C = (size_t)p.cols, R = (size_t)p.rows;
    size_t pitch = p.pitch;
    size_t SC = (C + B - 1) / B, SR = (R + B - 1) / B;
    std::vector<double> wxr(C), wxi(C), wyr(R), wyi(R);
    in_pieces(C + R, (C + R) * 64, [&](size_t b0, size_t b1) {
        for (size_t k = b0; k < b1; k++)
            if (k < C)
                twiddle(p.x[k] * fx, &wxr[k], &wxi[k]);
            else
                twiddle(p.y[k - C] * fy, &wyr[k - C], &wyi[k - C]);
    });
    Squares q;
    q.sums.rows = (int)SR, q.sums.cols = (int)SC, q.sums.pitch = SC;
    // Every sum is set below.
    q.sums.re.resize(SR * SC);
    q.sums.im.resize(SR * SC);
    for (int k = 0; k < 10; k++) q.m[k].resize(moments ? SR * SC : 0);
    double off = (B - 1) / 2.0 * p.step;
    for (size_t c = 0; c < SC; c++) q.sums.x.push_back(p.x[c * B] + off);
    for (size_t r = 0; r < SR; r++) q.sums.y.push_back(p.y[r * B] + off);
    // Each row of squares on one thread: down each column of the row of
    // squares, the sums of E wy, v E wy and v^2 E wy in row order; then
    // along each square, those times wx, u wx and u^2 wx in column order.
    in_pieces(SR, R * C * (moments ? 16 : 4), [&](size_t b0, size_t b1) {
        int L = moments ? 3 : 1;
        std::vector<double> acc(2 * 3 * C);
        for (size_t br = b0; br < b1; br++) {
            std::fill(acc.begin(), acc.begin() + (moments ? 6 : 2) * C, 0.0);
            double *A0r = &acc[0], *A0i = &acc[C], *A1r = &acc[2 * C];
            double *A1i = &acc[3 * C], *A2r = &acc[4 * C], *A2i = &acc[5 * C];
            for (size_t r = br * B; r < std::min(R, (br + 1) * B); r++) {
                const double *er = &p.re[r * pitch], *ei = &p.im[r * pitch];
                double cr = wyr[r], ci = wyi[r];
                if (!moments) {
                    for (size_t c = 0; c < C; c++) {
                        A0r[c] += er[c] * cr - ei[c] * ci;
                        A0i[c] += er[c] * ci + ei[c] * cr;
                    }
                    continue;
                }
                double v = p.y[r] - q.sums.y[br], vv = v * v;
                for (size_t c = 0; c < C; c++) {
                    double zr = er[c] * cr - ei[c] * ci;
                    double zi = er[c] * ci + ei[c] * cr;
                    A0r[c] += zr, A0i[c] += zi;
                    A1r[c] += v * zr, A1i[c] += v * zi;
                    A2r[c] += vv * zr, A2i[c] += vv * zi;
                }
            }
            for (size_t sc = 0; sc < SC; sc++) {
                double t[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
                double s0r = 0, s0i = 0;
                for (size_t c = sc * B; c < std::min(C, (sc + 1) * B); c++) {
                    double xr = wxr[c], xi = wxi[c];
                    double ar = A0r[c] * xr - A0i[c] * xi;
                    double ai = A0r[c] * xi + A0i[c] * xr;
                    s0r += ar, s0i += ai;
                    if (L == 1) continue;
                    double u = p.x[c] - q.sums.x[sc], uu = u * u;
                    double br1 = A1r[c] * xr - A1i[c] * xi;
                    double bi1 = A1r[c] * xi + A1i[c] * xr;
                    double br2 = A2r[c] * xr - A2i[c] * xi;
                    double bi2 = A2r[c] * xi + A2i[c] * xr;
                    // u, v, uu, uv, vv
                    t[0] += u * ar, t[1] += u * ai;
                    t[2] += br1, t[3] += bi1;
                    t[4] += uu * ar, t[5] += uu * ai;
                    t[6] += u * br1, t[7] += u * bi1;
                    t[8] += br2, t[9] += bi2;
                }
                size_t s = br * SC + sc;
                q.sums.re[s] = s0r, q.sums.im[s] = s0i;
                if (L > 1)
                    for (int k = 0; k < 10; k++) q.m[k][s] = t[k];
            }
        }
    });
    return q;
}

// Newton steps on the intensity near (fx, fy), with the Fourier sum
// expanded to second order in the offsets within each square: from the
// sums demodulated at (fx, fy), the step d that climbs to the peak; the
// error of the expansion vanishes as d does, so a new expansion at the new
// point refines it further.
static void newton_on_squares(const Squares &q, double D, double *dx_out,
                              double *dy_out) {
    typedef std::complex<double> cd;
    const cd k(0, -two_pi);
    size_t n = q.sums.re.size(), SC = (size_t)q.sums.cols;
    double dx = 0, dy = 0;
    for (int it = 0; it < 30; it++) {
        cd F = 0, Fx = 0, Fy = 0, Fxx = 0, Fxy = 0, Fyy = 0;
        for (size_t s = 0; s < n; s++) {
            double xb = q.sums.x[s % SC], yb = q.sums.y[s / SC];
            double c, sn;
            twiddle(xb * dx + yb * dy, &c, &sn);
            cd phi(c, sn);
            cd S0(q.sums.re[s], q.sums.im[s]), Su(q.m[0][s], q.m[1][s]);
            cd Sv(q.m[2][s], q.m[3][s]), Suu(q.m[4][s], q.m[5][s]);
            cd Suv(q.m[6][s], q.m[7][s]), Svv(q.m[8][s], q.m[9][s]);
            cd P = S0 + k * (dx * Su + dy * Sv) +
                   k * k / 2.0 * (dx * dx * Suu + 2.0 * dx * dy * Suv + dy * dy * Svv);
            cd Px = k * Su + k * k * (dx * Suu + dy * Suv);
            cd Py = k * Sv + k * k * (dx * Suv + dy * Svv);
            cd ax = k * xb, ay = k * yb;
            F += phi * P;
            Fx += phi * (ax * P + Px);
            Fy += phi * (ay * P + Py);
            Fxx += phi * (ax * ax * P + 2.0 * ax * Px + k * k * Suu);
            Fxy += phi * (ax * ay * P + ax * Py + ay * Px + k * k * Suv);
            Fyy += phi * (ay * ay * P + 2.0 * ay * Py + k * k * Svv);
        }
        auto rc = [](cd a, cd b) { return (std::conj(a) * b).real(); };
        double gx = 2 * rc(F, Fx), gy = 2 * rc(F, Fy);
        double hxx = 2 * (rc(Fx, Fx) + rc(F, Fxx));
        double hxy = 2 * (rc(Fx, Fy) + rc(F, Fxy));
        double hyy = 2 * (rc(Fy, Fy) + rc(F, Fyy));
        // An axis along which the intensity is flat (a pupil of one row or
        // column: curvature below 1e-9 I D^2, rounding) takes no step.
        double I = std::norm(F), flat = 1e-9 * I * D * D;
        bool along_x = hxx < -flat, along_y = hyy < -flat;
        double det = hxx * hyy - hxy * hxy, sx = 0, sy = 0;
        if (along_x && along_y && det > 0) {
            sx = -(hyy * gx - hxy * gy) / det;
            sy = -(hxx * gy - hxy * gx) / det;
        } else if (along_x && !along_y) {
            sx = -gx / hxx;
        } else if (along_y && !along_x) {
            sy = -gy / hyy;
        } else {
            break;
        }
        double len = std::hypot(sx, sy), most = 0.25 / D;
        if (len > most) sx *= most / len, sy *= most / len;
        dx += sx, dy += sy;
        if (len * D < 1e-12) break;
    }
    *dx_out = dx, *dy_out = dy;
}

FocalPeak pupil_focal_peak(const Pupil &p, double fx, double fy, double D) {
    double h = std::fabs(p.step);
    // The coarse grids on squares small enough that the phase across one
    // stays below 0.1 rad within 8/D of (fx, fy): good enough to find the
    // peak's lobe.
    int B0 = std::max(1, (int)(D / (500 * h)));
    Squares coarse = square_sums(p, fx, fy, B0, false);
    double dx = 0, dy = 0;
    best_on_grid(coarse.sums, &dx, &dy, 1 / D, 17);
    best_on_grid(coarse.sums, &dx, &dy, 0.25 / D, 9);
    fx += dx, fy += dy;
    // Newton on squares of D/64, the sum expanded to second order about
    // the best point of the grids (an error of about 1e-7 of the field
    // within 1/(8D) of it); the intensity from the exact sum at the peak.
    int B = std::max(1, (int)(D / (64 * h)));
    Squares q = square_sums(p, fx, fy, B, true);
    newton_on_squares(q, D, &dx, &dy);
    fx += dx, fy += dy;
    Squares e = square_sums(p, fx, fy, B, false);
    double sr = 0, si = 0;
    for (size_t s = 0; s < e.sums.re.size(); s++) sr += e.sums.re[s], si += e.sums.im[s];
    double top = sr * sr + si * si;
    return {fx, fy, top};
}

PupilMoments pupil_moments(const Pupil &p) {
    size_t C = (size_t)p.cols, R = (size_t)p.rows;
    size_t pitch = p.pitch;
    // Per row: |E|^2, |E|, x|E|^2, x^2|E|^2, and the sums of the products
    // of neighbours along the row and down the column.
    const int K = 10;
    std::vector<double> s(R * K);
    in_pieces(R, R * C * 8, [&](size_t b0, size_t b1) {
        for (size_t r = b0; r < b1; r++) {
            double *o = &s[r * K];
            for (size_t c = 0; c < C; c++) {
                size_t q = r * pitch + c;
                double a = p.re[q], b = p.im[q], I = a * a + b * b;
                double x = p.x[c];
                o[0] += I, o[1] += std::sqrt(I), o[2] += x * I, o[3] += x * x * I;
                o[8] += a, o[9] += b;
                // E_next conj(E) along the row and down the column.
                if (c + 1 < C) {
                    double u = p.re[q + 1], v = p.im[q + 1];
                    o[4] += u * a + v * b, o[5] += v * a - u * b;
                }
                if (r + 1 < R) {
                    double u = p.re[q + pitch], v = p.im[q + pitch];
                    o[6] += u * a + v * b, o[7] += v * a - u * b;
                }
            }
        }
    });
    PupilMoments m;
    double sx = 0, sxx = 0, sy = 0, syy = 0, wx = 0, px = 0, wy = 0, py = 0;
    for (size_t r = 0; r < R; r++) {
        const double *o = &s[r * K];
        double y = p.y[r];
        m.power += o[0], m.amplitude_sum += o[1];
        sx += o[2], sxx += o[3], sy += y * o[0], syy += y * y * o[0];
        wx += o[4], px += o[5], wy += o[6], py += o[7];
        m.sum_re += o[8], m.sum_im += o[9];
    }
    if (m.power > 0) {
        m.cx = sx / m.power, m.cy = sy / m.power;
        double r2 = (sxx / m.power - m.cx * m.cx) + (syy / m.power - m.cy * m.cy);
        m.diameter = 2 * std::sqrt(2 * std::max(r2, 0.0));
    }
    // The mean phase step between neighbours, the angle of the sum of
    // their products, as a frequency.
    if (C > 1 && (wx != 0 || px != 0)) m.tilt_fx = std::atan2(px, wx) / (two_pi * p.step);
    if (R > 1 && (wy != 0 || py != 0)) m.tilt_fy = std::atan2(py, wy) / (two_pi * p.step);
    return m;
}

namespace {
struct Run {
    int row, c0, c1;  // columns c0 .. c1 inclusive, all non-zero
};
}  // namespace

Wavefront pupil_wavefront(const Pupil &p) {
    size_t C = (size_t)p.cols, R = (size_t)p.rows;
    size_t pitch = p.pitch;
    auto lit = [&](size_t q) { return p.re[q] != 0 || p.im[q] != 0; };
    // The phase of q relative to that of its neighbour n: arg(E_q conj E_n).
    // Below 1/64 rad (the common case between neighbours) by the series of
    // atan to t^9, whose remainder is below t^11 / 11 (2^-63 of t).
    auto step = [&](size_t q, size_t n) {
        double y = p.im[q] * p.re[n] - p.re[q] * p.im[n];
        double x = p.re[q] * p.re[n] + p.im[q] * p.im[n];
        if (x > 0 && std::fabs(y) < x * (1.0 / 64)) {
            double t = y / x, t2 = t * t;
            return t - t * t2 * (1.0 / 3 - t2 * (1.0 / 5 - t2 * (1.0 / 7 - t2 * (1.0 / 9))));
        }
        return std::atan2(y, x);
    };
    // Along each row: runs of non-zero points, unwrapped within the run,
    // and the row's first brightest point (phi is set, by the threads that
    // take its pages, at the points of the runs alone: no other is read).
    Values phi;
    phi.resize(R * pitch);
    std::vector<std::vector<Run>> runs(R);
    std::vector<double> row_top(R, -1.0);
    std::vector<size_t> row_run(R, 0);
    in_pieces(R, R * C * 16, [&](size_t b0, size_t b1) {
        for (size_t r = b0; r < b1; r++)
            for (size_t c = 0; c < C; c++) {
                size_t q = r * pitch + c;
                if (!lit(q)) continue;
                if (c > 0 && lit(q - 1)) {
                    phi[q] = phi[q - 1] + step(q, q - 1);
                    runs[r].back().c1 = (int)c;
                } else {
                    phi[q] = std::atan2(p.im[q], p.re[q]);
                    runs[r].push_back({(int)r, (int)c, (int)c});
                }
                double I = p.re[q] * p.re[q] + p.im[q] * p.im[q];
                if (I > row_top[r]) row_top[r] = I, row_run[r] = runs[r].size() - 1;
            }
    });
    // Runs numbered in grid order; the run of the brightest point (the
    // first in grid order) first.
    std::vector<size_t> first(R + 1, 0);
    for (size_t r = 0; r < R; r++) first[r + 1] = first[r] + runs[r].size();
    size_t count = first[R], start = 0;
    double top = -1;
    for (size_t r = 0; r < R; r++)
        if (row_top[r] > top) top = row_top[r], start = first[r] + row_run[r];
    std::vector<double> offset(count, 0.0);
    std::vector<char> placed(count, 0);
    std::vector<size_t> queue;
    auto run_at = [&](size_t n) -> const Run & {
        size_t r = std::upper_bound(first.begin(), first.end(), n) -
                   first.begin() - 1;
        return runs[r][n - first[r]];
    };
    // From the brightest run first, then from every run not yet reached.
    for (size_t seed = 0; seed <= count; seed++) {
        size_t s0 = seed == 0 ? start : seed - 1;
        if (s0 >= count) continue;
        if (placed[s0]) continue;
        placed[s0] = 1;
        queue.assign(1, s0);
        for (size_t h = 0; h < queue.size(); h++) {
            const Run u = run_at(queue[h]);
            double ou = offset[queue[h]];
            for (int dr : {-1, 1}) {
                long nr = (long)u.row + dr;
                if (nr < 0 || nr >= (long)R) continue;
                const std::vector<Run> &row = runs[nr];
                // The first run of the row that ends at or after u.c0.
                size_t k = std::lower_bound(row.begin(), row.end(), u.c0,
                                            [](const Run &a, int c) {
                                                return a.c1 < c;
                                            }) - row.begin();
                for (; k < row.size() && row[k].c0 <= u.c1; k++) {
                    size_t id = first[nr] + k;
                    if (placed[id]) continue;
                    int c = std::max(u.c0, row[k].c0);
                    size_t q = (size_t)nr * pitch + c, n = (size_t)u.row * pitch + c;
                    offset[id] = phi[n] + ou + step(q, n) - phi[q];
                    placed[id] = 1;
                    queue.push_back(id);
                }
            }
        }
    }
    // Weighted sums per row, in two passes: means, then centred moments.
    std::vector<double> s(R * 4);
    auto phase_at = [&](size_t r, size_t k, int c) {
        return phi[r * pitch + c] + offset[first[r] + k];
    };
    in_pieces(R, R * C * 8, [&](size_t b0, size_t b1) {
        for (size_t r = b0; r < b1; r++) {
            double *o = &s[r * 4];
            for (size_t k = 0; k < runs[r].size(); k++)
                for (int c = runs[r][k].c0; c <= runs[r][k].c1; c++) {
                    size_t q = r * pitch + c;
                    double I = p.re[q] * p.re[q] + p.im[q] * p.im[q];
                    o[0] += I, o[1] += I * p.x[c];
                    o[2] += I * phase_at(r, k, c);
                }
            o[3] = o[0] * p.y[r];
        }
    });
    double W = 0, X = 0, Y = 0, P = 0;
    for (size_t r = 0; r < R; r++)
        W += s[r * 4], X += s[r * 4 + 1], P += s[r * 4 + 2], Y += s[r * 4 + 3];
    Wavefront w;
    if (!(W > 0)) return w;
    X /= W, Y /= W, P /= W;
    const int K = 6;
    std::vector<double> t(R * K);
    in_pieces(R, R * C * 8, [&](size_t b0, size_t b1) {
        for (size_t r = b0; r < b1; r++) {
            double *o = &t[r * K];
            double y = p.y[r] - Y;
            for (size_t k = 0; k < runs[r].size(); k++)
                for (int c = runs[r][k].c0; c <= runs[r][k].c1; c++) {
                    size_t q = r * pitch + c;
                    double I = p.re[q] * p.re[q] + p.im[q] * p.im[q];
                    double x = p.x[c] - X, f = phase_at(r, k, c) - P;
                    o[0] += I * f * f, o[1] += I * x * x, o[2] += I * x * y;
                    o[3] += I * y * y, o[4] += I * x * f, o[5] += I * y * f;
                }
        }
    });
    double m[K] = {0, 0, 0, 0, 0, 0};
    for (size_t r = 0; r < R; r++)
        for (int k = 0; k < K; k++) m[k] += t[r * K + k];
    // Least squares for the tilt f = a x + b y; along one axis alone where
    // the pupil is a single row or column.
    double a = 0, b = 0, det = m[1] * m[3] - m[2] * m[2];
    if (det > 1e-12 * m[1] * m[3] && det > 0) {
        a = (m[3] * m[4] - m[2] * m[5]) / det;
        b = (m[1] * m[5] - m[2] * m[4]) / det;
    } else if (m[1] > 0) {
        a = m[4] / m[1];
    } else if (m[3] > 0) {
        b = m[5] / m[3];
    }
    // The residual from the points themselves, not from the difference of
    // two large sums.
    std::vector<double> u(R, 0.0);
    in_pieces(R, R * C * 8, [&](size_t b0, size_t b1) {
        for (size_t r = b0; r < b1; r++) {
            double y = p.y[r] - Y;
            for (size_t k = 0; k < runs[r].size(); k++)
                for (int c = runs[r][k].c0; c <= runs[r][k].c1; c++) {
                    size_t q = r * pitch + c;
                    double I = p.re[q] * p.re[q] + p.im[q] * p.im[q];
                    double e = phase_at(r, k, c) - P - a * (p.x[c] - X) - b * y;
                    u[r] += I * e * e;
                }
        }
    });
    double residual = 0;
    for (size_t r = 0; r < R; r++) residual += u[r];
    w.rms = std::sqrt(m[0] / W) / two_pi;
    w.rms_no_tilt = std::sqrt(residual / W) / two_pi;
    return w;
}
