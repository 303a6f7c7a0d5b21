#include "png/picture.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "frame/frame.h"
#include "optics/grid.h"
#include "stream/field.h"
#include "stream/survey.h"
#include "numbers/scaling.h"
#include "parallel/threads.h"

PictureOptions picture_options(int argc, char **argv, void (*error_print)()) {
    PictureOptions o;
    o.path = argv[1];
    double &D = o.decades, &T = o.threshold;
    for (int a = 2; a < argc; a++) {
        std::string w = argv[a];
        if (w == "log" && a + 1 < argc && !o.phase) {
            D = required_double(argv[++a], error_print);
            if (!(D > 0) || std::isinf(D))
                die("dump_png: the decades D of log must be a finite number above 0\n");
        } else if (w == "phase" && D == 0) {
            o.phase = true;
            // T is there when the next argument starts with a number (a
            // probe that draws no warning for the next option's word).
            if (a + 1 < argc && decimal_prefix(argv[a + 1]) > 0) convert_double(argv[++a], &T);
            if (!(T >= 0 && T < 1))
                die("dump_png: the threshold T of phase must lie in [0, 1)\n");
        } else if (w == "crop" && a + 3 < argc) {
            o.x = required_double(argv[++a], error_print);
            o.y = required_double(argv[++a], error_print);
            o.side = required_double(argv[++a], error_print);
            if (!(o.side > 0)) die("dump_png: the side W of crop must be above 0\n");
        } else if (w == "zoom" && a + 1 < argc) {
            if (!convert_int(argv[++a], &o.zoom)) usage(error_print);
            if (o.zoom < 1 || o.zoom > 64) die("dump_png: the zoom K must lie in 1 .. 64\n");
        } else {
            usage(error_print);
        }
    }
    return o;
}

PictureCrop picture_crop(const PictureOptions &o) {
    int N = field.number;
    double step = grid_step(), W = o.side;
    auto span = [&](double centre, int *k0, int *k1) {
        *k0 = N + 1, *k1 = 0;
        for (int k = 1; k <= N; k++) {
            double c = step * grid_index(k);
            if (W == INFINITY || (c >= centre - W / 2 && c < centre + W / 2))
                *k0 = std::min(*k0, k), *k1 = std::max(*k1, k);
        }
    };
    PictureCrop c;
    span(o.x, &c.j0, &c.j1);
    span(o.y, &c.i0, &c.i1);
    if (c.j1 == 0 || c.i1 == 0)
        die("dump_png: the crop holds no grid point of the field\n");
    long width = (long)(c.j1 - c.j0 + 1) * o.zoom, height = (long)(c.i1 - c.i0 + 1) * o.zoom;
    if (width > 65535 || height > 65535)
        dief("dump_png: a picture of %ld x %ld pixels is too large; at most "
             "65535 on a side (crop or a smaller zoom)\n",
             width, height);
    return c;
}

double PictureScale::intensity(size_t p) const {
    double a = field.real[p], b = field.imaginary[p];
    a = by_product ? a * two_e : std::ldexp(a, e);
    b = by_product ? b * two_e : std::ldexp(b, e);
    double I = a * a + b * b;
    return std::isfinite(I) ? I : 0.0;
}

