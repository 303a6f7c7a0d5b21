// Fresnel propagation of `field` onto a grid of another side: the grid is
// scaled by M, the light carried there exactly (paraxially) by one
// quadratic phase on the incoming grid and advance over Z/M. The
// curvature left over is carried in double1 (spherical coordinates).
#ifndef VELMORA_SCALED_FRESNEL_H
#define VELMORA_SCALED_FRESNEL_H

// The field U = V exp(-i pi r^2 d/lambda) (V the values, d = double1) is
// written as W exp(-i pi r^2 c/lambda) with the curvature c = (1 - M)/Z of
// a lens that would scale the grid by M over Z. Then, as for a thin lens
// in coordinates that follow the beam,
//   U_Z(x) = (1/M) [advance over Z/M of W](x/M) exp(-i pi x^2 (c/M)/lambda):
// W = V exp(-i pi r^2 (d - c)/lambda) is formed on the incoming grid,
// propagated over Z/M there, divided by M; the side becomes M size and
// double1 becomes c/M (0, plane coordinates, for M = 1).
//
// The phase d - c put on the incoming grid is sampled (at most half a turn
// per step at the grid's edge) while |d - c| <= lambda N/size^2, that is
// for M within
//   1 - Z d -/+ |Z| lambda N/size^2.
// At the top of that range the new side, size + |Z| lambda N/size for a
// field in plane coordinates, holds every spatial frequency of the grid
// after it has travelled over Z, so nothing wraps around the periodic grid.
struct ScaledRange {
    double lo, hi;  // magnifications; lo may be 0 or below
};
ScaledRange scaled_fresnel_range(double Z);

// Propagates `field` over Z with magnification M (> 0); Z = 0 leaves the
// field as it is. Ends the run with one line where the propagation over
// Z/M has no defined result (see advance). The result is the same bit for
// bit for every thread count.
void scaled_fresnel(double Z, double M, int threads = 1);

#endif
