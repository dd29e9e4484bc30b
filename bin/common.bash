# Shared by the sibling scripts office, board, merge and review; sourced, never
# run. The control plane's address, company and key are read as the harness
# reads them: the process environment first, then the NAME=value lines of
# ~/.config/environment.d/*.conf. The key is sent only in a header that curl
# reads from a pipe, so it never appears in an argument list; a message or a
# comment that quotes it (a control plane or proxy echoing the request) shows
# it masked, as the harness shows it.
# shellcheck shell=bash

# The harness's built-in values (tui/orvane/builtin.hpp).
readonly builtin_company=6f1c2a7e-3b4d-4e8f-9a0b-1c2d3e4f5a6b
readonly loopback_url=http://127.0.0.1:3100
readonly fallback_url=http://orvane.lan:3100

me=${0##*/}
# The folder of the running script, where its siblings and the harness stand.
# shellcheck disable=SC2034 # used by the scripts that source this file
here=$(cd -- "$(dirname -- "$0")" && pwd -P)

# fail TEXT...: one line on standard error, the key masked, then exit 1.
fail() {
  printf '%s: %s\n' "$me" "$(masked "$*")" >&2
  exit 1
}

# masked TEXT: TEXT with every copy of the key as "…". A key shorter than four
# bytes is left alone, as the harness leaves it: masking it would garble the
# text and hide nothing worth hiding.
masked() {
  local LC_ALL=C text=$1
  if ((${#api_key} >= 4)); then text=${text//"$api_key"/…}; fi
  printf '%s' "$text"
}

# requires COMMAND...: fails naming the first COMMAND not on the search path.
requires() {
  local tool
  for tool; do
    type -P "$tool" >/dev/null || fail "$tool is missing: it is not on the search path"
  done
}

# The key, once orvane_setup has read it.
api_key=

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

# loopback URL: whether URL names this machine, so that its requests, and
# the key with them, go to it directly whatever proxy the environment names.
# The program decides it in isLoopbackURL: libcurl's reading of the URL's host
# (a scheme only where ":/" follows it, one to three slashes, the login cut
# at the first "@", the port at the first ":" or after "]", %XX decoded in a
# name), then "localhost", an IPv6 loopback or mapped 127 address, or an IPv4
# address in any form inet_aton reads whose first byte is 127; a name may end
# in one dot. tests/data/loopback.json holds the two to the same answers.
loopback() {
  local LC_ALL=C url=$1 scheme='' rest auth host port slashes decoded byte
  # libcurl takes no URL with a control character or a blank in it.
  [[ -n $url && $url != *[$'\001'-$'\040\177']* ]] || return 1
  if [[ $url =~ ^([A-Za-z0-9+.-]{1,40}):/ ]]; then
    scheme=${BASH_REMATCH[1]}
    [[ ${scheme,,} != file ]] || return 1
    rest=${url:${#scheme}+1}
    slashes=${rest%%[!/]*}
    ((${#slashes} <= 3)) || return 1
    rest=${rest:${#slashes}}
  else
    rest=$url
  fi
  auth=${rest%%[/?#]*}
  if [[ $auth == *@* ]]; then auth=${auth#*@}; fi
  if [[ $auth == \[* ]]; then
    [[ $auth == *]* ]] || return 1
    host=${auth%%]*}]
    rest=${auth#*]}
    [[ -z $rest || $rest == :* ]] || return 1
  else
    host=${auth%%:*}
    rest=${auth:${#host}}
  fi
  if [[ -n $rest ]]; then
    port=${rest:1}
    if [[ -z $port ]]; then
      [[ -n $scheme ]] || return 1
    else
      [[ $port =~ ^[0-9]+$ ]] || return 1
      port=${port#"${port%%[!0]*}"}
      ((${#port} <= 5 && 10#${port:-0} <= 65535)) || return 1
    fi
  fi
  [[ -n $host ]] || return 1
  if [[ $host != \[* && $host == *%* ]]; then
    # No byte that decodes to a control character is taken.
    [[ ${host,,} != *%[01][0-9a-f]* && ${host,,} != *%7f* ]] || return 1
    decoded=
    while [[ $host == *%* ]]; do
      decoded+=${host%%\%*}
      host=${host#*%}
      if [[ $host =~ ^[0-9A-Fa-f]{2} ]]; then
        printf -v byte '%b' "\\x${host:0:2}"
        decoded+=$byte
        host=${host:2}
      else
        decoded+=%
      fi
    done
    host=$decoded$host
  fi
  if [[ $host == \[* ]]; then
    ipv6_loopback "$host"
    return
  fi
  host=${host,,}
  host=${host%.}
  [[ $host == localhost ]] || ipv4_loopback "$host"
}

# ipv6_loopback [ADDRESS]: whether ADDRESS, in its brackets, read as libcurl
# reads it (a zone after "%" left out) and as inet_pton does, is ::1 or an
# IPv4-mapped 127 address.
ipv6_loopback() {
  local LC_ALL=C host=$1 inner span zone id groups=() val=0 digits=0 gap=-1 token=0 i ch n
  ((${#host} >= 4)) || return 1
  inner=${host:1}
  span=${inner%%[!0-9a-fA-F:.]*}
  if ((${#span} != ${#host} - 2)); then
    [[ ${inner:${#span}:1} == % ]] || return 1
    zone=${inner:${#span}+1}
    if [[ $zone == 25?* && $zone != 25]* ]]; then zone=${zone:2}; fi
    id=${zone%%]*}
    [[ $zone == *]* && ${#id} -ge 1 && ${#id} -le 15 ]] || return 1
  fi
  inner=${span,,}
  n=${#inner}
  i=0
  if [[ $inner == :* ]]; then
    [[ $inner == ::* ]] || return 1
    i=1
  fi
  token=$i
  while ((i < n)); do
    ch=${inner:i:1}
    i=$((i + 1))
    case $ch in
    [0-9a-f])
      val=$(((val << 4) | 16#$ch))
      digits=$((digits + 1))
      ((digits <= 4)) || return 1
      ;;
    :)
      token=$i
      if ((digits == 0)); then
        ((gap < 0)) || return 1
        gap=${#groups[@]}
        continue
      fi
      ((${#groups[@]} < 8)) || return 1
      groups+=("$val")
      val=0 digits=0
      ((i < n)) || return 1
      ;;
    .)
      ((${#groups[@]} <= 6)) || return 1
      [[ ${inner:token} =~ ^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$ ]] ||
        return 1
      groups+=($((BASH_REMATCH[1] << 8 | BASH_REMATCH[2])) $((BASH_REMATCH[3] << 8 | BASH_REMATCH[4])))
      digits=0
      break
      ;;
    *) return 1 ;;
    esac
  done
  if ((digits > 0)); then
    ((${#groups[@]} < 8)) || return 1
    groups+=("$val")
  fi
  if ((gap >= 0)); then
    ((${#groups[@]} < 8)) || return 1
    while ((${#groups[@]} < 8)); do groups=("${groups[@]:0:gap}" 0 "${groups[@]:gap}"); done
  fi
  ((${#groups[@]} == 8)) || return 1
  [[ ${groups[*]:0:5} == "0 0 0 0 0" ]] || return 1
  ((groups[5] == 0 && groups[6] == 0 && groups[7] == 1)) ||
    ((groups[5] == 0xffff && groups[6] >> 8 == 127))
}

# ipv4_loopback NAME: whether inet_aton reads NAME ("a.b.c.d", "a.b.c",
# "a.b" or "a", each part decimal, 0x hexadecimal or 0 octal) as an address
# whose first byte is 127.
ipv4_loopback() {
  local LC_ALL=C part parts value values=() limits=(0xffffffff 0xffffff 0xffff 0xff) i n
  [[ $1 =~ ^[0-9] && $1 != *. && $1 != *..* ]] || return 1
  local IFS=.
  read -r -a parts <<<"$1"
  ((${#parts[@]} <= 4)) || return 1
  for part in "${parts[@]}"; do
    if [[ $part =~ ^0[xX]0*([0-9a-fA-F]+)$ ]]; then
      ((${#BASH_REMATCH[1]} <= 8)) || return 1
      value=$((16#${BASH_REMATCH[1]}))
    elif [[ $part =~ ^0+([0-7]*)$ ]]; then
      ((${#BASH_REMATCH[1]} <= 11)) || return 1
      value=$((8#0${BASH_REMATCH[1]}))
    elif [[ $part =~ ^[1-9][0-9]*$ ]]; then
      ((${#part} <= 10)) || return 1
      value=$((10#$part))
    else
      return 1
    fi
    ((value <= 0xffffffff)) || return 1
    values+=("$value")
  done
  i=$((${#values[@]} - 1))
  for ((n = 0; n < i; n++)); do ((values[n] <= 0xff)) || return 1; done
  ((values[i] <= limits[i])) || return 1
  if ((i == 0)); then ((values[0] >> 24 == 127)); else ((values[0] == 127)); fi
}

# orvane_setup: sets api_url, company and api_key, or fails as the harness does.
orvane_setup() {
  requires curl jq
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
    # Masked before it is cut, so no part of the key is left at the cut.
    snippet=$(one_line <"$answer")
    snippet=$(masked "$(trim "$snippet")")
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
  # api has said why it failed; the script ends with that alone.
  list=$(api GET "/api/companies/$(uri "$company")/issues") || exit 1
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

# The most a comment holds: a longer line is cut, and a longer comment loses
# lines from its middle, so that its heading and the end of what it quotes
# stay. A check may print megabytes; a comment is for reading.
readonly comment_line_bytes=1000 comment_bytes=65536

# post_comment TASK-ID BODY: records BODY as a comment on the task, the key
# masked and its size capped. BODY goes to jq and curl on standard input, so
# no size of it is too long for an argument list.
post_comment() {
  local body
  body=$(printf '%s' "$2" | jq -Rs --rawfile key <(printf '%s' "$api_key") \
    --argjson line "$comment_line_bytes" --argjson all "$comment_bytes" '
    def cut: if utf8bytelength <= $line then .
      else .[0:$line] | until(utf8bytelength <= $line; .[0:length - 1]) | . + "…" end;
    # How many of the lines, taken in order, fit in half the comment.
    def fitting: [foreach .[] as $l (0; . + ($l | utf8bytelength) + 1; . <= $all / 2)]
      | map(select(.)) | length;
    (if ($key | utf8bytelength) >= 4 then split($key) | join("…") else . end)
    | split("\n") | map(cut)
    | if (map(utf8bytelength + 1) | add) <= $all then .
      else fitting as $head | (reverse | fitting) as $tail
        | .[:$head] + ["… \(length - $head - $tail) lines left out"] + .[length - $tail:]
      end
    | {body: join("\n")}') || return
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
