// The picture of a field that dump_png draws: its options, and the grey
// level or colour of each point. The levels are those of the formulas
// below, rounded half away from zero; LogGrey gives the same levels
// without a logarithm at most points.
#ifndef VELMORA_PICTURE_H
#define VELMORA_PICTURE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PictureOptions {
    const char *path = nullptr;
    double decades = 0;     // log D; 0 for the linear scale
    bool phase = false;
    double threshold = 1e-3;  // phase: dark below this share of the peak
    double x = 0, y = 0, side = INFINITY;  // crop
    int zoom = 1;
};

// dump_png F [log D | phase [T]] [crop X Y W] [zoom K]; a wrong word
// prints the usage, a value out of range ends the run with one line.
PictureOptions picture_options(int argc, char **argv, void (*error_print)());

// The grid rows i0 .. i1 and columns j0 .. j1 within the crop (the points
// with X - W/2 <= x < X + W/2 and the same in y); a crop that holds no
// point, or a picture above 65535 pixels on a side, ends the run with one
// line.
struct PictureCrop {
    int i0, i1, j0, j1;
};
PictureCrop picture_crop(const PictureOptions &o);

// The field within the crop scaled by 2^e, a power of two that brings its
// largest component near 1 (as a product by two_e = 2^e where that is a
// double, as exact as ldexp), and the peak of its intensities; for a crop
// of the whole grid from the survey of its points (stream/survey.h) where
// one is given.
struct PictureScale {
    int e = 0;
    bool by_product = true;
    double two_e = 1, peak = 0;
    // The scaled intensity of point p of the field; 0 where not finite.
    double intensity(size_t p) const;
};
struct FieldSurvey;
PictureScale picture_scale(const PictureCrop &crop, const FieldSurvey *survey);

// The text chunks: software, side, wavelength, pitch (of a pixel), scale,
// peak (the field's intensity) and origin (the first column's x and the
// bottom row's y), numbers with every digit.
std::vector<std::pair<std::string, std::string>> picture_text(
    const PictureOptions &o, double peak, double x0, double y0);

// Rounded half away from zero, within 0 .. 255.
inline unsigned char grey_level(double v) {
    return (unsigned char)(int)(std::min(std::max(v, 0.0), 255.0) + 0.5);
}
// 255 I / peak.
inline unsigned char linear_grey(double I, double peak) { return grey_level(255 * (I / peak)); }
// 255 (1 + log10(I / peak) / D), 0 for I = 0.
unsigned char log_grey(double I, double peak, double D);
// 127.5 + 127.5 cos(phase - c 2 pi / 3) for c = 0, 1, 2 (red, green, blue),
// the phase atan2(im, re).
void phase_colour(double re, double im, unsigned char rgb[3]);

// log_grey for intensities up to `peak`, from a table over the bits of I:
// the range from below the darkest level to the peak cut into at most 2^15
// spans of equal count of doubles; a span whose ends, each moved out by a
// relative 1e-9, take the same level has that level (the formula is
// monotonic in I), any other span takes the formula.
class LogGrey {
public:
    LogGrey(double peak, double D);
    // The table's values, to be copied where a loop reads them.
    struct Lookup {
        double peak, D, lo;
        bool zero_below;
        uint64_t base;
        int shift;
        const uint16_t *table;
        unsigned char operator()(double I) const {
            if (I >= lo && I <= peak) {
                uint16_t t = table[(bits(I) - base) >> shift];
                if (t < 256) return (unsigned char)t;
            } else if (I < lo && zero_below) {
                return 0;
            }
            return log_grey(I, peak, D);
        }
    };
    Lookup lookup() const { return {peak_, D_, lo_, zero_below_, base_, shift_, table_.data()}; }
    // The spans (0 for no table); past them two more entries: the level
    // below lo (256: the formula's) and 256.
    size_t spans() const { return table_.empty() ? 0 : table_.size() - 2; }
    unsigned char operator()(double I) const { return lookup()(I); }
    static uint64_t bits(double v) {
        uint64_t u;
        __builtin_memcpy(&u, &v, sizeof u);
        return u;
    }

private:
    double peak_, D_, lo_ = INFINITY;
    bool zero_below_ = false;
    uint64_t base_ = 0;
    int shift_ = 0;
    std::vector<uint16_t> table_;
};

// The pixels of dump_png's picture, point after point of a grid row: the
// grey levels (linear or log) or colours of the field scaled as `scale`
// says, each point's intensity as scale.intensity, its level as
// linear_grey, LogGrey or phase_colour (black at or below `dark`); all
// black for a peak that is not above 0. Four points at a time where the
// processor has AVX2, with the same operations (the same bits).
class PictureLevels {
public:
    enum Kind { linear, log, phase };
    PictureLevels(const PictureScale &scale, Kind kind, double peak, double dark,
                  const LogGrey &grey);
    // The bytes of the n points from point p of the field: one a point,
    // three (red, green, blue) for the phase.
    void points(size_t p, size_t n, unsigned char *out) const;

private:
    PictureScale scale_;
    Kind kind_;
    bool black_;
    double peak_, dark_;
    LogGrey::Lookup grey_;
    size_t log_spans_;
    double cos_[3], sin_[3];
    void intensities(size_t p, size_t n, double *I) const;
    void colours(size_t p, size_t n, const double *I, unsigned char *out) const;
};

#endif
