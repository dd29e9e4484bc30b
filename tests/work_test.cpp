// The work screen as a model: messages in, state and commands out, with the
// loads run against an in-process stand-in on the loopback address and the
// sibling scripts replaced by a fake.
#include "tui/screens/work.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/shop.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/view.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/orvane/builtin.hpp"
#include "tui/tasks/description.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/theme.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::titledTask;

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::feedBack;
using testsupport::find;
using testsupport::key;
using testsupport::press;
using testsupport::quits;
using testsupport::readFile;
using testsupport::run;
using testsupport::screenLines;
using testsupport::writeFile;

standin::Run runOf(std::string id, std::string issue, std::string created, std::string log = "") {
  standin::Run r;
  r.id = std::move(id);
  r.agentId = std::string(orvane::builderAgentID);
  r.issueId = std::move(issue);
  r.status = "succeeded";
  r.invocationSource = "assignment";
  r.createdAt = created;
  r.finishedAt = created;
  r.log = std::move(log);
  return r;
}

class Work : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ::setenv("ORVANE_BOARD_KEY", "demo-board-key", 1);
    ::setenv("SIBLING_RECORD", (tmp / "record").c_str(), 1);

    standin::Company c;
    c.id = std::string(orvane::builtInCompanyID);
    c.userId = "u1";
    c.projects.push_back({"p1", "Demo", "demo", "in_progress", "TSK", nullptr});
    c.projects.push_back({"p2", "Other", "other", "in_progress", "OTH", nullptr});
    c.agents.push_back(
        {{"id", std::string(orvane::builderAgentID)}, {"name", "Builder"}, {"status", "idle"}});
    // The company's tasks interleave the two projects; the screen keeps p1's.
    c.tasks = {titledTask("t1", "TSK-1", "todo", "p1"), titledTask("o1", "OTH-1", "todo", "p2"),
               titledTask("t2", "TSK-2", "todo", "p1"), titledTask("t3", "TSK-3", "todo", "p1")};
    c.runs = {
        runOf("r1-older", "t1", "2026-01-05T10:00:00.000Z"),
        runOf("r1-newer", "t1", "2026-01-05T11:00:00.000Z",
              R"({"ts":"2026-01-05T11:00:01Z","stream":"stdout","chunk":"hello from the run\n"})"
              "\n"),
        runOf("r2", "t2", "2026-01-05T12:00:00.000Z")};
    stand = std::make_unique<testsupport::standinFixture>(std::move(c));

    folder = tmp / "project";
    writeFile(folder / ".harness" / "harness.toml",
              "session = \"demo\"\n\n[orvane]\nproject = \"p1\"\n");
    fs::create_directories(scripts);
  }

  void TearDown() override {
    work.reset();
    stand.reset();
  }

  // A work screen as start-up builds it, 120 × 40, its first load done.
  tui::workModel& open(std::string issue) {
    work = std::make_unique<tui::workModel>(stand->client, folder.string(), std::move(issue));
    work->scripts = scripts.string();
    work->update(term::WindowSizeMsg{120, 40});
    feedBack(*work, work->load());
    return *work;
  }

  // The fake sibling script under `name` in the program folder.
  void fake(const std::string& name) const {
    fs::create_symlink(fs::path(HARNESS_SOURCE_DIR) / "tests/fakes/sibling", scripts / name);
  }

  // The fake's recorded calls, once one mentions `word`.
  std::string recorded(const std::string& word) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < until) {
      text = readFile(tmp / "record");
      if (text.find(word) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

  testsupport::tempFolder tmp{"work-test"};
  fs::path folder;
  const fs::path scripts = tmp.path() / "bin";
  std::unique_ptr<testsupport::standinFixture> stand;
  std::unique_ptr<tui::workModel> work;
};

TEST_F(Work, FollowsTheWatchedTaskUntilOneIsChosenHere) {
  auto& w = open("");
  EXPECT_FALSE(w.explicitTask);
  EXPECT_EQ(w.err, "no task chosen: pick one on the Board, then press Enter");
  EXPECT_THAT(screenLines(w)[2],
              HasSubstr("error: no task chosen: pick one on the Board, then press Enter"));

  // The board records a task; the next load shows it, and the project's
  // tasks in the company's order, without the other project's.
  ASSERT_TRUE(tui::rememberTask(folder.string(), "TSK-2"));
  feedBack(w, w.load());
  EXPECT_FALSE(w.err.has_value());
  EXPECT_EQ(w.task.Identifier, "TSK-2");
  ASSERT_EQ(w.taskList.size(), 3u);
  EXPECT_EQ(w.taskList[1].Identifier, "TSK-2");
  EXPECT_THAT(screenLines(w)[0], HasSubstr("TSK-2  Title of TSK-2   task 2 of 3"));

  ASSERT_TRUE(tui::rememberTask(folder.string(), "TSK-3"));
  feedBack(w, w.load());
  EXPECT_EQ(w.task.Identifier, "TSK-3");
}

// Something in the project file's place is named where the watched task
// would be; only a missing file means nothing was chosen.
TEST_F(Work, AProjectFileThatCannotBeReadIsNamedNotTakenForNoChoice) {
  const fs::path file = folder / ".harness" / "harness.toml";
  const std::pair<std::string, std::function<void()>> cases[] = {
      {"is a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }},
      {"is a folder", [&] { fs::create_directories(file); }},
      {"is larger than 1 MiB", [&] { writeFile(file, std::string((1 << 20) + 1, '#')); }},
  };
  for (const auto& [is, place] : cases) {
    fs::remove_all(file);
    place();
    auto& w = open("");
    const std::string said = "the project file .harness/harness.toml " + is;
    EXPECT_EQ(w.err, said);
    EXPECT_THAT(screenLines(w)[2], HasSubstr("error: " + said));
    EXPECT_THAT(screenLines(w), Not(Contains(HasSubstr("no task chosen"))));
  }
  fs::remove_all(folder / ".harness");
  EXPECT_EQ(open("").err, "no task chosen: pick one on the Board, then press Enter");
}

TEST_F(Work, ANamedTaskStaysUntilTheOperatorStepsAndTheStepIsRecorded) {
  ASSERT_TRUE(tui::rememberTask(folder.string(), "TSK-3"));
  auto& w = open("TSK-1");
  EXPECT_TRUE(w.explicitTask);
  EXPECT_EQ(w.task.Identifier, "TSK-1");

  w.tab = tui::factsTab;
  w.runAt = 1;
  auto cmd = w.update(key("n"));
  EXPECT_EQ(w.task.Identifier, "TSK-2");
  EXPECT_EQ(w.issue, "t2");
  EXPECT_EQ(w.tab, tui::runsTab);
  EXPECT_EQ(w.runAt, 0);
  EXPECT_EQ(tui::watchedTask(folder.string()), "TSK-2");
  feedBack(w, cmd);
  EXPECT_EQ(w.task.Identifier, "TSK-2");
  EXPECT_EQ(w.logRunID, "r2");
}

TEST_F(Work, StepsThroughTheProjectsTasksWrappingAround) {
  struct stepCase {
    const char* shown;
    const char* key;
    const char* expect;
  };
  const stepCase cases[] = {{"TSK-1", "n", "TSK-2"},
                            {"TSK-3", "n", "TSK-1"},
                            {"TSK-1", "p", "TSK-3"},
                            {"TSK-2", "p", "TSK-1"},
                            // A task outside the list counts as standing on the first.
                            {"OTH-1", "n", "TSK-2"},
                            {"OTH-1", "p", "TSK-3"}};
  for (const auto& c : cases) {
    auto& w = open(c.shown);
    ASSERT_EQ(w.taskList.size(), 3u) << c.shown;
    w.update(key(c.key));
    EXPECT_EQ(w.task.Identifier, c.expect) << c.shown << " " << c.key;
  }

  // Nothing to step through: nothing happens.
  auto& w = open("TSK-1");
  w.taskList.clear();
  EXPECT_FALSE(w.update(key("n")));
  EXPECT_EQ(w.task.Identifier, "TSK-1");
}

TEST_F(Work, AnotherTaskStartsTheRunSelectionOverWithoutReadingItsLog) {
  auto& w = open("TSK-1");
  ASSERT_EQ(w.runs.size(), 2u);
  EXPECT_EQ(w.logRunID, "r1-newer");
  EXPECT_TRUE(w.logText.empty());

  w.update(key("j"));
  EXPECT_EQ(w.runAt, 1);
  // The same task again keeps the selection.
  feedBack(w, w.load());
  EXPECT_EQ(w.runAt, 1);

  tui::workMsg other;
  other.task.ID = "t9";
  other.task.Identifier = "TSK-9";
  other.runs.resize(2);
  other.runs[0].ID = "first";
  other.runs[1].ID = "second";
  EXPECT_FALSE(w.update(other));
  EXPECT_EQ(w.runAt, 0);
  EXPECT_EQ(w.logRunID, "first");
  EXPECT_TRUE(w.logText.empty());
}

TEST_F(Work, ALogHeldForOneTaskIsNotShownForTheNextChosen) {
  auto& w = open("TSK-1");
  feedBack(w, w.update(key("enter")));
  ASSERT_THAT(w.logText, HasSubstr("hello from the run"));
  // Stepping shows the next task at once; its load then starts the
  // selection over, so the log tab never shows TSK-1's log under TSK-2.
  feedBack(w, w.update(key("n")));
  EXPECT_EQ(w.task.Identifier, "TSK-2");
  EXPECT_EQ(w.logRunID, "r2");
  EXPECT_TRUE(w.logText.empty());
  EXPECT_TRUE(w.logEntries.empty());
}

TEST_F(Work, EnterOnARunOpensItsLogAtTheEnd) {
  auto& w = open("TSK-1");
  auto cmd = w.update(key("enter"));
  EXPECT_EQ(w.tab, tui::logTab);
  EXPECT_GT(w.scroll.at, 1000000);
  auto msgs = feedBack(w, cmd);
  auto* log = find<tui::runLogMsg>(msgs);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->runID, "r1-newer");
  ASSERT_EQ(w.logEntries.size(), 1u);
  EXPECT_EQ(w.logEntries[0].line, "hello from the run");
  EXPECT_THAT(screenLines(w)[3], HasSubstr("run r1-newer"));

  // Enter elsewhere, or with no runs, asks for nothing.
  EXPECT_FALSE(w.update(key("enter")));
  w.tab = tui::runsTab;
  w.runs.clear();
  EXPECT_FALSE(w.update(key("enter")));
}

// Keys while an overlay is open: each takes every key, in this order.
TEST_F(Work, OverlaysTakeTheKeys) {
  auto& w = open("TSK-1");

  // Help: any key closes it and does nothing else.
  w.update(key("?"));
  EXPECT_TRUE(w.showHelp);
  EXPECT_FALSE(w.update(key("n")));
  EXPECT_FALSE(w.showHelp);
  EXPECT_EQ(w.task.Identifier, "TSK-1");

  // The tool menu moves, stops at its ends, and closes.
  w.update(key("t"));
  EXPECT_TRUE(w.toolMenuOpen);
  press(w, {"k", "j", "j", "G"});
  EXPECT_EQ(w.toolAt, 8);
  EXPECT_FALSE(press(w, {"r", "n", "j"}));
  EXPECT_EQ(w.toolAt, 8);
  press(w, {"g"});
  EXPECT_EQ(w.toolAt, 0);
  press(w, {"esc"});
  EXPECT_FALSE(w.toolMenuOpen);
  w.update(key("t"));
  EXPECT_EQ(w.toolAt, 0);  // the cursor stays where it was
  press(w, {"t"});
  EXPECT_FALSE(w.toolMenuOpen);

  // The merge confirmation: only y, n, q, esc and ? count.
  w.update(key("m"));
  EXPECT_TRUE(w.confirm);
  EXPECT_FALSE(press(w, {"x", "j"}));
  EXPECT_TRUE(w.confirm);
  EXPECT_FALSE(w.showHelp);
  for (const char* close : {"n", "q", "esc", "?"}) {
    w.confirm = w.task;
    EXPECT_FALSE(w.update(key(close))) << close;
    EXPECT_FALSE(w.confirm) << close;
  }

  // Without an identifier there is nothing to merge.
  w.task.Identifier.clear();
  w.update(key("m"));
  EXPECT_FALSE(w.confirm);
}

TEST_F(Work, ThePickerChoosesATaskOfTheProject) {
  auto& w = open("TSK-1");
  feedBack(w, w.update(key("o")));
  ASSERT_TRUE(w.picking);
  ASSERT_EQ(w.pickList.size(), 3u);
  EXPECT_EQ(w.pickList[2].Identifier, "TSK-3");
  press(w, {"j", "j", "j", "j", "k"});
  EXPECT_EQ(w.pickAt, 1);
  EXPECT_FALSE(press(w, {"n", "r"}));
  EXPECT_TRUE(w.picking);
  EXPECT_EQ(w.task.Identifier, "TSK-1");

  w.tab = tui::factsTab;
  auto cmd = w.update(key("enter"));
  EXPECT_FALSE(w.picking);
  EXPECT_EQ(w.task.Identifier, "TSK-2");
  EXPECT_EQ(w.tab, tui::factsTab);  // only n and p go back to the runs tab
  EXPECT_EQ(tui::watchedTask(folder.string()), "TSK-2");
  feedBack(w, cmd);
  EXPECT_EQ(w.task.Identifier, "TSK-2");

  for (const char* close : {"o", "q", "esc", "?"}) {
    w.picking = true;
    w.update(key(close));
    EXPECT_FALSE(w.picking) << close;
  }

  // An empty picker: enter chooses nothing, j stays put.
  w.update(tui::pickTasksMsg{});
  ASSERT_TRUE(w.picking);
  w.update(key("j"));
  EXPECT_EQ(w.pickAt, 0);
  EXPECT_FALSE(w.update(key("enter")));
  EXPECT_FALSE(w.picking);
  EXPECT_EQ(w.task.Identifier, "TSK-2");
}

TEST_F(Work, WithoutAProjectFileNothingIsPickedOrRemembered) {
  auto& w = open("TSK-1");
  fs::remove_all(folder / ".harness");

  feedBack(w, w.update(key("o")));
  EXPECT_FALSE(w.picking);
  EXPECT_THAT(w.failed.text, HasSubstr("no .harness/harness.toml in "));

  w.tab = tui::factsTab;
  EXPECT_FALSE(w.update(key("n")));
  EXPECT_THAT(w.failed.text, HasSubstr("cannot remember the choice: "));
  EXPECT_EQ(w.task.Identifier, "TSK-1");
  EXPECT_EQ(w.tab, tui::factsTab);
  EXPECT_EQ(w.issue, "TSK-1");
}

TEST_F(Work, TabsAndScrolling) {
  auto& w = open("TSK-1");
  EXPECT_FALSE(w.update(key("(")));
  EXPECT_EQ(w.tab, tui::runsTab);
  for (const char* next : {")", "]", "l", "tab", ")", ")", ")"}) w.update(key(next));
  EXPECT_EQ(w.tab, tui::mergeTab);
  press(w, {"[", "h", "("});
  EXPECT_EQ(w.tab, tui::factsTab);

  // A long worktree text on the change tab: G shows the end, then one k one
  // line higher, and a tab change goes back to the top.
  w.tab = tui::changeTab;
  w.diffErr.clear();
  w.diff.clear();
  for (int i = 0; i < 100; ++i) w.diff += "line " + std::to_string(i) + "\n";
  w.update(key("G"));
  auto lines = screenLines(w);
  EXPECT_THAT(lines[lines.size() - 3], HasSubstr("line 99"));
  w.update(key("k"));
  lines = screenLines(w);
  EXPECT_THAT(lines[lines.size() - 3], HasSubstr("line 98"));
  w.update(key("g"));
  EXPECT_THAT(screenLines(w)[2], HasSubstr("line 0"));
  press(w, {"j", "j"});
  EXPECT_THAT(screenLines(w)[2], HasSubstr("line 2"));
  w.update(key(")"));
  EXPECT_EQ(w.scroll.at, 0);

  // On the runs tab j and k move the run cursor too, stopping at the ends.
  w.tab = tui::runsTab;
  press(w, {"j", "j", "j"});
  EXPECT_EQ(w.runAt, 1);
  press(w, {"k", "k"});
  EXPECT_EQ(w.runAt, 0);
}

TEST_F(Work, MergeReviewAndRebuildStartTheirScripts) {
  auto& w = open("TSK-1");
  // Missing scripts: the error, and the screen stays as it was.
  for (const char* keys : {"m y", "v", "R"}) {
    w.tab = tui::factsTab;
    term::Cmd cmd;
    for (auto k : base::fields(keys)) cmd = w.update(key(k));
    EXPECT_FALSE(cmd) << keys;
    EXPECT_THAT(w.failed.text, HasSubstr("next to the program")) << keys;
    EXPECT_EQ(w.tab, tui::factsTab) << keys;
  }

  fake("merge");
  fake("review");
  fake("board");
  w.update(key("m"));
  auto cmd = w.update(key("y"));
  EXPECT_FALSE(w.confirm);
  EXPECT_EQ(w.tab, tui::mergeTab);
  EXPECT_GT(w.scroll.at, 1000000);
  EXPECT_NE(find<tui::workMsg>(run(cmd)), nullptr);
  EXPECT_THAT(recorded("merge"), HasSubstr("merge\x1f" + folder.string()));

  cmd = w.update(key("v"));
  EXPECT_EQ(w.tab, tui::reviewTab);
  auto msgs = run(cmd);
  EXPECT_NE(find<tui::workMsg>(msgs), nullptr);
  EXPECT_NE(find<tui::workCommentsMsg>(msgs), nullptr);
  EXPECT_THAT(recorded("review"), HasSubstr("TSK-1\x1f--post\x1f"));

  EXPECT_TRUE(quits(w.update(key("R"))));
  EXPECT_THAT(recorded("--replace"), HasSubstr("board\x1f"));

  // Nothing to review without an identifier.
  w.task.Identifier.clear();
  w.tab = tui::factsTab;
  EXPECT_FALSE(w.update(key("v")));
  EXPECT_EQ(w.tab, tui::factsTab);
}

// The review tab's comments: read when it is entered, on ticks and reloads
// while it shows, and never twice at once.
TEST_F(Work, ReviewCommentsAreReadOneAtATime) {
  auto& w = open("TSK-1");
  EXPECT_EQ(find<tui::workCommentsMsg>(run(w.update(tui::tickMsg{}))), nullptr);
  w.loads.done();

  w.tab = tui::factsTab;
  auto entered = w.update(key(")"));
  ASSERT_EQ(w.tab, tui::reviewTab);
  EXPECT_THAT(screenLines(w), ::testing::Contains(HasSubstr(" reading…")));

  // While that read is out, neither a tick nor "r" starts another.
  auto tick = run(w.update(tui::tickMsg{}));
  EXPECT_EQ(find<tui::workCommentsMsg>(tick), nullptr);
  EXPECT_NE(find<term::TimerMsg>(tick), nullptr);
  auto again = run(w.update(key("r")));
  EXPECT_EQ(find<tui::workCommentsMsg>(again), nullptr);
  EXPECT_NE(find<tui::workMsg>(again), nullptr);

  auto got = run(entered);
  auto* comments = find<tui::workCommentsMsg>(got);
  ASSERT_NE(comments, nullptr);
  EXPECT_EQ(comments->taskID, "t1");
  w.update(got.front());
  EXPECT_THAT(screenLines(w),
              ::testing::Contains(HasSubstr("no review recorded for this task yet")));

  // Answered: the next tick reads them again, one more time only.
  auto next = run(w.update(tui::tickMsg{}));
  EXPECT_NE(find<tui::workCommentsMsg>(next), nullptr);
  EXPECT_EQ(find<tui::workCommentsMsg>(run(w.update(key("r")))), nullptr);
}

TEST_F(Work, CommentsForAnEarlierTaskAskForTheShownOnes) {
  auto& w = open("TSK-1");
  w.tab = tui::factsTab;
  ASSERT_NE(find<tui::workCommentsMsg>(run(w.update(key(")")))), nullptr);
  // TSK-2 is picked on the review tab while TSK-1's comments are read.
  w.pickList = w.taskList;
  w.picking = true;
  w.pickAt = 1;
  EXPECT_EQ(find<tui::workCommentsMsg>(run(w.update(key("enter")))), nullptr);
  ASSERT_EQ(w.task.ID, "t2");
  auto next = run(w.update(tui::workCommentsMsg{"t1", {}, std::nullopt}));
  auto* asked = find<tui::workCommentsMsg>(next);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->taskID, "t2");
}

