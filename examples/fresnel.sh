#!/bin/sh
# Fresnel diffraction behind a circular aperture.
#
# A plane wave of wavelength 1 um on a grid of 2 cm and 1024 points passes
# a hole of radius a = 1 mm (51 grid steps). On the axis, at the distance
# z, the intensity is
#     4 sin^2(pi a^2 / (2 lambda z))
# times the incident one: bright where the Fresnel number a^2/(lambda z) is
# odd, dark where it is even. The distances stay below size^2/(lambda N) =
# 0.39 m, where the propagation is sampled without aliasing, and at or
# above 0.16 m (Fresnel number 6.25), where the Fresnel zones at the hole's
# edge are at least four grid steps wide, so that advance draws them
# without a warning. What remains of the difference, up to 0.04, is the
# hole as the grid draws it: its 8245 points hold a disk of radius 1.0006 a,
# and the closed form with that radius is met within 0.005.
#
#     sh examples/fresnel.sh [BIN_DIR] [OUT_DIR]
set -eu
. "$(dirname "$0")/common.sh"
rm -f "$OUT/fresnel.check"

wave_source 1024 0.02 1e-6 | round_hole 0.001 > "$OUT/aperture.fld"

# One distance after the other; the centre row of the profiles (grid point
# 513 of 1024) holds the axis.
: > "$OUT/fresnel_axis.dat"
for z in 0.16 0.17 0.18 0.19 0.20 0.21 0.22 0.23 0.24 0.25 \
         0.26 0.28 0.30 0.32 0.33 0.34 0.36 0.38 0.39; do
    advance "$z" < "$OUT/aperture.fld" |
        dump_profiles "$OUT/profiles.dat" > /dev/null
    awk -v z="$z" 'NR == 513 {
            printf "%s %.4f %.4f\n", z, $2,
                   4 * sin(3.14159265358979 * 1e-6 / (2 * 1e-6 * z))^2 }' \
        "$OUT/profiles.dat" >> "$OUT/fresnel_axis.dat"
done
while read -r z measured closed; do
    check fresnel "on-axis intensity at z = $z m" "$measured" "$closed"
done < "$OUT/fresnel_axis.dat"

# The spot at z = 0.33 m (Fresnel number 3: a bright centre in rings), on
# the README's grid of 1 cm and 256 points, which shows it larger: there
# the zones at the edge are four steps wide from 0.31 m on.
wave_source 256 0.01 1e-6 | round_hole 0.001 | advance 0.33 |
    dump_profiles "$OUT/profiles.dat" |
    dump_power "$OUT/intensity.dat" 128 |
    dump_picture "$OUT/spot.eps" 256 |
    Peakmeter y > /dev/null
eps_to_png "$OUT/spot.eps" "$OUT/spot.png"

plot "$OUT/fresnel.png" <<GNUPLOT
set title "On-axis intensity behind a hole of radius 1 mm, wavelength 1 um"
set xlabel "distance z behind the hole (m)"
set ylabel "intensity / incident intensity"
set yrange [0:4.5]
set samples 1000
set key bottom right
plot [0.155:0.395] 4*sin(pi*1e-6/(2*1e-6*x))**2 title "4 sin^2(pi a^2/(2 lambda z))", \
     "$OUT/fresnel_axis.dat" using 1:2 with points pt 7 title "advance"
GNUPLOT
echo "tables for gnuplot: $OUT/fresnel_axis.dat, $OUT/intensity.dat (splot), $OUT/profiles.dat (plot)"
