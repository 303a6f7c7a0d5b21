// Figures of a spot (a focal or any intensity pattern) on the grid of
// `field`, in grid steps from the grid centre: the peak refined between
// the points, the full widths at half maximum, and the power within a
// circle about the peak, each point taken as a uniform square of its own
// intensity (the exact area of the square inside the circle counts).
#ifndef VELMORA_SPOT_H
#define VELMORA_SPOT_H

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

struct FieldSurvey;

// What a Spot takes of every row, taken while the field is read (look(),
// for read_field_surveyed): the row's intensities, unscaled, summed in
// column order and kept every 8 columns, their sum and the row's first
// brightest point, for each row within one piece of the read; and the
// smallest component other than 0, which tells whether the scaled sums are
// these times a power of two, to the last bit.
class SpotRows {
public:
    SpotRows() = default;
    ~SpotRows();
    SpotRows(const SpotRows &) = delete;
    SpotRows &operator=(const SpotRows &) = delete;
    void look(size_t begin, size_t end);

private:
    friend class Spot;
    void start();
    std::once_flag started_;
    int N_ = 0, blocks_ = 0;
    double *S_ = nullptr;
    std::vector<double> sums_, tops_, smallest_;
    std::vector<int> best_;
    std::vector<char> done_;
};

class Spot {
public:
    // The intensities of `field`, scaled by a power of two that brings the
    // largest component of the survey of its points (stream/survey.h)
    // near 1 (*scale_exponent: the intensities are those of the field
    // times 2^(2 * exponent)). Non-finite points count as 0.
    Spot(const FieldSurvey &survey, int *scale_exponent);
    // The same from the rows taken during the read, which it takes over.
    Spot(const FieldSurvey &survey, int *scale_exponent, SpotRows &rows);
    ~Spot();
    Spot(const Spot &) = delete;
    Spot &operator=(const Spot &) = delete;

    double total() const { return total_; }
    // The brightest point (the first in grid order), its position refined by
    // a parabola through the logarithms of it and its two neighbours along
    // each axis (exact for a Gaussian), and the peak value of that fit.
    void peak(double *value, double *x, double *y) const;
    // The full width at half of `value` along the line through (x, y) in
    // the direction of x (along_x) or y: the cut is interpolated by cubics
    // through four points across and along it, the crossings found by
    // bisection. NaN where the cut does not fall below half on both sides.
    double fwhm(double value, double x, double y, bool along_x) const;
    // The power within the circle of radius r about (x, y); the rows are
    // shared among the worker threads unless `threads` is false.
    double within(double r, bool threads = true) const;
    // within(r[m], false) for m = 0 .. n - 1, the same values, on
    // `threads` threads: each row's points read once for all the circles.
    void within_each(const double *r, size_t n, double *out, int threads) const;
    // The same, with the blur of the squares (a square of one step) taken
    // off to second order in the step.
    double within_unblurred(double r) const;
    // The blur's share of within(r): within(r) - within_unblurred(r).
    double blur(double r, bool threads = true) const;
    // The radius holding `fraction` of the power, about (x, y), by
    // within_unblurred.
    double radius_of(double fraction, bool threads = true) const;
    // radius_of(fraction[k]) for k = 0 .. n - 1, the searches side by side,
    // the circles they ask for computed together on all the threads.
    void radii_of(const double *fraction, size_t n, double *radius) const;
    // Sets the centre of within() and radius_of().
    void centre(double x, double y);
    // Distance from the centre to the nearest border of the grid's squares,
    // and to its farthest corner.
    double inscribed() const;
    double farthest() const;
    // The area of the circle of radius r about the centre that lies within
    // the grid's squares.
    double area_within(double r) const;

private:
    // The scaled intensity of point (i, j), taken from the field.
    double at(int i, int j) const;
    void set_up(const FieldSurvey &survey, int *scale_exponent, SpotRows *rows);
    // Sum of row i's intensities over columns 1 .. j (0 for j = 0), in
    // column order: from the sum kept at the block of columns before j,
    // continued over the rest of the block.
    double prefix(int i, int j) const;
    // Power of row i within the circle of radius r about the centre, the
    // row's intensities and sums over its first columns from `row`.
    template <class Row>
    double row_within(int i, double r, const Row &row, struct CircleMemo *memo) const;
    // within() of circles not met before.
    double within_rows(double r, bool threads) const;
    // within_rows(r[m]) for m = 0 .. n - 1, the rows of all on `threads`
    // threads.
    void within_many(const double *r, size_t n, double *out, int threads) const;
    // While the radius searches only ask (radii_of), within() of a circle
    // not known throws Unknown, and need() of circles of which some are not
    // known throws them (for circles the search is sure or likely to ask
    // for next, on more than one thread: each asked for, the search goes
    // as it would on its own).
    struct Unknown {
        std::vector<double> r;
    };
    mutable bool asking_ = false;
    void need(const double *r, int n) const;
    mutable std::vector<std::pair<double, double>> known_;  // r, within(r)
    mutable std::mutex known_mutex_;
    // Asks the memory for the points and sums that row_within(i, r) reads.
    void prefetch_row(int i, double r) const;
    struct FieldRow;
    struct KeptRow;
    int N_;
    // The prefix sums of each row at every block_ columns: S(i, k block_)
    // for k = 1 .. blocks_.
    static const int block_ = 8;
    int blocks_ = 0;
    double *S_ = nullptr;
    int k_ = 0;            // the field scaled by 2^k_,
    bool product_ = true;  // as a product by two_k_ = 2^k_ where it is a double
    double two_k_ = 1;
    int peak_i_ = 1, peak_j_ = 1;  // the first brightest point
    double total_ = 0;
    double cx_ = 0, cy_ = 0;
};

#endif
