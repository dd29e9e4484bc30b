// The project screen as a model: its load against an in-process stand-in on
// the loopback address, the fold, the keys and the switch to another
// project's session through the fake tuios.
#include "tui/screens/project.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "term/width.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/view.hpp"
#include "tui/orvane/builtin.hpp"
#include "tui/tasks/description.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/rebuildkey.hpp"

namespace fs = std::filesystem;

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::feedBack;
using testsupport::find;
using testsupport::key;
using testsupport::press;
using testsupport::quits;
using testsupport::readFile;
using testsupport::run;
using testsupport::scopedEnv;
using testsupport::screenLines;
using testsupport::writeFile;

using argv = std::vector<std::string>;

std::string taskID(int n) {
  return fmt::format("task-{}", n);
}

// Thirty tasks of the shop, each with runs costing its number in cents (the
// tenth ones run twice), and between them tasks of another project that
// cost far more, so a list that let them in would show.
standin::Company shop() {
  standin::Company c;
  c.id = std::string(orvane::builtInCompanyID);
  c.userId = "u1";
  c.projects.push_back({"p1", "Shop", "shop", "in_progress", "TSK",
                        standin::json{{"enabled", true},
                                      {"defaultMode", "isolated_workspace"},
                                      {"workspaceStrategy", {{"type", "git_worktree"}}}}});
  c.projects.push_back({"p2", "Other", "other", "in_progress", "OTH", nullptr});
  c.agents.push_back({{"id", "a1"},
                      {"name", "Builder"},
                      {"status", "running"},
                      {"budgetMonthlyCents", 5000},
                      {"spentMonthlyCents", 1200}});
  c.agents.push_back({{"id", "a2"}, {"name", "Scribe"}, {"status", "idle"}});
  for (int n = 1; n <= 30; ++n) {
    standin::Task t;
    t.id = taskID(n);
    t.identifier = fmt::format("TSK-{}", n);
    t.title = "task " + t.identifier;
    t.status = n % 2 ? "done" : "todo";
    t.projectId = "p1";
    t.createdAt = t.updatedAt = "2026-01-05T10:00:00.000Z";
    c.tasks.push_back(t);
    for (int r = 0; r < (n % 10 == 0 ? 2 : 1); ++r) {
      standin::Run run;
      run.id = fmt::format("run-{}-{}", n, r);
      run.agentId = "a1";
      run.issueId = t.id;
      run.status = "succeeded";
      run.createdAt = run.finishedAt = "2026-01-05T11:00:00.000Z";
      run.costCents = n;
      c.runs.push_back(run);
    }
    if (n % 7 == 0) {
      standin::Task other = t;
      other.id = fmt::format("other-{}", n);
      other.identifier = fmt::format("OTH-{}", n);
      other.projectId = "p2";
      c.tasks.push_back(other);
      standin::Run dear;
      dear.id = "run-" + other.id;
      dear.issueId = other.id;
      dear.costCents = 100000;
      c.runs.push_back(dear);
    }
  }
  // Ten live worktrees of the shop: the screen asks for eight.
  for (int n = 1; n <= 10; ++n) {
    standin::Workspace w;
    w.record = {{"id", fmt::format("ws-{}", n)},
                {"projectId", "p1"},
                {"status", "active"},
                {"branchName", fmt::format("tsk-{}", n)},
                {"lastUsedAt", fmt::format("2026-01-{:02d}T00:00:00Z", n)}};
    w.closeReadiness = {{"state", "ready"}, {"git", {{"branchName", fmt::format("tsk-{}", n)}}}};
    c.workspaces.push_back(w);
  }
  c.runHistory = {{"2026-01-01", 4, 4, 0}, {"2026-01-02", 6, 5, 1}};
  c.pendingApprovals = 2;
  return c;
}

// A project folder naming the shop, a home with a registry, and a stand-in
// serving the shop.
class Project : public ::testing::Test {
 protected:
  void SetUp() override {
    set("HOME", home.string());
    set("TMPDIR", tmp.path().string());
    set("ORVANE_BOARD_KEY", "demo-board-key");
    for (const char* name : {"TUIOS_SESSION", "TUIOS_PANE_ID", "TMUX", "TMUX_PANE"}) {
      set(name, std::nullopt);
    }
    fs::create_directories(home);
    writeFile(folder / ".harness" / "harness.toml",
              "session = \"shop\"\nwatching = \"TSK-3\"\n\n[machine]\nhost = \"box\"\n"
              "folder = \"/srv/shop\"\n\n[orvane]\nproject = \"shop\"\n");
    stand = std::make_unique<testsupport::standinFixture>(shop());
  }

