// wavefront_mask F: adds the phase phi read for every grid point from the
// table F, multiplying the amplitude by cos(phi) + i sin(phi); the intensity
// is untouched.
#include <atomic>
#include <cmath>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/warn.h"
#include "optics/phase.h"
#include "optics/sampling.h"
#include "stream/field.h"
#include "tables/table_read.h"

static void error_print() {
    fputs("\nwavefront_mask filters the field through a phase mask given in a file F\n",
          stderr);
}

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "wavefront_mask F\n"
    "Adds to the phase at every point the value read for it from the table F\n"
    "(N x N numbers, row 1 first, as dump_wavefront writes them).\n"
    "\n"
    "  F      table of phases (file, text; radians)\n"
    "\n"
    "Reads a field on standard input and writes it on standard output.\n";

int main(int argc, char **argv) {
    check_args("wavefront_mask", argc, 1, 1, error_print, help);
    const char *name = argv[1];

    read_field();
    TableReader table(name);
    table_open_or_die(table, name);
    // Value k of the table belongs to the grid point at linear position k;
    // the table is converted in runs on several threads. A phase beyond
    // 2^53 turns has no fraction of a turn left: refused.
    size_t points = field_points(field.number);
    // The phases in turns, kept for the sampling warning.
    // Every point's value is written as its phase is applied (a table cut
    // short, or a phase refused, ends the run).
    std::unique_ptr<double[]> turns(new double[points]);
    const double most = 2 * 3.141592653589793 * max_phase_turns;
    std::string beyond = std::string("wavefront_mask: a phase in ") + name +
                         " lies beyond 2^53 turns (5.66e16 radians), where a "
                         "double keeps no fraction of a turn\n";
    // The largest intensity that is a number, for the sampling measure,
    // taken as each point is turned: each run's own, then the largest of
    // the runs' (the order of the runs does not matter to a maximum).
    std::atomic<double> peak(0.0);
    table_apply(table, name, points,
                "wavefront_mask: end of input file reached, exiting\n",
                beyond.c_str(), [&](size_t first, const double *phi, size_t n) {
                    double top = 0;
                    size_t k = 0;
                    for (; k < n; k++) {
                        if (!(std::fabs(phi[k]) <= most)) break;
                        size_t p = first + k;
                        turn_point(p, cos(phi[k]), sin(phi[k]));
                        turns[p] = phi[k] / 6.283185307179586;
                        double a = field.real[p], b = field.imaginary[p];
                        double I = a * a + b * b;
                        if (std::isfinite(I) && I > top) top = I;
                    }
                    double was = peak;
                    while (top > was && !peak.compare_exchange_weak(was, top)) {
                    }
                    return k;
                });
    table.close();
    double largest = 0;
    double known_peak = peak;
    SteepPhase steep = steep_phase(field, turns.get(), true, &largest, &known_peak);
    // A table holds phases up to whole turns: a change read as a quarter
    // turn or more may be that plus any number of turns, so no grid can be
    // named that surely holds it; twice the points is the least that might.
    if (steep.share > steep_share_limit)
        warn("the mask's phase changes by more than pi/2 between "
             "neighbouring points, step after step, over %.3g%% of the "
             "power: it is undersampled there; a table on a finer grid fits "
             "(N = %d or more on the same side)",
             100 * steep.share, 2 * field.number);
    write_field();
    return 0;
}