// The log opens at its end even when the screen was drawn while it was on
// its way, when the tab held two lines.
TEST_F(Work, TheLogOpensAtItsEndAfterADrawingMeanwhile) {
  auto& w = open("TSK-1");
  w.update(term::WindowSizeMsg{120, 30});
  w.update(key("enter"));
  w.view();
  tui::runLogMsg log{"r1-newer", "raw", {}, std::nullopt};
  for (int i = 0; i < 40; ++i)
    log.entries.push_back({"10:00:00", "", "entry " + std::to_string(i)});
  w.update(log);
  auto lines = screenLines(w);
  EXPECT_THAT(lines[lines.size() - 3], HasSubstr("entry 39"));
}

TEST_F(Work, TicksReloadWhateverIsOpenButNeverPileUp) {
  auto& w = open("TSK-1");
  w.picking = true;
  w.confirm = w.task;
  auto msgs = run(w.update(tui::tickMsg{}));
  EXPECT_NE(find<tui::workMsg>(msgs), nullptr);
  EXPECT_NE(find<term::TimerMsg>(msgs), nullptr);
  EXPECT_NE(find<term::WindowSizeRequestMsg>(msgs), nullptr);

  // That load has not answered: the next tick only re-arms.
  msgs = run(w.update(tui::tickMsg{}));
  EXPECT_EQ(find<tui::workMsg>(msgs), nullptr);
  EXPECT_NE(find<term::TimerMsg>(msgs), nullptr);

  // A failed load keeps what was shown and says why; it counts as answered.
  tui::workMsg failed;
  failed.err = "control plane: connection refused";
  w.update(failed);
  EXPECT_EQ(w.task.Identifier, "TSK-1");
  EXPECT_EQ(w.err, "control plane: connection refused");
  EXPECT_NE(find<tui::workMsg>(run(w.update(tui::tickMsg{}))), nullptr);
}

