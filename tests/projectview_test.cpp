// What the project screen draws, read with escape sequences stripped unless
// the colour is the point.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <memory>
#include <optional>

#include "term/style.hpp"
#include "term/width.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/view.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/screens/project.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace fs = std::filesystem;

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::colourOf;
using testsupport::key;
using testsupport::plain;
using testsupport::press;
using testsupport::scopedEnv;
using testsupport::screenLines;
using testsupport::writeFile;

// Builds one day of run activity from a total and a failure count, with successes taken as total
// minus failed; day(10, 1) is 10 runs, 9 passed, 1 failed. Every day gets the same date string,
// and none of the sparkline cases depend on it.
orvane::RunActivityDay day(std::int64_t total, std::int64_t failed = 0) {
  return {"2026-01-01", total, total - failed, failed};
}

// Concatenates piece n times, so a count of zero or less gives an empty string. The rule lines use
// the multi-byte "─", so n counts columns, not bytes.
std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Each test gets its own temporary tree with HOME inside it, and a project screen for project
// "Shop" sized 120 × 40. Tests change the screen's public state directly and read back what it
// draws.
class ProjectView : public ::testing::Test {
 protected:
  // HOME is pointed into the temporary tree before the screen exists, so the registry file written
  // by registry() is the one the screen and tui::readRegistry find.
  void SetUp() override {
    envs.emplace_back("HOME", (tmp / "home").string());
    fs::create_directories(folder);
    // The client is never asked anything here; it still points at the
    // loopback address only.
    screen = std::make_unique<tui::projectModel>(orvane::Client("http://127.0.0.1:9", "c1", "t"),
                                                 folder.string());
    // The host name is fixed so the projects tab can mark rows on this machine the same way on any
    // box. Against "box.lan", both host "box" and host "box.lan" get "(this machine)".
    screen->hostName = [] { return std::string("box.lan"); };
    screen->project.ID = "p1";
    screen->project.Name = "Shop";
    screen->project.Status = "in_progress";
    // With a read time set, the header ends in "read <clock>"; HeaderPanelAndFooter clears it to
    // see "reading…".
    screen->readAt = std::chrono::system_clock::now();
    // At 120 × 40 the body is 116 columns wide. The rule-line and cut-length numbers in the tests
    // below are all worked from that width.
    resize(120, 40);
  }

  // The size goes through update like a terminal resize, not by setting width and height directly.
  void resize(int w, int h) { screen->update(term::WindowSizeMsg{w, h}); }
  std::vector<std::string> lines() { return screenLines(*screen); }
  // The body lines of the active tab as drawn, without the panel's frame.
  std::vector<std::string> body() { return testsupport::panelBody(*screen); }
  std::vector<std::string> plainLines(const std::vector<std::string>& drawn) {
    std::vector<std::string> out;
    for (const auto& l : drawn) out.push_back(std::string(base::trimRight(plain(l), " ")));
    return out;
  }
  // Writes the registry file under the fake HOME. ProjectsTab draws rows after only this write and
  // setting regAt, without assigning regs.
  void registry(const std::string& text) {
    writeFile(tmp / "home" / ".config" / "orvane-harness" / "projects.toml", text);
  }

  // tmp is declared before folder because folder is built from it, and members are initialised in
  // declaration order.
  testsupport::tempFolder tmp{"projectview-test"};
  const fs::path folder = tmp / "shop";
  // A deque's emplace_back never moves the elements already in it, so scopedEnv values stay where
  // they were built.
  std::deque<scopedEnv> envs;
  testsupport::fixedLook look;
  // The screen is built in SetUp, after HOME is set.
  std::unique_ptr<tui::projectModel> screen;
};

