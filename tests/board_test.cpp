// The board as a model: messages in, state and commands out, with the
// commands run against an in-process stand-in on the loopback address.
#include "tui/screens/board.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "term/width.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/shop.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/view.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/orvane/builtin.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::titledTask;

using term::KeyKind;
using term::KeyMsg;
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
using testsupport::settle;
using testsupport::writeFile;

class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp / "home");
    ::setenv("HOME", (tmp / "home").c_str(), 1);
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ::setenv("ORVANE_BOARD_KEY", "demo-board-key", 1);
    for (const char* name : {"TUIOS_SESSION", "TUIOS_PANE_ID", "TMUX", "TMUX_PANE"}) {
      ::unsetenv(name);
    }

    standin::Company c;
    c.id = std::string(orvane::builtInCompanyID);
    c.userId = "u1";
    c.projects.push_back({"p1", "Demo", "demo", "in_progress", "TSK", nullptr});
    c.agents.push_back(
        {{"id", std::string(orvane::builderAgentID)}, {"name", "Builder"}, {"status", "idle"}});
    auto t1 = titledTask("t1", "TSK-1", "todo");
    auto t2 = titledTask("t2", "TSK-2", "in_progress");
    t2.assigneeAgentId = orvane::builderAgentID;
    auto t3 = titledTask("t3", "TSK-3", "blocked");
    t3.blockedBy = {"t4"};
    auto t4 = titledTask("t4", "TSK-4", "done");
    auto t5 = titledTask("t5", "TSK-5", "in_review");
    t5.assigneeUserId = "u1";
    auto t6 = titledTask("t6", "TSK-6", "blocked");
    t6.blockedBy = {"t1"};
    c.tasks = {t1, t2, t3, t4, t5, t6};
    stand = std::make_unique<testsupport::standinFixture>(std::move(c));
    ::setenv("ORVANE_API_URL", stand->server.baseURL().c_str(), 1);

    project.ID = "p1";
    project.Name = "Demo";
    folder = tmp / "project";
    writeFile(folder / ".harness" / "harness.toml", "session = \"demo\"\n");
    fs::create_directories(tmp / "scripts");

    board = std::make_unique<tui::boardModel>(stand->client, project, folder.string());
    board->scripts = (tmp / "scripts").string();
    board->update(term::WindowSizeMsg{120, 40});
    auto rows = tui::loadRows(stand->client, project);
    ASSERT_TRUE(rows.has_value());
    // Visible order: TSK-1 (todo), TSK-2 (in progress), TSK-3, TSK-6 (blocked),
    // TSK-5 (in review), TSK-4 (done).
    loaded = *rows;
    ASSERT_EQ(loaded.size(), 6u);
    // The first task's detail is read and handed back, as the loop would.
    feedBack(*board, board->update(tui::rowsMsg{loaded}));
  }

  // The board's copy of the client keeps connections too: it goes before
  // the stand-in.
  void TearDown() override {
    board.reset();
    stand.reset();
  }

  // Moves the cursor to the row of `identifier`.
  void choose(std::string_view identifier) {
    auto shown = board->visible();
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (shown[i]->Issue.Identifier == identifier) board->cursor = static_cast<int>(i);
    ASSERT_EQ(board->selectedTask()->Issue.Identifier, identifier);
  }

  // The fake tuios first on PATH, this pane in workspace 1 and a workspace
  // "Reply" numbered 2; returns the file that records its calls.
  fs::path fakeTuios() {
    static const std::string path = std::string(HARNESS_SOURCE_DIR "/tests/fakes:") +
                                    (std::getenv("PATH") ? std::getenv("PATH") : "");
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("TUIOS_SESSION", "demo", 1);
    ::setenv("TUIOS_PANE_ID", "w1", 1);
    writeFile(tmp / "windows.json", R"({"windows":[{"window_id":"w1","workspace":1}]})");
    writeFile(tmp / "workspaces.json",
              R"({"workspaces":[{"workspace":1,"name":"Board","window_count":1},)"
              R"({"workspace":2,"name":"Reply","window_count":1}]})");
    ::setenv("TUIOS_FAKE_WINDOWS", (tmp / "windows.json").c_str(), 1);
    ::setenv("TUIOS_FAKE_WORKSPACES", (tmp / "workspaces.json").c_str(), 1);
    ::setenv("TUIOS_FAKE_RECORD", (tmp / "tuios.calls").c_str(), 1);
    return tmp / "tuios.calls";
  }

  const standin::Task& stored(const std::string& id) {
    snapshot = stand->server.store().snapshot();
    for (const auto& t : snapshot.tasks)
      if (t.id == id) return t;
    throw std::runtime_error("no task " + id);
  }

  testsupport::tempFolder tmp{"board_test"};
  fs::path folder;
  std::unique_ptr<testsupport::standinFixture> stand;
  orvane::Project project;
  std::unique_ptr<tui::boardModel> board;
  std::vector<tui::Row> loaded;
  standin::Company snapshot;
};

