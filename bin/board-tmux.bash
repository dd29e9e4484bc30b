# The tmux form of board: sourced by board once it has read the project file,
# never run. A workspace is a tmux window named as the layout names it, in the
# tmux session the project file names; its screen is the window's pane marked
# with the pane option @harness-screen. Panes not marked (tool panes, or what
# the operator opened) are never closed or restarted.
#
# The tmux commands it relies on, each stopped after 10 seconds as in the
# harness:
#   tmux has-session -t =SESSION
#   tmux list-panes -s -t =SESSION -F FORMAT
#   tmux new-session -d -s SESSION -n NAME -c FOLDER -P -F FORMAT -- COMMAND...
#   tmux new-window -d -t =SESSION: -n NAME -c FOLDER -P -F FORMAT -- COMMAND...
#   tmux split-window -d -t WINDOW -c FOLDER -P -F FORMAT -- COMMAND...
#   tmux set-option -p -t PANE @harness-screen SCREEN
#   tmux set-option -w -t PANE allow-rename off
#   tmux respawn-pane -k -t PANE -c FOLDER -- COMMAND...
# A command of more than one argument is run by tmux without a shell, and a
# target session is "=NAME", so a name is never taken as a prefix or pattern.
# shellcheck shell=bash
# shellcheck disable=SC2154 # folder, session, project, harness, replace,
# screens and scratch are set by board

readonly tmux_seconds=10

# tmux ARGS...: the tmux command, killed after tmux_seconds, saying so on
# standard error (see tuios in board).
tmux() {
  local status=0
  timeout --foreground --signal=KILL "$tmux_seconds" tmux "$@" || status=$?
  if ((status == 137)); then
    printf 'tmux did not answer within %s seconds\n' "$tmux_seconds" >&2
  fi
  return "$status"
}

# tmux spells "." and ":" in a session name as "_".
session=${session//[.:]/_}

# has-session fails alike for a missing session and for no server at all;
# either way new-session makes it.
have_session=true status=0
tmux has-session -t "=$session" 2>"$scratch/err" || status=$?
if ((status == 137)); then fail "cannot ask tmux for the session $session: $(one_line <"$scratch/err")"; fi
((status == 0)) || have_session=false

# layout_name NAME: whether NAME is one of the layout's windows.
layout_name() {
  local entry
  for entry in "${screens[@]}"; do [[ ${entry%%:*} == "$1" ]] && return 0; done
  return 1
}

# The first window of each layout name (its id), and the panes of those
# windows marked with a screen ("id:screen"). The mark comes after "=": read
# splits at runs of tabs, and an empty field would shift the name.
declare -A window_of marked
if $have_session; then
  tmux list-panes -s -t "=$session" \
    -F $'#{window_id}\t#{pane_id}\t=#{@harness-screen}\t#{window_name}' \
    >"$scratch/panes" 2>"$scratch/err" ||
    fail "cannot ask tmux for the windows of $session: $(one_line <"$scratch/err")"
  while IFS=$'\t' read -r window pane mark name; do
    [[ $window =~ ^@[0-9]+$ && $pane =~ ^%[0-9]+$ ]] || continue
    layout_name "$name" || continue
    if [[ -z ${window_of[$name]:-} ]]; then window_of[$name]=$window; fi
    [[ ${window_of[$name]} == "$window" && $mark =~ ^=[a-z]+$ ]] || continue
    marked[$window:${mark#=}]=$pane
  done <"$scratch/panes"
fi

# mark PANE SCREEN: PANE is the screen's, and its window keeps its name
# whatever the program in it asks. A screen that ended at once has taken its
# pane with it; that is said and the layout goes on.
mark() {
  tmux set-option -p -t "$1" @harness-screen "$2" \; set-option -w -t "$1" allow-rename off \
    >/dev/null 2>"$scratch/err" ||
    echo "could not mark pane $1 as the $2 screen's: $(one_line <"$scratch/err")" >&2
}

own=${TMUX_PANE:-} own_command=()
for entry in "${screens[@]}"; do
  name=${entry%%:*} screen=${entry#*:}
  command=("$harness" -screen "$screen" -folder "$folder")
  if [[ $screen == board && -n $project ]]; then command+=(-project "$project"); fi
  window=${window_of[$name]:-}
  if [[ -n $window ]] && ! $replace; then
    echo "$name: already there"
    continue
  fi
  pane=
  if [[ -n $window ]]; then pane=${marked[$window:$screen]:-}; fi
  if [[ -n $pane && $pane == "$own" ]]; then
    # This script's own pane goes after the closing line: restarting it
    # must not end the script half way.
    own_command=("${command[@]}")
    continue
  fi
  if [[ -n $pane ]]; then
    tmux respawn-pane -k -t "$pane" -c "$folder" -- "${command[@]}" >/dev/null 2>"$scratch/err" ||
      fail "cannot restart the $name pane: $(one_line <"$scratch/err")"
    echo "$name: restarted"
    continue
  fi
  if [[ -n $window ]]; then
    # A window of the name without the screen: the screen joins it.
    opened=$(tmux split-window -d -t "$window" -c "$folder" \
      -P -F '#{window_id} #{pane_id}' -- "${command[@]}" 2>"$scratch/err") ||
      fail "cannot open the $name pane: $(one_line <"$scratch/err")"
    mark "${opened#* }" "$screen"
    echo "$name: added beside the panes of its window"
    continue
  fi
  if $have_session; then
    opened=$(tmux new-window -d -t "=$session:" -n "$name" -c "$folder" \
      -P -F '#{window_id} #{pane_id}' -- "${command[@]}" 2>"$scratch/err") ||
      fail "cannot open the $name window: $(one_line <"$scratch/err")"
  else
    opened=$(tmux new-session -d -s "$session" -n "$name" -c "$folder" \
      -P -F '#{window_id} #{pane_id}' -- "${command[@]}" 2>"$scratch/err") ||
      fail "cannot make the tmux session $session: $(one_line <"$scratch/err")"
    have_session=true
  fi
  mark "${opened#* }" "$screen"
  echo "$name: added"
done

trap '' HUP
echo "the layout of $session is complete"
if [[ -z ${TMUX:-} ]]; then echo "see it with: tmux attach -t $session"; fi
if ((${#own_command[@]})); then
  tmux respawn-pane -k -t "$own" -c "$folder" -- "${own_command[@]}" >/dev/null 2>&1 || true
fi
