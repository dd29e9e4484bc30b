// The agents screen: who is working, on what, for how much. The company's
// agents with their state and spend, the heartbeat runs of this project (or
// of the whole company), one run's transcript, and the chosen agent's
// settings, skills and extensions. This half holds the model, its loads and
// its keys; agentsview.cpp draws it.
#pragma once

#include <array>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "term/msg.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/paths.hpp"
#include "tui/local/agentkit.hpp"
#include "tui/orvane/client.hpp"
#include "tui/orvane/runlog.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/notice.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/runs.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

// The tab names, in order, and their indexes.
inline constexpr std::array<std::string_view, 6> agentTabs{"roster",   "runs",   "log",
                                                           "settings", "skills", "extensions"};
enum agentTab {
  agentRosterTab,
  agentRunsTab,
  agentLogTab,
  agentSettingsTab,
  agentSkillsTab,
  agentExtensionsTab
};

// One editable setting of an agent.
struct settingField {
  std::string_view key;
  std::string_view label;
  std::string_view hint;
};

// The settings tab's rows, in display order.
inline constexpr std::array<settingField, 5> settingFields{{
    {"role", "role", "what this agent is for"},
    {"title", "job title", "the name a person sees"},
    {"model", "model", "the one used for its next run"},
    {"budget", "monthly budget", "in cents"},
    {"heartbeat", "heartbeat", "whether it wakes on a timer"},
}};

// The agent list, sorted by name; a failed read carries only `err`. An
// action or a save that went through ends in one, a failed one in an
// actionFailedMsg.
struct agentsMsg {
  std::optional<std::vector<orvane::Agent>> agents;
  std::map<std::string, std::string> names;  // agent id → name
  std::optional<std::string> err;
  std::string savedFor;  // the agent whose setting was just saved, if that is what this follows
};

// The heartbeat runs kept by one runs load; a failed read carries only `err`.
struct runsMsg {
  std::optional<std::vector<orvane::AgentRun>> runs;
  std::map<std::string, std::string> issues;  // task id → identifier, this project's
  std::optional<std::string> err;
};

// What the settings tab draws from: the agent's raw record (null when it
// could not be read), its wrapper's extensions and the memory packages of
// the global pi settings, all read on one worker.
struct agentRecordMsg {
  std::string agentID;
  nlohmann::json record;
  std::set<std::string> extensions;
  std::optional<std::vector<std::string>> memory;
};

// The agent list as the screen keeps it: sorted by name, with its names.
agentsMsg agentsLoaded(const orvane::Client& client);

class agentsModel : public term::Model {
 public:
  agentsModel(orvane::Client client, std::string folder);

  term::Cmd init() override;
  term::Cmd update(const term::Msg& msg) override;
  // Whether a load the screen shows as "reading…" is on its way.
  bool waiting() const;
  std::string view() override;

  // Loading. Each command captures what it needs when it is made.
  term::Cmd load() const;
  term::Cmd loadRuns() const;
  term::Cmd loadLog(const std::string& runID);
  // The skill and extension rows of the chosen agent.
  term::Cmd loadKitRows();
  // The chosen agent's raw record, when the settings tab shows; one read at
  // a time, a wish made meanwhile read again once it answers.
  term::Cmd askRecord();
  term::Cmd saveSetting(const std::string& agentID, const std::string& field,
                        const std::string& value);
  // "p", "P" or "w" on the agent they act on, or the notice why none.
  term::Cmd agentAction(const std::string& key);

  // Derived values.
  std::optional<orvane::AgentRun> chosenRun() const;
  std::optional<orvane::Agent> chosenAgent() const;
  // The agent "p", "P" and "w" act on: on the runs tab the chosen run's own
  // agent, elsewhere chosenAgent; or why there is none.
  std::expected<orvane::Agent, std::string> actedOn() const;
  int listLen() const;
  std::string taskLabel(const orvane::AgentRun& run) const;
  // The held record when it is the chosen agent's.
  const nlohmann::json* chosenRecord() const;
  // A setting of the chosen agent from the held record; empty when none.
  std::string currentAgentSetting(std::string_view key) const;
  // The held skill and extension rows are the chosen agent's.
  bool pickerShown() const;

  // Cursor and scroll: `go` moves the active tab's cursor (the log tab's
  // scroll) as a motion key asks; `follow` keeps the cursor in view.
  term::Cmd go(motion m);
  void follow();
  // Body lines the panel shows, and the log tab's last full offset.
  int shownLines() const;
  int logEnd() const;

  // The screen's keys, which the help lists, and those of a setting being
  // typed.
  keyTable keys();
  keyTable editKeys();

