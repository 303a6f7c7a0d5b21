#!/bin/sh
# Runs examples/sweep.sh for a few distances: one row per distance, in the
# order given, each within 0.1 of the closed form, and no warning.
set -u
BIN=$1
SRC=$(cd "$(dirname "$0")/.." && pwd)
err=$(mktemp "${TMPDIR:-/tmp}/velmora-sweep-XXXXXX")
trap 'rm -f "$err"' EXIT
rows=$(VELMORA_WARNINGS=1 sh "$SRC/examples/sweep.sh" "$BIN" 0.33 0.16 0.25 0.2 \
       < /dev/null 2> "$err") || { cat "$err" >&2; exit 1; }
cat "$err" >&2
if grep -q ': warning: ' "$err"; then echo "FAILED: the sweep draws a warning"; exit 1; fi
echo "$rows"
echo "$rows" | awk '
    function abs(v) { return v < 0 ? -v : v }
    /^#/ { next }
    { n++; if ($1 != want[n] || !(abs($2 - $3) <= 0.1)) bad = 1 }
    BEGIN { split("0.33 0.16 0.25 0.2", want, " ") }
    END { exit bad || n != 4 }'
