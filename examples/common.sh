# Sourced by every example: finds the programs, makes the output folder, and
# holds the helpers the examples share. Any example runs from any folder:
#
#     sh examples/NAME.sh [BIN_DIR] [OUT_DIR]
#
# BIN_DIR, the folder of the programs: by default the build beside the
# examples (build/bin of the clone), else the programs installed with them
# (PREFIX/bin beside PREFIX/share/velmora/examples), else those on PATH.
# OUT_DIR, where the tables and pictures go: by default out/ beside the
# examples (examples/out of the clone), or velmora-out in the current folder
# where that folder cannot be written (an installed copy). Nothing is made
# before the programs are found.
HERE=$(cd "$(dirname "$0")" && pwd)

# find_programs [BIN_DIR]: puts the folder of the programs first on PATH.
find_programs() {
    if [ -n "${1:-}" ]; then
        if [ ! -x "$1/wave_source" ]; then
            echo "$0: no Velmora programs in $1" >&2
            exit 1
        fi
        BIN=$(cd "$1" && pwd)
    elif [ -x "$HERE/../build/bin/wave_source" ]; then
        BIN=$(cd "$HERE/../build/bin" && pwd)
    elif [ -x "$HERE/../../../bin/wave_source" ]; then
        BIN=$(cd "$HERE/../../../bin" && pwd)
    elif command -v wave_source > /dev/null; then
        BIN=$(dirname "$(command -v wave_source)")
    else
        echo "$0: no Velmora programs found: build them (cmake -S . -B build &&" \
             "cmake --build build), install them, or name their folder:" \
             "sh $0 BIN_DIR" >&2
        exit 1
    fi
    PATH="$BIN:$PATH"
    export PATH
}

# output_folder [OUT_DIR]: sets OUT and makes the folder.
output_folder() {
    if [ -n "${1:-}" ]; then
        OUT=$1
    elif [ -w "$HERE" ]; then
        OUT=$HERE/out
    else
        OUT=$(pwd)/velmora-out
    fi
    mkdir -p "$OUT"
}

# Tables are written with C's number formats, whatever the user's locale.
LC_ALL=C
export LC_ALL

if [ -z "${VELMORA_HELPERS_ONLY:-}" ]; then
    find_programs "${1:-}"
    output_folder "${2:-}"
fi

# check NAME WHAT MEASURED EXPECTED: prints the figure beside the textbook
# value and keeps it in $OUT/NAME.check for the tests.
check() {
    printf '%s: %s (textbook %s)\n' "$2" "$3" "$4"
    printf '%s\t%s\t%s\n' "$2" "$3" "$4" >> "$OUT/$1.check"
}

# plot PNG: runs the gnuplot script on standard input into the picture PNG,
# when gnuplot is there.
plot() {
    if command -v gnuplot > /dev/null; then
        { printf "set terminal png size 800,560\nset output '%s'\n" "$1"; cat; } |
            gnuplot && echo "picture: $1"
    else
        cat > /dev/null
        echo "picture: $1 not made (install gnuplot)"
    fi
}

# eps_to_png EPS PNG: the picture of dump_picture through Ghostscript.
eps_to_png() {
    if command -v gs > /dev/null; then
        gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -dEPSCrop -r144 \
            -sOutputFile="$2" "$1" && echo "picture: $2"
    else
        echo "picture: $1 (install ghostscript for a PNG)"
    fi
}

# require PROGRAM...: an example that needs a program this build lacks is
# skipped, with exit status 77 (what the tests count as skipped).
require() {
    for p in "$@"; do
        if ! command -v "$p" > /dev/null; then
            echo "skipped: this example needs $p, which $BIN does not hold"
            exit 77
        fi
    done
}
