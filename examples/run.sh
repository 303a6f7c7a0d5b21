#!/bin/sh
# Runs every example, one after the other, each printing its figures beside
# the textbook values; pictures and tables go to OUT_DIR.
#
#     sh examples/run.sh [BIN_DIR] [OUT_DIR]     (defaults: see common.sh)
set -u
dir=$(dirname "$0")
failed=0
for example in fresnel gauss_lens young talbot zernike_strehl far_field airy white_light mach_zehnder grey_box; do
    echo "== $example"
    sh "$dir/$example.sh" "$@"
    status=$?
    [ $status = 0 ] || [ $status = 77 ] || failed=1
done
exit $failed
