#!/bin/sh
# The Talbot effect.
#
# A plane wave of wavelength 632.8 nm passes a grating of period d = 0.125
# mm whose amplitude transmission is (1 + cos(2 pi x / d)) / 2, made with
# power_mask from a table of its intensity transmission. Behind it the light re-images the grating at the Talbot distance
#     z_T = 2 d^2 / lambda = 49.38 mm,
# and at z_T / 2 with a shift of half a period. The part of the intensity
# along the centre row that varies as cos(2 pi x / d), relative to the
# same part just behind the grating, goes as cos(2 pi z / z_T); it is taken
# every 0.5 mm, and the revival is the vertex of the parabola through the
# largest value near z_T and its two neighbours.
#
#     sh examples/talbot.sh [BIN_DIR] [OUT_DIR]
set -eu
. "$(dirname "$0")/common.sh"
rm -f "$OUT/talbot.check"

N=256 SIZE=0.001 LAMBDA=6.328e-7 PERIOD=32   # grid points per period

# The grating: lines along y, a value for each grid point, row after row.
awk -v n=$N -v p=$PERIOD 'BEGIN {
        for (i = 1; i <= n; i++) {
            for (j = 1; j <= n; j++)
                printf "%.17e\n", ((1 + cos(2 * 3.14159265358979 * (j - 1) / p)) / 2)^2
            print ""
        } }' > "$OUT/grating.dat"
wave_source $N $SIZE $LAMBDA | power_mask "$OUT/grating.dat" > "$OUT/grating.fld"

# The intensity along the centre row at each distance: the Talbot carpet.
: > "$OUT/talbot_carpet.dat"
: > "$OUT/talbot_period.dat"
for z in 0 $(awk 'BEGIN { for (k = 1; k <= 120; k++) printf "%.4f\n", k * 0.0005 }'); do
    if [ "$z" = 0 ]; then
        cat "$OUT/grating.fld"
    else
        advance "$z" < "$OUT/grating.fld"
    fi | dump_profiles "$OUT/profiles.dat" > /dev/null
    awk -v z=$z -v n=$N -v size=$SIZE -v p=$PERIOD -v carpet="$OUT/talbot_carpet.dat" '
        { x = (NR - n / 2 - 1) * size / n; v = $2
          printf "%.5f %.5f %.6e\n", 1e3 * x, 1e3 * z, v >> carpet
          c = cos(2 * 3.14159265358979 * (NR - 1) / p)
          sv += v * c; st += ((1 + c) / 2)^2 * c }
        END { printf "\n" >> carpet
              printf "%s %.8f\n", z, sv / st }' \
        "$OUT/profiles.dat" >> "$OUT/talbot_period.dat"
done

revival=$(awk '$1 > 0.04 && $1 < 0.06 { z[++n] = $1; c[n] = $2; if (c[n] > c[best]) best = n }
    END { h = z[best + 1] - z[best]
          a = c[best - 1]; b = c[best]; e = c[best + 1]
          printf "%.3f\n", 1e3 * (z[best] + h * (a - e) / (2 * (a - 2 * b + e))) }' \
    "$OUT/talbot_period.dat")
check talbot "revival distance (mm)" "$revival" \
    "$(awk -v l=$LAMBDA -v d=$SIZE -v n=$N -v p=$PERIOD 'BEGIN { printf "%.3f", 1e3 * 2 * (d * p / n)^2 / l }')"

plot "$OUT/talbot.png" <<GNUPLOT
set title "Talbot carpet: grating of period 0.125 mm, wavelength 632.8 nm"
set xlabel "x (mm)"
set ylabel "distance z behind the grating (mm)"
set cblabel "intensity"
set palette grey
set xrange [-0.5:0.5]
set yrange [0:60]
zt = 2 * 0.125**2 / 632.8e-6
set arrow from -0.5, zt to 0.5, zt nohead front lc rgb "red" lw 2 dt 2
set label "z_T = 2 d^2/lambda" at 0.22, zt + 3.5 front tc rgb "red"
plot "$OUT/talbot_carpet.dat" using 1:2:3 with image notitle
GNUPLOT
echo "tables: $OUT/talbot_carpet.dat (x, z in mm, intensity), $OUT/talbot_period.dat (z, the grating's period in the intensity)"
