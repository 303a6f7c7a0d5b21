// Measures of how well a field is sampled, taken on the field itself: the
// spread of its spectrum over the grid's band, its size, curvature and the
// power near the border, and the phase steps that a phase program applies
// between neighbouring points. The warnings of the propagators and of the
// phase programs are built on them.
//
// Every measure is a share of the field's power (or a length), summed in a
// fixed order over fixed pieces of rows, so that it is the same for every
// thread count.
#ifndef VELMORA_SAMPLING_H
#define VELMORA_SAMPLING_H

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

#include "stream/field.h"

// The smallest power of two at least n (at most 2^30), for the grids that
// warnings propose.
int power_of_two_at_least(double n);

// The spectrum of a field, as the propagators hold it after the forward
// transform (frequency index a = i - N/2 - 1 along the rows, b along the
// columns; frequency a/size): its power by square ring, max(|a|, |b|) = m,
// and by round ring of a^2 + b^2, and in the outer quarter of the band.
struct Spectrum {
    int N = 0;
    double size = 0;
    double total = 0;             // sum of |F|^2 over the grid
    std::vector<double> square;   // power at max(|a|, |b|) = m, m = 0 .. N/2
    std::vector<double> round;    // power at a^2 + b^2 in [k w, (k + 1) w)
    double round_width = 1;       // w
    // The power at |b| > 3N/8 (x frequencies in the outer quarter of the
    // band) and at |a| > 3N/8 (y frequencies there): hard edges along x,
    // along y.
    double outer_x = 0, outer_y = 0;

    // The share of the power at max(|a|, |b|) > m.
    double share_beyond(double m) const;
    // The smallest m for which the share beyond m is at most `share`.
    int index_holding(double share) const;
    // The root-mean-square relative difference, over the spectrum's power
    // at a^2 + b^2 <= limit^2, between the Fresnel transfer function of
    // advance and the exact scalar one exp(i 2 pi Z (sqrt(1/lambda^2 - f^2)
    // - 1/lambda)); an evanescent frequency counts as a difference of 1.
    // Power beyond `limit` is left out (limit in index units).
    double fresnel_error(double Z, double lambda, double limit) const;
};

// The spectrum held in `f` (the intensities of its values).
Spectrum measure_spectrum(const FIELD &f);

// The field in space: power, centroid, size, curvature and border power.
struct Beam {
    double power = 0;      // sum of |E|^2 (grid units)
    double radius = 0;     // the larger second-moment radius 2 sigma
    double radius_x = 0;   // 2 sigma along x (the columns)
    double radius_y = 0;   // 2 sigma along y (the rows)
    double curvature = 0;  // mean phase curvature s: the local spatial
                           // frequency is s times the distance from the
                           // centroid (s = -1/(lambda F) for a lens F)
    double border = 0;     // share of the power within N/16 points of the
                           // border (0 below N = 16)
};

Beam measure_beam(const FIELD &f);

// The sums of one row of the beam: power, first and second moments along
// the row, the power within N/16 points of its ends, and the phase-change
// sums along the row and towards the next one.
struct BeamRow {
    double P = 0, X = 0, XX = 0, edge = 0, C = 0, XC = 0, D = 0;
};

// The beam measured while the field is read: the look, given to
// read_field_looking, sums each row that arrives together with the row
// after it while both are in the cache; beam() sums the others and gives
// what measure_beam gives, bit for bit. With the warnings off the look does
// nothing.
class BeamRows {
public:
    FieldLook look();
    Beam beam(const FIELD &f);
    // The rows summed during the read.
    size_t looked() const {
        return (size_t)std::count(done_.begin(), done_.end(), 1);
    }

private:
    std::vector<BeamRow> rows_;
    std::vector<unsigned char> done_;
    std::once_flag sized_;
};

// The share of the power of `f` within N/16 points of the border, of a
// total `power` (as measure_beam sums it).
double border_share(const FIELD &f, double power);

// Points of `f` at which a phase, applied to them, changes by more than a
// quarter turn (pi/2) towards a neighbour along a row or a column.
struct SteepPhase {
    double share = 0;   // the share of the power at such points
    double reach = 0;   // the largest distance from (DX, DY) of a point
                        // that carries light (intensity at least 1e-6 of
                        // the peak), for the lens
};

// For the quadratic phase (x^2 + y^2) * turns_per_area turns about
// (DX, DY): the change between neighbours is known in closed form.
SteepPhase lens_steepness(const FIELD &f, double turns_per_area, double DX,
                          double DY);

// For a phase given in turns at every point (NaN where none is applied):
// the change between neighbours that both get one, reduced to within half
// a turn when `wrapped` (a table of phases, which the field cannot tell
// from the same phase plus whole turns). A point counts as steep where the
// change carries on: along a row or a column, both steps of a triple of
// neighbours that holds it are above a quarter turn. An aliased phase
// steps on and on; a step of the phase (a phase plate, the sign flip across
// a dark ring) is one change alone.
// `largest` is the largest change in turns between such neighbours that
// both carry light. `peak`, where given, is the largest intensity of f
// among those that are numbers (0 if none), which the caller took as it
// wrote the field; else it is found here, in a pass of its own.
SteepPhase steep_phase(const FIELD &f, const double *turns, bool wrapped,
                       double *largest, const double *peak = nullptr);

// The share of the power over which a phase program's phase counts as
// aliased: one per cent.
constexpr double steep_share_limit = 1e-2;

// The warning of a lens phase (x^2 + y^2) turns_per_area turns about
// (DX, DY), focal length |F| = 1/(2 lambda |turns_per_area|), when it is
// steep over a noticeable share of the power; `what` names it ("the lens",
// "the curvature").
void warn_steep_lens(double turns_per_area, double DX, double DY,
                     const char *what);

// Whether advance over Z would alias the light of this spectrum: the share
// of its power at frequencies above size/(2 lambda |Z|) (where the transfer
// function is undersampled, and from where the light lands round the
// border) is above 0.5 %, or above 0.1 % for a field with hard edges (more
// than 1e-4 of its power in the outer quarter of the band). The share goes
// to *share when given.
bool advance_aliases(const Spectrum &s, double Z, double lambda,
                     double *share = nullptr);

// The sampling warnings of a propagation by the Fresnel transfer function
// over Z on the grid of `field`: built before the propagation (measuring
// the beam), handed to the propagation as its spectrum probe, and asked
// for its warnings once the field has been propagated. `distance` names Z
// in the lines ("Z" for advance, "Z'" for the distance on the grid of
// focus_advance).
class PropagationCheck {
public:
    // With `rows`, the beam comes from the rows summed during the read.
    PropagationCheck(double Z, const char *distance, BeamRows *rows = nullptr);
    // The probe: measures the spectrum in `field`.
    static void look(void *self);
    // The warnings, each one line, on the field now propagated (its values
    // divided by `divisor` after the propagation, as focus_advance does).
    void report(double divisor = 1);

    const Beam &beam() const { return beam_; }
    const Spectrum &spectrum() const { return spectrum_; }

private:
    double Z_;
    const char *distance_;
    Beam beam_;
    Spectrum spectrum_;
    bool probed_ = false;
};

#endif