// Width 79 fails the guard on width and 80 × 23 fails it on height; both messages name the size
// the panel actually has.
TEST_F(ProjectView, SizeGuardAndFirstFrame) {
  resize(79, 30);
  EXPECT_THAT(lines()[0], StartsWith("This workspace needs 80 × 24."));
  EXPECT_THAT(lines()[1], HasSubstr("This panel is 79 × 30."));
  resize(80, 23);
  EXPECT_THAT(lines()[1], HasSubstr("This panel is 80 × 23."));
  // Width is set straight to zero, bypassing update, to reach the state before any size has
  // arrived; the view then shows only "reading…".
  screen->width = 0;
  EXPECT_EQ(screen->view(), "reading…");
}

// The header is one line drawn 119 columns wide on a 120-column terminal: the name on the left,
// the read time on the right.
TEST_F(ProjectView, HeaderPanelAndFooter) {
  auto all = lines();
  ASSERT_EQ(all.size(), 40u);
  EXPECT_THAT(all[0], StartsWith("Project  ·  Shop  "));
  EXPECT_THAT(all[0], EndsWith("  read " + base::clockTime(screen->readAt)));
  EXPECT_EQ(term::printedWidth(all[0]), 119);
  EXPECT_THAT(all[1], HasSubstr(" the project "));
  EXPECT_THAT(all[1], HasSubstr(" overview   git   facts   costs   settings   projects "));
  // Outside TUIOS the keys that need it are named in one muted note.
  const bool wasInside = tui::insidePaneManager;
  tui::insidePaneManager = true;
  EXPECT_EQ(lines()[39],
            "( ) tab, t tools, g lazygit, ↑↓ scroll, r refresh, R rebuild  ? keys  q quit");
  tui::insidePaneManager = false;
  EXPECT_EQ(lines()[39],
            "( ) tab, ↑↓ scroll, r refresh, needs TUIOS or tmux: enter t g R  ? keys  q quit");
  resize(80, 24);
  EXPECT_EQ(lines()[23],
            "( ) tab, ↑↓ scroll, r refresh, needs TUIOS or tmux: enter t g R  ? keys  q quit");
  tui::insidePaneManager = true;
  EXPECT_EQ(lines()[23],
            "( ) tab, t tools, g lazygit, ↑↓ scroll, r refresh, R rebuild  ? keys  q quit");
  tui::insidePaneManager = wasInside;
  resize(120, 40);

  // With no read time and no name, the header still spans 119 columns and ends in "reading…".
  screen->readAt = {};
  screen->project.Name.clear();
  all = lines();
  EXPECT_THAT(all[0], StartsWith("Project  ·  "));
  EXPECT_THAT(all[0], EndsWith("   reading…"));
  EXPECT_EQ(term::printedWidth(all[0]), 119);
  // Nothing read yet and the first load failed: not "reading…" for ever.
  screen->err = "the control plane returned 500";
  EXPECT_THAT(lines()[0], EndsWith("   last read failed"));
}

