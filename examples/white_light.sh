#!/bin/sh
# A white-light focal spot: the sum of the intensities of seven colours.
#
# A plane wave fills a pupil of radius a = 2 mm (aperture circle, grey
# edges) and a lens of focal length F = 1 m brings it to its focus
# (thin_lens F | advance F), for seven wavelengths from 450 to 750 nm, one
# GNU parallel job each. The lens and the propagation keep the grid, so
# one pupil grid gives all seven spots on one physical focal pitch, and
# power_merge adds their intensities. Each spot is an Airy pattern whose
# encircled energy within the radius r is
#     EE(r) = 1 - J0(v)^2 - J1(v)^2,   v = 2 pi a r / (lambda F),
# so the blue spot holds more of its power within r than the red one; the
# colours carry the same power, so the white spot's encircled energy is
# their mean, and lies between those of 450 and 750 nm.
#
#     sh examples/white_light.sh [BIN_DIR] [OUT_DIR]
set -eu
. "$(dirname "$0")/common.sh"
require aperture power_merge thin_lens parallel
rm -f "$OUT/white_light.check"

N=1024 SIZE=0.016 A=0.002 F=1
R0=0.000183  # the first dark ring at 600 nm: 0.61 lambda F / a
COLOURS="450 500 550 600 650 700 750"

# The encircled energy of a field within R0: the power that a hole of
# radius R0 passes over the whole power.
ee() {
    whole=$(field_info < "$1" | awk '$1 == "power:" { print $2 }')
    inner=$(aperture circle $R0 < "$1" | field_info | awk '$1 == "power:" { print $2 }')
    awk -v i="$inner" -v w="$whole" 'BEGIN { printf "%.5f\n", i / w }'
}

# One colour per job, each on one thread; the focal spot and its profile.
# F = 1 m is 2 to 3 times advance's limit size^2/(lambda N) here, and
# advance warns that 0.11 % (450 nm) to 0.24 % (700 nm) of the power, the
# halo of the pupil's edge, lands round the border. The focal spot does not
# see it: on a grid of twice the side at the same step, which holds the
# halo, the encircled energy at 700 nm is the same, 0.832865, to the six
# digits printed. So the warning is silenced (VELMORA_WARNINGS=0).
job='export VELMORA_THREADS=1 VELMORA_WARNINGS=0 LC_ALL=C
wave_source '$N' '$SIZE' {}e-9 | aperture circle '$A' | thin_lens '$F' |
    advance '$F' | dump_profiles "'$OUT'/white_{}.dat" > "'$OUT'/white_{}.fld"'
parallel --halt now,fail=1 "$job" ::: $COLOURS

# The incoherent sum, colour after colour.
cp "$OUT/white_450.fld" "$OUT/white_sum.fld"
for c in $COLOURS; do
    [ "$c" = 450 ] && continue
    power_merge "$OUT/white_$c.fld" < "$OUT/white_sum.fld" > "$OUT/white_next.fld"
    mv "$OUT/white_next.fld" "$OUT/white_sum.fld"
done
dump_profiles "$OUT/white_sum.dat" < "$OUT/white_sum.fld" |
    dump_picture "$OUT/white_light.eps" 256 0.5 > /dev/null

# Airy's encircled energy, the Bessel functions by their power series.
airy() {
    awk -v lam="$1e-9" -v a=$A -v r=$R0 -v f=$F 'BEGIN {
        v = 2 * 3.14159265358979 * a * r / (lam * f)
        j0 = 0; j1 = 0; t0 = 1; t1 = v / 2
        for (k = 0; k < 60; k++) {
            j0 += t0; j1 += t1
            t0 *= -(v / 2)^2 / ((k + 1) * (k + 1)); t1 *= -(v / 2)^2 / ((k + 1) * (k + 2))
        }
        printf "%.5f\n", 1 - j0 * j0 - j1 * j1 }'
}

sum=0
for c in $COLOURS; do
    e=$(ee "$OUT/white_$c.fld")
    sum=$(awk -v s="$sum" -v e="$e" 'BEGIN { print s + e }')
    eval "ee_$c=$e"
done
blue=$(airy 450) red=$(airy 750)
check white_light "encircled energy within 0.183 mm at 450 nm" "$ee_450" "$blue"
check white_light "encircled energy within 0.183 mm at 750 nm" "$ee_750" "$red"
white=$(ee "$OUT/white_sum.fld")
check white_light "white-light encircled energy within 0.183 mm" "$white" \
    "$(awk -v s="$sum" 'BEGIN { printf "%.5f", s / 7 }')"
if awk -v w="$white" -v b="$ee_450" -v r="$ee_750" 'BEGIN { exit !(r < w && w < b) }'; then
    echo "the white-light encircled energy lies between those of 750 nm ($ee_750) and 450 nm ($ee_450)"
else
    echo "FAILED: the white-light encircled energy $white is not between $ee_750 and $ee_450"
    exit 1
fi

# The profiles along x, in mm, each over the whole power of its spot.
for c in $COLOURS sum; do
    awk -v n=$N -v size=$SIZE '{ printf "%.5f %s\n", 1e3 * (NR - n / 2 - 1) * size / n, $2 }' \
        "$OUT/white_$c.dat" > "$OUT/white_${c}_mm.dat"
done
plot "$OUT/white_light.png" <<GNUPLOT
set title "Focal spots of a pupil of radius 2 mm, F = 1 m: seven colours and their sum"
set xlabel "x (mm)"
set ylabel "intensity (plane wave of intensity 1 in the pupil)"
set key top right
plot [-0.6:0.6] "$OUT/white_450_mm.dat" with lines lc rgb "blue" title "450 nm", \
     "$OUT/white_550_mm.dat" with lines lc rgb "dark-green" title "550 nm", \
     "$OUT/white_650_mm.dat" with lines lc rgb "orange" title "650 nm", \
     "$OUT/white_750_mm.dat" with lines lc rgb "red" title "750 nm", \
     "$OUT/white_sum_mm.dat" using 1:(\$2 / 7) with lines lw 3 lc rgb "black" title "power\\\\_merge of all seven, over 7"
GNUPLOT
eps_to_png "$OUT/white_light.eps" "$OUT/white_light_picture.png"
rm -f "$OUT"/white_*.fld
echo "tables: $OUT/white_*_mm.dat (x in mm, intensity)"