PictureScale picture_scale(const PictureCrop &c, const FieldSurvey *survey) {
    // One pass finds each row's largest component and its first brightest
    // point as it stands: for a largest component within 2^-200 .. 2^200
    // the scaling is exact for every point that can be the brightest (their
    // larger component is within a factor 2 of the largest, the smaller
    // one's square below their larger one's last digit where it is lost),
    // so the peak is that point's.
    // The whole grid: that pass is the survey's, made as the field was
    // read.
    int N = field.number, rows = c.i1 - c.i0 + 1;
    bool whole = survey && c.i0 == 1 && c.j0 == 1 && c.i1 == N && c.j1 == N;
    std::vector<double> row_largest(whole ? 0 : rows, 0.0), row_top(whole ? 0 : rows, -1.0);
    std::vector<size_t> row_best(whole ? 0 : rows, 0);
    if (whole) {
        row_largest.assign(1, survey->largest_any);
        row_top.assign(1, survey->top);
        row_best.assign(1, survey->best);
    } else for_each_row(rows, [&](int r) {
        size_t p = (size_t)(c.i0 + r - 2) * N + (c.j0 - 1);
        double largest = 0, top = -1;
        size_t best = p;
        for (int j = c.j0; j <= c.j1; j++, p++) {
            double a = field.real[p], b = field.imaginary[p], I = a * a + b * b;
            note_component(a, &largest);
            note_component(b, &largest);
            if (I > top && std::isfinite(I)) top = I, best = p;
        }
        row_largest[r - 1] = largest, row_top[r - 1] = top, row_best[r - 1] = best;
    });
    double largest = *std::max_element(row_largest.begin(), row_largest.end());
    PictureScale s;
    s.e = unit_exponent(largest);
    s.by_product = s.e >= -1000 && s.e <= 1000;
    s.two_e = std::ldexp(1.0, s.by_product ? s.e : 0);
    if (largest >= 0x1p-200 && largest <= 0x1p200) {
        size_t r = std::max_element(row_top.begin(), row_top.end()) - row_top.begin();
        s.peak = s.intensity(row_best[r]);
        return s;
    }
    std::vector<double> row_peak(rows, 0.0);
    for_each_row(rows, [&](int r) {
        size_t p = (size_t)(c.i0 + r - 2) * N + (c.j0 - 1);
        for (int j = c.j0; j <= c.j1; j++, p++)
            row_peak[r - 1] = std::max(row_peak[r - 1], s.intensity(p));
    });
    s.peak = *std::max_element(row_peak.begin(), row_peak.end());
    return s;
}

// A number with every digit, for the text chunks.
static std::string exact(double v) {
    char b[40];
    snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::vector<std::pair<std::string, std::string>> picture_text(
    const PictureOptions &o, double peak, double x0, double y0) {
    char scale[160];
    if (o.phase)
        snprintf(scale, sizeof scale, "phase: red 0, green 2pi/3, blue 4pi/3; "
                 "black below %g of the peak intensity", o.threshold);
    else if (o.decades > 0)
        snprintf(scale, sizeof scale, "intensity: log, %g decades below the peak", o.decades);
    else
        snprintf(scale, sizeof scale, "intensity: linear, 0 to the peak");
    return {{"Software", "Velmora dump_png " VELMORA_VERSION},
            {"side", exact(field.size)},
            {"wavelength", exact(field.lambda)},
            {"pitch", exact(grid_step() / o.zoom)},
            {"scale", scale},
            {"peak", exact(peak)},
            {"origin", exact(x0) + " " + exact(y0)}};
}

unsigned char log_grey(double I, double peak, double D) {
    return grey_level(I > 0 ? 255 * (1 + std::log10(I / peak) / D) : 0);
}

void phase_colour(double re, double im, unsigned char rgb[3]) {
    const double two_pi = 6.283185307179586;
    double f = std::atan2(im, re);
    for (int c = 0; c < 3; c++) rgb[c] = grey_level(127.5 + 127.5 * std::cos(f - c * two_pi / 3));
}

LogGrey::LogGrey(double peak, double D) : peak_(peak), D_(D) {
    // Beyond some 1e4 decades the levels lie closer than the margin of the
    // spans: every point takes the formula.
    if (!(peak > 0) || !std::isfinite(peak) || !(D > 0) || D > 1e4) return;
    lo_ = std::max(peak * std::pow(10.0, -D) / 2, DBL_MIN);
    if (!(lo_ < peak)) {
        lo_ = INFINITY;
        return;
    }
    zero_below_ = log_grey(lo_, peak, D) == 0;
    base_ = bits(lo_);
    uint64_t span = bits(peak) - base_;
    while ((span >> shift_) >= (1u << 15)) shift_++;
    size_t n = (size_t)(span >> shift_) + 1;
    table_.resize(n);
    const double margin = 1e-9;
    // Each span on its own: pieces of spans on the threads.
    int count = (int)std::min<size_t>((size_t)thread_count(), n / 2048 + 1);
    run_threads(count, [&](int t) {
        size_t b0, b1;
        thread_piece(n, count, t, &b0, &b1);
        for (size_t b = b0; b < b1; b++) {
            uint64_t first = base_ + ((uint64_t)b << shift_);
            uint64_t last = std::min(first + ((uint64_t)1 << shift_) - 1, bits(peak));
            double a, z;
            __builtin_memcpy(&a, &first, sizeof a);
            __builtin_memcpy(&z, &last, sizeof z);
            unsigned char qa = log_grey(a * (1 - margin), peak, D);
            unsigned char qz = log_grey(z * (1 + margin), peak, D);
            table_[b] = qa == qz ? qa : 256;
        }
    });
    table_.push_back(zero_below_ ? 0 : 256);
    table_.push_back(256);
}

// The kernels: the same operations as the formulas, four points at a time.
#ifdef __x86_64__
#define AVX2 __attribute__((target("avx2")))
static const bool have_avx2 = __builtin_cpu_supports("avx2");

// I = a^2 + b^2 of a = re two, b = im two, 0 where not finite.
AVX2 static size_t intensities_avx2(const double *re, const double *im, size_t n, double two,
                                    double *I) {
    const __m256d t = _mm256_set1_pd(two), zero = _mm256_setzero_pd();
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        __m256d a = _mm256_mul_pd(_mm256_loadu_pd(re + k), t);
        __m256d b = _mm256_mul_pd(_mm256_loadu_pd(im + k), t);
        __m256d v = _mm256_add_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
        __m256d finite = _mm256_cmp_pd(_mm256_sub_pd(v, v), zero, _CMP_EQ_OQ);
        _mm256_storeu_pd(I + k, _mm256_and_pd(v, finite));
    }
    return k;
}