TEST_F(Board, InitLoadsTicksAndAsksForTheSize) {
  tui::boardModel fresh(stand->client, project, folder.string());
  EXPECT_TRUE(fresh.loading);
  auto msgs = run(fresh.init());
  ASSERT_NE(find<tui::rowsMsg>(msgs), nullptr);
  EXPECT_EQ(find<tui::rowsMsg>(msgs)->rows.size(), 6u);
  ASSERT_NE(find<term::TimerMsg>(msgs), nullptr);
  EXPECT_EQ(find<term::TimerMsg>(msgs)->after, std::chrono::milliseconds(5000));
  EXPECT_NE(find<term::WindowSizeRequestMsg>(msgs), nullptr);
}

TEST_F(Board, LoadResultsAndTheTick) {
  EXPECT_FALSE(board->loading);
  EXPECT_NE(board->readAt, base::Time{});
  board->update(tui::errMsg{"boom"});
  EXPECT_EQ(board->err, "boom");
  EXPECT_EQ(board->rows.size(), 6u) << "a failed load keeps the rows";

  // A tick loads and re-arms without touching `loading`.
  board->loading = false;
  auto msgs = run(board->update(tui::tickMsg{std::chrono::system_clock::now()}));
  EXPECT_FALSE(board->loading);
  ASSERT_NE(find<tui::rowsMsg>(msgs), nullptr);
  ASSERT_NE(find<term::TimerMsg>(msgs), nullptr);
  EXPECT_EQ(find<term::TimerMsg>(msgs)->after, std::chrono::milliseconds(5000));

  board->update(*find<tui::rowsMsg>(msgs));
  EXPECT_FALSE(board->err.has_value()) << "a good load clears the failure";
}

// A control plane that does not answer must not collect one hung load per
// tick: while a load of the list is out, a tick only re-arms.
TEST_F(Board, TicksStartNoLoadWhileOneIsOut) {
  auto tick = [&] { return run(board->update(tui::tickMsg{std::chrono::system_clock::now()})); };
  term::Cmd first = board->update(key("r"));  // out until its answer is handed back
  auto msgs = tick();
  EXPECT_EQ(find<tui::rowsMsg>(msgs), nullptr);
  EXPECT_NE(find<term::TimerMsg>(msgs), nullptr) << "the rhythm goes on";

  term::Cmd second = board->update(key("r"));
  EXPECT_NE(find<tui::rowsMsg>(run(second)), nullptr) << "the operator's r always loads";
  feedBack(*board, first);
  EXPECT_EQ(find<tui::rowsMsg>(tick()), nullptr) << "one load is still out";
  board->update(tui::errMsg{"GET /api/companies/x/issues: timed out"});
  EXPECT_NE(find<tui::rowsMsg>(tick()), nullptr) << "a failed load counts as answered";
}

// What the stand-in was asked for between two of its counts, by path.
std::map<std::string, std::int64_t> requestsBetween(const standin::Stats& before,
                                                    const standin::Stats& after) {
  std::map<std::string, std::int64_t> out;
  for (const auto& [path, count] : after.requestsByPath) {
    auto was = before.requestsByPath.find(path);
    std::int64_t n = count - (was == before.requestsByPath.end() ? 0 : was->second);
    if (n > 0) out[path] = n;
  }
  return out;
}

std::int64_t diagnosesIn(const std::map<std::string, std::int64_t>& sent) {
  std::int64_t n = 0;
  for (const auto& [path, count] : sent)
    if (path.ends_with("/diagnostics/blockers")) n += count;
  return n;
}

