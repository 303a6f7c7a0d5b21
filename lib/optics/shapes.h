// Plane shapes of apertures and screens, and how much of each grid cell
// they cover. A shape is a union of convex polygons and disks that do not
// overlap, less disks that lie wholly inside it (the hole of an annulus);
// every shape of the aperture program is one of these. The share of a
// cell's area inside the shape is exact: a cell square clipped against the
// half-planes of a polygon, a square met with a disk by the areas of the
// triangles from the disk's centre to the square's sides. Only cells that
// an edge crosses are computed; the others are 1 or 0 exactly, and so is a
// share within 1e-14 of 1 (pieces that meet inside a cell).
#ifndef VELMORA_SHAPES_H
#define VELMORA_SHAPES_H

#include <cstddef>
#include <vector>

struct Point2 {
    double x, y;
};

// One piece of a shape: a convex polygon with its vertices counterclockwise,
// or (polygon empty) a disk. A disk with sign -1 is taken away from the
// pieces that hold it.
struct ShapePiece {
    std::vector<Point2> polygon;
    // A placed polygon's sides as half-planes nx x + ny y <= c, (nx, ny) of
    // length 1, found from the sides before the polygon was moved: a side's
    // offset from the centre keeps its digits however far the polygon is
    // moved, where its moved vertices may round onto one another. Empty:
    // the sides are found from the vertices.
    struct Side {
        double nx, ny, c;
    };
    std::vector<Side> sides;
    Point2 centre{0, 0};
    double radius = 0;
    int sign = 1;
    bool is_disk() const { return polygon.empty(); }
};

struct Shape {
    std::vector<ShapePiece> pieces;
    // Total area of the pieces, signs included.
    double area() const;
};

// The shapes about their own centre, unturned. Lengths are those of the
// command line. K, the number of sides, rings or vanes, has been checked by
// the caller; sizes of zero give no piece.
Shape circle_shape(double R);
Shape annulus_shape(double r_out, double r_in);
Shape rectangle_shape(double X, double Y);
// A regular polygon of K sides with circumradius R, a vertex on the +x axis.
Shape polygon_shape(int K, double R);
// A segmented mirror: a hexagonal segment at the centre and K rings of
// them around it (1 + 3 K (K + 1) segments), the centres PITCH apart on a
// hexagonal lattice, each segment PITCH - GAP across its flats, with its
// vertices at 0, 60, ... degrees.
Shape hexagons_shape(int K, double pitch, double gap);
// K vanes of width W from the centre outwards, the first along +x, each
// `reach` long: split into pieces that do not overlap (each vane within
// the wedge of the directions nearer to it than to any other vane).
Shape spider_shape(int K, double W, double reach);

// A shape named on a command line: its name and parameters.
struct ShapeRequest {
    int kind = -1;  // circle, annulus, rectangle, polygon, hexagons, spider
    int K = 0;      // sides, rings or vanes
    double a = 0, b = 0, c = 0;  // the lengths, in the order given
    bool round = false;          // a circle or an annulus
};
// Takes the name and its parameters from args[0 ..]: returns the number of
// arguments taken, or 0 for an unknown name, too few arguments or a
// parameter that does not convert (integers: sign and digits).
int shape_arguments(int argc, char **args, ShapeRequest *r);
// Ends the run with one line naming the program for a parameter out of
// its range (NaN included).
void request_in_range(const ShapeRequest &r);
// The shape of a request; a spider's vanes are `reach` long.
Shape requested_shape(const ShapeRequest &r, double reach);

// The shape turned by `angle` radians about its centre (from +x towards
// +y), moved by (dx, dy), then all lengths divided by `unit`.
Shape placed_shape(const Shape &s, double angle, double dx, double dy,
                   double unit);

// Area of the intersection of the disk of radius r about (cx, cy) with the
// square [x - 1/2, x + 1/2] x [y - 1/2, y + 1/2].
double disk_cell_area(double cx, double cy, double r, double x, double y);

// The work space of one thread's rows (ShapeCells::row, ShapePoints::row).
// Made before the threads start and sized for the rows, it spares them
// every request for memory: a thread's first one makes it a memory arena
// of its own, which stalls the threads on one another at the start.
struct ShapeRowSpace {
    std::vector<double> values;  // the caller's: a row's shares, or points in
    std::vector<int> cutting;    // the edges of a polygon in the row's band
    std::vector<char> cut;       // the cells those edges reach (kept at 0)
    std::vector<char> away;      // the points a disk takes away
    std::vector<Point2> a, b;    // a cell clipped by the edges
};

