/*
 * Caps n at m; m = 10, n = 4 gives step 2.
 */
#include "plotgrid.h"

PlotGrid plot_grid(int m, int n) {
    PlotGrid g;
    g.m = m;
    g.n = m < n ? m : n;
    int s = m / g.n;
    g.step = s < 2 ? 1 : s;
    return g;
}