  void TearDown() override {
    screen.reset();
    stand.reset();
    while (!envs.empty()) envs.pop_back();
  }

  void set(const char* name, std::optional<std::string> value) { envs.emplace_back(name, value); }

  void registry(const std::string& text) const {
    writeFile(home / ".config" / "orvane-harness" / "projects.toml", text);
  }

  // A screen as start-up builds it, 120 × 40, its first load folded in.
  tui::projectModel& open() {
    screen = std::make_unique<tui::projectModel>(stand->client, folder.string());
    screen->scripts = (tmp / "bin").string();
    screen->update(term::WindowSizeMsg{120, 40});
    feedBack(*screen, screen->load());
    return *screen;
  }

  std::int64_t requests(const std::string& pathEnd) const {
    std::int64_t n = 0;
    for (const auto& [path, count] : stand->server.stats().requestsByPath) {
      if (path.ends_with(pathEnd)) n += count;
    }
    return n;
  }

  void fail(std::vector<std::string> patterns) const {
    std::vector<standin::Fault> faults;
    for (auto& p : patterns) faults.push_back({std::move(p), standin::FaultKind::status500});
    stand->server.setFaults(std::move(faults));
  }

  testsupport::tempFolder tmp{"project-test"};
  const fs::path home = tmp / "home";
  const fs::path folder = tmp / "shop";
  std::deque<scopedEnv> envs;  // never moved: each restores its own variable
  std::unique_ptr<testsupport::standinFixture> stand;
  std::unique_ptr<tui::projectModel> screen;
};

std::vector<std::string> identifiers(const std::vector<tui::taskCost>& costs) {
  std::vector<std::string> out;
  for (const auto& c : costs) out.push_back(c.Identifier);
  return out;
}

TEST_F(Project, TheLoadGathersEveryPart) {
  auto got = tui::loadProject(stand->client, folder.string());
  ASSERT_FALSE(got.err.has_value()) << *got.err;
  EXPECT_EQ(got.cfg.at("session"), "shop");
  EXPECT_EQ(got.cfg.at("machine.host"), "box");
  EXPECT_EQ(got.project.Name, "Shop");
  ASSERT_EQ(got.agents.size(), 2u);
  EXPECT_EQ(got.agents[1].Name, "Scribe");

  // The last twelve tasks of the shop, the last first, and no cost asked
  // for beyond them.
  EXPECT_THAT(identifiers(got.costs),
              ElementsAre("TSK-30", "TSK-29", "TSK-28", "TSK-27", "TSK-26", "TSK-25", "TSK-24",
                          "TSK-23", "TSK-22", "TSK-21", "TSK-20", "TSK-19"));
  EXPECT_EQ(got.costs[0].Cents, 60);
  EXPECT_EQ(got.costs[0].Runs, 2);
  EXPECT_EQ(got.costs[0].Status, "todo");
  EXPECT_EQ(got.costs[1].Cents, 29);
  EXPECT_EQ(got.costs[1].Runs, 1);
  EXPECT_EQ(requests("/cost-summary"), 12);

  ASSERT_TRUE(got.tasks.has_value());
  EXPECT_EQ(got.tasks->size(), 30u);
  EXPECT_EQ(got.dash.PendingApprovals, 2);
  EXPECT_FALSE(got.dash.RunActivity.empty());
  EXPECT_EQ(got.wts.size(), 8u);
  EXPECT_EQ(got.wts.front().Branch, "tsk-10");
  EXPECT_FALSE(got.git.IsRepo);
}

TEST_F(Project, ACostThatCannotBeReadIsSkipped) {
  fail({"/api/issues/" + taskID(25) + "/cost-summary"});
  auto got = tui::loadProject(stand->client, folder.string());
  ASSERT_FALSE(got.err.has_value()) << *got.err;
  EXPECT_THAT(identifiers(got.costs),
              ElementsAre("TSK-30", "TSK-29", "TSK-28", "TSK-27", "TSK-26", "TSK-24", "TSK-23",
                          "TSK-22", "TSK-21", "TSK-20", "TSK-19", "TSK-18"));
}

