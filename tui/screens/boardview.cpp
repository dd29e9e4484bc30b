// Everything the board draws from its model. The only traces a drawing
// leaves are where each task row landed, for the mouse, and the line the task
// list starts at, kept so the list does not jump between drawings.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "term/style.hpp"
#include "term/width.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/local/toolpane.hpp"
#include "tui/screens/board.hpp"
#include "tui/tasks/description.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

// An empty name and the dash placeholder both show as `none`, so the same unassigned row reads
// "unassigned" in the task list and "nobody yet" in the chosen panel.
std::string shownWho(const std::string& who, std::string_view none) {
  if (who.empty() || who == "—") return std::string(none);
  return who;
}

// The blocker note without colour, and whether it is the "ready" badge.
std::string plainNote(const Row& row, bool& ready) {
  // The flag is cleared first so a caller's variable never carries a badge over from an earlier
  // row.
  ready = false;
  if (!row.Blocker) return {};
  // Open blockers win over the badge: a row with two unresolved blockers reads "waits on X, Y"
  // whatever its status.
  if (row.Blocker->UnresolvedCount > 0)
    return "waits on " + base::join(row.Blocker->BlockingIdentities, ", ");
  // The badge needs both conditions: every blocker done and the status still "blocked"; with any
  // other status the note is empty.
  if (row.Blocker->AllBlockersDone && row.Issue.Status == "blocked") {
    ready = true;
    return "[ready]";
  }
  return {};
}

// One group of panels: the three widths and heights the layout gives them.
struct layout {
  bool wide = false;
  int tasksW = 0, chosenW = 0, chosenH = 0, needsW = 0, needsH = 0, needsBody = 0;
};

// M is the height left once the header and footer lines are taken. From 140 columns on, three
// panels sit side by side: tasks take 30% and the chosen task 38%, each with a floor, and needs
// you gets the rest after two one-column gaps. For example, W=200 gives 60, 76 and 200-60-76-2=62.
layout layoutFor(int W, int H) {
  layout l;
  const int M = H - 2;
  if (W >= 140) {
    l.wide = true;
    l.tasksW = std::max(34, W * 30 / 100);
    l.chosenW = std::max(38, W * 38 / 100);
    l.chosenH = M;
    l.needsW = std::max(30, W - l.tasksW - l.chosenW - 2);
    l.needsH = M;
    // The needs panel's body is three rows shorter than the panel itself.
    l.needsBody = H - 5;
  } else {
    // When narrow, the tasks sit beside a column of the chosen task over needs you, and both share
    // the width left after one gap. For example, H=40 gives chosenH (2320-116)/100=22, needsH
    // 40-22-2=16 and needsBody 13.
    l.tasksW = std::max(34, W * 40 / 100);
    l.chosenW = std::max(30, W - l.tasksW - 1);
    l.chosenH = std::max(10, (H * 58 - 116) / 100);
    l.needsW = l.chosenW;
    l.needsH = H - l.chosenH - 2;
    l.needsBody = H - l.chosenH - 5;
  }
  return l;
}

// The needs-you panel, for drawing and for finding its tabs under the mouse.
panel needsPanel(const layout& l, int tab, bool focused) {
  // Both the drawing and needsTabAt build the panel here, so the tabs the mouse is tested against
  // are the ones that were drawn.
  return {.title = "needs you",
          .tabs = {"decisions", "activity"},
          .active = tab,
          .focused = focused,
          .width = l.needsW,
          .height = l.needsH};
}

// A column of `lines` single spaces between panels.
std::string gap(int lines) {
  // A newline goes only between the spaces, so the column has no trailing newline; zero lines
  // gives an empty string.
  std::string out;
  for (int i = 0; i < lines; ++i) {
    if (i > 0) out += '\n';
    out += ' ';
  }
  return out;
}

}  // namespace

