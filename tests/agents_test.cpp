// The agents screen as a model: keys and messages in, state and commands out,
// with every load and write run against an in-process stand-in on the
// loopback address (the demo company unless a test makes its own).
#include "tui/screens/agents.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "standin/seed.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/view.hpp"
#include "tui/base/text.hpp"
#include "tui/orvane/builtin.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/theme.hpp"

namespace fs = std::filesystem;

namespace {

using standin::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::feedBack;
using testsupport::find;
using testsupport::key;
using testsupport::press;
using testsupport::quits;
using testsupport::run;
using testsupport::screenLines;
using testsupport::settle;
using testsupport::writeFile;

const std::string builder(orvane::builderAgentID);

// What running `cmd` yields, one word per message, in order.
std::vector<std::string> yields(const term::Cmd& cmd) {
  std::vector<std::string> out;
  for (const auto& m : run(cmd)) {
    if (m.is<tui::agentsMsg>()) {
      out.emplace_back("agents");
    } else if (m.is<tui::runsMsg>()) {
      out.emplace_back("runs");
    } else if (m.is<tui::runLogMsg>()) {
      out.emplace_back("log");
    } else if (m.is<tui::agentRecordMsg>()) {
      out.emplace_back("record");
    } else if (m.is<tui::pickerMsg>()) {
      out.emplace_back("picker");
    } else if (m.is<tui::errMsg>()) {
      out.emplace_back("error");
    } else if (m.is<term::QuitMsg>()) {
      out.emplace_back("quit");
    } else if (m.is<term::TimerMsg>()) {
      out.emplace_back("timer");
    } else {
      out.emplace_back("other");
    }
  }
  return out;
}

std::vector<std::string> namesOf(const std::vector<orvane::Agent>& agents) {
  std::vector<std::string> out;
  for (const auto& a : agents) out.push_back(a.Name);
  return out;
}

class Agents : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ::setenv("ORVANE_BOARD_KEY", std::string(standin::demoBoardKey).c_str(), 1);
    tui::chooseGlyphs(true);
    fs::create_directories(tmp / "home");
    fs::create_directories(tmp / "bin");
    folder = tmp / "project";
  }

  void TearDown() override {
    screen.reset();
    stand.reset();
  }

  // Serves `company`; the project file names its project `projectKey`.
  void serve(standin::Company company, const std::string& projectKey = "demo") {
    std::string project;
    for (const auto& p : company.projects)
      if (p.urlKey == projectKey) project = p.id;
    writeFile(folder / ".harness" / "harness.toml",
              fmt::format("session = \"demo\"\n\n[orvane]\nproject = \"{}\"\n", project));
    stand = std::make_unique<testsupport::standinFixture>(std::move(company));
  }

  // The screen as start-up builds it, `w` × `h`, its first agent load done.
  tui::agentsModel& open(int w = 120, int h = 40) {
    if (!stand) serve(standin::demoCompany(std::chrono::system_clock::now()));
    screen = std::make_unique<tui::agentsModel>(stand->client, folder.string());
    screen->home = (tmp / "home").string();
    screen->scripts = (tmp / "bin").string();
    screen->update(term::WindowSizeMsg{w, h});
    settle(*screen, screen->init());
    return *screen;
  }

  std::string idOf(const std::string& name) {
    for (const auto& a : stand->server.store().agents())
      if (a["name"] == name) return a["id"];
    ADD_FAILURE() << "no agent " << name;
    return {};
  }

  json rawOf(const std::string& name) { return *stand->server.store().agent(idOf(name)); }

  // The bodies of the writes sent to `path`, oldest first.
  std::vector<json> bodiesTo(const std::string& path) {
    std::vector<json> out;
    for (const auto& w : stand->server.stats().writes)
      if (w.path == path) out.push_back(w.body.empty() ? json() : json::parse(w.body));
    return out;
  }

  testsupport::tempFolder tmp{"agents-test"};
  fs::path folder;
  std::unique_ptr<testsupport::standinFixture> stand;
  std::unique_ptr<tui::agentsModel> screen;
};

// ---- Loads ----

TEST_F(Agents, TheRosterIsSortedByNameAndAFailedLoadKeepsIt) {
  auto& a = open();
  EXPECT_THAT(namesOf(a.agents), ElementsAre("Builder", "Planner", "Reviewer", "Scribe"));
  EXPECT_EQ(a.names.size(), 4u);
  EXPECT_EQ(a.names[builder], "Builder");
  EXPECT_FALSE(a.err.has_value());
  EXPECT_NE(a.readAt, base::Time{});
  EXPECT_TRUE(a.runs.empty()) << "runs are read only when asked for";

  a.readAt = {};
  stand->server.setFaults({{"/api/companies/*/agents", standin::FaultKind::status500}});
  feedBack(a, a.load());
  ASSERT_TRUE(a.err.has_value());
  EXPECT_THAT(*a.err, HasSubstr("500"));
  EXPECT_EQ(a.agents.size(), 4u);
  EXPECT_EQ(a.names.size(), 4u);
  EXPECT_NE(a.readAt, base::Time{}) << "a failed load still counts as read";

  stand->server.setFaults({});
  feedBack(a, a.load());
  EXPECT_FALSE(a.err.has_value()) << "the next good load clears the error";
}

