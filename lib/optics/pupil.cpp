#include "optics/pupil.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "stream/field.h"
#include "optics/grid.h"
#include "optics/phase.h"
#include "numbers/scaling.h"
#include "parallel/threads.h"

static const double two_pi = 6.283185307179586;

// Runs work(begin, end) over contiguous pieces of [0, total) on the worker
// threads; only pieces of work are shared, never a sum.
static void in_pieces(size_t total, size_t cost,
                      const std::function<void(size_t, size_t)> &work) {
    int T = thread_count();
    // Below about 2^16 operations a thread costs more than it saves.
    size_t most = cost / 65536 + 1;
    if ((size_t)T > most) T = (int)most;
    if ((size_t)T > total) T = total ? (int)total : 1;
    run_threads(T, [&](int t) {
        size_t b, e;
        thread_piece(total, T, t, &b, &e);
        work(b, e);
    });
}

Pupil pupil_of_field(size_t *nonfinite) {
    int N = field.number;
    Pupil p;
    *nonfinite = 0;
    int i0 = N + 1, i1 = 0, j0 = N + 1, j1 = 0;
    double largest = 0;
    for (int i = 1; i <= N; i++)
        for (int j = 1; j <= N; j++) {
            size_t q = (size_t)(i - 1) * N + (j - 1);
            double a = field.real[q], b = field.imaginary[q];
            if (!std::isfinite(a) || !std::isfinite(b)) {
                ++*nonfinite;
                continue;
            }
            if (a == 0 && b == 0) continue;
            i0 = std::min(i0, i), i1 = std::max(i1, i);
            j0 = std::min(j0, j), j1 = std::max(j1, j);
            note_component(a, &largest);
            note_component(b, &largest);
        }
    if (i1 == 0) return p;
    int k = unit_exponent(largest);
    p.rows = i1 - i0 + 1, p.cols = j1 - j0 + 1, p.i0 = i0, p.j0 = j0;
    p.re.resize((size_t)p.rows * p.cols);
    p.im.resize(p.re.size());
    double step = grid_step();
    for (int c = 0; c < p.cols; c++) p.x.push_back(step * grid_index(j0 + c));
    for (int r = 0; r < p.rows; r++) p.y.push_back(step * grid_index(i0 + r));
    for (int r = 0; r < p.rows; r++)
        for (int c = 0; c < p.cols; c++) {
            size_t q = (size_t)(i0 + r - 1) * N + (j0 + c - 1);
            double a = field.real[q], b = field.imaginary[q];
            if (!std::isfinite(a) || !std::isfinite(b)) a = b = 0;
            p.re[(size_t)r * p.cols + c] = std::ldexp(a, k);
            p.im[(size_t)r * p.cols + c] = std::ldexp(b, k);
        }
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
    std::vector<double> wxr(C * M), wxi(C * M), wyr(R * M), wyi(R * M);
    for (size_t c = 0; c < C; c++)
        for (size_t a = 0; a < M; a++)
            twiddle(p.x[c] * (fx0 + (double)a * df), &wxr[c * M + a],
                    &wxi[c * M + a]);
    for (size_t r = 0; r < R; r++)
        for (size_t b = 0; b < M; b++)
            twiddle(p.y[r] * (fy0 + (double)b * df), &wyr[r * M + b],
                    &wyi[r * M + b]);
    // Rows: T[r][a] = sum_c E[r][c] wx[c][a], in ascending c.
    std::vector<double> tr(R * M), ti(R * M);
    in_pieces(R, R * C * M, [&](size_t b0, size_t b1) {
        for (size_t r = b0; r < b1; r++) {
            double *Tr = &tr[r * M], *Ti = &ti[r * M];
            for (size_t c = 0; c < C; c++) {
                double er = p.re[r * C + c], ei = p.im[r * C + c];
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
    size_t best = 0;
    double top = -1;
    for (size_t q = 0; q < re.size(); q++) {
        double I = re[q] * re[q] + im[q] * im[q];
        if (I > top) top = I, best = q;
    }
    *fx = *fx - h + (double)(best % m) * df;
    *fy = *fy - h + (double)(best / m) * df;
    return top;
}

// The intensity at (fx, fy) and its gradient g and Hessian H, from the six
// sums E, x E, y E, x^2 E, x y E, y^2 E of the Fourier sum.
struct Local {
    double I, gx, gy, hxx, hxy, hyy;
};

static Local local_at(const Pupil &p, double fx, double fy) {
    size_t C = (size_t)p.cols, R = (size_t)p.rows;
    std::vector<double> wr(C), wi(C);
    for (size_t c = 0; c < C; c++) twiddle(p.x[c] * fx, &wr[c], &wi[c]);
    // Per row: s0 = sum E w, s1 = sum x E w, s2 = sum x^2 E w.
    std::vector<double> s(R * 6);
    in_pieces(R, R * C * 8, [&](size_t b0, size_t b1) {
        for (size_t r = b0; r < b1; r++) {
            double a0 = 0, b0_ = 0, a1 = 0, b1_ = 0, a2 = 0, b2 = 0;
            for (size_t c = 0; c < C; c++) {
                double er = p.re[r * C + c], ei = p.im[r * C + c];
                double zr = er * wr[c] - ei * wi[c];
                double zi = er * wi[c] + ei * wr[c];
                double x = p.x[c];
                a0 += zr, b0_ += zi;
                a1 += x * zr, b1_ += x * zi;
                a2 += x * x * zr, b2 += x * x * zi;
            }
            double *o = &s[r * 6];
            o[0] = a0, o[1] = b0_, o[2] = a1, o[3] = b1_, o[4] = a2, o[5] = b2;
        }
    });
    // Combined with the row twiddles, in ascending rows.
    double E[2] = {0, 0}, Bx[2] = {0, 0}, By[2] = {0, 0};
    double Cxx[2] = {0, 0}, Cxy[2] = {0, 0}, Cyy[2] = {0, 0};
    auto add = [](double *acc, double vr, double vi, double zr, double zi,
                  double k) {
        acc[0] += k * (vr * zr - vi * zi);
        acc[1] += k * (vr * zi + vi * zr);
    };
    for (size_t r = 0; r < R; r++) {
        double vr, vi, y = p.y[r];
        twiddle(y * fy, &vr, &vi);
        const double *o = &s[r * 6];
        add(E, vr, vi, o[0], o[1], 1);
        add(Bx, vr, vi, o[2], o[3], 1);
        add(By, vr, vi, o[0], o[1], y);
        add(Cxx, vr, vi, o[4], o[5], 1);
        add(Cxy, vr, vi, o[2], o[3], y);
        add(Cyy, vr, vi, o[0], o[1], y * y);
    }
    // dE/dfx = -2 pi i Bx, d2E/dfx2 = -4 pi^2 Cxx, and so on.
    const double k = two_pi;
    double Ex[2] = {k * Bx[1], -k * Bx[0]}, Ey[2] = {k * By[1], -k * By[0]};
    double kk = k * k;
    double Exx[2] = {-kk * Cxx[0], -kk * Cxx[1]};
    double Exy[2] = {-kk * Cxy[0], -kk * Cxy[1]};
    double Eyy[2] = {-kk * Cyy[0], -kk * Cyy[1]};
    auto re_conj = [](const double *a, const double *b) {
        return a[0] * b[0] + a[1] * b[1];  // Re(conj(a) b)
    };
    Local L;
    L.I = E[0] * E[0] + E[1] * E[1];
    L.gx = 2 * re_conj(E, Ex);
    L.gy = 2 * re_conj(E, Ey);
    L.hxx = 2 * (re_conj(Ex, Ex) + re_conj(E, Exx));
    L.hxy = 2 * (re_conj(Ex, Ey) + re_conj(E, Exy));
    L.hyy = 2 * (re_conj(Ey, Ey) + re_conj(E, Eyy));
    return L;
}

FocalPeak pupil_focal_peak(const Pupil &p, double fx, double fy, double D) {
    double df = 1 / D;
    best_on_grid(p, &fx, &fy, df, 17);
    df /= 4;
    double top = best_on_grid(p, &fx, &fy, df, 9);
    // Newton steps no longer than the last step (or grid spacing) that
    // climb; where the intensity is not concave or a step fails, a grid of
    // a quarter of the spacing instead.
    for (int k = 0; k < 60; k++) {
        Local L = local_at(p, fx, fy);
        top = L.I;
        double det = L.hxx * L.hyy - L.hxy * L.hxy;
        if (L.hxx < 0 && det > 0) {
            double dx = -(L.hyy * L.gx - L.hxy * L.gy) / det;
            double dy = -(L.hxx * L.gy - L.hxy * L.gx) / det;
            double len = std::hypot(dx, dy);
            if (len <= df) {
                Local M = local_at(p, fx + dx, fy + dy);
                if (M.I >= L.I) {
                    fx += dx, fy += dy, top = M.I;
                    if (len * D < 1e-9) break;
                    df = len;
                    continue;
                }
            }
        }
        df /= 4;
        top = best_on_grid(p, &fx, &fy, df, 9);
        if (df * D < 1e-9) break;
    }
    return {fx, fy, top};
}

PupilMoments pupil_moments(const Pupil &p) {
    size_t C = (size_t)p.cols, R = (size_t)p.rows;
    // Per row: |E|^2, |E|, x|E|^2, x^2|E|^2, weight and phase of the
    // neighbour pairs along the row and down the column.
    const int K = 9;
    std::vector<double> s(R * K);
    in_pieces(R, R * C * 8, [&](size_t b0, size_t b1) {
        for (size_t r = b0; r < b1; r++) {
            double *o = &s[r * K];
            for (size_t c = 0; c < C; c++) {
                size_t q = r * C + c;
                double a = p.re[q], b = p.im[q], I = a * a + b * b;
                double x = p.x[c];
                o[0] += I, o[1] += std::sqrt(I), o[2] += x * I, o[3] += x * x * I;
                if (c + 1 < C) {
                    double u = p.re[q + 1], v = p.im[q + 1];
                    double w = std::sqrt(I * (u * u + v * v));
                    o[4] += w;
                    if (w > 0) o[5] += w * std::atan2(v * a - u * b, u * a + v * b);
                }
                if (r + 1 < R) {
                    double u = p.re[q + C], v = p.im[q + C];
                    double w = std::sqrt(I * (u * u + v * v));
                    o[6] += w;
                    if (w > 0) o[7] += w * std::atan2(v * a - u * b, u * a + v * b);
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
    }
    if (m.power > 0) {
        m.cx = sx / m.power, m.cy = sy / m.power;
        double r2 = (sxx / m.power - m.cx * m.cx) + (syy / m.power - m.cy * m.cy);
        m.diameter = 2 * std::sqrt(2 * std::max(r2, 0.0));
    }
    if (wx > 0 && C > 1) m.tilt_fx = px / wx / (two_pi * (p.x[1] - p.x[0]));
    if (wy > 0 && R > 1) m.tilt_fy = py / wy / (two_pi * (p.y[1] - p.y[0]));
    return m;
}

namespace {
struct Run {
    int row, c0, c1;  // columns c0 .. c1 inclusive, all non-zero
};
}  // namespace

Wavefront pupil_wavefront(const Pupil &p) {
    size_t C = (size_t)p.cols, R = (size_t)p.rows;
    auto lit = [&](size_t q) { return p.re[q] != 0 || p.im[q] != 0; };
    // The phase of q relative to that of its neighbour n: arg(E_q conj E_n).
    auto step = [&](size_t q, size_t n) {
        return std::atan2(p.im[q] * p.re[n] - p.re[q] * p.im[n],
                          p.re[q] * p.re[n] + p.im[q] * p.im[n]);
    };
    // Along each row: runs of non-zero points, unwrapped within the run.
    std::vector<double> phi(R * C, 0.0);
    std::vector<std::vector<Run>> runs(R);
    in_pieces(R, R * C * 16, [&](size_t b0, size_t b1) {
        for (size_t r = b0; r < b1; r++)
            for (size_t c = 0; c < C; c++) {
                size_t q = r * C + c;
                if (!lit(q)) continue;
                if (c > 0 && lit(q - 1)) {
                    phi[q] = phi[q - 1] + step(q, q - 1);
                    runs[r].back().c1 = (int)c;
                } else {
                    phi[q] = std::atan2(p.im[q], p.re[q]);
                    runs[r].push_back({(int)r, (int)c, (int)c});
                }
            }
    });
    // Runs numbered in grid order; the run of the brightest point first.
    std::vector<size_t> first(R + 1, 0);
    for (size_t r = 0; r < R; r++) first[r + 1] = first[r] + runs[r].size();
    size_t count = first[R], start = 0;
    double top = -1;
    for (size_t r = 0; r < R; r++)
        for (size_t k = 0; k < runs[r].size(); k++)
            for (int c = runs[r][k].c0; c <= runs[r][k].c1; c++) {
                size_t q = r * C + c;
                double I = p.re[q] * p.re[q] + p.im[q] * p.im[q];
                if (I > top) top = I, start = first[r] + k;
            }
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
                    size_t q = (size_t)nr * C + c, n = (size_t)u.row * C + c;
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
        return phi[r * C + c] + offset[first[r] + k];
    };
    in_pieces(R, R * C * 8, [&](size_t b0, size_t b1) {
        for (size_t r = b0; r < b1; r++) {
            double *o = &s[r * 4];
            for (size_t k = 0; k < runs[r].size(); k++)
                for (int c = runs[r][k].c0; c <= runs[r][k].c1; c++) {
                    size_t q = r * C + c;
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
                    size_t q = r * C + c;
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
                    size_t q = r * C + c;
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