// This is the text plainNote picks, styled: the badge in the warning colour, the wait note dimmed,
// and an empty note left empty so callers can test it.
std::string blockerNote(const Row& row) {
  bool ready = false;
  std::string note = plainNote(row, ready);
  if (note.empty()) return note;
  if (ready) return badge("ready", active.Warning);
  return dim(note);
}

// Each task gives exactly two lines, which treeLines' line arithmetic depends on. `chosen` follows
// the cursor alone. `lit` also needs the task panel to have focus, so moving focus away leaves the
// arrow and the accent colour but drops the band.
std::vector<std::string> boardModel::taskLine(const Row& row, int index, int w) {
  const bool chosen = index == cursor;
  const bool lit = chosen && focus == 0;
  auto [glyph, word] = statusWord(row.Issue.Status);
  std::string first = fmt::format(
      "{}{} {} {}", chosen ? "▸ " : "  ", base::padRight(row.Issue.Identifier, 8),
      base::padRight(glyph + " " + std::string(word), 8), shownWho(row.Who, "unassigned"));
  // The line is fitted before padding, so the band spans exactly `w` columns.
  first = fit(first, w);
  if (lit) first = padTo(first, w);

  std::string second;
  if (lit) {
    // The chosen row's second line keeps a band of its own: readable text on
    // the selection colour, padded like the line above it.
    bool ready = false;
    std::string note = plainNote(row, ready);
    // The uncoloured note is used here so one highlight can cover the whole line; the styled
    // blockerNote would break the band.
    std::string plain = "     " + row.Issue.Title + (note.empty() ? "" : "  " + note);
    plain = padTo(plain, w);
    second = highlight({.fg = active.Text, .bg = active.Selection}).render(plain);
  } else {
    std::string note = blockerNote(row);
    // The title and the coloured note are joined before fitting, so a long title can push the note
    // off the line.
    second = muted("     " + row.Issue.Title) + (note.empty() ? "" : "  " + note);
    second = fit(second, w);
  }

  term::Style firstStyle = lit      ? paletteSelectedStyle()
                           : chosen ? fg(active.Accent, true)
                                    : fg(active.Text);
  // Only the first line is marked, as a zone named after the task's ID; this is how a click finds
  // the row.
  return {zones.mark("row-" + row.Issue.ID, firstStyle.render(first)), second};
}

std::vector<std::string> boardModel::treeLines(int w, std::size_t maxLines) {
  auto shown = visible();
  std::vector<std::string> out;
  // With nothing to show, the scroll returns to the top, and while the first load is still running
  // the panel stays blank instead of claiming there are no tasks.
  if (shown.empty()) {
    taskTop.top();
    if (!loading)
      out.push_back(
          muted(filter.empty() ? "  no tasks in this project" : "  nothing matches " + filter));
    return out;
  }

  // Every line's place follows from the group counts alone (a heading, two
  // lines a task, a blank line after each group), so the window is chosen
  // before anything is drawn and only its lines are built.
  std::vector<std::pair<std::string_view, int>> groups;
  // A group takes 2+2*count lines. Task k of a group starting at line `total` has its lines at
  // total+1+2k and total+2+2k. For example, with groups of 3 and 2 and cursor 3, the second group
  // starts at 8, chosenLast is 10 and chosenFirst is 8, its heading. Both stay -1 if the cursor
  // falls in no group.
  int total = 0, chosenFirst = -1, chosenLast = -1;
  int index = 0;
  for (const auto& group : groupOrder) {
    int count = 0;
    for (const Row* r : shown)
      if (r->Group == group) ++count;
    if (count == 0) continue;
    groups.emplace_back(group, count);
    if (cursor >= index && cursor < index + count) {
      chosenLast = total + 2 + 2 * (cursor - index);
      // A group's first task brings its heading back into view with it.
      chosenFirst = cursor == index ? total : chosenLast - 1;
    }
    total += 2 + 2 * count;
    index += count;
  }
  // The window is the panel's body height, or the whole list when it is shorter; keepInView
  // returns the first line drawn.
  const int window = static_cast<int>(std::min(maxLines, static_cast<std::size_t>(total)));
  const int top = taskTop.keepInView(chosenFirst, chosenLast, total, window);
  const int end = top + window;

  int line = 0;
  index = 0;
  // Every line is counted, drawn or not, so `line` always equals the list line being considered;
  // only lines in [top, end) are kept.
  auto add = [&](std::string text) {
    if (line >= top && line < end) out.push_back(std::move(text));
    ++line;
  };
  for (const auto& [group, count] : groups) {
    // A group lying wholly above or below the window is skipped by arithmetic, but `index` still
    // advances so later tasks keep their cursor numbers.
    if (line + 2 + 2 * count <= top || line >= end) {
      line += 2 + 2 * count;
      index += count;
      continue;
    }
    add(groupHeading(group, count, w));
    for (const Row* r : shown) {
      if (r->Group != group) continue;
      // A task crossing the window's edge is built whole and `add` drops its outside half; a task
      // wholly outside is only counted, so taskLine never marks a zone for it.
      if (line + 2 > top && line < end) {
        for (auto& half : taskLine(*r, index, w)) add(std::move(half));
      } else {
        line += 2;
      }
      ++index;
    }
    add(std::string());
  }
  return out;
}

