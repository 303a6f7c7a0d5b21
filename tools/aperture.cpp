// aperture SHAPE PARAMETERS... [--at DX DY] [--angle A] [--stop] [--hard]:
// an opaque plane with an opening of the shape (circle, annulus,
// rectangle, regular polygon, segmented mirror of hexagons, spider vanes),
// shifted by (DX, DY) and turned by A degrees about its own centre. Every
// grid cell passes the exact share of its area inside the opening as its
// amplitude transmission, so that the transmissions times step^2 add up to
// the opening's area; --stop makes the shape an opaque screen (1 - share),
// --hard passes or blocks whole points by their centres instead.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "stream/field.h"
#include "frame/frame.h"
#include "optics/grid.h"
#include "optics/shapes.h"
#include "parallel/threads.h"

static void error_print() {
    fputs("\naperture filters the field through an opening of a given shape, "
          "each grid cell\npassing the share of its area inside the opening\n",
          stderr);
    fputs("\nUSAGE: aperture SHAPE PARAMETERS [--at DX DY] [--angle A] [--stop] "
          "[--hard],\nwhere SHAPE PARAMETERS is one of\n"
          "  circle R               radius R\n"
          "  annulus R_OUT R_IN     ring between the radii R_IN and R_OUT\n"
          "  rectangle X Y          sides X and Y\n"
          "  polygon K R            regular polygon of K sides, circumradius R\n"
          "  hexagons K PITCH GAP   a hexagonal segment and K rings of them,\n"
          "                         centres PITCH apart, GAP between them\n"
          "  spider K WIDTH         K vanes of width WIDTH from the centre out\n"
          "lengths in [units you use]; --at shifts the centre by DX and DY,\n"
          "--angle turns the shape by A degrees of arc about its centre,\n"
          "--stop makes the shape an opaque screen, --hard passes or blocks "
          "whole points\n\n",
          stderr);
}

static int integer(const char *arg) {
    int v = 0;
    if (!convert_int(arg, &v)) usage(error_print);
    return v;
}

int main(int argc, char **argv) {
    check_args("aperture", argc, 2, 11, error_print);
    static const struct {
        const char *name;
        int parameters;
    } shapes[] = {{"circle", 1},  {"annulus", 2},  {"rectangle", 2},
                  {"polygon", 2}, {"hexagons", 3}, {"spider", 2}};
    const char *name = argv[1];
    int count = -1;
    for (const auto &s : shapes)
        if (strcmp(name, s.name) == 0) count = s.parameters;
    if (count < 0 || argc < 2 + count) usage(error_print);
    char **p = argv + 2;

    double DX = 0, DY = 0, A = 0;
    bool stop = false, hard = false, at = false, turned = false;
    for (int k = 2 + count; k < argc; k++) {
        const char *o = argv[k];
        if (strcmp(o, "--at") == 0 && !at && k + 2 < argc) {
            DX = required_double(argv[++k], error_print);
            DY = required_double(argv[++k], error_print);
            at = true;
        } else if (strcmp(o, "--angle") == 0 && !turned && k + 1 < argc) {
            A = required_double(argv[++k], error_print);
            turned = true;
        } else if (strcmp(o, "--stop") == 0 && !stop) {
            stop = true;
        } else if (strcmp(o, "--hard") == 0 && !hard) {
            hard = true;
        } else {
            usage(error_print);
        }
    }

    // The shape about its own centre, unturned; the spider's vanes reach
    // beyond the grid once its size is known.
    int K = 0;
    double a = 0, b = 0, c = 0;
    if (strcmp(name, "polygon") == 0 || strcmp(name, "hexagons") == 0 ||
        strcmp(name, "spider") == 0) {
        K = integer(p[0]);
        a = required_double(p[1], error_print);
        if (count > 2) b = required_double(p[2], error_print);
    } else {
        a = required_double(p[0], error_print);
        if (count > 1) b = required_double(p[1], error_print);
    }
    Shape shape;
    if (strcmp(name, "circle") == 0) {
        if (!(a >= 0)) die("aperture: the radius R must not be negative\n");
        shape = circle_shape(a);
    } else if (strcmp(name, "annulus") == 0) {
        if (!(b >= 0 && a >= b))
            die("aperture: the radii must satisfy R_OUT >= R_IN >= 0\n");
        shape = annulus_shape(a, b);
    } else if (strcmp(name, "rectangle") == 0) {
        if (!(a >= 0 && b >= 0))
            die("aperture: the sides X and Y must not be negative\n");
        shape = rectangle_shape(a, b);
    } else if (strcmp(name, "polygon") == 0) {
        if (K < 3 || K > 10000)
            die("aperture: the number of sides K must be from 3 to 10000\n");
        if (!(a >= 0)) die("aperture: the circumradius R must not be negative\n");
        shape = polygon_shape(K, a);
    } else if (strcmp(name, "hexagons") == 0) {
        c = b, b = a;
        if (K < 0 || K > 100)
            die("aperture: the number of rings K must be from 0 to 100\n");
        if (!(b > 0 && c >= 0 && c <= b))
            die("aperture: the pitch must be above 0 and the gap from 0 to "
                "the pitch\n");
        shape = hexagons_shape(K, b, c);
    } else {
        if (K < 1 || K > 1000)
            die("aperture: the number of vanes K must be from 1 to 1000\n");
        if (!(a >= 0)) die("aperture: the vane width WIDTH must not be negative\n");
    }
    // A disk turns into itself: its points are tested as round_hole tests
    // them, whatever the angle.
    bool round = strcmp(name, "circle") == 0 || strcmp(name, "annulus") == 0;
    double turn = round ? 0 : A * (3.14159265358979323846 / 180);

    read_field();
    int N = field.number;
    double step = grid_step();
    if (!(field.size > 0) || std::isinf(field.size))
        die("aperture: the grid size FIELD.size must be a finite number above "
            "0\n");
    if (strcmp(name, "spider") == 0)
        shape = spider_shape(K, a, 4 * (field.size + std::fabs(DX) + std::fabs(DY)));

    // The transmission of every point of row i into t[0 .. N-1].
    double low = grid_index(1), high = grid_index(N);
    Shape in_steps = placed_shape(shape, turn, DX, DY, step);
    ShapeCells cells(in_steps, low - 2, high + 2, low - 2, high + 2);
    ShapePoints points(shape);
    double ct = std::cos(turn), st = std::sin(turn);
    for_each_row(N, [&](int i) {
        thread_local std::vector<double> t;
        t.resize(N);
        if (hard) {
            double y = step * grid_index(i) - DY;
            for (int j = 1; j <= N; j++) {
                double x = step * grid_index(j) - DX;
                double u = turn == 0 ? x : x * ct + y * st;
                double v = turn == 0 ? y : y * ct - x * st;
                t[j - 1] = points.holds(u, v) ? 1 : 0;
            }
        } else {
            cells.row(grid_index(i), low, N, t.data());
        }
        double *re = field.real + (size_t)(i - 1) * N;
        double *im = field.imaginary + (size_t)(i - 1) * N;
        for (int k = 0; k < N; k++) {
            double s = stop ? 1 - t[k] : t[k];
            if (s == 1) continue;
            if (s == 0) {
                re[k] = 0, im[k] = 0;
            } else {
                re[k] = s * re[k], im[k] = s * im[k];
            }
        }
    });
    write_field();
    return 0;
}
