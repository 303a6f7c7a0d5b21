#!/bin/sh
# Diffraction behind a circular aperture.
#
# A plane wave of wavelength 1 um on a grid of 1 cm passes a hole of radius
# a = 1 mm and travels z = 0.33 m. The Fresnel number a^2/(lambda z) is
# about 3, so the centre of the pattern is bright: on the axis the intensity
# is 4 sin^2(pi a^2 / (2 lambda z)) times the incident one.
#
#     sh examples/run.sh [BIN_DIR] [OUT_DIR]
set -eu
BIN=${1:-build/bin}
OUT=${2:-examples/out}
mkdir -p "$OUT"
PATH="$BIN:$PATH"
export PATH

wave_source 256 0.01 1e-6 |
    round_hole 0.001 |
    advance 0.33 |
    dump_profiles "$OUT/profiles.dat" |
    dump_power "$OUT/intensity.dat" 128 |
    dump_picture "$OUT/spot.eps" 256 |
    Peakmeter y > "$OUT/spot.fld"

# The centre row of the profiles (grid point 129 of 256) holds the axis.
awk 'NR == 129 {
        printf "on-axis intensity: %.4f (closed form %.4f)\n", $2,
               4 * sin(3.14159265358979 * 1e-6 / (2 * 1e-6 * 0.33))^2 }' \
    "$OUT/profiles.dat"

if command -v gs > /dev/null; then
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -dEPSCrop -r144 \
        -sOutputFile="$OUT/spot.png" "$OUT/spot.eps"
    echo "picture: $OUT/spot.png (from $OUT/spot.eps)"
else
    echo "picture: $OUT/spot.eps (install ghostscript for a PNG)"
fi
echo "tables for gnuplot: $OUT/intensity.dat (splot), $OUT/profiles.dat (plot)"
