/*
 * Runs the agents screen's loads, actions and message handling; agentsview.cpp draws the state it
 * keeps. Each load or action is a command that captures copies of the client and whatever else it
 * needs, runs apart from the model, and answers with one message. `update` passes every message to
 * `handle`, which dispatches on its type and updates the state, then lets the spinner follow while
 * `waiting()` holds. Answers are matched to the agent they were asked for through agent IDs
 * (`rowsFor`/`rowsAsked`, `recordFor`/`recordAsked`, `logRunID`), so a late answer never shows
 * under another agent's cursor.
 */
#include "tui/screens/agents.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "tui/base/text.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/orvane/agentrecord.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/rebuildkey.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

using nlohmann::json;

// Each tick restarts the agent-list load through `agentLoads.onTick`, asks for the settings record
// again and schedules the next tick.
constexpr auto refreshEvery = std::chrono::seconds(5);
// Counts only runs that pass the filter, not runs scanned: at most 400 reach the screen.
constexpr std::size_t keptRuns = 400;

}  // namespace

agentsMsg agentsLoaded(const orvane::Client& client) {
  agentsMsg out;
  auto got = client.Agents();
  if (!got) {
    out.err = got.error().message;
    return out;
  }
  // Stable, so agents with the same name keep the order the client returned. In `names`, a
  // repeated ID keeps the name of the later agent in that order.
  std::stable_sort(got->begin(), got->end(),
                   [](const orvane::Agent& a, const orvane::Agent& b) { return a.Name < b.Name; });
  for (const auto& a : *got) out.names[a.ID] = a.Name;
  out.agents = std::move(*got);
  return out;
}

agentsModel::agentsModel(orvane::Client c, std::string f)
    : client(std::move(c)), folder(std::move(f)), home(base::homeDir()), scripts(base::exeDir()) {}

std::unique_ptr<term::Model> newAgentsModel(orvane::Client client, std::string folder) {
  return std::make_unique<agentsModel>(std::move(client), std::move(folder));
}

term::Cmd agentsModel::init() {
  return term::batch({agentLoads.start(load()), tickEvery(refreshEvery), windowSizeRequest()});
}

// ---- Loads and actions ----

term::Cmd agentsModel::load() const {
  // The client is copied into the command, so the command does not depend on the model while it
  // runs.
  return [client = client]() -> term::Msg { return agentsLoaded(client); };
}

term::Cmd agentsModel::loadRuns() const {
  // `showAll` and `folder` are taken when the command is made; toggling `showAll` afterwards does
  // not change a load already made.
  return [client = client, folder = folder, showAll = showAll]() -> term::Msg {
    // Without the task list no run belongs to this project, so only the
    // whole company's runs show.
    std::vector<orvane::Issue> tasks;
    if (auto got = client.Issues()) tasks = std::move(*got);
    // With no harness file or no "orvane.project" key, `project` stays empty, and only tasks whose
    // ProjectID is also empty count as this project's.
    std::string project;
    if (auto file = readHarnessFile(folder)) {
      if (auto named = file->find("orvane.project"); named != file->end()) project = named->second;
    }
    runsMsg out;
    for (const auto& t : tasks) {
      if (t.ProjectID == project) out.issues[t.ID] = t.Identifier;
    }
    auto all = client.CompanyRuns();
    // A failed task read is not reported, but a failed runs read is: `runs` stays empty (no value)
    // so the handler keeps the runs it already holds.
    if (!all) return runsMsg{std::nullopt, {}, all.error().message};
    std::vector<orvane::AgentRun> kept;
    for (auto& run : *all) {
      // Checked before each push, so the vector never grows past `keptRuns`.
      if (kept.size() == keptRuns) break;
      auto task = out.issues.find(run.Snapshot.IssueID);
      if (showAll || (task != out.issues.end() && !task->second.empty()))
        kept.push_back(std::move(run));
    }
    out.runs = std::move(kept);
    return out;
  };
}

term::Cmd agentsModel::loadLog(const std::string& runID) {
  return logLoads.start(tui::loadRunLog(client, runID));
}

