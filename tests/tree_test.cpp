// The tree screen as a model: rows in, lines drawn, keys moving the cursor
// and handing tasks to the agent.
#include "tui/screens/tree.hpp"
#include "tui/ui/keymap.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "term/width.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/shop.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/view.hpp"
#include "tui/ui/messages.hpp"

namespace {

using Fixture = testsupport::standinFixture;
using testsupport::blocking;
using testsupport::screenLines;
using testsupport::shop;
using testsupport::taskID;
using testsupport::twentyTasks;

tui::Row treeRow(int n, std::string identifier, std::string status, std::string who) {
  tui::Row r;
  r.Issue.ID = taskID(n);
  r.Issue.Identifier = std::move(identifier);
  r.Issue.Status = std::move(status);
  r.Issue.Title = "title " + r.Issue.Identifier;
  r.Group = std::string(tui::groupOf(r.Issue.Status));
  r.Who = std::move(who);
  return r;
}

struct TreeScreen : testing::Test {
  tui::treeModel m{orvane::Client("http://127.0.0.1:9", "c", "k"), shop(), "agent-1"};
  void SetUp() override {
    std::vector<tui::Row> rows = {
        treeRow(1, "TSK-1", "todo", "Ada"), treeRow(2, "TSK-2", "backlog", ""),
        treeRow(3, "TSK-3", "in_progress", "person"), treeRow(4, "TSK-4", "blocked", "agent"),
        treeRow(5, "TSK-5", "done", "—")};
    rows[0].Issue.AssigneeAgent = "a1";
    rows[2].Issue.AssigneeUser = "operator";
    rows[3].Blocker = blocking(2, {"TSK-1 todo", "TSK-3 in_progress"});
    m.update(tui::rowsMsg{rows});
  }

  // Twelve "todo" rows and one "done": fifteen lines with the headings, more
  // than a 60 × 12 window's budget of nine.
  void showThirteenAt60x12() {
    std::vector<tui::Row> many;
    for (int n = 1; n <= 12; ++n)
      many.push_back(treeRow(n, fmt::format("TSK-{:02d}", n), "todo", "x"));
    many.push_back(treeRow(13, "TSK-13", "done", "x"));
    m.update(tui::rowsMsg{many});
    m.update(term::WindowSizeMsg{60, 12});
  }
};

TEST_F(TreeScreen, SizeGuardAndEmptyStates) {
  auto fresh = tui::newTreeModel(m.client, m.project, "x");
  EXPECT_TRUE(fresh->loading);
  EXPECT_EQ(fresh->view(), "loading…");
  fresh->update(term::WindowSizeMsg{55, 30});
  EXPECT_EQ(screenLines(*fresh)[0], "Window is too small." + std::string(35, ' '));
  fresh->update(term::WindowSizeMsg{60, 12});
  EXPECT_EQ(screenLines(*fresh),
            (std::vector<std::string>{"Shop  ·  task tree", "⠋ reading tasks from Orvane…",
                                      "↑↓ move, a assign to Builder, r refresh  ? keys  q quit"}));
  fresh->update(tui::rowsMsg{});
  EXPECT_EQ(screenLines(*fresh)[1], "no tasks in this project");
}

TEST_F(TreeScreen, DrawsGroupsRowsAndBlockers) {
  m.update(term::WindowSizeMsg{56, 12});
  m.update(term::KeyMsg{"down"});
  m.update(term::KeyMsg{"tab"});
  m.update(term::KeyMsg{"tab"});  // TSK-4
  EXPECT_EQ(screenLines(m),
            (std::vector<std::string>{
                "Shop  ·  task tree", "TODO  (2)", "  TSK-1    todo        Ada        title TSK-1",
                "  TSK-2    backlog     —          title TSK-2", "IN PROGRESS  (1)",
                "  TSK-3    in_progress person     title TSK-3", "BLOCKED  (1)",
                "▸ TSK-4    blocked     agent      title TSK-4  [TSK-1 t…", "DONE  (1)",
                "  TSK-5    done        —          title TSK-5",
                "↑↓ move, a assign to Builder, r refresh  ? keys  q quit"}));

  m.update(term::WindowSizeMsg{80, 12});
  m.update(tui::errMsg{"GET /api/x returned 500: boom"});
  auto lines = screenLines(m);
  EXPECT_EQ(lines[1], "error: GET /api/x returned 500: boom");
  EXPECT_EQ(lines[8],
            "▸ TSK-4    blocked     agent      title TSK-4  [TSK-1 todo, TSK-3 in_progress]");
}

TEST_F(TreeScreen, BudgetStopsDrawing) {
  showThirteenAt60x12();
  auto lines = screenLines(m);
  ASSERT_EQ(lines.size(), 1u + 9u + 1u);  // title, a budget of 9, footer
  EXPECT_EQ(lines[1], "TODO  (12)");
  EXPECT_TRUE(lines[9].starts_with("  TSK-08")) << lines[9];
  m.update(term::KeyMsg{"end"});
  EXPECT_EQ(m.cursor, 12);  // onto the last task, below the first page
}

// Fifteen lines in a budget of nine (TODO, TSK-01 to TSK-12, DONE, TSK-13):
// the list starts lower only as far as the chosen row needs.
TEST_F(TreeScreen, ChosenRowStaysInView) {
  showThirteenAt60x12();
  struct Step {
    std::string key;
    int times;
    std::string top;     // the first list line
    std::string chosen;  // the chosen row
    std::size_t at;      // its screen line
  };
  const Step steps[] = {
      {"end", 1, "  TSK-06", "▸ TSK-13", 9},
      {"up", 1, "  TSK-06", "▸ TSK-12", 7},  // in view: nothing moves
      {"up", 6, "▸ TSK-06", "▸ TSK-06", 1},
      {"up", 1, "▸ TSK-05", "▸ TSK-05", 1},
      {"home", 1, "TODO  (12)", "▸ TSK-01", 2},  // the heading comes back
      {"down", 8, "  TSK-01", "▸ TSK-09", 9},
      {"down", 3, "  TSK-04", "▸ TSK-12", 9},
      {"down", 1, "  TSK-06", "▸ TSK-13", 9},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key + " ×" + std::to_string(s.times));
    for (int i = 0; i < s.times; ++i) m.update(term::KeyMsg{s.key});
    auto lines = screenLines(m);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_TRUE(lines[1].starts_with(s.top)) << lines[1];
    ASSERT_LT(s.at, lines.size());
    EXPECT_TRUE(lines[s.at].starts_with(s.chosen)) << lines[s.at];
    EXPECT_TRUE(lines.back().starts_with("↑↓ move")) << lines.back();
  }

