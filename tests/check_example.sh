#!/bin/sh
# Runs one example into a folder of its own, checks that no program in it
# warns, and checks every figure it reports against the textbook value:
#     |measured - textbook| <= TOL          (KIND abs)
#     |measured - textbook| <= TOL |textbook|  (KIND rel)
#
#     sh tests/check_example.sh BIN_DIR EXAMPLE KIND TOL
# Exit status 77 when the example is skipped for want of a program.
set -u
BIN=$1 EXAMPLE=$2 KIND=$3 TOL=$4
SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(mktemp -d "${TMPDIR:-/tmp}/velmora-example-XXXXXX")
trap 'rm -rf "$OUT"' EXIT
# The programs' warnings on, whatever the caller's environment: an example
# must run without one (or silence, and say why, the one it shows).
VELMORA_WARNINGS=1 sh "$SRC/examples/$EXAMPLE.sh" "$BIN" "$OUT" 2> "$OUT/stderr"
status=$?
cat "$OUT/stderr" >&2
[ $status = 0 ] || exit $status
if grep -q ': warning: ' "$OUT/stderr"; then
    echo "FAILED: $EXAMPLE draws a warning"
    exit 1
fi
[ -s "$OUT/$EXAMPLE.check" ] || { echo "$EXAMPLE reported no figure"; exit 1; }
awk -F '\t' -v kind="$KIND" -v tol="$TOL" '
    function abs(v) { return v < 0 ? -v : v }
    { limit = kind == "rel" ? tol * abs($3) : tol
      if (!(abs($2 - $3) <= limit)) {
          printf "FAILED: %s: %s, textbook %s, beyond %s\n", $1, $2, $3, limit
          bad = 1 } }
    END { exit bad }' "$OUT/$EXAMPLE.check"