// The dashboard, the agents and the worktrees only feed their own parts: a
// failure leaves them empty and says nothing.
TEST_F(Project, PartsThatFailQuietly) {
  struct quietCase {
    const char* pattern;
    std::function<bool(const tui::projectMsg&)> empty;
  };
  const quietCase cases[] = {
      {"*/dashboard", [](const auto& m) { return m.dash.RunActivity.empty(); }},
      {"*/agents", [](const auto& m) { return m.agents.empty(); }},
      {"*/execution-workspaces", [](const auto& m) { return m.wts.empty(); }},
  };
  for (const auto& c : cases) {
    fail({c.pattern});
    auto got = tui::loadProject(stand->client, folder.string());
    EXPECT_FALSE(got.err.has_value()) << c.pattern << ": " << got.err.value_or("");
    EXPECT_TRUE(c.empty(got)) << c.pattern;
    EXPECT_EQ(got.costs.size(), 12u) << c.pattern;
    EXPECT_EQ(got.project.Name, "Shop") << c.pattern;
  }
}

// A load that stops early yields only what it reached. Folded into a screen
// that showed everything, it keeps all that was read before and when it was
// read, and every tab shows the error above its body.
TEST_F(Project, AFailedLoadKeepsWhatTheLastGoodOneRead) {
  struct stopCase {
    std::string name;
    std::function<void()> arrange;
    std::string err;
    bool cfg, project;
  };
  const std::string folderName = folder.string();
  const std::vector<stopCase> cases = {
      {"no project file", [&] { fs::remove_all(folder / ".harness"); },
       "no .harness/harness.toml in " + folderName + ": run bin/office first", false, false},
      {"a FIFO for the project file",
       [&] {
         fs::remove(folder / ".harness" / "harness.toml");
         ASSERT_EQ(mkfifo((folder / ".harness" / "harness.toml").c_str(), 0644), 0);
       },
       "the project file .harness/harness.toml is a FIFO", false, false},
      {"an unknown project",
       [&] { writeFile(folder / ".harness" / "harness.toml", "[orvane]\nproject = \"nope\"\n"); },
       "no project matches \"nope\"", true, false},
      {"no project named",
       [&] { writeFile(folder / ".harness" / "harness.toml", "session = \"shop\"\n"); },
       "no project given: use -project <id or urlKey>", true, false},
      {"the projects unreadable", [&] { fail({"*/projects"}); }, "", true, false},
      {"the tasks unreadable", [&] { fail({"*/issues"}); }, "", true, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder / ".harness");
    writeFile(folder / ".harness" / "harness.toml", "[orvane]\nproject = \"shop\"\n");
    stand->server.setFaults({});
    auto& s = open();
    ASSERT_FALSE(s.err.has_value()) << c.name;
    ASSERT_FALSE(s.costs.empty());
    const base::Time readAt = s.readAt;
    const auto before = screenLines(s);
    registry("[projects.web]\nfolder = \"/srv/web\"\n");

    c.arrange();
    auto msgs = feedBack(s, s.load());
    auto* got = find<tui::projectMsg>(msgs);
    ASSERT_NE(got, nullptr) << c.name;
    ASSERT_TRUE(got->err.has_value()) << c.name;
    if (c.err.empty()) {
      EXPECT_THAT(*got->err, HasSubstr("returned 500")) << c.name;
    } else {
      EXPECT_EQ(*got->err, c.err) << c.name;
    }
    // The load itself has only what it reached.
    EXPECT_EQ(got->cfg.empty(), !c.cfg) << c.name;
    EXPECT_EQ(got->project.Name.empty(), !c.project) << c.name;
    EXPECT_TRUE(got->costs.empty()) << c.name;
    EXPECT_FALSE(got->tasks.has_value()) << c.name;

    // The screen keeps the last good figures and says when they were read.
    EXPECT_EQ(s.err, got->err) << c.name;
    EXPECT_EQ(s.cfg.at("orvane.project"), "shop") << c.name;
    EXPECT_EQ(s.project.Name, "Shop") << c.name;
    EXPECT_EQ(s.agents.size(), 2u) << c.name;
    EXPECT_EQ(s.costs.size(), 12u) << c.name;
    EXPECT_EQ(s.wts.size(), 8u) << c.name;
    EXPECT_EQ(s.dash.PendingApprovals, 2) << c.name;
    ASSERT_TRUE(s.tasks.has_value()) << c.name;
    EXPECT_EQ(s.tasks->size(), 30u) << c.name;
    EXPECT_EQ(s.readAt, readAt) << c.name;
    EXPECT_EQ(s.regs.size(), 1u) << c.name << ": the registry is read all the same";

    auto lines = screenLines(s);
    EXPECT_EQ(lines[0], before[0]) << c.name << ": the project and the time it was read";
    EXPECT_THAT(lines, Contains(HasSubstr("2 pending approvals"))) << c.name;
    for (int tab = 0; tab < static_cast<int>(tui::projectTabs.size()); ++tab) {
      s.tab = tab;
      lines = screenLines(s);
      EXPECT_THAT(lines[2], HasSubstr("│ error: " + *s.err)) << c.name << ", tab " << tab;
      EXPECT_THAT(lines[3], ::testing::MatchesRegex("│ *│")) << c.name << ", tab " << tab;
    }
    s.tab = 0;
  }
  // The missing file ends the load before any request.
  fs::remove_all(folder / ".harness");
  auto before = stand->server.stats().requests;
  tui::loadProject(stand->client, folder.string());
  EXPECT_EQ(stand->server.stats().requests, before);

  // The next good load replaces everything and clears the error.
  writeFile(folder / ".harness" / "harness.toml", "[orvane]\nproject = \"shop\"\n");
  const base::Time failedAt = screen->readAt;
  fail({"*/agents"});  // a quiet failure: the good load reads no agents
  feedBack(*screen, screen->load());
  EXPECT_FALSE(screen->err.has_value());
  EXPECT_EQ(screen->costs.size(), 12u);
  EXPECT_TRUE(screen->agents.empty()) << "what the good load read, not what was kept";
  EXPECT_GE(screen->readAt, failedAt);
}

