// Small pieces of optics shared by the programs that change a field's
// phase: turning a point by a phase, and phases given in turns (whole
// waves), reduced before the cosine and sine are taken.
#ifndef VELMORA_OPTICS_H
#define VELMORA_OPTICS_H

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "frame/frame.h"
#include "optics/grid.h"
#include "parallel/threads.h"
#include "stream/field.h"

// Multiplies point p of `field` by c + i s; both new parts come from the
// old pair.
inline void turn_point(size_t p, double c, double s) {
    double re = field.real[p], im = field.imaginary[p];
    field.real[p] = re * c - im * s;
    field.imaginary[p] = re * s + im * c;
}

// A phase of t turns, 2*pi*t radians, with the whole turns taken off first:
// a lens phase of thousands of radians keeps the digits of its fraction.
inline double turns_to_radians(double t) {
    return 6.283185307179586 * (t - std::nearbyint(t));
}

// Multiplies point p by exp(i 2 pi t).
inline void turn_point_by_turns(size_t p, double t) {
    double phi = turns_to_radians(t);
    turn_point(p, std::cos(phi), std::sin(phi));
}

// A quadratic phase needs a wavelength and a grid to be drawn on: refuses,
// with one line naming the program, a wavelength that is not a finite
// number above 0 and a grid side that is not finite.
inline void require_lens_grid() {
    if (!(field.lambda > 0) || std::isinf(field.lambda))
        dief("%s: the wavelength FIELD.lambda must be a finite number above "
             "0\n",
             program_name);
    if (!std::isfinite(field.size))
        dief("%s: the grid size FIELD.size must be a finite number\n",
             program_name);
}

// The curvature of a lens phase in turns per unit area, 1/(2 lambda F),
// must be a number: a focal length far too short for the wavelength
// overflows it.
inline void require_finite_curvature(double turns_per_area) {
    if (!std::isfinite(turns_per_area))
        dief("%s: the lens phase 1/(lambda F) is beyond the range of "
             "doubles\n",
             program_name);
}

// Beyond 2^53 turns a double holds whole turns only: the phase itself,
// its fraction of a turn, is lost.
constexpr double max_phase_turns = 9007199254740992.0;

// A phase that a program is about to apply, in turns, checked before any
// point is changed: a phase that is not a finite number, or one beyond
// 2^53 turns, ends the run with one line naming the program and `what`
// (the phase concerned, as "the lens phase at the grid's farthest point").
// A phase program calls it with its largest phase, at the farthest point
// of the grid; every smaller one is then sound too.
inline void require_phase_turns(double turns, const char *what) {
    if (!std::isfinite(turns))
        dief("%s: %s is not a finite number\n", program_name, what);
    if (std::fabs(turns) > max_phase_turns)
        dief("%s: %s, %.3g turns, is beyond 2^53 turns, where a double "
             "keeps no fraction of a turn\n",
             program_name, what, std::fabs(turns));
}

// The largest squared distance of a grid point of `field` from (DX, DY),
// reached at one of the grid's four corners; NaN or infinite when a
// coordinate or its square is beyond the range of doubles.
inline double farthest_squared_distance(double DX, double DY) {
    int N = field.number;
    double step = grid_step();
    double far = 0;
    for (int i : {1, N})
        for (int j : {1, N}) {
            double x = step * grid_index(j) - DX;
            double y = step * grid_index(i) - DY;
            double d = x * x + y * y;
            if (!(d <= far)) far = d;  // a NaN stays
            if (far != far) return far;
        }
    return far;
}

// For a value that depends on (x, y) only through x * x and y * y, with
// (x, y) measured from (DX, DY) = (0, 0): the grid's coordinates are
// steps times whole indices, so the points at indices (+-a, +-b) have the
// same squares bit for bit, and the value made once serves all four.
// make(x, y, &v) makes the value v of type Value for x and y >= 0 (x, y as
// for_each_point gives them), apply(p, v, t, k, r) uses it at point p, of
// the centred indices k (column) and r (row), on thread t
// (0 .. row_threads(N) - 1). The pairs of rows +-a are dealt to the
// worker threads, each thread with a row of values of its own made
// beforehand on the leading thread. Returns
// false, having run nothing, where DX or DY is not 0 or no memory for the
// rows of values is had: the caller then takes every point on its own.
template <class Value, class Make, class Apply>
bool for_each_mirrored_point(double DX, double DY, const Make &make,
                             const Apply &apply) {
    if (DX != 0 || DY != 0) return false;
    int N = field.number;
    if (N < 2) return false;
    double step = grid_step();
    int lo = -(N / 2), hi = N - N / 2 - 1;  // the grid's indices lo .. hi
    int K = -lo;                            // |index| runs 0 .. K
    int count = row_threads(N);
    size_t width = (size_t)K + 1;
    Value *rows = (Value *)lead_alloc(sizeof(Value) * width * count);
    if (!rows) return false;
    // The pairs dealt in blocks of eight in turn: the pairs near the centre
    // may cost more (a Zernike term inside its circle only).
    const int block = 8;
    run_threads(count, [&](int t) {
        Value *v = rows + width * t;
        for (long long first = (long long)t * block; first <= K;
             first += (long long)count * block) {
            for (int ia = (int)first; ia < first + block && ia <= K; ia++) {
                double y = step * ia - DY;
                for (int b = 0; b <= K; b++) make(step * b - DX, y, &v[b]);
                for (int side = 0; side < (ia == 0 ? 1 : 2); side++) {
                    int r = side == 0 ? ia : -ia;
                    if (r < lo || r > hi) continue;
                    size_t row = (size_t)(r - lo) * N;
                    // Column k at row + k - lo: the left half takes the
                    // values backwards, the right half forwards.
                    for (int k = lo; k < 0; k++) apply(row + (k - lo), v[-k], t, k, r);
                    for (int k = 0; k <= hi; k++) apply(row + (k - lo), v[k], t, k, r);
                }
            }
        }
    });
    free(rows);
    return true;
}

// A turn by a phase, kept as the cosine and sine of its angle.
struct Turn {
    double c, s;
};

// The phase of a thin lens centred at (DX, DY): every point turned by
// t = ((x - DX)^2 + (y - DY)^2) * turns_per_area turns, the rows shared
// among the worker threads. The phase at the farthest point is checked
// first (require_phase_turns).
inline void quadratic_phase(double turns_per_area, double DX = 0,
                            double DY = 0) {
    require_phase_turns(farthest_squared_distance(DX, DY) * turns_per_area,
                        "the lens phase at the grid's farthest point");
    // A lens centred on the grid: one cosine and sine for the four points
    // at (+-x, +-y).
    if (for_each_mirrored_point<Turn>(
            DX, DY,
            [&](double x, double y, Turn *v) {
                double phi = turns_to_radians((x * x + y * y) * turns_per_area);
                v->c = std::cos(phi);
                v->s = std::sin(phi);
            },
            [](size_t p, const Turn &v, int, int, int) { turn_point(p, v.c, v.s); }))
        return;
    for_each_point(DX, DY, [&](size_t p, double x, double y) {
        turn_point_by_turns(p, (x * x + y * y) * turns_per_area);
    });
}

#endif
