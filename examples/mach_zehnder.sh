#!/bin/sh
# A Mach-Zehnder interferometer of two lossless beam splitters.
#
# A Gaussian beam of 1 um is split in two by beam_splitter 0.5 (its second
# input a field of zeros), one arm is tilted by zernike 1 1 R T (a phase of
# 2 pi T 2 x / R), and a second beam_splitter 0.5 brings the arms together.
# Each splitter keeps the power of every point, so the two output ports
# carry the input's power between them at every tilt; the first port holds
#     |E|^2 sin^2(phi / 2),   phi = 4 pi T x / R,
# fringes whose zeros lie R / (2 T) apart wherever the envelope is.
#
#     sh examples/mach_zehnder.sh [BIN_DIR] [OUT_DIR]
set -eu
. "$(dirname "$0")/common.sh"
require beam_splitter zernike
rm -f "$OUT/mach_zehnder.check"

N=256 SIZE=0.01 LAMBDA=1e-6 W=0.002
R=0.0071  # beyond the grid's corners, so the tilt covers every point
wave_source $N $SIZE $LAMBDA $W > "$OUT/mz_in.fld"
absorber 0 < "$OUT/mz_in.fld" > "$OUT/mz_dark.fld"
beam_splitter 0.5 "$OUT/mz_dark.fld" "$OUT/mz_arm2.fld" < "$OUT/mz_in.fld" > "$OUT/mz_arm1.fld"

power() { field_info < "$1" | awk '$1 == "power:" { print $2 }'; }
p_in=$(power "$OUT/mz_in.fld")

for T in 0 0.3 1 2.5 7.1; do
    zernike 1 1 $R $T < "$OUT/mz_arm2.fld" > "$OUT/mz_tilted.fld"
    beam_splitter 0.5 "$OUT/mz_tilted.fld" "$OUT/mz_port2.fld" < "$OUT/mz_arm1.fld" > "$OUT/mz_port1.fld"
    ratio=$(awk -v a="$(power "$OUT/mz_port1.fld")" -v b="$(power "$OUT/mz_port2.fld")" \
        -v p="$p_in" 'BEGIN { printf "%.6f\n", (a + b) / p }')
    check mach_zehnder "output power over input power at a tilt of $T waves" "$ratio" 1.000000
done

# The fringes of the last tilt along the centre row: the spacing of the
# zeros within 2 mm of the axis, each placed by a parabola through its
# three points.
dump_profiles "$OUT/mz_port1.dat" < "$OUT/mz_port1.fld" > /dev/null
dump_profiles "$OUT/mz_port2.dat" < "$OUT/mz_port2.fld" > /dev/null
dump_profiles "$OUT/mz_input.dat" < "$OUT/mz_in.fld" > /dev/null
paste "$OUT/mz_port1.dat" "$OUT/mz_port2.dat" "$OUT/mz_input.dat" |
    awk -v n=$N -v size=$SIZE '{ printf "%.6f %s %s %s\n", 1e3 * (NR - n / 2 - 1) * size / n, $2, $7, $12 }' \
    > "$OUT/mz_fringes.dat"
spacing=$(awk '
    { x[NR] = $1; v[NR] = $2 }
    END {
        for (k = 2; k < NR; k++)
            if (x[k] > -2 && x[k] < 2 && v[k] < v[k - 1] && v[k] <= v[k + 1]) {
                h = x[k + 1] - x[k]
                p = x[k] + h * (v[k - 1] - v[k + 1]) / (2 * (v[k - 1] - 2 * v[k] + v[k + 1]))
                if (count++ == 0) first = p
                last = p
            }
        printf "%.5f\n", (last - first) / (count - 1) }' "$OUT/mz_fringes.dat")
check mach_zehnder "fringe spacing at a tilt of $T waves (mm)" "$spacing" \
    "$(awk -v r=$R -v t=$T 'BEGIN { printf "%.5f", 1e3 * r / (2 * t) }')"

plot "$OUT/mach_zehnder.png" <<GNUPLOT
set title "Mach-Zehnder of two beam\\\\_splitter 0.5, one arm tilted by $T waves over R = 7.1 mm"
set xlabel "x (mm)"
set ylabel "intensity along the centre row"
set key top right
plot [-5:5] "$OUT/mz_fringes.dat" using 1:2 with lines lw 2 title "first port", \
     "" using 1:3 with lines lw 2 title "second port", \
     "" using 1:(\$2 + \$3) with lines lw 3 lc rgb "black" title "sum of the ports", \
     "" using 1:4 with points pt 7 ps 0.4 lc rgb "gray40" title "input"
GNUPLOT
rm -f "$OUT"/mz_*.fld
echo "table: $OUT/mz_fringes.dat (x in mm, first port, second port, input)"
