#!/bin/sh
# Runs one example into a folder of its own and checks every figure it
# reports against the textbook value:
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
sh "$SRC/examples/$EXAMPLE.sh" "$BIN" "$OUT"
status=$?
[ $status = 0 ] || exit $status
[ -s "$OUT/$EXAMPLE.check" ] || { echo "$EXAMPLE reported no figure"; exit 1; }
awk -F '\t' -v kind="$KIND" -v tol="$TOL" '
    function abs(v) { return v < 0 ? -v : v }
    { limit = kind == "rel" ? tol * abs($3) : tol
      if (!(abs($2 - $3) <= limit)) {
          printf "FAILED: %s: %s, textbook %s, beyond %s\n", $1, $2, $3, limit
          bad = 1 } }
    END { exit bad }' "$OUT/$EXAMPLE.check"
