/*
 * Reduces a field to counts, maxima, a lit rectangle and a brightest point while it is still being
 * read. Each piece handed over by read_field_looking goes to survey_piece, which cuts it at row
 * ends and takes the sums of each segment; only a segment that raises the top or holds light is
 * scanned again for positions. Results meet in the vector of pieces, one slot per piece, and are
 * merged in index order after the reading returns, so thread timing cannot change them.
 */
#include "stream/survey.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "numbers/scaling.h"
#include "stream/field.h"

// Over points [p0, p1): the count of those not finite, the largest
// component of the finite ones, the largest |component| (infinities too,
// NaN passed over, as note_component) and the largest finite a^2 + b^2
// (-1 for none). Maxima and counts are exact in any order, so two points
// at a time (SSE2, part of every x86-64) give the values of one at a time.
struct Sums {
    size_t bad = 0;
    double largest = 0, any = 0, top = -1;
};
static Sums sums_of(const double *re, const double *im, size_t p0, size_t p1) {
    Sums s;
    size_t p = p0;
#ifdef __SSE2__
    const __m128d zero = _mm_setzero_pd(), none = _mm_set1_pd(-1.0);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d largest = zero, any = zero, top = none;
    __m128i bad = _mm_setzero_si128();
    for (; p + 2 <= p1; p += 2) {
        __m128d a = _mm_loadu_pd(re + p), b = _mm_loadu_pd(im + p);
        // a - a == 0 for a finite a: all ones where both are finite.
        __m128d finite = _mm_and_pd(_mm_cmpeq_pd(_mm_sub_pd(a, a), zero),
                                    _mm_cmpeq_pd(_mm_sub_pd(b, b), zero));
        // A finite lane is all ones, which is -1 as an integer, so adding 1 counts 0 for it and 1
        // for a lane that is not finite.
        bad = _mm_add_epi64(bad, _mm_add_epi64(_mm_castpd_si128(finite), _mm_set1_epi64x(1)));
        __m128d fa = _mm_and_pd(a, magnitude), fb = _mm_and_pd(b, magnitude);
        largest = _mm_max_pd(_mm_and_pd(finite, _mm_max_pd(fa, fb)), largest);
        // maxpd gives its second operand where the first is NaN.
        any = _mm_max_pd(fa, any);
        any = _mm_max_pd(fb, any);
        __m128d I = _mm_add_pd(_mm_mul_pd(a, a), _mm_mul_pd(b, b));
        // A finite point can still overflow here: a = 1e200 gives an infinite square. Such a lane
        // becomes -1 below and cannot raise top, though the point still counts for largest.
        __m128d real = _mm_cmpeq_pd(_mm_sub_pd(I, I), zero);
        top = _mm_max_pd(_mm_or_pd(_mm_and_pd(real, I), _mm_andnot_pd(real, none)), top);
    }
    double l[2], y[2], t[2];
    int64_t c[2];
    _mm_storeu_pd(l, largest), _mm_storeu_pd(y, any), _mm_storeu_pd(t, top);
    _mm_storeu_si128((__m128i *)c, bad);
    s.bad = (size_t)(c[0] + c[1]);
    s.largest = std::max(l[0], l[1]), s.any = std::max(y[0], y[1]), s.top = std::max(t[0], t[1]);
#endif
    for (; p < p1; p++) {
        double a = re[p], b = im[p];
        // Infinity - infinity and NaN - NaN are both NaN, which equals nothing. The test relies on
        // IEEE arithmetic: under -ffast-math a compiler may fold a - a to 0.
        bool finite = (a - a) == 0 && (b - b) == 0;
        s.bad += !finite;
        if (finite) s.largest = std::max(s.largest, std::max(std::fabs(a), std::fabs(b)));
        note_component(a, &s.any);
        note_component(b, &s.any);
        double I = a * a + b * b;
        if ((I - I) == 0) s.top = std::max(s.top, I);
    }
    return s;
}

#ifdef __x86_64__
// sums_of four points at a time (AVX2), the same maxima and counts.
__attribute__((target("avx2"))) static Sums sums_of_avx2(const double *re, const double *im,
                                                         size_t p0, size_t p1) {
    const __m256d zero = _mm256_setzero_pd(), none = _mm256_set1_pd(-1.0);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    __m256d largest = zero, any = zero, top = none;
    __m256i bad = _mm256_setzero_si256();
    size_t p = p0;
    for (; p + 4 <= p1; p += 4) {
        __m256d a = _mm256_loadu_pd(re + p), b = _mm256_loadu_pd(im + p);
        __m256d finite = _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(a, a), zero, _CMP_EQ_OQ),
                                       _mm256_cmp_pd(_mm256_sub_pd(b, b), zero, _CMP_EQ_OQ));
        bad = _mm256_add_epi64(bad, _mm256_add_epi64(_mm256_castpd_si256(finite),
                                                     _mm256_set1_epi64x(1)));
        __m256d fa = _mm256_and_pd(a, magnitude), fb = _mm256_and_pd(b, magnitude);
        largest = _mm256_max_pd(_mm256_and_pd(finite, _mm256_max_pd(fa, fb)), largest);
        any = _mm256_max_pd(fa, any);
        any = _mm256_max_pd(fb, any);
        __m256d I = _mm256_add_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
        __m256d real = _mm256_cmp_pd(_mm256_sub_pd(I, I), zero, _CMP_EQ_OQ);
        top = _mm256_max_pd(_mm256_or_pd(_mm256_and_pd(real, I), _mm256_andnot_pd(real, none)),
                            top);
    }
    double l[4], y[4], t[4];
    int64_t c[4];
    _mm256_storeu_pd(l, largest), _mm256_storeu_pd(y, any), _mm256_storeu_pd(t, top);
    _mm256_storeu_si256((__m256i *)c, bad);
    // The last 0 to 3 points go to sums_of, whose result then takes in the four lanes: of 11
    // points the loop above does 8 and this call 3.
    Sums s = sums_of(re, im, p, p1);
    s.bad += (size_t)(c[0] + c[1] + c[2] + c[3]);
    for (int k = 0; k < 4; k++)
        s.largest = std::max(s.largest, l[k]), s.any = std::max(s.any, y[k]),
        s.top = std::max(s.top, t[k]);
    return s;
}
static const bool survey_avx2 = __builtin_cpu_supports("avx2");
#endif

