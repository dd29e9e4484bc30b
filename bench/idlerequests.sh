#!/usr/bin/env bash
# The board left alone on the stand-in's 200-task project: how many requests
# it sends the control plane a minute, in all and by path, counted by the
# stand-in itself.
#
# usage: bench/idlerequests.sh [SECONDS]   (BUILD_DIR defaults to build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build}
seconds=${1:-60}
tasks=200
goal=72

command -v tmux >/dev/null || { echo "idlerequests.sh needs tmux" >&2; exit 1; }
command -v jq >/dev/null || { echo "idlerequests.sh needs jq" >&2; exit 1; }

work=$(mktemp -d)
socket="board-requests-$$"
standin_pid=
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/standin.sh
source "$here/standin.sh"
start_standin --tasks "$tasks"
make_project

tmux -L "$socket" -f /dev/null new-session -d -x 200 -y 60 -s requests \
  "exec '$build/bin/harness' -project bench -folder '$work/project'"

# Wait for the first load to be drawn; the chosen task's detail is read just
# after it, so give that a moment to land outside the count.
for _ in $(seq 200); do
  tmux -L "$socket" capture-pane -p -t requests | grep -q 'BEN-' && break
  sleep 0.05
done
tmux -L "$socket" capture-pane -p -t requests | grep -q 'BEN-' || {
  echo "the board did not show the bench project:" >&2
  tmux -L "$socket" capture-pane -p -t requests >&2
  exit 1
}
sleep 1

stats() { curl -fsS "$ORVANE_API_URL/_standin/stats"; }
before=$(stats)
sleep "$seconds"
after=$(stats)

# The stand-in counts each stats request too: the second one falls inside
# the window and is left out, and so is its path. A task's own paths are
# shown with "*" for its id.
jq -rn --argjson a "$before" --argjson b "$after" --argjson s "$seconds" --argjson goal "$goal" '
  def perMinute: . * 60 / $s | . * 10 | round / 10;
  ($b.requests - $a.requests - 1) as $sent
  | [$b.requestsByPath | to_entries[]
      | select(.key != "/_standin/stats")
      | {path: (.key | sub("^/api/issues/[^/]+"; "/api/issues/*")),
         n: (.value - ($a.requestsByPath[.key] // 0))}
      | select(.n > 0)]
  | group_by(.path) | map({path: .[0].path, n: (map(.n) | add)}) | sort_by(-.n) as $paths
  | "board idle on \($s)s: \($sent) requests, \($sent | perMinute) a minute",
    ($paths[] | "  \(.n | perMinute)/min  \(.path)"),
    "goal: <= \($goal) a minute: \(if ($sent | perMinute) <= $goal then "met" else "not met" end)"'