// Runs of this project's tasks only, unless all are asked for; a running run
// of another project's task then leaves its agent without the running mark.
TEST_F(Agents, RunsAreThisProjectsUnlessAllAreShown) {
  auto& a = open();
  feedBack(a, a.loadRuns());
  ASSERT_FALSE(a.runs.empty());
  const std::string reviewer = idOf("Reviewer");
  for (const auto& r : a.runs) {
    EXPECT_TRUE(a.issues.contains(r.Snapshot.IssueID)) << r.ID;
    EXPECT_THAT(a.taskLabel(r), ::testing::StartsWith("TSK-")) << r.ID;
  }
  std::size_t projectTasks = 0;
  for (const auto& t : stand->server.store().issues())
    projectTasks += t["identifier"].get<std::string>().starts_with("TSK-");
  EXPECT_EQ(a.issues.size(), projectTasks) << "the demo project's tasks, not the warehouse's";
  const std::size_t projectRuns = a.runs.size();
  auto reviewerRow = [&] { return testsupport::lineWith(screenLines(a), "Reviewer"); };
  EXPECT_THAT(reviewerRow(), HasSubstr(" " + tui::icons.Done + " Reviewer"));
  EXPECT_THAT(reviewerRow(), HasSubstr(" idle       —  "));

  // "A" reads the whole company's runs and stays on the roster.
  auto cmd = a.update(key("A"));
  EXPECT_TRUE(a.showAll);
  EXPECT_EQ(a.tab, tui::agentRosterTab);
  EXPECT_THAT(yields(cmd), ElementsAre("runs"));
  feedBack(a, cmd);
  EXPECT_EQ(a.runs.size(), projectRuns + 2);
  std::set<std::string> labels;
  for (const auto& r : a.runs) labels.insert(a.taskLabel(r));
  EXPECT_TRUE(labels.contains("7a5c0003")) << "another project's task: its id's first 8 bytes";
  EXPECT_TRUE(labels.contains("docs-swe")) << "a run on a task key only: the key's first 8 bytes";
  EXPECT_THAT(reviewerRow(), HasSubstr(" " + tui::icons.Running + " Reviewer"));
  EXPECT_THAT(reviewerRow(), HasSubstr(" idle       7a5c0003 "));

  feedBack(a, a.update(key("A")));
  EXPECT_FALSE(a.showAll);
  EXPECT_EQ(a.runs.size(), projectRuns);
}

TEST_F(Agents, AtMost400RunsAreKeptInTheServersOrder) {
  auto company = standin::demoCompany(std::chrono::system_clock::now());
  company.runs.clear();
  std::string task;
  for (const auto& t : company.tasks)
    if (t.identifier == "TSK-1") task = t.id;
  for (int i = 0; i < 450; ++i) {
    standin::Run r;
    r.id = fmt::format("run-{:03d}", i);
    r.agentId = builder;
    r.issueId = task;
    r.status = "succeeded";
    r.invocationSource = "timer";
    // Newer runs come first from the server.
    r.createdAt = fmt::format("2026-01-01T{:02d}:{:02d}:00.000Z", i / 60, i % 60);
    company.runs.push_back(r);
  }
  serve(std::move(company));
  auto& a = open();
  feedBack(a, a.loadRuns());
  ASSERT_EQ(a.runs.size(), 400u);
  EXPECT_EQ(a.runs.front().ID, "run-449");
  EXPECT_EQ(a.runs.back().ID, "run-050");
}

TEST_F(Agents, AFailedTaskListKeepsOnlyTheWholeCompanysRuns) {
  auto& a = open();
  stand->server.setFaults({{"/api/companies/*/issues", standin::FaultKind::status500}});
  feedBack(a, a.loadRuns());
  EXPECT_TRUE(a.runs.empty());
  EXPECT_FALSE(a.err.has_value()) << "the task list's failure is not reported";
  a.showAll = true;
  feedBack(a, a.loadRuns());
  EXPECT_FALSE(a.runs.empty());
  EXPECT_EQ(a.taskLabel(a.runs.front()).size(), 8u) << "no task map: ids cut to 8 bytes";

  // A failed runs read keeps the runs and shows the error.
  const auto held = a.runs.size();
  stand->server.setFaults({{"/api/companies/*/heartbeat-runs", standin::FaultKind::status500}});
  feedBack(a, a.loadRuns());
  EXPECT_EQ(a.runs.size(), held);
  EXPECT_TRUE(a.err.has_value());
}

