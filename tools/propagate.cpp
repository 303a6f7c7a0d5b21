// propagate Z: free-space propagation over Z by the method the field
// needs, chosen from its spectrum: advance (the Fresnel transfer function)
// where the paraxial model holds, angular_spectrum (the exact transfer
// function) where it does not. The output is byte for byte that of the
// program chosen; with VELMORA_PROPAGATE_TELL=1 the choice is told on
// standard error. The field must be in plane coordinates.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fft/angular_spectrum.h"
#include "fft/fft.h"
#include "fft/propagate.h"
#include "frame/frame.h"
#include "frame/warn.h"
#include "optics/sampling.h"
#include "parallel/threads.h"
#include "stream/field.h"

static void error_print() {
    fputs("\npropagate propagates the field to distance Z [units you use]\n"
          "by the method its spectrum needs",
          stderr);
    fputs("\nUSAGE:  ", stderr);
    fputs("propagate Z, where  Z is the distance to propagate\n\n", stderr);
}

// The spectrum of the field, measured on a copy: the centring signs and
// the forward transform, as the propagators make it.
static Spectrum spectrum_of_field() {
    int N = field.number;
    size_t count = field_points(N);
    double *re = field.real, *im = field.imaginary;
    std::vector<double> cr(count), ci(count);
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            size_t p = (size_t)i * N + j;
            double s = (i + j) % 2 ? -1 : 1;
            cr[p] = re[p] * s;
            ci[p] = im[p] * s;
        }
    field.real = cr.data(), field.imaginary = ci.data();
    fft3(1);
    Spectrum s = measure_spectrum(field);
    field.real = re, field.imaginary = im;
    return s;
}

int main(int argc, char **argv) {
    check_args("propagate", argc, 1, 1, error_print);
    double Z = required_double(argv[1], error_print);
    int threads = thread_count();
    const char *tell_env = getenv("VELMORA_PROPAGATE_TELL");
    bool tell = tell_env && strcmp(tell_env, "1") == 0;

    read_field();
    if (!(field.double1 == 0))
        die("propagate: the field is in spherical coordinates (FIELD.double1 "
            "is not 0): take it to plane coordinates with to_plane first\n");
    fft3_check_dimension();
    if (!std::isfinite(field.size) || field.size == 0)
        die("propagate: the grid size FIELD.size must be finite and not 0\n");
    if (!(field.lambda > 0) || !std::isfinite(field.lambda))
        die("propagate: the wavelength FIELD.lambda must be a finite number "
            "above 0\n");

    // The rule: the exact transfer function where the Fresnel one is off
    // it by more than 1e-3 (rms over the field's spectrum, within the band
    // that the transfer function samples at this distance), the Fresnel one
    // otherwise.
    int N = field.number;
    double L = std::fabs(field.size);
    Spectrum s = spectrum_of_field();
    double kc = Z == 0 ? INFINITY : L * L / (2 * field.lambda * std::fabs(Z));
    double error = s.fresnel_error(Z, field.lambda, std::fmin(kc, 0.75 * N));
    bool exact = error > 1e-3;
    if (tell)
        fprintf(stderr,
                "propagate: %s %g on the grid's own side %g (the Fresnel "
                "transfer function is off the exact one by %.3g rms)\n",
                exact ? "angular_spectrum" : "advance", Z, field.size, error);
    if (exact) {
        angular_spectrum(Z, threads);
    } else {
        PropagationCheck check(Z, "Z");
        advance(Z, threads, {PropagationCheck::look, &check});
        check.report();
    }
    write_field();
    return 0;
}
