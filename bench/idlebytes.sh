#!/usr/bin/env bash
# Every screen left alone on the stand-in's 200-task project: the bytes it
# writes to the terminal per minute and per reload while nothing changes.
# Each screen runs in its own tmux server; they run side by side so the whole
# run takes one window, and what one screen writes does not depend on the
# others.
#
# usage: bench/idlebytes.sh [SECONDS]   (seconds recorded per screen, default
#                                        20; BUILD_DIR defaults to build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build}
seconds=${1:-20}
tasks=200
screens=(board new work agents project repair tree log reply)

command -v tmux >/dev/null || { echo "idlebytes.sh needs tmux" >&2; exit 1; }

work=$(mktemp -d)
prefix="idlebytes-$$"
standin_pid=
cleanup() {
  for s in "${screens[@]}"; do tmux -L "$prefix-$s" kill-server 2>/dev/null || true; done
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT

# Seconds between reloads (see the loadGate in docs/ARCHITECTURE.md); 0 for
# screens that load once.
period() {
  case $1 in
    new | tree) echo 0 ;;
    repair) echo 8 ;;
    project) echo 10 ;;
    *) echo 5 ;;
  esac
}

# Flags beyond the project and folder.
flags() {
  case $1 in
    work | log | reply) echo "-issue BEN-1" ;;
  esac
}

# Text on the screen once its first load is drawn.
loaded() {
  case $1 in
    new) echo 'Title' ;;
    agents) echo 'Builder' ;;
    project) echo '[1-9][0-9]* open' ;;
    repair) echo 'Orvane answers' ;;
    *) echo 'BEN-' ;;
  esac
}

# shellcheck source=bench/standin.sh
source "$here/standin.sh"
start_standin --tasks "$tasks"
# The project screen reads its project from the harness file.
make_project $'\n[orvane]\nproject = "bench"\n'

for s in "${screens[@]}"; do
  # shellcheck disable=SC2046 # the flags are words
  tmux -L "$prefix-$s" -f /dev/null new-session -d -x 200 -y 60 -s idle \
    "exec '$build/bin/harness' -project bench -folder '$work/project' -screen $s $(flags "$s")"
done

pane() { tmux -L "$prefix-$1" capture-pane -p -t idle 2>/dev/null; }
for s in "${screens[@]}"; do
  for _ in $(seq 200); do
    pane "$s" | grep -Eq "$(loaded "$s")" && break
    sleep 0.05
  done
  pane "$s" | grep -Eq "$(loaded "$s")" || {
    echo "the $s screen did not show its first load:" >&2
    pane "$s" >&2
    exit 1
  }
done
# One reload of the slowest screen settles before recording.
sleep 11

for s in "${screens[@]}"; do
  tmux -L "$prefix-$s" pipe-pane -o -t idle "cat >'$work/$s.written'"
done
sleep "$seconds"
for s in "${screens[@]}"; do tmux -L "$prefix-$s" pipe-pane -t idle; done

echo "screens left idle on $tasks tasks, $seconds s each, bytes written to the terminal:"
printf '  %-8s %8s %10s %11s\n' screen bytes "per minute" "per reload"
worst_reload=0
worst_screen=
new_per_minute=0
for s in "${screens[@]}"; do
  bytes=$(wc -c <"$work/$s.written")
  per_minute=$((bytes * 60 / seconds))
  p=$(period "$s")
  if ((p > 0)); then
    per_reload=$((bytes * p / seconds))
    if ((per_reload >= worst_reload)); then worst_reload=$per_reload worst_screen=$s; fi
  else
    per_reload="-"
  fi
  [[ $s == new ]] && new_per_minute=$per_minute
  printf '  %-8s %8d %10d %11s\n' "$s" "$bytes" "$per_minute" "$per_reload"
done
verdict() { if (($1 <= $2)); then echo met; else echo "not met"; fi; }
echo "goal: new task form at most 2048 bytes per minute: $new_per_minute ($(verdict "$new_per_minute" 2048))"
echo "goal: at most 64 bytes per reload on every screen: worst $worst_reload on $worst_screen ($(verdict "$worst_reload" 64))"