TEST_F(Work, QuitsFromTheScreenButNotFromAnOverlay) {
  auto& w = open("TSK-1");
  EXPECT_TRUE(quits(w.update(key("q"))));
  EXPECT_TRUE(quits(w.update(key("ctrl+c"))));
  w.picking = true;
  EXPECT_FALSE(quits(w.update(key("q"))));
  EXPECT_FALSE(w.picking);
}

// With the control plane slow to answer, a chosen task's header shows at
// once, and until its own answers arrive no tab draws what was read for the
// task before it.
TEST_F(Work, NothingReadForTheLastTaskIsDrawnUnderTheNextOnesHeader) {
  auto& w = open("TSK-1");
  ASSERT_EQ(w.runs.size(), 2u);
  auto before = w.load();  // a reload made before the choice, answered after it

  auto chose = w.update(key("p"));
  ASSERT_EQ(w.task.Identifier, "TSK-3");
  for (int tab = 0; tab < static_cast<int>(tui::workTabs.size()); ++tab) {
    w.tab = tab;
    auto lines = screenLines(w);
    EXPECT_THAT(lines[0], HasSubstr("TSK-3")) << tab;
    EXPECT_THAT(lines[2], HasSubstr(" reading…")) << tab;
    for (const std::string& line : lines) {
      EXPECT_THAT(line, Not(HasSubstr("succeeded"))) << tab;
      EXPECT_THAT(line, Not(HasSubstr("cent(s)"))) << tab;
      EXPECT_THAT(line, Not(HasSubstr("r1-newer"))) << tab;
    }
  }
  w.tab = tui::runsTab;
  EXPECT_FALSE(w.update(key("enter"))) << "no run of TSK-1 opens under TSK-3";
  EXPECT_EQ(w.tab, tui::runsTab);

  // The answer for TSK-1 that was already on its way changes nothing.
  feedBack(w, before);
  EXPECT_EQ(w.task.Identifier, "TSK-3");
  EXPECT_THAT(screenLines(w)[2], HasSubstr(" reading…"));

  feedBack(w, chose);
  EXPECT_THAT(screenLines(w), Contains(HasSubstr("this task has never run")));
  EXPECT_TRUE(w.runs.empty());
}

