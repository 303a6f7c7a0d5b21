/*
 * Turns a requested point count into a sampling step.
 */
#include "tables/plotgrid.h"

#include "frame/frame.h"

PlotGrid plot_grid(int m, int n) {
    PlotGrid g;
    g.m = m;
    g.n = m < n ? m : n;
    int s = m / g.n;
    g.step = s < 2 ? 1 : s;
    return g;
}

int plot_points_arg(const char *arg, int fallback, void (*error_print)()) {
    int n = fallback;
    // Zero is refused here because plot_grid divides by it.
    if (arg && (!convert_int(arg, &n) || n == 0)) usage(error_print);
    return n;
}
