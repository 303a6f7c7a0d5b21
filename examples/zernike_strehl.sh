#!/bin/sh
# A focal spot with a Zernike aberration: the Strehl ratio.
#
# A plane wave of wavelength 500 nm fills a pupil of radius 2 mm; zernike
# adds primary spherical aberration Z_4^0 (balanced with defocus, unit RMS
# over the pupil) of A waves RMS, and a lens of focal length 0.5 m brings it
# to its focus. The Strehl ratio, the peak intensity of the spot over that
# of the perfect one, follows Marechal's approximation
#     S = exp(-(2 pi A)^2)
# while it stays above about 0.6 (A up to 0.1 wave).
#
#     sh examples/zernike_strehl.sh [BIN_DIR] [OUT_DIR]
set -eu
. "$(dirname "$0")/common.sh"
require zernike thin_lens
rm -f "$OUT/zernike_strehl.check"

N=256 SIZE=0.008 LAMBDA=5e-7 R=0.002 F=0.5
wave_source $N $SIZE $LAMBDA | round_hole $R > "$OUT/pupil.fld"

# The peak intensity along the two axes of the focal plane.
peak() {
    awk '{ for (k = 2; k <= 3; k++) if ($k > m) m = $k } END { printf "%.10e\n", m }' "$1"
}

: > "$OUT/strehl.dat"
for A in 0 0.01 0.02 0.03 0.04 0.05 0.06 0.07 0.08 0.09 0.10 0.12 0.14 0.16; do
    zernike 4 0 $R "$A" < "$OUT/pupil.fld" | thin_lens $F | advance $F |
        dump_profiles "$OUT/profiles.dat" > /dev/null
    if [ "$A" = 0 ]; then perfect=$(peak "$OUT/profiles.dat"); fi
    awk -v a="$A" -v p="$(peak "$OUT/profiles.dat")" -v p0="$perfect" 'BEGIN {
            printf "%s %.4f %.4f\n", a, p / p0, exp(-(2 * 3.14159265358979 * a)^2) }' \
        >> "$OUT/strehl.dat"
done
while read -r A strehl marechal; do
    if [ "$A" = 0 ]; then
        continue  # the perfect spot, 1 by definition
    elif awk -v a="$A" 'BEGIN { exit !(a <= 0.1) }'; then
        check zernike_strehl "Strehl ratio at A = $A wave" "$strehl" "$marechal"
    else
        printf 'Strehl ratio at A = %s wave: %s (textbook %s; not checked, below 0.6)\n' \
            "$A" "$strehl" "$marechal"
    fi
done < "$OUT/strehl.dat"

# The spot with a tenth of a wave, as a picture.
zernike 4 0 $R 0.1 < "$OUT/pupil.fld" | thin_lens $F | advance $F |
    dump_picture "$OUT/zernike_spot.eps" 256 > /dev/null
eps_to_png "$OUT/zernike_spot.eps" "$OUT/zernike_spot.png"

plot "$OUT/zernike_strehl.png" <<GNUPLOT
set title "Spherical aberration Z_4^0 in a pupil of radius 2 mm, focus at 0.5 m"
set xlabel "RMS wavefront error A (waves of 500 nm)"
set ylabel "Strehl ratio"
set yrange [0:1.05]
set samples 400
set key bottom left
plot [0:0.165] exp(-(2*pi*x)**2) title "Marechal: exp(-(2 pi A)^2)", \
     "$OUT/strehl.dat" using 1:2 with points pt 7 title 'zernike | thin\_lens | advance'
GNUPLOT
echo "table: $OUT/strehl.dat (A, Strehl ratio, Marechal)"