TEST_F(Agents, EnterOnARunOpensItsLogAtTheEnd) {
  auto& a = open(100, 24);
  EXPECT_FALSE(a.update(key("enter"))) << "enter on the roster does nothing";
  feedBack(a, a.update(key("tab")));
  ASSERT_FALSE(a.runs.empty());
  a.update(key("j"));
  const std::string id = a.runs[1].ID;
  auto cmd = a.update(key("enter"));
  EXPECT_EQ(a.tab, tui::agentLogTab);
  EXPECT_EQ(a.logRunID, id);
  auto msgs = feedBack(a, cmd);
  auto* log = find<tui::runLogMsg>(msgs);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->runID, id);
  EXPECT_EQ(log->entries, orvane::decodeRunLog(log->text)) << "decoded where it was fetched";
  ASSERT_GT(a.logEntries.size(), 20u) << "a transcript longer than the panel";
  EXPECT_EQ(a.scroll, a.logEnd());
  EXPECT_GT(a.scroll, 0);
  auto lines = screenLines(a);
  EXPECT_THAT(lines[lines.size() - 3], HasSubstr(a.logEntries.back().line));

  // "r" on the log tab reads the same run again; an empty id reads nothing.
  EXPECT_THAT(yields(a.update(key("r"))), ElementsAre("log"));
  auto none = run(a.loadLog(""));
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].as<tui::runLogMsg>()->runID.empty());

  // No runs: enter on the runs tab does nothing.
  a.tab = tui::agentRunsTab;
  a.runs.clear();
  EXPECT_FALSE(a.update(key("enter")));
  EXPECT_EQ(a.tab, tui::agentRunsTab);
}

TEST_F(Agents, AFailedLogKeepsItsIdAndOnlyAGoodAgentLoadClearsTheError) {
  auto& a = open();
  stand->server.setFaults({{"/api/heartbeat-runs/*", standin::FaultKind::status404}});
  a.logText = "earlier";
  feedBack(a, a.loadLog("run-1"));
  EXPECT_EQ(a.logRunID, "run-1");
  EXPECT_TRUE(a.logText.empty());
  ASSERT_TRUE(a.err.has_value());
  EXPECT_THAT(*a.err, HasSubstr("run log returned 404"));
  stand->server.setFaults({});
  tui::runLogMsg good{"run-1", "text", {}, std::nullopt};
  a.update(good);
  EXPECT_TRUE(a.err.has_value()) << "a good log does not clear the error";
  feedBack(a, a.load());
  EXPECT_FALSE(a.err.has_value());
}

// ---- Tabs and keys ----

TEST_F(Agents, TabChangesAndWhatEachReads) {
  struct tabCase {
    int from;
    bool haveRuns;
    const char* key;
    int to;
    std::vector<std::string> reads;
  };
  const std::vector<tabCase> cases = {
      {tui::agentRosterTab, false, "tab", tui::agentRunsTab, {"runs"}},
      {tui::agentRosterTab, true, ")", tui::agentRunsTab, {}},
      {tui::agentRosterTab, false, "l", tui::agentRunsTab, {"runs"}},
      {tui::agentRunsTab, false, "]", tui::agentLogTab, {}},
      {tui::agentLogTab, true, ")", tui::agentSettingsTab, {"record"}},
      {tui::agentSettingsTab, true, "tab", tui::agentSkillsTab, {"picker"}},
      {tui::agentSkillsTab, false, ")", tui::agentExtensionsTab, {"picker"}},
      {tui::agentExtensionsTab, true, "tab", tui::agentExtensionsTab, {}},
      {tui::agentExtensionsTab, true, "(", tui::agentSkillsTab, {}},
      {tui::agentSkillsTab, true, "h", tui::agentSettingsTab, {"record"}},
      {tui::agentRunsTab, false, "[", tui::agentRosterTab, {}},
      {tui::agentRosterTab, true, "(", tui::agentRosterTab, {}},
  };
  auto& a = open();
  const auto someRuns = [&] {
    feedBack(a, a.loadRuns());
    return a.runs;
  }();
  ASSERT_FALSE(someRuns.empty());
  for (const auto& c : cases) {
    a.tab = c.from;
    a.scroll = 3;
    a.runs = c.haveRuns ? someRuns : std::vector<orvane::AgentRun>{};
    a.recordOut = false;
    auto cmd = a.update(key(c.key));
    EXPECT_EQ(a.tab, c.to) << c.from << " " << c.key;
    EXPECT_EQ(a.scroll, c.from == c.to ? 3 : 0) << c.from << " " << c.key;
    EXPECT_EQ(yields(cmd), c.reads) << c.from << " " << c.key;
  }
}

