# Shared by the sibling scripts office, board, merge and review; sourced, never
# run. The control plane's address, company and key are read as the harness
# reads them: the process environment first, then the NAME=value lines of
# ~/.config/environment.d/*.conf. The key is sent only in a header that curl
# reads from a pipe, so it never appears in an argument list, a log or an error.
# shellcheck shell=bash

# The harness's built-in values (tui/orvane/builtin.hpp).
readonly builtin_company=6f1c2a7e-3b4d-4e8f-9a0b-1c2d3e4f5a6b
readonly loopback_url=http://127.0.0.1:3100
readonly fallback_url=http://orvane.lan:3100

me=${0##*/}
# The folder of the running script, where its siblings and the harness stand.
# shellcheck disable=SC2034 # used by the scripts that source this file
here=$(cd -- "$(dirname -- "$0")" && pwd -P)

# fail TEXT...: one line on standard error, then exit 1.
fail() {
  printf '%s: %s\n' "$me" "$*" >&2
  exit 1
}

# usage_error TEXT: a wrong command line; exit 2.
usage_error() {
  printf '%s: %s (%s -h tells how)\n' "$me" "$1" "$me" >&2
  exit 2
}

# A scratch folder for this run, removed however the script ends.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvane-$me.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT

# trim TEXT: TEXT without surrounding white space.
trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  s=${s%"${s##*[![:space:]]}"}
  printf '%s' "$s"
}

