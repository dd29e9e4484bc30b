#!/usr/bin/env bash
# Times decodeRunLog on the 8 MiB log against its floor, simdjson's on-demand
# parser reading the same envelopes and chunks and building nothing (all in
# harness-bench). One run of harness-bench interleaves their repetitions, so
# both see the same load, and the medians of their CPU times give the ratio;
# CPU time, because the machine is shared. The floor on simdjson's tree
# parser, which the decoder uses, is printed beside it: the gap to that one
# is the decoder's own work.
#
# usage: bench/runlog.sh [REPETITIONS]   (5 unless told; BUILD_DIR defaults to build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build}
repetitions=${1:-5}

medians=$("$build/bin/harness-bench" \
  --benchmark_filter='^BM_(decodeRunLog|runLogFloor|runLogFloorDom)_8MiB$' \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)
# The median CPU time in ms of the benchmark named $1.
median() { awk -F, -v name="\"$1_median\"" '$1 == name { print $4 }' <<<"$medians"; }

decoder=$(median BM_decodeRunLog_8MiB)
floor=$(median BM_runLogFloor_8MiB)
tree=$(median BM_runLogFloorDom_8MiB)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "$repetitions repetitions each, median CPU time"
echo "decodeRunLog:     $decoder ms"
echo "floor:            $floor ms   decoder / floor $(ratio "$decoder" "$floor") x   (goal <= 1.8)"
echo "tree floor:       $tree ms   decoder / tree floor $(ratio "$decoder" "$tree") x"