TEST_F(Agents, ReadAgainReadsWhatTheTabShows) {
  auto& a = open();
  a.logRunID = "r1";
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {tui::agentRosterTab, {"agents"}}, {tui::agentRunsTab, {"runs"}},
      {tui::agentLogTab, {"log"}},       {tui::agentSettingsTab, {"agents", "record"}},
      {tui::agentSkillsTab, {"agents"}}, {tui::agentExtensionsTab, {"agents"}},
  };
  for (const auto& [tab, reads] : cases) {
    a.tab = tab;
    a.recordOut = false;
    EXPECT_EQ(yields(a.update(key("r"))), reads) << tab;
  }
}

// The timer reads the agent list only when the last read answered; "r"
// always reads.
TEST_F(Agents, TheTimerNeverPilesUpAgentReads) {
  auto& a = open();
  EXPECT_THAT(yields(a.update(tui::tickMsg{})), ElementsAre("agents", "timer"));
  EXPECT_THAT(yields(a.update(tui::tickMsg{})), ElementsAre("timer"));
  EXPECT_THAT(yields(a.update(key("r"))), ElementsAre("agents"));
  feedBack(a, a.load());
  feedBack(a, a.load());
  EXPECT_THAT(yields(a.update(tui::tickMsg{})), ElementsAre("agents", "timer"));
}

TEST_F(Agents, KeysInEachMode) {
  auto& a = open();
  // Help takes any key, "q" included, and closes.
  EXPECT_FALSE(a.update(key("?")));
  EXPECT_TRUE(a.showHelp);
  auto cmd = a.update(key("q"));
  EXPECT_FALSE(a.showHelp);
  EXPECT_FALSE(quits(cmd));
  EXPECT_EQ(a.rosterAt, 0);

  // A pasted "q" is text, and the roster takes none.
  EXPECT_FALSE(a.update(term::KeyMsg{"q", term::KeyKind::Text, true}));

  // Editing takes "q" and a space as text; ctrl+c and other control keys
  // do nothing; backspace drops one character, a whole one.
  a.tab = tui::agentSettingsTab;
  a.editing = "title";
  a.editBuf = "Lead é";
  for (const char* k : {"q", " ", "ctrl+c", "up", "tab"}) EXPECT_FALSE(quits(a.update(key(k))));
  EXPECT_EQ(a.editBuf, "Lead éq ");
  press(a, {"backspace", "backspace"});
  EXPECT_EQ(a.editBuf, "Lead é");
  press(a, {"backspace"});
  EXPECT_EQ(a.editBuf, "Lead ");
  // A paste joins the value, its control characters left out.
  a.update(term::KeyMsg{"x\x1b[2Jy\nz", term::KeyKind::Text, true});
  EXPECT_EQ(a.editBuf, "Lead x[2Jyz");
  EXPECT_FALSE(a.update(key("esc")));
  EXPECT_TRUE(a.editing.empty());
  EXPECT_TRUE(a.editBuf.empty());
  EXPECT_EQ(a.tab, tui::agentSettingsTab);

  // Then "q" leaves, and so does ctrl+c; esc does nothing.
  EXPECT_FALSE(a.update(key("esc")));
  EXPECT_TRUE(quits(a.update(key("q"))));
  EXPECT_TRUE(quits(a.update(key("ctrl+c"))));
}

TEST_F(Agents, CursorsStopAtTheEndsOfEachList) {
  auto& a = open();
  press(a, {"j", "j", "j", "j", "j"});
  EXPECT_EQ(a.rosterAt, 3);
  press(a, {"g"});
  EXPECT_EQ(a.rosterAt, 0);
  press(a, {"k"});
  EXPECT_EQ(a.rosterAt, 0);
  press(a, {"G"});
  EXPECT_EQ(a.rosterAt, 3);

  a.tab = tui::agentSettingsTab;
  press(a, {"down", "down", "down", "down", "down", "down"});
  EXPECT_EQ(a.settingAt, 4);
  // "g" and "G" move no cursor on the settings, skills and extensions tabs.
  press(a, {"g"});
  EXPECT_EQ(a.settingAt, 4);
  a.tab = tui::agentSkillsTab;
  a.skills.resize(3);
  press(a, {"j", "G"});
  EXPECT_EQ(a.skillsAt, 1);
  a.tab = tui::agentExtensionsTab;
  press(a, {"j"});
  EXPECT_EQ(a.extsAt, 0) << "no extensions: the cursor stays at 0";
}

