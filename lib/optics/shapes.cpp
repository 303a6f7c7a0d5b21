#include "optics/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/frame.h"

namespace {

const double pi = 3.14159265358979323846;

double cross(Point2 a, Point2 b) { return a.x * b.y - a.y * b.x; }
// The vertex after k of n, round the polygon.
size_t after(size_t k, size_t n) { return k + 1 < n ? k + 1 : 0; }
double dot(Point2 a, Point2 b) { return a.x * b.x + a.y * b.y; }

// Twice the signed area of a polygon, counterclockwise positive.
double twice_area(const std::vector<Point2> &p) {
    double s = 0;
    for (size_t k = 0; k < p.size(); k++)
        s += cross(p[k], p[after(k, p.size())]);
    return s;
}

// A polygon piece, vertices that repeat dropped; nothing when fewer than
// three vertices or no area remain.
void add_polygon(Shape &s, std::vector<Point2> p) {
    std::vector<Point2> q;
    for (const Point2 &v : p)
        if (q.empty() || v.x != q.back().x || v.y != q.back().y) q.push_back(v);
    while (q.size() > 1 && q.front().x == q.back().x && q.front().y == q.back().y)
        q.pop_back();
    if (q.size() < 3) return;
    // Whether any area is left, on the vertices scaled by a power of two so
    // that no product overflows.
    double largest = 0;
    for (const Point2 &v : q) largest = std::max({largest, std::fabs(v.x), std::fabs(v.y)});
    int e = 0;
    std::frexp(largest, &e);
    std::vector<Point2> scaled;
    for (const Point2 &v : q) scaled.push_back({std::ldexp(v.x, -e), std::ldexp(v.y, -e)});
    if (!(twice_area(scaled) > 0)) return;
    ShapePiece piece;
    piece.polygon = q;
    s.pieces.push_back(piece);
}

void add_disk(Shape &s, double r, int sign) {
    if (!(r > 0)) return;
    ShapePiece piece;
    piece.radius = r;
    piece.sign = sign;
    s.pieces.push_back(piece);
}

// Sutherland-Hodgman: the part of polygon `in` where nx x + ny y <= c.
// Returns false when every vertex is inside already (`out` untouched).
bool clip(const std::vector<Point2> &in, double nx, double ny, double c,
          std::vector<Point2> &out) {
    size_t n = in.size();
    bool all_in = true;
    for (const Point2 &p : in)
        if (!(nx * p.x + ny * p.y <= c)) {
            all_in = false;
            break;
        }
    if (all_in) return false;
    out.clear();
    // Each vertex's offset from the line, found once and kept for the
    // side that starts there.
    double dq = n ? nx * in[0].x + ny * in[0].y - c : 0;
    for (size_t k = 0; k < n; k++) {
        Point2 p = in[k], q = in[after(k, n)];
        double dp = dq;
        dq = nx * q.x + ny * q.y - c;
        if (dp <= 0) out.push_back(p);
        if ((dp <= 0) != (dq <= 0)) {
            // On a side along an axis the crossing is found from the line
            // itself, within the side: a side on a cell boundary stays
            // exactly there.
            Point2 x;
            if (p.x == q.x && ny != 0) {
                x = {p.x, std::min(std::max((c - nx * p.x) / ny, std::min(p.y, q.y)),
                                   std::max(p.y, q.y))};
            } else if (p.y == q.y && nx != 0) {
                x = {std::min(std::max((c - ny * p.y) / nx, std::min(p.x, q.x)),
                              std::max(p.x, q.x)),
                     p.y};
            } else {
                double t = dp / (dp - dq);
                x = {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
            }
            out.push_back(x);
        }
    }
    return true;
}

// The signed area of the disk of radius r about the origin within the
// triangle (origin, a, b).
double disk_triangle(Point2 a, Point2 b, double r) {
    double r2 = r * r;
    auto sector = [&](Point2 p, Point2 q) {
        return 0.5 * r2 * std::atan2(cross(p, q), dot(p, q));
    };
    bool a_in = dot(a, a) <= r2, b_in = dot(b, b) <= r2;
    if (a_in && b_in) return 0.5 * cross(a, b);
    Point2 d{b.x - a.x, b.y - a.y};
    double A = dot(d, d), B = dot(a, d), C = dot(a, a) - r2;
    if (A == 0) return 0;
    double disc = B * B - A * C;
    if (disc <= 0) return sector(a, b);
    // The roots of A t^2 + 2 B t + C, without cancellation.
    double s = std::sqrt(disc);
    double q = B >= 0 ? -(B + s) : -(B - s);
    double t1 = q / A, t2 = C / q;
    if (t1 > t2) std::swap(t1, t2);
    Point2 p{a.x + t1 * d.x, a.y + t1 * d.y};
    Point2 e{a.x + t2 * d.x, a.y + t2 * d.y};
    if (a_in) return 0.5 * cross(a, e) + sector(e, b);
    if (b_in) return sector(a, p) + 0.5 * cross(p, b);
    if (t2 <= 0 || t1 >= 1) return sector(a, b);
    return sector(a, p) + 0.5 * cross(p, e) + sector(e, b);
}

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The area of the part nx x + ny y <= c of the square [-1/2, 1/2]^2, with
// (nx, ny) of length 1: the same for every sign and order of |nx|, |ny|.
// With a >= b the line crosses the square's sides along y (a trapezoid of
// mean width c / a + 1/2) or cuts off a corner triangle of legs t/a, t/b.
double square_below(double nx, double ny, double c) {
    double a = std::fabs(nx), b = std::fabs(ny);
    if (a < b) std::swap(a, b);
    if (std::fabs(c) + b / 2 <= a / 2) return clamp01(c / a + 0.5);
    if (c > 0) {
        double t = (a + b) / 2 - c;
        return t <= 0 ? 1 : clamp01(1 - t * t / (2 * a * b));
    }
    double t = c + (a + b) / 2;
    return t <= 0 ? 0 : clamp01(t * t / (2 * a * b));
}

// The range of cells k = 0 .. n - 1 (centres x0 + k, side 1) that meet
// [a, b], one cell more on each side, as [*k0, *k1]; empty when k0 > k1.
void cells_meeting(double a, double b, double x0, int n, int *k0, int *k1) {
    double lo = std::floor(a - x0 - 0.5), hi = std::ceil(b - x0 + 0.5);
    lo = std::max(lo, 0.0);
    hi = std::min(hi, (double)n - 1);
    if (!(lo <= hi)) {
        *k0 = 1, *k1 = 0;
        return;
    }
    *k0 = (int)lo, *k1 = (int)hi;
}

}  // namespace

double Shape::area() const {
    double a = 0;
    for (const ShapePiece &p : pieces)
        a += p.is_disk() ? p.sign * pi * p.radius * p.radius
                         : 0.5 * twice_area(p.polygon);
    return a;
}

Shape circle_shape(double R) {
    Shape s;
    add_disk(s, R, 1);
    return s;
}

Shape annulus_shape(double r_out, double r_in) {
    Shape s;
    add_disk(s, r_out, 1);
    if (r_out > 0) add_disk(s, r_in, -1);
    return s;
}

Shape rectangle_shape(double X, double Y) {
    Shape s;
    double a = X / 2, b = Y / 2;
    add_polygon(s, {{-a, -b}, {a, -b}, {a, b}, {-a, b}});
    return s;
}

static std::vector<Point2> regular_polygon(int K, double R, double cx,
                                           double cy) {
    std::vector<Point2> p;
    for (int k = 0; k < K; k++) {
        double t = 2 * pi * k / K;
        p.push_back({cx + R * std::cos(t), cy + R * std::sin(t)});
    }
    return p;
}

Shape polygon_shape(int K, double R) {
    Shape s;
    add_polygon(s, regular_polygon(K, R, 0, 0));
    return s;
}

Shape hexagons_shape(int K, double pitch, double gap) {
    Shape s;
    double across = pitch - gap;
    double R = across / std::sqrt(3.0);
    // Neighbouring centres lie across the flats: at 30 and 90 degrees.
    Point2 e1{pitch * std::cos(pi / 6), pitch * 0.5}, e2{0, pitch};
    for (int a = -K; a <= K; a++)
        for (int b = -K; b <= K; b++) {
            if (std::abs(a) + std::abs(b) + std::abs(a + b) > 2 * K) continue;
            add_polygon(s, regular_polygon(6, R, a * e1.x + b * e2.x,
                                           a * e1.y + b * e2.y));
        }
    return s;
}

Shape spider_shape(int K, double W, double reach) {
    Shape s;
    double h = W / 2;
    std::vector<Point2> vane = {{0, -h}, {reach, -h}, {reach, h}, {0, h}};
    if (K >= 2) {
        // The wedge |direction| <= pi / K about +x.
        double c = std::cos(pi / K), sn = std::sin(pi / K);
        std::vector<Point2> t;
        if (clip(vane, -sn, c, 0, t)) vane = t;
        if (clip(vane, -sn, -c, 0, t)) vane = t;
    }
    for (int k = 0; k < K; k++) {
        double a = 2 * pi * k / K, ca = std::cos(a), sa = std::sin(a);
        std::vector<Point2> p;
        for (const Point2 &v : vane)
            p.push_back({v.x * ca - v.y * sa, v.x * sa + v.y * ca});
        add_polygon(s, p);
    }
    return s;
}

static const struct {
    const char *name;
    int parameters;
} shape_names[] = {{"circle", 1},  {"annulus", 2},  {"rectangle", 2},
                   {"polygon", 2}, {"hexagons", 3}, {"spider", 2}};
enum { CIRCLE, ANNULUS, RECTANGLE, POLYGON, HEXAGONS, SPIDER };

int shape_arguments(int argc, char **args, ShapeRequest *r) {
    int count = -1;
    for (int k = 0; k < 6; k++)
        if (strcmp(args[0], shape_names[k].name) == 0)
            r->kind = k, count = shape_names[k].parameters;
    if (count < 0 || argc < 1 + count) return 0;
    char **p = args + 1;
    bool counted = r->kind >= POLYGON;
    if (counted && !convert_int(*p++, &r->K)) return 0;
    double *lengths[3] = {&r->a, &r->b, &r->c};
    for (int k = 0; k < count - (counted ? 1 : 0); k++)
        if (!convert_double(p[k], lengths[k])) return 0;
    r->round = r->kind == CIRCLE || r->kind == ANNULUS;
    return 1 + count;
}

void request_in_range(const ShapeRequest &r) {
    const char *wrong = nullptr;
    switch (r.kind) {
    case CIRCLE:
        if (!(r.a >= 0)) wrong = "the radius R must not be negative";
        break;
    case ANNULUS:
        if (!(r.b >= 0 && r.a >= r.b)) wrong = "the radii must satisfy R_OUT >= R_IN >= 0";
        break;
    case RECTANGLE:
        if (!(r.a >= 0 && r.b >= 0)) wrong = "the sides X and Y must not be negative";
        break;
    case POLYGON:
        if (r.K < 3 || r.K > 10000) wrong = "the number of sides K must be from 3 to 10000";
        else if (!(r.a >= 0)) wrong = "the circumradius R must not be negative";
        break;
    case HEXAGONS:
        if (r.K < 0 || r.K > 100) wrong = "the number of rings K must be from 0 to 100";
        else if (!(r.a > 0 && r.b >= 0 && r.b <= r.a))
            wrong = "the pitch must be above 0 and the gap from 0 to the pitch";
        break;
    default:
        if (r.K < 1 || r.K > 1000) wrong = "the number of vanes K must be from 1 to 1000";
        else if (!(r.a >= 0)) wrong = "the vane width WIDTH must not be negative";
    }
    if (wrong) dief("%s: %s\n", program_name, wrong);
}

Shape requested_shape(const ShapeRequest &r, double reach) {
    switch (r.kind) {
    case CIRCLE: return circle_shape(r.a);
    case ANNULUS: return annulus_shape(r.a, r.b);
    case RECTANGLE: return rectangle_shape(r.a, r.b);
    case POLYGON: return polygon_shape(r.K, r.a);
    case HEXAGONS: return hexagons_shape(r.K, r.a, r.b);
    default: return spider_shape(r.K, r.a, reach);
    }
}

Shape placed_shape(const Shape &s, double angle, double dx, double dy,
                   double unit) {
    double c = std::cos(angle), sn = std::sin(angle);
    auto place = [&](Point2 p) {
        return Point2{(p.x * c - p.y * sn + dx) / unit,
                      (p.x * sn + p.y * c + dy) / unit};
    };
    Shape out;
    for (const ShapePiece &p : s.pieces) {
        ShapePiece q = p;
        // Each side's line, from the vertex of the two nearer the centre
        // (or as placed before), then turned and moved: n' = turned n,
        // c' = c + n' . (dx, dy).
        std::vector<ShapePiece::Side> sides = p.sides;
        for (size_t k = 0; k < p.polygon.size() && p.sides.empty(); k++) {
            Point2 a = p.polygon[k], b = p.polygon[after(k, p.polygon.size())];
            double ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
            if (!(len > 0)) continue;
            double nx = ey / len, ny = -ex / len;
            Point2 near = dot(a, a) <= dot(b, b) ? a : b;
            sides.push_back({nx, ny, nx * near.x + ny * near.y});
        }
        q.sides.clear();
        for (const ShapePiece::Side &e : sides) {
            double mx = e.nx * c - e.ny * sn, my = e.nx * sn + e.ny * c;
            q.sides.push_back({mx, my, (e.c + (mx * dx + my * dy)) / unit});
        }
        for (Point2 &v : q.polygon) v = place(v);
        q.centre = place(p.centre);
        q.radius = p.radius / unit;
        out.pieces.push_back(q);
    }
    return out;
}

double disk_cell_area(double cx, double cy, double r, double x, double y) {
    double xl = x - 0.5 - cx, xh = x + 0.5 - cx;
    double yl = y - 0.5 - cy, yh = y + 0.5 - cy;
    double r2 = r * r;
    // Nearest and farthest points of the square from the centre.
    double nx = xl > 0 ? xl : xh < 0 ? xh : 0;
    double ny = yl > 0 ? yl : yh < 0 ? yh : 0;
    if (nx * nx + ny * ny >= r2) return 0;
    double fx = std::max(-xl, xh), fy = std::max(-yl, yh);
    if (fx * fx + fy * fy <= r2) return 1;
    Point2 c[4] = {{xl, yl}, {xh, yl}, {xh, yh}, {xl, yh}};
    double a = 0;
    for (int k = 0; k < 4; k++) a += disk_triangle(c[k], c[(k + 1) % 4], r);
    return clamp01(a);
}

ShapeCells::ShapeCells(const Shape &placed, double step, double x_low,
                       double x_high, double y_low, double y_high) {
    for (const ShapePiece &p : placed.pieces) {
        if (p.is_disk()) {
            // A disk that holds the grid's box or misses it, told apart
            // before its lengths are taken in steps (where they may leave
            // the range of doubles).
            double xl = x_low * step - p.centre.x, xh = x_high * step - p.centre.x;
            double yl = y_low * step - p.centre.y, yh = y_high * step - p.centre.y;
            double far = std::hypot(std::max(-xl, xh), std::max(-yl, yh));
            double near = std::hypot(xl > 0 ? xl : xh < 0 ? xh : 0,
                                     yl > 0 ? yl : yh < 0 ? yh : 0);
            if (far <= p.radius) {
                whole_ += p.sign;
            } else if (near < p.radius) {
                ShapePiece d = p;
                d.centre = {p.centre.x / step, p.centre.y / step};
                d.radius = p.radius / step;
                disks_.push_back(d);
            }
            continue;
        }
        // The part of the grid's box inside the polygon: the box clipped by
        // the polygon's sides, so that vertices far out (even beyond the
        // range of doubles once in steps) never enter a sum.
        std::vector<Point2> v = {{x_low, y_low}, {x_high, y_low},
                                 {x_high, y_high}, {x_low, y_high}};
        std::vector<Point2> t;
        const std::vector<Point2> &q = p.polygon;
        std::vector<ShapePiece::Side> sides = p.sides;
        for (size_t k = 0; k < q.size() && p.sides.empty(); k++) {
            Point2 a = q[k], b = q[after(k, q.size())];
            double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
            if (!(len > 0)) continue;
            double nx = dy / len, ny = -dx / len;
            sides.push_back({nx, ny, nx * a.x + ny * a.y});
        }
        for (size_t k = 0; k < sides.size() && v.size() >= 3; k++)
            if (clip(v, sides[k].nx, sides[k].ny, sides[k].c / step, t)) v.swap(t);
        if (v.size() < 3) continue;
        Polygon poly;
        poly.y_low = poly.y_high = v[0].y;
        for (size_t k = 0; k < v.size(); k++) {
            Point2 a = v[k], b = v[after(k, v.size())];
            double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
            if (!(len > 0)) continue;
            HalfPlane h;
            h.nx = dy / len, h.ny = -dx / len;
            h.c = h.nx * a.x + h.ny * a.y;
            bool up = a.y <= b.y;
            h.y_low = up ? a.y : b.y, h.y_high = up ? b.y : a.y;
            h.x_at_low = up ? a.x : b.x, h.x_at_high = up ? b.x : a.x;
            poly.edges.push_back(h);
            poly.y_low = std::min(poly.y_low, a.y);
            poly.y_high = std::max(poly.y_high, a.y);
        }
        most_edges_ = std::max(most_edges_, poly.edges.size());
        if (poly.edges.size() > 8) {
            poly.edge_blocks.span(y_low, y_high);
            for (size_t k = 0; k < poly.edges.size(); k++)
                poly.edge_blocks.add((int)k, poly.edges[k].y_low, poly.edges[k].y_high);
        }
        polygons_.push_back(poly);
    }
    if (polygons_.size() > 1) {
        polygon_blocks_.span(y_low, y_high);
        for (size_t k = 0; k < polygons_.size(); k++)
            polygon_blocks_.add((int)k, polygons_[k].y_low, polygons_[k].y_high);
    }
}

void ShapeCells::RowBlocks::span(double y_low, double y_high) {
    blocks_.clear();
    double extent = y_high - y_low;
    if (!(extent >= 0 && extent < 1e15)) return;
    // Blocks of 8 rows, at most 65536 of them.
    height_ = std::max(8.0, extent / 65536);
    first_ = y_low;
    blocks_.resize((size_t)(extent / height_) + 1);
}

int ShapeCells::RowBlocks::block(double y) const {
    double b = std::floor((y - first_) / height_);
    if (!(b >= 0 && b < (double)blocks_.size())) return -1;
    return (int)b;
}

void ShapeCells::RowBlocks::add(int k, double y_low, double y_high) {
    if (blocks_.empty()) return;
    double lo = std::floor((y_low - 0.5 - first_) / height_) - 1;
    double hi = std::floor((y_high + 0.5 - first_) / height_) + 1;
    double last = (double)blocks_.size() - 1;
    lo = std::max(lo, 0.0), hi = std::min(hi, last);
    // An item whose rows cannot be placed (NaN) goes into every block.
    if (!(lo <= hi) && !(y_low <= y_high)) lo = 0, hi = last;
    for (double b = lo; b <= hi; b++) blocks_[(size_t)b].push_back(k);
}

const std::vector<int> *ShapeCells::RowBlocks::near(double y) const {
    int b = blocks_.empty() ? -1 : block(y);
    return b < 0 ? nullptr : &blocks_[b];
}

ShapeRowSpace ShapeCells::space(int n) const {
    ShapeRowSpace s;
    s.values.resize(n > 0 ? n : 0);
    s.cut.resize(n > 0 ? n : 0);
    s.away.reserve(n > 0 ? n : 0);
    s.cutting.reserve(most_edges_);
    // Each clip adds at most one vertex to the cell's four.
    s.a.reserve(most_edges_ + 8), s.b.reserve(most_edges_ + 8);
    return s;
}

void ShapeCells::row(double y, double x0, int n, double *share, int *lo,
                     int *hi) const {
    thread_local ShapeRowSpace space;
    row(y, x0, n, share, lo, hi, space);
}

void ShapeCells::row(double y, double x0, int n, double *share, int *lo,
                     int *hi, ShapeRowSpace &space) const {
    int range[2] = {0, 0};  // the cells given a value so far
    if (const std::vector<int> *near = polygon_blocks_.near(y)) {
        for (int k : *near) polygon_row(polygons_[k], y, x0, n, share, range, space);
    } else {
        for (const Polygon &p : polygons_) polygon_row(p, y, x0, n, share, range, space);
    }
    for (const ShapePiece &d : disks_) disk_row(d, y, x0, n, share, range);
    // Pieces that meet inside a cell (a spider's vanes at its centre) leave
    // it whole but for rounding: such a cell passes whole.
    for (int k = range[0]; k < range[1]; k++)
        share[k] = share[k] > 1 - 1e-14 ? 1 : clamp01(share[k]);
    *lo = range[0], *hi = range[1];
}

void ShapeCells::row(double y, double x0, int n, double *share) const {
    int lo, hi;
    row(y, x0, n, share, &lo, &hi);
    for (int k = 0; k < n; k++)
        if (k < lo || k >= hi) share[k] = outside();
}

double ShapeCells::outside() const { return whole_ > 1 - 1e-14 ? 1 : clamp01(whole_); }

// Widens the range of cells given a value to hold [k0, k1], the new cells
// starting from the value of the disks that hold the whole grid.
void ShapeCells::cover(int k0, int k1, double *share, int *range) const {
    if (k0 > k1) return;
    if (range[0] == range[1]) range[0] = range[1] = k0;
    for (int k = k0; k < range[0]; k++) share[k] = whole_;
    for (int k = range[1]; k <= k1; k++) share[k] = whole_;
    range[0] = std::min(range[0], k0), range[1] = std::max(range[1], k1 + 1);
}

void ShapeCells::polygon_row(const Polygon &p, double y, double x0, int n,
                             double *share, int *range, ShapeRowSpace &space) const {
    double yl = y - 0.5, yh = y + 0.5;
    if (p.y_high <= yl || p.y_low >= yh) return;
    // The edges within the band, each with the x-range of its part there:
    // only the cells those ranges meet are cut.
    std::vector<int> &cutting = space.cutting;
    std::vector<char> &cut = space.cut;
    std::vector<Point2> &a = space.a, &b = space.b;
    cutting.clear();
    double xmin = INFINITY, xmax = -INFINITY;
    if ((int)cut.size() < n) cut.resize(n);
    int c0 = n, c1 = -1;
    const std::vector<int> *near = p.edge_blocks.near(y);
    size_t edges = near ? near->size() : p.edges.size();
    for (size_t e = 0; e < edges; e++) {
        int index = near ? (*near)[e] : (int)e;
        const HalfPlane &h = p.edges[index];
        if (h.y_high < yl || h.y_low > yh) continue;
        cutting.push_back(index);
        double dy = h.y_high - h.y_low;
        double xa, xb;
        if (dy > 0) {
            double ta = std::max(0.0, (yl - h.y_low) / dy);
            double tb = std::min(1.0, (yh - h.y_low) / dy);
            xa = h.x_at_low + ta * (h.x_at_high - h.x_at_low);
            xb = h.x_at_low + tb * (h.x_at_high - h.x_at_low);
        } else {
            xa = h.x_at_low, xb = h.x_at_high;
        }
        if (xa > xb) std::swap(xa, xb);
        xmin = std::min(xmin, xa), xmax = std::max(xmax, xb);
        int k0, k1;
        cells_meeting(xa, xb, x0, n, &k0, &k1);
        for (int k = k0; k <= k1; k++) cut[k] = 1;
        c0 = std::min(c0, k0), c1 = std::max(c1, k1);
    }
    int t0, t1;
    cells_meeting(xmin, xmax, x0, n, &t0, &t1);
    cover(t0, t1, share, range);
    for (int k = t0; k <= t1; k++) {
        if (!(k >= c0 && k <= c1 && cut[k])) {
            // No edge near: the cell lies between the band's two boundary
            // crossings (the widest ones are edges' too, and so cut), so
            // wholly inside.
            share[k] += 1;
            continue;
        }
        cut[k] = 0;
        // The cell square about its centre against the edges in the band:
        // whole, empty, cut by one edge (a closed form) or clipped by all.
        double cx = x0 + k;
        int cuts = 0;
        bool empty = false;
        double line = 0;
        const HalfPlane *one = nullptr;
        for (int index : cutting) {
            const HalfPlane *h = &p.edges[index];
            double c = h->c - h->nx * cx - h->ny * y;
            double reach = 0.5 * (std::fabs(h->nx) + std::fabs(h->ny));
            if (reach <= c) continue;
            if (-reach >= c) {
                empty = true;
                break;
            }
            cuts++, one = h, line = c;
        }
        if (empty) continue;
        if (cuts == 0) {
            share[k] += 1;
        } else if (cuts == 1) {
            share[k] += square_below(one->nx, one->ny, line);
        } else {
            a = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
            for (int index : cutting) {
                const HalfPlane *h = &p.edges[index];
                if (clip(a, h->nx, h->ny, h->c - h->nx * cx - h->ny * y, b)) a.swap(b);
                if (a.size() < 3) break;
            }
            if (a.size() >= 3) share[k] += clamp01(0.5 * twice_area(a));
        }
    }
    for (int k = std::max(c0, 0); k <= std::min(c1, n - 1); k++) cut[k] = 0;
}

void ShapeCells::disk_row(const ShapePiece &d, double y, double x0, int n,
                          double *share, int *range) const {
    double r = d.radius;
    double y1 = y - 0.5 - d.centre.y, y2 = y + 0.5 - d.centre.y;
    if (y1 >= r || y2 <= -r) return;
    double ynear = (y1 <= 0 && y2 >= 0) ? 0 : std::min(std::fabs(y1), std::fabs(y2));
    double yfar = std::max(std::fabs(y1), std::fabs(y2));
    double outer = std::sqrt(r * r - ynear * ynear);
    double inner = yfar < r ? std::sqrt(r * r - yfar * yfar) : 0;
    int t0, t1;
    cells_meeting(d.centre.x - outer, d.centre.x + outer, x0, n, &t0, &t1);
    cover(t0, t1, share, range);
    // Cells well within the chord at the band's far side are wholly inside:
    // k from i0 to i1; the others are computed.
    double margin = 1e-9 * (1 + r);
    double a = std::ceil(d.centre.x - inner + margin - x0 + 0.5);
    double b = std::floor(d.centre.x + inner - margin - x0 - 0.5);
    int i0 = t1 + 1, i1 = t1;
    if (a <= b && a <= t1 && b >= t0)
        i0 = (int)std::max(a, (double)t0), i1 = (int)std::min(b, (double)t1);
    for (int k = t0; k < i0; k++)
        share[k] += d.sign * disk_cell_area(d.centre.x, d.centre.y, r, x0 + k, y);
    for (int k = i0; k <= i1; k++) share[k] += d.sign;
    for (int k = std::max(i1 + 1, i0); k <= t1; k++)
        share[k] += d.sign * disk_cell_area(d.centre.x, d.centre.y, r, x0 + k, y);
}

ShapePoints::ShapePoints(const Shape &s, double angle)
    : angle_(angle), c_(std::cos(angle)), s_(std::sin(angle)) {
    for (const ShapePiece &p : s.pieces) {
        Piece q;
        q.is_disk = p.is_disk();
        q.disk = p;
        if (q.is_disk) {
            // Widened, so that a point the square's rounding takes in is
            // never left out by the box.
            double r = p.radius * (1 + 1e-9);
            q.x_low = p.centre.x - r, q.x_high = p.centre.x + r;
            q.y_low = p.centre.y - r, q.y_high = p.centre.y + r;
        } else {
            const std::vector<Point2> &v = p.polygon;
            double extent = 0;
            q.cu = q.cv = 0;
            for (const Point2 &a : v) q.cu += a.x / v.size(), q.cv += a.y / v.size();
            for (size_t k = 0; k < v.size(); k++) {
                Point2 a = v[k], b = v[after(k, v.size())];
                double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
                q.nx.push_back(dy / len), q.ny.push_back(-dx / len);
                q.c.push_back(q.nx.back() * a.x + q.ny.back() * a.y);
                extent = std::max(extent, std::hypot(a.x - q.cu, a.y - q.cv));
            }
            double inner = INFINITY;
            for (size_t k = 0; k < v.size(); k++)
                inner = std::min(inner, q.c[k] - q.nx[k] * q.cu - q.ny[k] * q.cv);
            // Margins far beyond any rounding of the tests.
            double m = 1e-9 * extent;
            inner = std::max(0.0, inner - m);
            q.inner2 = inner * inner, q.outer2 = (extent + m) * (extent + m);
            double wx = q.cu * c_ - q.cv * s_, wy = q.cu * s_ + q.cv * c_;
            q.x_low = wx - extent - m, q.x_high = wx + extent + m;
            q.y_low = wy - extent - m, q.y_high = wy + extent + m;
            // Narrower along y where the turned vertices allow (a long
            // vane from the centre): their span, widened as much again as
            // the distance from the centre could add to the rounding.
            double low = INFINITY, high = -INFINITY;
            for (const Point2 &a : v) {
                double y = a.x * s_ + a.y * c_;
                low = std::min(low, y), high = std::max(high, y);
            }
            double mw = 1e-9 * (extent + std::fabs(wx) + std::fabs(wy));
            q.y_low = std::max(q.y_low, low - mw), q.y_high = std::min(q.y_high, high + mw);
            // Each side's test along a row: a x + b y <= c (see chord).
            for (size_t k = 0; k < v.size(); k++) {
                q.a.push_back(q.nx[k] * c_ - q.ny[k] * s_);
                q.b.push_back(q.nx[k] * s_ + q.ny[k] * c_);
            }
        }
        pieces_.push_back(q);
    }
}

bool ShapePoints::chord(const Piece &p, double y, double X, double *xa,
                        double *xb) const {
    double lo = *xa, hi = *xb;
    for (size_t k = 0; k < p.c.size(); k++) {
        // The side's test along the row, nx u + ny v <= c with (u, v) the
        // point (x, y) turned back: a x + b y <= c.
        double a = p.a[k], b = p.b[k];
        double tol = 1e-9 * (X + std::fabs(y) + std::fabs(p.c[k]));
        // Rounding makes a test pass only where a x + b y - c <= tol.
        double rest = tol - (b * y - p.c[k]);
        if (!(tol < INFINITY) || !(rest == rest)) return true;  // no bound
        if (a > 0) {
            hi = std::min(hi, rest / a);
        } else if (a < 0) {
            lo = std::max(lo, rest / a);
        } else if (rest < 0) {
            return false;
        }
    }
    if (!(lo <= hi)) return false;
    *xa = lo, *xb = hi;
    return true;
}

bool ShapePoints::piece_holds(const Piece &p, double u, double v) const {
    if (p.is_disk) {
        double x = u - p.disk.centre.x, y = v - p.disk.centre.y;
        return x * x + y * y <= p.disk.radius * p.disk.radius;
    }
    double du = u - p.cu, dv = v - p.cv, d2 = du * du + dv * dv;
    if (d2 <= p.inner2) return true;
    if (d2 > p.outer2) return false;
    for (size_t k = 0; k < p.c.size(); k++)
        if (!(p.nx[k] * u + p.ny[k] * v <= p.c[k])) return false;
    return true;
}

// The first k with x[k] >= a (n if none), as std::lower_bound finds it, on
// points x ascending in nearly even steps: guessed from the mean step, then
// moved to the place.
static int first_at_or_after(const double *x, int n, double a) {
    double guess = n > 1 ? std::ceil((a - x[0]) / ((x[n - 1] - x[0]) / (n - 1))) : 0;
    int k = guess > 0 ? (guess < n ? (int)guess : n) : 0;
    while (k > 0 && !(x[k - 1] < a)) k--;
    while (k < n && x[k] < a) k++;
    return k;
}

void ShapePoints::row(const double *x, int n, double y, double *in) const {
    thread_local ShapeRowSpace space;
    row(x, n, y, in, space);
}

void ShapePoints::row(const double *x, int n, double y, double *in,
                      ShapeRowSpace &space) const {
    std::vector<char> &away = space.away;
    bool takes_away = false;
    for (int k = 0; k < n; k++) in[k] = 0;
    for (const Piece &p : pieces_) {
        if (!(y >= p.y_low && y <= p.y_high)) continue;
        if (p.is_disk) {
            int k0 = (int)(std::lower_bound(x, x + n, p.x_low) - x);
            // Untouched by the angle: a disk about the centre is the same
            // at every angle, and its points are tested as given.
            double dy = y - p.disk.centre.y, r2 = p.disk.radius * p.disk.radius;
            if (p.disk.sign < 0 && !takes_away) away.assign(n, 0), takes_away = true;
            char *mark = p.disk.sign < 0 ? away.data() : nullptr;
            for (int k = k0; k < n && x[k] <= p.x_high; k++) {
                double dx = x[k] - p.disk.centre.x;
                if (dx * dx + dy * dy <= r2) {
                    if (mark)
                        mark[k] = 1;
                    else
                        in[k] = 1;
                }
            }
            continue;
        }
        // Only the points within the row's chord of the piece, found from
        // its sides and widened far beyond the rounding of their tests, are
        // tested: the others fail some side's test.
        double xa = p.x_low, xb = p.x_high;
        if (!chord(p, y, std::max(std::fabs(x[0]), std::fabs(x[n - 1])), &xa, &xb))
            continue;
        int k0 = first_at_or_after(x, n, xa);
        bool turn = angle_ != 0;
        for (int k = k0; k < n && x[k] <= xb; k++) {
            if (in[k] == 1) continue;
            double u = turn ? x[k] * c_ + y * s_ : x[k];
            double v = turn ? y * c_ - x[k] * s_ : y;
            if (piece_holds(p, u, v)) in[k] = 1;
        }
    }
    if (takes_away)
        for (int k = 0; k < n; k++)
            if (away[k]) in[k] = 0;
}
