#!/bin/sh
# scripts/install-deps.sh against stand-ins for dpkg-query, apt-get, sudo
# and id: apt-get runs only for packages that are missing, through sudo for
# a user other than root; and the README lists the script's packages.
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
T=$(mktemp -d "${TMPDIR:-/tmp}/velmora-deps-XXXXXX")
trap 'rm -rf "$T"' EXIT
mkdir "$T/bin"
cat > "$T/bin/dpkg-query" <<'STUB'
#!/bin/sh
for a; do last=$a; done
for p in $MISSING; do [ "$p" = "$last" ] && exit 1; done
printf installed
STUB
cat > "$T/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >> "$LOG"
STUB
cat > "$T/bin/sudo" <<'STUB'
#!/bin/sh
printf 'sudo ' >> "$LOG"
exec "$@"
STUB
cat > "$T/bin/id" <<'STUB'
#!/bin/sh
echo "$FAKE_UID"
STUB
chmod +x "$T/bin/"*
LOG="$T/log"
export LOG
failed=0
expect() {  # WHAT MISSING UID EXPECTED-LOG
    : > "$LOG"
    MISSING=$2 FAKE_UID=$3 PATH="$T/bin:$PATH" sh "$SRC/scripts/install-deps.sh" > "$T/out" 2>&1 ||
        { echo "FAILED: $1: status $?"; cat "$T/out"; failed=1; }
    if [ "$(cat "$LOG")" != "$4" ]; then
        printf 'FAILED: %s: ran\n%s\nnot\n%s\n' "$1" "$(cat "$LOG")" "$4"
        failed=1
    fi
}
expect "all installed" "" 1000 ""
expect "two missing, a user" "parallel libpng-dev" 1000 \
"sudo apt-get update
sudo apt-get install -y --no-install-recommends parallel libpng-dev"
expect "one missing, root" "libgtest-dev" 0 \
"apt-get update
apt-get install -y --no-install-recommends libgtest-dev"

# The README shows the same packages as the script installs.
listed=$(sh "$SRC/scripts/install-deps.sh" --list | tr ' ' '\n' | sort)
shown=$(sed -n '/^Packages:/,/^$/p' "$SRC/README.md" | tr -s ' ,`.:' '\n' |
        grep -v '^Packages$' | grep . | sort)
if [ "$listed" != "$shown" ]; then
    printf 'FAILED: the README shows\n%s\nthe script installs\n%s\n' "$shown" "$listed"
    failed=1
fi
# Both README commands and .ci/run call the script.
[ "$(grep -c '^sh scripts/install-deps.sh && ' "$SRC/README.md")" = 2 ] ||
    { echo "FAILED: the README's two commands do not both start with the script"; failed=1; }
grep -q 'scripts/install-deps.sh' "$SRC/.ci/run" ||
    { echo "FAILED: .ci/run does not call the script"; failed=1; }
exit $failed