  // A failure line above the list leaves the list its budget.
  m.update(tui::errMsg{"boom"});
  auto lines = screenLines(m);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1], "error: boom");
  EXPECT_TRUE(lines[10].starts_with("▸ TSK-13")) << lines[10];
}

TEST_F(TreeScreen, KeysMoveTheCursorAndReloadsClampIt) {
  struct Step {
    std::string key;
    int cursor;
  };
  m.update(term::WindowSizeMsg{80, 24});
  const Step steps[] = {{"up", 0},   {"down", 1}, {"tab", 2},    {"end", 4},
                        {"down", 4}, {"tab", 4},  {"home", 0},   {"shift+tab", 0},
                        {"esc", 0},  {"x", 0},    {"j", 1},      {"G", 4},
                        {"k", 3},    {"g", 0},    {"pgdown", 4}, {"pgup", 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    EXPECT_FALSE(m.update(term::KeyMsg{s.key}));
    EXPECT_EQ(m.cursor, s.cursor);
  }
  m.update(term::KeyMsg{"end"});
  m.update(tui::rowsMsg{std::vector<tui::Row>(2)});
  EXPECT_EQ(m.cursor, 1);
  m.update(tui::rowsMsg{});
  EXPECT_EQ(m.cursor, 0);
  EXPECT_FALSE(m.update(term::KeyMsg{"a"}));  // no rows, nothing to assign

  for (const char* quitKey : {"q", "ctrl+c"}) {
    term::Cmd cmd = m.update(term::KeyMsg{quitKey});
    ASSERT_TRUE(cmd);
    EXPECT_TRUE(cmd().is<term::QuitMsg>());
  }
  m.loading = false;
  EXPECT_TRUE(m.update(term::KeyMsg{"r"}));
  EXPECT_TRUE(m.loading);
}

// "?" opens the help, drawn from the key table; any key closes it, and
// while it is open neither the keys nor the wheel reach the list.
TEST_F(TreeScreen, HelpListsTheTableAndTheWheelMovesTheCursor) {
  m.update(term::WindowSizeMsg{100, 40});
  EXPECT_FALSE(m.update(term::KeyMsg{"?"}));
  ASSERT_TRUE(m.showHelp);
  const std::string help = term::stripEscapes(m.view());
  EXPECT_NE(help.find("keys of the task tree"), std::string::npos);
  for (const auto& [keys, what] : tui::helpRows(m.keys()))
    EXPECT_NE(help.find(what.substr(0, 24)), std::string::npos) << what;

  auto wheel = [&](term::MouseButton b) {
    m.update(term::MouseMsg{5, 5, b, term::MouseAction::Press});
  };
  wheel(term::MouseButton::WheelDown);
  EXPECT_EQ(m.cursor, 0) << "the help is open";
  EXPECT_FALSE(m.update(term::KeyMsg{"q"})) << "q closes the help only";
  EXPECT_FALSE(m.showHelp);
  wheel(term::MouseButton::WheelDown);
  EXPECT_EQ(m.cursor, 3);
  wheel(term::MouseButton::WheelDown);
  EXPECT_EQ(m.cursor, 4);
  wheel(term::MouseButton::WheelUp);
  EXPECT_EQ(m.cursor, 1);

  // A pasted "q" is text, not the key.
  term::KeyMsg pasted{"q", term::KeyKind::Text};
  pasted.paste = true;
  EXPECT_FALSE(m.update(pasted));
}

// A click on a task's line chooses it; other buttons and lines do nothing.
TEST_F(TreeScreen, AClickChoosesTheTaskUnderIt) {
  m.update(term::WindowSizeMsg{80, 24});
  auto lines = screenLines(m);
  const auto y = static_cast<int>(testsupport::lineIndex(lines, "TSK-4"));
  ASSERT_LT(y, static_cast<int>(lines.size()));
  auto press = [&](int line, term::MouseButton b) {
    m.update(term::MouseMsg{10, line, b, term::MouseAction::Press});
  };
  press(y, term::MouseButton::Right);
  press(0, term::MouseButton::Left);
  EXPECT_EQ(m.cursor, 0);
  press(y, term::MouseButton::Left);
  EXPECT_EQ(m.cursor, 3);
}

// The tree's "r" reads every blocker diagnosis again, though nothing changed
// since the load whose memo it keeps.
TEST(TreeScreenReload, RReadsEveryDiagnosis) {
  Fixture f(twentyTasks());
  auto m = tui::newTreeModel(f.client, shop(), "a1");
  m->update(m->init()());
  ASSERT_TRUE(m->memo.has_value());
  auto diagnoses = [&] {
    std::int64_t n = 0;
    for (const auto& [path, count] : f.server.stats().requestsByPath)
      if (path.ends_with("/diagnostics/blockers")) n += count;
    return n;
  };
  EXPECT_EQ(diagnoses(), 20);
  testsupport::feedBack(*m, m->update(term::KeyMsg{"r"}));
  EXPECT_EQ(diagnoses(), 40);
}

TEST(TreeScreenAssign, HandsUnassignedTasksToTheAgent) {
  setenv("ORVANE_BOARD_KEY", "demo-board-key", 1);
  Fixture f(twentyTasks());
  auto m = tui::newTreeModel(f.client, shop(), "a1");
  term::Msg first = m->init()();
  ASSERT_TRUE(first.is<tui::rowsMsg>());
  m->update(first);
  EXPECT_FALSE(m->loading);

  // The cursor's task (TSK-13) has no agent; TSK-20 has one; TSK-18 is a person's.
  auto indexOf = [&](const std::string& identifier) {
    for (std::size_t i = 0; i < m->rows.size(); ++i) {
      if (m->rows[i].Issue.Identifier == identifier) return static_cast<int>(i);
    }
    return -1;
  };
  m->cursor = indexOf("TSK-20");
  EXPECT_FALSE(m->update(term::KeyMsg{"a"}));

  for (const char* identifier : {"TSK-13", "TSK-18"}) {
    SCOPED_TRACE(identifier);
    m->cursor = indexOf(identifier);
    term::Cmd assign = m->update(term::KeyMsg{"a"});
    ASSERT_TRUE(assign);
    EXPECT_FALSE(m->loading);
    term::Msg done = assign();
    ASSERT_TRUE(done.is<tui::rowsMsg>());
    m->update(done);
    EXPECT_EQ(m->rows[indexOf(identifier)].Who, "Ada");
  }

  unsetenv("ORVANE_BOARD_KEY");
  m->cursor = indexOf("TSK-11");
  term::Msg refused = m->update(term::KeyMsg{"a"})();
  ASSERT_TRUE(refused.is<tui::errMsg>());
  m->update(refused);
  EXPECT_EQ(*m->err, "refusing to write with the agent key: set ORVANE_BOARD_KEY");
}

}  // namespace
