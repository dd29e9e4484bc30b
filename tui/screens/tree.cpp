/*
 * Shows one project's tasks grouped under headings, with a cursor and a key that hands an
 * unassigned task to the agent given at construction. Loads run as commands that capture copies of
 * the client and project, and their answers come back through handle as rowsMsg or errMsg. The
 * loading flag is set by newTreeModel and by reload, and either answer clears it; the spinner
 * follows it through update. Keys reach any open overlay before the key table. The view counts a
 * heading line per group and scrolls listTop so the cursor's row stays in the drawn window.
 */
#include "tui/screens/tree.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "tui/base/text.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

treeModel::treeModel(orvane::Client client, orvane::Project project, std::string agent)
    : client(std::move(client)), project(std::move(project)), agent(std::move(agent)) {}

std::unique_ptr<treeModel> newTreeModel(const orvane::Client& client,
                                        const orvane::Project& project, const std::string& agent) {
  // Starting with loading set makes the first view show the reading line and keeps the spinner
  // turning until init's load answers.
  auto m = std::make_unique<treeModel>(client, project, agent);
  m->loading = true;
  return m;
}

term::Cmd treeModel::init() {
  return readAll();
}

term::Cmd treeModel::readAll() const {
  // A null memo makes the load read every blocker diagnosis afresh. The time is taken when the
  // command is made, not when it runs.
  return
      [client = client, project = project, now = std::chrono::system_clock::now()]() -> term::Msg {
        return loadRowsMsg(client, project, std::nullopt, now);
      };
}

// The assignment changes its task's update time, so the memo never answers
// for the load after it; handing it on keeps one way of loading.
term::Cmd treeModel::assign(const std::string& issueID) const {
  // A failed assignment becomes an errMsg and nothing is reloaded; a successful one reloads with
  // the memo captured here, not the one current when the command runs.
  return [client = client, project = project, last = memo, now = std::chrono::system_clock::now(),
          issueID, agent = agent]() -> term::Msg {
    if (auto done = client.Assign(issueID, agent); !done) return errMsg{done.error().message};
    return loadRowsMsg(client, project, last, now);
  };
}

term::Cmd treeModel::update(const term::Msg& msg) {
  term::Cmd next = handle(msg);  // first: it decides whether the screen waits
  return spin.follow(msg, std::move(next), waiting());
}

bool treeModel::waiting() const {
  return loading;
}

term::Cmd treeModel::handle(const term::Msg& msg) {
  if (resized(msg, width, height)) return {};
  // A failed load keeps the rows already shown; only the error line is added above them.
  if (const auto* failed = msg.as<errMsg>()) {
    err = failed->err;
    loading = false;
    return {};
  }
  if (const auto* loaded = msg.as<rowsMsg>()) {
    // Rows are replaced whole, and the cursor is clamped because the new list may be shorter than
    // the old.
    rows = loaded->rows;
    memo = loaded->memo;
    loading = false;
    err.reset();
    clampCursor(cursor, static_cast<int>(rows.size()));
    return {};
  }
  if (const auto* k = msg.as<term::KeyMsg>()) return onKey(*k);
  if (const auto* mouse = msg.as<term::MouseMsg>()) return onMouse(*mouse);
  return {};
}

term::Cmd treeModel::onKey(const term::KeyMsg& key) {
  // Pasted text is not a key: a pasted "q" must not close the screen.
  if (key.paste) return {};
  // An open help overlay consumes keys first, so the table's keys do not act beneath it.
  if (auto taken = overlayKey(overlays(), key.key)) return *taken;
  return pressKey(keys(), key.key).value_or(term::Cmd{});
}

term::Cmd treeModel::onMouse(const term::MouseMsg& mouse) {
  if (overlayOpen(overlays())) return {};
  if (auto lines = wheelLines(mouse)) {
    // The wheel's count is signed: -3 makes three single upward moves and 2 makes two downward
    // ones.
    for (int i = 0; i < std::abs(*lines); ++i) move(*lines < 0 ? motion::up : motion::down);
    return {};
  }
  if (mouse.button != term::MouseButton::Left || mouse.action != term::MouseAction::Press)
    return {};
  // The loop does not stop at a match, so if zones overlap the last matching row wins. A click
  // outside every row leaves the cursor alone.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (zones.inBounds("row-" + rows[i].Issue.ID, mouse)) cursor = static_cast<int>(i);
  }
  return {};
}

std::vector<overlay> treeModel::overlays() {
  return {helpOverlayEntry(showHelp, helpScroll, [this] { return helpView(); })};
}

keyTable treeModel::keys() {
  keyTable table{
      {.keys = {"a"},
       .what = "hand the chosen task, when no agent has it, to the agent named at start-up",
       .act = [this](std::string_view) -> term::Cmd {
         // With no rows the cursor is 0 but out of range, so the key does nothing.
         if (cursor < 0 || cursor >= static_cast<int>(rows.size())) return {};
         const orvane::Issue& task = rows[static_cast<std::size_t>(cursor)].Issue;
         // A task held only by a person counts as unassigned.
         if (!task.AssigneeAgent.empty()) return {};
         return assign(task.ID);
       }},
      {.keys = {"tab", "shift+tab"},
       .shown = "tab  shift+tab",
       .what = "the next task, the previous one",
       .act = [this](std::string_view k) { return move(k == "tab" ? motion::down : motion::up); }},
  };
  addMotions(table, "choose a task", [this](motion m) { return move(m); });
  addCommonKeys(table, commonKeys{.reload =
                                      [this] {
                                        loading = true;
                                        return readAll();
                                      },
                                  .help = showHelp});
  return table;
}

