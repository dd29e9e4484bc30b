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
#include "term/width.hpp"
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
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::feedBack;
using testsupport::find;
using testsupport::key;
using testsupport::press;
using testsupport::quits;
using testsupport::run;
using testsupport::runWork;
using testsupport::screenLines;
using testsupport::settle;
using testsupport::writeFile;

const std::string builder(orvane::builderAgentID);

// What running `cmd` yields, one word per message, in order.
std::vector<std::string> yields(const term::Cmd& cmd) {
  std::vector<std::string> out;
  for (const auto& m : runWork(cmd)) {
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
    tui::chooseGlyphs(true, false, 0);
    fs::create_directories(tmp / "home");
    fs::create_directories(tmp / "bin");
    folder = tmp / "project";
  }

  void TearDown() override {
    screen.reset();
    stand.reset();
  }

  // Serves `company`; the project file names its project `projectKey`.
  void serve(standin::Company company, const std::string& projectKey = "demo",
             standin::Options options = {}) {
    std::string project;
    for (const auto& p : company.projects)
      if (p.urlKey == projectKey) project = p.id;
    writeFile(folder / ".harness" / "harness.toml",
              fmt::format("session = \"demo\"\n\n[orvane]\nproject = \"{}\"\n", project));
    stand = std::make_unique<testsupport::standinFixture>(std::move(company), std::move(options));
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

  const base::Time read = a.readAt;
  stand->server.setFaults({{"/api/companies/*/agents", standin::FaultKind::status500}});
  feedBack(a, a.load());
  ASSERT_TRUE(a.err.has_value());
  EXPECT_THAT(*a.err, HasSubstr("500"));
  EXPECT_EQ(a.agents.size(), 4u);
  EXPECT_EQ(a.names.size(), 4u);
  EXPECT_EQ(a.readAt, read) << "what is shown was read when it was read";
  EXPECT_THAT(screenLines(a).back(), HasSubstr("error: GET"));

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
  EXPECT_EQ(a.scroll.at, a.logEnd());
  EXPECT_GT(a.scroll.at, 0);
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

// A log that cannot be read says so on the log tab; the text read before
// for the same run stays, another run's never shows under this one's id.
TEST_F(Agents, AFailedLogShowsItsErrorOnTheLogTab) {
  auto& a = open();
  feedBack(a, a.loadRuns());
  ASSERT_GE(a.runs.size(), 2u);
  const std::string first = a.runs[0].ID, second = a.runs[1].ID;
  a.tab = tui::agentRunsTab;
  feedBack(a, a.update(key("enter")));
  ASSERT_EQ(a.logTextFor, first);
  ASSERT_TRUE(a.logShown());
  const std::string lastLine = a.logEntries.back().line;

  stand->server.setFaults({{"/api/heartbeat-runs/*", standin::FaultKind::status404}});
  feedBack(a, a.update(key("r")));
  EXPECT_THAT(a.logErr.value_or(""), HasSubstr("run log returned 404"));
  EXPECT_FALSE(a.err.has_value()) << "the footer keeps its keys";
  auto lines = screenLines(a);
  EXPECT_THAT(lines, Contains(HasSubstr("could not read this run's log: ")));
  EXPECT_THAT(lines, Contains(HasSubstr(lastLine))) << "the text read before stays";

  a.logRunID = second;
  feedBack(a, a.loadLog(second));
  lines = screenLines(a);
  EXPECT_THAT(lines, Contains(HasSubstr("could not read this run's log: ")));
  EXPECT_THAT(lines, Not(Contains(HasSubstr(lastLine))));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("no output recorded"))));

  // A late answer for a run no longer shown changes nothing.
  stand->server.setFaults({});
  EXPECT_FALSE(a.update(tui::runLogMsg{first, "late", {{"10:00:00", "", "late"}}, std::nullopt}));
  EXPECT_EQ(a.logTextFor, first);
  EXPECT_TRUE(a.logErr.has_value());
  feedBack(a, a.update(key("r")));
  EXPECT_FALSE(a.logErr.has_value());
  EXPECT_EQ(a.logTextFor, second);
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
    a.scroll.at = 3;
    a.runs = c.haveRuns ? someRuns : std::vector<orvane::AgentRun>{};
    a.recordOut = false;
    auto cmd = a.update(key(c.key));
    EXPECT_EQ(a.tab, c.to) << c.from << " " << c.key;
    EXPECT_EQ(a.scroll.at, c.from == c.to ? 3 : 0) << c.from << " " << c.key;
    EXPECT_EQ(yields(cmd), c.reads) << c.from << " " << c.key;
  }
}

