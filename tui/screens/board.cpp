/*
 * Runs the board screen. It loads a project's tasks into rows, lists them through a text filter,
 * shows the chosen task's runs, cost and activity, and sends writes such as assign, unblock and
 * cancel. Each message goes from update() to handle(), which takes row loads, detail replies,
 * refusals, ticks, mouse and keys. Row loads start through rowLoads, and a tick every five seconds
 * offers a reload; detail reads run one at a time through askDetail. The cursor indexes the
 * filtered list from visible(), so actions find the chosen task through selectedTask().
 */
#include "tui/screens/board.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "term/program.hpp"
#include "tui/base/clean.hpp"
#include "tui/base/text.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/local/toolpane.hpp"
#include "tui/local/workspaces.hpp"
#include "tui/orvane/builtin.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/rebuildkey.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

constexpr auto refreshEvery = std::chrono::seconds(5);
// Focus 2 is the needs-you panel, as the tab keys and openChosen test it.
constexpr int panelCount = 3;
constexpr int needsTabCount = 2;

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

bool readyToStart(const Row& row) {
  // Ready means the blocker record lists at least one blocker, none unresolved and all done, while
  // the task is still marked blocked.
  return row.Blocker && !row.Blocker->BlockingIdentities.empty() &&
         row.Blocker->UnresolvedCount == 0 && row.Blocker->AllBlockersDone &&
         row.Issue.Status == "blocked";
}

std::vector<need> needsOf(const std::vector<Row>& rows) {
  // Three passes set the order: ready tasks, then those in review, then those assigned to a user
  // and not finished; a task may appear once per reason.
  std::vector<need> out;
  for (const auto& r : rows)
    if (readyToStart(r)) out.push_back({&r, "its blocker finished; it is still marked blocked"});
  for (const auto& r : rows)
    if (r.Issue.Status == "in_review") out.push_back({&r, "waiting for a review"});
  for (const auto& r : rows)
    if (!r.Issue.AssigneeUser.empty() && r.Issue.Status != "done" && r.Issue.Status != "cancelled")
      out.push_back({&r, "assigned to you"});
  // The pointers point into rows and hold only while that vector is unchanged.
  return out;
}

std::string needsTitle(int count, const std::string& projectName) {
  return fmt::format("Board · {} need you · {}", count, base::oneLine(projectName));
}

boardModel::boardModel(orvane::Client c, orvane::Project p, std::string f)
    : client(std::move(c)), project(std::move(p)), folder(std::move(f)), scripts(base::exeDir()) {}

std::unique_ptr<term::Model> newBoardModel(orvane::Client client, orvane::Project project,
                                           std::string folder, bool quiet) {
  auto board =
      std::make_unique<boardModel>(std::move(client), std::move(project), std::move(folder));
  // quiet stops the bell and title alert when the needs-you list grows.
  board->quiet = quiet;
  return board;
}

term::Cmd boardModel::init() {
  // The first read takes every row, starts the refresh tick and asks for the window size.
  return term::batch({rowLoads.start(readAll()), tickEvery(refreshEvery), windowSizeRequest()});
}

term::Cmd boardModel::reload() const {
  return reload(std::chrono::system_clock::now());
}

term::Cmd boardModel::reload(base::Time now) const {
  return [client = client, project = project, last = memo, now]() -> term::Msg {
    // Unlike readAll, this hands loadRowsMsg the memo of the last load.
    return loadRowsMsg(client, project, last, now);
  };
}

term::Cmd boardModel::readAll() const {
  return
      [client = client, project = project, now = std::chrono::system_clock::now()]() -> term::Msg {
        return loadRowsMsg(client, project, std::nullopt, now);
      };
}

term::Cmd boardModel::loadDetail(const std::string& id) const {
  return [client = client, id]() -> term::Msg {
    // An empty ID answers with an empty detail, which handle() stores, clearing the runs, cost and
    // activity shown.
    if (id.empty()) return boardDetailMsg{};
    auto runs = client.Runs(id);
    boardDetailMsg out;
    out.issueID = id;
    if (!runs) {
      // A failed runs read returns the error alone; cost and activity are not asked for.
      out.err = runs.error().message;
      return out;
    }
    out.runs = std::move(*runs);
    // A missing cost or activity only leaves that part empty.
    if (auto cost = client.CostSummary(id)) out.cost = *cost;
    if (auto activity = client.Activity(id)) out.activity = std::move(*activity);
    return out;
  };
}

