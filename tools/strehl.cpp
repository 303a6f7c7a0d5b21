// strehl [F]: reads a pupil field (plane coordinates) and prints its Strehl
// ratios and wavefront error, one "name: value" line each, numbers as
// %.6g; it writes no field. The focal field of an ideal lens behind the
// pupil is the Fourier sum of the pupil's samples at any frequency (its
// band-limited interpolation), so the brightest point is found between the
// points of any grid; its intensity over that of the same pupil with its
// phase removed, (sum |E|)^2, is the peak Strehl ratio. The peak's position
// is printed in focal-plane lengths with F, in units of lambda/D without
// (D the pupil's diameter, 2 sqrt(2 <r^2>)).
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "stream/field.h"
#include "stream/survey.h"
#include "frame/frame.h"
#include "frame/warn.h"
#include "optics/grid.h"
#include "optics/pupil.h"
#include "parallel/threads.h"

static void error_print() {
    fputs("\nstrehl prints the peak and on-axis Strehl ratios and the RMS "
          "wavefront error of a pupil field\n",
          stderr);
    fputs("\nUSAGE: strehl [F] < P, where P is a pupil field in plane "
          "coordinates,\noptional parameter F is the focal length of the "
          "ideal lens [units you use];\nwith F the peak's position is given "
          "in the focal plane, without it in units of lambda/D\n\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "strehl [F]\n"
    "Prints the peak and on-axis Strehl ratios of the field taken as the pupil\n"
    "of an ideal lens, the peak's position, the RMS wavefront error with and\n"
    "without tilt and the Marechal estimates; it writes no field.\n"
    "\n"
    "  F      focal length of the lens, for the peak's position in lengths (length;\n"
    "         without it the position is in units of lambda/D)\n"
    "\n"
    "Reads a field on standard input; the report goes to standard output.\n";

static const double pi = 3.14159265358979323846;

int main(int argc, char **argv) {
    check_args("strehl", argc, 0, 1, error_print, help);
    double F = 0;
    if (argc > 1) {
        F = required_double(argv[1], error_print);
        if (!(F > 0) || std::isinf(F))
            die("strehl: the focal length F must be a finite number above 0\n");
    }
    thread_count();
    field_report_only();
    FieldSurvey survey = read_field_surveyed();
    if (!(field.double1 == 0))
        die("strehl: the field is in spherical coordinates; take it to a "
            "pupil in plane coordinates first (to_plane)\n");

    if (!std::isfinite(field.size) || field.size == 0)
        die("strehl: the grid size FIELD.size must be a finite number other "
            "than 0\n");

    size_t nonfinite = survey.nonfinite;
    Pupil p = pupil_of_field(survey);
    if (p.empty()) die("strehl: the field is dark: every amplitude is 0\n");

    // The moments, the focal peak searched from their tilt (on a scale of
    // the diameter D) and the wavefront, their passes over the pupil shared.
    PupilMeasures measures;
    pupil_measure(p, &measures);
    const PupilMoments &m = measures.moments;
    double D = measures.diameter;
    FocalPeak peak = measures.peak;
    double reference = m.amplitude_sum * m.amplitude_sum;
    double on_axis = m.sum_re * m.sum_re + m.sum_im * m.sum_im;
    const Wavefront &w = measures.wavefront;

    // Positions below the search's precision, 1e-9 / D, are 0.
    if (std::fabs(peak.fx * D) < 1e-9) peak.fx = 0;
    if (std::fabs(peak.fy * D) < 1e-9) peak.fy = 0;
    printf("peak_strehl: %.6g\n", peak.intensity / reference);
    if (F > 0)
        printf("peak_at: %.6g %.6g\n", field.lambda * F * peak.fx,
               field.lambda * F * peak.fy);
    else
        printf("peak_at: %.6g %.6g\n", peak.fx * D, peak.fy * D);
    printf("on_axis_strehl: %.6g\n", on_axis / reference);
    printf("rms_wavefront: %.6g\n", w.rms);
    printf("marechal: %.6g\n", std::exp(-std::pow(2 * pi * w.rms, 2)));
    printf("rms_wavefront_no_tilt: %.6g\n", w.rms_no_tilt);
    printf("marechal_no_tilt: %.6g\n",
           std::exp(-std::pow(2 * pi * w.rms_no_tilt, 2)));
    printf("pupil_diameter: %.6g\n", D);
    if (nonfinite > 0)
        warn("%zu points are not finite (NaN or infinite): they count as "
                "dark", nonfinite);
    if (fflush(stdout) != 0 || ferror(stdout))
        dief("strehl: cannot write the report: %s\n", strerror(errno));
    return 0;
}
