#!/bin/sh
# The examples run from any folder: a copy of the clone's examples/ beside a
# build, run from inside examples/ and from another folder, finds the
# programs and writes into examples/out, leaving the current folder as it
# was; an installed copy finds the installed programs; and without programs
# to be found an example stops with one line before it makes anything.
#
#     sh tests/check_examples_anywhere.sh BIN_DIR CMAKE BUILD_DIR
set -u
BIN=$(cd "$1" && pwd) CMAKE=$2 BUILD=$3
SRC=$(cd "$(dirname "$0")/.." && pwd)
T=$(mktemp -d "${TMPDIR:-/tmp}/velmora-anywhere-XXXXXX")
trap 'rm -rf "$T"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
# The PATH of a machine without the programs.
BARE=/usr/bin:/bin

mkdir -p "$T/clone/build" "$T/elsewhere"
cp -R "$SRC/examples" "$T/clone/examples"
rm -rf "$T/clone/examples/out"
ln -s "$BIN" "$T/clone/build/bin"

(cd "$T/clone/examples" && PATH=$BARE sh young.sh > "$T/log" 2>&1) ||
    { fail "young.sh inside examples/"; cat "$T/log"; }
[ -s "$T/clone/examples/out/young.check" ] || fail "no examples/out/young.check"
[ ! -e "$T/clone/examples/examples" ] || fail "a stray examples/examples"
rm -rf "$T/clone/examples/out"
(cd "$T/elsewhere" && PATH=$BARE sh ../clone/examples/young.sh > "$T/log" 2>&1) ||
    { fail "young.sh from another folder"; cat "$T/log"; }
[ -s "$T/clone/examples/out/young.check" ] || fail "no examples/out/young.check from elsewhere"
[ -z "$(ls -A "$T/elsewhere")" ] || fail "files left in the current folder: $(ls -A "$T/elsewhere")"

# An installed copy runs the installed programs.
"$CMAKE" --install "$BUILD" --prefix "$T/prefix" > /dev/null || fail "cmake --install"
(cd "$T/elsewhere" && PATH=$BARE sh "$T/prefix/share/velmora/examples/young.sh" > "$T/log" 2>&1) ||
    { fail "the installed young.sh"; cat "$T/log"; }
grep -q "^fringe spacing" "$T/log" || fail "the installed young.sh printed no figure"

# No programs anywhere: one line, status 1, no output folder.
mkdir "$T/alone"
cp -R "$SRC/examples" "$T/alone/examples"
rm -rf "$T/alone/examples/out"
(cd "$T/elsewhere" && PATH=$BARE sh ../alone/examples/young.sh > "$T/out" 2> "$T/err")
status=$?
[ $status = 1 ] || fail "without programs: status $status"
[ "$(wc -l < "$T/err")" = 1 ] || { fail "without programs, not one line:"; cat "$T/err"; }
[ ! -e "$T/alone/examples/out" ] || fail "without programs, examples/out was made"
exit $failed
