#!/bin/sh
# A Gaussian beam carried to the far field.
#
# A collimated beam of waist radius W0 = 1 mm (intensity 1/e^2 radius) at
# lambda = 1 um, sampled on a grid of 1 cm, is carried by far_advance from
# 10 m to 1 km, on the grid the program chooses (the Fraunhofer pitch
# lambda z / size: 25.6 m at 1 km). With the Rayleigh range zR = pi W0^2 / lambda = 3.14 m the
# q-parameter q = z + i zR gives
#     W(z) = W0 sqrt(1 + (z/zR)^2),   R(z) = z (1 + (zR/z)^2).
# The radius is taken from the second moment of the intensity along the
# centre row (W = 2 sigma); the radius of curvature from a parabola fitted
# to the phase along the row (weighted by the intensity), plus the
# curvature the grid's coordinate system carries (double1: the field U is
# the stored values times exp(-i pi r^2 double1 / lambda)).
#
#     sh examples/far_field.sh [BIN_DIR] [OUT_DIR]
set -eu
. "$(dirname "$0")/common.sh"
require far_advance
rm -f "$OUT/far_field.check"

N=256 SIZE=0.01 LAMBDA=1e-6 W0=0.001
wave_source $N $SIZE $LAMBDA $W0 > "$OUT/beam.fld"

# double1 is the 8-byte number at offset 32 of the header.
header_double() { od -An -tf8 -j "$2" -N 8 "$1" | tr -d ' '; }

: > "$OUT/far_radius.dat"
for z in 10 20 50 100 200 500 1000; do
    far_advance "$z" < "$OUT/beam.fld" > "$OUT/far.fld"
    side=$(header_double "$OUT/far.fld" 4)
    curvature=$(header_double "$OUT/far.fld" 32)
    dump_profiles "$OUT/profiles.dat" < "$OUT/far.fld" > /dev/null
    # Row k of the profiles holds the grid point x = (k - N/2 - 1) side/N.
    awk -v z="$z" -v n=$N -v side="$side" -v d1="$curvature" -v lambda=$LAMBDA '
        { k = NR; x[k] = (k - n / 2 - 1) * side / n; I[k] = $2; ph[k] = $4
          if (I[k] > peak) peak = I[k] }
        function add(k) { if (I[k] < 1e-6 * peak) return 0
            p = ph[k] + 2 * pi * int((last - ph[k]) / (2 * pi) + (last > ph[k] ? 0.5 : -0.5))
            last = p; u = x[k] ^ 2
            m0 += I[k]; m1 += I[k] * u; m2 += I[k] * u * u
            v0 += I[k] * p; v1 += I[k] * p * u; return 1 }
        END {
            pi = 3.14159265358979; c = n / 2 + 1
            for (k = 1; k <= n; k++) { s += I[k]; sxx += I[k] * x[k] ^ 2 }
            last = ph[c]; for (k = c; k <= n && add(k); k++) ;
            last = ph[c]; for (k = c - 1; k >= 1 && add(k); k--) ;
            b = (m0 * v1 - m1 * v0) / (m0 * m2 - m1 * m1)
            printf "%s %.10e %.10e\n", z, 2 * sqrt(sxx / s), 1 / (b * lambda / pi - d1) }' \
        "$OUT/profiles.dat" >> "$OUT/far_radius.dat"
done

# The same distances with advance on the grid of 1 cm, which the beam
# outgrows at a few metres: the light wraps around the grid. advance says
# so at every distance (the light beyond its sampled band, the border's
# share growing); showing that failure is the point here, so its warnings
# are silenced (VELMORA_WARNINGS=0).
: > "$OUT/advance_radius.dat"
for z in 10 20 50 100 200 500 1000; do
    VELMORA_WARNINGS=0 advance "$z" < "$OUT/beam.fld" | dump_profiles "$OUT/profiles.dat" > /dev/null
    awk -v z="$z" -v n=$N -v size=$SIZE '
        { x = (NR - n / 2 - 1) * size / n; s += $2; sxx += x * x * $2 }
        END { printf "%s %.10e\n", z, 2 * sqrt(sxx / s) }' \
        "$OUT/profiles.dat" >> "$OUT/advance_radius.dat"
done

awk -v lambda=$LAMBDA -v w0=$W0 '
    $1 == 1000 { zr = 3.14159265358979 * w0^2 / lambda
                 printf "%s %.9e %s %.9e\n", $2, w0 * sqrt(1 + ($1 / zr)^2),
                        $3, $1 * (1 + (zr / $1)^2) }' \
    "$OUT/far_radius.dat" > "$OUT/far_1km.dat"
read -r w w_q r r_q < "$OUT/far_1km.dat"
check far_field "beam radius at 1 km (m)" "$w" "$w_q"
check far_field "radius of curvature at 1 km (m)" "$r" "$r_q"

plot "$OUT/far_field.png" <<GNUPLOT
set title "Gaussian beam, W0 = 1 mm, lambda = 1 um, from a 1 cm grid" noenhanced
set xlabel "distance z (m)"
set ylabel "beam radius W (m)"
set logscale xy
set samples 400
set key top left
zr = pi * $W0**2 / $LAMBDA
W(z) = $W0 * sqrt(1 + (z / zr)**2)
plot [5:2000] W(x) title "Gaussian optics (q parameter)", \
     "$OUT/far_radius.dat" using 1:2 with points pt 7 title 'far\_advance Z', \
     "$OUT/advance_radius.dat" using 1:2 with points pt 6 title 'advance Z (the 1 cm grid)'
GNUPLOT
echo "table: $OUT/far_radius.dat (distance, beam radius, radius of curvature)"
