#include "tui/screens/work.hpp"

#include <chrono>
#include <expected>
#include <utility>

#include "tui/base/clean.hpp"
#include "tui/base/paths.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/local/rebuild.hpp"
#include "tui/local/toolpane.hpp"
#include "tui/local/worktreediff.hpp"
#include "tui/tasks/description.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/rebuildkey.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

constexpr auto refreshEvery = std::chrono::seconds(5);
constexpr int tabCount = static_cast<int>(workTabs.size());

// The company's tasks that belong to the project the project file names, in
// order; none when the file cannot be read.
std::vector<orvane::Issue> projectTasks(std::vector<orvane::Issue> all, const harnessKeys& file) {
  auto named = file.find("orvane.project");
  std::string project = named == file.end() ? std::string() : named->second;
  std::vector<orvane::Issue> out;
  for (orvane::Issue& t : all) {
    if (t.ProjectID == project) out.push_back(std::move(t));
  }
  return out;
}

// `asked` is the task reference, or why the project file could not say which.
workMsg loadWork(const orvane::Client& client, const std::string& folder,
                 std::expected<std::string, std::string> asked, int choice) {
  workMsg out;
  out.choice = choice;
  if (!asked) {
    // The error names the project file's path, which nothing cleaned.
    out.err = base::oneLine(asked.error());
    return out;
  }
  const std::string ref = std::move(*asked);
  out.ref = ref;
  if (ref.empty()) {
    out.err = std::string(noTaskChosen);
    return out;
  }
  // The reference goes to every call as it is: an identifier read from the
  // project file reaches the control plane as an identifier.
  auto task = client.Issue(ref);
  if (!task) {
    out.err = task.error().message;
    out.notFound = task.error().status == 404;
    return out;
  }
  out.task = std::move(*task);
  if (auto runs = client.Runs(ref)) out.runs = std::move(*runs);
  if (auto all = client.Issues()) {
    out.tasks = projectTasks(std::move(*all), readHarnessFile(folder).value_or(harnessKeys{}));
  }
  if (auto activity = client.Activity(ref)) out.activity = std::move(*activity);
  if (auto cost = client.CostSummary(ref)) out.cost = *cost;
  auto worktree = taskWorktree(
      out.task, "this task has no worktree on this machine, so there is nothing to compare");
  out.diff = std::move(worktree.text);
  out.diffErr = std::move(worktree.err);
  return out;
}

}  // namespace

workModel::workModel(orvane::Client c, std::string f, std::string i)
    : client(std::move(c)),
      folder(std::move(f)),
      issue(std::move(i)),
      explicitTask(!issue.empty()),
      scripts(base::exeDir()) {}

std::unique_ptr<term::Model> newWorkModel(orvane::Client client, std::string folder,
                                          std::string issue) {
  return std::make_unique<workModel>(std::move(client), std::move(folder), std::move(issue));
}

term::Cmd workModel::init() {
  return term::batch({loads.start(load()), tickEvery(refreshEvery), windowSizeRequest()});
}

term::Cmd workModel::load() const {
  return [client = client, folder = folder, issue = issue, explicitTask = explicitTask,
          choice = choice]() -> term::Msg {
    if (explicitTask) return loadWork(client, folder, issue, choice);
    return loadWork(client, folder, watchedTask(folder), choice);
  };
}

term::Cmd workModel::loadTaskPicker() const {
  return [client = client, folder = folder]() -> term::Msg {
    auto file = readHarnessFile(folder);
    if (!file) return pickTasksMsg{{}, file.error()};
    auto all = client.Issues();
    if (!all) return pickTasksMsg{{}, all.error().message};
    return pickTasksMsg{projectTasks(std::move(*all), *file), std::nullopt};
  };
}

term::Cmd workModel::loadRunLog(const std::string& runID) const {
  return tui::loadRunLog(client, runID);
}

term::Cmd workModel::readLog(const std::string& runID) {
  logOut = true;
  return loadRunLog(runID);
}

term::Cmd workModel::refreshLog() {
  if (tab != logTab || !held() || logRunID.empty() || logOut) return {};
  for (const orvane::Run& run : runs) {
    if (run.ID == logRunID) return run.Status == "running" ? readLog(logRunID) : term::Cmd{};
  }
  return {};
}

term::Cmd workModel::askComments() {
  if (tab != reviewTab || task.ID.empty() || task.Identifier.empty() || commentsOut) return {};
  commentsOut = true;
  return [client = client, id = task.ID]() -> term::Msg {
    workCommentsMsg out{id, {}, std::nullopt};
    if (auto got = client.Comments(id)) {
      out.comments = std::move(*got);
    } else {
      out.err = got.error().message;
    }
    return out;
  };
}

term::Cmd workModel::reload() {
  return term::batch({loads.start(load()), askComments()});
}

