# Sourced by the timing scripts: starts the stand-in on a free loopback port
# with the given flags, sets standin_pid, and points the program at it with a
# home folder of its own. Needs $build and $work.

start_standin() {
  "$build/bin/orvane-standin" --port 0 "$@" >"$work/standin.out" 2>"$work/standin.err" &
  standin_pid=$!
  for _ in $(seq 100); do
    [[ -s $work/standin.out ]] && break
    sleep 0.05
  done
  local port
  port=$(head -n 1 "$work/standin.out")
  [[ $port =~ ^[0-9]+$ ]] || { echo "the stand-in did not start: $(cat "$work/standin.err")" >&2; exit 1; }

  export ORVANE_API_URL="http://127.0.0.1:$port"
  export ORVANE_BOARD_KEY=demo-board-key
  export ORVANE_API_KEY=
  export ORVANE_COMPANY_ID=
  export HOME="$work/home"
  mkdir -p "$HOME"
}
