#include "optics/pupil.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "stream/field.h"
#include "stream/survey.h"
#include "optics/grid.h"
#include "optics/phase.h"
#include "numbers/scaling.h"
#include "parallel/threads.h"

static const double two_pi = 6.283185307179586;

typedef double v4d __attribute__((vector_size(32)));

// Runs work(begin, end) over contiguous pieces of [0, total) on the worker
// threads; only pieces of work are shared, never a sum. Four pieces per
// thread, taken in turn as the threads come free: a thread that the
// machine holds up, or a piece of longer rows, delays the others less.
// work(t, begin, end), t the thread (below thread_count()).
static void in_pieces_on(size_t total, size_t cost,
                         const std::function<void(int, size_t, size_t)> &work) {
    int T = thread_count();
    // Below about 2^16 operations a thread costs more than it saves.
    size_t most = cost / 65536 + 1;
    if ((size_t)T > most) T = (int)most;
    if ((size_t)T > total) T = total ? (int)total : 1;
    if (T <= 1) return work(0, 0, total);
    size_t pieces = std::min(total, (size_t)T * 4);
    std::atomic<size_t> next{0};
    run_threads(T, [&](int t) {
        for (;;) {
            size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= pieces) return;
            size_t b, e;
            thread_piece(total, (int)pieces, (int)k, &b, &e);
            work(t, b, e);
        }
    });
}
static void in_pieces(size_t total, size_t cost,
                      const std::function<void(size_t, size_t)> &work) {
    in_pieces_on(total, cost, [&](int, size_t b, size_t e) { work(b, e); });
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
    p.scale_exponent = k, p.scale_product = product, p.two_k = two_k;
    p.scaled = false;
    return p;
}

// exp(-2 pi i t) for t in turns, whole turns taken off first.
static inline void twiddle(double t, double *c, double *s) {
    double phi = turns_to_radians(t);
    *c = std::cos(phi);
    *s = -std::sin(phi);
}

// X + i Y += (sr + i si) (Pr + i Pi), M values: four at a time (AVX2
// where there is one), each as one at a time.
__attribute__((target_clones("avx2", "default"))) static void add_scaled(
    double sr, double si, const double *Pr, const double *Pi, size_t M,
    double *X, double *Y) {
    size_t a = 0;
    for (; a + 4 <= M; a += 4) {
        v4d pr, pi, x, y;
        __builtin_memcpy(&pr, Pr + a, sizeof pr);
        __builtin_memcpy(&pi, Pi + a, sizeof pi);
        __builtin_memcpy(&x, X + a, sizeof x);
        __builtin_memcpy(&y, Y + a, sizeof y);
        x += sr * pr - si * pi;
        y += sr * pi + si * pr;
        __builtin_memcpy(X + a, &x, sizeof x);
        __builtin_memcpy(Y + a, &y, sizeof y);
    }
    for (; a < M; a++) {
        X[a] += sr * Pr[a] - si * Pi[a];
        Y[a] += sr * Pi[a] + si * Pr[a];
    }
}

