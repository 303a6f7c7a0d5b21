// propagate Z: free-space propagation over Z by the method the field
// needs, chosen from its spectrum: angular_spectrum (the exact transfer
// function) where the paraxial model does not hold, far_advance (onto a
// grid that grows with the beam, spherical coordinates out) where advance's
// light would land round the border, advance (the Fresnel transfer
// function) otherwise. The output is byte for byte that of the program
// chosen; with VELMORA_PROPAGATE_TELL=1 the choice is told on standard
// error. The field must be in plane coordinates.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fft/angular_spectrum.h"
#include "fft/fft.h"
#include "fft/propagate.h"
#include "fft/scaled_fresnel.h"
#include "frame/frame.h"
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

// What --help prints (the frame adds the exit status and the manual page).
static const char help[] =
    "propagate Z\n"
    "Propagates the field over the distance Z through free space by the\n"
    "method its spectrum needs: angular_spectrum where the paraxial model\n"
    "does not hold, far_advance (a grid that grows with the beam, spherical\n"
    "coordinates out) where advance's light would land round the border,\n"
    "advance otherwise; the output is that program's, byte for byte\n"
    "(VELMORA_PROPAGATE_TELL=1 tells the choice).\n"
    "\n"
    "  Z      distance to propagate (length)\n"
    "\n"
    "Lengths are in the unit of the field's side and wavelength.\n"
    "Reads a field in plane coordinates on standard input and writes it on\n"
    "standard output.\n";

// The spectrum of the field, measured on a copy: the centring signs and
// the forward transform, as the propagators make it. False without the
// memory for the copy.
static bool spectrum_of_field(Spectrum *out) {
    int N = field.number;
    size_t count = field_points(N);
    double *re = field.real, *im = field.imaginary;
    double *cr = new (std::nothrow) double[count];
    double *ci = new (std::nothrow) double[count];
    if (!cr || !ci) {
        delete[] cr;
        delete[] ci;
        return false;
    }
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            size_t p = (size_t)i * N + j;
            double s = (i + j) % 2 ? -1 : 1;
            cr[p] = re[p] * s;
            ci[p] = im[p] * s;
        }
    field.real = cr, field.imaginary = ci;
    fft3(1);
    *out = measure_spectrum(field);
    field.real = re, field.imaginary = im;
    delete[] cr;
    delete[] ci;
    return true;
}

// Whether far_advance Z (without a side) takes this field: a distance
// whose range of scaled grids is a number (a plane field passes no focus).
static bool far_advance_open(double Z) {
    if (Z == 0) return false;
    ScaledRange range = scaled_fresnel_range(Z);
    return std::isfinite(range.lo) && std::isfinite(range.hi) && range.hi > 0;
}

int main(int argc, char **argv) {
    check_args("propagate", argc, 1, 1, error_print, help);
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
    // that the transfer function samples at this distance); else the grid
    // that grows with the beam where advance would alias (the light beyond
    // that band lands round the border: the rule of advance's warning);
    // else advance. Without the memory to measure, advance.
    int N = field.number;
    double L = std::fabs(field.size), side = field.size;
    Spectrum s;
    bool measured = spectrum_of_field(&s);
    double kc = Z == 0 ? INFINITY : L * L / (2 * field.lambda * std::fabs(Z));
    double error = measured ? s.fresnel_error(Z, field.lambda, std::fmin(kc, 0.75 * N)) : 0;
    double aliased = 0;
    bool exact = error > 1e-3;
    bool far = measured && !exact && advance_aliases(s, Z, field.lambda, &aliased);
    if (exact) {
        if (tell)
            fprintf(stderr,
                    "propagate: angular_spectrum %g on the grid's own side %g "
                    "(the Fresnel transfer function is off the exact one by "
                    "%.3g rms)\n",
                    Z, side, error);
        angular_spectrum(Z, idle_thread_count());
    } else if (far && far_advance_open(Z)) {
        // The route of far_advance Z, byte for byte.
        FarRoute route = far_route(Z, 0);
        if (tell)
            fprintf(stderr,
                    "propagate: far_advance %g onto the side %g (%.3g%% of the "
                    "power would land round the border of the side %g in "
                    "advance)\n",
                    Z, route.side, 100 * aliased, side);
        far_propagate(Z, route, threads);
    } else {
        if (tell)
            fprintf(stderr,
                    "propagate: advance %g on the grid's own side %g (the "
                    "Fresnel transfer function is off the exact one by %.3g "
                    "rms)\n",
                    Z, side, error);
        PropagationCheck check(Z, "Z");
        advance(Z, idle_thread_count(),
                {PropagationCheck::look, &check});
        check.report();
    }
    write_field();
    return 0;
}