  // Drawing (agentsview.cpp); `width` is the body's width.
  page frame();
  std::string headerLine();
  std::string helpView();
  std::string footerLine();
  std::vector<std::string> rosterLines(int width) const;
  std::vector<std::string> runLines(int width) const;
  // The log tab's lines from `first` on, at most `count` of them (all by
  // default), and how many there are in all.
  std::vector<std::string> logLines(int width, int first = 0,
                                    int count = std::numeric_limits<int>::max()) const;
  int logLineCount() const;
  // The log tab's lines above the transcript: what the tab shows of the run.
  std::vector<std::string> logHead() const;
  // The held transcript is logRunID's and has entries to draw.
  bool logShown() const;
  std::vector<std::string> settingLines(int width) const;
  std::vector<std::string> skillLines(int width) const;
  std::vector<std::string> extensionLines(int width) const;
  // Below the skills or extensions: a failed read, then the last toggle's note.
  void noteLines(std::vector<std::string>& out, const std::string& agentID) const;
  std::string noRows(std::string_view reading, std::string_view none,
                     const std::string& problem) const;

  orvane::Client client;
  std::string folder;
  std::vector<orvane::Agent> agents;
  std::vector<orvane::AgentRun> runs;
  std::map<std::string, std::string> names;
  std::string logRunID;
  std::string logText;
  std::vector<orvane::logEntry> logEntries;  // logText decoded
  std::string logTextFor;                    // the run logText was read for
  std::optional<std::string> logErr;         // why logRunID's log could not be read
  std::optional<std::string> err;            // the last failed load of the agents or runs
  base::Time readAt{};
  int tab = agentRosterTab;
  int rosterAt = 0;
  int runAt = 0;
  int settingAt = 0;
  scrollOffset scroll;
  std::vector<skillItem> skills;
  int skillsAt = 0;
  std::vector<extensionItem> exts;
  int extsAt = 0;
  std::string pickerNote;
  std::string pickerNoteFor;  // the agent whose action made the note
  bool pickerNoteFailed = false;
  std::string rowsFor;                   // the agent the held rows were read for
  std::string rowsAsked;                 // the agent whose rows are on their way
  std::optional<std::string> pickerErr;  // why rowsFor's rows could not be read
  std::string skillsProblem;
  std::string extsProblem;
  bool showHelp = false;
  scrollOffset helpScroll;
  std::map<std::string, std::string> issues;
  bool showAll = false;
  std::string editing;
  std::string editBuf;
  std::string editFor;  // the agent whose setting is being edited
  int width = 0;
  int height = 0;

  // An action's failure, until the next key; and a word on a key that could
  // not act yet ("reading the agent's settings…"), likewise.
  failureNotice failed;
  std::string keyNote;

  loadGate agentLoads;    // the agent list's loads, and the actions and saves that end in one
  loadGate logLoads;      // run log reads
  spinner spin;           // beside "reading…" while a load is on its way
  std::string openAtEnd;  // the run whose log, asked for with "enter", opens at its end

  // The newest raw record read and the agent it belongs to.
  std::string recordFor;
  nlohmann::json record;
  std::set<std::string> recordExtensions;
  std::optional<std::vector<std::string>> recordMemory;
  std::string recordAsked;   // the agent whose record is on its way
  bool recordOut = false;    // a read is running
  bool recordAgain = false;  // read again when it answers

  // The operator's home folder, where the skills, extensions and wrappers
  // live; and the folder of the sibling scripts. Tests point both elsewhere.
  std::string home;
  std::string scripts;

 private:
  // The message itself; `update` adds the spinner's turns.
  term::Cmd handle(const term::Msg& msg);
  // The overlays over the agents, in the order they take keys and are drawn.
  std::vector<overlay> overlays();
  term::Cmd onKey(const term::KeyMsg& key);
  term::Cmd onEditKey(const term::KeyMsg& key);
  term::Cmd onScreenKey(const std::string& key);
  term::Cmd onMouse(const term::MouseMsg& mouse);
  term::Cmd saveEdit();
  term::Cmd reload();
  term::Cmd onAgents(const agentsMsg& loaded);
  term::Cmd onLog(const runLogMsg& log);
  void keepChosenAgent(const std::string& id);
  term::Cmd onPicker(const pickerMsg& picked);
  term::Cmd toTab(int next);
  term::Cmd onEnter();
  term::Cmd startEdit(const settingField& field);
  term::Cmd toggle();
};

// What start-up builds for `-screen agents`.
std::unique_ptr<term::Model> newAgentsModel(orvane::Client client, std::string folder);

}  // namespace tui