void pupil_dft(const Pupil &p, double fx0, double fy0, double df, int m,
               std::vector<double> &out_re, std::vector<double> &out_im) {
    size_t M = (size_t)m, C = (size_t)p.cols, R = (size_t)p.rows;
    size_t pitch = p.pitch;
    std::vector<double> wxr(C * M), wxi(C * M), wyr(R * M), wyi(R * M);
    // The factors of the columns here (fewer than a job for the threads
    // costs), those of each row in its own pass below.
    for (size_t q = 0; q < C; q++)
        for (size_t a = 0; a < M; a++)
            twiddle(p.x[q] * (fx0 + (double)a * df), &wxr[q * M + a], &wxi[q * M + a]);
    // Rows: T[r][a] = sum_c E[r][c] wx[c][a], in ascending c.
    std::vector<double> tr(R * M), ti(R * M);
    in_pieces(R, R * C * M, [&](size_t b0, size_t b1) {
        for (size_t r = b0; r < b1; r++) {
            for (size_t a = 0; a < M; a++)
                twiddle(p.y[r] * (fy0 + (double)a * df), &wyr[r * M + a], &wyi[r * M + a]);
            double *Tr = &tr[r * M], *Ti = &ti[r * M];
            for (size_t c = 0; c < C; c++) {
                double er = p.re[r * pitch + c], ei = p.im[r * pitch + c];
                if (er == 0 && ei == 0) continue;
                add_scaled(er, ei, &wxr[c * M], &wxi[c * M], M, Tr, Ti);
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
                add_scaled(vr, vi, &tr[r * M], &ti[r * M], M, Or, Oi);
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

// A row of the pupil E times its row factor (cr, ci), added to the sums
// of the columns, with the sums of v E and v^2 E: acc holds A0r, A0i,
// A1r, A1i, A2r, A2i, C values each.
__attribute__((target_clones("avx2", "default"))) static void add_row_moments(
    const double *er, const double *ei, double cr, double ci, double v,
    double vv, size_t C, double *acc) {
    double *A0r = acc, *A0i = acc + C, *A1r = acc + 2 * C;
    double *A1i = acc + 3 * C, *A2r = acc + 4 * C, *A2i = acc + 5 * C;
    size_t c = 0;
    for (; c + 4 <= C; c += 4) {
        v4d a, b;
        __builtin_memcpy(&a, er + c, sizeof a);
        __builtin_memcpy(&b, ei + c, sizeof b);
        v4d zr = a * cr - b * ci, zi = a * ci + b * cr;
        double *to[6] = {A0r + c, A0i + c, A1r + c, A1i + c, A2r + c, A2i + c};
        v4d add[6] = {zr, zi, v * zr, v * zi, vv * zr, vv * zi};
        for (int k = 0; k < 6; k++) {
            v4d s;
            __builtin_memcpy(&s, to[k], sizeof s);
            s += add[k];
            __builtin_memcpy(to[k], &s, sizeof s);
        }
    }
    for (; c < C; c++) {
        double zr = er[c] * cr - ei[c] * ci;
        double zi = er[c] * ci + ei[c] * cr;
        A0r[c] += zr, A0i[c] += zi;
        A1r[c] += v * zr, A1i[c] += v * zi;
        A2r[c] += vv * zr, A2i[c] += vv * zi;
    }
}

// Row r's own work (extra(r)) is done as the row is summed, while its
// points are in the cache.
struct NoRowWork {
    void operator()(size_t) const {}
};

template <class Extra>
static Squares square_sums(const Pupil &p, double fx, double fy, int B,
                           bool moments, const Extra &extra, size_t extra_cost) {
    size_t C = (size_t)p.cols, R = (size_t)p.rows;
    size_t pitch = p.pitch;
    size_t SC = (C + B - 1) / B, SR = (R + B - 1) / B;
    // The columns' factors here (fewer than a job for the threads costs),
    // each row's in the row's own pass.
    std::vector<double> wxr(C), wxi(C);
    for (size_t k = 0; k < C; k++) twiddle(p.x[k] * fx, &wxr[k], &wxi[k]);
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
    std::vector<double> accs((size_t)thread_count() * 2 * 3 * C);
    in_pieces_on(SR, R * C * (moments ? 16 : 4) + extra_cost, [&](int t, size_t b0, size_t b1) {
        int L = moments ? 3 : 1;
        double *acc = &accs[(size_t)t * 2 * 3 * C];
        for (size_t br = b0; br < b1; br++) {
            std::fill(acc, acc + (moments ? 6 : 2) * C, 0.0);
            double *A0r = &acc[0], *A0i = &acc[C], *A1r = &acc[2 * C];
            double *A1i = &acc[3 * C], *A2r = &acc[4 * C], *A2i = &acc[5 * C];
            for (size_t r = br * B; r < std::min(R, (br + 1) * B); r++) {
                const double *er = &p.re[r * pitch], *ei = &p.im[r * pitch];
                double cr, ci;
                twiddle(p.y[r] * fy, &cr, &ci);
                if (!moments) {
                    // The row times its factor, added to the columns'
                    // sums (products and sums commute exactly).
                    add_scaled(cr, ci, er, ei, C, A0r, A0i);
                    extra(r);
                    continue;
                }
                double v = p.y[r] - q.sums.y[br], vv = v * v;
                add_row_moments(er, ei, cr, ci, v, vv, C, acc);
                extra(r);
            }
            if (L == 1) {
                for (size_t sc = 0; sc < SC; sc++) {
                    double s0r = 0, s0i = 0;
                    for (size_t c = sc * B; c < std::min(C, (sc + 1) * B); c++) {
                        double xr = wxr[c], xi = wxi[c];
                        s0r += A0r[c] * xr - A0i[c] * xi;
                        s0i += A0r[c] * xi + A0i[c] * xr;
                    }
                    q.sums.re[br * SC + sc] = s0r, q.sums.im[br * SC + sc] = s0i;
                }
                continue;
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
    std::vector<cd> terms(n * 6);
    double dx = 0, dy = 0;
    for (int it = 0; it < 30; it++) {
        // Each square's terms on a few threads (four at most: a step is
        // short, and a job waits for its slowest thread), added in order.
        in_pieces(n, n * 48, [&](size_t s0, size_t s1) {
            for (size_t s = s0; s < s1; s++) {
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
                cd *t = &terms[s * 6];
                t[0] = phi * P;
                t[1] = phi * (ax * P + Px);
                t[2] = phi * (ay * P + Py);
                t[3] = phi * (ax * ax * P + 2.0 * ax * Px + k * k * Suu);
                t[4] = phi * (ax * ay * P + ax * Py + ay * Px + k * k * Suv);
                t[5] = phi * (ay * ay * P + 2.0 * ay * Py + k * k * Svv);
            }
        });
        cd F = 0, Fx = 0, Fy = 0, Fxx = 0, Fxy = 0, Fyy = 0;
        for (size_t s = 0; s < n; s++) {
            const cd *t = &terms[s * 6];
            F += t[0], Fx += t[1], Fy += t[2], Fxx += t[3], Fxy += t[4], Fyy += t[5];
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

// Row r's scaled values (written back) and what the first pass takes of
// each point, four points at a time (compiled for AVX2 too, the same
// operations in the same order as one point at a time): I = |E|^2, its
// square root, x I, x^2 I, the products of each point with the next along
// the row, h4 = u a + v b and h5 = v a - u b ((a, b) the point, (u, v) the
// next: the real and imaginary parts of E_next conj(E)), and the phase step
// from the point before, by the series where it serves (NaN where atan2 is
// to be taken).
__attribute__((target_clones("avx2", "default"))) static void first_pass_row(
    double *re, double *im, const double *x, size_t C, bool product,
    double two_k, int k, double *I, double *sq, double *xI, double *xxI,
    double *h4, double *h5, double *st) {
    size_t c = 0;
    if (product) {
        const v4d zero = {0, 0, 0, 0};
        for (; c + 4 <= C; c += 4) {
            v4d a, b;
            __builtin_memcpy(&a, re + c, sizeof a);
            __builtin_memcpy(&b, im + c, sizeof b);
            // a - a == 0 for a finite a: all ones where both are finite.
            auto finite = ((a - a) == zero) & ((b - b) == zero);
            a = finite ? a * two_k : zero;
            b = finite ? b * two_k : zero;
            __builtin_memcpy(re + c, &a, sizeof a);
            __builtin_memcpy(im + c, &b, sizeof b);
        }
    }
    for (; c < C; c++) {
        double a = re[c], b = im[c];
        if (!std::isfinite(a) || !std::isfinite(b)) a = b = 0;
        a = product ? a * two_k : std::ldexp(a, k);
        b = product ? b * two_k : std::ldexp(b, k);
        re[c] = a, im[c] = b;
    }
    c = 0;
    const v4d third = {1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3};
    const v4d fifth = {1.0 / 5, 1.0 / 5, 1.0 / 5, 1.0 / 5};
    const v4d seventh = {1.0 / 7, 1.0 / 7, 1.0 / 7, 1.0 / 7};
    const v4d ninth = {1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9};
    const v4d sixty_fourth = {1.0 / 64, 1.0 / 64, 1.0 / 64, 1.0 / 64};
    const v4d zero = {0, 0, 0, 0}, nan = {NAN, NAN, NAN, NAN};
    for (; c + 5 <= C; c += 4) {
        v4d a, b, u, v, xc;
        __builtin_memcpy(&a, re + c, sizeof a);
        __builtin_memcpy(&b, im + c, sizeof b);
        __builtin_memcpy(&u, re + c + 1, sizeof u);
        __builtin_memcpy(&v, im + c + 1, sizeof v);
        __builtin_memcpy(&xc, x + c, sizeof xc);
        v4d i = a * a + b * b;
        v4d s;
#ifdef __SSE2__
        __m128d lo = _mm_sqrt_pd(_mm_set_pd(i[1], i[0]));
        __m128d hi = _mm_sqrt_pd(_mm_set_pd(i[3], i[2]));
        __builtin_memcpy(&s, &lo, sizeof lo);
        __builtin_memcpy((char *)&s + sizeof lo, &hi, sizeof hi);
#else
        for (int l = 0; l < 4; l++) s[l] = std::sqrt(i[l]);
#endif
        v4d xi = xc * i, xxi = xc * xc * i;
        v4d p4 = u * a + v * b, p5 = v * a - u * b;
        // The step from point c to c + 1: y = p5, x = p4.
        v4d t = p5 / p4, t2 = t * t;
        v4d series = t - t * t2 * (third - t2 * (fifth - t2 * (seventh - t2 * ninth)));
        v4d ay = p5 < zero ? -p5 : p5;
        auto use = (p4 > zero) & (ay < p4 * sixty_fourth);
        v4d step = use ? series : nan;
        __builtin_memcpy(I + c, &i, sizeof i);
        __builtin_memcpy(sq + c, &s, sizeof s);
        __builtin_memcpy(xI + c, &xi, sizeof xi);
        __builtin_memcpy(xxI + c, &xxi, sizeof xxi);
        __builtin_memcpy(h4 + c, &p4, sizeof p4);
        __builtin_memcpy(h5 + c, &p5, sizeof p5);
        __builtin_memcpy(st + c + 1, &step, sizeof step);
    }
    for (; c < C; c++) {
        double a = re[c], b = im[c], i = a * a + b * b;
        I[c] = i, sq[c] = std::sqrt(i), xI[c] = x[c] * i, xxI[c] = x[c] * x[c] * i;
        if (c + 1 < C) {
            double u = re[c + 1], v = im[c + 1];
            double p4 = u * a + v * b, p5 = v * a - u * b;
            h4[c] = p4, h5[c] = p5;
            if (p4 > 0 && std::fabs(p5) < p4 * (1.0 / 64)) {
                double t = p5 / p4, t2 = t * t;
                st[c + 1] = t - t * t2 * (1.0 / 3 - t2 * (1.0 / 5 - t2 * (1.0 / 7 - t2 * (1.0 / 9))));
            } else {
                st[c + 1] = NAN;
            }
        }
    }
}

namespace {
struct Run {
    int row, c0, c1;  // columns c0 .. c1 inclusive, all non-zero
};

// The phase of q relative to that of its neighbour n: arg(E_q conj E_n).
// Below 1/64 rad (the common case between neighbours) by the series of
// atan to t^9, whose remainder is below t^11 / 11 (2^-63 of t).
inline double phase_step(double qr, double qi, double nr, double ni) {
    double y = qi * nr - qr * ni;
    double x = qr * nr + qi * ni;
    if (x > 0 && std::fabs(y) < x * (1.0 / 64)) {
        double t = y / x, t2 = t * t;
        return t - t * t2 * (1.0 / 3 - t2 * (1.0 / 5 - t2 * (1.0 / 7 - t2 * (1.0 / 9))));
    }
    return std::atan2(y, x);
}

// The work of the measures on one pupil: the first pass scales each row,
// takes its moments and unwraps its phase along the runs; the runs are
// joined; then each pass of the focal peak's search (coarse squares,
// squares with moments, the exact sum) also takes one pass of the
// wavefront's sums (means, centred moments, the residual), row by row as
// the row is read. Every sum is taken as on its own: per row, in column
// order, the rows added in order.
struct PupilWork {
    Pupil &p;
    size_t R, C, pitch;
    // Moments per row: |E|^2, |E|, x|E|^2, x^2|E|^2, the sums of the
    // products of neighbours along the row (4, 5) and down the column (6,
    // 7), and of the values (8, 9).
    static const int MK = 10;
    std::vector<double> ms;
    // The unwrapped phase within the runs, C values a row (set at the runs'
    // points alone), the runs of each row, the row's first brightest point.
    std::vector<double *> phi;
    Values phi_own;
    std::vector<std::vector<Run>> runs;
    std::vector<double> row_top;
    std::vector<size_t> row_run;
    std::vector<size_t> first;  // runs numbered in grid order
    std::vector<double> offset;
    // The wavefront's sums per row: means (4), centred moments (6), residual.
    std::vector<double> ws, wt, wu;
    double X = 0, Y = 0, P = 0, a = 0, b = 0;

    explicit PupilWork(Pupil &pupil)
        : p(pupil), R((size_t)pupil.rows), C((size_t)pupil.cols), pitch(pupil.pitch) {}

    double phase_at(size_t r, size_t k, int c) const {
        return phi[r][c] + offset[first[r] + k];
    }

    // E_next conj(E) down the column, from row r to row r + 1 (both scaled).
    void column_moments(size_t r) {
        const double *re = &p.re[r * pitch], *im = &p.im[r * pitch];
        const double *nre = re + pitch, *nim = im + pitch;
        double o6 = 0, o7 = 0;
        for (size_t c = 0; c < C; c++) {
            double a = re[c], b = im[c], u = nre[c], v = nim[c];
            o6 += u * a + v * b, o7 += v * a - u * b;
        }
        ms[r * MK + 6] = o6, ms[r * MK + 7] = o7;
    }

    // Row r scaled, its moments along the row, its runs of non-zero points
    // unwrapped within the run and its first brightest point; buf holds 7
    // rows of C values of the thread's own.
    void first_row(size_t r, double *buf) {
        double *re = &p.re[r * pitch], *im = &p.im[r * pitch];
        double *I = buf, *sq = I + C, *xI = sq + C, *xxI = xI + C;
        double *h4 = xxI + C, *h5 = h4 + C, *st = h5 + C;
        first_pass_row(re, im, p.x.data(), C, p.scale_product, p.two_k,
                       p.scale_exponent, I, sq, xI, xxI, h4, h5, st);
        double o0 = 0, o1 = 0, o2 = 0, o3 = 0, o4 = 0, o5 = 0, o8 = 0, o9 = 0;
        double *ph = phi[r];
        std::vector<Run> &rr = runs[r];
        double top = -1;
        size_t top_run = 0;
        bool prev_lit = false;
        for (size_t c = 0; c < C; c++) {
            double a = re[c], b = im[c];
            o0 += I[c], o1 += sq[c], o2 += xI[c], o3 += xxI[c];
            o8 += a, o9 += b;
            if (c + 1 < C) o4 += h4[c], o5 += h5[c];
            if (!(a != 0 || b != 0)) {
                prev_lit = false;
                continue;
            }
            if (prev_lit) {
                double d = st[c];
                if (d != d) d = std::atan2(h5[c - 1], h4[c - 1]);
                ph[c] = ph[c - 1] + d;
                rr.back().c1 = (int)c;
            } else {
                ph[c] = std::atan2(b, a);
                rr.push_back({(int)r, (int)c, (int)c});
            }
            prev_lit = true;
            if (I[c] > top) top = I[c], top_run = rr.size() - 1;
        }
        double *o = &ms[r * MK];
        o[0] = o0, o[1] = o1, o[2] = o2, o[3] = o3, o[4] = o4, o[5] = o5;
        o[8] = o8, o[9] = o9;
        row_top[r] = top, row_run[r] = top_run;
    }

    // Rows of C values for the phase: in the field's rows above and below
    // the pupil, in both arrays, which nothing reads once the field is
    // surveyed (its own pages, no fresh ones); where they are too few, an
    // array of its own.
    void place_phase() {
        phi.assign(R, nullptr);
        size_t N = (size_t)field.number, i0 = (size_t)p.i0 - 1, i1 = i0 + R;
        size_t total = N * N, r = 0;
        for (double *a : {field.real, field.imaginary})
            for (size_t seg = 0; seg < 2; seg++) {
                size_t begin = seg ? i1 * N : 0, end = seg ? total : i0 * N;
                for (size_t q = begin; q + C <= end && r < R; q += C) phi[r++] = a + q;
            }
        if (r == R) return;
        phi_own.resize(R * C);
        for (r = 0; r < R; r++) phi[r] = &phi_own[r * C];
    }

    // The first pass: rows scaled, their moments and phases.
    void first_pass() {
        ms.assign(R * MK, 0.0);
        place_phase();
        runs.assign(R, std::vector<Run>());
        row_top.assign(R, -1.0);
        row_run.assign(R, 0);
        std::vector<char> down(R, 0);
        std::vector<double> bufs((size_t)thread_count() * 7 * C);
        in_pieces_on(R, R * C * 40, [&](int t, size_t b0, size_t b1) {
            double *buf = &bufs[(size_t)t * 7 * C];
            for (size_t r = b0; r < b1; r++) {
                first_row(r, buf);
                if (r > b0) column_moments(r - 1), down[r - 1] = 1;
            }
        });
        // The last row of each piece, down to the first of the next.
        for (size_t r = 0; r + 1 < R; r++)
            if (!down[r]) column_moments(r);
        p.scaled = true;
    }

    PupilMoments moments() const {
        PupilMoments m;
        double sx = 0, sxx = 0, sy = 0, syy = 0, wx = 0, px = 0, wy = 0, py = 0;
        for (size_t r = 0; r < R; r++) {
            const double *o = &ms[r * MK];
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

    // The runs joined to their neighbours in the next rows, from the run of
    // the brightest point outwards: each run's offset.
    void join_runs() {
        auto step = [&](size_t q, size_t n) {
            return phase_step(p.re[q], p.im[q], p.re[n], p.im[n]);
        };
        first.assign(R + 1, 0);
        for (size_t r = 0; r < R; r++) first[r + 1] = first[r] + runs[r].size();
        size_t count = first[R], start = 0;
        double top = -1;
        for (size_t r = 0; r < R; r++)
            if (row_top[r] > top) top = row_top[r], start = first[r] + row_run[r];
        offset.assign(count, 0.0);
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
                        offset[id] = phi[u.row][c] + ou + step(q, n) - phi[nr][c];
                        placed[id] = 1;
                        queue.push_back(id);
                    }
                }
            }
        }
        ws.assign(R * 4, 0.0);
        wt.assign(R * 6, 0.0);
        wu.assign(R, 0.0);
    }

    // Weighted sums of row r, in three passes: means, centred moments, the
    // residual of the tilt.
    void means_row(size_t r) {
        const double *re = &p.re[r * pitch], *im = &p.im[r * pitch];
        double o0 = 0, o1 = 0, o2 = 0;
        for (size_t k = 0; k < runs[r].size(); k++)
            for (int c = runs[r][k].c0; c <= runs[r][k].c1; c++) {
                double I = re[c] * re[c] + im[c] * im[c];
                o0 += I, o1 += I * p.x[c];
                o2 += I * phase_at(r, k, c);
            }
        double *o = &ws[r * 4];
        o[0] = o0, o[1] = o1, o[2] = o2;
        o[3] = o0 * p.y[r];
    }
    void centred_row(size_t r) {
        const double *re = &p.re[r * pitch], *im = &p.im[r * pitch];
        double o0 = 0, o1 = 0, o2 = 0, o3 = 0, o4 = 0, o5 = 0;
        double y = p.y[r] - Y;
        for (size_t k = 0; k < runs[r].size(); k++)
            for (int c = runs[r][k].c0; c <= runs[r][k].c1; c++) {
                double I = re[c] * re[c] + im[c] * im[c];
                double x = p.x[c] - X, f = phase_at(r, k, c) - P;
                o0 += I * f * f, o1 += I * x * x, o2 += I * x * y;
                o3 += I * y * y, o4 += I * x * f, o5 += I * y * f;
            }
        double *o = &wt[r * 6];
        o[0] = o0, o[1] = o1, o[2] = o2, o[3] = o3, o[4] = o4, o[5] = o5;
    }
    void residual_row(size_t r) {
        const double *re = &p.re[r * pitch], *im = &p.im[r * pitch];
        double y = p.y[r] - Y, u = 0;
        for (size_t k = 0; k < runs[r].size(); k++)
            for (int c = runs[r][k].c0; c <= runs[r][k].c1; c++) {
                double I = re[c] * re[c] + im[c] * im[c];
                double e = phase_at(r, k, c) - P - a * (p.x[c] - X) - b * y;
                u += I * e * e;
            }
        wu[r] = u;
    }

    // The means from the rows' sums; false where there is no weight.
    bool means(double *W) {
        double w = 0, x = 0, y = 0, f = 0;
        for (size_t r = 0; r < R; r++)
            w += ws[r * 4], x += ws[r * 4 + 1], f += ws[r * 4 + 2], y += ws[r * 4 + 3];
        *W = w;
        if (!(w > 0)) return false;
        X = x / w, Y = y / w, P = f / w;
        return true;
    }
    // The tilt by least squares; the centred sum of the phase's squares.
    double tilt() {
        const int K = 6;
        double m[K] = {0, 0, 0, 0, 0, 0};
        for (size_t r = 0; r < R; r++)
            for (int k = 0; k < K; k++) m[k] += wt[r * K + k];
        // Least squares for the tilt f = a x + b y; along one axis alone
        // where the pupil is a single row or column.
        double det = m[1] * m[3] - m[2] * m[2];
        a = 0, b = 0;
        if (det > 1e-12 * m[1] * m[3] && det > 0) {
            a = (m[3] * m[4] - m[2] * m[5]) / det;
            b = (m[1] * m[5] - m[2] * m[4]) / det;
        } else if (m[1] > 0) {
            a = m[4] / m[1];
        } else if (m[3] > 0) {
            b = m[5] / m[3];
        }
        return m[0];
    }
    double residual() const {
        double residual = 0;
        for (size_t r = 0; r < R; r++) residual += wu[r];
        return residual;
    }
};
}  // namespace

bool pupil_measure(Pupil &p, PupilMeasures *out) {
    PupilWork w(p);
    w.first_pass();
    out->moments = w.moments();
    const PupilMoments &m = out->moments;
    // A pupil of one point has no extent: its focal field is flat, and any
    // length serves as the scale of the search.
    double D = m.diameter > 0 ? m.diameter : std::fabs(p.step);
    out->diameter = D;
    w.join_runs();
    size_t cost = w.R * w.C * 8;
    double W = 0;
    bool weighed = false;

    double fx = m.tilt_fx, fy = m.tilt_fy;
    double h = std::fabs(p.step);
    // The coarse grids on squares small enough that the phase across one
    // stays below 0.1 rad within 8/D of (fx, fy): good enough to find the
    // peak's lobe.
    int B0 = std::max(1, (int)(D / (500 * h)));
    Squares coarse = square_sums(p, fx, fy, B0, false,
                                 [&](size_t r) { w.means_row(r); }, cost);
    weighed = w.means(&W);
    double dx = 0, dy = 0;
    best_on_grid(coarse.sums, &dx, &dy, 1 / D, 17);
    best_on_grid(coarse.sums, &dx, &dy, 0.25 / D, 9);
    fx += dx, fy += dy;
    // Newton on squares of D/64, the sum expanded to second order about
    // the best point of the grids (an error of about 1e-7 of the field
    // within 1/(8D) of it); the intensity from the exact sum at the peak.
    int B = std::max(1, (int)(D / (64 * h)));
    Squares q = square_sums(p, fx, fy, B, true,
                            [&](size_t r) { if (weighed) w.centred_row(r); },
                            weighed ? cost : 0);
    double phase_squares = weighed ? w.tilt() : 0;
    newton_on_squares(q, D, &dx, &dy);
    fx += dx, fy += dy;
    Squares e = square_sums(p, fx, fy, B, false,
                            [&](size_t r) { if (weighed) w.residual_row(r); },
                            weighed ? cost : 0);
    double sr = 0, si = 0;
    for (size_t s = 0; s < e.sums.re.size(); s++) sr += e.sums.re[s], si += e.sums.im[s];
    out->peak = {fx, fy, sr * sr + si * si};
    out->wavefront = Wavefront();
    if (weighed) {
        out->wavefront.rms = std::sqrt(phase_squares / W) / two_pi;
        out->wavefront.rms_no_tilt = std::sqrt(w.residual() / W) / two_pi;
    }
    return true;
}