TEST_F(Project, TheFoldReadsTheRegistryAgainAndKeepsTheCursorOnIt) {
  auto& s = open();
  EXPECT_THAT(s.regs, IsEmpty());
  EXPECT_NE(s.readAt, base::Time{});
  registry(
      "[projects.a]\nname = \"A\"\nfolder = \"/a\"\n[projects.b]\nfolder = \"/b\"\n"
      "[projects.c]\nfolder = \"/c\"\n");
  feedBack(s, s.load());
  ASSERT_EQ(s.regs.size(), 3u);
  EXPECT_EQ(s.regs[0].name, "A");
  s.regAt = 2;
  registry("[projects.a]\nfolder = \"/a\"\n[projects.b]\nfolder = \"/b\"\n");
  s.update(tui::projectMsg{});
  EXPECT_EQ(s.regAt, 1);
  fs::remove(home / ".config" / "orvane-harness" / "projects.toml");
  s.update(tui::projectMsg{});
  EXPECT_EQ(s.regAt, 0);
}

TEST_F(Project, LoadsOnTicksNeverPileUp) {
  screen = std::make_unique<tui::projectModel>(stand->client, folder.string());
  auto& s = *screen;
  auto first = s.init();
  EXPECT_EQ(s.loads.running, 1);

  // While the first load is out, a tick only re-arms; with an overlay open too.
  s.showHelp = true;
  auto tick = run(s.update(tui::tickMsg{}));
  EXPECT_EQ(find<tui::projectMsg>(tick), nullptr);
  EXPECT_NE(find<term::TimerMsg>(tick), nullptr);
  s.showHelp = false;

  // "r" always asks.
  auto again = s.update(key("r"));
  EXPECT_EQ(s.loads.running, 2);
  feedBack(s, first);
  feedBack(s, again);
  EXPECT_EQ(s.loads.running, 0);

  s.toolMenuOpen = true;
  auto next = run(s.update(tui::tickMsg{}));
  EXPECT_NE(find<tui::projectMsg>(next), nullptr);
  EXPECT_NE(find<term::TimerMsg>(next), nullptr);
}

