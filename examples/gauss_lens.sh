#!/bin/sh
# A Gaussian beam through a thin lens.
#
# A collimated beam of waist radius W0 = 1 mm (intensity 1/e^2 radius) at
# the wavelength lambda = 1 um meets a lens of focal length F = 0.5 m. With
# the Rayleigh range zR = pi W0^2 / lambda, the beam parameter after the lens
# is 1/q = 1/(i zR) - 1/F, so the new waist lies at
#     d  = F / (1 + (F/zR)^2)                     before the focal plane,
#     W' = (lambda F / (pi W0)) / sqrt(1 + (F/zR)^2).
# The beam radius is taken from the second moment of the intensity along
# the centre row (W = 2 sigma) at distances around the focus; W^2 is a
# parabola in z, whose vertex gives the waist's position and radius.
#
#     sh examples/gauss_lens.sh [BIN_DIR] [OUT_DIR]
set -eu
. "$(dirname "$0")/common.sh"
require thin_lens
rm -f "$OUT/gauss_lens.check"

N=512 SIZE=0.008 LAMBDA=1e-6 W0=0.001 F=0.5
wave_source $N $SIZE $LAMBDA $W0 | thin_lens $F > "$OUT/lensed.fld"

: > "$OUT/gauss_radius.dat"
for z in 0.44 0.45 0.46 0.47 0.48 0.49 0.50 0.51 0.52 0.53 0.54; do
    advance "$z" < "$OUT/lensed.fld" |
        dump_profiles "$OUT/profiles.dat" > /dev/null
    # Row k of the profiles holds the grid point at x = (k - N/2 - 1) size/N.
    awk -v z="$z" -v n=$N -v size=$SIZE '
        { x = (NR - n / 2 - 1) * size / n; s += $2; sx += x * $2; sxx += x * x * $2 }
        END { c = sx / s; printf "%s %.6e\n", z, 2 * sqrt(sxx / s - c * c) }' \
        "$OUT/profiles.dat" >> "$OUT/gauss_radius.dat"
done

# Least squares of W^2 = a z^2 + b z + c, and the textbook waist.
awk -v lambda=$LAMBDA -v w0=$W0 -v f=$F '
    { z = $1; y = $2 * $2; n++
      s1 += z; s2 += z^2; s3 += z^3; s4 += z^4; t0 += y; t1 += y * z; t2 += y * z^2 }
    function det(a, b, c, d, e, f, g, h, i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g) }
    END {
        D = det(s4, s3, s2, s3, s2, s1, s2, s1, n)
        a = det(t2, s3, s2, t1, s2, s1, t0, s1, n) / D
        b = det(s4, t2, s2, s3, t1, s1, s2, t0, n) / D
        c = det(s4, s3, t2, s3, s2, t1, s2, s1, t0) / D
        zr = 3.14159265358979 * w0^2 / lambda; g = 1 + (f / zr)^2
        printf "%.6f %.6f %.5e %.5e\n", -b / (2 * a), f / g,
               sqrt(c - b * b / (4 * a)), lambda * f / (3.14159265358979 * w0) / sqrt(g) }' \
    "$OUT/gauss_radius.dat" > "$OUT/gauss_waist.dat"
read -r d d_q w w_q < "$OUT/gauss_waist.dat"
check gauss_lens "waist position behind the lens (m)" "$d" "$d_q"
check gauss_lens "waist radius (m)" "$w" "$w_q"

plot "$OUT/gauss_lens.png" <<GNUPLOT
set title "Gaussian beam, W0 = 1 mm, lambda = 1 um, behind a lens of F = 0.5 m"
set xlabel "distance z behind the lens (m)"
set ylabel "beam radius W (um)"
set samples 400
zr = pi * $W0**2 / $LAMBDA
g = 1 + ($F / zr)**2
w1 = $LAMBDA * $F / (pi * $W0) / sqrt(g)
z1 = pi * w1**2 / $LAMBDA
W(z) = 1e6 * w1 * sqrt(1 + ((z - $F / g) / z1)**2)
set key top center
plot [0.435:0.545] W(x) title "Gaussian optics (q parameter)", \
     "$OUT/gauss_radius.dat" using 1:(\$2 * 1e6) with points pt 7 title 'thin\_lens | advance'
GNUPLOT
echo "table: $OUT/gauss_radius.dat (distance, beam radius)"