// linear_grey: grey_level(255 (I / peak)), std::max(v, 0) as maxpd(0, v)
// and std::min(w, 255) as minpd(255, w) (the same with NaN and zeros).
AVX2 static inline __m128i linear4(const double *x, __m256d P) {
    const __m256d c255 = _mm256_set1_pd(255.0);
    __m256d v = _mm256_mul_pd(c255, _mm256_div_pd(_mm256_loadu_pd(x), P));
    v = _mm256_min_pd(c255, _mm256_max_pd(_mm256_setzero_pd(), v));
    return _mm256_cvttpd_epi32(_mm256_add_pd(v, _mm256_set1_pd(0.5)));
}
AVX2 static size_t linear_avx2(const double *I, size_t n, double peak, unsigned char *q) {
    const __m256d P = _mm256_set1_pd(peak);
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m128i w = _mm_packs_epi32(linear4(I + k, P), linear4(I + k + 4, P));
        _mm_storel_epi64((__m128i *)(q + k), _mm_packus_epi16(w, w));
    }
    return k;
}

// LogGrey's levels: the entry of the span of I within lo .. peak, of
// `below` under lo, of `above` over the peak and for NaN, the indices made
// four at a time and the entries read one by one (here faster than a
// gather); the formula where the entry is 256.
AVX2 static size_t log_avx2(const double *I, size_t n, const LogGrey::Lookup &g,
                            const uint16_t *table, uint64_t below, uint64_t above,
                            unsigned char *q) {
    const __m256d lo = _mm256_set1_pd(g.lo), P = _mm256_set1_pd(g.peak);
    const __m256i base = _mm256_set1_epi64x((long long)g.base);
    const __m128i shift = _mm_cvtsi32_si128(g.shift);
    const __m256i under = _mm256_set1_epi64x((long long)below),
                  over = _mm256_set1_epi64x((long long)above);
    size_t k = 0;
    alignas(32) uint64_t x[4];
    for (; k + 4 <= n; k += 4) {
        __m256d v = _mm256_loadu_pd(I + k);
        __m256i span = _mm256_srl_epi64(_mm256_sub_epi64(_mm256_castpd_si256(v), base), shift);
        __m256i in = _mm256_castpd_si256(_mm256_and_pd(_mm256_cmp_pd(v, lo, _CMP_GE_OQ),
                                                       _mm256_cmp_pd(v, P, _CMP_LE_OQ)));
        __m256i low = _mm256_castpd_si256(_mm256_cmp_pd(v, lo, _CMP_LT_OQ));
        __m256i e = _mm256_blendv_epi8(_mm256_blendv_epi8(over, under, low), span, in);
        _mm256_store_si256((__m256i *)x, e);
        unsigned t[4] = {table[x[0]], table[x[1]], table[x[2]], table[x[3]]};
        bool all = (t[0] | t[1] | t[2] | t[3]) < 256;
        for (int l = 0; l < 4; l++)
            q[k + l] = all || t[l] < 256 ? (unsigned char)t[l] : log_grey(I[k + l], g.peak, g.D);
    }
    return k;
}