term::Cmd treeModel::move(motion m) {
  // A page is the list's lines less one, headings among them.
  moveCursor(cursor, static_cast<int>(rows.size()), m, std::max(1, height - 4));
  return {};
}

std::string treeModel::footerLine() {
  return footerHints({{"↑↓", "move"}, {"a", "assign to Builder"}, {"r", "refresh"}}, width, keys());
}

std::string treeModel::helpView() {
  return helpOverlay("keys of the task tree", helpRows(keys()), width, height, &helpScroll);
}

std::string treeModel::renderRow(const Row& row) {
  // The position comes from the first row with this task's ID, so if an ID appears twice only its
  // first occurrence can be drawn as selected.
  auto first = std::ranges::find(rows, row.Issue.ID, [](const Row& r) { return r.Issue.ID; });
  int position = static_cast<int>(first - rows.begin());
  bool selected = position == cursor;
  // The fixed widths 8, 11 and 10 keep the columns aligned; an empty Who is drawn as a dash.
  std::string line =
      fmt::format("{}{} {} {} {}", selected ? "▸ " : "  ", base::padRight(row.Issue.Identifier, 8),
                  base::padRight(row.Issue.Status, 11),
                  base::padRight(row.Who.empty() ? "—" : row.Who, 10), row.Issue.Title);
  if (row.Blocker && row.Blocker->UnresolvedCount > 0) {
    line += "  [" + base::join(row.Blocker->BlockingIdentities, ", ") + "]";
  }
  // The line is cut before it is styled and marked, so the cut counts only visible text.
  line = truncate(line, width);
  if (selected) line = selectedStyle.render(line);
  return zones.mark("row-" + row.Issue.ID, line);
}

std::string treeModel::view() {
  if (auto guard = smallSizeGuard(width, height, false)) return *guard;
  if (auto top = overlayView(overlays())) return *top;
  std::vector<std::string> lines;
  lines.push_back(
      markReadOnly(titleStyle.render(truncate(project.Name + "  ·  task tree", width))));
  if (err) lines.push_back(blockedStyle.render(truncate("error: " + *err, width)));
  if (loading && rows.empty())
    lines.push_back(mutedStyle.render(spin.reading("reading tasks from Orvane…")));

  // The list starts lower when the cursor's row would fall below the
  // budget, and only as far as that row needs.
  const int budget = height - 3;
  std::vector<std::pair<std::string_view, std::vector<const Row*>>> groups;
  const Row* chosen =
      cursor >= 0 && cursor < static_cast<int>(rows.size()) ? &rows[cursor] : nullptr;
  int total = 0, chosenFirst = -1, chosenLast = -1;
  for (std::string_view group : groupOrder) {
    std::vector<const Row*> members;
    for (const Row& row : rows) {
      if (row.Group == group) members.push_back(&row);
    }
    if (members.empty()) continue;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i] != chosen) continue;
      // Lines are counted across groups, one for each heading. With groups of 2 and 3 rows and the
      // cursor on the second group's first row, total is 3 there, chosenLast is 4 and chosenFirst
      // is 3, the heading. The whole list is 7 lines.
      chosenLast = total + 1 + static_cast<int>(i);
      // A group's first row brings its heading back into view with it.
      chosenFirst = i == 0 ? total : chosenLast;
    }
    total += 1 + static_cast<int>(members.size());
    groups.emplace_back(group, std::move(members));
  }
  // The window never exceeds the list: a budget of 7 over a 5-line list gives 5, and a negative
  // budget gives 0.
  const int window = std::max(std::min(budget, total), 0);
  const int top = listTop.keepInView(chosenFirst, chosenLast, total, window);
  int line = 0;
  for (const auto& [group, members] : groups) {
    // line counts every list line, hidden ones too, so a heading or row is drawn only when it
    // falls within top up to top plus window.
    if (line >= top + window) break;
    if (line >= top)
      lines.push_back(
          groupStyle.render(fmt::format("{}  ({})", base::toUpper(group), members.size())));
    ++line;
    for (const Row* row : members) {
      if (line >= top && line < top + window) lines.push_back(renderRow(*row));
      ++line;
    }
  }
  // The empty message waits until no load is pending and no error is shown, so it never claims a
  // failed or unfinished read found nothing.
  if (rows.empty() && !loading && !err)
    lines.push_back(mutedStyle.render("no tasks in this project"));
  lines.push_back(footerLine());
  // Scanning the joined text registers the marked row zones that onMouse tests clicks against.
  return zones.scan(base::join(lines, "\n"));
}

}  // namespace tui
