#!/usr/bin/env bash
# The board left alone on the stand-in's 200-task project: the CPU time the
# program uses over a minute of five-second reloads, and the bytes it writes
# to the terminal while nothing changes.
#
# usage: bench/idle.sh [SECONDS]   (BUILD_DIR defaults to build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build}
seconds=${1:-60}
tasks=200

command -v tmux >/dev/null || { echo "idle.sh needs tmux" >&2; exit 1; }

work=$(mktemp -d)
socket="board-idle-$$"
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

tmux -L "$socket" -f /dev/null new-session -d -x 200 -y 60 -s idle \
  "exec '$build/bin/harness' -project bench -folder '$work/project'"
pid=$(tmux -L "$socket" display-message -p -t idle '#{pane_pid}')

# Wait for the first load to be drawn, then let one reload settle.
for _ in $(seq 200); do
  tmux -L "$socket" capture-pane -p -t idle | grep -q 'BEN-' && break
  sleep 0.05
done
tmux -L "$socket" capture-pane -p -t idle | grep -q 'BEN-' || {
  echo "the board did not show the bench project:" >&2
  tmux -L "$socket" capture-pane -p -t idle >&2
  exit 1
}
sleep 6

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
tmux -L "$socket" pipe-pane -o -t idle "cat >'$work/written'"
before=$(cpu)
sleep "$seconds"
after=$(cpu)
tmux -L "$socket" pipe-pane -t idle
bytes=$(wc -c <"$work/written")

used=$(awk -v a="$after" -v b="$before" -v t="$ticks" 'BEGIN {printf "%.2f", (a - b) / t}')
share=$(awk -v u="$used" -v s="$seconds" 'BEGIN {printf "%.2f", 100 * u / s}')
reloads=$((seconds / 5))
echo "board idle on $tasks tasks for ${seconds}s: ${used}s of CPU, ${share}% of one core (goal: under 1%)"
echo "terminal output while idle: $bytes bytes over about $reloads reloads ($((bytes / (reloads > 0 ? reloads : 1))) bytes each)"