term::Cmd boardModel::askDetail(const std::string& id) {
  if (detailOut) {
    // While a read is out, a newer request only replaces detailNext, so the latest ID waits and
    // earlier ones are dropped.
    detailNext = id;
    return {};
  }
  detailOut = true;
  return loadDetail(id);
}

// A write, then the rows again so the board shows its effect at once.
term::Cmd boardModel::writeThenReload(
    std::string action,
    std::function<std::expected<orvane::Issue, orvane::Error>(const orvane::Client&)> write) {
  // The write changes its task's update time, so the memo never answers for
  // the load after it; handing it on keeps one way of loading.
  return rowLoads.start([client = client, project = project, last = memo,
                         now = std::chrono::system_clock::now(), action = std::move(action),
                         write = std::move(write)]() -> term::Msg {
    // A refused write reports under its action's name and reads no rows.
    if (auto done = write(client); !done) return actionFailedMsg{action, done.error().message};
    return loadRowsMsg(client, project, last, now);
  });
}

std::vector<const Row*> boardModel::visible() const {
  std::vector<const Row*> out;
  out.reserve(rows.size());
  if (filter.empty()) {
    for (const auto& r : rows) out.push_back(&r);
    return out;
  }
  // Case is ignored: the filter and each field are lowered before the substring test.
  const std::string want = base::toLower(filter);
  for (const auto& r : rows) {
    if (contains(base::toLower(r.Issue.Identifier), want) ||
        contains(base::toLower(r.Issue.Title), want) || contains(base::toLower(r.Who), want))
      out.push_back(&r);
  }
  return out;
}

const Row* boardModel::selectedTask() const {
  auto shown = visible();
  // The cursor counts rows of the filtered list, so a filter changes which task it points at.
  if (cursor < 0 || cursor >= static_cast<int>(shown.size())) return nullptr;
  return shown[static_cast<std::size_t>(cursor)];
}

std::string boardModel::selectedID() const {
  const Row* r = selectedTask();
  return r ? r->Issue.ID : std::string();
}

term::Cmd boardModel::update(const term::Msg& msg) {
  term::Cmd next = handle(msg);  // first: it decides whether the screen waits
  return spin.follow(msg, std::move(next), waiting());
}

bool boardModel::waiting() const {
  return rowLoads.running > 0 || detailOut;
}

term::Cmd boardModel::handle(const term::Msg& msg) {
  if (resized(msg, width, height)) return {};
  if (auto* e = msg.as<errMsg>()) {
    // Marks a row load finished; the rows held stay as they were.
    rowLoads.done();
    err = e->err;
    loading = false;
    return {};
  }
  if (auto* loaded = msg.as<rowsMsg>()) {
    rowLoads.done();
    memo = loaded->memo;
    return onRows(loaded->rows);
  }
  if (auto* refused = msg.as<actionFailedMsg>()) {
    rowLoads.done();
    // The refusal is shown; the rows are not read again.
    failed.fail(refused->action, refused->err);
    return {};
  }
  if (rebuildFailed(msg, failed)) return {};
  if (auto* detail = msg.as<boardDetailMsg>()) {
    detailOut = false;
    detailID = detail->issueID;
    runs = detail->runs;
    cost = detail->cost;
    activity = detail->activity;
    // A detail error is kept in err; onRows clears it with the next rows.
    if (detail->err) err = detail->err;
    // A waiting ID is read only if it differs from the one just read.
    if (auto next = std::exchange(detailNext, std::nullopt); next && *next != detailID) {
      return askDetail(*next);
    }
    return {};
  }
  if (auto* tick = msg.as<tickMsg>())
    return term::batch({rowLoads.onTick(reload(tick->time)), tickEvery(refreshEvery)});
  if (auto* mouse = msg.as<term::MouseMsg>()) return onMouse(*mouse);
  if (auto* key = msg.as<term::KeyMsg>()) return onKey(*key);
  return {};
}

term::Cmd boardModel::onRows(std::vector<Row> loaded) {
  rows = std::move(loaded);
  loading = false;
  readAt = std::chrono::system_clock::now();
  err.reset();
  // The operator may be looking at another window: a "needs you" list that
  // grew since the last load rings once and says so in the title. The first
  // load only counts.
  int needs = static_cast<int>(needsOf(rows).size());
  // needsSeen is empty before the first load, so that load only counts. From 2 to 3 it rings, and
  // 3 to 3 stays quiet; a drop to 1 lowers the mark, so a rise to 2 rings again.
  bool grew = needsSeen && needs > *needsSeen;
  needsSeen = needs;
  term::Cmd attention;
  if (grew && !quiet)
    attention = term::alert({.bell = true, .title = needsTitle(needs, project.Name)});
  // The cursor keeps its index, not its task; a different task under it gets
  // its detail loaded below.
  clampCursor(cursor, static_cast<int>(visible().size()));
  std::string id = selectedID();
  if (!id.empty() && id != detailID) return term::batch({std::move(attention), askDetail(id)});
  return attention;
}

