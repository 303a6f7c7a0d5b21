// spot_info [TABLE]: the figures of a spot, a focal or any intensity
// pattern, on standard error, one "name: value" line each (numbers as
// %.6g, lengths in the unit of the grid): the peak and its position found
// between the points, the full widths at half maximum along x and y, and
// the radii about the peak that hold 50 %, 80 % and 83.8 % of the grid's
// power. With TABLE, the encircled power and the azimuthal mean intensity
// against the radius, for gnuplot's plot. The field passes on unchanged.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <vector>

#include "stream/field.h"
#include "stream/survey.h"
#include "frame/frame.h"
#include "frame/warn.h"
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

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "spot_info [TABLE]\n"
    "Prints the figures of the spot on standard error: peak and its position\n"
    "between the points, FWHM along x and y, the radii holding 50, 80 and 83.8 %\n"
    "of the power; the field passes on unchanged.\n"
    "\n"
    "  TABLE  file of the encircled power and the mean profile by radius (file,\n"
    "         text for gnuplot; replaced)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("spot_info", argc, 0, 1, error_print, help);
    thread_count();
    // The rows' sums taken as the field is read.
    SpotRows rows;
    FieldSurvey survey =
        read_field_surveyed([&](size_t begin, size_t end) { rows.look(begin, end); });
    size_t nonfinite = survey.nonfinite;
    int e = 0;
    Spot spot(survey, &e, rows);
    if (!(spot.total() > 0))
        die("spot_info: the field is dark: every amplitude is 0\n");

    double h = grid_step(), peak, x, y;
    spot.peak(&peak, &x, &y);
    spot.centre(x, y);
    double wx = spot.fwhm(peak, x, y, true), wy = spot.fwhm(peak, x, y, false);
    const double shares[3] = {0.5, 0.8, 0.838};
    double radii[3];
    spot.radii_of(shares, 3, radii);
    double r50 = radii[0], r80 = radii[1], r838 = radii[2];

    if (argc > 1) {
        // Rows d apart, d half a step or more (at most 513 rows), up to the
        // grid's farthest corner: the fraction of the power within r,
        // unblurred as the radii are where the rings lie inside the grid,
        // and the mean intensity of the ring from r - d/2 to r + d/2 (the
        // disk of d/2 at r = 0) over its area within the grid.
        double top = spot.farthest(), inside = spot.inscribed();
        double d = 0.5 * std::max(1.0, std::ceil(top / 256));
        int K = (int)std::floor(top / d) + 1;
        std::vector<double> P(2 * (size_t)K + 1), mean((size_t)K);
        // The circles dealt out in turn to the threads (their cost grows
        // with the radius), each computed as on one thread.
        std::vector<double> radii(P.size());
        for (size_t m = 0; m < P.size(); m++) radii[m] = m * d / 2;
        spot.within_each(radii.data(), P.size(), P.data(), thread_count());
        for (int k = 0; k < K; k++) {
            double a = std::max(k * d - d / 2, 0.0), b = k * d + d / 2;
            double inner = k > 0 ? P[2 * k - 1] : 0;
            double area = spot.area_within(b) - spot.area_within(a);
            mean[k] = area > 0 ? (P[2 * k + 1] - inner) / area : 0;
        }
        const double pi = 3.14159265358979323846;
        TextOut out(argv[1]);
        char line[128];
        for (int k = 0; k < K; k++) {
            double r = k * d, within = P[2 * k];
            if (k > 0 && r + 1.5 * d <= inside)
                within -= 2 * pi * r * (mean[k + 1] - mean[k - 1]) / (2 * d) / 24;
            int n = snprintf(line, sizeof line, "%e %e %e\n", r * std::fabs(h),
                             within / spot.total(), std::ldexp(mean[k], 2 * e));
            out.put(line, (size_t)n);
        }
        out.close();
    }
    // The figures once the field has passed: a run that fails says so in
    // its one line alone.
    write_field();
    fprintf(stderr, "peak: %.6g\n", std::ldexp(peak, 2 * e));
    fprintf(stderr, "peak_at: %.6g %.6g\n", x * h, y * h);
    fprintf(stderr, "fwhm: %.6g %.6g\n", wx * std::fabs(h), wy * std::fabs(h));
    fprintf(stderr, "radius_50: %.6g\n", r50 * std::fabs(h));
    fprintf(stderr, "radius_80: %.6g\n", r80 * std::fabs(h));
    fprintf(stderr, "radius_83.8: %.6g\n", r838 * std::fabs(h));
    if (nonfinite > 0)
        warn("%zu points are not finite (NaN or infinite): they count as "
                "dark", nonfinite);
    return 0;
}
