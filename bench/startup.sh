#!/usr/bin/env bash
# The board's start on the stand-in's 200-task project as the operator sees
# it: launch to the end of the first whole frame on a terminal of its own,
# paired run by run with one curl round trip to the same stand-in (the
# project list start-up reads first), the two alternating.
#
# usage: bench/startup.sh [RUNS]   (BUILD_DIR defaults to build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build}
runs=${1:-21}
tasks=200
# The tool is built with the benchmarks; an older build may lack it.
firstframe=${FIRSTFRAME:-$build/bin/harness-firstframe}

work=$(mktemp -d)
standin_pid=
cleanup() {
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/standin.sh
source "$here/standin.sh"
start_standin --tasks "$tasks"
make_project

company=$(sed -n 's/.*builtInCompanyID = "\([^"]*\)".*/\1/p' "$root/tui/orvane/builtin.hpp")
[[ -n $company ]] || { echo "startup.sh: no built-in company id in tui/orvane/builtin.hpp" >&2; exit 1; }

echo "board on $tasks tasks, first frame against one round trip, $runs pairs"
cd "$work/project"
"$firstframe" "$runs" "$build/bin/harness" -project bench \
  --vs curl -fsS -o /dev/null -H "Authorization: Bearer $ORVANE_BOARD_KEY" \
  "$ORVANE_API_URL/api/companies/$company/projects"
echo "goal: first frame / round trip <= 2.0"
