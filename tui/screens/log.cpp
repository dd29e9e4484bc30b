/*
 * Shows one task's runs, activity and worktree diff as one scrolling text, read again every five
 * seconds. `load` builds a command that reads the task, then its runs and activity, then its
 * worktree, and returns them together in one logMsg. `update` takes that message, keeping the old
 * view when the read failed, and starts the next tick on each tick. Keys go to the help overlay
 * before the key table. `view` stacks the title, any error, the runs, the activity and the diff,
 * shows the scrolled window of them and pins the footer hints to the last line.
 */
#include "tui/screens/log.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "tui/base/text.hpp"
#include "tui/local/worktreediff.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace tui {

namespace {

// The same five-second period starts both the first tick and each following one.
constexpr auto refreshEvery = std::chrono::seconds(5);
constexpr std::size_t activityShown = 12;
// This is handed to taskWorktree for a task that has no worktree.
constexpr std::string_view noWorktree = "this task has no worktree, so there is nothing to compare";

std::string titleLine(const orvane::Issue& task, int width) {
  return titleStyle.render(
      truncate(fmt::format("{}  {}  ·  log and diff", task.Identifier, task.Status), width));
}

// Times are shown as the control plane sent them, not in local time.
std::string runLine(const orvane::Run& run, int width) {
  std::string when = run.StartedAt;
  // The finish time and the error code are added only when present, e.g. "start → finish  code".
  if (!run.FinishedAt.empty()) when += " → " + run.FinishedAt;
  if (!run.ErrorCode.empty()) when += "  " + run.ErrorCode;
  return truncate(fmt::format("  {} {} {}", base::padRight(run.Status, 10),
                              base::padRight(run.Source, 9), when),
                  width);
}

std::vector<std::string> runsLines(const std::vector<orvane::Run>& runs, int width) {
  std::vector<std::string> lines{"", groupStyle.render("runs")};
  if (runs.empty()) lines.push_back(mutedStyle.render("  never run"));
  for (const auto& run : runs) lines.push_back(runLine(run, width));
  return lines;
}

std::vector<std::string> activityLines(const std::vector<orvane::Activity>& activity, int width) {
  std::vector<std::string> lines{"", groupStyle.render("activity")};
  if (activity.empty()) lines.push_back(mutedStyle.render("  nothing recorded"));
  // Twelve entries at most: fifteen show twelve and "… 3 more".
  const std::size_t shown = std::min(activity.size(), activityShown);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& a = activity[i];
    lines.push_back(truncate(
        fmt::format("  {} {} {}", a.CreatedAt, base::padRight(a.ActorType, 16), a.Action), width));
  }
  if (activity.size() > shown)
    lines.push_back(mutedStyle.render(fmt::format("  … {} more", activity.size() - shown)));
  return lines;
}

std::vector<std::string> diffLines(const std::string& diff, const std::string& diffErr, int width) {
  std::vector<std::string> lines{"", groupStyle.render("diff and worktree")};
  // A worktree error outranks the diff; trailing newlines are trimmed so the diff ends without a
  // blank line.
  if (!diffErr.empty()) {
    lines.push_back(mutedStyle.render("  " + truncate(diffErr, width - 2)));
  } else if (!diff.empty()) {
    for (const auto& line : base::split(base::trimRight(diff, "\n"), "\n"))
      lines.push_back(truncate(line, width));
  } else {
    lines.push_back(mutedStyle.render("  nothing yet"));
  }
  return lines;
}

}  // namespace

logModel::logModel(orvane::Client c, std::string i) : client(std::move(c)), issue(std::move(i)) {}

std::unique_ptr<term::Model> newLogModel(orvane::Client client, std::string issueID) {
  return std::make_unique<logModel>(std::move(client), std::move(issueID));
}

term::Cmd logModel::init() {
  return term::batch({loads.start(load()), tickEvery(refreshEvery)});
}

