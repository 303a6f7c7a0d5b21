// spot_info [TABLE]: the figures of a spot, a focal or any intensity
// pattern, on standard error, one "name: value" line each (numbers as
// %.6g, lengths in the unit of the grid): the peak and its position found
// between the points, the full widths at half maximum along x and y, and
// the radii about the peak that hold 50 %, 80 % and 83.8 % of the grid's
// power. With TABLE, the encircled power and the azimuthal mean intensity
// against the radius, for gnuplot's plot. The field passes on unchanged.
#include <cmath>
#include <cstdio>

#include "stream/field.h"
#include "frame/frame.h"
#include "optics/grid.h"
#include "optics/spot.h"
#include "tables/textout.h"
#include "parallel/threads.h"

static void error_print() {
    fputs("\nspot_info prints the peak, its widths and the radii of 50, 80 "
          "and 83.8 % of the power to the stderr\n",
          stderr);
    fputs("\nUSAGE: spot_info [TABLE], where TABLE is the output filename of "
          "three columns:\nradius, fraction of the power within it, "
          "azimuthal mean intensity;\nthe field passes on unchanged\n\n",
          stderr);
}

int main(int argc, char **argv) {
    check_args("spot_info", argc, 0, 1, error_print);
    thread_count();
    read_field();
    size_t nonfinite = 0;
    int e = 0;
    Spot spot(&nonfinite, &e);
    if (nonfinite > 0)
        dief("spot_info: %zu points of the field are not finite (NaN or "
             "infinite)\n",
             nonfinite);
    if (!(spot.total() > 0))
        die("spot_info: the field is dark: every amplitude is 0\n");

    double h = grid_step(), peak, x, y;
    spot.peak(&peak, &x, &y);
    spot.centre(x, y);
    double wx = spot.fwhm(peak, x, y, true), wy = spot.fwhm(peak, x, y, false);
    double r50 = spot.radius_of(0.5), r80 = spot.radius_of(0.8);
    double r838 = spot.radius_of(0.838);

    if (argc > 1) {
        // Rings half a step wide up to the largest circle inside the grid.
        TextOut out(argv[1]);
        double d = 0.5, top = spot.inscribed(), inside = 0;
        char line[128];
        for (int k = 0; k * d + d / 2 <= top; k++) {
            double r = k * d, a = std::max(r - d / 2, 0.0), b = r + d / 2;
            double ring = spot.within(b) - spot.within(a);
            double mean = ring / (3.14159265358979323846 * (b * b - a * a));
            inside = spot.within(r);
            int n = snprintf(line, sizeof line, "%e %e %e\n", r * std::fabs(h),
                             inside / spot.total(), std::ldexp(mean, 2 * e));
            out.put(line, (size_t)n);
        }
        out.close();
    }
    fprintf(stderr, "peak: %.6g\n", std::ldexp(peak, 2 * e));
    fprintf(stderr, "peak_at: %.6g %.6g\n", x * h, y * h);
    fprintf(stderr, "fwhm: %.6g %.6g\n", wx * std::fabs(h), wy * std::fabs(h));
    fprintf(stderr, "radius_50: %.6g\n", r50 * std::fabs(h));
    fprintf(stderr, "radius_80: %.6g\n", r80 * std::fabs(h));
    fprintf(stderr, "radius_83.8: %.6g\n", r838 * std::fabs(h));
    write_field();
    return 0;
}