// The survey of points [begin, end), row segment by row segment: the
// counts and maxima first, then the lit ends and the first brightest point
// looked for only in a segment that has them.
static FieldSurvey survey_piece(size_t begin, size_t end, size_t N) {
    FieldSurvey s;
    const double *re = field.real, *im = field.imaginary;
    for (size_t p0 = begin; p0 < end;) {
        // With N = 8, the piece [5, 20) is cut into [5, 8), [8, 16) and [16, 20), so one row
        // number holds for a whole segment.
        size_t row = p0 / N, p1 = std::min(end, (row + 1) * N);
#ifdef __x86_64__
        Sums m = survey_avx2 ? sums_of_avx2(re, im, p0, p1) : sums_of(re, im, p0, p1);
#else
        Sums m = sums_of(re, im, p0, p1);
#endif
        s.nonfinite += m.bad;
        s.largest = std::max(s.largest, m.largest);
        s.largest_any = std::max(s.largest_any, m.any);
        if (m.top > s.top) {
            size_t p = p0;
            for (; p + 1 < p1; p++) {
                double a = re[p], b = im[p], I = a * a + b * b;
                if (I == m.top) break;
            }
            s.top = m.top, s.best = p;
        }
        // A largest above 0 proves a lit point in the segment, so both scans below stop at one.
        // Without it, q1 -= 2 could wrap below 0 in the first row.
        if (m.largest > 0) {
            auto lit = [&](size_t p) {
                double a = re[p], b = im[p];
                return (a - a) == 0 && (b - b) == 0 && (a != 0 || b != 0);
            };
            // Two points at a time to the first lit pair from either end.
            size_t q0 = p0, q1 = p1 - 1;
#ifdef __SSE2__
            auto lit2 = [&](size_t p) {
                const __m128d zero = _mm_setzero_pd();
                __m128d a = _mm_loadu_pd(re + p), b = _mm_loadu_pd(im + p);
                __m128d finite = _mm_and_pd(_mm_cmpeq_pd(_mm_sub_pd(a, a), zero),
                                            _mm_cmpeq_pd(_mm_sub_pd(b, b), zero));
                __m128d dark = _mm_and_pd(_mm_cmpeq_pd(a, zero), _mm_cmpeq_pd(b, zero));
                return _mm_movemask_pd(_mm_andnot_pd(dark, finite)) != 0;
            };
            while (q0 + 1 < p1 && !lit2(q0)) q0 += 2;
            while (q1 >= p0 + 1 && !lit2(q1 - 1)) q1 -= 2;
#endif
            while (q0 + 1 < p1 && !lit(q0)) q0++;
            while (q1 > p0 && !lit(q1)) q1--;
            // Rows and columns count from 1, which leaves i1 = 0 free to mean no light: with N =
            // 8, q0 = 18 gives i = 3 and c0 = 3.
            int i = (int)row + 1, c0 = (int)(q0 - row * N) + 1, c1 = (int)(q1 - row * N) + 1;
            if (s.i1 == 0) s.i0 = i, s.j0 = c0, s.j1 = c1;
            s.i1 = i, s.j0 = std::min(s.j0, c0), s.j1 = std::max(s.j1, c1);
        }
        p0 = p1;
    }
    return s;
}

FieldSurvey read_field_surveyed() { return read_field_surveyed(FieldLook()); }

FieldSurvey read_field_surveyed(const FieldLook &also) {
    std::vector<FieldSurvey> pieces;
    std::once_flag sized;
    read_field_looking([&](size_t begin, size_t end) {
        // The first thread to arrive sizes the vector while the others wait; it never grows after
        // that, so no slot moves while a thread writes to one.
        std::call_once(sized, [&] {
            size_t points = field_points(field.number);
            pieces.resize((points + field_look_points - 1) / field_look_points);
        });
        // The slot follows from begin, so pieces must start in different multiples of
        // field_look_points, or one would overwrite another.
        pieces[begin / field_look_points] = survey_piece(begin, end, (size_t)field.number);
        if (also) also(begin, end);
    });
    FieldSurvey s;
    for (const FieldSurvey &q : pieces) {
        s.nonfinite += q.nonfinite;
        s.largest = std::max(s.largest, q.largest);
        s.largest_any = std::max(s.largest_any, q.largest_any);
        if (q.top > s.top) s.top = q.top, s.best = q.best;
        if (q.i1 == 0) continue;
        // Rows never fall from slot to slot, so the first lit piece fixes i0 and the last one i1.
        // The min and max of the columns join a row split between two pieces.
        if (s.i1 == 0) s.i0 = q.i0, s.j0 = q.j0, s.j1 = q.j1;
        s.i1 = q.i1, s.j0 = std::min(s.j0, q.j0), s.j1 = std::max(s.j1, q.j1);
    }
    return s;
}