// PictureLevels::colours four points at a time, with the same operations;
// a quad with a point it cannot be sure of left to the caller from that
// point on (returned: the points done).
AVX2 static size_t colours_avx2(const double *re, const double *im, const double *I, size_t n,
                                double dark, double two, const double *cs, const double *sn,
                                unsigned char *out) {
    const __m256d D = _mm256_set1_pd(dark), tiny = _mm256_set1_pd(0x1p-900),
                  t = _mm256_set1_pd(two), margin = _mm256_set1_pd(1e-9),
                  c128 = _mm256_set1_pd(128.0), c1275 = _mm256_set1_pd(127.5),
                  one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd(),
                  c255 = _mm256_set1_pd(255.0);
    size_t k = 0;
    for (; k + 4 <= n; k += 4, out += 12) {
        __m256d v = _mm256_loadu_pd(I + k);
        int lit = _mm256_movemask_pd(_mm256_cmp_pd(v, D, _CMP_GT_OQ));
        if (lit == 0) {
            memset(out, 0, 12);
            continue;
        }
        if (lit & ~_mm256_movemask_pd(_mm256_cmp_pd(v, tiny, _CMP_GE_OQ))) break;
        __m256d r = _mm256_sqrt_pd(v);
        __m256d c = _mm256_div_pd(_mm256_mul_pd(_mm256_loadu_pd(re + k), t), r);
        __m256d s = _mm256_div_pd(_mm256_mul_pd(_mm256_loadu_pd(im + k), t), r);
        __m256d sure = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        alignas(16) int level[3][4];
        for (int ch = 0; ch < 3; ch++) {
            __m256d u = _mm256_add_pd(
                c128, _mm256_mul_pd(c1275, _mm256_add_pd(_mm256_mul_pd(c, _mm256_set1_pd(cs[ch])),
                                                          _mm256_mul_pd(s, _mm256_set1_pd(sn[ch])))));
            __m256d f = _mm256_floor_pd(u);
            sure = _mm256_and_pd(sure, _mm256_and_pd(
                _mm256_cmp_pd(_mm256_sub_pd(u, f), margin, _CMP_GT_OQ),
                _mm256_cmp_pd(_mm256_sub_pd(_mm256_add_pd(f, one), u), margin, _CMP_GT_OQ)));
            f = _mm256_min_pd(c255, _mm256_max_pd(zero, f));
            _mm_store_si128((__m128i *)level[ch], _mm256_cvttpd_epi32(f));
        }
        if (lit & ~_mm256_movemask_pd(sure)) break;
        for (int l = 0; l < 4; l++)
            for (int ch = 0; ch < 3; ch++)
                out[3 * l + ch] = (lit >> l & 1) ? (unsigned char)level[ch][l] : 0;
    }
    return k;
}
#else
static const bool have_avx2 = false;
#endif

PictureLevels::PictureLevels(const PictureScale &scale, Kind kind, double peak, double dark,
                             const LogGrey &grey)
    : scale_(scale), kind_(kind), black_(!(peak > 0)), peak_(peak), dark_(dark),
      grey_(grey.lookup()), log_spans_(grey.spans()) {
    const double two_pi = 6.283185307179586;
    for (int c = 0; c < 3; c++) cos_[c] = std::cos(c * two_pi / 3), sin_[c] = std::sin(c * two_pi / 3);
}