// The roster and runs cursors stay in view: two lines of room at the top,
// three at the bottom of a panel of height − 7 lines.
TEST_F(Agents, FollowKeepsTheCursorInViewOnTheRosterAndRuns) {
  auto& a = open(100, 24);  // h = 17
  a.agents.resize(40);
  struct step {
    const char* key;
    int times;
    int cursor;
    int scroll;
  };
  const std::vector<step> steps = {
      {"j", 14, 14, 0}, {"j", 1, 15, 1},  {"j", 10, 25, 11}, {"k", 10, 15, 11},
      {"k", 3, 12, 10}, {"G", 1, 39, 25}, {"g", 1, 0, 0},    {"j", 2, 2, 0},
  };
  for (const auto& s : steps) {
    for (int i = 0; i < s.times; ++i) a.update(key(s.key));
    EXPECT_EQ(a.rosterAt, s.cursor) << s.key << " x" << s.times;
    EXPECT_EQ(a.scroll, s.scroll) << s.key << " x" << s.times;
  }

  // On the skills tab the view stays where the tab change left it.
  a.tab = tui::agentSkillsTab;
  a.scroll = 0;
  a.skills.resize(40);
  for (int i = 0; i < 30; ++i) a.update(key("j"));
  EXPECT_EQ(a.skillsAt, 30);
  EXPECT_EQ(a.scroll, 0);
}

TEST_F(Agents, TheLogScrollsWithinItsLines) {
  auto& a = open(100, 24);  // 20 body lines
  a.tab = tui::agentLogTab;
  a.logRunID = "run-1";
  a.logText = "held";
  for (int i = 0; i < 100; ++i) a.logEntries.push_back({"10:00:00", "", fmt::format("line {}", i)});
  ASSERT_EQ(a.logLineCount(), 102);
  press(a, {"G"});
  EXPECT_EQ(a.scroll, 82);
  press(a, {"k"});
  EXPECT_EQ(a.scroll, 81);
  auto lines = screenLines(a);
  EXPECT_THAT(lines[2], HasSubstr("line 79"));
  EXPECT_THAT(lines[21], HasSubstr("line 98"));
  press(a, {"j", "j", "j"});
  EXPECT_EQ(a.scroll, 82) << "j at the end changes nothing";
  press(a, {"g", "k"});
  EXPECT_EQ(a.scroll, 0) << "k at the top changes nothing";
}

// ---- Agent actions ----

// "p" on the runs tab acts on the chosen run's agent; when that agent is not
// in the list, on the roster's.
TEST_F(Agents, ActionsActOnTheChosenAgent) {
  auto& a = open();
  const std::string planner = idOf("Planner"), reviewer = idOf("Reviewer");
  a.rosterAt = 1;  // Planner
  feedBack(a, a.update(key("tab")));
  ASSERT_FALSE(a.runs.empty());
  int reviewersRun = -1;
  for (std::size_t i = 0; i < a.runs.size(); ++i)
    if (a.runs[i].AgentID == reviewer) reviewersRun = static_cast<int>(i);
  ASSERT_GE(reviewersRun, 0);
  a.runAt = reviewersRun;
  ASSERT_EQ(a.chosenAgent()->ID, reviewer);
  auto msgs = feedBack(a, a.update(key("p")));
  ASSERT_NE(find<tui::agentsMsg>(msgs), nullptr);
  EXPECT_EQ(bodiesTo("/api/agents/" + reviewer + "/pause").size(), 1u);
  EXPECT_EQ(rawOf("Reviewer")["status"], "paused");
  // The roster keeps its name order, the runs their agent names.
  EXPECT_THAT(namesOf(a.agents), ElementsAre("Builder", "Planner", "Reviewer", "Scribe"));
  EXPECT_EQ(a.agents[2].Status, "paused");
  EXPECT_EQ(a.names[reviewer], "Reviewer");

  // A run of an agent the list lacks: the roster's agent.
  a.runs[static_cast<std::size_t>(a.runAt)].AgentID = "gone";
  feedBack(a, a.update(key("w")));
  auto wakes = bodiesTo("/api/agents/" + planner + "/wakeup");
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(
      wakes[0],
      (json{{"source", "on_demand"}, {"triggerDetail", "manual"}, {"forceFreshSession", false}}));
  a.tab = tui::agentRosterTab;
  a.rosterAt = 2;
  feedBack(a, a.update(key("P")));
  EXPECT_EQ(rawOf("Reviewer")["status"], "idle");
  EXPECT_FALSE(a.err.has_value());

  // Pause, resume and wake go out without the operator's key too.
  testsupport::scopedEnv noKey("ORVANE_BOARD_KEY", std::nullopt);
  feedBack(a, a.update(key("p")));
  EXPECT_EQ(rawOf("Reviewer")["status"], "paused");

  // A failed action shows its error and changes nothing else.
  stand->server.setFaults({{"/api/agents/*/resume", standin::FaultKind::status500}});
  feedBack(a, a.update(key("P")));
  ASSERT_TRUE(a.err.has_value());
  EXPECT_THAT(*a.err, HasSubstr("500"));
  EXPECT_EQ(a.agents[2].Status, "paused");

  // No agent: nothing.
  a.agents.clear();
  EXPECT_FALSE(a.update(key("p")));
}

