// Benchmark peer of advance: the same job done with FFTW, as a program
// written around that library would do it. The stream is read in pieces
// straight into one interleaved complex array (sign pattern on the way
// in), transformed with exp(+i) by FFTW, multiplied by the transfer
// function of advance together with both factors 1/N, transformed back and
// written in pieces (sign pattern on the way out). On T threads, T as
// VELMORA_THREADS sets it for advance (FFTW's threads library for the
// transforms, the transfer function shared out by rows); the wisdom is
// that of the plans for T threads, so it is stored with the same T.
//
//   fftw_advance Z                  plans with FFTW_ESTIMATE
//   fftw_advance Z WISDOM           plans with FFTW_MEASURE from the wisdom
//                                   file (no measuring at run time)
//   fftw_advance --wisdom N WISDOM  measures the plans of an N x N grid and
//                                   stores them in WISDOM
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "parallel/threads.h"
#include "stream/field.h"

static void fail(const char *what) {
    fprintf(stderr, "fftw_advance: %s\n", what);
    exit(1);
}

// The centring sign (-1)^(i + j) of the points in storage order.
struct Signs {
    int N, j = 0;
    double row = 1, point = 1;
    explicit Signs(int n) : N(n) {}
    double next() {
        double s = row * point;
        point = -point;
        if (++j == N) j = 0, row = -row;
        return s;
    }
};

static void make_plans(int N, fftw_complex *a, unsigned flags, fftw_plan *fwd,
                       fftw_plan *inv) {
    // FFTW_BACKWARD is the transform with exp(+i), direction +1 of fft3.
    *fwd = fftw_plan_dft_2d(N, N, a, a, FFTW_BACKWARD, flags);
    *inv = fftw_plan_dft_2d(N, N, a, a, FFTW_FORWARD, flags);
    if (!*fwd || !*inv) fail("no plan");
}

static int wisdom(int N, const char *file) {
    fftw_complex *a = fftw_alloc_complex((size_t)N * N);
    if (!a) fail("out of memory");
    fftw_plan f, i;
    make_plans(N, a, FFTW_MEASURE, &f, &i);
    if (!fftw_export_wisdom_to_filename(file)) fail("cannot write the wisdom");
    return 0;
}

int main(int argc, char **argv) {
    program_name = "fftw_advance";
    const int T = thread_count();
    if (!fftw_init_threads()) fail("no threads");
    fftw_plan_with_nthreads(T);
    if (argc == 4 && std::string(argv[1]) == "--wisdom")
        return wisdom(atoi(argv[2]), argv[3]);
    if (argc != 2 && argc != 3) fail("usage: fftw_advance Z [WISDOM]");
    double Z = strtod(argv[1], nullptr);
    unsigned flags = FFTW_ESTIMATE;
    if (argc == 3) {
        if (!fftw_import_wisdom_from_filename(argv[2])) fail("cannot read the wisdom");
        flags = FFTW_MEASURE | FFTW_WISDOM_ONLY;
    }

    unsigned char head[FIELD_HEADER_BYTES];
    if (read_full(0, head, sizeof head) != sizeof head) fail("short header");
    int32_t number;
    double size, lambda, double1;
    memcpy(&number, head, 4);
    memcpy(&size, head + 4, 8);
    memcpy(&lambda, head + 12, 8);
    memcpy(&double1, head + 32, 8);
    if (number < 1 || !(double1 == 0)) fail("not a plane-coordinate grid");
    const int N = number;
    const size_t P = (size_t)N * N;

    fftw_complex *a = fftw_alloc_complex(P);
    if (!a) fail("out of memory");
    fftw_plan fwd, inv;
    make_plans(N, a, flags, &fwd, &inv);

    // Both parts, piece by piece, with the centring sign (-1)^(i + j).
    const size_t piece = (size_t)1 << 17;
    std::vector<double> buf(piece);
    for (int part = 0; part < 2; part++) {
        Signs sign(N);
        for (size_t k0 = 0; k0 < P; k0 += piece) {
            size_t n = std::min(piece, P - k0);
            if (read_full(0, buf.data(), n * 8) != n * 8) fail("short data");
            for (size_t t = 0; t < n; t++) a[k0 + t][part] = buf[t] * sign.next();
        }
    }

    fftw_execute(fwd);

    // Transfer function, computed once per pair of row and column distances
    // (a, b) from the centre c and used at the up to four mirrored points;
    // each thread takes a run of row distances.
    const int c = N / 2;
    const double K = Z * lambda / 2;
    const double scale = 1.0 / ((double)N * N);
    run_threads(T, [&](int t) {
        size_t first, end;
        thread_piece((size_t)c + 1, T, t, &first, &end);
        std::vector<double> co(c + 1), si(c + 1);
        for (int da = (int)first; da < (int)end; da++) {
            double p = da / size;
            for (int db = 0; db <= c; db++) {
                double q = db / size;
                double w = K * (p * p + q * q);
                double phi = (trunc(w) - w) * 6.283185308;
                co[db] = cos(phi) * scale;
                si[db] = sin(phi) * scale;
            }
            int rows[2] = {c - da, c + da};
            int count = (da == 0 || c + da >= N) ? 1 : 2;
            for (int r = 0; r < count; r++) {
                int i = rows[r];
                fftw_complex *row = a + (size_t)i * N;
                for (int j = 0; j < N; j++) {
                    int db = std::abs(j - c);
                    double re = row[j][0], im = row[j][1];
                    row[j][0] = re * co[db] - im * si[db];
                    row[j][1] = re * si[db] + im * co[db];
                }
            }
        }
    });

    fftw_execute(inv);

    if (!write_full(1, head, sizeof head)) fail("write failed");
    for (int part = 0; part < 2; part++) {
        Signs sign(N);
        for (size_t k0 = 0; k0 < P; k0 += piece) {
            size_t n = std::min(piece, P - k0);
            for (size_t t = 0; t < n; t++) buf[t] = a[k0 + t][part] * sign.next();
            if (!write_full(1, buf.data(), n * 8)) fail("write failed");
        }
    }
    fftw_destroy_plan(fwd);
    fftw_destroy_plan(inv);
    fftw_free(a);
    return 0;
}