// Every case fits this rule: bar index = value × 7 / largest value, rounded down, over ▁▂▃▄▅▆▇█,
// with negative values drawn as ▁. For {3, 7, 6}, 3 × 7 / 7 = 3 gives ▄ and 6 × 7 / 7 = 6 gives ▇.
// No day, or only zero days, gives the message instead.
TEST_F(ProjectView, Sparkline) {
  struct sparkCase {
    std::vector<orvane::RunActivityDay> days;
    std::string shows;
  };
  const sparkCase cases[] = {
      {{}, "no runs in the last two weeks"},
      {{day(0), day(0), day(0)}, "no runs in the last two weeks"},
      {{day(0), day(5), day(10)}, "▁▄█"},
      {{day(1), day(100), day(-3)}, "▁█▁"},
      {{day(3), day(7), day(6)}, "▄█▇"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(tui::sparkline(c.days)), c.shows);

  // True colour makes paint emit escapes, so colours can be compared as strings.
  term::setColorDepth(term::ColorDepth::TrueColor);
  // The middle day has one failure, so its bar is painted Warning and the other two Success. The
  // bars are 9 × 7 / 10 = 6 (▇) and 4 × 7 / 10 = 2 (▃).
  const std::string bars = tui::sparkline({day(9), day(10, 1), day(4)});
  EXPECT_EQ(bars, tui::paint(tui::active.Success, "▇") + tui::paint(tui::active.Warning, "█") +
                      tui::paint(tui::active.Success, "▃"));
  // The no-runs message is drawn in the Muted colour.
  EXPECT_THAT(tui::sparkline({}), HasSubstr(colourOf(tui::active.Muted)));
}

// Agents, Tasks, Costs and Budgets are positional: active, running, paused, error; open, in
// progress, blocked, done; cents spent, budget cents, percent used.
TEST_F(ProjectView, Overview) {
  auto& d = screen->dash;
  d.Agents = {3, 1, 1, 0};
  d.Tasks = {12, 4, 2, 30};
  d.Costs = {20800, 50000, 41.6};
  d.PendingApprovals = 2;
  d.RunActivity = {{"2026-01-01", 2, 2, 0}, {"2026-01-02", 0, 0, 0}, {"2026-01-14", 4, 3, 1}};
  auto b = body();
  // Each heading plus its rule fills the 116-column body: "AGENTS" is 6 + 110, "MONEY, THIS MONTH"
  // is 17 + 99. The percent 41.6 shows as 42%, and the three days give ▄▁█ (2 of 4, 0, 4 of 4).
  // The date line spans the first and last day given.
  EXPECT_THAT(
      b, ElementsAre("", "AGENTS" + repeated("─", 110), "",
                     " 3 active   1 running   1 paused   0 error", "", "TASKS" + repeated("─", 111),
                     "", " 12 open   4 in progress   2 blocked   30 done", "",
                     "MONEY, THIS MONTH" + repeated("─", 99), "",
                     " 20800 cents spent   42% of 50000 cents", " 2 pending approvals", "",
                     "RUNS, LAST TWO WEEKS" + repeated("─", 96), "", " ▄▁█",
                     " 2026-01-01 → 2026-01-14   one bar per day, taller is more runs", "",
                     " read from Orvane's own dashboard, not counted here."));

  // No budget; budget troubles get their own line; no days, no date line.
  struct moneyCase {
    // Budgets are positional: incidents, paused agents, paused projects. Any nonzero field adds
    // the incidents line; with all three zero it is absent.
    orvane::DashboardCosts costs;
    orvane::DashboardBudgets budgets;
    std::string money;
    std::string incidents;  // empty: no such line
  };
  // A budget of zero shows "no company budget set" in place of a percent. 12.5 shows as 12% while
  // 41.6 showed as 42%, so the half case rounds down here.
  const moneyCase cases[] = {
      {{120, 0, 0}, {0, 0, 0}, " 120 cents spent   no company budget set", ""},
      {{0, 50000, 41.6}, {0, 0, 0}, " 0 cents spent   42% of 50000 cents", ""},
      {{0, 100, 12.5},
       {0, 0, 1},
       " 0 cents spent   12% of 100 cents",
       " 0 budget incidents   paused: 0 agent(s), 1 project(s)"},
      {{0, 100, 100},
       {2, 1, 0},
       " 0 cents spent   100% of 100 cents",
       " 2 budget incidents   paused: 1 agent(s), 0 project(s)"},
  };
  d.RunActivity.clear();
  for (const auto& c : cases) {
    d.Costs = c.costs;
    d.Budgets = c.budgets;
    b = body();
    EXPECT_THAT(b, Contains(c.money)) << c.money;
    // The incidents line, when there is one, sits directly under the pending-approvals line;
    // otherwise a blank line does.
    auto at = std::find(b.begin(), b.end(), " 2 pending approvals");
    ASSERT_NE(at, b.end());
    if (c.incidents.empty()) {
      EXPECT_EQ(*(at + 1), "") << c.money;
    } else {
      EXPECT_EQ(*(at + 1), c.incidents) << c.money;
    }
    // With RunActivity cleared, the message replaces the bars, and the date line is dropped.
    EXPECT_THAT(b, Contains(" no runs in the last two weeks"));
    EXPECT_THAT(b, Not(Contains(HasSubstr("one bar per day"))));
  }
}

// A folder that is not a repository gets git-init advice with its own path, the .gitignore advice,
// and a note to rebuild afterwards.
TEST_F(ProjectView, GitTabOfAFolderThatIsNoRepository) {
  screen->tab = tui::projectTab::git;
  auto b = body();
  const std::string folderName = folder.string();
  EXPECT_THAT(
      b, ElementsAre(" THIS FOLDER", " repository    no — this folder is not a git repository", "",
                     " worktrees     not set", "", " WHAT TO DO",
                     "  .orvane/ is not ignored: a commit would swallow every worktree.",
                     "  t  lazygit · select .gitignore · e to edit · add  .orvane/", "",
                     "  This folder is not a repository, so no task can have its own branch.",
                     "  cd " + folderName + " && git init -b main",
                     "  then commit something — in lazygit: t, then c", "",
                     "  Then run R rebuild so every pane is built against the new state.", "",
                     " WORKTREES, AS ORVANE SEES THEM", "  none yet — one is made when a task runs",
                     "", " read from git in this folder, and from Orvane's scan of each worktree"));

  term::setColorDepth(term::ColorDepth::TrueColor);
  const std::string view = screen->view();
  const std::string warned = colourOf(tui::active.Warning);
  // Each flagged text is looked up in its drawn line, taking the last line that holds it. The
  // Warning escape must sit directly before the text, so only the value is coloured, not the
  // label.
  for (const char* flagged : {"no — this folder", "not set"}) {
    std::string line;
    for (auto l : term::splitLines(view))
      if (plain(l).find(flagged) != std::string::npos) line = l;
    EXPECT_THAT(line, HasSubstr(warned + flagged)) << flagged;
  }
}

// The advice's command can be pasted as it is: the folder is one shell word,
// cleaned of what cannot be drawn first.
TEST_F(ProjectView, TheGitAdviceQuotesAFolderThatNeedsIt) {
  screen->tab = tui::projectTab::git;
  // A plain path stays bare. A space or "$(" puts the path in single quotes, and an apostrophe
  // becomes '\''. The clear-screen escape is dropped whole and the newline becomes a space, giving
  // "ab c".
  const std::pair<std::string, std::string> cases[] = {
      {"/home/op/shop", "  cd /home/op/shop && git init -b main"},
      {"/home/op/no git", "  cd '/home/op/no git' && git init -b main"},
      {"/home/op/it's", R"(  cd '/home/op/it'\''s' && git init -b main)"},
      {"/home/op/$(boom)", "  cd '/home/op/$(boom)' && git init -b main"},
      {"/home/op/a\x1b[2Jb\nc", "  cd '/home/op/ab c' && git init -b main"},
  };
  for (const auto& [name, want] : cases) {
    // The folder is changed on the screen directly; the advice is built from it each time the body
    // is drawn.
    screen->folder = name;
    EXPECT_THAT(body(), Contains(want)) << name;
  }
}

// A repository with commits, two remotes, changes and an ignore file. Remotes are joined by ", ",
// ignore entries by two spaces, and the policy by " · ".
TEST_F(ProjectView, GitTabOfARepository) {
  screen->tab = tui::projectTab::git;
  auto& g = screen->git;
  g.IsRepo = true;
  g.HasCommit = true;
  g.Branch = "main";
  g.Commits = 42;
  g.Remotes = {"origin", "backup"};
  g.Staged = 1;
  g.Unstaged = 2;
  g.Untracked = 3;
  g.HasIgnore = true;
  g.Ignore = {"build/", "/.orvane/"};
  screen->project.ExecutionWorkspacePolicy =
      orvane::WorkspacePolicy{true, "isolated_workspace", {"git_worktree", "main"}};
  // Worktrees are listed in the order given: busy first, as assigned. A dirty one shows counts and
  // its warning on an indented line; a merged clean one says "merged into base"; an empty branch
  // is drawn as "(no branch)".
  tui::worktreeRow clean{.Branch = "tsk-5", .Merged = true};
  tui::worktreeRow busy{.Branch = "tsk-9",
                        .Dirty = 4,
                        .Ahead = 2,
                        .Behind = 1,
                        .Warning = "uncommitted changes will be lost"};
  tui::worktreeRow unnamed{};
  screen->wts = {busy, clean, unnamed};
  auto b = body();
  EXPECT_THAT(
      b, ElementsAre(" THIS FOLDER", " repository    yes · branch main", " commits       42",
                     " remote        origin, backup",
                     " changed       1 staged · 2 unstaged · 3 untracked",
                     " .gitignore    build/  /.orvane/", "",
                     " worktrees     isolated_workspace · git_worktree · base main", "",
                     " WORKTREES, AS ORVANE SEES THEM", " tsk-9  4 changed · 2 ahead · 1 behind",
                     "   uncommitted changes will be lost", " tsk-5  clean · merged into base",
                     " (no branch)  clean", "",
                     " read from git in this folder, and from Orvane's scan of each worktree"));

  // A fresh repository: no commit and nothing ignored yet; long names cut.
  g.HasCommit = false;
  g.Commits = 0;
  g.Branch.clear();
  g.Remotes.clear();
  g.Ignore = {std::string(100, 'x')};
  screen->project.ExecutionWorkspacePolicy =
      orvane::WorkspacePolicy{false, "isolated_workspace", {"git_worktree", ""}};
  screen->wts = {tui::worktreeRow{.Branch = std::string(90, 'b')}};
  b = body();
  EXPECT_EQ(b[1], " repository    yes · branch (no branch yet)");
  EXPECT_EQ(b[2], " commits       0");
  EXPECT_EQ(b[3], "                 no commit, so nothing to cut a worktree from");
  EXPECT_EQ(b[4], " remote        none — not needed for worktrees");
  // Width 116: entries longer than 92 bytes keep 91 and "…".
  EXPECT_EQ(b[6], " .gitignore    " + std::string(91, 'x') + "…");
  // A policy whose first field is false reads "not set", even with a type and strategy filled in.
  EXPECT_EQ(b[8], " worktrees     not set");
  EXPECT_THAT(b, Contains("  This repository has no commit, so there is nothing to cut a worktree "
                          "from."));
  EXPECT_THAT(b, Contains("  t  lazygit · space to stage · c to commit"));
  EXPECT_THAT(b, Contains("  .orvane/ is not ignored: a commit would swallow every worktree."));
  EXPECT_THAT(b, Not(Contains(HasSubstr("git init"))));
  // Branches longer than 82 bytes keep 81 and "…".
  EXPECT_THAT(b, Contains(" " + std::string(81, 'b') + "…  clean"));

  // Exactly at the limit nothing is cut, and a cut never splits a character.
  g.Ignore = {std::string(92, 'y')};
  screen->wts = {tui::worktreeRow{.Branch = std::string(80, 'b') + "ééé"}};
  b = body();
  EXPECT_EQ(b[6], " .gitignore    " + std::string(92, 'y'));
  EXPECT_THAT(b, Contains(" " + std::string(80, 'b') + "…  clean"));
}

// Facts shows the project's name, id and status, the folder, and two config keys under their short
// labels. Agents follow under a counted heading; "running" is marked "·" and "idle" "✓".
TEST_F(ProjectView, Facts) {
  screen->tab = tui::projectTab::facts;
  screen->cfg = {{"machine.host", "box"}, {"session", "shop"}};
  screen->agents = {{"a1", "Builder", "running", 0, 0}, {"a2", "Scribe", "idle", 0, 0}};
  auto b = body();
  // Names are padded so the status starts at the same column: "Builder" plus 10 spaces and
  // "Scribe" plus 11. The heading is 6 + 107 columns plus " 2", which is 116.
  EXPECT_THAT(b, ElementsAre("", "project         Shop", "project id      p1",
                             "status          in_progress", "folder          " + folder.string(),
                             "machine         box", "session         shop", "",
                             "AGENTS" + repeated("─", 107) + " 2",
                             " · Builder" + std::string(10, ' ') + "running",
                             " ✓ Scribe" + std::string(11, ' ') + "idle"));
  // An empty project drops the project rows. Machine and session stay as bare labels, and the
  // folder still comes from the screen.
  screen->project = {};
  screen->cfg.clear();
  screen->agents.clear();
  b = body();
  EXPECT_THAT(b, ElementsAre("", "folder          " + folder.string(), "machine", "session", "",
                             "AGENTS" + repeated("─", 107) + " 0"));
}

// Bars are scaled to the largest cost at 24 columns. A cost of 1 still gets the "▏" sliver, and a
// cost of zero gets no bar. The total sums the cents and the runs.
TEST_F(ProjectView, CostBars) {
  screen->tab = tui::projectTab::costs;
  EXPECT_THAT(body(), ElementsAre("", "no recorded spend for recent tasks"));
  screen->costs = {{"TSK-3", "done", 100, 2}, {"TSK-2", "todo", 1, 1}, {"TSK-1", "backlog", 0, 0}};
  EXPECT_THAT(body(), ElementsAre("", "task       state       cents  runs  share of the largest",
                                  "TSK-3      done          100     2  " + repeated("█", 24),
                                  "TSK-2      todo            1     1  ▏",
                                  "TSK-1      backlog         0     0", "",
                                  "total, recent   101 cent(s) over 3 run(s)",
                                  "   costs come from Orvane; nothing is added up twice"));
  screen->costs = {{"TSK-2", "todo", 10, 1}, {"TSK-1", "done", 40, 1}};
  auto b = body();
  // 10 against a largest of 40 is 24 × 10 / 40 = 6 blocks, and the first row keeps the list's own
  // order, not a sorted one.
  EXPECT_EQ(b[2], "TSK-2      todo           10     1  " + repeated("█", 6));
  term::setColorDepth(term::ColorDepth::TrueColor);
  // The largest bar, 40, gets all 24 blocks, drawn in the Accent colour.
  EXPECT_THAT(screen->view(), HasSubstr(tui::paint(tui::active.Accent, repeated("█", 24))));
}

// Only the six known keys are shown, in a fixed order under their own labels: machine.folder as
// "folder", orvane.project as "orvane". The key "other" is not drawn, and the verify command is
// always a row.
TEST_F(ProjectView, Settings) {
  screen->tab = tui::projectTab::settings;
  screen->cfg = {{"session", "shop"},      {"machine.host", "box"}, {"machine.folder", "/srv/shop"},
                 {"orvane.project", "p1"}, {"watching", "TSK-3"},   {"other", "ignored"}};
  screen->agents = {{"a1", "Builder", "running", 5000, 1200}};
  auto b = body();
  EXPECT_THAT(
      b, ElementsAre("", "THIS PROJECT'S OWN FILE" + repeated("─", 90) + " 6",
                     "session         shop", "machine         box", "folder          /srv/shop",
                     "orvane          p1", "watching        TSK-3",
                     "verify command  none agreed: this would pass on an agent's word", "",
                     " .harness/harness.toml is the only thing this project keeps for itself.",
                     " Orvane owns tasks, blockers, comments, runs, cost and worktrees.", "",
                     "LIMITS HELD BY ORVANE" + repeated("─", 92) + " 1",
                     "Builder         running · monthly budget 5000 cents · spent 1200", "",
                     " change a budget in Orvane, not here: it is their fact, and a second",
                     " copy of it is how two screens start disagreeing."));
  // The heading counts the six keys whatever the file holds.
  screen->cfg.clear();
  screen->agents.clear();
  b = body();
  EXPECT_EQ(b[1], "THIS PROJECT'S OWN FILE" + repeated("─", 90) + " 6");
  EXPECT_EQ(b[2], "session");
  EXPECT_EQ(b[12], "LIMITS HELD BY ORVANE" + repeated("─", 92) + " 0");
}

// The note under the table depends on the environment. With no pane-manager variables it names
// TUIOS; inside the block, TMUX and TMUX_PANE make it name tmux.
TEST_F(ProjectView, ProjectsTab) {
  screen->tab = tui::projectTab::projects;
  auto b = body();
  EXPECT_THAT(
      b, ElementsAre("", " project                    machine      session        folder",
                     " none adopted yet: bin/office <folder> adds one", "",
                     " enter switches your TUIOS client to that project's session.",
                     " a session on another machine switches only when that machine is in your",
                     " ~/.config/tuios hosts table; otherwise attach to it by hand."));
  {
    // These two variables are held in this block only, so the registry part below is drawn without
    // them.
    testsupport::scopedEnv server("TMUX", "/tmp/tmux-0/default,1,0");
    testsupport::scopedEnv pane("TMUX_PANE", "%1");
    EXPECT_THAT(body(),
                ElementsAre("", " project                    machine      session        folder",
                            " none adopted yet: bin/office <folder> adds one", "",
                            " enter switches your tmux client to that project's session.",
                            " a session on another machine switches only in TUIOS; attach "
                            "to it by hand."));
  }

  // Three projects: web has a name, folder and session too long for their columns. Rows keep the
  // file's order.
  registry(
      "[projects.shop]\nname = \"Shop\"\nfolder = \"/srv/shop\"\nhost = \"box\"\nsession = "
      "\"shop\"\n"
      "[projects.web]\nname = \"A web shop with a name longer than the column\"\n"
      "folder = \"/srv/" +
      std::string(60, 'w') +
      "\"\nhost = \"far.lan\"\nsession = \"a-session-name-too-long\"\n"
      "[projects.api]\nname = \"API\"\nfolder = \"/srv/api\"\nhost = \"box.lan\"\nsession = "
      "\"api\"\n");
  // regAt 1 puts the cursor on the second row, marked "▸".
  screen->regAt = 1;
  b = body();
  // Nine lines: a blank, the column header, three rows, a blank and three note lines.
  ASSERT_EQ(b.size(), 9u);
  EXPECT_EQ(b[2],
            " Shop                       box          shop           /srv/shop  (this machine)");
  // Width 116: the folder keeps 56 columns, its last one "…".
  EXPECT_EQ(b[3], "▸A web shop with a name lo… far.lan      a-session-nam… /srv/" +
                      std::string(50, 'w') + "…");
  EXPECT_EQ(b[4],
            " API                        box.lan      api            /srv/api  (this machine)");
  EXPECT_EQ(b[5], "");

  // The row under the cursor fills the width in the selected colours.
  term::setColorDepth(term::ColorDepth::TrueColor);
  std::string selected;
  const std::string view = screen->view();
  for (auto l : term::splitLines(view))
    if (plain(l).find("▸A web") != std::string::npos) selected = l;
  // Rendering a marker character and keeping what comes before it yields the style's opening
  // escapes, whatever they are.
  const std::string style = tui::paletteSelectedStyle().render("X");
  EXPECT_THAT(selected, HasSubstr(style.substr(0, style.find('X')) + "▸A web"));
  // Its 112 columns padded to the body's 116 inside the colours.
  EXPECT_THAT(selected, HasSubstr("w…" + std::string(4, ' ') + std::string(term::sgrReset)));
}

// The offset never rests past either end: twenty "j" on a tab five lines
// longer than the panel show its last page, and one "k" then one line up.
TEST_F(ProjectView, ScrollStopsAtBothEnds) {
  // At 80 × 24 the body shows 20 lines. Twenty cost rows plus a blank, the header, a blank, the
  // total and the note make 25 lines, so the largest offset is 25 − 20 = 5.
  resize(80, 24);
  screen->tab = tui::projectTab::costs;
  const int shown = 20;
  ASSERT_EQ(screen->shownLines(), shown);
  for (int i = 0; i < shown; ++i) {
    screen->costs.push_back({fmt::format("TSK-{}", i), "todo", i, 1});
  }
  ASSERT_EQ(static_cast<int>(screen->bodyLines().size()), shown + 5);

  for (int i = 0; i < 20; ++i) screen->update(key("j"));
  EXPECT_EQ(screen->scroll.at, 5);
  auto b = body();
  EXPECT_THAT(b.front(), StartsWith("TSK-3 "));
  EXPECT_EQ(b.back(), "   costs come from Orvane; nothing is added up twice");
  screen->update(key("k"));
  EXPECT_EQ(screen->scroll.at, 4);
  EXPECT_THAT(body().front(), StartsWith("TSK-2 "));
  // Ten "up" from offset 4 stop at zero rather than going negative.
  for (int i = 0; i < 10; ++i) screen->update(key("up"));
  EXPECT_EQ(screen->scroll.at, 0);

  // A tab that fits moves nothing.
  screen->tab = tui::projectTab::facts;
  press(*screen, {"j", "j", "down"});
  EXPECT_EQ(screen->scroll.at, 0);
  EXPECT_EQ(body()[1], "project         Shop");

  // The drawing holds an offset the data no longer fills.
  screen->tab = tui::projectTab::costs;
  press(*screen, {"j", "j", "j"});
  // After three "j" the offset is 3. Seventeen rows give 22 lines and a largest offset of 2, and
  // drawing the body brings the stored offset down to 2.
  screen->costs.resize(17);
  EXPECT_THAT(body().front(), StartsWith("TSK-0 "));
  EXPECT_EQ(screen->scroll.at, 2);
}

TEST_F(ProjectView, Overlays) {
  registry(
      "[projects.web]\nname = \"Web\"\nfolder = \"/srv/web\"\nhost = \"far\"\nsession = "
      "\"web\"\n");
  // The confirm overlay names the entry under the cursor. With regAt still 0 and one entry, that
  // is web.
  screen->regs = tui::readRegistry();
  screen->confirmSwitch = true;
  auto all = lines();
  EXPECT_THAT(all, Contains(HasSubstr(" switch to web? ")));
  for (const char* pair : {"what happens    your TUIOS client moves to that session",
                           "session         web", "machine         far", "folder          /srv/web",
                           "y               switch", "esc or n        stay here"}) {
    EXPECT_THAT(all, Contains(HasSubstr(pair))) << pair;
  }
  // The overlay that takes the keys is the one drawn.
  screen->toolMenuOpen = true;
  EXPECT_THAT(lines(), Contains(HasSubstr("open a tool pane here")));
  screen->toolMenuOpen = false;
  // Without a row under the cursor there is nothing to switch to.
  screen->regAt = 3;
  all = lines();
  EXPECT_THAT(all, Contains(HasSubstr("that project is no longer in the list")));
  EXPECT_THAT(all, Not(Contains(HasSubstr("switch to web?"))));
  screen->confirmSwitch = false;
  // Help is drawn once confirmSwitch is off. Each binding that keys() returns must have its
  // description in the help view.
  screen->showHelp = true;
  all = lines();
  EXPECT_THAT(all, Contains(HasSubstr(" keys of the project screen ")));
  // Every row of the table is in the help.
  const std::string help = screen->view();
  for (const tui::binding& b : screen->keys()) {
    EXPECT_THAT(help, HasSubstr(std::string(b.what))) << b.what;
  }
}

}  // namespace