TEST_F(Agents, RebuildLeavesOnlyWhenItStarted) {
  auto& a = open();
  EXPECT_FALSE(quits(a.update(key("R"))));
  ASSERT_TRUE(a.err.has_value()) << "no board script beside the program";
  fs::create_symlink(fs::path(HARNESS_SOURCE_DIR) / "tests/fakes/sibling", tmp / "bin" / "board");
  EXPECT_TRUE(quits(a.update(key("R"))));
}

// ---- Settings ----

class AgentSettings : public Agents {
 protected:
  // The settings tab of the agent `name`, its record read.
  tui::agentsModel& settingsOf(const std::string& name) {
    auto& a = open();
    for (std::size_t i = 0; i < a.agents.size(); ++i)
      if (a.agents[i].Name == name) a.rosterAt = static_cast<int>(i);
    a.tab = tui::agentLogTab;
    feedBack(a, a.update(key(")")));
    EXPECT_EQ(a.recordFor, idOf(name));
    return a;
  }

  // Edits the field at `row` to `typed` and saves it.
  void saveAs(tui::agentsModel& a, int row, const std::string& typed) {
    a.settingAt = row;
    a.update(key("enter"));
    a.editBuf.clear();
    if (!typed.empty()) a.update(term::KeyMsg{typed, term::KeyKind::Text, true});
    feedBack(a, a.update(key("enter")));
  }
};

TEST_F(AgentSettings, BudgetsAreWholeNonNegativeCents) {
  struct budgetCase {
    std::string typed;
    std::optional<std::int64_t> saved;  // none: refused
  };
  const std::vector<budgetCase> cases = {
      {" 1500", 1500},
      {"1500 cents", 1500},
      {"-5", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"12.5", 12},
      {"+7", 7},
      {"-0", 0},
      {"99999999999999999999", std::nullopt},
      {"   42x", 42},
  };
  auto& a = settingsOf("Scribe");
  const std::string path = "/api/agents/" + idOf("Scribe");
  for (const auto& c : cases) {
    const auto before = bodiesTo(path).size();
    a.err.reset();
    saveAs(a, 3, c.typed);
    if (c.saved) {
      EXPECT_FALSE(a.err.has_value()) << c.typed << ": " << a.err.value_or("");
      EXPECT_EQ(rawOf("Scribe")["budgetMonthlyCents"], *c.saved) << c.typed;
      ASSERT_EQ(bodiesTo(path).size(), before + 1) << c.typed;
      EXPECT_EQ(bodiesTo(path).back(), (json{{"budgetMonthlyCents", *c.saved}})) << c.typed;
    } else {
      EXPECT_EQ(a.err, "a budget is a whole number of cents, not " + base::quote(c.typed));
      EXPECT_EQ(bodiesTo(path).size(), before) << c.typed << ": nothing is written";
    }
  }
}

TEST_F(AgentSettings, TheHeartbeatOfARecordWithoutRuntimeConfigIsTurnedOn) {
  auto& a = settingsOf("Scribe");
  ASSERT_FALSE(rawOf("Scribe").contains("runtimeConfig"));
  a.settingAt = 4;
  auto cmd = a.update(key("enter"));
  EXPECT_TRUE(a.editing.empty()) << "the heartbeat is toggled, never typed";
  settle(a, cmd);
  auto bodies = bodiesTo("/api/agents/" + idOf("Scribe"));
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], (json{{"runtimeConfig", {{"heartbeat", {{"enabled", true}}}}}}));
  // The saved value is read again and shown.
  EXPECT_EQ(a.recordFor, idOf("Scribe"));
  EXPECT_EQ(a.currentAgentSetting("heartbeat"), "true");

  // Toggled again, off, the other heartbeat members kept.
  a.rosterAt = 0;
  settle(a, a.update(key("r")));
  ASSERT_EQ(a.recordFor, builder);
  feedBack(a, a.update(key("enter")));
  auto sent = bodiesTo("/api/agents/" + builder);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["runtimeConfig"]["heartbeat"],
            (json{{"enabled", false}, {"intervalSec", 900}}));
}

TEST_F(AgentSettings, AModelChangeSendsTheWholeAdapterConfig) {
  auto& a = settingsOf("Reviewer");
  json adapter = rawOf("Reviewer")["adapterConfig"];
  ASSERT_TRUE(adapter.contains("command"));
  ASSERT_GE(adapter.size(), 3u);
  a.settingAt = 2;
  a.update(key("enter"));
  EXPECT_EQ(a.editing, "model");
  EXPECT_EQ(a.editBuf, adapter["model"].get<std::string>())
      << "the edit starts from the current value";
  press(a, {"backspace", "backspace", "backspace", "backspace", "backspace"});
  a.update(term::KeyMsg{"mini", term::KeyKind::Text, true});
  settle(a, a.update(key("enter")));
  EXPECT_FALSE(a.err.has_value());
  auto bodies = bodiesTo("/api/agents/" + idOf("Reviewer"));
  ASSERT_EQ(bodies.size(), 1u);
  adapter["model"] = "gpt-5-mini";
  EXPECT_EQ(bodies[0], (json{{"adapterConfig", adapter}}));
  EXPECT_EQ(rawOf("Reviewer")["adapterConfig"], adapter);
  EXPECT_EQ(a.currentAgentSetting("model"), "gpt-5-mini");
}