// Left alone, the board asks for nothing but the task and agents lists on
// each reload. A change made through the control plane shows on the next
// reload with its diagnosis; "r" and a memo five minutes old read every
// diagnosis again.
TEST_F(Board, IdleReloadsReadOnlyTheTwoLists) {
  using namespace std::chrono_literals;
  base::Time now = std::chrono::system_clock::now();
  // Runs `cmd` as the loop would, and says what it asked the stand-in for.
  auto sentBy = [&](const term::Cmd& cmd) {
    const auto before = stand->server.stats();
    feedBack(*board, cmd);
    return requestsBetween(before, stand->server.stats());
  };
  auto tick = [&](std::chrono::seconds after) {
    now += after;
    return sentBy(board->update(tui::tickMsg{now}));
  };
  const std::string lists = "/api/companies/" + std::string(orvane::builtInCompanyID);

  EXPECT_EQ(diagnosesIn(tick(5s)), 6) << "the rows the board was handed came with no memo";
  for (int i = 0; i < 6; ++i) {  // half a minute
    SCOPED_TRACE(i);
    EXPECT_EQ(tick(5s), (std::map<std::string, std::int64_t>{{lists + "/agents", 1},
                                                             {lists + "/issues", 1}}));
  }

  ASSERT_TRUE(stand->client.SetBlockers("t1", {"t2"}).has_value());
  EXPECT_EQ(diagnosesIn(tick(5s)), 6);
  ASSERT_NE(testsupport::lineIndex(screenLines(*board), "waits on TSK-2"),
            screenLines(*board).size())
      << board->view();
  EXPECT_EQ(diagnosesIn(tick(5s)), 0);

  EXPECT_EQ(diagnosesIn(sentBy(board->update(key("r")))), 6) << "the operator's r reads them all";
  EXPECT_EQ(diagnosesIn(tick(5s)), 0);
  EXPECT_EQ(diagnosesIn(tick(5min)), 6) << "at most five minutes between full reads";
  EXPECT_EQ(diagnosesIn(tick(5s)), 0);
}

// Moving through tasks whose detail does not come holds one worker: the
// moves made meanwhile are folded into one read of the newest choice.
TEST_F(Board, OneDetailReadAtATime) {
  term::Cmd first = board->update(key("j"));
  ASSERT_TRUE(first);
  const std::string firstID = board->selectedID();
  EXPECT_FALSE(board->update(key("j"))) << "the first read is still out";
  EXPECT_FALSE(board->update(key("j")));
  const std::string newest = board->selectedID();
  ASSERT_NE(newest, firstID);

  auto answered = run(first);
  auto next = board->update(*find<tui::boardDetailMsg>(answered));
  EXPECT_EQ(board->detailID, firstID);
  auto msgs = run(next);
  ASSERT_NE(find<tui::boardDetailMsg>(msgs), nullptr) << "the newest choice is read next";
  EXPECT_EQ(find<tui::boardDetailMsg>(msgs)->issueID, newest);
  EXPECT_FALSE(board->update(*find<tui::boardDetailMsg>(msgs))) << "nothing more is waiting";
  EXPECT_EQ(board->detailID, newest);
}

TEST_F(Board, ModesTakeKeysInOrder) {
  // Text typed into the filter is text, even "q".
  board->update(key("/"));
  ASSERT_TRUE(board->typing);
  for (const char* k : {"q", "ctrl+c", "up", "j"}) EXPECT_FALSE(quits(board->update(key(k)))) << k;
  EXPECT_EQ(board->filter, "qj");
  board->update(key(" "));
  EXPECT_EQ(board->filter, "qj ");

  // Tool menu and confirmation: "q" only closes them.
  board->typing = false;
  board->update(key("t"));
  ASSERT_TRUE(board->toolMenuOpen);
  EXPECT_FALSE(quits(board->update(key("q"))));
  EXPECT_FALSE(board->toolMenuOpen);

  board->filter.clear();
  board->update(key("c"));
  ASSERT_TRUE(board->confirmCancel);
  EXPECT_FALSE(quits(board->update(key("q"))));
  EXPECT_FALSE(board->confirmCancel);

  // The confirmation comes before the tool menu, the menu before the help.
  board->confirmCancel = orvane::Issue{};
  board->toolMenuOpen = board->showHelp = true;
  board->update(key("esc"));
  EXPECT_FALSE(board->confirmCancel);
  EXPECT_TRUE(board->toolMenuOpen);
  board->update(key("esc"));
  EXPECT_FALSE(board->toolMenuOpen);
  EXPECT_TRUE(board->showHelp);
  // Any key closes the help and does nothing more.
  EXPECT_FALSE(quits(board->update(key("q"))));
  EXPECT_FALSE(board->showHelp);
  EXPECT_EQ(board->cursor, 0);

  EXPECT_TRUE(quits(board->update(key("q"))));
  EXPECT_TRUE(quits(board->update(key("ctrl+c"))));
}