std::vector<std::string> boardModel::summaryLines(int w) const {
  const Row* chosen = selectedTask();
  if (!chosen) return {muted(" nothing chosen")};
  const auto& issue = chosen->Issue;
  std::vector<std::string> out;
  out.push_back(panelTitleStyle().render(fit(issue.Identifier + "  " + issue.Title, w)));
  out.emplace_back();
  out.push_back(" " + statusPill(issue.Status) + "  " + muted("assigned to ") +
                paint(active.Text, shownWho(chosen->Who, "nobody yet")));
  if (chosen->Blocker && !chosen->Blocker->BlockingIdentities.empty()) {
    if (readyToStart(*chosen)) {
      out.push_back(" " + badge("ready to start", active.Warning) + " " +
                    muted("its blocker finished, but it is still marked blocked"));
    } else {
      out.push_back(" " + muted("waits on ") +
                    paint(active.Warning, base::join(chosen->Blocker->BlockingIdentities, ", ")));
    }
  }
  out.emplace_back();
  // The "done when" block appears only when the description yields a check, wrapped four columns
  // narrower to fit the indent.
  if (std::string check = verifyFromDescription(issue.Description); !check.empty()) {
    out.push_back(" " + muted("done when"));
    for (const auto& line : wrap(check, w - 4)) out.push_back("   " + paint(active.Info, line));
  }
  // Until the chosen task's own detail arrives, what is held belongs to
  // the task chosen before it.
  if (detailID != issue.ID) {
    out.push_back(" " + muted(spin.reading()));
    return out;
  }
  if (runs.empty()) {
    out.push_back(" " + muted("never run"));
  } else {
    // The list's first entry is the one shown as the last run; an unparsable start time simply
    // leaves the time off.
    const auto& last = runs.front();
    std::string line =
        " " + muted("last run") + " " + paint(active.Text, last.Status + " · " + last.Source);
    if (auto started = base::parseRFC3339(last.StartedAt))
      line += muted(" · " + base::hourMinute(*started));
    out.push_back(line);
  }
  // Cost is shown only once at least one run has been counted.
  if (cost.RunCount > 0) {
    out.push_back(
        " " + muted("cost") + " " +
        paint(active.Text, fmt::format("{} cent(s) over {} run(s), {} tokens out", cost.CostCents,
                                       cost.RunCount, cost.OutputTokens)));
  }
  return out;
}