TEST_F(AgentSettings, RoleAndTitleAreSentAsTypedAndNotTrimmed) {
  auto& a = settingsOf("Builder");
  saveAs(a, 1, "  Lead engineer ");
  saveAs(a, 0, "builder");
  auto bodies = bodiesTo("/api/agents/" + builder);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], (json{{"title", "  Lead engineer "}}));
  EXPECT_EQ(bodies[1], (json{{"role", "builder"}}));
}

TEST_F(AgentSettings, ASaveWithoutTheOperatorsKeyShowsTheRefusal) {
  auto& a = settingsOf("Builder");
  testsupport::scopedEnv noKey("ORVANE_BOARD_KEY", std::nullopt);
  saveAs(a, 1, "Lead");
  EXPECT_EQ(a.err, std::string(orvane::writeRefusal));
  EXPECT_TRUE(bodiesTo("/api/agents/" + builder).empty());
  EXPECT_EQ(rawOf("Builder")["title"], "Software engineer");
  EXPECT_THAT(screenLines(a).back(),
              HasSubstr("error: refusing to write with the agent key: set ORVANE_BOARD_KEY"));
  // With no agent an edit can be dropped and saves nothing.
  a.agents.clear();
  a.settingAt = 0;
  EXPECT_FALSE(a.update(key("enter")));
  EXPECT_EQ(a.editing, "role");
  EXPECT_FALSE(a.update(key("enter")));
  EXPECT_TRUE(a.editing.empty());
}

// The record is read as a command, one read at a time: an occasion that
// comes while one is out reads again when it answers, for the agent then
// chosen.
TEST_F(AgentSettings, OneRecordReadAtATime) {
  auto& a = open();
  a.tab = tui::agentLogTab;
  auto first = a.update(key(")"));
  ASSERT_TRUE(first);
  EXPECT_TRUE(a.recordOut);
  EXPECT_EQ(a.currentAgentSetting("role"), "") << "nothing held yet";
  // A tick and "r" while it is out ask for no second read.
  EXPECT_THAT(yields(a.update(tui::tickMsg{})), ElementsAre("agents", "timer"));
  EXPECT_THAT(yields(a.update(key("r"))), ElementsAre("agents"));
  // The list now puts another agent under the cursor.
  a.agents.erase(a.agents.begin());
  ASSERT_EQ(a.chosenAgent()->Name, "Planner");
  auto msgs = run(first);
  ASSERT_EQ(msgs.size(), 1u);
  auto again = a.update(msgs[0]);
  EXPECT_EQ(a.recordFor, builder);
  EXPECT_EQ(a.currentAgentSetting("role"), "") << "the held record is another agent's";
  auto second = run(again);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].as<tui::agentRecordMsg>()->agentID, idOf("Planner"));
  EXPECT_FALSE(a.update(second[0]));
  EXPECT_FALSE(a.recordOut);
  EXPECT_EQ(a.currentAgentSetting("role"), "pm");
  EXPECT_EQ(a.currentAgentSetting("title"), "Product planner");
  EXPECT_EQ(a.currentAgentSetting("budget"), "2000");
  EXPECT_EQ(a.currentAgentSetting("heartbeat"), "false");

  // A failed read holds nothing to show and reports nothing.
  stand->server.setFaults({{"/api/agents/*", standin::FaultKind::status500}});
  a.recordFor.clear();
  feedBack(a, a.askRecord());
  EXPECT_EQ(a.recordFor, idOf("Planner"));
  EXPECT_EQ(a.currentAgentSetting("role"), "");
  EXPECT_FALSE(a.err.has_value());
  // Off the settings tab nothing reads the record.
  a.tab = tui::agentRosterTab;
  a.agentLoads = {};
  EXPECT_THAT(yields(a.update(tui::tickMsg{})), ElementsAre("agents", "timer"));
}