TEST_F(Board, FilterEntryEditsByKindOfKey) {
  board->update(key("/"));
  board->update(KeyMsg{"é", KeyKind::Text});
  board->update(KeyMsg{"TSK", KeyKind::Text, true});
  EXPECT_EQ(board->filter, "éTSK");
  board->update(KeyMsg{"\n\x1b[2J\t", KeyKind::Text, true});
  EXPECT_EQ(board->filter, "éTSK[2J") << "no control characters from a paste";
  board->filter = "éTSK";
  press(*board, {"backspace", "backspace", "backspace"});
  EXPECT_EQ(board->filter, "é");
  board->update(key("backspace"));
  EXPECT_EQ(board->filter, "") << "one code point, not one byte";
  board->update(key("backspace"));
  EXPECT_EQ(board->filter, "");

  board->update(KeyMsg{"tsk-5", KeyKind::Text});
  board->update(key("enter"));
  EXPECT_FALSE(board->typing);
  EXPECT_EQ(board->filter, "tsk-5") << "enter keeps the filter";
  ASSERT_EQ(board->visible().size(), 1u);

  board->update(key("/"));
  board->update(key("esc"));
  EXPECT_FALSE(board->typing);
  EXPECT_EQ(board->filter, "");
}

TEST_F(Board, VisibleMatchesIdentifierTitleOrWhoInUnicodeLowerCase) {
  board->rows[0].Issue.Title = "ÉCOLE rewrite";
  struct Case {
    std::string filter;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {"TSK-1", "TSK-2", "TSK-3", "TSK-6", "TSK-5", "TSK-4"}},
      {"école", {"TSK-1"}},
      {"BUILDER", {"TSK-2"}},  // who
      {"tsk-", {"TSK-1", "TSK-2", "TSK-3", "TSK-6", "TSK-5", "TSK-4"}},
      {"of tsk-4", {"TSK-4"}},
      {"nothing like it", {}},
  };
  for (const auto& c : cases) {
    board->filter = c.filter;
    std::vector<std::string> got;
    for (const auto* r : board->visible()) got.push_back(r->Issue.Identifier);
    EXPECT_EQ(got, c.want) << c.filter;
  }
}

TEST_F(Board, CursorStopsAtBothEndsWithoutARequest) {
  // The detail read a move asks for, answered and handed back; null for none.
  std::vector<term::Msg> msgs;
  auto move = [&](const char* k) {
    msgs = feedBack(*board, board->update(key(k)));
    return find<tui::boardDetailMsg>(msgs);
  };
  EXPECT_FALSE(move("up")) << "no request above the first row";
  EXPECT_EQ(board->cursor, 0);

  ASSERT_TRUE(move("j"));
  EXPECT_EQ(board->cursor, 1);
  EXPECT_EQ(move("k")->issueID, "t1");
  ASSERT_TRUE(move("j"));
  EXPECT_EQ(find<tui::boardDetailMsg>(msgs)->issueID, "t2");

  for (int i = 0; i < 4; ++i) EXPECT_TRUE(move("down"));
  EXPECT_EQ(board->cursor, 5);
  EXPECT_FALSE(move("down")) << "no request below the last row";
  EXPECT_FALSE(move("j"));
  EXPECT_EQ(board->cursor, 5);

  ASSERT_TRUE(move("k"));
  EXPECT_EQ(board->cursor, 4);
  EXPECT_EQ(find<tui::boardDetailMsg>(msgs)->issueID, "t5");
}

// The list keys every list answers; "g" is lazygit here, so only "G",
// Home and End jump.
TEST_F(Board, PageAndEndKeysMoveTheCursor) {
  struct Step {
    const char* key;
    int cursor;
  };
  const Step steps[] = {{"end", 5},    {"home", 0}, {"G", 5}, {"pgup", 0},
                        {"pgdown", 5}, {"g", 5},    {"x", 5}, {"home", 0}};
  for (const Step& s : steps) {
    board->update(key(s.key));
    EXPECT_EQ(board->cursor, s.cursor) << s.key;
  }
  // A key no table holds does nothing at all.
  EXPECT_FALSE(board->update(key("x")));
  EXPECT_FALSE(board->update(key("f5")));
}