term::Cmd workModel::update(const term::Msg& msg) {
  term::Cmd next = handle(msg);  // first: it decides whether the screen waits
  return spin.follow(msg, std::move(next), waiting());
}

bool workModel::waiting() const {
  return loads.running > 0 || logOut || commentsOut;
}

term::Cmd workModel::handle(const term::Msg& msg) {
  if (resized(msg, width, height)) return {};
  if (auto* loaded = msg.as<workMsg>()) {
    loads.done();
    return onLoaded(*loaded);
  }
  if (auto* picked = msg.as<pickTasksMsg>()) {
    if (picked->err) {
      failed.fail("pick", *picked->err);
      return {};
    }
    pickList = picked->issues;
    pickAt = 0;
    picking = true;
    return {};
  }
  if (auto* log = msg.as<runLogMsg>()) {
    onLog(*log);
    return {};
  }
  if (rebuildFailed(msg, failed)) return {};
  if (auto* got = msg.as<workCommentsMsg>()) {
    commentsOut = false;
    commentsFor = got->taskID;
    comments = got->comments;
    commentsErr = got->err;
    // Another task was chosen while these were on their way: read its own.
    if (commentsFor != task.ID) return askComments();
    return {};
  }
  if (msg.is<tickMsg>()) {
    return term::batch({loads.onTick(load()), askComments(), refreshLog(), tickEvery(refreshEvery),
                        windowSizeRequest()});
  }
  if (auto* key = msg.as<term::KeyMsg>()) {
    failed.seen();
    // A paste is text, and this screen takes none; pasted letters never act as keys.
    if (key->paste) return {};
    return onKey(key->key);
  }
  if (auto* mouse = msg.as<term::MouseMsg>()) return onMouse(*mouse);
  return {};
}

term::Cmd workModel::onMouse(const term::MouseMsg& mouse) {
  // An overlay covers the page; the mouse does not reach under it.
  if (overlayOpen(overlays())) return {};
  return followPageMouse(
      pageMouseAt(frame(), width, height, mouse), tab, [this](int next) { return toTab(next); },
      [this](motion m) { return move(m); });
}

term::Cmd workModel::onLoaded(const workMsg& loaded) {
  // Made before the operator chose another task: it answers for the old one.
  if (loaded.choice != choice) return {};
  // The reference came from the command line or the project file; it is
  // drawn, so it is cleaned like any text from outside.
  wanted = base::oneLine(loaded.ref);
  notFound = loaded.notFound;
  if (loaded.err) {
    err = loaded.err;
    return {};
  }
  const bool moved = !loaded.task.ID.empty() && loaded.task.ID != heldFor;
  if (moved) {
    heldFor = loaded.task.ID;
    runAt = 0;
    // Its first run is selected; its log is read when the operator asks.
    selectRun(loaded.runs.empty() ? std::string() : loaded.runs.front().ID);
  }
  task = loaded.task;
  runs = loaded.runs;
  activity = loaded.activity;
  cost = loaded.cost;
  diff = loaded.diff;
  diffErr = loaded.diffErr;
  if (!loaded.tasks.empty()) taskList = loaded.tasks;
  err.reset();
  readAt = std::chrono::system_clock::now();
  if (!moved) return {};
  // The comments and log asked for before this answer were the last task's.
  return askTabData();
}

void workModel::onLog(const runLogMsg& log) {
  // An answer for a run no longer selected (another one, or another task's)
  // has nothing to do with what the log tab shows now.
  if (log.runID != logRunID) return;
  logOut = false;
  if (log.err) {
    logErr = log.err;
    return;
  }
  // A running run's log is read again on each reload: the operator keeps
  // their place in it unless they were following its end.
  const bool first = !logFetched;
  const bool atEnd = scroll.at >= lastOffset(logLineCount(), bodyLines());
  logErr.reset();
  logFetched = true;
  logText = log.text;
  logEntries = log.entries;
  if (tab == logTab && (first || atEnd)) scroll.end();
}

term::Cmd workModel::onKey(const std::string& k) {
  if (auto taken = overlayKey(overlays(), k)) return *taken;
  return pressKey(keys(), k).value_or(term::Cmd{});
}

std::vector<overlay> workModel::overlays() {
  return {
      {.open = confirm.has_value(),
       .key = [this](const std::string& k) { return onConfirmKey(k); },
       .draw = [this] { return confirmView(); }},
      {.open = picking,
       .key = [this](const std::string& k) { return onPickKey(k); },
       .draw = [this] { return pickView(); }},
      toolMenuEntry(toolMenuOpen, toolAt, folder, failed, width, height),
      helpOverlayEntry(showHelp, helpScroll, [this] { return helpView(); }),
  };
}

