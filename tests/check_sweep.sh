#!/bin/sh
# examples/sweep.sh on set-ups given as one argument: one row per value in
# the order given, the columns named by the set-up's figures, each checked
# against the closed form of a Gaussian beam of waist w0 = 1 mm at 1 um
# (Rayleigh range zR = pi w0^2 / lambda):
#     radius at z:                      w0 sqrt(1 + (z / zR)^2)
#     radius at the focal plane of F:   lambda F / (pi w0)
# figures from inside the pipeline (descriptor 3) stay in their own row; a
# warning comes with its value; a run that fails stops the sweep, status 1.
set -u
BIN=$1
SRC=$(cd "$(dirname "$0")/.." && pwd)
SWEEP="$SRC/examples/sweep.sh"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

rows=$(sh "$SWEEP" -b "$BIN" -c radius,radius.2 \
    'wave_source 256 0.02 1e-6 0.001 | advance {} | field_info' 4 0 2 1 < /dev/null) ||
    fail "the sweep over z"
echo "$rows"
echo "$rows" | awk '
    function abs(v) { return v < 0 ? -v : v }
    BEGIN { split("4 0 2 1", want, " "); zR = 3.14159265358979 * 1e-3 * 1e-3 / 1e-6 }
    NR == 1 { if ($0 != "# value radius radius.2") bad = 1; next }
    { n++; w = 1e-3 * sqrt(1 + ($1 / zR)^2)
      if ($1 != want[n] || NF != 3 || abs($2 - w) > 0.002 * w || $3 != $2) bad = 1 }
    END { exit bad || n != 4 }' || fail "rows of the sweep over z"

# Two reports in one row: the waist before the lens, the focal spot behind.
rows=$(sh "$SWEEP" -b "$BIN" -c radius,radius_2 \
    'wave_source 256 0.02 1e-6 {} | field_info /dev/fd/3 | thin_lens 1 | advance 1 | field_info' \
    0.002 0.001 < /dev/null) || fail "the sweep over the waist"
echo "$rows"
echo "$rows" | awk '
    function abs(v) { return v < 0 ? -v : v }
    BEGIN { split("0.002 0.001", want, " ") }
    NR == 1 { if ($0 != "# value radius radius_2") bad = 1; next }
    { n++; f = 1e-6 / (3.14159265358979 * $1)
      if ($1 != want[n] || abs($2 - $1) > 1e-9 || abs($3 - f) > 0.002 * f) bad = 1 }
    END { exit bad || n != 2 }' || fail "rows of the sweep over the waist"

# A warning is told with its value; the table is unchanged by it.
err=$(sh "$SWEEP" -b "$BIN" -c peak 'wave_source 64 0.02 1e-6 0.002 | advance {}m | field_info' \
    0.5 2>&1 > /dev/null)
[ "$err" = 'sweep.sh: value 0.5: advance: warning: argument 1 "0.5m" is read as 0.5' ] ||
    fail "the warning of a run: $err"

# A run that fails stops the sweep with status 1 and its message.
out=$(sh "$SWEEP" -b "$BIN" 'wave_source 16 0.02 1e-6 | advance {} | field_info' 0.1 x 2> "${TMPDIR:-/tmp}/sweep.err.$$")
status=$?
err=$(cat "${TMPDIR:-/tmp}/sweep.err.$$"); rm -f "${TMPDIR:-/tmp}/sweep.err.$$"
[ $status = 1 ] || fail "a failing run: status $status"
case $err in
*"sweep.sh: value x: "*"USAGE"*"the sweep stopped"*) ;;
*) fail "a failing run: $err" ;;
esac
exit $failed
