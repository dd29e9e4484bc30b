# Shared by merge and review: a task's worktree, its agreed check and the ocr
# review of its change. Sourced after common.bash, never run.
# shellcheck shell=bash

# git must act on the folders it is given, whatever the caller exported.
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_COMMON_DIR GIT_OBJECT_DIRECTORY GIT_PREFIX

# How long the check, and ocr, may run before they are stopped.
check_seconds=${HARNESS_CHECK_SECONDS:-1800}
[[ $check_seconds =~ ^[1-9][0-9]{0,6}$ ]] ||
  fail "HARNESS_CHECK_SECONDS is $(printf '%q' "$check_seconds"), not a number of seconds"

# The longest a quoted tool output may be in a comment.
readonly comment_lines=60

# workspace TASK-JSON: sets wt (the worktree folder), branch and base (main
# when the task names none) from the task's current execution workspace.
# shellcheck disable=SC2034 # read by the scripts that source this file
workspace() {
  wt=$(field "$1" '.currentExecutionWorkspace | objects | .cwd')
  branch=$(field "$1" '.currentExecutionWorkspace | objects | .branchName')
  base=$(field "$1" '.currentExecutionWorkspace | objects | .baseRef')
  [[ -n $base ]] || base=main
}

# valid_ref NAME: whether check_ref takes NAME, without ending the script.
valid_ref() {
  (check_ref "$1" ref) 2>/dev/null
}

# has_commit DIR REF: whether REF names a commit in DIR's repository.
has_commit() {
  git -C "$1" rev-parse -q --verify "$2^{commit}" >/dev/null 2>&1
}

# head_commit DIR: the commit checked out in DIR.
head_commit() {
  git -C "$1" rev-parse -q --verify 'HEAD^{commit}'
}

# on_branch DIR: the branch checked out in DIR, nothing when HEAD is detached.
on_branch() {
  git -C "$1" symbolic-ref -q --short HEAD || true
}

# tracked_changes DIR [PATHSPEC...]: the uncommitted changes to tracked files
# (of PATHSPEC only when given), one a line.
tracked_changes() {
  local dir=$1
  shift
  git -C "$dir" status --porcelain --untracked-files=no -- "$@"
}

# work_tree DIR: whether DIR is inside a git work tree.
work_tree() {
  [[ -d $1 ]] && [[ $(git -C "$1" rev-parse --is-inside-work-tree 2>/dev/null) == true ]]
}

# common_dir DIR: the repository that DIR's work tree belongs to.
common_dir() {
  local dir
  dir=$(git -C "$1" rev-parse --path-format=absolute --git-common-dir 2>/dev/null) || return 1
  (cd -- "$dir" && pwd -P)
}

# check_command DESCRIPTION PROJECT: the check agreed for the task: the one
# its description names, else the project folder's own .harness/verify.sh
# (never a branch's copy of it); nothing when there is none.
check_command() {
  local cmd
  cmd=$(description_check "$1")
  if [[ -z $cmd && -f $2/.harness/verify.sh ]]; then
    cmd="bash $(printf '%q' "$2/.harness/verify.sh")"
  fi
  printf '%s' "$cmd"
}

# limited DIR OUT CMD...: runs CMD in DIR with no input, under the time limit;
# what it prints goes both to standard output and to the file OUT. Returns its
# exit status (124 or 137 when it ran out of time). CMD runs the branch's own
# code, so it gets no key of the control plane, nor the merge lock.
#
# timeout puts itself and CMD in a process group of their own, whose id is
# timeout's pid, check_group while CMD runs: the limit stops the whole group,
# and whatever CMD left running there is stopped when it ends, so nothing
# holds the output open or goes on changing the folder. A script that is told
# to stop kills that group too.
# shellcheck disable=SC2154 # scratch is common.bash's
limited() {
  local dir=$1 out=$2 status=0 mirror fifo=$scratch/limited.fifo
  shift 2
  rm -f -- "$fifo"
  mkfifo -- "$fifo"
  tee -- "$out" <"$fifo" &
  mirror=$!
  (
    if [[ -n ${lock_fd-} ]]; then exec {lock_fd}>&-; fi
    cd -- "$dir" && exec env -u ORVANE_BOARD_KEY -u ORVANE_API_KEY \
      timeout --kill-after=10 "$check_seconds" "$@" </dev/null 2>&1
  ) >"$fifo" &
  check_group=$!
  wait "$check_group" || status=$?
  kill -KILL -- "-$check_group" 2>/dev/null || true
  check_group=
  wait "$mirror" || true
  return "$status"
}

