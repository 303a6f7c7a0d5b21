// zernike N M R A [DX DY]: adds the wavefront aberration A * Z_N^M, in
// waves, as a phase inside the circle of radius R centred at (DX, DY) and
// on the rim's cells beyond it; the points farther out are unchanged.
// Z_N^M is normalised to unit RMS over the unit disk, so A is the RMS
// wavefront error in waves:
//   Z = sqrt(N + 1) R_N^0(rho)                  for M = 0,
//   Z = sqrt(2 (N + 1)) R_N^|M|(rho) cos(M theta)    for M > 0,
//   Z = sqrt(2 (N + 1)) R_N^|M|(rho) sin(|M| theta)  for M < 0,
// with rho = r / R and theta = atan2(y - DY, x - DX). Every point inside is
// multiplied by exp(i 2 pi A Z). A point beyond R whose grid cell may still
// reach into the disk (its centre within R + step sqrt(2)/2), as the rim of
// a grey-edged disk, is turned too, by the polynomial continued beyond
// rho = 1, unless its value is exactly 0: a hard-edged pupil of radius R
// comes out as if the circle held its points alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "frame/frame.h"
#include "frame/warn.h"
#include "optics/grid.h"
#include "optics/phase.h"
#include "optics/sampling.h"
#include "parallel/threads.h"
#include "stream/field.h"

