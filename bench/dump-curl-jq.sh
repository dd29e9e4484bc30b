#!/usr/bin/env bash
# The plain dump of one project's task tree made with curl, jq and xargs -P 6:
# the same requests the harness makes for `-screen tree -dump`, and the same
# text, as a yardstick for the program's speed.
#
# usage: bench/dump-curl-jq.sh PROJECT
# reads ORVANE_API_URL, ORVANE_COMPANY_ID and ORVANE_BOARD_KEY (or ORVANE_API_KEY).
set -euo pipefail

project_ref=${1:?usage: dump-curl-jq.sh PROJECT}
base=${ORVANE_API_URL:?set ORVANE_API_URL}
while [[ $base == */ ]]; do base=${base%/}; done
company=${ORVANE_COMPANY_ID:-6f1c2a7e-3b4d-4e8f-9a0b-1c2d3e4f5a6b}
token=${ORVANE_BOARD_KEY:-${ORVANE_API_KEY:?set ORVANE_BOARD_KEY or ORVANE_API_KEY}}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

get() {
  curl -fsS --max-time 20 -H "Authorization: Bearer $token" -H "Accept: application/json" \
    "$base$1"
}
export -f get
export base token

get "/api/companies/$company/projects" >"$work/projects.json"
project=$(jq -c --arg ref "$project_ref" \
  'first(.[] | select(.id == $ref or .urlKey == $ref)) // empty' "$work/projects.json")
if [[ -z $project ]]; then
  printf 'no project matches "%s"\n' "$project_ref" >&2
  exit 1
fi
project_id=$(jq -r '.id' <<<"$project")

get "/api/companies/$company/issues" >"$work/issues.json"
get "/api/companies/$company/agents" >"$work/agents.json" || echo '[]' >"$work/agents.json"

# One diagnosis per task of the project, six at a time; a failed one is left out.
mkdir "$work/blockers"
jq -r --arg p "$project_id" '.[] | select(.projectId == $p) | .id' "$work/issues.json" |
  xargs -r -P 6 -I{} bash -c 'get "/api/issues/$1/diagnostics/blockers" >"$2/$1.json" || rm -f "$2/$1.json"' \
    _ {} "$work/blockers"

find "$work/blockers" -name '*.json' -print0 | xargs -0 -r cat |
  jq -s 'map({key: .issueId, value: .}) | from_entries' >"$work/diagnoses.json"

jq -r --argjson project "$project" \
  --slurpfile agents "$work/agents.json" \
  --slurpfile diagnoses "$work/diagnoses.json" '
  def pad($n): if length < $n then . + (" " * ($n - length)) else . end;
  def group:
    if . == "in_progress" then "In progress"
    elif . == "blocked" then "Blocked"
    elif . == "in_review" then "In review"
    elif . == "done" or . == "cancelled" then "Done"
    else "Todo" end;
  ["Todo", "In progress", "Blocked", "In review", "Done"] as $order
  | ($agents[0] | map({key: .id, value: (.name // "")}) | from_entries) as $names
  | [ .[] | select(.projectId == $project.id)
      | . as $t
      | { identifier: (.identifier // ""), status: (.status // ""), title: (.title // ""),
          group: ((.status // "") | group),
          who: (if (.assigneeAgentId // "") != "" then
                  (if ($names[.assigneeAgentId] // "") != "" then $names[.assigneeAgentId] else "agent" end)
                elif (.assigneeUserId // "") != "" then "person" else "—" end),
          blocker: $diagnoses[0][$t.id] } ]
  | sort_by(.group as $gr | [($order | index($gr)), .identifier]) as $rows
  | "\($project.name) (\($project.status))\n",
    ( $order[] as $g
      | [ $rows[] | select(.group == $g) ] as $members
      | select($members | length > 0)
      | $g,
        ( $members[]
          | "  \(.identifier | pad(8)) \(.status | pad(12)) \(.who | pad(14)) \(.title)",
            ( select((.blocker.readiness.unresolvedBlockerCount // 0) > 0)
              | "           blocked by [\(.blocker.blockers | map("\(.identifier) \(.status)") | join(" "))]" ) ),
        "" )
' "$work/issues.json"