TEST_F(Agents, ReadAgainReadsWhatTheTabShows) {
  auto& a = open();
  a.logRunID = "r1";
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {tui::agentRosterTab, {"agents"}},
      {tui::agentRunsTab, {"runs"}},
      {tui::agentLogTab, {"log"}},
      {tui::agentSettingsTab, {"agents", "record"}},
      {tui::agentSkillsTab, {"agents", "picker"}},
      {tui::agentExtensionsTab, {"agents", "picker"}},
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
  press(a, {"g"});
  EXPECT_EQ(a.settingAt, 0);
  press(a, {"end"});
  EXPECT_EQ(a.settingAt, 4);
  a.tab = tui::agentSkillsTab;
  a.skills.resize(3);
  press(a, {"j", "G"});
  EXPECT_EQ(a.skillsAt, 2);
  press(a, {"home"});
  EXPECT_EQ(a.skillsAt, 0);
  a.tab = tui::agentExtensionsTab;
  press(a, {"j", "pgdown", "end"});
  EXPECT_EQ(a.extsAt, 0) << "no extensions: the cursor stays at 0";
}

// A page is the panel's body lines less one; PgUp and PgDn stop at the ends.
TEST_F(Agents, PagesMoveTheCursorAPanelAtATime) {
  auto& a = open(100, 24);  // 20 body lines: a page is 19
  a.agents.resize(50);
  struct step {
    const char* key;
    int cursor;
  };
  for (const step& s : std::vector<step>{{"pgdown", 19},
                                         {"pgdown", 38},
                                         {"pgdown", 49},
                                         {"pgup", 30},
                                         {"home", 0},
                                         {"end", 49}}) {
    a.update(key(s.key));
    EXPECT_EQ(a.rosterAt, s.cursor) << s.key;
  }
  a.tab = tui::agentRunsTab;
  a.runs.resize(30);
  press(a, {"pgdown"});
  EXPECT_EQ(a.runAt, 19);
}

// Keys no row of the table answers change nothing and ask for nothing.
TEST_F(Agents, AKeyOutsideTheTableDoesNothing) {
  auto& a = open();
  a.rosterAt = 1;
  for (const char* k : {"z", "esc", "f5", "ctrl+x", "Q"}) {
    EXPECT_FALSE(a.update(key(k))) << k;
    EXPECT_EQ(a.tab, tui::agentRosterTab) << k;
    EXPECT_EQ(a.rosterAt, 1) << k;
    EXPECT_FALSE(a.showHelp) << k;
  }
}

