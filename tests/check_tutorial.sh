#!/bin/sh
# Runs the commands of docs/tutorial.md, block after block, in a scratch
# copy of the clone's layout (examples/ and build/bin), and checks
#   - that each block runs, and prints what the page shows after it (the
#     next block, if it is a text block): the same lines and words, the
#     numbers within a relative 1e-4;
#   - the figures against independent values: tests/tutorial_reference.py
#     (numpy) computes the closed forms and quadratures and compares.
#
#     sh tests/check_tutorial.sh BIN_DIR PYTHON
set -u
BIN=$(cd "$1" && pwd) PYTHON=$2
SRC=$(cd "$(dirname "$0")/.." && pwd)
T=$(mktemp -d "${TMPDIR:-/tmp}/velmora-tutorial-XXXXXX")
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/build"
ln -s "$BIN" "$T/build/bin"
cp -R "$SRC/examples" "$T/examples"
rm -rf "$T/examples/out"

# Block k of the page: T/blocks/k.sh, and k.shown when a text block follows.
mkdir "$T/blocks"
awk -v dir="$T/blocks" '
    /^```/ {
        if (inside) { inside = 0; close(file); if (kind == "sh") last = k; else last = 0; next }
        kind = substr($0, 4); inside = 1
        if (kind == "sh") { k++; file = dir "/" k ".sh" }
        else if (kind == "text" && last) file = dir "/" last ".shown"
        else file = "/dev/null"
        next }
    inside { print > file }' "$SRC/docs/tutorial.md"

failed=0
k=1
while [ -f "$T/blocks/$k.sh" ]; do
    (cd "$T" && PATH="$BIN:$PATH" LC_ALL=C sh -e "$T/blocks/$k.sh") \
        > "$T/blocks/$k.out" 2> "$T/blocks/$k.err"
    status=$?
    if [ $status != 0 ]; then
        echo "FAILED: block $k, status $status:"; cat "$T/blocks/$k.sh" "$T/blocks/$k.err"
        failed=1
    elif [ -s "$T/blocks/$k.err" ]; then
        echo "FAILED: block $k wrote on standard error:"; cat "$T/blocks/$k.err"
        failed=1
    fi
    if [ -f "$T/blocks/$k.shown" ]; then
        awk -v k=$k '
            function abs(v) { return v < 0 ? -v : v }
            function number(w) { return w ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ }
            NR == FNR { shown[FNR] = $0; n = FNR; next }
            { m = FNR; if (FNR > n) next
              a = split(shown[FNR], s, " "); b = split($0, g, " ")
              same = a == b
              for (i = 1; same && i <= a; i++)
                  if (number(s[i]) && number(g[i]))
                      same = abs(s[i] - g[i]) <= 1e-4 * abs(s[i])
                  else
                      same = s[i] == g[i]
              if (!same) { printf "FAILED: block %d line %d: shown \"%s\", printed \"%s\"\n", k, FNR, shown[FNR], $0; bad = 1 } }
            END { if (m != n) { printf "FAILED: block %d printed %d lines, the page shows %d\n", k, m, n; bad = 1 }
                  exit bad }' "$T/blocks/$k.shown" "$T/blocks/$k.out" || failed=1
    fi
    k=$((k + 1))
done
[ $k -gt 1 ] || { echo "FAILED: no command in docs/tutorial.md"; failed=1; }
for png in airy.png airy_log.png focus.png; do
    [ "$(head -c 4 "$T/$png" 2>/dev/null | tail -c 3)" = PNG ] || { echo "FAILED: no picture $png"; failed=1; }
done
"$PYTHON" "$SRC/tests/tutorial_reference.py" "$T" || failed=1
exit $failed
