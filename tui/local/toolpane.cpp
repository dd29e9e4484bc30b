/*
 * Does for TUIOS what the tmux side does: it builds tuios argument vectors, reads the JSON
 * answers, and runs them as tuios::* calls. It also holds pieces both sides use: the tool log, the
 * tool script with its PATH, switchHost and localHostName. Most answers are read strictly through
 * readString, readInt, readBool and readObjects. An absent or null member keeps its zero value,
 * while one member of the wrong type fails the whole answer. parseWorkspaces is a loose text scan
 * instead. Tool panes start detached, and their output goes into a single tool log shared with the
 * completion callback.
 */
#include "tui/local/toolpane.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tui/base/clean.hpp"
#include "tui/base/file.hpp"
#include "tui/base/paths.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"

namespace tui {

namespace {

using json = nlohmann::json;

// A failed tuios call's reason, and what it printed on one line when it
// printed anything.
std::string withOutput(const base::ProcError& err) {
  std::string said = base::oneLine(base::trimSpace(err.output));
  return said.empty() ? err.message : err.message + " " + said;
}

// The readers below follow the answer's declared types strictly: a member
// that is absent or null reads as its zero value, a member of the wrong type
// makes the whole answer unreadable.
std::optional<json> parse(std::string_view raw) {
  // With exceptions off, malformed JSON yields a discarded value, which becomes nullopt rather
  // than a throw.
  json j = json::parse(raw, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Returns true and leaves `out` as it was when the member is absent or null; false means the
// answer must be dropped.
bool readString(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readInt(const json& obj, const char* key, long long& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  // nlohmann stores non-negative integers as unsigned. So 5 takes the second branch and -5 the
  // first, while 2^63 and any float such as 3.0 fail.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    out = it->get<long long>();
    return true;
  }
  if (it->is_number_unsigned() && it->get<unsigned long long>() <= LLONG_MAX) {
    out = static_cast<long long>(it->get<unsigned long long>());
    return true;
  }
  return false;
}

bool readBool(const json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// The objects of the array `key` (null elements read as empty objects).
bool readObjects(const json& obj, const char* key, std::vector<json>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const json& item : *it) {
    if (item.is_null()) {
      out.push_back(json::object());
    } else if (item.is_object()) {
      out.push_back(item);
    } else {
      return false;
    }
  }
  return true;
}

// The root of an answer: an object, or null for an empty one.
std::optional<json> root(std::string_view raw) {
  auto j = parse(raw);
  if (!j) return std::nullopt;
  // A bare "null" answer becomes an empty object, so every reader finds its members absent and
  // gives empty results.
  if (j->is_null()) return json::object();
  if (!j->is_object()) return std::nullopt;
  return j;
}

struct workspaceEntry {
  long long workspace = 0;
  std::string name;
  long long windowCount = 0;
};

std::expected<std::vector<workspaceEntry>, std::string> decodeWorkspaces(std::string_view raw) {
  const std::string unreadable = "tuios list-workspaces gave an unreadable answer";
  auto top = root(raw);
  std::vector<json> items;
  if (!top || !readObjects(*top, "workspaces", items)) return std::unexpected(unreadable);
  std::vector<workspaceEntry> out;
  // A single bad entry fails the whole list with one message, and no partial list comes back.
  for (const json& item : items) {
    workspaceEntry w;
    if (!readInt(item, "workspace", w.workspace) || !readString(item, "name", w.name) ||
        !readInt(item, "window_count", w.windowCount)) {
      return std::unexpected(unreadable);
    }
    w.name = base::oneLine(w.name);
    out.push_back(std::move(w));
  }
  return out;
}

// Unlike withOutput, only the reason is kept and not what tuios printed.
std::string procFailure(const base::ProcError& e) {
  return base::oneLine(e.message);
}

// fmt.Sscanf("%d")-like: leading blanks, a sign, digits up to the first
// other character; nothing readable leaves `out` as it was.
void scanInt(std::string_view text, int& out) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
    ++i;
  }
  if (i < text.size() && text[i] == '+') ++i;
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (ec == std::errc{} && ptr != text.data() + i) out = value;
}

}  // namespace

std::vector<std::string> listWindowsArgs(const std::string& session) {
  return {"tuios", "list-windows", "-s", session, "--json"};
}

std::vector<std::string> listWorkspacesArgs(const std::string& session) {
  return {"tuios", "list-workspaces", "-s", session, "--json"};
}

std::vector<std::string> selectWorkspaceArgs(long long number, const std::string& session) {
  return {"tuios", "select-workspace", std::to_string(number), "-s", session};
}

std::vector<std::string> newWindowArgs(const std::string& toolName, const std::string& session,
                                       const std::string& workspace, const std::string& folder,
                                       const std::string& script) {
  return {"tuios", "new-window", toolName, "-s",      session, "--workspace", workspace,
          "--cwd", folder,       "--",     "/bin/sh", "-c",    script};
}

std::vector<std::string> listSessionsArgs() {
  // --all-hosts returns sessions grouped by host, which parseSessions reads through "hosts".
  return {"tuios", "ls", "--all-hosts", "--json"};
}

std::vector<std::string> killSessionArgs(const std::string& name) {
  return {"tuios", "kill-session", name};
}

std::vector<std::string> switchSessionArgs(const std::string& json) {
  return {"tuios", "call", "switch-session", json};
}

// Every window is checked even after a match, so one malformed window still makes the result "".
// The first window whose id matches gives its workspace as a decimal string.
std::string workspaceOf(std::string_view raw, std::string_view paneID) {
  auto top = root(raw);
  std::vector<json> windows;
  if (!top || !readObjects(*top, "windows", windows)) return "";
  std::optional<long long> found;
  for (const json& w : windows) {
    std::string id;
    long long workspace = 0;
    if (!readString(w, "window_id", id) || !readInt(w, "workspace", workspace)) return "";
    if (!found && id == paneID) found = workspace;
  }
  return found ? std::to_string(*found) : "";
}

std::string toolLogPath() {
  // One fixed file, reopened for each tool, so it keeps only the most recent tool's output.
  return (std::filesystem::path(base::tempFolder()) / "orvane-harness-tool.log").string();
}

// Returns a pointer into `tools` for the first entry with that exact name, or nullptr when none
// has it.
const tool* toolNamed(std::string_view name) {
  auto found =
      std::find_if(tools.begin(), tools.end(), [&](const tool& t) { return t.name == name; });
  return found == tools.end() ? nullptr : &*found;
}

std::expected<std::shared_ptr<const base::OwnedFd>, std::string> openToolLog(
    const std::string& toolName) {
  // Only the last tool's output is kept; without a log the pane still opens.
  base::OwnedFd opened = base::openPrivateLog(toolLogPath());
  // Falls back to /dev/null so the pane can still open; the error below carries the errno of that
  // second open.
  if (!opened) opened = base::OwnedFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!opened) {
    return std::unexpected(
        fmt::format("cannot open {}: /dev/null: {}", toolName, base::osReason(errno)));
  }
  return base::shareFd(std::move(opened));
}