term::Cmd agentsModel::loadKitRows() {
  auto agent = chosenAgent();
  // An empty `rowsAsked` (no agent chosen) does not count toward `waiting()`, although the command
  // still runs with no agent.
  rowsAsked = agent ? agent->ID : std::string();
  return [client = client, agent, home = home]() -> term::Msg {
    return loadAgentKit(client, agent, home);
  };
}

term::Cmd agentsModel::askRecord() {
  if (tab != agentSettingsTab) return {};
  auto agent = chosenAgent();
  if (!agent) return {};
  // One read at a time: a request made while one is out only sets `recordAgain`, and `handle` asks
  // again once the answer arrives.
  if (recordOut) {
    recordAgain = true;
    return {};
  }
  recordOut = true;
  recordAsked = agent->ID;
  return [client = client, id = agent->ID, home = home]() -> term::Msg {
    agentRecordMsg out;
    out.agentID = id;
    // A record that cannot be read stays null: its values show as "—".
    if (auto raw = client.AgentRaw(id)) out.record = std::move(*raw);
    out.extensions = wrapperExtensions(id, home);
    out.memory = piMemoryPackages(home);
    return out;
  };
}

term::Cmd agentsModel::saveSetting(const std::string& agentID, const std::string& field,
                                   const std::string& value) {
  // The raw record is read again inside the command, so the body is built from the newest stored
  // values. A failure at any of the three steps becomes an actionFailedMsg for "save". A success
  // ends in a fresh agent list with `savedFor` set, which makes `onAgents` read the record again.
  return [client = client, id = agentID, field, value]() -> term::Msg {
    auto raw = client.AgentRaw(id);
    if (!raw) return actionFailedMsg{"save", raw.error().message};
    auto body = orvane::settingBody(*raw, field, value);
    if (!body) return actionFailedMsg{"save", body.error()};
    if (auto sent = client.UpdateAgent(id, *body); !sent) {
      return actionFailedMsg{"save", sent.error().message};
    }
    agentsMsg out = agentsLoaded(client);
    out.savedFor = id;
    return out;
  };
}

term::Cmd agentsModel::agentAction(const std::string& key) {
  // Any key other than "p" and "P" is treated as wake.
  const std::string action = key == "p" ? "pause" : key == "P" ? "resume" : "wake";
  auto agent = actedOn();
  if (!agent) {
    failed.fail(action, agent.error());
    return {};
  }
  return agentLoads.start([client = client, id = agent->ID, key, action]() -> term::Msg {
    auto done = key == "p"   ? client.PauseAgent(id)
                : key == "P" ? client.ResumeAgent(id)
                             : client.WakeAgent(id);
    if (!done) return actionFailedMsg{action, done.error().message};
    return agentsLoaded(client);
  });
}

// ---- Derived values ----

std::optional<orvane::AgentRun> agentsModel::chosenRun() const {
  // A negative or past-the-end cursor gives no run rather than indexing out of range.
  if (runAt < 0 || runAt >= static_cast<int>(runs.size())) return std::nullopt;
  return runs[static_cast<std::size_t>(runAt)];
}

std::optional<orvane::Agent> agentsModel::chosenAgent() const {
  // If the run's agent is missing from the list, this falls back to the roster cursor; `actedOn`
  // reports an error in that case instead, so an action never hits the wrong agent.
  if (tab == agentRunsTab) {
    if (auto run = chosenRun()) {
      for (const auto& a : agents) {
        if (a.ID == run->AgentID) return a;
      }
    }
  }
  if (rosterAt < 0 || rosterAt >= static_cast<int>(agents.size())) return std::nullopt;
  return agents[static_cast<std::size_t>(rosterAt)];
}

std::expected<orvane::Agent, std::string> agentsModel::actedOn() const {
  if (tab == agentRunsTab) {
    auto run = chosenRun();
    if (!run) return std::unexpected("no run chosen");
    for (const auto& a : agents) {
      if (a.ID == run->AgentID) return a;
    }
    return std::unexpected("this run's agent is not in the list; press r to read it again");
  }
  auto agent = chosenAgent();
  if (!agent) return std::unexpected("no agent chosen");
  return *agent;
}