std::vector<std::string> boardModel::needsLines(int w, int h) const {
  std::vector<std::string> out;
  int count = 0;
  // `count` keeps rising after the panel is full, so the closing total counts every need, not just
  // the entries drawn.
  auto add = [&](const Row& r, std::string_view reason) {
    ++count;
    if (static_cast<int>(out.size()) >= h) return;
    out.push_back(" " + badge(r.Issue.Identifier, active.Accent) + " " +
                  paint(active.Text, truncate(r.Issue.Title, w - 14)));
    out.push_back("   " + muted(reason));
  };
  for (const need& n : needsOf(rows)) add(*n.row, n.reason);
  if (count == 0) {
    // An empty list before any read (readAt still at its default) shows "reading…"; after a read
    // it means all clear.
    if (readAt == base::Time{}) return {" " + muted(spin.reading())};
    return {" " + paint(active.Success, "nothing needs you")};
  }
  // The blank line and the total are added only while room remains below the entries.
  if (static_cast<int>(out.size()) < h) {
    out.emplace_back();
    out.push_back(dim(" " + fmtCount(count, "thing", "things") + " waiting"));
  }
  return out;
}

std::vector<std::string> boardModel::activityLines(int /*width*/, int h) const {
  // The activity held belongs to detailID; until that is the chosen task, "reading…" shows instead
  // of another task's history.
  if (detailID != selectedID()) return {" " + muted(spin.reading())};
  if (detailID.empty() || activity.empty())
    return {" " + muted("nothing recorded for this task yet")};
  std::vector<std::string> out;
  for (const auto& a : activity) {
    // At most ten entries are shown, and never more than the height less one.
    if (out.size() >= 10 || static_cast<int>(out.size()) >= h - 1) break;
    std::string when = a.CreatedAt;
    if (auto t = base::parseRFC3339(a.CreatedAt)) when = base::hourMinute(*t);
    // Activity by the user is shown as "you"; any other actor type is shown as it is.
    std::string actor = a.ActorType == "user" ? "you" : a.ActorType;
    out.push_back(" " + dim(when) + "  " + muted(base::padRight(actor, 7)) + "  " +
                  paint(active.Text, a.Action));
  }
  return out;
}

std::string boardModel::headerLine() const {
  std::string left = panelTitleStyle().render("Board") + muted("  ·  " + project.Name);
  std::string state;
  // A failed read outranks the spinner, which outranks the read time; a notice takes the place of
  // all three.
  if (err) {
    state = "last read failed";
  } else if (loading || readAt == base::Time{}) {
    state = spin.reading();
  } else {
    state = "read " + base::clockTime(readAt);
  }
  std::string right = notice.empty() ? muted(state) : paint(active.Success, notice);
  return tui::headerLine(left, right, width, 2);
}

std::string boardModel::footerLine() {
  // While the filter is typed every key is text, so the hints would lie.
  if (typing)
    return fit(fg(active.Accent, true).render("/") + paint(active.Text, filter) +
                   paint(active.Accent, "▌"),
               width);
  // After typing comes an unseen failure, then the last load's error, then hints for the focused
  // panel.
  if (failed.shown()) return failed.lines(width);
  if (err) return fit(paint(active.Error, "error: " + *err), width);
  if (focus == 1)
    return footerHints({{"↑↓", "move"}, {"tab", "panel"}, {"r", "refresh"}}, width, keys());
  if (focus == 2) {
    return footerHints({{"tab", "panel"},
                        {"( )", "tab"},
                        {"enter", "show this task everywhere"},
                        {"r", "refresh"}},
                       width, keys());
  }
  return footerHints({{"↑↓", "move"},
                      {"enter", "open"},
                      {"a", "assign"},
                      {"u", "unblock"},
                      {"c", "cancel"},
                      {"t", "tools"},
                      {"g", "lazygit"},
                      {"/", "filter"},
                      {"tab", "panel"},
                      {"r", "refresh"},
                      {"R", "rebuild"}},
                     width, keys());
}

std::string boardModel::confirmView() const {
  // This is drawn only while confirmCancel holds a task, since it is dereferenced without a check.
  return helpOverlay(
      "cancel " + confirmCancel->Identifier + "  " + confirmCancel->Title + "?",
      {{"what happens", "the task's status becomes cancelled and it stops being work"},
       {"", "its thread, runs and cost stay; nothing is deleted"},
       {"y", "cancel it"},
       {"esc or n", "leave it alone"}},
      width, height);
}

