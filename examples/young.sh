#!/bin/sh
# Young's two slits.
#
# A plane wave of wavelength 1 um is divided in two beams; each passes one
# slit 0.11 mm wide, the slits' centres d = 0.5 mm apart, and the two are
# superposed again. At z = 0.64 m the two waves, whose paths differ by
# x d / z, make fringes of spacing
#     lambda z / d = 1.28 mm
# under the envelope of one slit's diffraction (first zeros at lambda z / w
# = 5.8 mm). The spacing is measured between the outermost dark fringes
# within 3 mm of the axis, each placed by a parabola through its three
# points: the zeros of the fringes stay where they are under the envelope,
# whose slope pulls the bright ones towards the axis.
#
#     sh examples/young.sh [BIN_DIR] [OUT_DIR]
set -eu
. "$(dirname "$0")/common.sh"
rm -f "$OUT/young.check"

N=1024 SIZE=0.0256 LAMBDA=1e-6 W=0.00011 D=0.0005 Z=0.64

# The slits are as long as the grid, so the pattern varies along x only.
wave_source $N $SIZE $LAMBDA | wave_divide "$OUT/beam.fld" |
    box_hole $W $SIZE 0.00025 0 > "$OUT/slit1.fld"
box_hole $W $SIZE -0.00025 0 < "$OUT/beam.fld" |
    wave_merge "$OUT/slit1.fld" |
    advance $Z |
    dump_profiles "$OUT/profiles.dat" |
    dump_picture "$OUT/young.eps" 256 > /dev/null

# x and the intensity along the centre row, in mm.
awk -v n=$N -v size=$SIZE '{ printf "%.6f %s\n", 1e3 * (NR - n / 2 - 1) * size / n, $2 }' \
    "$OUT/profiles.dat" > "$OUT/young_fringes.dat"
spacing=$(awk '
    { x[NR] = $1; v[NR] = $2 }
    END {
        for (k = 2; k < NR; k++)
            if (x[k] > -3 && x[k] < 3 && v[k] < v[k - 1] && v[k] <= v[k + 1]) {
                # Vertex of the parabola through the three points.
                h = x[k + 1] - x[k]
                p = x[k] + h * (v[k - 1] - v[k + 1]) / (2 * (v[k - 1] - 2 * v[k] + v[k + 1]))
                if (count++ == 0) first = p
                last = p
            }
        printf "%.5f\n", (last - first) / (count - 1) }' "$OUT/young_fringes.dat")
check young "fringe spacing (mm)" "$spacing" \
    "$(awk -v l=$LAMBDA -v z=$Z -v d=$D 'BEGIN { printf "%.5f", 1e3 * l * z / d }')"

plot "$OUT/young.png" <<GNUPLOT
set title "Two slits 0.11 mm wide, 0.5 mm apart, at 0.64 m; wavelength 1 um"
set xlabel "x (mm)"
set ylabel "intensity / incident intensity"
set samples 2000
set key top right
sinc(u) = u == 0 ? 1 : sin(u) / u
# The envelope of one slit, five grid points (0.125 mm) of amplitude 1/sqrt(2).
env(x) = 2 * 0.5 * (0.125e-3 / sqrt($LAMBDA * $Z))**2 * sinc(pi * 0.125 * x / ($LAMBDA * $Z * 1e6))**2
plot [-8:8] "$OUT/young_fringes.dat" with lines lw 2 title "wave\\\\_divide, box\\\\_hole, wave\\\\_merge, advance", \
     2 * env(x) with lines dt 2 title "twice the single-slit envelope"
GNUPLOT
eps_to_png "$OUT/young.eps" "$OUT/young_picture.png"
echo "table: $OUT/young_fringes.dat (x in mm, intensity)"
