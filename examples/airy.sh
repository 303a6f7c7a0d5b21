#!/bin/sh
# The Airy pattern: the focal spot of a circular pupil.
#
# A plane wave of wavelength 500 nm fills a pupil of diameter D = 4 mm; a
# lens of focal length F = 0.5 m brings it to its focus, where focal_plane
# samples it 8 times per lambda F / D = 62.5 um. The intensity is
#     I(r) = I0 (2 J1(v) / v)^2,  v = pi D r / (lambda F),
# with its first zero at r = 1.2197 lambda F / D (the first zero of J1,
# 3.8317, over pi), and the power inside that ring is
#     1 - J0(3.8317)^2 - J1(3.8317)^2 = 0.8378
# of the whole. The zero is placed on the amplitude along the centre row,
# the square root of the intensity with its sign, which changes at the zero
# (the phase jumps by pi there): the root of the parabola through the three
# points around the first minimum. The power inside the ring is summed over
# the points of the focal grid within it, over the power of the pupil.
#
# The same focus through thin_lens F | advance F lies on the pupil's own
# grid, 3.2 points per lambda F / D (F is 1.28 times the shortest focal
# length that grid draws): shown beside it, not checked.
#
#     sh examples/airy.sh [BIN_DIR] [OUT_DIR]
set -eu
. "$(dirname "$0")/common.sh"
require focal_plane
rm -f "$OUT/airy.check"

N=512 SIZE=0.01 LAMBDA=5e-7 D=0.004 F=0.5 M=128
UNIT=$(awk -v l=$LAMBDA -v f=$F -v d=$D 'BEGIN { printf "%.17g", l * f / d }')
PITCH=$(awk -v u="$UNIT" 'BEGIN { printf "%.17g", u / 8 }')

wave_source $N $SIZE $LAMBDA | round_hole $(awk -v d=$D 'BEGIN { print d / 2 }') \
    > "$OUT/airy_pupil.fld"
pupil_power=$(field_info < "$OUT/airy_pupil.fld" | awk '$1 == "power:" { print $2 }')
focal_plane $F "$PITCH" $M < "$OUT/airy_pupil.fld" |
    dump_profiles "$OUT/airy_profiles.dat" |
    dump_power "$OUT/airy_power.dat" $M |
    dump_picture "$OUT/airy.eps" 256 6 > /dev/null
# advance warns here that 0.16 % of the power, the halo of the pupil's
# hard edge, lands round the border (F is beyond its limit size^2/(lambda
# N)); the spot does not see it (its peak 2525.94 against 2525.82 on a grid
# of twice the side at the same step, which holds the halo), so the warning
# is silenced (VELMORA_WARNINGS=0).
thin_lens $F < "$OUT/airy_pupil.fld" | VELMORA_WARNINGS=0 advance $F |
    dump_profiles "$OUT/airy_lens_profiles.dat" > /dev/null

# r in units of lambda F / D and I / I0 along the centre row, from the
# centre outwards.
radial() {
    awk -v n="$2" -v step="$3" -v u="$UNIT" '
        NR == n / 2 + 1 { i0 = $2 }
        { x[NR] = (NR - n / 2 - 1) * step / u; v[NR] = $2 }
        END { for (k = n / 2 + 1; k <= n; k++) printf "%.6f %.8e\n", x[k], v[k] / i0 }' "$1"
}
radial "$OUT/airy_profiles.dat" $M "$PITCH" > "$OUT/airy_radial.dat"
radial "$OUT/airy_lens_profiles.dat" $N "$(awk -v s=$SIZE -v n=$N 'BEGIN { printf "%.17g", s / n }')" \
    > "$OUT/airy_lens_radial.dat"

# The first zero: around the first minimum k, the amplitudes sqrt(I) with
# the sign that flips on the side of the smaller neighbour, and the root
# of the parabola through them that lies between the sign change.
first_zero() {
    awk '{ x[NR] = $1; v[NR] = $2 }
        END {
            for (k = 2; k < NR; k++)
                if (v[k] < v[k - 1] && v[k] <= v[k + 1]) {
                    a = sqrt(v[k - 1]); b = sqrt(v[k]); c = -sqrt(v[k + 1])
                    if (v[k - 1] < v[k + 1]) b = -b
                    # a t^2 + b t + c through t = -1, 0, 1.
                    q = (a + c) / 2 - b; l = (c - a) / 2
                    t = q == 0 ? -b / l : (-l - sqrt(l * l - 4 * q * b)) / (2 * q)
                    if (t < -1 || t > 1) t = (-l + sqrt(l * l - 4 * q * b)) / (2 * q)
                    printf "%.4f\n", x[k] + t * (x[k + 1] - x[k])
                    exit
                }
        }' "$1"
}
zero=$(first_zero "$OUT/airy_radial.dat")
lens_zero=$(first_zero "$OUT/airy_lens_radial.dat")
check airy "first zero (lambda F / D)" "$zero" 1.2197
printf 'first zero from thin_lens | advance on the pupil grid (lambda F / D): %s (not checked)\n' "$lens_zero"

# The table of dump_power holds the M x M intensities, a row per block.
ee=$(awk -v m=$M -v p="$PITCH" -v u="$UNIT" -v z="$zero" -v total="$pupil_power" '
    NF == 1 { k = n++; i = int(k / m); j = k % m
              x = (j - m / 2) * p / u; y = (i - m / 2) * p / u
              if (x * x + y * y < z * z) s += $1 }
    END { printf "%.4f\n", s * p * p / total }' "$OUT/airy_power.dat")
check airy "power inside the first zero" "$ee" 0.8378

eps_to_png "$OUT/airy.eps" "$OUT/airy_spot.png"
plot "$OUT/airy.png" <<GNUPLOT
set title "Focal spot of a 4 mm pupil, F = 0.5 m, 500 nm"
set xlabel "r / (lambda F / D)"
set ylabel "I / I0"
set logscale y
set yrange [1e-5:1.2]
set samples 800
set key top right
psf(x) = x == 0 ? 1 : (2 * besj1(pi * x) / (pi * x))**2
plot [0:7.9] psf(x) title "(2 J1(v) / v)^2", \
     "$OUT/airy_radial.dat" with points pt 7 ps 0.6 title 'focal\_plane, 8 points per lambda F / D', \
     "$OUT/airy_lens_radial.dat" with points pt 4 title 'thin\_lens | advance, 3.2 points per lambda F / D'
GNUPLOT
echo "tables: $OUT/airy_radial.dat (r, I / I0), $OUT/airy_lens_radial.dat"
