// The geometry of the opaque screens: a rectangle or a circle, either an
// opening in an opaque plane (a hole: what lies outside is blocked) or an
// opaque plate (a stop: what lies inside is blocked). Points on an edge
// belong to the shape: a hole passes them and a stop blocks them. A point
// whose test cannot be decided (NaN coordinates or sides) is left as it is
// by both.
#ifndef VELMORA_APERTURE_H
#define VELMORA_APERTURE_H

#include <cmath>
#include <cstddef>

#include "frame/frame.h"
#include "optics/grid.h"
#include "parallel/threads.h"
#include "stream/field.h"

// A rectangle of sides X and Y, centred at (DX, DY) and turned by Angle
// degrees about its centre: the arguments "X [Y DX DY Angle]" from argv[1].
struct Box {
    double X, Y, DX = 0, DY = 0;
    double ca = 1, sa = 0;  // cosine and sine of the angle turned back

    Box(int argc, char **argv, void (*error_print)()) {
        X = required_double(argv[1], error_print);
        Y = X;
        double Angle = 0, a = 0;
        if (argc > 2) convert_double(argv[2], &Y);
        if (argc > 3) convert_double(argv[3], &DX);
        if (argc > 4) convert_double(argv[4], &DY);
        if (argc > 5) {
            convert_double(argv[5], &Angle);
            a = Angle * (-0.0174532925);  // degrees to radians, turned back
        }
        ca = cos(a), sa = sin(a);
    }
    // (x, y) from the box's centre, in the box's own axes (u, v).
    void axes(double x, double y, double *u, double *v) const {
        *u = x * ca - y * sa;
        *v = y * ca + x * sa;
    }
    bool outside(double x, double y) const {
        double u, v;
        axes(x, y, &u, &v);
        return fabs(v) > Y / 2 || fabs(u) > X / 2;
    }
    bool inside(double x, double y) const {
        double u, v;
        axes(x, y, &u, &v);
        return fabs(v) <= Y / 2 && fabs(u) <= X / 2;
    }
};

// A circle of radius R centred at (DX, DY): the arguments "R [DX DY]".
struct Circle {
    double R2, DX = 0, DY = 0;

    Circle(int argc, char **argv, void (*error_print)()) {
        double R = required_double(argv[1], error_print);
        if (argc > 2) convert_double(argv[2], &DX);
        if (argc > 3) convert_double(argv[3], &DY);
        R2 = R * R;
    }
    bool outside(double x, double y) const { return x * x + y * y > R2; }
    bool inside(double x, double y) const { return x * x + y * y <= R2; }
};

// Sets to zero every point of `field` for which blocked(x, y) holds, x and
// y measured from the shape's centre (DX, DY); the rows shared among the
// worker threads.
template <class Blocked>
void block_points(double DX, double DY, const Blocked &blocked) {
    for_each_point(DX, DY, [&](size_t p, double x, double y) {
        if (blocked(x, y)) {
            field.real[p] = 0;
            field.imaginary[p] = 0;
        }
    });
}

#endif
