// Everything the repair screen draws from its model. The only trace a
// drawing leaves is the scroll offset, held to what the active tab shows.
// Names, details and errors came from outside (tuios, git, the control
// plane, the file system): each is drawn on one line, cleaned.
#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "term/width.hpp"
#include "tui/base/clean.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/local/rebuild.hpp"
#include "tui/screens/repair.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace tui {

namespace {

// Session names are cut to this many visible columns, and the header pads "session" to the same
// width so the columns line up.
constexpr int nameColumn = 34;

// The checks run in order: a protected session reads as this project's own even when attached or
// ticked, and an attached one hides its tick. The empty string leaves the state column blank.
std::string sessionState(const sessionRow& s, bool isTicked) {
  if (s.isProtected) return "this project's session";
  if (s.attached) return "attached, or on another machine";
  if (isTicked) return "ticked for closing";
  return "";
}

}  // namespace

// A fresh page record on each call, so the header line and the full page show the same title, tabs
// and footer. While a load is on its way the spinner supplies the "checking…" state.
page repairModel::frame() {
  return {.title = "Repair",
          .subject = muted("layout and health"),
          .state = readState(readAt, false, spin.reading("checking…")),
          .panelTitle = "checks",
          .tabs = repairTabs,
          .tab = tab,
          .footer = footerLine()};
}

std::string repairModel::headerLine() {
  return pageHeader(frame(), width);
}

std::vector<std::string> repairModel::healthLines() const {
  std::vector<std::string> out{""};
  if (err) {
    out.push_back(paint(active.Error, "layout: " + base::oneLine(*err)));
    out.emplace_back("");
  }
  // The room left for a detail after the mark, the name padded to 20 and the spaces, never under
  // 10. A width of 80 gives 50; a width of 35 gives 10.
  const int detailWidth = std::max(width - 30, 10);
  int failing = 0;
  for (const checkResult& check : checks) {
    // Only the state "fail" counts as failing; any other state draws the done mark and counts
    // toward "everything checked passes".
    const bool failed = check.state == "fail";
    if (failed) ++failing;
    std::string mark =
        failed ? paint(active.Error, icons.Cancelled) : paint(active.Success, icons.Done);
    out.push_back(" " + mark + " " +
                  paint(active.Text, base::padRight(base::oneLine(check.name), 20)) + " " +
                  muted(truncateVisible(base::oneLine(check.detail), detailWidth)));
  }
  out.emplace_back("");
  if (failing > 0) {
    out.push_back(" " + paint(active.Error, fmt::format("{} check(s) failing", failing)));
  } else {
    out.push_back(" " + paint(active.Success, "everything checked passes"));
  }
  return out;
}

std::vector<std::string> repairModel::layoutLines() const {
  std::vector<std::string> out{
      "", dim(" " + base::padRight("workspace", 9) + " " + base::padRight("name", 14) + " panes")};
  for (const layoutRow& w : workspaces) {
    // Rows with no panes are skipped, matching the note below that such a workspace or window does
    // not last.
    if (w.panes < 1) continue;
    std::string name = w.name.empty() ? "(unnamed)" : base::oneLine(w.name);
    out.push_back(" " + base::padRight(std::to_string(w.number), 9) + " " +
                  base::padRight(name, 14) + " " + std::to_string(w.panes));
  }
  out.emplace_back("");
  // The note names tmux windows when tmux runs, and TUIOS workspaces for any other manager.
  if (runningManager() == paneManager::tmux) {
    out.push_back(dim(" a window with no panes is closed by tmux and the rest may renumber,"));
  } else {
    out.push_back(dim(" a workspace with no panes is removed by TUIOS and the rest renumber,"));
  }
  out.push_back(dim(" so every panel is found by name, never by number."));
  return out;
}

std::vector<std::string> repairModel::logLines() const {
  std::vector<std::string> out{"", " " + dim(base::oneLine(rebuildLogPath())), ""};
  // The tail asks for two lines fewer than the page body holds. With 20 body lines it reads the
  // last 18 lines of the log.
  for (const std::string& line : rebuildLogTail(pageBodyLines(height) - 2)) {
    out.push_back(" " + paint(active.Text, line));
  }
  out.emplace_back("");
  out.push_back(dim(" press R on any screen to rebuild every pane"));
  return out;
}