// "reading…" turns while the first load is out and only then: once it has
// answered, the spinner's timer lapses and the header says when it read.
TEST_F(Project, TheHeaderSpinsOnlyWhileTheLoadIsOut) {
  screen = std::make_unique<tui::projectModel>(stand->client, folder.string());
  auto& s = *screen;
  auto first = s.init();
  const auto spins = [](const term::Cmd& cmd) {
    int n = 0;
    for (const term::Msg& m : run(cmd)) {
      const auto* t = m.as<term::TimerMsg>();
      if (t && t->after == tui::spinEvery) ++n;
    }
    return n;
  };
  EXPECT_EQ(spins(s.update(term::WindowSizeMsg{120, 40})), 1);
  EXPECT_THAT(screenLines(s)[0], HasSubstr("⠋ reading…"));
  EXPECT_EQ(spins(s.update(tui::spinMsg{})), 1);
  EXPECT_THAT(screenLines(s)[0], HasSubstr("⠙ reading…"));

  feedBack(s, first);
  EXPECT_EQ(spins(s.update(tui::spinMsg{})), 0);
  EXPECT_THAT(screenLines(s)[0], HasSubstr("read "));
  EXPECT_THAT(screenLines(s)[0], Not(HasSubstr("reading")));
}

TEST_F(Project, TheVerifyCommandComesFromTheTasksTheLoadRead) {
  // The shop's tasks name no check: the project's script, or a warning.
  auto& s = open();
  EXPECT_EQ(s.verifyCommand(), "none agreed: this would pass on an agent's word");
  writeFile(folder / ".harness" / "verify.sh", "#!/bin/sh\n");
  EXPECT_EQ(s.verifyCommand(), ".harness/verify.sh");

  // The first of the project's tasks, in the control plane's order, that
  // names one; the other project's tasks do not count.
  s.tasks = std::vector<orvane::Issue>(3);
  (*s.tasks)[0].ProjectID = "p1";
  (*s.tasks)[0].Identifier = "TSK-1";
  (*s.tasks)[0].Description = tui::buildDescription("No check here.", "", "");
  (*s.tasks)[1].ProjectID = "p1";
  (*s.tasks)[1].Identifier = "TSK-2";
  (*s.tasks)[1].Description = tui::buildDescription("Body.", "make test-cart", "");
  (*s.tasks)[2].ProjectID = "p1";
  (*s.tasks)[2].Identifier = "TSK-3";
  (*s.tasks)[2].Description = tui::buildDescription("Body.", "make other", "");
  EXPECT_EQ(s.verifyCommand(), "make test-cart   (from TSK-2)");

  // Drawing the settings tab asks the control plane nothing.
  s.tab = tui::projectTab::settings;
  auto before = stand->server.stats().requests;
  for (int i = 0; i < 5; ++i) {
    EXPECT_THAT(screenLines(s),
                Contains(HasSubstr("verify command  make test-cart   (from TSK-2)")));
  }
  EXPECT_EQ(stand->server.stats().requests, before);

  // A load that could not read the tasks keeps the ones read before; the
  // next good load's tasks, which name no check, replace them.
  fail({"*/issues"});
  feedBack(s, s.load());
  EXPECT_EQ(s.verifyCommand(), "make test-cart   (from TSK-2)");
  stand->server.setFaults({});
  feedBack(s, s.load());
  EXPECT_EQ(s.verifyCommand(), ".harness/verify.sh");
}

