#include "tui/screens/agents.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <utility>

#include "tui/base/text.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/local/rebuild.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

using nlohmann::json;

constexpr auto refreshEvery = std::chrono::seconds(5);
constexpr std::size_t keptRuns = 400;
constexpr std::size_t shownLogEntries = 2000;
constexpr int lastTab = static_cast<int>(agentTabs.size()) - 1;
constexpr int fieldCount = static_cast<int>(settingFields.size());

// The member `key` of `obj` when `obj` is an object that has it, else null.
const json* member(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A copy of the member `key` when it is an object, else an empty object.
json objectAt(const json& obj, std::string_view key) {
  const json* found = member(obj, key);
  return found && found->is_object() ? *found : json::object();
}

// A member found as text: a string as it stands, true or false as those
// words, a number in its shortest form; absent or null is empty. An object
// or a list shows as its JSON.
std::string asText(const json* v) {
  if (!v || v->is_null()) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  return v->dump(-1, ' ', false, json::error_handler_t::replace);
}

// `cursor` moved by `delta` over `count` items, stopping at both ends.
int stepped(int cursor, int delta, int count) {
  return std::max(std::min(cursor + delta, count - 1), 0);
}

// Whether a typed or pasted code point may join an edited value: printable
// text only, so the value drawn inside the panel stays on its line.
bool printable(char32_t cp) {
  return cp >= 0x20 && cp != 0x7f && !(cp >= 0x80 && cp < 0xa0);
}

}  // namespace

agentsMsg agentsLoaded(const orvane::Client& client) {
  agentsMsg out;
  auto got = client.Agents();
  if (!got) {
    out.err = got.error().message;
    return out;
  }
  std::stable_sort(got->begin(), got->end(),
                   [](const orvane::Agent& a, const orvane::Agent& b) { return a.Name < b.Name; });
  for (const auto& a : *got) out.names[a.ID] = a.Name;
  out.agents = std::move(*got);
  return out;
}