// The shares of the cells of one grid row in a placed shape (placed_shape
// with unit 1), measured in grid steps of length `step`: cells of side 1
// centred at (x0 + k, y), k = 0 .. n - 1, each share between 0 and 1, on a
// grid that lies within the box [x_low, x_high] x [y_low, y_high] (steps).
class ShapeCells {
public:
    ShapeCells(const Shape &placed, double step, double x_low, double x_high,
               double y_low, double y_high);
    // The cells k = *lo .. *hi - 1 an edge may reach get their shares;
    // every other cell's share is outside().
    void row(double y, double x0, int n, double *share, int *lo, int *hi) const;
    // The same in a work space made by space(n).
    void row(double y, double x0, int n, double *share, int *lo, int *hi,
             ShapeRowSpace &space) const;
    ShapeRowSpace space(int n) const;
    double outside() const;
    // Every cell's share.
    void row(double y, double x0, int n, double *share) const;

private:
    struct HalfPlane {
        double nx, ny, c;  // inside: nx x + ny y <= c, (nx, ny) of length 1
        double y_low, y_high, x_at_low, x_at_high;  // the edge's span
    };
    // Lists of items (polygons, or the edges of one) in their order, one
    // list for each block of rows: a list holds every item a row of its
    // block may meet (and some more), so that a row looks at those alone.
    class RowBlocks {
    public:
        // Blocks over [y_low, y_high]; none where that is not finite.
        void span(double y_low, double y_high);
        // Adds item k (items added in their order) to the blocks of the
        // rows y from y_low - 1/2 to y_high + 1/2, and one block more on
        // each side.
        void add(int k, double y_low, double y_high);
        // The items of the block of row y; nullptr where there are no
        // blocks or y lies outside them: then every item is to be looked at.
        const std::vector<int> *near(double y) const;

    private:
        double first_ = 0, height_ = 1;
        std::vector<std::vector<int>> blocks_;
        int block(double y) const;
    };
    struct Polygon {
        std::vector<HalfPlane> edges;
        double y_low, y_high;
        RowBlocks edge_blocks;  // for polygons of many edges
    };
    std::vector<Polygon> polygons_;
    RowBlocks polygon_blocks_;
    std::vector<ShapePiece> disks_;
    double whole_ = 0;  // the disks that hold the whole grid, signs added
    size_t most_edges_ = 0;
    void cover(int k0, int k1, double *share, int *range) const;
    void polygon_row(const Polygon &p, double y, double x0, int n,
                     double *share, int *range, ShapeRowSpace &space) const;
    void disk_row(const ShapePiece &d, double y, double x0, int n,
                  double *share, int *range) const;
};

// Whether points lie inside the shape: in some piece (on an edge counts as
// in) and in no disk taken away (on its edge counts as taken away). A
// point (x, y) is measured from the shape's centre in the grid's axes and
// turned back by the shape's angle (unless the angle is 0) into the
// shape's own axes (u, v); a disk's test is u^2 + v^2 <= r^2, with (u, v)
// taken from the disk's centre.
class ShapePoints {
public:
    ShapePoints(const Shape &s, double angle);
    // The points (x[k], y), k = 0 .. n - 1, x ascending: in[k] = 1 or 0.
    void row(const double *x, int n, double y, double *in) const;
    // The same in a work space made by ShapeCells::space(n).
    void row(const double *x, int n, double y, double *in,
             ShapeRowSpace &space) const;

private:
    struct Piece {
        std::vector<double> nx, ny, c;  // inside: nx u + ny v <= c
        std::vector<double> a, b;       // the same along a row (see chord)
        // About the mean of the vertices: within `inner2` (squared) a point
        // is inside by far more than rounding, beyond `outer2` outside.
        double cu, cv, inner2, outer2;
        // The box of the turned piece in the grid's axes, widened.
        double x_low, x_high, y_low, y_high;
        ShapePiece disk;
        bool is_disk;
    };
    bool piece_holds(const Piece &p, double u, double v) const;
    // Narrows [*xa, *xb] to hold every x (|x| <= X) at which the point
    // (x, y) may pass the sides' tests of polygon p; false when no x can.
    bool chord(const Piece &p, double y, double X, double *xa, double *xb) const;
    std::vector<Piece> pieces_;
    double angle_, c_, s_;
};

#endif