// Each overlay takes every key while it shows, in the screen's order: the
// tool menu, the switch confirmation, then the help.
TEST_F(Project, OverlaysTakeTheKeys) {
  auto& s = open();
  s.toolMenuOpen = true;
  s.confirmSwitch = true;
  press(s, {"j", "j", "down", "k"});
  EXPECT_EQ(s.toolAt, 2);
  press(s, {"G"});
  EXPECT_EQ(s.toolAt, 8);
  press(s, {"j"});
  EXPECT_EQ(s.toolAt, 8);
  EXPECT_FALSE(quits(s.update(key("x"))));
  press(s, {"g"});
  EXPECT_EQ(s.toolAt, 0);
  for (const char* close : {"esc", "q", "t", "?"}) {
    s.toolMenuOpen = true;
    EXPECT_FALSE(quits(s.update(key(close)))) << close;
    EXPECT_FALSE(s.toolMenuOpen) << close;
    EXPECT_TRUE(s.confirmSwitch) << close;
  }
  // Outside TUIOS the chosen tool cannot open: the menu closes and says why.
  s.toolMenuOpen = true;
  s.toolAt = 3;
  s.update(key("enter"));
  EXPECT_FALSE(s.toolMenuOpen);
  EXPECT_EQ(s.failed.text, "this is not running inside a TUIOS pane or a tmux session");
  EXPECT_FALSE(s.err.has_value()) << "the load's error is the load's alone";
  EXPECT_EQ(s.toolAt, 3);

  // The confirmation: only y, n, q, esc and ? count.
  EXPECT_FALSE(press(s, {"x", ")", "j"}));
  EXPECT_TRUE(s.confirmSwitch);
  EXPECT_FALSE(s.showHelp);
  EXPECT_EQ(s.tab, 0);
  for (const char* close : {"n", "q", "esc", "?"}) {
    s.confirmSwitch = true;
    EXPECT_FALSE(quits(s.update(key(close)))) << close;
    EXPECT_FALSE(s.confirmSwitch) << close;
  }

  // The help: any key closes it and does nothing else.
  s.update(key("?"));
  EXPECT_TRUE(s.showHelp);
  EXPECT_FALSE(quits(s.update(key("q"))));
  EXPECT_FALSE(s.showHelp);
  s.update(key("?"));
  s.update(key(")"));
  EXPECT_EQ(s.tab, 0);
}

TEST_F(Project, KeysOnTheScreen) {
  auto& s = open();
  EXPECT_TRUE(quits(s.update(key("q"))));
  EXPECT_TRUE(quits(s.update(key("ctrl+c"))));
  // A paste is never keys.
  EXPECT_FALSE(s.update(term::KeyMsg{"q", term::KeyKind::Text, true}));
  EXPECT_FALSE(s.update(term::KeyMsg{")", term::KeyKind::Text, true}));
  EXPECT_EQ(s.tab, 0);

  // The tabs stop at both ends; a change of tab starts at the top.
  press(s, {"(", "["});
  EXPECT_EQ(s.tab, 0);
  struct step {
    const char* key;
    int tab;
    bool moved;
  };
  const step steps[] = {{")", 1, true},   {"]", 2, true}, {"l", 3, true},
                        {"tab", 4, true}, {")", 5, true}, {")", 5, false},
                        {"(", 4, true},   {"[", 3, true}, {"h", 2, true}};
  for (const auto& st : steps) {
    s.scroll.at = 1;
    s.update(key(st.key));
    EXPECT_EQ(s.tab, st.tab) << st.key;
    EXPECT_EQ(s.scroll.at, st.moved ? 0 : 1) << st.key;
  }

  // Keys no row of the table answers do nothing.
  for (const char* k : {"z", "esc", "x", "f5"}) {
    EXPECT_FALSE(s.update(key(k))) << k;
    EXPECT_EQ(s.tab, 2) << k;
    EXPECT_FALSE(s.showHelp || s.toolMenuOpen || s.confirmSwitch) << k;
  }

  // Enter off the projects tab opens nothing; "g" outside TUIOS says why.
  s.tab = tui::projectTab::facts;
  registry("[projects.web]\nfolder = \"/srv/web\"\n");
  s.update(key("enter"));
  EXPECT_FALSE(s.confirmSwitch);
  s.update(key("g"));
  EXPECT_EQ(s.failed.text, "this is not running inside a TUIOS pane or a tmux session");

  // "R": without the script the error and no leaving; with it, leaving.
  EXPECT_FALSE(quits(s.update(key("R"))));
  EXPECT_THAT(s.failed.text, HasSubstr("next to the program"));
  EXPECT_FALSE(s.err.has_value());
  // A rebuild that failed in its first second says so the same way.
  s.update(key("j"));
  s.update(tui::rebuildFailedMsg{"exit status 2: cmake failed"});
  EXPECT_EQ(s.failed.text, "exit status 2: cmake failed");
  EXPECT_FALSE(s.err.has_value());
  fs::create_directories(tmp / "bin");
  fs::create_symlink(fs::path(HARNESS_SOURCE_DIR) / "tests/fakes/sibling", tmp / "bin" / "board");
  set("SIBLING_RECORD", (tmp / "record").string());
  EXPECT_TRUE(quits(s.update(key("R"))));
}