TEST_F(Board, DetailIsAppliedAsItArrives) {
  tui::boardDetailMsg detail{"t2",
                             {orvane::Run{.ID = "r1", .Status = "succeeded"}},
                             orvane::Cost{.CostCents = 12, .RunCount = 1},
                             {orvane::Activity{.Action = "made"}},
                             std::nullopt};
  board->update(detail);
  EXPECT_EQ(board->detailID, "t2");
  EXPECT_EQ(board->runs.size(), 1u);
  EXPECT_EQ(board->cost.CostCents, 12);

  // A failed detail replaces the held one with nothing and keeps the failure.
  board->update(tui::boardDetailMsg{"t3", {}, {}, {}, "gone"});
  EXPECT_EQ(board->detailID, "t3");
  EXPECT_TRUE(board->runs.empty());
  EXPECT_EQ(board->cost.RunCount, 0);
  EXPECT_EQ(board->err, "gone");

  // An empty id answers at once with an empty detail.
  auto msgs = run(board->loadDetail(""));
  ASSERT_NE(find<tui::boardDetailMsg>(msgs), nullptr);
  EXPECT_EQ(find<tui::boardDetailMsg>(msgs)->issueID, "");

  // A task the control plane does not know gives its id and the error only.
  msgs = run(board->loadDetail("nope"));
  ASSERT_NE(find<tui::boardDetailMsg>(msgs), nullptr);
  EXPECT_EQ(find<tui::boardDetailMsg>(msgs)->issueID, "nope");
  EXPECT_TRUE(find<tui::boardDetailMsg>(msgs)->err.has_value());
}

TEST_F(Board, ReloadThatMovesAnotherTaskUnderTheCursorLoadsItsDetail) {
  board->cursor = 1;
  board->update(tui::boardDetailMsg{"t2", {}, {}, {}, std::nullopt});
  EXPECT_FALSE(board->update(tui::rowsMsg{loaded})) << "same task under the cursor: no request";

  // A new task sorts in front, so index 1 now holds TSK-1.
  auto moved = loaded;
  tui::Row first = moved[0];
  first.Issue.ID = "t0";
  first.Issue.Identifier = "TSK-0";
  moved.insert(moved.begin(), first);
  auto msgs = run(board->update(tui::rowsMsg{moved}));
  EXPECT_EQ(board->cursor, 1);
  ASSERT_NE(find<tui::boardDetailMsg>(msgs), nullptr);
  EXPECT_EQ(find<tui::boardDetailMsg>(msgs)->issueID, "t1");
  board->update(*find<tui::boardDetailMsg>(msgs));

  // Fewer rows than the cursor: it moves to the last one.
  board->cursor = 5;
  msgs = run(board->update(tui::rowsMsg{{loaded[0], loaded[1]}}));
  EXPECT_EQ(board->cursor, 1);
  EXPECT_EQ(find<tui::boardDetailMsg>(msgs)->issueID, "t2");

  // No rows at all: cursor 0, nothing chosen, nothing asked.
  EXPECT_FALSE(board->update(tui::rowsMsg{}));
  EXPECT_EQ(board->cursor, 0);
  EXPECT_EQ(board->selectedID(), "");
}

TEST_F(Board, FilterMatchingFewerRowsThanTheCursor) {
  choose("TSK-4");  // index 5
  board->filter = "tsk-2";
  EXPECT_EQ(board->selectedID(), "") << "the cursor is not moved by the filter";
  for (const char* k : {"enter", "a", "c"}) EXPECT_FALSE(board->update(key(k))) << k;
  EXPECT_FALSE(board->confirmCancel);
  EXPECT_TRUE(board->notice.empty());

  // The next reload puts the cursor on the last visible row and loads it.
  auto msgs = run(board->update(tui::rowsMsg{loaded}));
  EXPECT_EQ(board->cursor, 0);
  ASSERT_NE(find<tui::boardDetailMsg>(msgs), nullptr);
  EXPECT_EQ(find<tui::boardDetailMsg>(msgs)->issueID, "t2");
}

TEST_F(Board, EmptyProjectChoosesNothing) {
  board->update(tui::rowsMsg{});
  for (const char* k : {"enter", "a", "u", "c", "j", "k"}) EXPECT_FALSE(board->update(key(k))) << k;
  EXPECT_FALSE(board->confirmCancel);
  EXPECT_TRUE(board->notice.empty());
  EXPECT_EQ(board->cursor, 0);
}