int agentsModel::listLen() const {
  switch (tab) {
    case agentRosterTab:
      return static_cast<int>(agents.size());
    case agentRunsTab:
      return static_cast<int>(runs.size());
    case agentSkillsTab:
      return static_cast<int>(skills.size());
    case agentExtensionsTab:
      return static_cast<int>(exts.size());
    default:
      return 0;
  }
}

// Prefers this project's task identifier. Otherwise it shows the first 8 bytes of the task ID, or
// else of the task key, passed through validUtf8 because the cut can split a multi-byte character.
// With neither, it shows a dash.
std::string agentsModel::taskLabel(const orvane::AgentRun& run) const {
  const orvane::RunSnapshot& s = run.Snapshot;
  if (!s.IssueID.empty()) {
    if (auto found = issues.find(s.IssueID); found != issues.end()) return found->second;
    return base::validUtf8(s.IssueID.substr(0, 8));
  }
  if (!s.TaskKey.empty()) return base::validUtf8(s.TaskKey.substr(0, 8));
  return "—";
}

const json* agentsModel::chosenRecord() const {
  auto agent = chosenAgent();
  // A record read for a different agent is never shown, even while it is still held.
  if (!agent || agent->ID != recordFor) return nullptr;
  return &record;
}

std::string agentsModel::currentAgentSetting(std::string_view key) const {
  const json* held = chosenRecord();
  return held ? orvane::settingValue(*held, key) : std::string();
}

bool agentsModel::pickerShown() const {
  auto agent = chosenAgent();
  return agent && agent->ID == rowsFor;
}

// ---- Messages ----

term::Cmd agentsModel::update(const term::Msg& msg) {
  // The handler must run first because it changes the fields `waiting()` reads.
  term::Cmd next = handle(msg);  // first: it decides whether the screen waits
  return spin.follow(msg, std::move(next), waiting());
}

bool agentsModel::waiting() const {
  return agentLoads.running > 0 || logLoads.running > 0 || recordOut || !rowsAsked.empty();
}

term::Cmd agentsModel::handle(const term::Msg& msg) {
  if (resized(msg, width, height)) {
    follow();
    return {};
  }
  if (rebuildFailed(msg, failed)) return {};
  // Every agentsMsg and every actionFailedMsg closes one load of `agentLoads`.
  if (auto* loaded = msg.as<agentsMsg>()) {
    agentLoads.done();
    return onAgents(*loaded);
  }
  if (auto* action = msg.as<actionFailedMsg>()) {
    agentLoads.done();
    failed.fail(action->action, action->err);
    return {};
  }
  if (auto* got = msg.as<runsMsg>()) {
    // A failed runs read keeps the old runs and issues. Because `err` is shared, a good runs read
    // also clears an earlier failure of the agent list.
    if (got->runs) {
      runs = *got->runs;
      issues = got->issues;
      clampCursor(runAt, static_cast<int>(runs.size()));
      readAt = std::chrono::system_clock::now();
    }
    err = got->err;
    return {};
  }
  if (auto* log = msg.as<runLogMsg>()) return onLog(*log);
  if (auto* got = msg.as<agentRecordMsg>()) {
    recordOut = false;
    recordFor = got->agentID;
    record = got->record;
    recordExtensions = got->extensions;
    recordMemory = got->memory;
    // The note about the settings still being read is dropped once the held record belongs to the
    // chosen agent.
    if (chosenRecord()) keyNote.clear();
    // `exchange` clears the flag before asking, so a wish is served once.
    if (std::exchange(recordAgain, false)) return askRecord();
    return {};
  }
  if (auto* picked = msg.as<pickerMsg>()) return onPicker(*picked);
  if (msg.is<tickMsg>()) {
    return term::batch({agentLoads.onTick(load()), askRecord(), tickEvery(refreshEvery)});
  }
  if (auto* key = msg.as<term::KeyMsg>()) {
    // Whatever the footer said has been seen.
    failed.seen();
    keyNote.clear();
    return onKey(*key);
  }
  if (auto* mouse = msg.as<term::MouseMsg>()) return onMouse(*mouse);
  return {};
}