// A click on a tab opens it, reading what it shows; the wheel moves the
// active list's cursor three rows a notch, and the log's scroll; while the
// help is open the mouse does nothing.
TEST_F(Agents, TheMouseOpensTabsAndTheWheelMoves) {
  auto& a = open(120, 30);
  const auto click = [](int x, int y) {
    return term::MouseMsg{
        .x = x, .y = y, .button = term::MouseButton::Left, .action = term::MouseAction::Press};
  };
  const auto wheel = [](term::MouseButton b) {
    return term::MouseMsg{.x = 10, .y = 10, .button = b, .action = term::MouseAction::Press};
  };
  // The column of a tab's name on the panel's top border.
  const auto tabColumn = [&](std::string_view name) {
    const std::string border = screenLines(a)[1];
    const auto at = border.find(" " + std::string(name) + " ");
    EXPECT_NE(at, std::string::npos) << name;
    return term::printedWidth(border.substr(0, at)) + 2;
  };

  press(a, {"end"});
  const int last = a.rosterAt;
  a.update(wheel(term::MouseButton::WheelUp));
  EXPECT_EQ(a.rosterAt, last - 3);
  a.update(wheel(term::MouseButton::WheelDown));
  EXPECT_EQ(a.rosterAt, last);

  EXPECT_EQ(yields(a.update(click(tabColumn("runs"), 1))), std::vector<std::string>{"runs"});
  EXPECT_EQ(a.tab, tui::agentRunsTab);
  a.runs.resize(10);
  a.update(wheel(term::MouseButton::WheelDown));
  EXPECT_EQ(a.runAt, 3);
  EXPECT_EQ(yields(a.update(click(tabColumn("skills"), 1))), std::vector<std::string>{"picker"});
  EXPECT_EQ(a.tab, tui::agentSkillsTab);

  // A click on the header or the body, or a release, opens nothing.
  const int logAt = tabColumn("log");
  for (const term::MouseMsg& m : {click(logAt, 0), click(logAt, 5),
                                  term::MouseMsg{.x = logAt,
                                  .y = 1,
                                  .button = term::MouseButton::Left,
                                  .action = term::MouseAction::Release}}) {
    a.update(m);
    EXPECT_EQ(a.tab, tui::agentSkillsTab) << m.x << "," << m.y;
  }

  a.update(click(logAt, 1));
  ASSERT_EQ(a.tab, tui::agentLogTab);
  a.logRunID = a.logTextFor = "run-1";
  a.logText = "held";
  for (int i = 0; i < 100; ++i) a.logEntries.push_back({"10:00:00", "", fmt::format("line {}", i)});
  a.update(wheel(term::MouseButton::WheelDown));
  EXPECT_EQ(a.scroll.at, 3);

  const int rosterAt = tabColumn("roster");
  a.showHelp = true;
  a.update(wheel(term::MouseButton::WheelDown));
  a.update(click(rosterAt, 1));
  EXPECT_EQ(a.scroll.at, 3);
  EXPECT_EQ(a.tab, tui::agentLogTab);
}

// The cursors of the four lists stay in view: two lines of room at the top,
// three at the bottom of a panel of height − 7 lines.
TEST_F(Agents, FollowKeepsTheCursorInViewOnEveryList) {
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
    EXPECT_EQ(a.scroll.at, s.scroll) << s.key << " x" << s.times;
  }

  a.tab = tui::agentSkillsTab;
  a.scroll.at = 0;
  a.skills.resize(40);
  for (int i = 0; i < 30; ++i) a.update(key("j"));
  EXPECT_EQ(a.skillsAt, 30);
  EXPECT_EQ(a.scroll.at, 16);
  // A window made smaller brings the cursor back into view.
  a.update(term::WindowSizeMsg{100, 20});
  EXPECT_EQ(a.scroll.at, 20);
}

TEST_F(Agents, TheLogScrollsWithinItsLines) {
  auto& a = open(100, 24);  // 20 body lines
  a.tab = tui::agentLogTab;
  a.logRunID = "run-1";
  a.logTextFor = "run-1";
  a.logText = "held";
  for (int i = 0; i < 100; ++i) a.logEntries.push_back({"10:00:00", "", fmt::format("line {}", i)});
  ASSERT_EQ(a.logLineCount(), 102);
  press(a, {"G"});
  EXPECT_EQ(a.scroll.at, 82);
  press(a, {"k"});
  EXPECT_EQ(a.scroll.at, 81);
  auto lines = screenLines(a);
  EXPECT_THAT(lines[2], HasSubstr("line 79"));
  EXPECT_THAT(lines[21], HasSubstr("line 98"));
  press(a, {"j", "j", "j"});
  EXPECT_EQ(a.scroll.at, 82) << "j at the end changes nothing";
  press(a, {"g", "k"});
  EXPECT_EQ(a.scroll.at, 0) << "k at the top changes nothing";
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

  // A run of an agent the list lacks: nothing is sent to anyone.
  a.runs[static_cast<std::size_t>(a.runAt)].AgentID = "gone";
  const auto writes = stand->server.stats().writes.size();
  EXPECT_FALSE(a.update(key("w")));
  EXPECT_EQ(stand->server.stats().writes.size(), writes);
  EXPECT_EQ(a.failed.text, "this run's agent is not in the list; press r to read it again");
  EXPECT_THAT(screenLines(a).back(), HasSubstr("this run's agent is not in the list"));
  a.update(key("j"));
  EXPECT_FALSE(a.failed.shown()) << "seen at the next key";

  a.tab = tui::agentRosterTab;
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

  // A failed action shows its error until the next key, whatever reloads
  // come meanwhile, and changes nothing else.
  stand->server.setFaults({{"/api/agents/*/resume", standin::FaultKind::status500}});
  feedBack(a, a.update(key("P")));
  EXPECT_THAT(a.failed.text, HasSubstr("500"));
  EXPECT_EQ(a.agents[2].Status, "paused");
  feedBack(a, a.update(tui::tickMsg{}));
  EXPECT_THAT(screenLines(a).back(), HasSubstr("error: POST"));
  EXPECT_FALSE(a.err.has_value());

  // No agent: nothing.
  a.agents.clear();
  EXPECT_FALSE(a.update(key("p")));
}

