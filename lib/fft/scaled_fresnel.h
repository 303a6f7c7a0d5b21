// Fresnel propagation of `field` onto a grid of another side, the
// curvature left over carried in double1 (spherical coordinates): the grid
// scaled by M through one quadratic phase on the incoming grid and advance
// over Z/M, or, for the far field, one transform of the field times a
// quadratic phase onto the grid of step lambda Z/size.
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
// after it has travelled over Z. The result is exact (within the Fresnel
// approximation, for the field the grid holds) where the light lands
// within the new grid and where W is sampled: a component of spatial
// frequency f at x, f - x (d - c)/lambda within the band +-N/(2 size).
struct ScaledRange {
    double lo, hi;  // magnifications; lo may be 0 or below
};
ScaledRange scaled_fresnel_range(double Z);

// Propagates `field` over Z with magnification M (> 0); Z = 0 leaves the
// field as it is. Ends the run with one line where the propagation over
// Z/M has no defined result (see advance). The result is the same bit for
// bit for every thread count.
void scaled_fresnel(double Z, double M, int threads = 1);

// The Fresnel integral as one transform (for the far field):
//   U_Z(x2) = exp(i pi x2^2/(lambda Z)) / (i lambda Z)
//             * sum U(x1) exp(i pi x1^2/(lambda Z)) exp(-i 2 pi x1 x2/(lambda Z)) step^2
// over the grid's points, onto the grid of step lambda |Z|/size, side
// fresnel_transform_side(Z) = lambda |Z| N/|size|; the phase
// exp(i pi x2^2/(lambda Z)) goes into double1 = -1/Z. With U = V exp(-i pi
// r^2 d/lambda) the values are multiplied by exp(i pi r^2 (1/Z - d)/lambda),
// transformed and scaled. Exact (the integral of the field the grid holds)
// for the light that lands within the new grid: a component of spatial
// frequency f at x, f + x (1/Z - d)/lambda within the band +-N/(2 size).
double fresnel_transform_side(double Z);
// Whether that phase is sampled at the grid's edge, |1/Z - d| <=
// lambda N/size^2 (for a field in plane coordinates: |Z| at least
// advance's limit size^2/(lambda N)).
bool fresnel_transform_sampled(double Z);
// Z not 0. The result is the same bit for bit for every thread count.
void fresnel_transform(double Z, int threads = 1);

// The route of far_advance Z [SIDE] for `field` (side 0: none given): one
// transform where fresnel_transform_sampled(Z) and the side is none or
// fresnel_transform_side(Z); otherwise the scaled grid, M = side/|size| or
// the top of scaled_fresnel_range(Z). Ends the run with one line naming
// the program for a header that describes no grid to propagate on, a beam
// that passes a focus with no route open, or a side outside the range
// (the line names the range, and the far-field side where it is open).
struct FarRoute {
    bool transform;  // one transform, else the scaled grid
    double M;        // the scaled grid's magnification
    double side;     // the new side
};
FarRoute far_route(double Z, double side);

// Propagates `field` over Z by the route (Z = 0: the field as it is).
void far_propagate(double Z, const FarRoute &route, int threads = 1);

#endif