# run_check DIR CMD OUT: runs the agreed check CMD in DIR (running it is the
# job, so it goes to bash as written). Returns its exit status.
run_check() {
  limited "$1" "$3" bash -c "$2"
}

# ocr_review DIR BASE-COMMIT OUT: ocr's review of DIR's change since
# BASE-COMMIT. Returns ocr's exit status.
ocr_review() {
  limited "$1" "$3" ocr review --color never --base "$2"
}

# why_failed STATUS WHAT: what a STATUS from limited means, worded for WHAT.
why_failed() {
  case $1 in
  124 | 137) printf '%s ran past the limit of %s seconds' "$2" "$check_seconds" ;;
  *) printf '%s failed with exit status %s' "$2" "$1" ;;
  esac
}

# criticals FILE: the lines of FILE that report a critical finding, in any
# letter case: the word marked as a finding's severity ("src/a.c:3: critical:
# leak", "[critical]", "(critical)", "severity: critical") or counted above
# zero ("2 critical findings"). A line that only names the word is none: "No
# critical issues found.", "0 critical", "critical: 0", "non-critical: style".
criticals() {
  LC_ALL=C awk '
    { l = tolower($0) }
    l ~ /(^|[^a-z0-9_-])critical[ \t]*:/ &&
      l !~ /(^|[^a-z0-9_-])critical[ \t]*:[ \t]*(0+|none|no)([^a-z0-9]|$)/ { print; next }
    l ~ /[[(]critical[])]/ { print; next }
    l ~ /severity[ \t]*[:=][ \t]*critical([^a-z]|$)/ { print; next }
    l ~ /(^|[^a-z0-9_.-])0*[1-9][0-9]*[ \t]+critical([^a-z]|$)/ { print; next }
  ' "$1"
}

# plain: standard input without colour sequences and control characters, a
# carriage return that rewrote a line ending it instead, so a comment holds
# only text.
plain() {
  LC_ALL=C sed -e $'s|\x1b\\[[0-?]*[ -/]*[@-~]||g; s|\r$||' | LC_ALL=C tr '\r' '\n' |
    LC_ALL=C tr -d '\000-\010\013-\037\177'
}

# flat TEXT: TEXT on one line, control characters as blanks.
flat() {
  one_line <<<"$1"
}

# fenced TEXT: TEXT as a fenced block whose fence no line of TEXT can close.
fenced() {
  local fence='```' run
  run=$({ grep -o '`\{3,\}' <<<"$1" || true; } | awk '{ if (length > n) n = length } END { print n + 0 }')
  while ((${#fence} <= run)); do fence+='`'; done
  printf '%s\n%s\n%s' "$fence" "$1" "$fence"
}

# excerpt FILE [LINES]: FILE's last LINES lines (60 without it) as plain
# text, headed by how many were left out.
excerpt() {
  local file=$1 max=${2:-$comment_lines} total
  total=$(wc -l <"$file")
  [[ -z $(tail -c 1 -- "$file") ]] || total=$((total + 1))
  if ((total > max)); then printf '… %d earlier lines left out\n' $((total - max)); fi
  tail -n "$max" -- "$file" | plain
}

# head_excerpt FILE [LINES]: FILE's first LINES lines (60 without it) as
# plain text, followed by how many more there were.
head_excerpt() {
  local file=$1 max=${2:-$comment_lines} total
  total=$(wc -l <"$file")
  [[ -z $(tail -c 1 -- "$file") ]] || total=$((total + 1))
  head -n "$max" -- "$file" | plain
  if ((total > max)); then printf '\n… %d more lines' $((total - max)); fi
}

# listing TEXT: TEXT's first 20 lines as a fenced block.
# shellcheck disable=SC2154 # scratch is common.bash's
listing() {
  printf '%s\n' "$1" >"$scratch/listing"
  fenced "$(head_excerpt "$scratch/listing" 20)"
}

# record TASK-ID BODY: posts BODY as a comment on the task; on failure one
# line on standard error and a non-zero status, the script going on.
record() {
  local status
  set +e
  (
    set -e
    post_comment "$1" "$2"
  )
  status=$?
  set -e
  return "$status"
}
