#!/bin/sh
# A sweep of any set-up on every core with GNU parallel: the set-up runs once
# per value, with the value in place of {}, and each run gives one table row,
# in the order the values are given:
#
#     sh examples/sweep.sh [-b BIN_DIR] [-c COLUMNS] 'SET-UP' VALUE...
#
# for instance, the radius of a Gaussian beam of waist 1 mm over 0 to 4 m:
#
#     sh examples/sweep.sh -c radius 'wave_source 256 0.02 1e-6 0.001 | advance {} | field_info' 0 1 2 4
#
# The set-up is one argument in single quotes, a pipeline as typed at the
# shell, {} standing for the value (wherever it appears). Its figures make
# the row: every line "name: number..." that it prints on standard output,
# or on descriptor 3, gives a column per number (named name, name.2, ...;
# a name that comes again in the same run, from a second report, becomes
# name_2, name_3, ...); lines without a number are left out, and
# field_info's warning lines go to standard error, with their value.
# -c COLUMNS keeps only the columns named in the list (commas between). Descriptor 3 is the way to
# figures from inside the pipeline, in the order of the pipeline and always
# with their own value:
#
#     sh examples/sweep.sh 'wave_source 256 0.02 1e-6 {} | field_info /dev/fd/3 |
#         thin_lens 1 | advance 1 | field_info' 0.001 0.002
#
# with -c radius,radius_2 gives the beam's radius before the lens and at
# the focus in one row. The first
# line of the table names the columns: "# value name ...".
#
# Each value is one job, and parallel runs as many jobs at once as there are
# cores; each job's programs keep to one thread (VELMORA_THREADS=1), so the
# jobs do not crowd each other out. A job that fails stops the sweep, with
# status 1. BIN_DIR: as for the other examples (see common.sh).
#
# The same sweep spreads over several machines when the programs are
# installed (cmake --install) on each of them, on their PATH: parallel logs
# in with ssh, and ":" is this machine, e.g.
#     SSHLOGIN=8/alpha,8/beta,: sh examples/sweep.sh 'SET-UP' 0.1 0.2 0.3
# runs up to 8 jobs on alpha, 8 on beta and one per core here.
set -eu
VELMORA_HELPERS_ONLY=1
. "$(dirname "$0")/common.sh"

bin="" columns=""
while [ $# -ge 2 ]; do
    case $1 in
    -b) bin=$2; shift 2 ;;
    -c) columns=$2; shift 2 ;;
    *) break ;;
    esac
done
if [ $# -lt 2 ]; then
    echo "usage: sh examples/sweep.sh [-b BIN_DIR] [-c COLUMNS] 'SET-UP' VALUE...  ({} in SET-UP stands for the value)" >&2
    exit 1
fi
setup=$1
shift
case $setup in
*'{}'*) ;;
*) echo "sweep.sh: the set-up has no {} for the value: $setup" >&2; exit 1 ;;
esac
if ! command -v parallel > /dev/null; then
    echo "sweep.sh: GNU parallel is needed (Debian: parallel)" >&2
    exit 1
fi
find_programs "$bin"

# One job: the set-up with descriptor 3 on the job's output. Its lines come
# back tagged "JOB VALUE<tab>", all of a job together, the jobs in order.
# What a job writes on standard error is kept in a file of its own and
# shown after the table, each line after its value (on other machines it
# comes as parallel passes it on).
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-sweep-XXXXXX")
trap 'rm -rf "$work"' EXIT
# A job that succeeds ends with a line of its own, so that it has its row
# even when it prints no figure.
job="export VELMORA_THREADS=1 LC_ALL=C; ( $setup ) 3>&1"
if [ -z "${SSHLOGIN:-}" ]; then
    job="$job 2> '$work/{#}.err'"
fi
job="$job && echo '#end of run'"
printf '%s\n' "$@" > "$work/values"
set -- --keep-order --halt now,fail=1 --tagstring '{#} {}' "$job" :::: "$work/values"
if [ -n "${SSHLOGIN:-}" ]; then
    set -- --sshlogin "$SSHLOGIN" "$@"
fi
{ parallel "$@" 2> "$work/parallel.err" || echo $? > "$work/status"; } | awk -F '\t' -v columns="$columns" '
    function number(w) { return w ~ /^[-+]?(inf|nan|([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?)$/ }
    BEGIN { n = split(columns, c, ","); for (i = 1; i <= n; i++) wanted[c[i]] = 1 }
    {
        split($1, tag, " ")
        if (tag[1] != job) {
            job = tag[1]; value = substr($1, length(tag[1]) + 2)
            row = ""; head = ""; split("", seen)
        }
        line = substr($0, length($1) + 2)
        if (line == "#end of run") {
            if (!headed) { print "# value" head; headed = 1 }
            print value row
            next
        }
        if (line ~ /^warning: /) { print "sweep.sh: value " value ": " line > "/dev/stderr"; next }
        colon = index(line, ": ")
        if (colon == 0) next
        name = substr(line, 1, colon - 1)
        if (name ~ / /) next
        if (++seen[name] > 1) name = name "_" seen[name]
        n = split(substr(line, colon + 2), w, /[ ,]+/)
        k = 0
        for (i = 1; i <= n; i++) {
            if (!number(w[i])) continue
            k++
            column = k == 1 ? name : name "." k
            if (columns != "" && !(column in wanted)) continue
            head = head " " column
            row = row " " w[i]
        }
    }
'

# The jobs' own lines on standard error, in the order of the values.
k=0
while IFS= read -r v; do
    k=$((k + 1))
    if [ -s "$work/$k.err" ]; then
        awk -v v="$v" '{ print "sweep.sh: value " v ": " $0 }' "$work/$k.err" >&2
    fi
done < "$work/values"
if [ -s "$work/status" ]; then
    awk 'skip { skip = 0; next } /^parallel: This job failed:$/ { skip = 1; next } { print }' \
        "$work/parallel.err" >&2
    echo "sweep.sh: a run of the set-up failed, the sweep stopped" >&2
    exit 1
fi
