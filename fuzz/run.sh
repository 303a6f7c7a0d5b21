#!/bin/bash
# Runs the libFuzzer targets, each for SECONDS (default 600), from the seed
# corpora in fuzz/corpus and a working corpus of its own, and fails on the
# first crash, sanitizer report or mismatch. Prints the executions of each.
#
#   fuzz/run.sh [-b BUILD] [-s SECONDS] [-j JOBS] [-k] [TARGET...]
#
# BUILD is a build made with -DVELMORA_FUZZ=ON and clang++ (default:
# build-fuzz, configured and built here if missing); TARGET one of stream,
# convert, table, format_e, shapes, deflate (default: all, one after the other); JOBS runs
# that many fuzzing processes per target; -k keeps the working corpora in
# BUILD/fuzz-work (otherwise started empty each time). Inputs that fail are
# written to BUILD/fuzz-work/TARGET/crash-*; add them to the seeds and to a
# test once mended.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build-fuzz"
seconds=600
jobs=1
keep=0
while getopts "b:s:j:k" opt; do
    case $opt in
    b) build="$(realpath -m "$OPTARG")" ;;
    s) seconds="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    k) keep=1 ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(stream convert table format_e shapes deflate)

if [ ! -x "$build/fuzz/fuzz_stream" ]; then
    CXX=clang++ cmake -S "$root" -B "$build" -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target fuzz_targets --parallel 6 >/dev/null

# Arguments are short; fields, tables and lists of doubles a few KiB.
declare -A max_len=([stream]=4096 [convert]=256 [table]=4096 [format_e]=512 [shapes]=64 [deflate]=65536)

status=0
for t in "${targets[@]}"; do
    work="$build/fuzz-work/$t"
    [ "$keep" = 1 ] || rm -rf "$work"
    mkdir -p "$work/corpus"
    log="$work/log"
    set +e
    ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/" \
        $([ "$jobs" -gt 1 ] && echo "-fork=$jobs -ignore_crashes=0") \
        "$work/corpus" "$here/corpus/$t" >"$log" 2>&1
    rc=$?
    set -e
    runs=$(grep -E 'stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | tail -1 |
           sed -E 's/.*: *([0-9]+)$/\1/; s/^#([0-9]+).*/\1/')
    if [ $rc -ne 0 ] || grep -qE 'MISMATCH|ERROR: (Address|Leak|Undefined)|runtime error' "$log"; then
        echo "fuzz_$t: FAILED (status $rc) after ${runs:-?} executions; log: $log" >&2
        grep -E -m5 -A4 'MISMATCH|ERROR|runtime error' "$log" >&2 || tail -20 "$log" >&2
        status=1
    else
        echo "fuzz_$t: ${runs:-?} executions in ${seconds} s, no failure"
    fi
done
exit $status