static void error_print() {
    fputs("\nzernike adds the Zernike aberration Z_N^M of A waves RMS inside "
          "a circle of radius R\n",
          stderr);
    fputs("\nUSAGE: zernike N M R A [DX DY], where N and M are the radial and "
          "azimuthal orders,\nR is the radius of the circle in [units you "
          "use],\nA is the RMS wavefront error in waves,\nDX and DY are the "
          "shifts of the circle center\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "zernike N M R A [DX DY]\n"
    "Adds the Zernike aberration Z_N^M of A waves RMS to the phase inside a\n"
    "circle of radius R centred at (DX, DY).\n"
    "\n"
    "  N      radial order, 0 or above (integer)\n"
    "  M      azimuthal order, -N to N, N - |M| even (integer)\n"
    "  R      radius of the circle (length)\n"
    "  A      RMS wavefront error over the circle (waves)\n"
    "  DX DY  shift of the centre along x and y (length; default 0 0)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

// The radial polynomial R_n^m(rho), n - m even and 0 <= m <= n, as
// (-1)^k rho^m P_k^(m,0)(1 - 2 rho^2) with k = (n - m)/2: the three-term
// recurrence of the Jacobi polynomials stays accurate at high orders, where
// the alternating sum of factorials loses every digit.
static double radial(int n, int m, double rho) {
    int k = (n - m) / 2;
    double x = 1 - 2 * rho * rho;
    double a = m;
    double p0 = 1, p1 = (a + 1) + (a + 2) * (x - 1) / 2;
    double p = k == 0 ? p0 : p1;
    for (int j = 2; j <= k; j++) {
        double s = 2.0 * j + a;
        double next = ((s - 1) * (s * (s - 2) * x + a * a) * p1 -
                       2 * (j + a - 1) * (j - 1) * s * p0) /
                      (2 * j * (j + a) * (s - 2));
        p0 = p1;
        p1 = next;
        p = next;
    }
    double sign = k % 2 ? -1 : 1;
    return sign * std::pow(rho, m) * p;
}

int main(int argc, char **argv) {
    check_args("zernike", argc, 4, 6, error_print, help);
    int N = 0, M = 0;
    if (!convert_int(argv[1], &N)) usage(error_print);
    if (!convert_int(argv[2], &M)) usage(error_print);
    double R = required_double(argv[3], error_print);
    double A = required_double(argv[4], error_print);
    double DX = 0, DY = 0;
    if (argc > 5) convert_double(argv[5], &DX);
    if (argc > 6) convert_double(argv[6], &DY);
    if (N < 0) die("zernike: the radial order N must not be negative\n");
    if (N > 1000) die("zernike: the radial order N must be at most 1000\n");
    if (M > N || M < -N)
        die("zernike: the azimuthal order M must lie between -N and N\n");
    int m = std::abs(M);
    if ((N - m) % 2 != 0) die("zernike: N - |M| must be even\n");
    if (!(R > 0)) die("zernike: the radius R must be above 0\n");
    double norm = M == 0 ? std::sqrt(N + 1.0) : std::sqrt(2.0 * (N + 1));
    double R2 = R * R;

    read_field();
    if (!std::isfinite(field.size))
        die("zernike: the grid size FIELD.size must be a finite number\n");
    if (!std::isfinite(farthest_squared_distance(DX, DY)))
        die("zernike: the grid's farthest point from the circle's centre is "
            "beyond the range of doubles\n");
    int n = field.number;
    double step = grid_step();
    // The phase in turns at every point inside the circle (NaN outside),
    // kept for the sampling warning.
    // Every point's value is written by the pass below.
    std::unique_ptr<double[]> turns(new double[field_points(n)]);
    // The rim: a cell whose centre lies within half a diagonal beyond R.
    double rim = R + std::fabs(step) * std::sqrt(0.5), rim2 = rim * rim;
    auto on_rim = [&](size_t p, double d) {
        return d > R2 && d <= rim2 &&
               (field.real[p] != 0 || field.imaginary[p] != 0);
    };
    // Inside the circle |Z| <= norm, reached on its rim: A * norm turns
    // first. Beyond it the radial polynomial, whose zeros all lie in [0, 1],
    // grows with rho, so A * norm * R_N^m(rho) at the farthest point turned
    // among the rim's cells is the largest phase applied.
    require_phase_turns(A * norm, "the aberration's phase on the circle's rim");
    std::vector<double> row_far(n, 0.0);
    for_each_row(n, [&](int i) {
        double y = step * grid_index(i) - DY;
        for (int j = 1; j <= n; j++) {
            double x = step * grid_index(j) - DX;
            double d = x * x + y * y;
            if (on_rim((size_t)(i - 1) * n + (j - 1), d) && d > row_far[i - 1])
                row_far[i - 1] = d;
        }
    });
    double far = *std::max_element(row_far.begin(), row_far.end());
    double largest = 1;
    if (far > 0) {
        double r = radial(N, m, std::sqrt(far) / R);
        if (!(r <= 1)) largest = r;  // a NaN stays, and is refused
    }
    require_phase_turns(A * norm * largest,
                        "the aberration's phase on the circle's rim");
    // The largest intensity that is a number, for the sampling measure,
    // taken as each point is written: kept per thread (eight apart, each
    // on a cache line of its own) or per row.
    auto take_peak = [](size_t p, double *top) {
        double a = field.real[p], b = field.imaginary[p];
        double I = a * a + b * b;
        if (std::isfinite(I) && I > *top) *top = I;
    };
    // Whether the point p at the squared distance d takes no phase.
    auto outside = [&](size_t p, double d) { return !(d <= R2) && !on_rim(p, d); };
    // The term's angular factor at (x, y) times its radial part z.
    auto angular = [&](double x, double y, double z) {
        double theta = std::atan2(y, x);
        return z * (M > 0 ? std::cos(m * theta) : std::sin(m * theta));
    };
    // The phase t of point p in turns applied, or NaN kept outside.
    auto apply = [&](size_t p, bool out, double t) {
        if (out) {
            turns[p] = NAN;
            return;
        }
        turns[p] = t;
        turn_point_by_turns(p, t);
    };
    // A radial term about the grid's centre: one phase for the four points
    // at (+-x, +-y), made only where one of them may take it.
    struct Value {
        double d, t, c, s;
    };
    std::vector<double> tops(8 * (size_t)row_threads(n), 0.0);
    bool mirrored =
        M == 0 &&
        for_each_mirrored_point<Value>(
            DX, DY,
            [&](double x, double y, Value *v) {
                v->d = x * x + y * y;
                if (!(v->d <= R2) && !(v->d <= rim2)) return;
                v->t = A * (norm * radial(N, m, std::sqrt(v->d) / R));
                double phi = turns_to_radians(v->t);
                v->c = std::cos(phi);
                v->s = std::sin(phi);
            },
            [&](size_t p, const Value &v, int t, int, int) {
                if (outside(p, v.d)) {
                    turns[p] = NAN;
                } else {
                    turns[p] = v.t;
                    turn_point(p, v.c, v.s);
                }
                take_peak(p, &tops[8 * (size_t)t]);
            });
    // An angular term about the grid's centre: the radial part once for
    // the four points, the angle at each.
    struct Radial {
        double d, z;
    };
    if (M != 0)
        mirrored = for_each_mirrored_point<Radial>(
            DX, DY,
            [&](double x, double y, Radial *v) {
                v->d = x * x + y * y;
                if (!(v->d <= R2) && !(v->d <= rim2)) return;
                v->z = norm * radial(N, m, std::sqrt(v->d) / R);
            },
            [&](size_t p, const Radial &v, int t, int k, int r) {
                bool out = outside(p, v.d);
                apply(p, out, out ? 0 : A * angular(step * k - DX, step * r - DY, v.z));
                take_peak(p, &tops[8 * (size_t)t]);
            });
    if (!mirrored) {
        tops.assign(n, 0.0);
        for_each_row(n, [&](int i) {
            double y = step * grid_index(i) - DY;
            double top = 0;
            for (int j = 1; j <= n; j++) {
                double x = step * grid_index(j) - DX;
                size_t p = (size_t)(i - 1) * n + (j - 1);
                double d = x * x + y * y;
                bool out = outside(p, d);
                double z = 0;
                if (!out) {
                    z = norm * radial(N, m, std::sqrt(d) / R);
                    if (M != 0) z = angular(x, y, z);
                }
                apply(p, out, A * z);
                take_peak(p, &top);
            }
            tops[i - 1] = top;
        });
    }
    double peak = 0;
    for (double v : tops) peak = std::max(peak, v);
    double steepest = 0;
    SteepPhase steep = steep_phase(field, turns.get(), false, &steepest, &peak);
    if (steep.share > steep_share_limit)
        warn("the aberration's phase changes by more than pi/2 between "
             "neighbouring points over %.3g%% of the power (up to %.3g "
             "waves): it is aliased; N = %d on the same side fits",
             100 * steep.share, steepest,
             power_of_two_at_least(4 * steepest * n));
    write_field();
    return 0;
}