TEST_F(Work, ATaskThatDoesNotExistSaysSoOnEveryTab) {
  auto& w = open("TSK-999");
  EXPECT_THAT(screenLines(w)[0], HasSubstr("TSK-999  not found"));
  EXPECT_THAT(screenLines(w)[0], HasSubstr("last read failed"));
  for (int tab = 0; tab < static_cast<int>(tui::workTabs.size()); ++tab) {
    w.tab = tab;
    auto lines = screenLines(w);
    EXPECT_THAT(lines[2], HasSubstr("error: GET /api/issues/TSK-999 returned 404")) << tab;
    for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("cent(s)"))) << tab;
  }
}

// A failed merge, review or tool pane is shown in the footer of every tab and
// stays through reloads until the operator's next key.
TEST_F(Work, AnActionsFailureStaysInViewUntilTheNextKey) {
  testsupport::scopedEnv noSession("TUIOS_SESSION", std::nullopt);
  testsupport::scopedEnv noPane("TUIOS_PANE_ID", std::nullopt);
  testsupport::scopedEnv noTmux("TMUX", std::nullopt);
  testsupport::scopedEnv noTmuxPane("TMUX_PANE", std::nullopt);
  struct actionCase {
    const char* keys;
    const char* says;
  };
  const actionCase actions[] = {
      {"m y", "error: no bin/merge next to the program"},
      {"v", "error: no bin/review next to the program"},
      {"t enter", "error: this is not running inside a TUIOS pane or a tmux session"}};
  auto& w = open("TSK-1");
  const std::string failureColour = testsupport::colourOf(tui::active.Error);
  for (const auto& action : actions) {
    for (int tab = 0; tab < static_cast<int>(tui::workTabs.size()); ++tab) {
      w.tab = tab;
      for (auto k : base::fields(action.keys)) w.update(key(k));
      for (int reload = 0; reload < 3; ++reload) {
        w.loads.done();
        feedBack(w, w.update(tui::tickMsg{}));
        auto lines = screenLines(w);
        EXPECT_THAT(lines.back(), ::testing::StartsWith(action.says))
            << action.keys << " on tab " << tab << " after " << reload << " reloads";
      }
      EXPECT_THAT(testsupport::rawLineWith(w.view(), action.says), HasSubstr(failureColour));
      EXPECT_EQ(w.tab, tab);
      w.update(key("x"));
      EXPECT_THAT(screenLines(w).back(), HasSubstr("n p task")) << action.keys << " " << tab;
    }
  }
}