void agentsModel::keepChosenAgent(const std::string& id) {
  // There is no break, so if IDs repeat the last match wins. If `id` is not found, `rosterAt`
  // keeps its old index and `clampCursor` fits it to the new length.
  for (std::size_t i = 0; i < agents.size(); ++i) {
    if (agents[i].ID == id) rosterAt = static_cast<int>(i);
  }
  clampCursor(rosterAt, static_cast<int>(agents.size()));
}

term::Cmd agentsModel::onAgents(const agentsMsg& loaded) {
  err = loaded.err;
  // A failed load keeps what was read, and when it was.
  if (!loaded.agents) return {};
  // The cursor stays on the agent it was on, wherever the new list puts it.
  const std::string chosen = rosterAt >= 0 && rosterAt < static_cast<int>(agents.size())
                                 ? agents[static_cast<std::size_t>(rosterAt)].ID
                                 : std::string();
  agents = *loaded.agents;
  names = loaded.names;
  readAt = std::chrono::system_clock::now();
  keepChosenAgent(chosen);
  follow();
  auto agent = chosenAgent();
  // Text being typed is tied to `editFor`; if that agent is no longer under the cursor, the text
  // is dropped and a failure is shown.
  if (!editing.empty() && (!agent || agent->ID != editFor)) {
    // Typed for an agent no longer in the list: it is saved nowhere else.
    editing.clear();
    editBuf.clear();
    failed.fail("save", "the agent being edited is no longer in the list; nothing was saved");
  }
  if (!agent) return {};
  if (tab == agentSkillsTab || tab == agentExtensionsTab) {
    // No new read if that agent's rows are already held or already on their way.
    if (agent->ID != rowsFor && agent->ID != rowsAsked) return loadKitRows();
    return {};
  }
  // The settings tab shows the chosen agent's record: read it again after a
  // save, and when the list now puts another agent under the cursor.
  if (tab != agentSettingsTab) return {};
  // While a read is out, the agent compared against is the one asked for, not the one whose record
  // is held.
  const std::string& held = recordOut ? recordAsked : recordFor;
  if (!loaded.savedFor.empty() || agent->ID != held) return askRecord();
  return {};
}

term::Cmd agentsModel::onLog(const runLogMsg& log) {
  logLoads.done();
  // An answer for a run no longer asked for has nothing to show.
  if (log.runID.empty() || log.runID != logRunID) return {};
  logErr = log.err;
  // A failed read keeps the run's text read before, if there was one.
  if (!log.err) {
    logText = log.text;
    logEntries = log.entries;
    logTextFor = log.runID;
  }
  // A drawing made while the log was on its way held the offset to the
  // text shown meanwhile; the log asked for opens at its end.
  if (openAtEnd == log.runID) {
    openAtEnd.clear();
    if (tab == agentLogTab) scroll.at = logEnd();
  }
  return {};
}

term::Cmd agentsModel::onPicker(const pickerMsg& picked) {
  // Result of a toggle rather than a read. It has a note only when something changed, and only
  // then are the rows read again.
  if (picked.acted) {
    pickerNote = picked.note;
    pickerNoteFor = picked.agentID;
    pickerNoteFailed = picked.err.has_value();
    if (picked.err) {
      failed.fail("picker", *picked.err);
      return {};
    }
    failed.succeeded("picker");
    // An action that went through: read the rows again to show its effect.
    return picked.note.empty() ? term::Cmd{} : loadKitRows();
  }
  // Clears the wait only for the agent asked for last, so an older answer for another agent leaves
  // `waiting()` on.
  if (picked.agentID == rowsAsked) rowsAsked.clear();
  if (picked.agentID != rowsFor) {
    // Another agent's rows never stand for this one's.
    skills.clear();
    exts.clear();
    rowsFor = picked.agentID;
  }
  pickerErr = picked.err;
  // An absent list leaves the held list as it is; it has already been emptied above if the agent
  // changed.
  if (picked.skills) {
    skills = *picked.skills;
    clampCursor(skillsAt, static_cast<int>(skills.size()));
    skillsProblem = picked.skillsProblem;
  }
  if (picked.exts) {
    exts = *picked.exts;
    clampCursor(extsAt, static_cast<int>(exts.size()));
    extsProblem = picked.extsProblem;
  }
  follow();
  return {};
}

}  // namespace tui
