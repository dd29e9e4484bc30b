#!/usr/bin/env bash
# Times `harness -screen tree -dump -project bench` against the stand-in with
# 200 tasks and 2 ms of latency per request, side by side with the same dump
# made by curl, jq and xargs (bench/dump-curl-jq.sh), and counts the
# connections one dump opens.
#
# usage: bench/dump.sh [RUNS]   (BUILD_DIR defaults to build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build}
runs=${1:-9}
tasks=200
latency=2

work=$(mktemp -d)
standin_pid=
cleanup() {
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/standin.sh
source "$here/standin.sh"
start_standin --tasks "$tasks" --latency-ms "$latency"

# Microseconds now, read without starting a process (a fork here would be
# counted in every time below).
now_us() { now=${EPOCHREALTIME/./}; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
connections() { curl -fsS "$ORVANE_API_URL/_standin/stats" | jq '.connectionsAccepted'; }

harness() { "$build/bin/harness" -screen tree -dump -project bench -folder "$work"; }
pipeline() { "$here/dump-curl-jq.sh" bench; }

# The two must print the same tree before their times mean anything.
harness >"$work/harness.txt"
pipeline >"$work/pipeline.txt"
if ! cmp -s "$work/harness.txt" "$work/pipeline.txt"; then
  echo "the two dumps differ:" >&2
  diff "$work/harness.txt" "$work/pipeline.txt" | head -20 >&2
  exit 1
fi

before=$(connections)
harness >/dev/null
after=$(connections)
# The stats request itself is one connection.
per_dump=$(( after - before - 1 ))

: >"$work/harness.ms"
: >"$work/pipeline.ms"
: >"$work/start.ms"
for _ in $(seq "$runs"); do
  now_us; t0=$now; harness >/dev/null; now_us
  echo $(( (now - t0) / 1000 )) >>"$work/harness.ms"
  now_us; t0=$now; pipeline >/dev/null; now_us
  echo $(( (now - t0) / 1000 )) >>"$work/pipeline.ms"
  # What any start of the program costs on this machine before it can send
  # a request: loading it and its libraries.
  now_us; t0=$now; "$build/bin/harness" -version >/dev/null; now_us
  echo $(( (now - t0) / 1000 )) >>"$work/start.ms"
done

h=$(median <"$work/harness.ms")
p=$(median <"$work/pipeline.ms")
s=$(median <"$work/start.ms")
bound=$(( (2 + (tasks + 5) / 6) * latency ))
echo "tasks $tasks, latency ${latency} ms, $runs runs each, $(wc -l <"$work/harness.txt") lines of tree"
echo "harness median:  $h ms   (lower bound ${bound} ms, goal <= $(awk -v b="$bound" 'BEGIN { print b * 1.2 }') ms; $(awk -v h="$h" -v b="$bound" 'BEGIN { printf "%.2f", h / b }') x the bound)"
echo "program start:   $s ms   (harness -version; the dump less it is $(awk -v h="$h" -v s="$s" -v b="$bound" 'BEGIN { printf "%.2f", (h - s) / b }') x the bound)"
echo "pipeline median: $p ms"
echo "pipeline / harness: $(awk -v h="$h" -v p="$p" 'BEGIN { printf "%.1f", p / h }') x   (goal >= 3)"
echo "connections per dump: $per_dump   (goal <= 7)"