// With no check agreed and no ocr, the confirmation says that nothing
// verifies the change, and "y" tells the merge it goes ahead on the
// operator's word; with a check it is a plain merge.
TEST_F(Work, AMergeWithNothingToVerifyItIsConfirmedAsSuch) {
  if (base::lookPath("ocr")) GTEST_SKIP() << "ocr is installed here";
  auto& w = open("TSK-1");
  fake("merge");
  w.task.Description = "No check agreed.";
  w.update(key("m"));
  EXPECT_TRUE(w.confirmUnchecked);
  EXPECT_THAT(screenLines(w), Contains(HasSubstr("nothing verifies it: no check agreed, no ocr")));
  feedBack(w, w.update(key("y")));
  EXPECT_THAT(recorded("merge"), HasSubstr("\x1f--without-check\x1fTSK-1\x1f"));

  fs::remove(tmp / "record");
  w.task.Description = tui::buildDescription("Do it.", "make test", "");
  w.update(key("m"));
  EXPECT_FALSE(w.confirmUnchecked);
  EXPECT_THAT(screenLines(w), Contains(HasSubstr("project check: make test")));
  feedBack(w, w.update(key("y")));
  std::string calls = recorded("merge");
  EXPECT_THAT(calls, HasSubstr("\x1fTSK-1\x1f"));
  EXPECT_THAT(calls, Not(HasSubstr("--without-check")));
}