TEST_F(Board, AssignOnlyATaskWithoutAnAgent) {
  choose("TSK-2");
  EXPECT_FALSE(board->update(key("a"))) << "already held by an agent";

  choose("TSK-1");
  auto msgs = run(board->update(key("a")));
  ASSERT_NE(find<tui::rowsMsg>(msgs), nullptr) << "a successful write reloads";
  EXPECT_EQ(stored("t1").assigneeAgentId, orvane::builderAgentID);
}

TEST_F(Board, UnblockOnlyATaskWhoseBlockersAreDone) {
  for (const char* id : {"TSK-1", "TSK-6", "TSK-4"}) {
    choose(id);
    EXPECT_FALSE(board->update(key("u"))) << id;
  }
  choose("TSK-3");
  auto msgs = run(board->update(key("u")));
  ASSERT_NE(find<tui::rowsMsg>(msgs), nullptr);
  EXPECT_EQ(stored("t3").status, "todo");
  bool commented = std::any_of(snapshot.comments.begin(), snapshot.comments.end(), [](auto& c) {
    return c.issueId == "t3" && c.body == "Unblocked: its blocker finished.";
  });
  EXPECT_TRUE(commented);
}

TEST_F(Board, CancelAsksFirstAndSendsTheComment) {
  choose("TSK-1");
  EXPECT_FALSE(board->update(key("c")));
  ASSERT_TRUE(board->confirmCancel);
  EXPECT_FALSE(board->update(key("x"))) << "other keys are ignored";
  EXPECT_TRUE(board->confirmCancel);
  auto msgs = run(board->update(key("y")));
  EXPECT_FALSE(board->confirmCancel);
  ASSERT_NE(find<tui::rowsMsg>(msgs), nullptr);
  EXPECT_EQ(stored("t1").status, "cancelled");
  bool commented = std::any_of(snapshot.comments.begin(), snapshot.comments.end(), [](auto& c) {
    return c.issueId == "t1" && c.body == "Cancelled from the board.";
  });
  EXPECT_TRUE(commented);

  // The confirmation names the task chosen when "c" was pressed, and "y"
  // cancels that one, even when a reload has left another task (or none)
  // under the cursor meanwhile.
  choose("TSK-2");
  board->update(key("c"));
  board->update(tui::rowsMsg{});
  EXPECT_THAT(screenLines(*board), Contains(HasSubstr("cancel TSK-2  ")));
  settle(*board, board->update(key("y")));
  EXPECT_FALSE(board->confirmCancel);
  EXPECT_EQ(stored("t2").status, "cancelled");
}

TEST_F(Board, FailedWriteReportsAndDoesNotReload) {
  ::unsetenv("ORVANE_BOARD_KEY");
  choose("TSK-1");
  board->update(key("c"));
  auto msgs = run(board->update(key("y")));
  EXPECT_EQ(find<tui::rowsMsg>(msgs), nullptr);
  auto* refused = find<tui::actionFailedMsg>(msgs);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->action, "cancel");
  EXPECT_EQ(refused->err, orvane::writeRefusal);
  EXPECT_EQ(stored("t1").status, "todo");

  // The refusal stays in the footer through reloads, until the next key.
  board->update(*refused);
  const std::string shown = "error: " + std::string(orvane::writeRefusal);
  for (int reload = 0; reload < 3; ++reload) {
    feedBack(*board, board->reload());
    EXPECT_EQ(screenLines(*board).back(), shown) << reload;
  }
  EXPECT_FALSE(board->err.has_value()) << "the reloads themselves went well";
  board->update(key("j"));
  EXPECT_NE(screenLines(*board).back(), shown);
}

