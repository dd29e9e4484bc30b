#include "tui/screens/work.hpp"

#include <chrono>
#include <utility>

#include "tui/base/paths.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/local/rebuild.hpp"
#include "tui/local/toolpane.hpp"
#include "tui/local/worktreediff.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

constexpr auto refreshEvery = std::chrono::seconds(5);
constexpr std::size_t runLogBytes = 8388608;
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

workMsg loadWork(const orvane::Client& client, const std::string& folder, std::string ref) {
  workMsg out;
  if (ref.empty()) {
    out.err = std::string(noTaskChosen);
    return out;
  }
  // The reference goes to every call as it is: an identifier read from the
  // project file reaches the control plane as an identifier.
  auto task = client.Issue(ref);
  if (!task) {
    out.err = task.error().message;
    return out;
  }
  out.task = std::move(*task);
  if (auto runs = client.Runs(ref)) out.runs = std::move(*runs);
  if (auto all = client.Issues()) {
    out.tasks = projectTasks(std::move(*all), readHarnessFile(folder).value_or(harnessKeys{}));
  }
  if (auto activity = client.Activity(ref)) out.activity = std::move(*activity);
  if (auto cost = client.CostSummary(ref)) out.cost = *cost;
  const auto& ws = out.task.Workspace;
  if (ws && !ws->CWD.empty()) {
    worktreeText gathered = worktreeDiff(ws->CWD, ws->BaseRef);
    out.diff = std::move(gathered.text);
    out.diffErr = std::move(gathered.err);
  } else {
    out.diffErr = "this task has no worktree on this machine, so there is nothing to compare";
  }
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
  return [client = client, folder = folder, issue = issue,
          explicitTask = explicitTask]() -> term::Msg {
    return loadWork(client, folder, explicitTask ? issue : watchedTask(folder));
  };
}

term::Cmd workModel::loadPicker() const {
  return [client = client, folder = folder]() -> term::Msg {
    auto file = readHarnessFile(folder);
    if (!file) return errMsg{file.error()};
    auto all = client.Issues();
    if (!all) return errMsg{all.error().message};
    return pickTasksMsg{projectTasks(std::move(*all), *file), std::nullopt};
  };
}

term::Cmd workModel::loadRunLog(const std::string& runID) const {
  return [client = client, runID]() -> term::Msg {
    runLogMsg2 out{runID, {}, {}, std::nullopt};
    if (auto text = client.RunLog(runID, runLogBytes)) {
      out.text = std::move(*text);
      out.entries = orvane::decodeRunLog(out.text);
    } else {
      out.err = text.error().message;
    }
    return out;
  };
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
  if (auto* size = msg.as<term::WindowSizeMsg>()) {
    width = size->width;
    height = size->height;
    return {};
  }
  if (auto* loaded = msg.as<workMsg>()) {
    loads.done();
    return onLoaded(*loaded);
  }
  if (auto* e = msg.as<errMsg>()) {
    err = e->err;
    return {};
  }
  if (auto* picked = msg.as<pickTasksMsg>()) {
    pickList = picked->issues;
    pickAt = 0;
    picking = true;
    if (picked->err) err = picked->err;
    return {};
  }
  if (auto* log = msg.as<runLogMsg2>()) {
    logRunID = log->runID;
    logText = log->text;
    logEntries = log->entries;
    if (log->err) err = log->err;
    // The log opens at its end: a drawing made while it was on its way has
    // held the offset to the two lines shown meanwhile.
    if (tab == logTab) scroll.end();
    return {};
  }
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
    return term::batch(
        {loads.onTick(load()), askComments(), tickEvery(refreshEvery), windowSizeRequest()});
  }
  if (auto* key = msg.as<term::KeyMsg>()) {
    // A paste is text, and this screen takes none; pasted letters never act as keys.
    if (key->paste) return {};
    return onKey(key->key);
  }
  return {};
}

term::Cmd workModel::onLoaded(const workMsg& loaded) {
  if (loaded.err) {
    err = loaded.err;
    return {};
  }
  if (!loaded.task.ID.empty() && loaded.task.ID != heldFor) {
    heldFor = loaded.task.ID;
    runAt = 0;
    logRunID.clear();
    logText.clear();
    logEntries.clear();
    if (!loaded.runs.empty()) logRunID = loaded.runs.front().ID;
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
  return {};
}

term::Cmd workModel::onKey(const std::string& k) {
  if (confirm) {
    confirmAnswer answer = confirmKey(k);
    if (answer == confirmAnswer::ignored) return {};
    confirm = false;
    if (answer == confirmAnswer::no) return {};
    if (auto started = startMerge(folder, task.Identifier, scripts); !started) {
      err = started.error();
      return {};
    }
    tab = mergeTab;
    scroll.end();
    return reload();
  }
  if (picking) {
    if (k == "j" || k == "down" || k == "k" || k == "up") {
      listKey(k, pickAt, static_cast<int>(pickList.size()));
    } else if (k == "enter") {
      picking = false;
      if (pickAt >= 0 && pickAt < static_cast<int>(pickList.size()))
        return choose(pickList[static_cast<std::size_t>(pickAt)], false);
    } else if (k == "o" || k == "q" || k == "esc") {
      picking = false;
    }
    return {};
  }
  if (tools) {
    if (auto chosen = toolMenuKey(k, tools, toolAt)) {
      if (auto opened = openTool(folder, *chosen); !opened) err = opened.error();
    }
    return {};
  }
  if (helpTakesKey(showHelp)) return {};
  return onWorkKey(k);
}

term::Cmd workModel::onWorkKey(const std::string& k) {
  if (k == "q" || k == "ctrl+c") return term::quit();
  if (k == "?") {
    showHelp = true;
  } else if (k == "r") {
    return reload();
  } else if (k == "R") {
    return rebuildAndLeave(folder, scripts, err);
  } else if (k == "n") {
    return step(1);
  } else if (k == "p") {
    return step(-1);
  } else if (k == "o") {
    return loadPicker();
  } else if (k == "t") {
    tools = true;
  } else if (k == "m") {
    if (!task.Identifier.empty()) confirm = true;
  } else if (k == "v") {
    if (task.Identifier.empty()) return {};
    if (auto started = startReview(folder, task.Identifier, scripts); !started) {
      err = started.error();
      return {};
    }
    tab = reviewTab;
    return reload();
  } else if (int by = tabStep(k, true); by != 0) {
    int next = stepTab(tab, by, tabCount, false);
    if (next != tab) return toTab(next);
  } else if (k == "j" || k == "down") {
    if (tab == runsTab && runAt < static_cast<int>(runs.size()) - 1) ++runAt;
    scroll.by(1);
  } else if (k == "k" || k == "up") {
    if (tab == runsTab && runAt > 0) --runAt;
    scroll.by(-1);
  } else if (k == "g") {
    scroll.top();
  } else if (k == "G") {
    scroll.end();
  } else if (k == "enter") {
    if (tab != runsTab || runAt < 0 || runAt >= static_cast<int>(runs.size())) return {};
    tab = logTab;
    scroll.end();
    return loadRunLog(runs[static_cast<std::size_t>(runAt)].ID);
  }
  return {};
}

term::Cmd workModel::toTab(int next) {
  tab = next;
  scroll.top();
  return askComments();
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
  if (auto remembered = rememberTask(folder, chosen.Identifier); !remembered) {
    err = remembered.error();
    return {};
  }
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
