#!/bin/sh
# A parameter sweep on every core with GNU parallel: the set-up of
# fresnel.sh (a hole of radius 1 mm in a plane wave of 1 um, on a grid of
# 2 cm and 1024 points, sampled from 0.16 m to 0.39 m) for a list of
# distances, one table row per distance in the order given:
#     z   on-axis intensity   closed form 4 sin^2(pi a^2 / (2 lambda z))
#
#     sh examples/sweep.sh [BIN_DIR [Z...]]
#
# Each value is one job, a whole pipeline, and parallel runs as many jobs
# at once as there are cores; each job's programs keep to one thread
# (VELMORA_THREADS=1), so the jobs do not crowd each other out.
#
# The same sweep spreads over several machines when the programs are
# installed (cmake --install) on each of them, on their PATH: parallel logs
# in with ssh, and ":" is this machine, e.g.
#     SSHLOGIN=8/alpha,8/beta,: sh examples/sweep.sh build/bin 0.2 0.3 0.39
# runs up to 8 jobs on alpha, 8 on beta and one per core here.
set -eu
BIN=${1:-build/bin}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 0.16 0.20 0.25 0.30 0.33 0.39
PATH="$(cd "$BIN" && pwd):$PATH"
export PATH

# One job: the pipeline for the distance {}; the profile table leaves
# dump_profiles on descriptor 3, the field is not needed further. A job
# whose pipeline broke off has no row, fails, and stops the sweep.
job='export VELMORA_THREADS=1 LC_ALL=C
wave_source 1024 0.02 1e-6 | round_hole 0.001 | advance {} |
    dump_profiles /dev/fd/3 3>&1 > /dev/null |
    awk -v z={} '"'"'NR == 513 { printf "%s %.4f %.4f\n", z, $2,
        4 * sin(3.14159265358979 * 1e-6 / (2 * 1e-6 * z))^2 }
        END { exit NR < 513 }'"'"

echo "# z on-axis closed-form"
if [ -n "${SSHLOGIN:-}" ]; then
    parallel --keep-order --halt now,fail=1 --sshlogin "$SSHLOGIN" "$job" ::: "$@"
else
    parallel --keep-order --halt now,fail=1 "$job" ::: "$@"
fi