std::string boardModel::helpView() {
  auto rows = helpRows(keys());
  // The filter's keys follow the board's keys after a blank row and a heading.
  rows.emplace_back("", "");
  rows.emplace_back("", "while typing the filter (letters go into it):");
  for (auto& row : helpRows(filterKeys())) rows.push_back(std::move(row));
  return helpOverlay("keys of the board", rows, width, height, &helpScroll);
}

std::optional<int> boardModel::panelAt(int x, int y) const {
  // The layout is worked out again from the stored size, as the drawing does. Rows 1 to M hold the
  // panels, and the one-column gaps fall through to nullopt. For example, W=100 and H=40 give
  // tasks at 0–39, then the chosen task at 41–99 up to row 22 and needs you below it.
  const layout l = layoutFor(width, height);
  const int M = height - 2;
  if (y < 1 || y > M) return std::nullopt;
  if (x >= 0 && x < l.tasksW) return 0;
  const int right = l.tasksW + 1;
  if (l.wide) {
    if (x >= right && x < right + l.chosenW) return 1;
    if (x >= right + l.chosenW + 1 && x < right + l.chosenW + 1 + l.needsW) return 2;
    return std::nullopt;
  }
  if (x < right || x >= right + l.chosenW) return std::nullopt;
  return y <= l.chosenH ? 1 : 2;
}

std::optional<int> boardModel::needsTabAt(int x, int y) const {
  const layout l = layoutFor(width, height);
  // The needs panel's corner is after both panels and their gaps on row 1 when wide, or under the
  // chosen panel at row 1+chosenH when narrow. Only its top border row can hold a tab.
  const int left = l.wide ? l.tasksW + 1 + l.chosenW + 1 : l.tasksW + 1;
  const int top = l.wide ? 1 : 1 + l.chosenH;
  if (y != top || x < left) return std::nullopt;
  return tabAt(needsPanel(l, needsTab, focus == 2), x - left);
}

std::string boardModel::view() {
  // A terminal that is too small, or an open overlay, replaces the whole board.
  if (auto guard = sizeGuard(width, height, true)) return *guard;
  if (auto top = overlayView(overlays())) return *top;

  const layout l = layoutFor(width, height);
  const int M = height - 2;
  panel tasksPanel{.title = typing || filter.empty() ? "tasks" : "tasks · filter: " + filter,
                   .focused = focus == 0,
                   .width = l.tasksW,
                   .height = M};
  panel chosenPanel{
      .title = "the chosen task", .focused = focus == 1, .width = l.chosenW, .height = l.chosenH};
  panel needs = needsPanel(l, needsTab, focus == 2);

  // Each panel's content is fitted three columns narrower than the panel, and the task list is
  // capped at the panel's body height.
  std::string tasks = render(
      tasksPanel, treeLines(l.tasksW - 3, static_cast<std::size_t>(tasksPanel.bodyHeight())));
  std::string chosen = render(chosenPanel, summaryLines(l.chosenW - 3));
  std::string needsBox = render(needs, needsTab == 1 ? activityLines(l.needsW - 3, l.needsBody)
                                                     : needsLines(l.needsW - 3, l.needsBody));
  std::string body;
  if (l.wide) {
    body = term::joinHorizontal({tasks, gap(M), chosen, gap(M), needsBox});
  } else {
    body = term::joinHorizontal({tasks, gap(M), term::joinVertical({chosen, needsBox})});
  }
  // A failure too long for one line takes the panels' bottom borders too.
  std::string footer = footerLine();
  // Only the last line of the body is removed, so a two-line failure leaves the screen's height
  // unchanged.
  if (footer.find('\n') != std::string::npos) body.erase(body.rfind('\n'));
  // The scan runs over the whole frame, header included, so the row zones that taskLine marked are
  // found at their screen positions.
  return zones.scan(headerLine() + "\n" + body + "\n" + footer);
}

}  // namespace tui