TEST_F(Board, EnterRemembersTheTask) {
  auto calls = fakeTuios();
  choose("TSK-5");
  EXPECT_FALSE(board->update(key("enter")));
  EXPECT_EQ(tui::watchedTask(folder.string()), "TSK-5");
  EXPECT_EQ(board->notice, "showing TSK-5 in every workspace");
  EXPECT_FALSE(board->err.has_value());
  EXPECT_FALSE(fs::exists(calls)) << "focus 0 does not switch workspace";

  board->update(key("esc"));
  EXPECT_EQ(board->notice, "");

  // From the needs panel it also brings the "Reply" workspace into view.
  board->focus = 2;
  choose("TSK-3");
  board->update(key("enter"));
  EXPECT_EQ(tui::watchedTask(folder.string()), "TSK-3");
  EXPECT_EQ(board->notice, "showing TSK-3 in every workspace");
  EXPECT_FALSE(board->err.has_value()) << *board->err;
  EXPECT_NE(readFile(calls).find("select-workspace\x1f"
                                 "2\x1f-s\x1f"
                                 "demo\x1f\n"),
            std::string::npos)
      << readFile(calls);

  // A layout without that workspace: remembered and noticed, the failure kept.
  writeFile(tmp / "workspaces.json",
            R"({"workspaces":[{"workspace":1,"name":"Board","window_count":1}]})");
  board->notice.clear();
  board->update(key("enter"));
  EXPECT_EQ(board->notice, "showing TSK-3 in every workspace");
  EXPECT_EQ(board->failed.text, "no workspace called \"Reply\"");
}

TEST_F(Board, FailedRememberGivesNoNoticeAndNoSwitch) {
  auto calls = fakeTuios();
  board->folder = (tmp / "elsewhere").string();
  fs::create_directories(board->folder);
  board->focus = 2;
  board->update(key("enter"));
  EXPECT_EQ(board->notice, "");
  EXPECT_THAT(board->failed.text, HasSubstr("cannot remember the choice"));
  EXPECT_FALSE(fs::exists(fs::path(board->folder) / ".harness"));
  EXPECT_FALSE(fs::exists(calls)) << "no switch after a failed remember";
}

TEST_F(Board, FocusAndNeedsTabs) {
  // The needs tabs move only while that panel has focus.
  board->update(key("l"));
  EXPECT_EQ(board->needsTab, 0);
  press(*board, {"tab", "tab"});
  EXPECT_EQ(board->focus, 2);
  board->update(key(")"));
  EXPECT_EQ(board->needsTab, 1);
  board->update(key("]"));
  EXPECT_EQ(board->needsTab, 1);
  board->update(key("["));
  EXPECT_EQ(board->needsTab, 0);
  board->update(key("tab"));
  EXPECT_EQ(board->focus, 0);
  board->update(key("shift+tab"));
  EXPECT_EQ(board->focus, 2);
}

TEST_F(Board, ToolMenuKeepsItsCursor) {
  board->update(key("t"));
  board->update(key("k"));
  EXPECT_EQ(board->toolAt, 0);
  board->update(key("G"));
  EXPECT_EQ(board->toolAt, 8);
  board->update(key("down"));
  EXPECT_EQ(board->toolAt, 8);
  press(*board, {"g", "j", "j", "t"});
  EXPECT_FALSE(board->toolMenuOpen);
  board->update(key("t"));
  EXPECT_EQ(board->toolAt, 2) << "kept while closed";

  // Outside TUIOS the tool cannot open: the menu closes and the board says so.
  board->update(key("enter"));
  EXPECT_FALSE(board->toolMenuOpen);
  EXPECT_EQ(board->failed.text, "this is not running inside a TUIOS pane or a tmux session");

  board->update(key("g"));
  EXPECT_EQ(board->failed.text, "this is not running inside a TUIOS pane or a tmux session");
}

TEST_F(Board, RebuildQuitsOnlyWhenItStarted) {
  EXPECT_FALSE(quits(board->update(key("R"))));
  EXPECT_THAT(board->failed.text, HasSubstr("no bin/board next to the program"));

  // A script that cannot lay out the panes says why within its first
  // second: the board stays and shows its words.
  fs::path script = tmp / "scripts" / "board";
  writeFile(script,
            "#!/bin/sh\necho 'board: this is not running inside a TUIOS pane' >&2\nexit 1\n");
  fs::permissions(script, fs::perms::owner_all);
  auto msgs = feedBack(*board, board->update(key("R")));
  EXPECT_EQ(find<term::QuitMsg>(msgs), nullptr);
  EXPECT_EQ(board->failed.text, "board: this is not running inside a TUIOS pane");
  EXPECT_EQ(screenLines(*board).back(), "error: board: this is not running inside a TUIOS pane");

  writeFile(script, "#!/bin/sh\nexit 0\n");
  EXPECT_TRUE(quits(board->update(key("R"))));
}

TEST_F(Board, ReadAgainLoadsRowsAndDetail) {
  choose("TSK-2");
  auto msgs = run(board->update(key("r")));
  EXPECT_TRUE(board->loading);
  ASSERT_NE(find<tui::rowsMsg>(msgs), nullptr);
  ASSERT_NE(find<tui::boardDetailMsg>(msgs), nullptr);
  EXPECT_EQ(find<tui::boardDetailMsg>(msgs)->issueID, "t2");
}