TEST_F(Project, EnterOnTheProjectsTabAsksAboutTheRowUnderTheCursor) {
  auto& s = open();
  s.tab = tui::projectTab::projects;
  s.update(key("enter"));
  EXPECT_FALSE(s.confirmSwitch) << "nothing to switch to";

  // Adopted since the last load: "enter" reads the registry again.
  registry(
      "[projects.web]\nname = \"Web\"\nfolder = \"/srv/web\"\nhost = \"box\"\nsession = "
      "\"web\"\n[projects.api]\nname = \"API\"\nfolder = \"/srv/api\"\nhost = \"far\"\n"
      "session = \"api\"\n");
  press(s, {"j", "j"});
  EXPECT_EQ(s.regAt, 0) << "the cursor moves over the registry the screen holds";
  s.update(key("enter"));
  ASSERT_TRUE(s.confirmSwitch);
  EXPECT_THAT(screenLines(s), Contains(HasSubstr(" switch to web? ")));
  s.update(key("n"));
  press(s, {"j", "j", "j"});
  EXPECT_EQ(s.regAt, 1);
  s.update(key("enter"));
  auto lines = screenLines(s);
  EXPECT_THAT(lines, Contains(HasSubstr(" switch to api? ")));
  EXPECT_THAT(lines, Contains(HasSubstr("machine         far")));
  EXPECT_THAT(lines, Contains(HasSubstr("folder          /srv/api")));
  press(s, {"esc", "k", "k"});
  EXPECT_EQ(s.regAt, 0);
}

// The projects tab's list answers the page keys and the wheel, as its
// cursor; a click on a tab opens it; under the help the mouse does nothing.
TEST_F(Project, PagesTheWheelAndTabClicks) {
  registry(
      "[projects.a]\nname = \"A\"\nfolder = \"/srv/a\"\nhost = \"box\"\nsession = \"a\"\n"
      "[projects.b]\nname = \"B\"\nfolder = \"/srv/b\"\nhost = \"box\"\nsession = \"b\"\n"
      "[projects.c]\nname = \"C\"\nfolder = \"/srv/c\"\nhost = \"box\"\nsession = \"c\"\n"
      "[projects.d]\nname = \"D\"\nfolder = \"/srv/d\"\nhost = \"box\"\nsession = \"d\"\n");
  auto& s = open();
  ASSERT_EQ(s.regs.size(), 4u);
  const auto press1 = [&](int x, int y, term::MouseButton b) {
    return s.update(
        term::MouseMsg{.x = x, .y = y, .button = b, .action = term::MouseAction::Press});
  };
  // The column of a tab's name on the panel's top border.
  const auto tabColumn = [&](std::string_view name) {
    const std::string border = screenLines(s)[1];
    const auto at = border.find(" " + std::string(name) + " ");
    EXPECT_NE(at, std::string::npos) << name;
    return term::printedWidth(border.substr(0, at)) + 2;
  };
  const int gitAt = tabColumn("git");
  press1(tabColumn("projects"), 1, term::MouseButton::Left);
  ASSERT_EQ(s.tab, tui::projectTab::projects);

  struct step {
    const char* key;
    int cursor;
  };
  for (const step& st :
       std::vector<step>{{"pgdown", 3}, {"home", 0}, {"end", 3}, {"pgup", 0}, {"G", 3}}) {
    s.update(key(st.key));
    EXPECT_EQ(s.regAt, st.cursor) << st.key;
  }
  press1(10, 10, term::MouseButton::WheelUp);
  EXPECT_EQ(s.regAt, 0);
  press1(10, 10, term::MouseButton::WheelDown);
  EXPECT_EQ(s.regAt, 3);
  // "g" is lazygit here, never the top of the list.
  s.update(key("g"));
  EXPECT_EQ(s.regAt, 3);

  s.showHelp = true;
  press1(10, 10, term::MouseButton::WheelUp);
  press1(gitAt, 1, term::MouseButton::Left);
  EXPECT_EQ(s.regAt, 3);
  EXPECT_EQ(s.tab, tui::projectTab::projects);
  s.showHelp = false;
  s.scroll.at = 2;
  press1(gitAt, 1, term::MouseButton::Left);
  EXPECT_EQ(s.tab, tui::projectTab::git);
  EXPECT_EQ(s.scroll.at, 0);
}

