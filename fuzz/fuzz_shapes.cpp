// The grey-edge cell shares of every shape, turned, moved and scaled at
// random on a grid of 32 x 32 cells (now and then far larger or smaller
// than the grid): each share a number from 0 to 1, and the shares of a
// shape that lies within the grid adding up to its area.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "optics/shapes.h"
#include "trap_exit.h"

namespace {

// A number from lo to hi out of four bytes of the input.
struct Bytes {
    const uint8_t *p;
    size_t n;
    double number(double lo, double hi) {
        uint32_t v = 0;
        for (int k = 0; k < 4; k++) v = v << 8 | (n ? (n--, *p++) : 0);
        return lo + (hi - lo) * (v / 4294967295.0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    Bytes in{data + 1, size - 1};
    int kind = data[0] % 6;
    double a = in.number(0, 30), b = in.number(0, 30);
    int K = (int)in.number(0, 40);
    Shape local;
    switch (kind) {
    case 0: local = circle_shape(a); break;
    case 1: local = annulus_shape(std::fmax(a, b), std::fmin(a, b)); break;
    case 2: local = rectangle_shape(a, b); break;
    case 3: local = polygon_shape(3 + K, a); break;
    case 4: local = hexagons_shape(K % 3, 1 + a / 3, std::fmin(b / 10, 1 + a / 3)); break;
    default: local = spider_shape(1 + K % 12, b / 5, 200); break;
    }
    double angle = in.number(-7, 7), dx = in.number(-20, 20), dy = in.number(-20, 20);
    // Now and then a grid step far from the shape's size, either way.
    double unit = data[0] & 0x80 ? std::ldexp(1.0, (int)in.number(-1000, 1000))
                                 : in.number(0.05, 4);
    Shape placed = placed_shape(local, angle, dx, dy, unit);
    const int n = 32;
    // Cells centred at -16 .. 15 steps, the grid from -16.5 to 15.5.
    ShapeCells cells(placed_shape(local, angle, dx, dy, 1), unit, -18, 17, -18, 17);
    std::vector<double> row(n);
    double sum = 0;
    for (int i = 0; i < n; i++) {
        cells.row(i - 16, -16, n, row.data());
        for (int k = 0; k < n; k++) {
            if (!(row[k] >= 0 && row[k] <= 1))
                mismatch("a share outside 0 .. 1", std::to_string(row[k]));
            sum += row[k];
        }
    }
    // Within the grid (all vertices and disks inside), the shares add up
    // to the area.
    bool within = kind != 5;
    for (const ShapePiece &p : placed.pieces) {
        if (p.is_disk()) {
            if (p.centre.x - p.radius < -16.5 || p.centre.x + p.radius > 15.5 ||
                p.centre.y - p.radius < -16.5 || p.centre.y + p.radius > 15.5)
                within = false;
        } else {
            for (const Point2 &v : p.polygon)
                if (v.x < -16.5 || v.x > 15.5 || v.y < -16.5 || v.y > 15.5) within = false;
        }
    }
    double area = placed.area();
    if (within && !(std::fabs(sum - area) <= 1e-9 * (1 + area)))
        mismatch("the shares do not add up to the area",
                 std::to_string(sum) + " against " + std::to_string(area));
    return 0;
}
