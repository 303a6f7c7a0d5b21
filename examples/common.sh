# Sourced by every example: the programs of BIN_DIR first on PATH, the
# output folder made, and the helpers the examples share.
#
#     sh examples/NAME.sh [BIN_DIR] [OUT_DIR]     (defaults build/bin, examples/out)
BIN=${1:-build/bin}
OUT=${2:-examples/out}
mkdir -p "$OUT"
PATH="$(cd "$BIN" && pwd):$PATH"
export PATH
# Tables are written with C's number formats, whatever the user's locale.
LC_ALL=C
export LC_ALL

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
