# Sourced by the timing scripts: starts the stand-in on a free loopback port
# with the given flags, sets standin_pid, and points the program at it with a
# home folder of its own; stops it again; makes the project folder the
# program opens. Needs $build and $work.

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

# Stops the stand-in started above, if any; for the scripts' cleanup.
stop_standin() {
  if [[ -n ${standin_pid:-} ]]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
}

# Makes $work/project a folder adopted for the bench project: its harness
# file (with the lines given after its session, if any), a .gitignore of the
# worktrees and a commit, so the program shows no git banner.
make_project() {
  mkdir -p "$work/project/.harness"
  printf 'session = "bench"\n%s' "${1:-}" >"$work/project/.harness/harness.toml"
  printf '.orvane/\n' >"$work/project/.gitignore"
  git -C "$work/project" init -q
  git -C "$work/project" add -A
  git -C "$work/project" -c user.name=bench -c user.email=bench@localhost commit -qm init
}