term::Cmd logModel::load() const {
  // The client and the ID are captured by value, so the read uses its own copies and does not
  // touch the model.
  return [client = client, issue = issue]() -> term::Msg {
    auto task = client.Issue(issue);
    // If the task itself cannot be read, the message carries only the error.
    if (!task) return logMsg{.err = task.error().message};
    logMsg out;
    out.task = std::move(*task);
    // Runs and activity that cannot be read leave their lists empty; the
    // task itself is what the screen is about.
    if (auto runs = client.Runs(issue)) out.runs = std::move(*runs);
    if (auto activity = client.Activity(issue)) out.activity = std::move(*activity);
    auto worktree = taskWorktree(out.task, noWorktree);
    out.diff = std::move(worktree.text);
    out.diffErr = std::move(worktree.err);
    return out;
  };
}

term::Cmd logModel::update(const term::Msg& msg) {
  if (resized(msg, width, height)) return {};
  if (const auto* loaded = msg.as<logMsg>()) {
    // The load is marked done for a failed answer too, so the next tick can start another.
    loads.done();
    // A failed read keeps what the screen showed; the next tick tries again.
    if (loaded->err) {
      err = loaded->err;
      return {};
    }
    task = loaded->task;
    runs = loaded->runs;
    activity = loaded->activity;
    diff = loaded->diff;
    diffErr = loaded->diffErr;
    err.reset();
    return {};
  }
  // Each tick schedules the next one, so the five-second reading never stops.
  if (msg.is<tickMsg>()) return term::batch({loads.onTick(load()), tickEvery(refreshEvery)});
  if (const auto* key = msg.as<term::KeyMsg>()) {
    // Pasted text is not a key: a pasted "q" must not close the screen.
    if (key->paste) return {};
    if (auto taken = overlayKey(overlays(), key->key)) return *taken;
    return pressKey(keys(), key->key).value_or(term::Cmd{});
  }
  if (const auto* mouse = msg.as<term::MouseMsg>()) {
    auto lines = wheelLines(*mouse);
    // Wheel scrolling is ignored while an overlay is open.
    if (lines && !overlayOpen(overlays())) scroll.by(*lines);
  }
  return {};
}

std::vector<overlay> logModel::overlays() {
  return {helpOverlayEntry(showHelp, helpScroll, [this] { return helpView(); })};
}

keyTable logModel::keys() {
  keyTable table;
  addMotions(table, "scroll", [this](motion m) { return move(m); });
  addCommonKeys(table,
                commonKeys{.reload = [this] { return loads.start(load()); }, .help = showHelp});
  return table;
}

term::Cmd logModel::move(motion m) {
  // A page steps one line less than the view, and at least one: a height of 20 gives 19 lines and
  // a step of 18.
  scroll.move(m, std::max(1, visibleLines() - 1));
  return {};
}

int logModel::visibleLines() const {
  // Every line but the footer holds text, with a floor of four.
  return std::max(height - 1, 4);
}

std::string logModel::footerLine() {
  return footerHints({{"↑↓", "scroll"}, {"g G", "top/end"}, {"r", "refresh"}}, width, keys());
}

std::string logModel::helpView() {
  return helpOverlay("keys of the log", helpRows(keys()), width, height, &helpScroll);
}

std::string logModel::view() {
  if (auto guard = smallSizeGuard(width, height, true)) return *guard;
  if (auto top = overlayView(overlays())) return *top;
  std::vector<std::string> lines{markReadOnly(titleLine(task, width))};
  if (err) lines.push_back(blockedStyle.render(truncate("error: " + *err, width)));
  for (auto part :
       {runsLines(runs, width), activityLines(activity, width), diffLines(diff, diffErr, width)})
    lines.insert(lines.end(), part.begin(), part.end());

  const int visible = visibleLines();
  // The scroll offset is clamped to the text's length, so text that shrinks between reads cannot
  // leave the view past its end.
  const int first = scroll.clampTo(static_cast<int>(lines.size()), visible);
  // The hint line stays on the last line, below whatever the text leaves.
  const auto end = std::min(lines.size(), static_cast<std::size_t>(first + visible));
  std::string out;
  for (auto i = static_cast<std::size_t>(first); i < end; ++i) {
    out += lines[i];
    out += '\n';
  }
  // Empty lines make up the shortfall: with 19 visible lines and 5 of text, 14 blank lines come
  // before the hints.
  for (auto i = end - static_cast<std::size_t>(first); i < static_cast<std::size_t>(visible); ++i)
    out += '\n';
  return out + footerLine();
}

}  // namespace tui