void PictureLevels::intensities(size_t p, size_t n, double *I) const {
    size_t k = 0;
    if (scale_.by_product) {
        const double two = scale_.two_e, *re = field.real + p, *im = field.imaginary + p;
#ifdef __x86_64__
        if (have_avx2) k = intensities_avx2(re, im, n, two, I);
#endif
        for (; k < n; k++) {
            double a = re[k] * two, b = im[k] * two, v = a * a + b * b;
            I[k] = std::isfinite(v) ? v : 0.0;
        }
    } else {
        for (; k < n; k++) I[k] = scale_.intensity(p + k);
    }
}

// phase_colour at the points above `dark`, from the scaled components: the
// phase's cosine and sine as a / r and b / r, each channel's
// 127.5 + 127.5 (cos f cos s + sin f sin s) within some 1e-12 of the
// formula's value, so that its level is the formula's wherever it lies
// farther than 1e-9 from a rounding edge (k + 1/2); nearer one (a few in
// 1e9), and for intensities below 2^-900 (a and b not precise enough),
// the formula itself.
void PictureLevels::colours(size_t p, size_t n, const double *I, unsigned char *out) const {
    const double *re = field.real + p, *im = field.imaginary + p, dark = dark_;
    const bool product = scale_.by_product;
    const double two = scale_.two_e;
    for (size_t k = 0; k < n; k++, out += 3) {
#ifdef __x86_64__
        if (have_avx2 && product && k + 4 <= n) {
            size_t done = colours_avx2(re + k, im + k, I + k, n - k, dark, two, cos_, sin_, out);
            k += done, out += 3 * done;
            if (k == n) break;
        }
#endif
        // Four dark points at once.
        if (k + 4 <= n && !(I[k] > dark) && !(I[k + 1] > dark) && !(I[k + 2] > dark) &&
            !(I[k + 3] > dark)) {
            memset(out, 0, 12);
            k += 3, out += 9;
            continue;
        }
        double v = I[k];
        if (!(v > dark)) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        if (!product || !(v >= 0x1p-900)) {
            phase_colour(re[k], im[k], out);
            continue;
        }
        double r = std::sqrt(v), c = re[k] * two / r, s = im[k] * two / r;
        bool sure = true;
        for (int ch = 0; ch < 3; ch++) {
            double u = 128.0 + 127.5 * (c * cos_[ch] + s * sin_[ch]), f = std::floor(u);
            sure = sure && u - f > 1e-9 && f + 1 - u > 1e-9;
            out[ch] = (unsigned char)std::min(std::max(f, 0.0), 255.0);
        }
        if (!sure) phase_colour(re[k], im[k], out);
    }
}

void PictureLevels::points(size_t p, size_t n, unsigned char *out) const {
    int channels = kind_ == phase ? 3 : 1;
    if (black_) {
        std::fill(out, out + n * channels, (unsigned char)0);
        return;
    }
    const size_t chunk = 512;
    double I[chunk];
    for (size_t k0 = 0; k0 < n; k0 += chunk) {
        size_t m = std::min(chunk, n - k0), k = 0;
        intensities(p + k0, m, I);
        unsigned char *q = out + k0 * channels;
        switch (kind_) {
        case linear:
#ifdef __x86_64__
            if (have_avx2) k = linear_avx2(I, m, peak_, q);
#endif
            for (; k < m; k++) q[k] = linear_grey(I[k], peak_);
            break;
        case log:
#ifdef __x86_64__
            if (have_avx2 && log_spans_ > 0)
                k = log_avx2(I, m, grey_, grey_.table, log_spans_, log_spans_ + 1, q);
#endif
            for (; k < m; k++) q[k] = grey_(I[k]);
            break;
        case phase:
            colours(p + k0, m, I, q);
            break;
        }
    }
}