TEST_F(Agents, RebuildLeavesOnlyWhenItStarted) {
  auto& a = open();
  EXPECT_FALSE(quits(a.update(key("R"))));
  ASSERT_TRUE(a.failed.shown()) << "no board script beside the program";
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
      {" 1500 ", 1500},
      {"0", 0},
      {"007", 7},
      {"9223372036854775807", 9223372036854775807},
      {"1500 cents", std::nullopt},
      {"1500 abc", std::nullopt},
      {"-5", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"+7", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"12.5", std::nullopt},
      {"12,50", std::nullopt},
      {"1e309", std::nullopt},
      {"1 500", std::nullopt},
      {"\uff11\uff12", std::nullopt},  // full-width digits
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  auto& a = settingsOf("Scribe");
  const std::string path = "/api/agents/" + idOf("Scribe");
  for (const auto& c : cases) {
    const auto before = bodiesTo(path).size();
    a.failed.seen();
    saveAs(a, 3, c.typed);
    if (c.saved) {
      EXPECT_FALSE(a.failed.shown()) << c.typed << ": " << a.failed.text;
      EXPECT_EQ(rawOf("Scribe")["budgetMonthlyCents"], *c.saved) << c.typed;
      ASSERT_EQ(bodiesTo(path).size(), before + 1) << c.typed;
      EXPECT_EQ(bodiesTo(path).back(), (json{{"budgetMonthlyCents", *c.saved}})) << c.typed;
    } else {
      EXPECT_EQ(a.failed.text, "a budget is a whole number of cents, not " + base::quote(c.typed));
      EXPECT_EQ(bodiesTo(path).size(), before) << c.typed << ": nothing is written";
    }
  }
  // The refusal outlives the reloads of the agent list, until the next key.
  saveAs(a, 3, "12,50");
  feedBack(a, a.update(tui::tickMsg{}));
  EXPECT_THAT(screenLines(a).back(), HasSubstr("a budget is a whole number of cents"));
  a.update(key("j"));
  EXPECT_THAT(screenLines(a).back(), Not(HasSubstr("a budget")));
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
  EXPECT_EQ(a.failed.text, std::string(orvane::writeRefusal));
  EXPECT_TRUE(bodiesTo("/api/agents/" + builder).empty());
  EXPECT_EQ(rawOf("Builder")["title"], "Software engineer");
  EXPECT_THAT(screenLines(a).back(),
              HasSubstr("error: refusing to write with the agent key: set ORVANE_BOARD_KEY"));
  // With no agent no edit opens.
  a.agents.clear();
  a.settingAt = 0;
  EXPECT_FALSE(a.update(key("enter")));
  EXPECT_TRUE(a.editing.empty());
  EXPECT_THAT(screenLines(a).back(), HasSubstr("no agent chosen"));
}

// Against a control plane answering in a second, "enter" before the agent's
// record has arrived opens no editor, so a second "enter" saves nothing;
// once it is in, the edit starts from the server's value.
TEST_F(AgentSettings, NoEditOpensBeforeTheRecordArrives) {
  serve(standin::demoCompany(std::chrono::system_clock::now()), "demo", {.latencyMs = 1000});
  auto& a = open();
  a.tab = tui::agentLogTab;
  auto read = a.update(key(")"));
  ASSERT_TRUE(a.recordOut);
  for (int row : {0, 2}) {
    a.settingAt = row;
    EXPECT_FALSE(a.update(key("enter"))) << row << ": the record is on its way already";
    EXPECT_TRUE(a.editing.empty()) << row;
    EXPECT_THAT(screenLines(a).back(), HasSubstr("reading the agent's settings…"));
    EXPECT_FALSE(a.update(key("enter"))) << row;
  }
  settle(a, read);
  EXPECT_TRUE(stand->server.stats().writes.empty()) << "nothing was sent";
  a.update(key("enter"));
  EXPECT_EQ(a.editing, "model");
  EXPECT_EQ(a.editBuf, rawOf("Builder")["adapterConfig"]["model"].get<std::string>());
  a.settingAt = 0;
  a.update(key("esc"));
  a.update(key("k"));
  a.update(key("k"));
  a.update(key("enter"));
  EXPECT_EQ(a.editing, "role");
  EXPECT_EQ(a.editBuf, rawOf("Builder")["role"].get<std::string>());
}