# unquote TEXT: TEXT without any leading or trailing ' and " characters.
unquote() {
  local s=$1
  while [[ $s == [\"\']* ]]; do s=${s:1}; done
  while [[ $s == *[\"\'] ]]; do s=${s%?}; done
  printf '%s' "$s"
}

# secret NAME: the value the first NAME=value line of the environment.d files
# gives, in file-name order; nothing when no line names it.
secret() {
  local LC_ALL=C name=$1 file line key
  [[ -n ${HOME:-} && -d $HOME/.config/environment.d ]] || return 0
  for file in "$HOME"/.config/environment.d/*.conf; do
    [[ -f $file && -r $file ]] || continue
    while IFS= read -r line || [[ -n $line ]]; do
      line=$(trim "$line")
      [[ -n $line && $line != \#* && $line == *=* ]] || continue
      key=$(trim "${line%%=*}")
      if [[ $key == "$name" ]]; then
        unquote "$(trim "${line#*=}")"
        return 0
      fi
    done <"$file"
  done
}

# var_or NAME FALLBACK: the environment's NAME, else the files', else FALLBACK.
var_or() {
  local value=${!1:-}
  [[ -n $value ]] || value=$(secret "$1")
  [[ -n $value ]] || value=$2
  printf '%s' "$value"
}

# loopback URL: whether URL names this machine, which no proxy should carry.
loopback() {
  [[ $1 =~ ^[a-zA-Z]+://(127\.[0-9.]+|localhost|\[::1\])(:[0-9]+)?(/|$) ]]
}

# orvane_setup: sets api_url, company and api_key, or fails as the harness does.
orvane_setup() {
  api_url=$(var_or ORVANE_API_URL "")
  if [[ -z $api_url ]]; then
    local code
    code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 --noproxy '*' \
      "$loopback_url/api/health" || true)
    if [[ $code == 200 ]]; then api_url=$loopback_url; else api_url=$fallback_url; fi
  fi
  while [[ $api_url == */ ]]; do api_url=${api_url%/}; done
  company=$(var_or ORVANE_COMPANY_ID "$builtin_company")
  api_key=$(var_or ORVANE_BOARD_KEY "")
  [[ -n $api_key ]] || api_key=$(var_or ORVANE_API_KEY "")
  [[ -n $api_key ]] || fail "no key found: set ORVANE_BOARD_KEY, or put it in ~/.config/environment.d/*.conf"
  [[ $api_key != *[[:cntrl:]]* ]] || fail "the key holds a control character"
}

# one_line: standard input on one line, control characters as blanks, without
# surrounding blanks.
one_line() {
  jq -Rrs 'gsub("[[:cntrl:]]"; " ") | sub("^ +"; "") | sub(" +$"; "")'
}

# uri TEXT: TEXT escaped for one segment of a request path.
uri() {
  jq -rn --arg s "$1" '$s | @uri'
}

# api METHOD PATH [BODY]: the answer's body on standard output. A failure is
# one line worded as the harness words it, and exit 1.
api() {
  local method=$1 path=$2 body=${3-} answer status reason snippet
  answer=$(mktemp "$scratch/answer.XXXXXX")
  local args=(-sS --max-time 20 -X "$method" -o "$answer" -w '%{http_code}'
    -H 'Accept: application/json')
  if loopback "$api_url"; then args+=(--noproxy '*'); fi
  if [[ -n $body ]]; then args+=(-H 'Content-Type: application/json' --data-binary @-); fi
  if ! status=$(printf '%s' "$body" | curl "${args[@]}" \
    -H @<(printf 'Authorization: Bearer %s\n' "$api_key") -- "$api_url$path" 2>"$answer.err"); then
    reason=$(sed -e 's/^curl: ([0-9]*) //' "$answer.err" | one_line)
    fail "cannot reach Orvane at $api_url: $(trim "$reason")"
  fi
  if [[ $status != 2[0-9][0-9] ]]; then
    snippet=$(one_line <"$answer")
    snippet=$(trim "$snippet")
    if ((${#snippet} > 300)); then snippet="${snippet:0:300}…"; fi
    fail "$method $path returned $status: $snippet"
  fi
  if [[ -s $answer ]] && ! jq empty "$answer" 2>/dev/null; then
    fail "$method $path returned unreadable JSON"
  fi
  cat "$answer"
}

# check_identifier TEXT: fails unless TEXT reads as a task identifier or id.
check_identifier() {
  [[ $1 =~ ^[A-Za-z0-9][A-Za-z0-9._-]*$ ]] ||
    fail "$(printf '%q' "$1") is not a task identifier such as TSK-160"
}

# task REF: the task whose identifier or id is REF, as one JSON object.
task() {
  local ref=$1 one list found
  if ((${#ref} == 36)) && one=$(api GET "/api/issues/$(uri "$ref")" 2>/dev/null) &&
    [[ -n $(jq -r 'objects | .id // empty' <<<"$one") ]]; then
    printf '%s\n' "$one"
    return 0
  fi
  list=$(api GET "/api/companies/$(uri "$company")/issues")
  found=$(jq -c --arg r "$ref" \
    'first(.[] | objects | select(.identifier == $r or .id == $r)) // empty' <<<"$list") ||
    fail "GET /api/companies/$company/issues returned unreadable JSON"
  [[ -n $found ]] || fail "no task matches \"$ref\""
  printf '%s\n' "$found"
}

# field JSON FILTER: a text member of JSON on one line, or nothing.
field() {
  jq -r "($2) // \"\" | tostring | gsub(\"[[:cntrl:]]\"; \" \")" <<<"$1"
}

# post_comment TASK-ID BODY: records BODY as a comment on the task.
post_comment() {
  local body
  body=$(jq -n --arg b "$2" '{body: $b}')
  api POST "/api/issues/$(uri "$1")/comments" "$body" >/dev/null
}

# check_ref NAME WHAT: fails unless NAME is a usable branch name.
check_ref() {
  if [[ -z $1 || $1 == -* ]] || ! git check-ref-format --branch "$1" >/dev/null 2>&1; then
    fail "$2 $(printf '%q' "$1") is not a branch name"
  fi
}

# description_check DESCRIPTION: the command a task's description names after
# "Done when this command succeeds:" and a line break, up to its first blank
# line (the marker in any ASCII letter case); nothing when it names none. The
# program reads it the same way; tests/data/done-when.json holds both to it.
description_check() {
  local LC_ALL=C rest=$1 marker="done when this command succeeds:" lower head lead cmd line
  while :; do
    lower=${rest,,}
    [[ $lower == *"$marker"* ]] || return 0
    head=${lower%%"$marker"*}
    rest=${rest:${#head}+${#marker}}
    lead=${rest%%[![:space:]]*}
    if [[ $lead == *$'\n'* && ${#lead} -lt ${#rest} ]]; then break; fi
  done
  rest=${rest:${#lead}}
  while IFS= read -r line; do
    [[ -n $(trim "$line") ]] || break
    cmd+=${cmd:+$'\n'}$line
  done <<<"$rest"
  trim "$cmd"
}

# replace_file PATH [MODE]: standard input becomes PATH's content, written to a
# temporary file beside it and renamed over it, so PATH is never left half
# written. Content equal to PATH's leaves it untouched. A new file gets MODE
# (644 without it), an old one keeps its bits; a link keeps naming its file.
replace_file() {
  local path=$1 mode=${2:-644} tmp
  if [[ -L $path ]]; then path=$(readlink -f -- "$path"); fi
  tmp=$(mktemp "$(dirname -- "$path")/.${path##*/}.XXXXXX") || fail "cannot write $path"
  if ! cat >"$tmp"; then
    rm -f -- "$tmp"
    fail "cannot write $path"
  fi
  if [[ -f $path ]] && cmp -s -- "$tmp" "$path"; then
    rm -f -- "$tmp"
    return 0
  fi
  if [[ -f $path ]]; then
    chmod --reference="$path" -- "$tmp"
  else
    chmod "$mode" -- "$tmp"
  fi
  mv -f -- "$tmp" "$path" || {
    rm -f -- "$tmp"
    fail "cannot write $path"
  }
}
