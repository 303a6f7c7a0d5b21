// The plotting grid of the table and picture writers: the wanted number of
// points per axis N is clamped to the field's grid M, and the grid is thinned
// with the step s = M / N (integer quotient), s = 1 when that is below 2.
#ifndef VELMORA_PLOTGRID_H
#define VELMORA_PLOTGRID_H

struct PlotGrid {
    int m;     // M, the field's grid
    int n;     // N after clamping to M
    int step;  // s
    // Block origins per axis of a table, 1, 1 + s, ... up to M: (M-1)/s + 1.
    int values() const { return (m - 1) / step + 1; }
    // Blocks of s + 1 points per axis of the picture: (M-1)/s.
    int blocks() const { return (m - 1) / step; }
};

// The plotting grid for a field of m >= 1 points per axis and a wanted n
// (any int but 0; a negative n gives step 1).
PlotGrid plot_grid(int m, int n);

// The wanted number of points per axis from a command-line argument ("%d"),
// or `fallback` when the argument is absent (arg null). An argument with no
// integer prefix, or 0, prints the usage text through error_print.
int plot_points_arg(const char *arg, int fallback, void (*error_print)());

#endif