term::Cmd boardModel::onMouse(const term::MouseMsg& mouse) {
  // An overlay covers the board; the mouse does not reach under it.
  if (overlayOpen(overlays())) return {};
  // wheelLines gives a signed count, negative for up, and the cursor moves one row per line.
  if (auto lines = wheelLines(mouse)) {
    // Only the task list scrolls; the other panels show what fits.
    if (panelAt(mouse.x, mouse.y) != 0) return {};
    const int was = cursor;
    for (int i = 0; i < std::abs(*lines); ++i)
      moveCursor(cursor, static_cast<int>(visible().size()), *lines < 0 ? motion::up : motion::down,
                 1);
    // A wheel that moved nothing asks for no detail.
    if (cursor == was) return {};
    return askDetail(selectedID());
  }
  // Only a left press acts; releases and other buttons are ignored.
  if (mouse.button != term::MouseButton::Left || mouse.action != term::MouseAction::Press)
    return {};
  if (auto tab = needsTabAt(mouse.x, mouse.y)) {
    // A click on a needs-you tab switches it without moving focus.
    needsTab = *tab;
    return {};
  }
  auto shown = visible();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Rows are hit by their zone, named row- and the task ID.
    if (zones.inBounds("row-" + shown[i]->Issue.ID, mouse)) {
      cursor = static_cast<int>(i);
      return askDetail(shown[i]->Issue.ID);
    }
  }
  return {};
}

term::Cmd boardModel::onKey(const term::KeyMsg& key) {
  // Every key, even one an overlay takes, reaches failed.seen first.
  failed.seen();
  // Overlays come before the filter, so an open confirmation, menu or help takes keys even while
  // typing.
  if (auto taken = overlayKey(overlays(), key.key)) return *taken;
  if (typing) return onFilterKey(key);
  // A paste is text for the filter only; pasted letters never act as keys.
  if (key.paste) return {};
  return pressKey(keys(), key.key).value_or(term::Cmd{});
}

std::vector<overlay> boardModel::overlays() {
  return {
      {.open = confirmCancel.has_value(),
       .key = [this](const std::string& k) { return onConfirmKey(k); },
       .draw = [this] { return confirmView(); }},
      toolMenuEntry(toolMenuOpen, toolAt, folder, failed, width, height),
      helpOverlayEntry(showHelp, helpScroll, [this] { return helpView(); }),
  };
}

term::Cmd boardModel::onConfirmKey(const std::string& k) {
  confirmAnswer answer = confirmKey(k);
  // Keys that are neither yes nor no leave the confirmation open.
  if (answer == confirmAnswer::ignored) return {};
  // Any answer closes the confirmation; a no, or a task with no ID, then sends nothing.
  std::string id = std::exchange(confirmCancel, std::nullopt)->ID;
  if (answer == confirmAnswer::no || id.empty()) return {};
  return writeThenReload("cancel", [id](const orvane::Client& c) {
    return c.SetStatus(id, "cancelled", "Cancelled from the board.");
  });
}

term::Cmd boardModel::onFilterKey(const term::KeyMsg& key) {
  if (key.kind == term::KeyKind::Text) {
    // The filter is drawn inside a panel line.
    base::appendPrintable(filter, key.key);
    return {};
  }
  return pressKey(filterKeys(), key.key).value_or(term::Cmd{});
}

keyTable boardModel::filterKeys() {
  return {
      {.keys = {"backspace"},
       .what = "erase the last letter",
       .act = [this](std::string_view) -> term::Cmd {
         base::dropLastCodePoint(filter);
         return {};
       }},
      {.keys = {"enter", "tab"},
       .shown = "enter  tab",
       .what = "keep the filter and go back to the list",
       .act = [this](std::string_view) -> term::Cmd {
         typing = false;
         return {};
       }},
      {.keys = {"esc"},
       .what = "drop the filter and go back to the list",
       .act = [this](std::string_view) -> term::Cmd {
         typing = false;
         filter.clear();
         return {};
       }},
  };
}

