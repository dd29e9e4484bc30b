#!/usr/bin/env bash
# Times decodeRunLog on the 8 MiB log against its floor, simdjson's on-demand
# parser reading the same envelopes and chunks and building nothing (all in
# harness-bench). They alternate, one benchmark run each per round, and the
# medians of their CPU times give the ratio; CPU time, because the machine is
# shared. The floor on simdjson's tree parser, which the decoder uses, is
# printed beside it: the gap to that one is the decoder's own work.
#
# usage: bench/runlog.sh [ROUNDS]   (BUILD_DIR defaults to build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build}
rounds=${1:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The CPU time in ms of one run of the benchmark named exactly $1.
cpu_ms() {
  "$build/bin/harness-bench" --benchmark_filter="^$1\$" --benchmark_format=csv 2>/dev/null |
    awk -F, -v name="\"$1\"" '$1 == name { print $4 }'
}

names=(BM_decodeRunLog_8MiB BM_runLogFloor_8MiB BM_runLogFloorDom_8MiB)
for _ in $(seq "$rounds"); do
  for n in "${names[@]}"; do cpu_ms "$n" >>"$work/$n.ms"; done
done

decoder=$(median <"$work/BM_decodeRunLog_8MiB.ms")
floor=$(median <"$work/BM_runLogFloor_8MiB.ms")
tree=$(median <"$work/BM_runLogFloorDom_8MiB.ms")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "$rounds rounds, median CPU time"
echo "decodeRunLog:     $decoder ms"
echo "floor:            $floor ms   decoder / floor $(ratio "$decoder" "$floor") x   (goal <= 1.8)"
echo "tree floor:       $tree ms   decoder / tree floor $(ratio "$decoder" "$tree") x"