TEST_F(Work, TheMergeConfirmationKeepsTheTaskItWasOpenedFor) {
  ASSERT_TRUE(tui::rememberTask(folder.string(), "TSK-1"));
  auto& w = open("");
  ASSERT_EQ(w.task.Identifier, "TSK-1");
  w.update(key("m"));
  // The board chooses TSK-2 while the question is open.
  ASSERT_TRUE(tui::rememberTask(folder.string(), "TSK-2"));
  feedBack(w, w.load());
  ASSERT_EQ(w.task.Identifier, "TSK-2");
  EXPECT_THAT(screenLines(w), Contains(HasSubstr("merge TSK-1 into main?")));

  fake("merge");
  feedBack(w, w.update(key("y")));
  std::string calls = recorded("merge");
  EXPECT_THAT(calls, HasSubstr("TSK-1\x1f"));
  EXPECT_THAT(calls, Not(HasSubstr("TSK-2")));
}

// The log tab says it is reading, says why a read failed, and follows a
// running run's log on each reload without losing the operator's place.
TEST_F(Work, TheLogTabTellsTheTruth) {
  auto& w = open("TSK-1");
  auto read = press(w, {")", ")", ")", ")"});
  ASSERT_EQ(w.tab, tui::logTab);
  EXPECT_THAT(screenLines(w)[3], HasSubstr(" reading…"));
  feedBack(w, read);
  EXPECT_THAT(screenLines(w)[3], HasSubstr("run r1-newer"));

  // A failed read shows its error, not "no output recorded".
  press(w, {"(", "(", "(", "(", "j"});
  stand->server.setFaults({{"/api/heartbeat-runs/r1-older/log", standin::FaultKind::status500}});
  feedBack(w, w.update(key("enter")));
  auto lines = screenLines(w);
  EXPECT_THAT(lines[3], HasSubstr("error: "));
  EXPECT_THAT(lines[3], HasSubstr("500"));
  for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("no output recorded")));
  stand->server.setFaults({});

  // A running run's log is read again on each tick while it is shown.
  w.runs[1].Status = "running";
  auto entries = [](int n) {
    tui::runLogMsg log{"r1-older", "raw", {}, std::nullopt};
    for (int i = 0; i < n; ++i)
      log.entries.push_back({"10:00:00", "", "entry " + std::to_string(i)});
    return log;
  };
  auto lastShown = [&w] {
    auto shown = screenLines(w);
    return shown[shown.size() - 3];
  };
  w.update(entries(100));
  ASSERT_THAT(lastShown(), HasSubstr("entry 99"));
  w.loads.done();
  EXPECT_NE(find<tui::runLogMsg>(run(w.update(tui::tickMsg{}))), nullptr);
  // At the end, the end is followed.
  w.update(entries(110));
  EXPECT_THAT(lastShown(), HasSubstr("entry 109"));
  // Scrolled up, the place is kept.
  press(w, {"k", "k", "k"});
  w.view();
  const int at = w.scroll.at;
  w.loads.done();
  run(w.update(tui::tickMsg{}));
  w.update(entries(120));
  EXPECT_EQ(w.scroll.at, at);
  EXPECT_THAT(lastShown(), HasSubstr("entry 106"));
  // A run that has finished is not read again.
  w.runs[1].Status = "succeeded";
  w.loads.done();
  EXPECT_EQ(find<tui::runLogMsg>(run(w.update(tui::tickMsg{}))), nullptr);
}

}  // namespace