std::string toolScript(const tool& t) {
  // Puts the same per-user and Nix folders that findTool searches ahead of PATH, then runs the
  // tool's command as shell text in that same shell.
  return fmt::format(
      "export PATH=\"$HOME/.local/bin:$HOME/.nix-profile/bin:/run/current-system/sw/bin:"
      "/etc/profiles/per-user/$USER/bin:$PATH\"; {}",
      t.command);
}

// Splits the text on "{" and "," instead of parsing JSON. The key is looked up with its closing
// quote, so the "workspaces" wrapper is never a row. The offsets 12, 15 and 7 are the lengths of
// "\"workspace\":", "\"window_count\":" and "\"name\":". For example, {"workspace": 2, "name":
// "dev", "window_count": 3} gives {2, "dev", 3}, and scanInt stops at the closing "}".
std::vector<layoutRow> parseWorkspaces(std::string_view raw) {
  std::vector<layoutRow> rows;
  for (const std::string& piece : base::split(raw, "{")) {
    if (piece.find("\"workspace\"") == std::string::npos) continue;
    layoutRow row;
    for (const std::string& part : base::split(piece, ",")) {
      std::string_view member = base::trimSpace(part);
      if (member.starts_with("\"workspace\":")) {
        scanInt(member.substr(12), row.number);
      } else if (member.starts_with("\"window_count\":")) {
        scanInt(member.substr(15), row.panes);
      } else if (member.starts_with("\"name\":")) {
        row.name = std::string(base::trim(base::oneLine(member.substr(7)), "\" "));
      }
    }
    // A workspace number of 0 or one that cannot be read drops the row.
    if (row.number > 0) rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<sessionRow> parseSessions(std::string_view raw, std::string_view current) {
  auto top = root(raw);
  std::vector<json> hosts;
  // One unreadable host or session empties the whole list.
  if (!top || !readObjects(*top, "hosts", hosts)) return {};
  std::vector<sessionRow> rows;
  for (const json& h : hosts) {
    std::string host;
    std::vector<json> sessions;
    if (!readString(h, "host", host) || !readObjects(h, "sessions", sessions)) return {};
    for (const json& s : sessions) {
      sessionRow row;
      long long panes = 0;
      long long lastActive = 0;
      bool attached = false;
      if (!readString(s, "name", row.name) || !readInt(s, "window_count", panes) ||
          !readInt(s, "last_active", lastActive) || !readBool(s, "attached", attached)) {
        return {};
      }
      row.name = base::oneLine(row.name);
      // Clamped so that a count too large for int cannot wrap.
      row.panes = static_cast<int>(std::clamp<long long>(panes, INT_MIN, INT_MAX));
      // Seconds past what the clock holds (some 292 years from 1970) would overflow.
      constexpr long long limit =
          std::chrono::duration_cast<std::chrono::seconds>(base::Time::duration::max()).count();
      row.lastUsed = base::Time(std::chrono::seconds(std::clamp(lastActive, -limit, limit)));
      // A session on another host always reads as attached.
      row.attached = attached || host != "local";
      // `current` is compared as given, without tmux's respelling.
      row.isProtected = row.name == current;
      rows.push_back(std::move(row));
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const sessionRow& a, const sessionRow& b) {
    return a.lastUsed > b.lastUsed;
  });
  return rows;
}

std::string switchSessionJson(const std::string& session, const std::string& host) {
  json call = json::object();  // ordered by key: "host" before "name"
  call["name"] = session;
  if (!host.empty()) call["host"] = host;
  // The replace handler turns invalid UTF-8 into U+FFFD rather than throwing. For example, "dev"
  // with no host gives {"name":"dev"}, and with host "box" it gives {"host":"box","name":"dev"}.
  return call.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string switchHost(std::string_view rowHost, std::string_view hostName) {
  // Takes the text before the first dot, or the whole name when there is no dot. With hostName
  // "box.lan", the rows "box" and "box.lan" give "" and the row "other" gives "other".
  std::string_view label = hostName.substr(0, hostName.find('.'));
  if (rowHost.empty() || rowHost == hostName || rowHost == label) return "";
  return std::string(rowHost);
}

std::string localHostName() {
  char name[256] = {};
  // Zeroing the buffer and passing one byte less keeps a terminator even when gethostname
  // truncates without writing one. A failure gives "".
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

namespace tuios {

std::expected<paneWhere, std::string> currentWorkspace(const std::string& session,
                                                       const std::string& paneID) {
  // The session is passed as given, and the pane is looked up by its window id in the list.
  auto answer = base::run(listWindowsArgs(session), {.deadline = managerDeadline});
  if (!answer) {
    return std::unexpected("cannot ask TUIOS where this pane is: " + procFailure(answer.error()));
  }
  std::string workspace = workspaceOf(*answer, paneID);
  if (workspace.empty()) return std::unexpected("this pane is not in the layout TUIOS reports");
  return paneWhere{session, workspace};
}

std::expected<void, std::string> openTool(const paneWhere& where, const std::string& folder,
                                          const tool& t) {
  std::string toolName(t.name);
  auto log = openToolLog(toolName);
  if (!log) return std::unexpected(log.error());
  // The log is held until the new-window call ends.
  auto started = base::startDetached(
      newWindowArgs(toolName, where.session, where.workspace, folder, toolScript(t)), {},
      (*log)->get(), [log = *log](const std::optional<base::ProcError>&) {});
  if (!started) {
    return std::unexpected(fmt::format("cannot open {}: {}", toolName, started.error().message));
  }
  return {};
}

// Workspaces are numbered in TUIOS, so the first one whose name matches exactly is selected by its
// number.
std::expected<void, std::string> switchWorkspace(const paneWhere& where, std::string_view name) {
  auto answer = base::run(listWorkspacesArgs(where.session), {.deadline = managerDeadline});
  if (!answer) return std::unexpected(procFailure(answer.error()));
  auto workspaces = decodeWorkspaces(*answer);
  if (!workspaces) return std::unexpected(workspaces.error());
  for (const workspaceEntry& w : *workspaces) {
    if (w.name != name) continue;
    auto selected =
        base::run(selectWorkspaceArgs(w.workspace, where.session), {.deadline = managerDeadline});
    if (!selected) return std::unexpected(procFailure(selected.error()));
    return {};
  }
  return std::unexpected("no workspace called " + base::quote(name));
}

std::expected<std::vector<layoutRow>, std::string> layoutRows(const std::string& session,
                                                              std::chrono::milliseconds deadline) {
  auto answer = base::run(listWorkspacesArgs(session), {.deadline = deadline});
  if (!answer) return std::unexpected(procFailure(answer.error()));
  // The loose reader never fails on content, so an answer that does not read gives no rows rather
  // than an error.
  return parseWorkspaces(*answer);
}

std::vector<sessionRow> listSessions(std::string_view current, std::chrono::milliseconds deadline) {
  auto answer = base::run(listSessionsArgs(), {.deadline = deadline});
  // Any failure of the command gives an empty list, not an error.
  if (!answer) return {};
  return parseSessions(*answer, current);
}

std::expected<void, std::string> killSession(const std::string& name,
                                             std::chrono::milliseconds deadline) {
  base::RunOptions options;
  // stderr is merged so that the error message can quote what tuios said.
  options.mergeStderr = true;
  options.deadline = deadline;
  auto done = base::run(killSessionArgs(name), options);
  if (!done) {
    return std::unexpected(
        fmt::format("could not kill {}: {}", base::quote(name), withOutput(done.error())));
  }
  return {};
}

std::expected<void, std::string> switchSession(const std::string& session,
                                               const std::string& rowHost,
                                               std::chrono::milliseconds deadline) {
  base::RunOptions options;
  options.mergeStderr = true;
  options.deadline = deadline;
  // The host is left out of the call when the row is this machine, so the switch happens locally.
  auto done = base::run(
      switchSessionArgs(switchSessionJson(session, switchHost(rowHost, localHostName()))), options);
  if (!done) {
    return std::unexpected(
        fmt::format("could not switch to {}: {}", base::quote(session), withOutput(done.error())));
  }
  return {};
}

}  // namespace tuios

}  // namespace tui
