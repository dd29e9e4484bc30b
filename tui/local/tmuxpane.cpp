/*
 * Builds tmux argument vectors, reads tmux's tab-separated answers, and joins the two into the
 * tmux form of the workspace manager. Each call in namespace tmux runs tmux through base::run with
 * a deadline and passes the output to a parseTmux* reader. Failures become messages that carry
 * tmux's own words. The readers have no side effects and skip any line that does not read. Session
 * names that come from outside are spelt through tmuxSessionName and targeted with "=" so that
 * tmux matches them exactly.
 */
#include "tui/local/tmuxpane.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "tui/base/clean.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"

namespace tui {

namespace {

// A failed tmux call's reason, and what it printed on one line when it
// printed anything.
std::string withOutput(const base::ProcError& err) {
  // The output is trimmed and made one line, so a multi-line complaint fits in a status message.
  std::string said = base::oneLine(base::trimSpace(err.output));
  return said.empty() ? err.message : err.message + " " + said;
}

// A whole decimal number, nothing else.
std::optional<long long> number(std::string_view text) {
  long long value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The range 0 to 1,000,000 keeps the cast to int from overflowing and rejects negative counts.
std::optional<int> smallNumber(std::string_view text) {
  auto n = number(text);
  if (!n || *n < 0 || *n > 1'000'000) return std::nullopt;
  return static_cast<int>(*n);
}

// The first `count` tab-separated fields of `line` and the rest of it as the
// last one; nullopt when there are fewer.
std::optional<std::vector<std::string_view>> fields(std::string_view line, std::size_t count) {
  std::vector<std::string_view> out;
  while (out.size() < count) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    out.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  out.push_back(line);
  return out;
}

// The answer's lines, a carriage return before a line break dropped.
std::vector<std::string_view> lines(std::string_view raw) {
  std::vector<std::string_view> out;
  while (!raw.empty()) {
    std::size_t end = raw.find('\n');
    std::string_view line = raw.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    if (end == std::string_view::npos) break;
    raw.remove_prefix(end + 1);
  }
  return out;
}

// stderr is merged so that a failure's output holds tmux's message, which withOutput appends.
base::RunOptions waitAtMost(std::chrono::milliseconds deadline) {
  base::RunOptions options;
  options.mergeStderr = true;
  options.deadline = deadline;
  return options;
}

}  // namespace

// For example, "my.proj:1" becomes "my_proj_1".
std::string tmuxSessionName(std::string_view name) {
  std::string spelt(name);
  std::ranges::replace(spelt, '.', '_');
  std::ranges::replace(spelt, ':', '_');
  return spelt;
}

std::vector<std::string> tmuxWhereArgs(const std::string& pane) {
  // -p prints the answer to stdout; the format puts the window index first and the session name
  // last.
  return {"tmux", "display-message", "-p", "-t", pane, "#{window_index}\t#{session_name}"};
}

std::vector<std::string> tmuxSplitArgs(const std::string& pane, const std::string& folder,
                                       const std::string& script) {
  // -P with -F prints the new pane's id. -c sets its starting folder, and "--" ends tmux's options
  // so the script reaches /bin/sh untouched.
  return {"tmux", "split-window", "-t", pane,      "-c", folder, "-P",
          "-F",   "#{pane_id}",   "--", "/bin/sh", "-c", script};
}

std::vector<std::string> tmuxWindowsArgs(const std::string& target) {
  return {"tmux", "list-windows", "-t",
          target, "-F",           "#{window_id}\t#{window_index}\t#{window_panes}\t#{window_name}"};
}

std::vector<std::string> tmuxSelectWindowArgs(const std::string& windowID) {
  return {"tmux", "select-window", "-t", windowID};
}

std::vector<std::string> tmuxSessionsArgs() {
  return {"tmux", "list-sessions", "-F",
          "#{session_windows}\t#{session_activity}\t#{session_attached}\t#{session_name}"};
}

std::vector<std::string> tmuxKillSessionArgs(const std::string& name) {
  // The "=" prefix makes tmux match the whole name, not a prefix of another session's name.
  return {"tmux", "kill-session", "-t", "=" + name};
}

std::vector<std::string> tmuxSwitchClientArgs(const std::string& name) {
  return {"tmux", "switch-client", "-t", "=" + name};
}

// The first line that reads wins. "2\tdev" gives {"dev", "2"}. The index is re-rendered from the
// parsed number, so "02" becomes "2".
std::optional<paneWhere> parseTmuxWhere(std::string_view raw) {
  for (std::string_view line : lines(raw)) {
    auto f = fields(line, 1);
    if (!f) continue;
    auto index = smallNumber((*f)[0]);
    std::string session = base::oneLine((*f)[1]);
    if (!index || session.empty()) continue;
    return paneWhere{std::move(session), std::to_string(*index)};
  }
  return std::nullopt;
}

std::vector<tmuxWindow> parseTmuxWindows(std::string_view raw) {
  std::vector<tmuxWindow> out;
  for (std::string_view line : lines(raw)) {
    auto f = fields(line, 3);
    // Window ids start with '@'; for example, "@3\t1\t2\teditor" gives {"@3", 1, 2, "editor"}.
    if (!f || !(*f)[0].starts_with('@')) continue;
    auto index = smallNumber((*f)[1]);
    auto panes = smallNumber((*f)[2]);
    if (!index || !panes) continue;
    out.push_back({base::oneLine((*f)[0]), *index, *panes, base::oneLine((*f)[3])});
  }
  return out;
}

std::vector<sessionRow> parseTmuxSessions(std::string_view raw, std::string_view current) {
  std::vector<sessionRow> rows;
  for (std::string_view line : lines(raw)) {
    auto f = fields(line, 3);
    if (!f) continue;
    auto windows = smallNumber((*f)[0]);
    // Activity is read with number, not smallNumber, so a value of any size or sign is kept and
    // then clamped below.
    auto activity = number((*f)[1]);
    auto attached = smallNumber((*f)[2]);
    if (!windows || !activity || !attached) continue;
    sessionRow row;
    row.name = base::oneLine((*f)[3]);
    row.panes = *windows;
    // Seconds past what the clock holds (some 292 years from 1970) would overflow.
    constexpr long long limit =
        std::chrono::duration_cast<std::chrono::seconds>(base::Time::duration::max()).count();
    row.lastUsed = base::Time(std::chrono::seconds(std::clamp(*activity, -limit, limit)));
    row.attached = *attached > 0;
    // `current` arrives already spelt by tmuxSessionName from listSessions, so it compares with
    // tmux's names.
    row.isProtected = row.name == current;
    rows.push_back(std::move(row));
  }
  // The sort is stable, so sessions with equal activity keep tmux's order.
  std::stable_sort(rows.begin(), rows.end(), [](const sessionRow& a, const sessionRow& b) {
    return a.lastUsed > b.lastUsed;
  });
  return rows;
}

namespace tmux {

std::expected<paneWhere, std::string> currentWorkspace(const std::string& pane) {
  // Targeting the pane lets tmux answer for whichever window and session hold it.
  auto answer = base::run(tmuxWhereArgs(pane), waitAtMost(managerDeadline));
  if (!answer) {
    return std::unexpected("cannot ask tmux where this pane is: " + withOutput(answer.error()));
  }
  auto where = parseTmuxWhere(*answer);
  if (!where) return std::unexpected("this pane is not in the layout tmux reports");
  return *where;
}

std::expected<void, std::string> openTool(const std::string& pane, const std::string& folder,
                                          const tool& t) {
  std::string toolName(t.name);
  auto log = openToolLog(toolName);
  if (!log) return std::unexpected(log.error());
  // The log is held until the split-window call ends.
  auto started = base::startDetached(tmuxSplitArgs(pane, folder, toolScript(t)), {}, (*log)->get(),
                                     [log = *log](const std::optional<base::ProcError>&) {});
  if (!started) {
    return std::unexpected(fmt::format("cannot open {}: {}", toolName, started.error().message));
  }
  return {};
}

std::expected<void, std::string> switchWorkspace(const std::string& pane, std::string_view name) {
  auto answer = base::run(tmuxWindowsArgs(pane), waitAtMost(managerDeadline));
  if (!answer) return std::unexpected(withOutput(answer.error()));
  // Windows are listed for the pane's session, and the first one whose name matches exactly is
  // selected by its id, so later windows of the same name are never reached.
  for (const tmuxWindow& w : parseTmuxWindows(*answer)) {
    if (w.name != name) continue;
    auto selected = base::run(tmuxSelectWindowArgs(w.id), waitAtMost(managerDeadline));
    if (!selected) return std::unexpected(withOutput(selected.error()));
    return {};
  }
  return std::unexpected("no workspace called " + base::quote(name));
}

std::expected<std::vector<layoutRow>, std::string> layoutRows(const std::string& session,
                                                              std::chrono::milliseconds deadline) {
  // The session is spelt and prefixed with "=", so a project session named "a.b" finds tmux's
  // "a_b" and nothing else.
  auto answer = base::run(tmuxWindowsArgs("=" + tmuxSessionName(session)), waitAtMost(deadline));
  if (!answer) return std::unexpected(withOutput(answer.error()));
  std::vector<layoutRow> rows;
  for (tmuxWindow& w : parseTmuxWindows(*answer)) {
    rows.push_back({w.index, std::move(w.name), w.panes});
  }
  return rows;
}

std::vector<sessionRow> listSessions(std::string_view current, std::chrono::milliseconds deadline) {
  // stderr is not merged, so tmux's complaints cannot be read as rows, and any failure gives an
  // empty list.
  auto answer = base::run(tmuxSessionsArgs(), {.deadline = deadline});
  if (!answer) return {};
  return parseTmuxSessions(*answer, tmuxSessionName(current));
}

std::expected<void, std::string> killSession(const std::string& name,
                                             std::chrono::milliseconds deadline) {
  auto done = base::run(tmuxKillSessionArgs(name), waitAtMost(deadline));
  if (!done) {
    return std::unexpected(
        fmt::format("could not kill {}: {}", base::quote(name), withOutput(done.error())));
  }
  return {};
}

std::expected<void, std::string> switchSession(const std::string& session,
                                               const std::string& rowHost,
                                               std::chrono::milliseconds deadline) {
  // switchHost is empty only when the row names no host or this machine; any other host is refused
  // because tmux has no reach there.
  if (!switchHost(rowHost, localHostName()).empty()) {
    return std::unexpected("switching to another machine's session needs TUIOS");
  }
  auto done = base::run(tmuxSwitchClientArgs(tmuxSessionName(session)), waitAtMost(deadline));
  if (!done) {
    return std::unexpected(
        fmt::format("could not switch to {}: {}", base::quote(session), withOutput(done.error())));
  }
  return {};
}

std::expected<std::string, std::string> version(std::chrono::milliseconds deadline) {
  // Only stdout is read, and an empty answer counts as a failure.
  auto said = base::run({"tmux", "-V"}, {.deadline = deadline});
  if (!said) return std::unexpected(withOutput(said.error()));
  std::string text = base::oneLine(base::trimSpace(*said));
  if (text.empty()) return std::unexpected("tmux -V printed nothing");
  return text;
}

}  // namespace tmux

}  // namespace tui