// An edit is for the agent it was opened on: when a reload leaves that agent
// out, the edit is closed unsaved and the screen says so.
TEST_F(AgentSettings, AnEditClosesWhenItsAgentLeavesTheList) {
  auto& a = settingsOf("Scribe");
  a.settingAt = 1;
  a.update(key("enter"));
  ASSERT_EQ(a.editing, "title");
  ASSERT_EQ(a.editFor, idOf("Scribe"));
  // A reload that keeps Scribe, in another place, keeps the edit and the cursor.
  auto loaded = tui::agentsLoaded(stand->client);
  ASSERT_TRUE(loaded.agents);
  std::reverse(loaded.agents->begin(), loaded.agents->end());
  a.update(loaded);
  EXPECT_EQ(a.editing, "title");
  EXPECT_EQ(a.chosenAgent()->Name, "Scribe");
  // One without it closes the edit, whichever agent the cursor lands on.
  std::erase_if(*loaded.agents, [](const orvane::Agent& x) { return x.Name == "Scribe"; });
  a.update(loaded);
  EXPECT_TRUE(a.editing.empty());
  EXPECT_TRUE(a.editBuf.empty());
  EXPECT_THAT(a.failed.text, HasSubstr("nothing was saved"));
  EXPECT_FALSE(a.update(key("enter")) && !a.editing.empty());
  EXPECT_TRUE(stand->server.stats().writes.empty());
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
  auto msgs = runWork(first);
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

// ---- Skills and extensions ----

// Rows and notes belong to the agent they were read or made for.
TEST_F(Agents, PickerMessagesFoldForTheirAgent) {
  auto& a = open();  // Builder chosen
  const std::string planner = idOf("Planner");
  a.tab = tui::agentSkillsTab;
  a.skillsAt = 5;
  a.extsAt = 2;
  EXPECT_FALSE(a.update(tui::pickerMsg{.skills = std::vector<tui::skillItem>(2),
                                       .exts = std::vector<tui::extensionItem>{},
                                       .agentID = builder}));
  EXPECT_EQ(a.skillsAt, 1);
  EXPECT_EQ(a.extsAt, 0);
  EXPECT_TRUE(a.pickerShown());

  // Another agent's rows are never drawn, nor acted on, as this one's.
  a.update(tui::pickerMsg{.skills = std::vector<tui::skillItem>(3),
                          .exts = std::vector<tui::extensionItem>{},
                          .agentID = planner});
  EXPECT_FALSE(a.pickerShown());
  EXPECT_FALSE(a.update(key(" ")));
  EXPECT_THAT(screenLines(a), Contains(HasSubstr("reading the skill lists…")));

  // A failed read says so where the rows would be.
  a.update(tui::pickerMsg{.err = "GET /api/companies/c/skills returned 500", .agentID = builder});
  EXPECT_TRUE(a.skills.empty());
  EXPECT_THAT(screenLines(a),
              Contains(HasSubstr("could not read them: GET /api/companies/c/skills returned 500")));

  // A failed action: its note in the tab, its error in the footer.
  EXPECT_FALSE(a.update(tui::pickerMsg{
      .note = "could not add tdd", .err = "refused", .agentID = builder, .acted = true}));
  EXPECT_EQ(a.pickerNote, "could not add tdd");
  EXPECT_TRUE(a.pickerNoteFailed);
  EXPECT_EQ(a.failed.text, "refused");

  // One that went through reads the rows again.
  EXPECT_THAT(
      yields(a.update(tui::pickerMsg{.note = "tdd added", .agentID = builder, .acted = true})),
      ElementsAre("picker"));
  EXPECT_EQ(a.pickerNote, "tdd added");
  EXPECT_FALSE(a.pickerNoteFailed);

  // An action that did nothing (no agent, no row) clears the note.
  EXPECT_FALSE(a.update(tui::pickerMsg{.acted = true}));
  EXPECT_TRUE(a.pickerNote.empty());

  // Moving to another agent clears the note made for this one.
  a.update(tui::pickerMsg{.note = "tdd added", .agentID = builder, .acted = true});
  a.tab = tui::agentRosterTab;
  press(a, {"j"});
  EXPECT_TRUE(a.pickerNote.empty());
}

// At 80 × 24 the cursor on a list of 30 skills stays on screen, and space
// imports the skill drawn as chosen, no other.
TEST_F(Agents, SpaceActsOnTheSkillDrawnAsChosen) {
  for (int i = 1; i <= 30; ++i) {
    writeFile(tmp / "home" / ".agents" / "skills" / fmt::format("skill-{:02}", i) / "SKILL.md",
              "# a skill\n");
  }
  auto& a = open(80, 24);
  for (int i = 0; i < 4; ++i) feedBack(a, a.update(key(")")));
  ASSERT_EQ(a.tab, tui::agentSkillsTab);
  ASSERT_GE(a.skills.size(), 30u);
  for (int i = 0; i < 25; ++i) a.update(key("j"));
  ASSERT_EQ(a.skills[static_cast<std::size_t>(a.skillsAt)].slug, "skill-26");
  EXPECT_THAT(screenLines(a), Contains(HasSubstr("▸ skill-26 ")));

  settle(a, a.update(key(" ")));
  std::vector<std::string> imported;
  for (const auto& w : stand->server.stats().writes)
    if (w.path.ends_with("/skills/import")) imported.push_back(json::parse(w.body)["source"]);
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_TRUE(imported[0].ends_with("/skill-26")) << imported[0];
  auto synced = bodiesTo("/api/agents/" + builder + "/skills/sync");
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(synced[0]["mode"], "add");
  EXPECT_EQ(a.pickerNote, "skill-26 added");
}

// Without the operator's key, turning on an extension touches no file: the
// wrappers folder is as it was, byte for byte, and the refusal stays shown.
TEST_F(Agents, ARefusedExtensionToggleLeavesTheWrappersAsTheyWere) {
  const fs::path home = tmp / "home";
  writeFile(home / ".agents" / "extensions" / "a.ts", "export {}\n");
  writeFile(home / ".agents" / "extensions" / "b.ts", "export {}\n");
  const fs::path wrappers = home / ".local" / "share" / "orvane-harness" / "wrappers";
  writeFile(wrappers / (builder + ".sh"), "#!/bin/sh\n# kept by hand\nexec pi \\\n  --extension " +
                                              (home / ".agents/extensions/b.ts").string() +
                                              " \\\n  \"$@\"\n");
  const auto snapshot = [&] {
    std::map<std::string, std::pair<std::string, unsigned>> out;
    for (const auto& e : fs::directory_iterator(wrappers))
      out[e.path().filename()] = {testsupport::readFile(e.path()),
                                  static_cast<unsigned>(fs::status(e.path()).permissions())};
    return out;
  };
  const auto before = snapshot();

  auto& a = open();
  for (int i = 0; i < 5; ++i) feedBack(a, a.update(key(")")));
  ASSERT_EQ(a.tab, tui::agentExtensionsTab);
  ASSERT_EQ(a.exts.size(), 2u);
  ASSERT_FALSE(a.exts[0].on);
  ASSERT_TRUE(a.exts[1].on);
  testsupport::scopedEnv noKey("ORVANE_BOARD_KEY", std::nullopt);
  settle(a, a.update(key(" ")));
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(bodiesTo("/api/agents/" + builder).empty());
  EXPECT_EQ(a.pickerNote, "could not write the wrapper");
  EXPECT_TRUE(a.pickerNoteFailed);
  EXPECT_EQ(a.failed.text, orvane::writeRefusal);
  feedBack(a, a.update(tui::tickMsg{}));
  const std::string view = a.view();
  EXPECT_THAT(testsupport::rawLineWith(view, "could not write the wrapper"),
              HasSubstr(testsupport::colourOf(tui::active.Error)));
  EXPECT_THAT(screenLines(a).back(), HasSubstr("error: refusing to write"));
  EXPECT_FALSE(a.exts[0].on) << "the tab still says what the agent runs";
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