// The switch runs the fake tuios first on PATH and records what it got.
class ProjectSwitch : public Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    const char* path = std::getenv("PATH");
    set("PATH", std::string(HARNESS_SOURCE_DIR) + "/tests/fakes:" + (path ? path : ""));
    set("TUIOS_FAKE_RECORD", (tmp / "record").string());
    set("TUIOS_FAKE_HANG", std::nullopt);
    set("TUIOS_FAKE_FAIL", std::nullopt);
    set("TUIOS_FAKE_STATUS", std::nullopt);
    set("TUIOS_SESSION", "shop");
    set("TUIOS_PANE_ID", "w-1");
  }

  // The row "web" on `host`, chosen and confirmed on the projects tab.
  tui::projectModel& confirmOn(const std::string& host) {
    registry("[projects.web]\nname = \"Web\"\nfolder = \"/srv/web\"\nhost = \"" + host +
             "\"\nsession = \"web\"\n");
    auto& s = open();
    s.hostName = [] { return std::string("box.lan"); };
    s.tab = tui::projectTab::projects;
    s.update(key("enter"));
    EXPECT_TRUE(s.confirmSwitch);
    return s;
  }

  std::vector<argv> calls() const { return testsupport::recordedCalls(tmp / "record"); }
};

TEST_F(ProjectSwitch, NamesTheHostOnlyForAnotherMachine) {
  const std::pair<std::string, std::string> cases[] = {
      {"box.lan", R"({"name":"web"})"},
      {"box", R"({"name":"web"})"},
      {"", R"({"name":"web"})"},
      {"far.lan", R"({"host":"far.lan","name":"web"})"},
      {"box.other", R"({"host":"box.other","name":"web"})"},
  };
  for (const auto& [host, json] : cases) {
    fs::remove(tmp / "record");
    auto& s = confirmOn(host);
    EXPECT_FALSE(s.update(key("y"))) << host;
    EXPECT_FALSE(s.confirmSwitch) << host;
    EXPECT_FALSE(s.failed.shown()) << host << ": " << s.failed.text;
    EXPECT_THAT(calls(), ElementsAre(argv{"call", "switch-session", json})) << host;
  }
}

TEST_F(ProjectSwitch, FailuresSayWhy) {
  set("PATH", (tmp / "nothing-here").string());
  auto& s = confirmOn("box");
  s.update(key("y"));
  EXPECT_EQ(s.failed.text,
            "could not switch to \"web\": exec: \"tuios\": executable file not found in $PATH");
  EXPECT_EQ(s.tab, tui::projectTab::projects);
  EXPECT_EQ(s.regs.size(), 1u);
  EXPECT_FALSE(s.err.has_value());
}

// A tuios that never ends is killed at the deadline; the screen then takes
// keys again.
TEST_F(ProjectSwitch, AHungTuiosIsKilledAtTheDeadline) {
  set("TUIOS_FAKE_HANG", "call");
  auto& s = confirmOn("box");
  s.switchDeadline = std::chrono::milliseconds(300);
  auto started = std::chrono::steady_clock::now();
  s.update(key("y"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(s.failed.text, "could not switch to \"web\": signal: killed");
  EXPECT_FALSE(s.confirmSwitch);
  // The footer says so until the next key; a reload in between keeps it.
  const std::string said = "error: could not switch to \"web\": signal: killed";
  EXPECT_THAT(screenLines(s).back(), HasSubstr(said));
  feedBack(s, s.load());
  EXPECT_THAT(screenLines(s).back(), HasSubstr(said));
  EXPECT_THAT(screenLines(s)[2], Not(HasSubstr("error:"))) << "not the load's error";
  s.update(key("("));
  EXPECT_EQ(s.tab, tui::projectTab::settings);
  EXPECT_THAT(screenLines(s), Not(Contains(HasSubstr(said))));
}

}  // namespace
