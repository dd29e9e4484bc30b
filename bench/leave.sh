#!/usr/bin/env bash
# The board against a control plane that never answers a task's runs: how
# long a cursor move takes to show while reads wait on the network, and how
# long "q" takes to hand the shell back with them in flight (goals: 100 ms
# and 200 ms). Then the work screen on a task whose runs never come: how long
# its help takes to open and close (goal: 100 ms). The end-to-end tests hold
# each key only to a generous bound; the typical times are held here.
# Times are from tmux's send-keys to the change seen by capture-pane, so they
# include tmux's own round trips.
#
# usage: bench/leave.sh [ROUNDS]   (BUILD_DIR defaults to build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build}
rounds=${1:-5}

command -v tmux >/dev/null || { echo "leave.sh needs tmux" >&2; exit 1; }

work=$(mktemp -d)
socket="board-leave-$$"
standin_pid=
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/standin.sh
source "$here/standin.sh"
start_standin --fault '/api/issues/*/runs=slow' --slow-ms 600000
mkdir -p "$work/project/.harness"
printf 'session = "bench"\n' >"$work/project/.harness/harness.toml"

t() { tmux -L "$socket" -f /dev/null "$@"; }
now_ms() { date +%s%3N; }
screen() { t capture-pane -p -t leave; }
# Waits up to 30 s for capture-pane to match the extended regular expression.
wait_for() {
  for _ in $(seq 3000); do
    screen | grep -Eq "$1" && return 0
    sleep 0.01
  done
  echo "gave up waiting for /$1/:" >&2
  screen >&2
  exit 1
}

PS1='$ ' t new-session -d -x 120 -y 40 -s leave sh
moves=()
leaves=()
for round in $(seq "$rounds"); do
  t send-keys -t leave -l "clear; '$build/bin/harness' -project demo -folder '$work/project'"
  t send-keys -t leave Enter
  wait_for '▸ TSK-16'
  # Each move asks for the newly chosen task's runs, which never come; the
  # board keeps one such read out and folds later moves into the next.
  for i in $(seq 8); do
    if ((i % 2)); then key=j want='▸ TSK-17'; else key=k want='▸ TSK-16'; fi
    start=$(now_ms)
    t send-keys -t leave "$key"
    wait_for "$want"
    moves+=($(($(now_ms) - start)))
  done
  start=$(now_ms)
  t send-keys -t leave q
  for _ in $(seq 3000); do
    [[ $(t display-message -p -t leave '#{pane_current_command}') == sh ]] && break
    sleep 0.005
  done
  leaves+=($(($(now_ms) - start)))
  echo "round $round: left in ${leaves[-1]} ms"
done

helps=()
for round in $(seq "$rounds"); do
  t send-keys -t leave -l "clear; '$build/bin/harness' -screen work -issue TSK-16 -project demo -folder '$work/project'"
  t send-keys -t leave Enter
  wait_for '─ the work'
  # "?" opens the keys of the screen and any key closes them again.
  for i in $(seq 8); do
    start=$(now_ms)
    if ((i % 2)); then
      t send-keys -t leave '?'
      wait_for 'keys of the work screen'
    else
      t send-keys -t leave x
      for _ in $(seq 3000); do
        screen | grep -q 'keys of the work screen' || break
        sleep 0.01
      done
    fi
    helps+=($(($(now_ms) - start)))
  done
  t send-keys -t leave q
  for _ in $(seq 3000); do
    [[ $(t display-message -p -t leave '#{pane_current_command}') == sh ]] && break
    sleep 0.005
  done
done

stats() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {printf "median %d ms, most %d ms over %d", v[int((NR+1)/2)], v[NR], NR}'; }
echo "cursor moves while reads wait: $(stats "${moves[@]}") moves (goal: 100 ms)"
echo "work screen keys while reads wait: $(stats "${helps[@]}") keys (goal: 100 ms)"
echo "q with requests in flight: $(stats "${leaves[@]}") rounds (goal: 200 ms)"