// After a quick "j" the summary shows nothing of the task chosen before;
// the new task's own detail replaces "reading…" when it arrives.
TEST_F(Board, AQuickMoveReadsBeforeShowingRunsAndCost) {
  auto summary = [&] {
    std::vector<std::string> out;
    for (auto& l : board->summaryLines(60)) out.push_back(term::stripEscapes(l));
    return out;
  };
  board->update(tui::boardDetailMsg{"t1",
                                    {orvane::Run{.Status = "succeeded", .Source = "timer"}},
                                    orvane::Cost{.CostCents = 40, .RunCount = 3},
                                    {orvane::Activity{.Action = "checked-twice"}},
                                    std::nullopt});
  EXPECT_EQ(summary().back(), " cost 40 cent(s) over 3 run(s), 0 tokens out");

  auto load = board->update(key("j"));
  auto got = summary();
  EXPECT_EQ(got.front(), "TSK-2  Title of TSK-2");
  // The mark beside it turns while the read is out.
  EXPECT_EQ(got.back(), " ⠋ reading…");
  EXPECT_THAT(testing::PrintToString(got), Not(HasSubstr("succeeded")));
  board->needsTab = 1;
  EXPECT_THAT(term::stripEscapes(board->view()), Not(HasSubstr("checked-twice")));

  testsupport::feedBack(*board, load);
  EXPECT_EQ(board->detailID, "t2");
  EXPECT_EQ(summary().back(), " never run");
  EXPECT_THAT(term::stripEscapes(board->view()), HasSubstr("nothing recorded for this task yet"));
}

// The footer says what is being typed, and after a failure what failed.
TEST_F(Board, FilterAndFailureTakeTheFooter) {
  auto footer = [&] { return term::stripEscapes(board->footerLine()); };
  board->update(key("/"));
  EXPECT_EQ(footer(), "/▌");
  board->update(KeyMsg{"tsk-5", KeyKind::Text});
  EXPECT_EQ(footer(), "/tsk-5▌");
  board->update(key("enter"));
  EXPECT_THAT(footer(), HasSubstr("↑↓ move")) << "the hints are back";
  auto lines = testsupport::screenLines(*board);
  EXPECT_THAT(lines[1], HasSubstr("╭─ tasks · filter: tsk-5 ─"));
  press(*board, {"/", "esc"});
  EXPECT_EQ(board->filter, "");
  lines = testsupport::screenLines(*board);
  EXPECT_THAT(lines[1], HasSubstr("╭─ tasks ─"));

  // A refused assignment: the footer says why; no read failed.
  ::unsetenv("ORVANE_BOARD_KEY");
  choose("TSK-1");
  testsupport::feedBack(*board, board->update(key("a")));
  EXPECT_EQ(footer(), "error: " + std::string(orvane::writeRefusal));
  EXPECT_THAT(term::stripEscapes(board->headerLine()), Not(HasSubstr("last read failed")));
  board->update(key("/"));
  EXPECT_EQ(footer(), "/▌") << "typing wins over the failure";
}

TEST_F(Board, PastedLettersAreNotBoardKeys) {
  EXPECT_FALSE(quits(board->update(KeyMsg{"q", KeyKind::Text, true})));
  EXPECT_FALSE(board->update(KeyMsg{"c", KeyKind::Text, true}));
  EXPECT_FALSE(board->confirmCancel);
}

}  // namespace

// A title written with escape sequences and line breaks is drawn as plain
// text on one line: it can neither reach the terminal nor break a panel.
TEST_F(Board, TitlesAreDrawnAsPlainText) {
  auto made = stand->client.CreateTask(
      {.Title = "Evil\x1b[2J\x1b]0;owned\x07 title\nsecond line\x7f", .ProjectID = "p1"});
  ASSERT_TRUE(made.has_value());
  testsupport::feedBack(*board, board->reload());
  choose(made->Identifier);

  std::string view = board->view();
  EXPECT_THAT(view, Not(HasSubstr("\x1b[2J")));
  EXPECT_THAT(view, Not(HasSubstr("owned")));
  EXPECT_THAT(view, Not(HasSubstr("\x07")));
  EXPECT_THAT(term::stripEscapes(view), HasSubstr("Evil title second line"));
}