keyTable boardModel::keys() {
  keyTable table{
      {.keys = {"enter"},
       .what = "show the chosen task in every workspace; on the needs-you panel, switch to the "
               "reply workspace too (that needs TUIOS or tmux)",
       .act = [this](std::string_view) { return openChosen(); }},
      {.keys = {"tab", "shift+tab"},
       .shown = "tab  shift+tab",
       .what = "the next panel, the previous one",
       .act = [this](std::string_view k) -> term::Cmd {
         focus = stepTab(focus, k == "tab" ? 1 : -1, panelCount, true);
         return {};
       }},
      {.keys = {"]", ")", "l", "[", "(", "h"},
       .shown = "( ) [ ] h l",
       .what = "on the needs-you panel: its next tab, its previous tab",
       .act = [this](std::string_view k) -> term::Cmd {
         // On any other panel these keys do nothing.
         if (focus == 2) needsTab = stepTab(needsTab, tabStep(k, false), needsTabCount, false);
         return {};
       }},
      {.keys = {"a"},
       .what = "assign the chosen task to the configured agent",
       .act = [this](std::string_view) -> term::Cmd {
         const Row* chosen = selectedTask();
         // A task that already has an agent is left alone.
         if (!chosen || !chosen->Issue.AssigneeAgent.empty()) return {};
         std::string id = chosen->Issue.ID;
         return writeThenReload("assign", [id](const orvane::Client& c) {
           return c.Assign(id, orvane::builderAgentID);
         });
       }},
      {.keys = {"u"},
       .what = "unblock it, when its blocker has finished",
       .act = [this](std::string_view) -> term::Cmd {
         const Row* chosen = selectedTask();
         if (!chosen || !readyToStart(*chosen)) return {};
         std::string id = chosen->Issue.ID;
         return writeThenReload("unblock", [id](const orvane::Client& c) {
           return c.SetStatus(id, "todo", "Unblocked: its blocker finished.");
         });
       }},
      {.keys = {"c"},
       .what = "cancel it, after a confirmation",
       .act = [this](std::string_view) -> term::Cmd {
         // Only opens the confirmation; onConfirmKey sends the cancel after a yes.
         if (const Row* chosen = selectedTask()) confirmCancel = chosen->Issue;
         return {};
       }},
      {.keys = {"/"},
       .what = "filter the list by identifier, title or name",
       .act = [this](std::string_view) -> term::Cmd {
         typing = true;
         return {};
       }},
      {.keys = {"esc"},
       .what = "clear the note at the top right",
       .act = [this](std::string_view) -> term::Cmd {
         notice.clear();
         return {};
       }},
  };
  addMotions(
      table, "choose a task", [this](motion m) { return move(m); }, true);
  table.push_back(toolMenuBinding(toolMenuOpen));
  table.push_back(lazygitBinding(folder, failed));
  addCommonKeys(
      table,
      commonKeys{.reload =
                     [this] {
                       // A manual refresh sets loading, reads every row without the memo and asks
                       // for the chosen task's detail again.
                       loading = true;
                       return term::batch({rowLoads.start(readAll()), askDetail(selectedID())});
                     },
                 .rebuild = [this] { return rebuildAndLeave(folder, scripts, failed); },
                 .help = showHelp});
  return table;
}

term::Cmd boardModel::move(motion m) {
  // A move that stops at an end asks for nothing. A task takes two lines,
  // so a page is half the list's body.
  const int was = cursor;
  // With a height of 24 a page is (24 - 4) / 2 - 1 = 9 rows; a short terminal still moves at least
  // 1.
  moveCursor(cursor, static_cast<int>(visible().size()), m, std::max(1, (height - 4) / 2 - 1));
  if (cursor == was) return {};
  return askDetail(selectedID());
}

term::Cmd boardModel::openChosen() {
  const Row* chosen = selectedTask();
  if (!chosen) return {};
  std::string identifier = chosen->Issue.Identifier;
  // The task is remembered for the folder first; if that fails, nothing else happens.
  if (auto remembered = rememberTask(folder, identifier); !remembered) {
    failed.fail("open", remembered.error());
    return {};
  }
  notice = "showing " + identifier + " in every workspace";
  if (focus == 2) {
    // A failed switch is reported, while the notice set above stays.
    if (auto shown = switchWorkspace("Reply"); !shown) failed.fail("open", shown.error());
  }
  return {};
}

}  // namespace tui
