// Small pieces of optics shared by the programs that change a field's
// phase: turning a point by a phase, and phases given in turns (whole
// waves), reduced before the cosine and sine are taken.
#ifndef VELMORA_OPTICS_H
#define VELMORA_OPTICS_H

#include <cmath>
#include <cstddef>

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

// The phase of a thin lens centred at (DX, DY): every point turned by
// t = ((x - DX)^2 + (y - DY)^2) * turns_per_area turns, the rows shared
// among the worker threads.
inline void quadratic_phase(double turns_per_area, double DX = 0,
                            double DY = 0) {
    int N = field.number;
    double step = grid_step();
    for_each_row(N, [&](int i) {
        double y = step * grid_index(i) - DY;
        for (int j = 1; j <= N; j++) {
            double x = step * grid_index(j) - DX;
            turn_point_by_turns((size_t)(i - 1) * N + (j - 1),
                                (x * x + y * y) * turns_per_area);
        }
    });
}

#endif
