# Edits the small TOML files of a project in place, read by the harness's own
# line rules, keeping every line it does not change (comments, other keys,
# the watched task). Used by office.
#
#   awk -f toml.awk -v mode=harness  FILE   the project file: sections are
#       "[name]" headers (leading and trailing brackets removed, "[]" is the
#       top level)
#   awk -f toml.awk -v mode=registry FILE   the registry: a block runs from a
#       "[projects.<id>]" header to the next such header
#
# What to set comes from the environment, which awk does not unescape:
# TOML_SET holds lines "section<TAB>key<TAB>value" ("" is the top level; in
# the registry the section is the block's id). A key's lines in its section
# are replaced when their value differs; a missing key goes after the last
# key line of its section, before the first section for the top level; a
# missing section is added at the end. With -v find=FOLDER (registry) it
# prints "id<TAB>host" for each block whose folder is FOLDER; with -v get=KEY
# (project file) the value of the full key KEY ("machine.host"). Neither
# changes anything.

function trim(s) {
  sub(/^[ \t\r\n\f\v]+/, "", s)
  sub(/[ \t\r\n\f\v]+$/, "", s)
  return s
}

function unquote(s) {
  sub(/^["']+/, "", s)
  sub(/["']+$/, "", s)
  return s
}

# The section a header line opens, or "\001" when the line opens none.
function opens(line,    name) {
  if (mode == "registry") {
    if (substr(line, 1, 10) != "[projects.") return "\001"
    name = substr(line, 11)
    sub(/^[\]'"]+/, "", name)
    sub(/[\]'"]+$/, "", name)
    return name
  }
  if (substr(line, 1, 1) != "[") return "\001"
  name = line
  sub(/^\[+/, "", name)
  sub(/\]+$/, "", name)
  return name
}

function header(name) {
  if (mode != "registry") return "[" name "]"
  if (name ~ /^[A-Za-z0-9_-]+$/) return "[projects." name "]"
  return "[projects.\"" name "\"]"
}

function add(at, text,    had) {
  had = at in after
  if (had) after[at] = after[at] "\n" text
  else after[at] = text
}

BEGIN { n = 0 }

{ lines[++n] = $0 }

END {
  # The section of every line, and each section's last key line.
  sec = ""
  top = 0  # the last line before the first section that is not blank
  firstHeader = 0
  for (i = 1; i <= n; i++) {
    t = trim(lines[i])
    o = opens(t)
    if (o != "\001") {
      sec = o
      if (!firstHeader) firstHeader = i
      seen[sec] = 1
      last[sec] = i
      continue
    }
    section[i] = sec
    if (t != "" && !firstHeader) top = i
    if (t == "" || substr(t, 1, 1) == "#") continue
    last[sec] = i
    if (index(t, "=") == 0) continue
    key[i] = trim(substr(t, 1, index(t, "=") - 1))
    value[i] = unquote(trim(substr(t, index(t, "=") + 1)))
    if (key[i] == "folder") folderOf[sec] = value[i]
    if (key[i] == "host") hostOf[sec] = value[i]
  }

  if (get != "") {
    for (i = 1; i <= n; i++)
      if ((i in key) && (section[i] == "" ? key[i] : section[i] "." key[i]) == get) got = value[i]
    print got
    exit 0
  }

  if (find != "") {
    for (s in folderOf)
      if (folderOf[s] == find && seen[s]) print s "\t" hostOf[s]
    exit 0
  }

  m = split(ENVIRON["TOML_SET"], wanted, "\n")
  for (w = 1; w <= m; w++) {
    if (wanted[w] == "") continue
    split(wanted[w], part, "\t")
    s = part[1]; k = part[2]; v = part[3]
    line = k " = \"" v "\""
    done = 0
    for (i = 1; i <= n; i++) {
      if (!(i in key) || section[i] != s || key[i] != k) continue
      if (value[i] != v) lines[i] = line
      done = 1
    }
    if (done) continue
    if (s == "") {
      add(firstHeader ? top : n, line)
    } else {
      if (!(s in seen)) {
        if (n > 0 || (n in after)) add(n, "")
        add(n, header(s))
        seen[s] = 1
        last[s] = n
      }
      add(last[s], line)
    }
  }

  if (0 in after) print after[0]
  for (i = 1; i <= n; i++) {
    print lines[i]
    if (i in after) print after[i]
  }
}
