// In-process timing of the passes of advance on one field: the row pass,
// the column pass, the whole propagation and the measures of its warnings
// (on the threads the environment gives, all CPUs by default), each repeated, the least time
// of the repeats printed (the least is the time the work needs; the others
// carry what the machine was doing besides). For comparing kernels and
// layouts of the passes on a shared machine.
//
//     fft_passes N [REPEATS [THREADS]]
//
// With FFT_PASSES_EACH set, the times of every round are printed too.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fft/fft.h"
#include "fft/propagate.h"
#include "frame/frame.h"
#include "optics/sampling.h"
#include "stream/field.h"

static double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static void fill(int N) {
    // A disk of light with a little of everything: the values do not
    // change the time of the arithmetic, only that they are numbers.
    double c = N / 2.0, r = N / 6.0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            size_t k = (size_t)i * N + j;
            double d = hypot(i - c, j - c);
            field.real[k] = d < r ? 1.0 : 0.0;
            field.imaginary[k] = d < r ? 0.25 * sin(0.01 * i * j) : 0.0;
        }
}

int main(int argc, char **argv) {
    program_name = "fft_passes";
    if (argc < 2) {
        fputs("usage: fft_passes N [REPEATS [THREADS]]\n", stderr);
        return 1;
    }
    int N = atoi(argv[1]);
    int repeats = argc > 2 ? atoi(argv[2]) : 5;
    int threads = argc > 3 ? atoi(argv[3]) : 1;
    newfield(N, 0.01, 1e-6, 0, 0, 0, 0, 0, 0);
    fill(N);
    double best[5] = {1e30, 1e30, 1e30, 1e30, 1e30};
    for (int r = 0; r < repeats; r++) {
        double t0 = now();
        fft3_rows(1, true, threads);
        double t1 = now();
        fft3_columns(1, false, threads);
        double t2 = now();
        double t3 = now();
        advance(0.1, threads, {});
        double t4 = now();
        // The measures of the sampling warnings (on all threads).
        double t5 = now();
        Beam beam = measure_beam(field);
        double t6 = now();
        Spectrum spectrum = measure_spectrum(field);
        double t7 = now();
        if (!(beam.power >= 0) || !(spectrum.total >= 0)) fill(N);
        double t[5] = {t1 - t0, t2 - t1, t4 - t3, t6 - t5, t7 - t6};
        for (int k = 0; k < 5; k++)
            if (t[k] < best[k]) best[k] = t[k];
        if (getenv("FFT_PASSES_EACH"))
            printf("  round %d: rows %.4f columns %.4f advance %.4f beam %.4f "
                   "spectrum %.4f\n", r + 1, t[0], t[1], t[2], t[3], t[4]);
    }
    printf("N %d threads %d: rows %.4f s, columns %.4f s, advance %.4f s, "
           "beam %.4f s, spectrum %.4f s\n",
           N, threads, best[0], best[1], best[2], best[3], best[4]);
    return 0;
}
