// A pupil field and the focal field of an ideal lens behind it. The focal
// field at spatial frequency (fx, fy) is the Fourier sum of the pupil's
// samples, E(f) = sum_p E_p exp(-2 pi i (x_p fx + y_p fy)), which is the
// band-limited interpolation of the field's own far field at any point, not
// only at the frequencies of the FFT grid (1/size apart). A lens of focal
// length F puts frequency f at the focal-plane point u = lambda F f.
#ifndef VELMORA_PUPIL_H
#define VELMORA_PUPIL_H

#include <cstddef>
#include <memory>
#include <vector>

// Values of a grid, not set when made (the threads that fill them take
// their pages), or set to one value by assign; or a view of values kept
// elsewhere.
class Values {
public:
    void resize(size_t n) { own_.reset(new double[n]), p_ = own_.get(), n_ = n; }
    void assign(size_t n, double v) {
        resize(n);
        for (size_t k = 0; k < n; k++) p_[k] = v;
    }
    void view(double *p, size_t n) { own_.reset(), p_ = p, n_ = n; }
    size_t size() const { return n_; }
    double &operator[](size_t k) { return p_[k]; }
    const double &operator[](size_t k) const { return p_[k]; }

private:
    std::unique_ptr<double[]> own_;
    double *p_ = nullptr;
    size_t n_ = 0;
};

// The smallest rectangle of grid points that holds every non-zero point of
// a field, the values to be scaled by a power of two that brings the
// largest component into [1, 2) (ratios of intensities do not change):
// scaled, in place, by the first pass of pupil_measure.
struct Pupil {
    int rows = 0, cols = 0;        // extent of the rectangle
    int i0 = 1, j0 = 1;            // grid indices of its first row, column
    Values re, im;                 // rows x cols values, rows `pitch` apart
    size_t pitch = 0;
    std::vector<double> x, y;      // coordinates of its columns and rows
    double step = 1;               // the grid step
    // The scale: by 2^scale_exponent, as a product by two_k where that is
    // a double (scale_product), values that are not finite taken as 0;
    // scaled once it is done.
    int scale_exponent = 0;
    bool scale_product = true, scaled = true;
    double two_k = 1;
    bool empty() const { return rows == 0; }
};

// The pupil of `field` (empty when every value is 0), from the survey of
// its points (stream/survey.h), in place: the values within the rectangle,
// rows N apart, are to be scaled where they are by pupil_measure (the
// field is not to be passed on after it). Values that are not finite are
// taken as 0.
struct FieldSurvey;
Pupil pupil_of_field(const FieldSurvey &survey);

// The Fourier sums E(fx0 + a df, fy0 + b df), a, b = 0 .. m - 1, a matrix
// DFT in two passes (rows, then columns); out_re[b * m + a]. The same bits
// for every thread count.
void pupil_dft(const Pupil &p, double fx0, double fy0, double df, int m,
               std::vector<double> &out_re, std::vector<double> &out_im);

// The brightest point of the focal intensity |E(f)|^2 near the frequency
// (fx, fy): grids of 17 x 17 frequencies 1/D apart and 9 x 9 at 1/(4D)
// about the best, on the pupil summed in squares of about D/500 (the phase
// across a square stays below 0.1 rad there), then Newton steps with the
// sum expanded to second order within squares of D/64 about the best point
// of the grids, until the step is below 1e-12 / D; the intensity is the
// exact sum at the peak. D is the pupil's diameter.
struct FocalPeak {
    double fx, fy;      // frequency of the peak
    double intensity;   // |E|^2 there, of the scaled values
};

// Intensity-weighted moments of the pupil: sum of |E|^2 and of |E|, the
// centroid, the diameter 2 sqrt(2 <r^2>) about it (2R for a uniform disk of
// radius R, 2W for a Gaussian exp(-r^2/W^2)), and the mean phase step
// between neighbours, the angle of the sum of E_next conj(E), as a
// frequency (near the focal field's centroid).
struct PupilMoments {
    double power = 0, amplitude_sum = 0;
    double sum_re = 0, sum_im = 0;  // the sum of the values: the focus on axis
    double cx = 0, cy = 0, diameter = 0;
    double tilt_fx = 0, tilt_fy = 0;
};

// The RMS, in waves, of the pupil's unwrapped phase weighted by intensity,
// with piston removed (rms) and with piston and tilt removed (rms_no_tilt).
// The phase is unwrapped along each row, and the runs of non-zero points
// joined to their neighbours in the next rows, from the run of the
// brightest point outwards.
struct Wavefront {
    double rms = 0, rms_no_tilt = 0;
};

// The measures of the pupil (not empty): its moments, the diameter D
// (that of the moments, or the grid step for a pupil of one point), the
// focal peak searched from the moments' tilt, and the wavefront. Scales
// the pupil first. Each figure has the bits it would have computed on its
// own, for every thread count: the passes over the pupil are shared, not
// the sums.
struct PupilMeasures {
    PupilMoments moments;
    double diameter = 0;
    FocalPeak peak{0, 0, 0};
    Wavefront wavefront;
};
bool pupil_measure(Pupil &p, PupilMeasures *out);

#endif