std::vector<std::string> repairModel::cleanupLines(int w) const {
  std::vector<std::string> out{
      "", dim(" " + base::padRight("session", nameColumn) + " " + base::padLeft("panes", 6) + " " +
              base::padRight("last used", 12) + " state")};
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const sessionRow& s = sessions[i];
    auto t = ticked.find(s.name);
    const bool isTicked = t != ticked.end() && t->second;
    // Cut as truncateVisible cuts, without the reset after the "…" that
    // would end the cursor line's colours there.
    std::string name = term::stripEscapes(truncateVisible(base::oneLine(s.name), nameColumn));
    std::string line =
        " " + base::padRight(name, nameColumn) + " " + base::padLeft(std::to_string(s.panes), 6) +
        " " + base::padRight(base::dayMonthTime(s.lastUsed), 12) + " " + sessionState(s, isTicked);
    // The cursor row swaps its leading space for "▸" and is padded to `w`, so the selected style
    // fills the row. Other rows get "* " when ticked or two spaces, keeping both kinds the same
    // width.
    if (static_cast<int>(i) == sessAt) {
      out.push_back(paletteSelectedStyle().render(padTo("▸" + line.substr(1), w)));
    } else {
      out.push_back((isTicked ? "* " : "  ") + line);
    }
  }
  out.emplace_back("");
  // The note of the last closing is shown only while it holds text, with a blank line after it.
  if (!killNote.empty()) {
    out.push_back(" " + paint(active.Warning, base::oneLine(killNote)));
    out.emplace_back("");
  }
  out.push_back(dim(" space ticks a session, x closes the ticked ones after asking."));
  out.push_back(
      dim(fmt::format(" closing a {} session ends its panes. It does not delete anything in",
                      managerName(runningManager()))));
  out.push_back(dim(" ~/.pi/orvanes, where every Pi conversation is kept."));
  return out;
}

std::string repairModel::footerLine() {
  // A failed action's message replaces the key hints until `failed` stops showing it.
  if (failed.shown()) return failed.lines(width);
  return footerHints({{"( )", "tab"}, {"R", "rebuild"}, {"↑↓", "scroll"}, {"r", "recheck"}}, width,
                     keys());
}

std::string repairModel::confirmView() const {
  std::vector<std::pair<std::string, std::string>> entries{
      {"what happens", fmt::format("these {} sessions are closed and their panes end",
                                   managerName(runningManager()))},
      {"", "nothing in ~/.pi/orvanes is deleted; that is your Pi history"},
      {"", "this project's session and attached sessions are never touched"},
      {"y", "close them"},
      {"esc or n", "do nothing"}};
  // The map keeps its names sorted.
  for (const auto& [name, on] : ticked) {
    // Only names whose tick is on are listed, so a session ticked and then unticked does not
    // appear.
    if (on) entries.emplace_back("", base::oneLine(name));
  }
  // The title's count comes from tickedCount, which counts the same entries that are on.
  return helpOverlay("close " + fmtCount(tickedCount(), "session", "sessions") + "?", entries,
                     width, height);
}

std::string repairModel::helpView() {
  return helpOverlay("keys of the repair screen", helpRows(keys()), width, height, &helpScroll);
}

std::string repairModel::view() {
  // The size guard comes first and an open overlay covers the whole screen, so no tab body is
  // built in either case.
  if (auto guard = sizeGuard(width, height, false)) return *guard;
  if (auto top = overlayView(overlays())) return *top;
  std::vector<std::string> body;
  switch (tab) {
    case healthTab:
      body = healthLines();
      break;
    case layoutTab:
      body = layoutLines();
      break;
    case rebuildLogTab:
      body = logLines();
      break;
    // Any tab value outside the first three draws the cleanup tab, at the width less 3.
    default:
      body = cleanupLines(width - 3);
      break;
  }
  return drawPage(frame(), linesInView(body, scroll, height), width, height);
}

}  // namespace tui