TEST(AgentSettingValues, ReadFromTheRawRecord) {
  const json record = {
      {"role", "qa"},
      {"title", nullptr},
      {"budgetMonthlyCents", -12.9},
      {"adapterConfig", {{"model", 4.5}, {"command", "pi"}}},
      {"runtimeConfig", {{"heartbeat", {{"enabled", true}}}}},
  };
  EXPECT_EQ(tui::settingValue(record, "role"), "qa");
  EXPECT_EQ(tui::settingValue(record, "title"), "");
  EXPECT_EQ(tui::settingValue(record, "budget"), "-12");
  EXPECT_EQ(tui::settingValue(record, "model"), "4.5");
  EXPECT_EQ(tui::settingValue(record, "heartbeat"), "true");
  EXPECT_EQ(tui::settingValue(record, "other"), "");
  EXPECT_EQ(tui::settingValue(json{{"budgetMonthlyCents", 0.5}}, "budget"), "0");
  EXPECT_EQ(tui::settingValue(json{{"budgetMonthlyCents", "12"}}, "budget"), "");
  EXPECT_EQ(tui::settingValue(json{{"adapterConfig", "pi"}}, "model"), "");
  EXPECT_EQ(tui::settingValue(json{{"runtimeConfig", {{"heartbeat", false}}}}, "heartbeat"), "");
  EXPECT_EQ(tui::settingValue(json(), "role"), "");

  // A heartbeat set from text: "true" turns it on, anything else off.
  EXPECT_EQ(tui::settingBody(record, "heartbeat", "true")->dump(),
            R"({"runtimeConfig":{"heartbeat":{"enabled":true}}})");
  EXPECT_EQ(tui::settingBody(record, "heartbeat", "yes")->dump(),
            R"({"runtimeConfig":{"heartbeat":{"enabled":false}}})");
  EXPECT_EQ(tui::settingBody(json{{"runtimeConfig", 3}}, "heartbeat", "toggle")->dump(),
            R"({"runtimeConfig":{"heartbeat":{"enabled":true}}})");
}

// ---- Skills and extensions ----

TEST_F(Agents, PickerMessagesFoldAndAnActionReadsTheRowsAgain) {
  auto& a = open();
  a.tab = tui::agentSkillsTab;
  a.skillsAt = 5;
  a.extsAt = 2;
  tui::pickerMsg loaded;
  loaded.skills = std::vector<tui::skillItem>(2);
  loaded.exts = std::vector<tui::extensionItem>{};
  a.err = "earlier";
  a.pickerNote = "earlier";
  EXPECT_FALSE(a.update(loaded));
  EXPECT_EQ(a.skillsAt, 1);
  EXPECT_EQ(a.extsAt, 0);
  EXPECT_FALSE(a.err.has_value());
  EXPECT_EQ(a.pickerNote, "earlier") << "the rows read after an action keep its note";

  tui::pickerMsg failed;
  failed.note = "could not add tdd";
  failed.err = "refused";
  EXPECT_FALSE(a.update(failed));
  EXPECT_EQ(a.skills.size(), 2u) << "an action carries no lists";
  EXPECT_EQ(a.err, "refused");

  tui::pickerMsg done;
  done.note = "tdd added";
  EXPECT_THAT(yields(a.update(done)), ElementsAre("picker"));
  EXPECT_EQ(a.pickerNote, "tdd added");

  // An action that did nothing (no agent, no row) clears the note.
  EXPECT_FALSE(a.update(tui::pickerMsg{}));
  EXPECT_TRUE(a.pickerNote.empty());
}

TEST_F(Agents, SpaceAndEnterToggleOnTheSkillsTab) {
  auto& a = open();  // Builder, whose skills are tdd and gh-cli
  a.tab = tui::agentSettingsTab;
  feedBack(a, a.update(key(")")));
  ASSERT_EQ(a.tab, tui::agentSkillsTab);
  ASSERT_FALSE(a.skills.empty()) << a.err.value_or("");
  int tdd = -1;
  for (std::size_t i = 0; i < a.skills.size(); ++i)
    if (a.skills[i].slug == "tdd") tdd = static_cast<int>(i);
  ASSERT_GE(tdd, 0);
  EXPECT_TRUE(a.skills[static_cast<std::size_t>(tdd)].onAgent);
  a.skillsAt = tdd;
  // The action's note stays after the rows read after it arrive.
  auto toggled = run(a.update(key(" ")));
  ASSERT_EQ(toggled.size(), 1u);
  auto reread = a.update(toggled[0]);
  EXPECT_EQ(a.pickerNote, "tdd removed");
  feedBack(a, reread);
  EXPECT_FALSE(a.skills[static_cast<std::size_t>(tdd)].onAgent) << "the rows were read again";
  EXPECT_EQ(a.pickerNote, "tdd removed");
  toggled = run(a.update(key("enter")));
  ASSERT_EQ(toggled.size(), 1u);
  reread = a.update(toggled[0]);
  EXPECT_EQ(a.pickerNote, "tdd added");
  feedBack(a, reread);
  EXPECT_TRUE(a.skills[static_cast<std::size_t>(tdd)].onAgent);

  // Space elsewhere does nothing; on the extensions tab it always answers.
  a.tab = tui::agentRosterTab;
  EXPECT_FALSE(a.update(key(" ")));
  a.tab = tui::agentExtensionsTab;
  EXPECT_THAT(yields(a.update(key(" "))), ElementsAre("picker"));
}

}  // namespace
