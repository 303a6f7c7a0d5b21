/*
 * Transforms `field` in place about the grid's centre, alone or as a forward and inverse pair
 * around a caller's row multiplier. Grids the batched passes accept have the signs applied inside
 * those passes; the others get separate sign sweeps around a line-by-line transform.
 */
#include "fft/spectrum.h"

#include "fft/fft.h"
#include "parallel/threads.h"
#include "stream/field.h"

// The sign pattern (-1)^(i + j) of the whole grid (N even, or 1).
static void centre_signs(int threads) {
    int N = field.number;
    run_threads(threads, [&](int t) {
        size_t first, end;
        thread_piece((size_t)N, threads, t, &first, &end);
        for (size_t i = first; i < end; i++) {
            double *re = field.real + i * N, *im = field.imaginary + i * N;
            for (int j = 0; j < N; j++) {
                // Along one axis (-1)^j equals exp(i 2 pi j (N/2)/N), which moves the zero
                // frequency from index 0 to N/2: for N = 8, to index 4.
                double s = (i + j) % 2 ? -1.0 : 1.0;
                re[j] *= s, im[j] *= s;
            }
        }
    });
}

// Grids that the batched passes do not take go line by line.
static bool batched(int N) { return N >= FFT_LANES && N % FFT_LANES == 0; }

void centred_transform(int direction, int threads) {
    fft3_check_dimension();
    int N = field.number;
    if (!batched(N)) {
        centre_signs(1);
        fft3_line_by_line(direction);
        centre_signs(1);
        return;
    }
    fft3_rows(direction, true, threads);
    fft3_columns(direction, true, threads);
}

void propagate_spectrum(const SpectrumRows &multiply, int threads) {
    fft3_check_dimension();
    int N = field.number;
    bool b = batched(N);
    if (b) {
        fft3_rows(1, true, threads);
        // No signs go out here and none come in at the inverse's rows: the two would multiply to
        // one at every point, so a pointwise factor gives the same result without them.
        fft3_columns(1, false, threads);
    } else {
        centre_signs(1);
        fft3_line_by_line(1);
    }
    // Grids taken line by line stay on one thread, whatever count was asked for.
    int T = b ? threads : 1;
    run_threads(T, [&](int t) {
        size_t first, end;
        thread_piece((size_t)N, T, t, &first, &end);
        for (size_t i = first; i < end; i++)
            multiply((int)i + 1, field.real + i * N, field.imaginary + i * N);
    });
    if (b) {
        fft3_rows(-1, false, threads);
        fft3_columns(-1, true, threads);
    } else {
        fft3_line_by_line(-1);
        centre_signs(1);
    }
}