std::optional<std::int64_t> budgetCents(std::string_view typed) {
  std::size_t i = 0;
  while (i < typed.size() && (typed[i] == ' ' || (typed[i] >= '\t' && typed[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < typed.size() && (typed[i] == '+' || typed[i] == '-')) {
    negative = typed[i] == '-';
    ++i;
  }
  std::size_t end = i;
  while (end < typed.size() && typed[end] >= '0' && typed[end] <= '9') ++end;
  if (end == i) return std::nullopt;
  std::int64_t cents = 0;
  auto [stop, ec] = std::from_chars(typed.data() + i, typed.data() + end, cents);
  if (ec != std::errc{} || stop != typed.data() + end) return std::nullopt;
  if (negative && cents != 0) return std::nullopt;
  return cents;
}

std::string settingValue(const json& record, std::string_view key) {
  if (key == "role" || key == "title") return asText(member(record, key));
  if (key == "model") return asText(member(objectAt(record, "adapterConfig"), "model"));
  if (key == "budget") {
    const json* cents = member(record, "budgetMonthlyCents");
    if (!cents || !cents->is_number()) return {};
    if (cents->is_number_integer()) return cents->dump();
    double whole = std::trunc(cents->get<double>());
    return whole == 0 ? "0" : fmt::format("{:.0f}", whole);
  }
  if (key == "heartbeat") {
    const json* runtime = member(record, "runtimeConfig");
    const json* beat = runtime ? member(*runtime, "heartbeat") : nullptr;
    return beat ? asText(member(*beat, "enabled")) : std::string();
  }
  return {};
}

std::expected<json, std::string> settingBody(const json& record, std::string_view field,
                                             const std::string& value) {
  if (field == "role" || field == "title") return json{{std::string(field), value}};
  if (field == "model") {
    // The whole adapter configuration goes back, so its other members stay.
    json adapter = objectAt(record, "adapterConfig");
    adapter["model"] = value;
    return json{{"adapterConfig", adapter}};
  }
  if (field == "budget") {
    auto cents = budgetCents(value);
    if (!cents) {
      return std::unexpected(
          fmt::format("a budget is a whole number of cents, not {}", base::quote(value)));
    }
    return json{{"budgetMonthlyCents", *cents}};
  }
  if (field == "heartbeat") {
    json runtime = objectAt(record, "runtimeConfig");
    json beat = objectAt(runtime, "heartbeat");
    const json* was = member(beat, "enabled");
    const bool old = was && was->is_boolean() && was->get<bool>();
    beat["enabled"] = value == "toggle" ? !old : value == "true";
    runtime["heartbeat"] = beat;
    return json{{"runtimeConfig", runtime}};
  }
  return std::unexpected(fmt::format("no setting {}", base::quote(field)));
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
  return [client = client]() -> term::Msg { return agentsLoaded(client); };
}

term::Cmd agentsModel::loadRuns() const {
  return [client = client, folder = folder, showAll = showAll]() -> term::Msg {
    // Without the task list no run belongs to this project, so only the
    // whole company's runs show.
    std::vector<orvane::Issue> tasks;
    if (auto got = client.Issues()) tasks = std::move(*got);
    std::string project;
    if (auto file = readHarnessFile(folder)) {
      if (auto named = file->find("orvane.project"); named != file->end()) project = named->second;
    }
    runsMsg out;
    for (const auto& t : tasks) {
      if (t.ProjectID == project) out.issues[t.ID] = t.Identifier;
    }
    auto all = client.CompanyRuns();
    if (!all) return runsMsg{std::nullopt, {}, all.error().message};
    std::vector<orvane::AgentRun> kept;
    for (auto& run : *all) {
      if (kept.size() == keptRuns) break;
      auto task = out.issues.find(run.Snapshot.IssueID);
      if (showAll || (task != out.issues.end() && !task->second.empty()))
        kept.push_back(std::move(run));
    }
    out.runs = std::move(kept);
    return out;
  };
}

term::Cmd agentsModel::loadLog(const std::string& runID) const {
  return [client = client, runID]() -> term::Msg {
    runLogMsg out;
    if (runID.empty()) return out;
    out.runID = runID;
    if (auto text = client.RunLog(runID, orvane::runLogMaxBytes)) {
      out.text = std::move(*text);
      out.entries = orvane::decodeRunLog(out.text);
    } else {
      out.err = text.error().message;
    }
    return out;
  };
}

term::Cmd agentsModel::loadPickerRows() const {
  return [client = client, agent = chosenAgent(), home = home]() -> term::Msg {
    return loadPicker(client, agent, home);
  };
}

term::Cmd agentsModel::askRecord() {
  if (tab != agentSettingsTab) return {};
  auto agent = chosenAgent();
  if (!agent) return {};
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

term::Cmd agentsModel::saveSetting(const orvane::Agent& agent, const std::string& field,
                                   const std::string& value) {
  return [client = client, id = agent.ID, field, value]() -> term::Msg {
    // A budget that is no number is refused before the control plane is asked.
    if (field == "budget" && !budgetCents(value))
      return errMsg{settingBody({}, field, value).error()};
    auto raw = client.AgentRaw(id);
    if (!raw) return errMsg{raw.error().message};
    auto body = settingBody(*raw, field, value);
    if (!body) return errMsg{body.error()};
    if (auto sent = client.UpdateAgent(id, *body); !sent) return errMsg{sent.error().message};
    agentsMsg out = agentsLoaded(client);
    if (out.err) return errMsg{*out.err};
    out.savedFor = id;
    return out;
  };
}

term::Cmd agentsModel::agentAction(const std::string& key) const {
  auto agent = chosenAgent();
  if (!agent) return {};
  return [client = client, id = agent->ID, key]() -> term::Msg {
    auto done = key == "p"   ? client.PauseAgent(id)
                : key == "P" ? client.ResumeAgent(id)
                             : client.WakeAgent(id);
    if (!done) return errMsg{done.error().message};
    agentsMsg out = agentsLoaded(client);
    if (out.err) return errMsg{*out.err};
    return out;
  };
}

// ---- Derived values ----

std::optional<orvane::AgentRun> agentsModel::chosenRun() const {
  if (runAt < 0 || runAt >= static_cast<int>(runs.size())) return std::nullopt;
  return runs[static_cast<std::size_t>(runAt)];
}

std::optional<orvane::Agent> agentsModel::chosenAgent() const {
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
  if (!agent || agent->ID != recordFor) return nullptr;
  return &record;
}

std::string agentsModel::currentAgentSetting(std::string_view key) const {
  const json* held = chosenRecord();
  return held ? settingValue(*held, key) : std::string();
}

// ---- Cursor and scroll ----

int agentsModel::shownLines() const {
  // The header and the footer take a line each, the panel's borders two.
  return std::max(height - 4, 1);
}

int agentsModel::logLineCount() const {
  if (logRunID.empty() || logText.empty()) return 2;
  return 2 + static_cast<int>(std::min(logEntries.size(), shownLogEntries));
}

int agentsModel::logEnd() const {
  return lastOffset(logLineCount(), shownLines());
}

void agentsModel::move(int delta) {
  switch (tab) {
    case agentRosterTab:
      rosterAt = stepped(rosterAt, delta, static_cast<int>(agents.size()));
      break;
    case agentRunsTab:
      runAt = stepped(runAt, delta, static_cast<int>(runs.size()));
      break;
    case agentLogTab:
      scroll = std::clamp(scroll + delta, 0, logEnd());
      break;
    case agentSettingsTab:
      settingAt = stepped(settingAt, delta, fieldCount);
      break;
    case agentSkillsTab:
      skillsAt = stepped(skillsAt, delta, static_cast<int>(skills.size()));
      break;
    case agentExtensionsTab:
      extsAt = stepped(extsAt, delta, static_cast<int>(exts.size()));
      break;
  }
  follow();
}

void agentsModel::moveTo(int i) {
  if (tab == agentRosterTab && !agents.empty()) {
    rosterAt = std::max(std::min(i, static_cast<int>(agents.size()) - 1), 0);
  } else if (tab == agentRunsTab && !runs.empty()) {
    runAt = std::max(std::min(i, static_cast<int>(runs.size()) - 1), 0);
  }
  follow();
}

void agentsModel::follow() {
  int c = 0;
  if (tab == agentRosterTab) {
    c = rosterAt;
  } else if (tab == agentRunsTab) {
    c = runAt;
  } else {
    return;
  }
  if (c < scroll + 2) scroll = std::max(c - 2, 0);
  const int h = std::max(height - 7, 3);
  if (c > scroll + h - 3) scroll = c - h + 3;
  scroll = std::max(scroll, 0);
}

// ---- Messages ----

term::Cmd agentsModel::update(const term::Msg& msg) {
  if (auto* size = msg.as<term::WindowSizeMsg>()) {
    width = size->width;
    height = size->height;
    return {};
  }
  if (auto* failed = msg.as<rebuildFailedMsg>()) {
    err = failed->err;
    return {};
  }
  if (auto* loaded = msg.as<agentsMsg>()) {
    agentLoads.done();
    return onAgents(*loaded);
  }
  if (auto* got = msg.as<runsMsg>()) {
    if (got->runs) {
      runs = *got->runs;
      issues = got->issues;
      clampCursor(runAt, static_cast<int>(runs.size()));
      readAt = std::chrono::system_clock::now();
    }
    err = got->err;
    return {};
  }
  if (auto* log = msg.as<runLogMsg>()) {
    if (!log->runID.empty()) logRunID = log->runID;
    logText = log->text;
    logEntries = log->entries;
    if (log->err) err = log->err;
    // A drawing made while the log was on its way held the offset to the
    // text shown meanwhile; the log asked for opens at its end.
    if (!openAtEnd.empty() && openAtEnd == log->runID) {
      openAtEnd.clear();
      if (tab == agentLogTab) scroll = logEnd();
    }
    return {};
  }
  if (auto* e = msg.as<errMsg>()) {
    agentLoads.done();
    err = e->err;
    return {};
  }
  if (auto* got = msg.as<agentRecordMsg>()) {
    recordOut = false;
    recordFor = got->agentID;
    record = got->record;
    recordExtensions = got->extensions;
    recordMemory = got->memory;
    if (std::exchange(recordAgain, false)) return askRecord();
    return {};
  }
  if (auto* picked = msg.as<pickerMsg>()) return onPicker(*picked);
  if (msg.is<tickMsg>()) {
    return term::batch({agentLoads.onTick(load()), askRecord(), tickEvery(refreshEvery)});
  }
  if (auto* key = msg.as<term::KeyMsg>()) return onKey(*key);
  return {};
}

term::Cmd agentsModel::onAgents(const agentsMsg& loaded) {
  if (loaded.agents) {
    agents = *loaded.agents;
    names = loaded.names;
  }
  err = loaded.err;
  readAt = std::chrono::system_clock::now();
  // The settings tab shows the chosen agent's record: read it again after a
  // save, and when the list now puts another agent under the cursor.
  if (tab != agentSettingsTab) return {};
  auto agent = chosenAgent();
  if (!agent) return {};
  const std::string& held = recordOut ? recordAsked : recordFor;
  if (!loaded.savedFor.empty() || agent->ID != held) return askRecord();
  return {};
}

term::Cmd agentsModel::onPicker(const pickerMsg& picked) {
  if (picked.skills) {
    skills = *picked.skills;
    clampCursor(skillsAt, static_cast<int>(skills.size()));
  }
  if (picked.exts) {
    exts = *picked.exts;
    clampCursor(extsAt, static_cast<int>(exts.size()));
  }
  // The rows read after an action carry no note: the action's note stays.
  const bool rowsLoad = picked.skills || picked.exts;
  if (!rowsLoad) pickerNote = picked.note;
  err = picked.err;
  // An action that went through: read the rows again to show its effect.
  if (!picked.note.empty() && !picked.err) return loadPickerRows();
  return {};
}

// ---- Keys ----

term::Cmd agentsModel::onKey(const term::KeyMsg& key) {
  if (!editing.empty()) return onEditKey(key);
  if (helpTakesKey(showHelp)) return {};
  // A paste is text, and only an edited setting takes text.
  if (key.paste) return {};
  return onScreenKey(key.key);
}

term::Cmd agentsModel::onEditKey(const term::KeyMsg& key) {
  if (key.kind == term::KeyKind::Text) {
    for (std::size_t i = 0; i < key.key.size();) {
      auto cp = base::decodeAt(key.key, i);
      if (printable(cp.value)) editBuf.append(key.key, i, cp.length);
      i += cp.length;
    }
    return {};
  }
  const std::string& k = key.key;
  if (k == "backspace") {
    base::dropLastCodePoint(editBuf);
  } else if (k == "esc") {
    editing.clear();
    editBuf.clear();
  } else if (k == "enter") {
    std::string field = std::exchange(editing, std::string());
    std::string value = std::exchange(editBuf, std::string());
    if (auto agent = chosenAgent()) return agentLoads.start(saveSetting(*agent, field, value));
  }
  return {};
}

term::Cmd agentsModel::onScreenKey(const std::string& k) {
  if (k == "q" || k == "ctrl+c") return term::quit();
  if (k == "esc") return {};
  if (k == "?") {
    showHelp = true;
    return {};
  }
  if (int step = tabStep(k, true); step != 0) return step > 0 ? nextTab() : previousTab();
  if (k == "j" || k == "down") {
    move(1);
  } else if (k == "k" || k == "up") {
    move(-1);
  } else if (k == "g") {
    if (tab == agentLogTab) {
      scroll = 0;
    } else {
      moveTo(0);
    }
  } else if (k == "G") {
    if (tab == agentLogTab) {
      scroll = logEnd();
    } else {
      moveTo(listLen() - 1);
    }
  } else if (k == "r") {
    if (tab == agentRunsTab) return loadRuns();
    if (tab == agentLogTab) return loadLog(logRunID);
    return term::batch({agentLoads.start(load()), askRecord()});
  } else if (k == "A") {
    showAll = !showAll;
    return loadRuns();
  } else if (k == "R") {
    return rebuildAndLeave(folder, scripts, err);
  } else if (k == "p" || k == "P" || k == "w") {
    if (auto action = agentAction(k)) return agentLoads.start(std::move(action));
  } else if (k == " ") {
    return toggle();
  } else if (k == "enter") {
    return onEnter();
  }
  return {};
}

term::Cmd agentsModel::nextTab() {
  if (tab >= lastTab) return {};
  const int left = tab++;
  scroll = 0;
  if (left == agentRosterTab && runs.empty()) return loadRuns();
  if (tab == agentSkillsTab || tab == agentExtensionsTab) return loadPickerRows();
  return askRecord();
}

term::Cmd agentsModel::previousTab() {
  if (tab <= 0) return {};
  --tab;
  scroll = 0;
  return askRecord();
}

term::Cmd agentsModel::onEnter() {
  if (tab == agentRunsTab) {
    auto run = chosenRun();
    if (!run) return {};
    logRunID = run->ID;
    tab = agentLogTab;
    scroll = logEnd();
    openAtEnd = run->ID;
    return loadLog(run->ID);
  }
  if (tab == agentSettingsTab) {
    if (settingAt < 0 || settingAt >= fieldCount) return {};
    const settingField& field = settingFields[static_cast<std::size_t>(settingAt)];
    if (field.key == "heartbeat") {
      auto agent = chosenAgent();
      if (!agent) return {};
      return agentLoads.start(saveSetting(*agent, "heartbeat", "toggle"));
    }
    editing = std::string(field.key);
    editBuf = currentAgentSetting(field.key);
    return {};
  }
  if (tab == agentSkillsTab || tab == agentExtensionsTab) return toggle();
  return {};
}

term::Cmd agentsModel::toggle() {
  if (tab == agentSkillsTab) {
    if (skillsAt < 0 || skillsAt >= static_cast<int>(skills.size())) return {};
    return
        [client = client, agent = chosenAgent(), item = skills[static_cast<std::size_t>(skillsAt)],
         home = home]() -> term::Msg { return toggleSkill(client, agent, item, home); };
  }
  if (tab == agentExtensionsTab) {
    return [picker = pickerFor(client), agent = chosenAgent(), rows = exts, at = extsAt,
            home = home]() -> term::Msg { return toggleExtension(picker, agent, rows, at, home); };
  }
  return {};
}

}  // namespace tui
