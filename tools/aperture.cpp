// aperture SHAPE PARAMETERS... [--at DX DY] [--angle A] [--stop] [--hard]:
// an opaque plane with an opening of the shape (circle, annulus,
// rectangle, regular polygon, segmented mirror of hexagons, spider vanes),
// shifted by (DX, DY) and turned by A degrees about its own centre. Every
// grid cell passes the exact share of its area inside the opening as its
// amplitude transmission, so that the transmissions times step^2 add up to
// the opening's area; --stop makes the shape an opaque screen (1 - share),
// --hard passes or blocks whole points by their centres instead.
#include <algorithm>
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

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "aperture SHAPE PARAMETERS... [--at DX DY] [--angle A] [--stop] [--hard]\n"
    "An opaque plane with an opening of the shape; every grid cell passes the\n"
    "share of its area inside the opening as its amplitude transmission.\n"
    "\n"
    "  SHAPE       circle, annulus, rectangle, polygon, hexagons or spider (text)\n"
    "  PARAMETERS  the shape's (lengths; K a count): circle R, annulus R_OUT R_IN,\n"
    "              rectangle X Y, polygon K R, hexagons K PITCH GAP, spider K WIDTH\n"
    "  --at DX DY  shift of the shape's centre along x and y (length; default 0 0)\n"
    "  --angle A   turn about the shape's centre (degrees; default 0)\n"
    "  --stop      an opaque screen of the shape instead (option)\n"
    "  --hard      whole points passed or blocked by their centres (option)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

// Multiplies one point by the amplitude transmission s: a point that
// passes whole is left as it is, bit for bit, and one blocked becomes 0.
static inline void transmit(double *re, double *im, double s) {
    if (s == 1) return;
    if (s == 0) {
        *re = 0, *im = 0;
    } else {
        *re = s * *re, *im = s * *im;
    }
}

int main(int argc, char **argv) {
    check_args("aperture", argc, 2, 11, error_print, help);
    ShapeRequest request;
    int count = shape_arguments(argc - 1, argv + 1, &request);
    if (count == 0) usage(error_print);

    double DX = 0, DY = 0, A = 0;
    bool stop = false, hard = false, at = false, turned = false;
    for (int k = 1 + count; k < argc; k++) {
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
    request_in_range(request);
    // A disk turns into itself: its points are tested as round_hole tests
    // them, whatever the angle.
    double turn = request.round ? 0 : A * (3.14159265358979323846 / 180);

    read_field();
    int N = field.number;
    double step = grid_step();
    if (!(field.size > 0) || std::isinf(field.size))
        die("aperture: the grid size FIELD.size must be a finite number above "
            "0\n");
    // The spider's vanes reach beyond the grid.
    Shape shape = requested_shape(
        request, 4 * (field.size + std::fabs(DX) + std::fabs(DY) + request.a));

    // The transmission of every point of row i into t[0 .. N-1]: the
    // shares of the cells, or with --hard the points inside.
    double low = grid_index(1), high = grid_index(N);
    ShapeCells cells(hard ? Shape() : placed_shape(shape, turn, DX, DY, 1), step,
                     low - 2, high + 2, low - 2, high + 2);
    ShapePoints points(hard ? shape : Shape(), turn);
    std::vector<double> x(N);  // the points' x from the shape's centre
    for (int j = 1; j <= N; j++) x[j - 1] = step * grid_index(j) - DX;
    // Outside the cells an edge may reach, every cell passes the same.
    double outside = hard ? 0 : cells.outside();
    if (stop) outside = 1 - outside;
    // Each thread's work space, made here: the threads ask for no memory.
    std::vector<ShapeRowSpace> spaces(row_threads(N), cells.space(N));
    for_each_row_dealt(N, [&](int i, int thread) {
        ShapeRowSpace &space = spaces[thread];
        std::vector<double> &t = space.values;
        int lo = 0, hi = N;
        if (hard)
            points.row(x.data(), N, step * grid_index(i) - DY, t.data(), space);
        else
            cells.row(grid_index(i), low, N, t.data(), &lo, &hi, space);
        double *re = field.real + (size_t)(i - 1) * N;
        double *im = field.imaginary + (size_t)(i - 1) * N;
        auto constant = [&](int from, int to) {
            if (outside == 1) return;
            if (outside == 0) {
                std::fill(re + from, re + to, 0.0);
                std::fill(im + from, im + to, 0.0);
            } else {
                for (int k = from; k < to; k++) transmit(re + k, im + k, outside);
            }
        };
        constant(0, lo);
        // The points that pass whole are not touched: a shape's inside
        // costs no memory traffic.
        const double *tk = t.data();
        for (int k = lo; k < hi; k++) transmit(re + k, im + k, stop ? 1 - tk[k] : tk[k]);
        constant(hi, N);
    });
    write_field();
    return 0;
}