term::Cmd workModel::onConfirmKey(const std::string& k) {
  confirmAnswer answer = confirmKey(k);
  if (answer == confirmAnswer::ignored) return {};
  const std::string identifier = confirm->Identifier;
  confirm.reset();
  if (answer == confirmAnswer::no) return {};
  if (!failed.record("merge", startMerge(folder, identifier, scripts, confirmUnchecked))) return {};
  tab = mergeTab;
  scroll.end();
  return reload();
}

term::Cmd workModel::onPickKey(const std::string& k) {
  if (listKey(k, pickAt, static_cast<int>(pickList.size()), bodyLines() - 4)) {
    return {};
  } else if (k == "enter") {
    picking = false;
    if (pickAt >= 0 && pickAt < static_cast<int>(pickList.size()))
      return choose(pickList[static_cast<std::size_t>(pickAt)], false);
  } else if (k == "o" || k == "q" || k == "esc" || k == "?") {
    picking = false;
  }
  return {};
}

keyTable workModel::keys() {
  keyTable table{
      {.keys = {"n", "p"},
       .what = "the next task of the project, the previous one",
       .act = [this](std::string_view k) { return step(k == "n" ? 1 : -1); }},
      {.keys = {"o"},
       .what = "choose a task from a list",
       .act = [this](std::string_view) { return loadTaskPicker(); }},
      tabStripBinding(tab, tabCount, false, [this](int next) { return toTab(next); }),
      {.keys = {"enter"},
       .what = "on the runs tab: the chosen run's log",
       .act = [this](std::string_view) { return openRunLog(); }},
      {.keys = {"m"},
       .what = "merge the task's branch into its base, after a confirmation",
       .act = [this](std::string_view) -> term::Cmd {
         if (task.Identifier.empty()) return {};
         confirm = task;
         confirmUnchecked = verifyFromDescription(task.Description).empty() &&
                            !hasVerifyScript(folder) && !base::lookPath("ocr");
         return {};
       }},
      {.keys = {"v"},
       .what = "review the task's change",
       .act = [this](std::string_view) -> term::Cmd {
         if (task.Identifier.empty()) return {};
         if (!failed.record("review", startReview(folder, task.Identifier, scripts))) return {};
         tab = reviewTab;
         return reload();
       }},
  };
  addMotions(table, "the chosen run on the runs tab; else scroll",
             [this](motion m) { return move(m); });
  table.push_back(toolMenuBinding(toolMenuOpen));
  addCommonKeys(table,
                commonKeys{.reload = [this] { return reload(); },
                           .rebuild = [this] { return rebuildAndLeave(folder, scripts, failed); },
                           .help = showHelp});
  return table;
}

term::Cmd workModel::move(motion m) {
  scroll.move(m, bodyLines() - 1);
  if (tab != runsTab || !held()) return {};
  moveCursor(runAt, static_cast<int>(runs.size()), m, bodyLines() - 1);
  return {};
}

term::Cmd workModel::openRunLog() {
  // The runs listed are the shown task's own, or the key has nothing to open.
  if (tab != runsTab || !held() || runAt < 0 || runAt >= static_cast<int>(runs.size())) return {};
  const std::string id = runs[static_cast<std::size_t>(runAt)].ID;
  if (id != logRunID) selectRun(id);
  tab = logTab;
  scroll.end();
  return readLog(id);
}

term::Cmd workModel::toTab(int next) {
  tab = next;
  scroll.top();
  return askTabData();
}

term::Cmd workModel::askTabData() {
  // The log tab reads the selected run's log when it has not been read, so
  // it never claims a run printed nothing before asking.
  if (tab == logTab && held() && !logRunID.empty() && !logFetched && !logOut) {
    return readLog(logRunID);
  }
  return askComments();
}

void workModel::selectRun(const std::string& runID) {
  logRunID = runID;
  logText.clear();
  logEntries.clear();
  logOut = logFetched = false;
  logErr.reset();
}

bool workModel::held() const {
  return !task.ID.empty() && heldFor == task.ID;
}

int workModel::bodyLines() const {
  return pageBodyLines(height);
}

term::Cmd workModel::step(int by) {
  if (taskList.empty()) return {};
  const int count = static_cast<int>(taskList.size());
  int at = 0;
  for (int i = 0; i < count; ++i) {
    if (taskList[static_cast<std::size_t>(i)].ID == task.ID) at = i;
  }
  int next = ((at + by) % count + count) % count;
  return choose(taskList[static_cast<std::size_t>(next)], true);
}

term::Cmd workModel::choose(const orvane::Issue& chosen, bool stepping) {
  if (!failed.record("choose", rememberTask(folder, chosen.Identifier))) return {};
  ++choice;
  explicitTask = true;
  issue = chosen.ID;
  task = chosen;
  if (stepping) {
    tab = runsTab;
    runAt = 0;
  }
  return reload();
}

}  // namespace tui
