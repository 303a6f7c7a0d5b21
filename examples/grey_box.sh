#!/bin/sh
# A square hole with hard and with grey edges: the on-axis intensity.
#
# A plane wave of 1 um through a square hole of side 2 mm, seen on the axis
# at z = 0.1 m (Fresnel number b^2 / (lambda z) = 10 for the half-side
# b = 1 mm). The Fresnel integral of the square gives
#     I / I0 = 4 (C(w)^2 + S(w)^2)^2,   w = b sqrt(2 / (lambda z)),
# with C and S the Fresnel integrals. On grids of 1024 points and steps of
# 19.5, 12.5 and 9.8 um the side is 102.4, 160 and 204.8 steps: box_hole
# keeps the points within 1 mm of the centre, a square of 2.0117, 2.0125
# and 2.0020 mm, while aperture rectangle passes the share of each cell
# inside, a square of 2 mm on every grid; what is left is the sampling of
# the Fresnel zones at the edge (50 um wide there), which a finer step
# takes away.
#
#     sh examples/grey_box.sh [BIN_DIR] [OUT_DIR]
set -eu
. "$(dirname "$0")/common.sh"
require aperture
rm -f "$OUT/grey_box.check"

N=1024 LAMBDA=1e-6 SIDE=0.002 Z=0.1

# The on-axis intensity behind the hole on a grid of side $1: the centre
# point of the profile table. advance warns on the two coarser grids (the
# Fresnel zones at the edge narrower than four steps: what this example
# shows), and for box_hole on the finest (its stair-step edge sends a
# little light to angles where the paraxial model is off by 1.2 % rms);
# the checked case, aperture on the finest grid, draws none. The figures
# being the point here, the warnings are silenced (VELMORA_WARNINGS=0).
centre() {
    wave_source $N "$1" $LAMBDA | $2 | VELMORA_WARNINGS=0 advance $Z |
        dump_profiles "$OUT/grey_box.dat" > /dev/null
    awk -v n=$N 'NR == n / 2 + 1 { printf "%.4f\n", $2 }' "$OUT/grey_box.dat"
}

# The Fresnel integrals by Simpson's rule.
textbook=$(awk -v b=0.001 -v l=$LAMBDA -v z=$Z 'BEGIN {
    w = b * sqrt(2 / (l * z)); m = 20000; h = w / m; c = 0; s = 0
    for (k = 0; k <= m; k++) {
        t = k * h; f = (k == 0 || k == m) ? 1 : (k % 2 ? 4 : 2)
        c += f * cos(3.14159265358979 * t * t / 2); s += f * sin(3.14159265358979 * t * t / 2)
    }
    c *= h / 3; s *= h / 3
    printf "%.4f\n", 4 * (c * c + s * s)^2 }')

: > "$OUT/grey_box_table.dat"
for size in 0.02 0.0128 0.01; do
    step=$(awk -v s=$size -v n=$N 'BEGIN { printf "%.2f", 1e6 * s / n }')
    hard=$(centre $size "box_hole $SIDE")
    grey=$(centre $size "aperture rectangle $SIDE $SIDE")
    printf 'step %s um: box_hole %s, aperture %s (textbook %s)\n' "$step" "$hard" "$grey" "$textbook"
    echo "$step $hard $grey $textbook" >> "$OUT/grey_box_table.dat"
done
check grey_box "on-axis intensity at 0.1 m behind aperture rectangle 0.002 0.002, step 9.77 um" \
    "$grey" "$textbook"
echo "table: $OUT/grey_box_table.dat (step in um, box_hole, aperture, textbook)"
