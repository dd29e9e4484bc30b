// What the board draws, read with escape sequences stripped unless the
// colour is the point.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "term/width.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/view.hpp"
#include "tui/base/text.hpp"
#include "tui/screens/board.hpp"
#include "tui/tasks/description.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/theme.hpp"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using testsupport::key;
using testsupport::plain;
using testsupport::screenLines;
using tui::Row;

// Code point offsets of every occurrence of `needle` in `line`.
std::vector<std::size_t> columnsOf(const std::string& line, std::string_view needle) {
  // Offsets are counted in code points, not bytes, because the box characters are several bytes
  // each in UTF-8. For example, in "╭─x" the "x" sits at byte 6 but code point 2. The search
  // restarts one byte after each hit, so overlapping occurrences are all found.
  std::vector<std::size_t> out;
  for (std::size_t at = line.find(needle); at != std::string::npos; at = line.find(needle, at + 1))
    out.push_back(base::codePointCount(std::string_view(line).substr(0, at)));
  return out;
}

// Builds a board row whose title is derived from its identifier ("Title of TSK-3"), so expected
// lines can be written from the identifier alone. "Builder" is the default worker shown in the
// row.
Row row(std::string id, std::string identifier, std::string status, std::string who = "Builder") {
  Row r;
  r.Issue.ID = std::move(id);
  r.Issue.Identifier = std::move(identifier);
  r.Issue.Title = "Title of " + r.Issue.Identifier;
  r.Issue.Status = std::move(status);
  // The group is derived with the board's own groupOf, so the row falls under the heading its
  // status implies; a row whose group disagreed with its status would be drawn under the wrong
  // heading.
  r.Group = std::string(tui::groupOf(r.Issue.Status));
  r.Who = std::move(who);
  return r;
}

// A blocker diagnosis as the tests feed it: the unresolved count, whether every blocker is done,
// and one "identifier state" string per blocker. BlockerNotes shows how each combination is
// rendered.
orvane::BlockerInfo blocker(std::int64_t unresolved, bool allDone,
                            std::vector<std::string> identities) {
  orvane::BlockerInfo b;
  b.UnresolvedCount = unresolved;
  b.AllBlockersDone = allDone;
  b.BlockingIdentities = std::move(identities);
  return b;
}

class BoardView : public ::testing::Test {
 protected:
  // HOME points at a temporary folder, so any path the board derives from HOME lands in the test's
  // own folder.
  void SetUp() override {
    // The client is never asked anything here; it still points at the
    // loopback address only.
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("ORVANE_API_URL", "http://127.0.0.1:9", 1);
    orvane::Project project;
    project.ID = "p1";
    project.Name = "Demo";
    // The board starts with loading off and a read time set. Without the read time, the needs
    // panel shows " reading…" instead of its list (see the last test).
    board = std::make_unique<tui::boardModel>(orvane::Client("http://127.0.0.1:9", "c1", "token"),
                                              project, "/nowhere");
    board->loading = false;
    board->readAt = std::chrono::system_clock::now();
    // The row order fixes the indices the tests rely on: index 2 is TSK-3, blocked with every
    // blocker done, so it is "[ready]". Index 3 is TSK-5, which is in_review and also held by user
    // u1, so the needs panel lists it twice. TSK-1's worker "—" is drawn as "unassigned".
    board->rows = {row("t1", "TSK-1", "todo", "—"), row("t2", "TSK-2", "in_progress"),
                   row("t3", "TSK-3", "blocked"), row("t5", "TSK-5", "in_review", "person"),
                   row("t4", "TSK-4", "done")};
    board->rows[2].Blocker = blocker(0, true, {"TSK-4 done"});
    board->rows[3].Issue.AssigneeUser = "u1";
    // The board draws nothing useful until it has a size; a size of zero draws only "reading…"
    // (see SizeGuard).
    resize(120, 40);
  }
  // The size goes through update, the same path a real resize takes, so the layout is recomputed
  // as in the running program.
  void resize(int w, int h) { board->update(term::WindowSizeMsg{w, h}); }

  testsupport::tempFolder home{"boardview_home"};
  testsupport::fixedLook look;
  std::unique_ptr<tui::boardModel> board;
};

// The guard applies when either side is below 80 × 24: 79 columns or 23 rows is guarded, and
// exactly 80 × 24 draws the board.
TEST_F(BoardView, SizeGuard) {
  struct Case {
    int w, h;
    bool guarded;
  };
  for (auto c : {Case{79, 40, true}, Case{120, 23, true}, Case{80, 24, false}}) {
    resize(c.w, c.h);
    auto v = plain(board->view());
    if (c.guarded) {
      auto got = screenLines(v);
      // The guard message still fills exactly the window's height, one line per row.
      ASSERT_EQ(got.size(), static_cast<std::size_t>(c.h));
      EXPECT_EQ(got[0].rfind("This workspace needs 80 × 24.", 0), 0u) << got[0];
      EXPECT_EQ(got[1].rfind(fmt::format("This panel is {} × {}.", c.w, c.h), 0), 0u) << got[1];
      EXPECT_EQ(got[3].rfind("Make it larger, or use Tab and zoom.", 0), 0u) << got[3];
      EXPECT_EQ(v.find("Board"), std::string::npos);
    } else {
      EXPECT_EQ(v.find("This workspace needs"), std::string::npos);
      EXPECT_EQ(v.rfind("Board", 0), 0u);
    }
  }
  resize(0, 0);
  EXPECT_EQ(board->view(), "reading…");
}

// The three-panel layout starts at exactly 140 columns. At 139 the board keeps two columns of
// panels: row 0 is the header, row 1 the top borders, and rows 38 and 39 the bottom border and the
// footer.
TEST_F(BoardView, ThreePanelsFrom140Columns) {
  resize(139, 40);
  auto v = screenLines(board->view());
  ASSERT_EQ(v.size(), 40u);
  // Normal: tasks 55 wide, then the chosen task (S = 22 high) over the needs.
  EXPECT_EQ(columnsOf(v[1], "╭"), (std::vector<std::size_t>{0, 56}));
  EXPECT_EQ(columnsOf(v[1 + 22], "╭"), (std::vector<std::size_t>{56}));
  EXPECT_EQ(columnsOf(v[38], "╰"), (std::vector<std::size_t>{0, 56}));

  resize(140, 40);
  v = screenLines(board->view());
  ASSERT_EQ(v.size(), 40u);
  // Wide: 42, 53 and 43 columns with one space between.
  EXPECT_EQ(columnsOf(v[1], "╭"), (std::vector<std::size_t>{0, 43, 97}));
  EXPECT_EQ(columnsOf(v[38], "╯"), (std::vector<std::size_t>{41, 95, 139}));
  // Every line between the header and the footer is exactly as wide as the window.
  for (std::size_t y = 1; y <= 38; ++y) EXPECT_EQ(term::printedWidth(v[y]), 140) << y;
  EXPECT_NE(v[1].find("needs you"), std::string::npos);
  EXPECT_NE(v[1].find("decisions"), std::string::npos);
}

// The chosen row (both its lines) and the active tab: reverse video where
// the terminal shows 16 colours or none, where the palette's band would read
// grey on blue or vanish; from 256 colours up the palette's band as before.
TEST_F(BoardView, ChosenRowAndActiveTabAtEachColourDepth) {
  // The four depths run in turn against the same board. The depth is a setting outside the board,
  // read each time the view is drawn.
  resize(140, 40);
  // The escape sequence that starts text in the palette's colours, as drawn
  // before highlights knew the depth.
  auto bandOf = [](const std::string& fg, const std::string& bg, bool bold) {
    // Rendering a single "X" and keeping what comes before it gives the exact escape prefix for
    // that foreground, background and weight.
    std::string drawn = term::Style{.fg = fg, .bg = bg, .bold = bold}.render("X");
    return drawn.substr(0, drawn.find('X'));
  };
  for (auto depth : {term::ColorDepth::Ansi16, term::ColorDepth::None, term::ColorDepth::Ansi256,
                     term::ColorDepth::TrueColor}) {
    SCOPED_TRACE(static_cast<int>(depth));
    term::setColorDepth(depth);
    auto v = board->view();
    std::string chosen = testsupport::rawLineWith(v, "▸ TSK-1");
    std::string title = testsupport::rawLineWith(v, "     Title of TSK-1");
    std::string tabs = testsupport::rawLineWith(v, "decisions");
    const auto& p = tui::active;
    // Ansi16 and None take the same branch: bold reverse video (1;7) on the chosen row's first
    // line and the active tab, plain reverse (7) on its second line.
    if (depth <= term::ColorDepth::Ansi16) {
      EXPECT_NE(chosen.find("\x1b[1;7m▸ TSK-1"), std::string::npos) << chosen;
      EXPECT_NE(title.find("\x1b[7m     Title of TSK-1"), std::string::npos) << title;
      EXPECT_NE(tabs.find("\x1b[1;7m decisions \x1b[0m"), std::string::npos) << tabs;
    } else {
      // From 256 colours up, the first line and the tab use Base on Accent in bold, and the second
      // line uses Text on Selection.
      EXPECT_NE(chosen.find(bandOf(p.Base, p.Accent, true) + "▸ TSK-1"), std::string::npos)
          << chosen;
      EXPECT_NE(title.find(bandOf(p.Text, p.Selection, false) + "     Title of TSK-1"),
                std::string::npos)
          << title;
      EXPECT_NE(tabs.find(bandOf(p.Base, p.Accent, true) + " decisions \x1b[0m"), std::string::npos)
          << tabs;
    }
  }
}

TEST_F(BoardView, HeaderAndFooter) {
  // At 100 columns the header's printed width is 98.
  resize(100, 30);
  auto header = plain(board->headerLine());
  EXPECT_EQ(header.rfind("Board  ·  Demo", 0), 0u);
  EXPECT_NE(header.find("read " + base::clockTime(board->readAt)), std::string::npos);
  EXPECT_EQ(term::printedWidth(header), 98);

  // Each state is cleared before the next is set, because the notice, the failure and the reading
  // state would otherwise hide one another in the header.
  board->notice = "showing TSK-1 in every workspace";
  header = plain(board->headerLine());
  EXPECT_NE(header.find("showing TSK-1 in every workspace"), std::string::npos);
  EXPECT_EQ(header.find("read "), std::string::npos) << "the notice replaces the state";

  board->notice.clear();
  board->err = "boom";
  EXPECT_NE(plain(board->headerLine()).find("last read failed"), std::string::npos);
  board->err.reset();
  board->loading = true;
  EXPECT_NE(plain(board->headerLine()).find("reading…"), std::string::npos);

  // The hints follow the focus and always end with the help and the way
  // out; outside TUIOS the keys that need it are named in one note.
  struct Case {
    int focus;
    bool tuios;
    std::string want;
  };
  // Each focus value has its own hint list. Outside TUIOS the keys t, g and R leave the main list
  // and are named once after "needs TUIOS or tmux:".
  const Case cases[] = {
      {1, true, "↑↓ move, tab panel, r refresh  ? keys  q quit"},
      {1, false, "↑↓ move, tab panel, r refresh, needs TUIOS or tmux: t g R  ? keys  q quit"},
      {2, true, "tab panel, ( ) tab, enter show this task everywhere, r refresh  ? keys  q quit"},
      {0, true,
       "↑↓ move, enter open, a assign, u unblock, c cancel, t tools, g lazygit, / filter, "
       "tab panel, r refresh, R rebuild  ? keys  q quit"},
      {0, false,
       "↑↓ move, enter open, a assign, u unblock, c cancel, / filter, tab panel, r refresh, "
       "needs TUIOS or tmux: t g R  ? keys  q quit"},
  };
  // 400 columns leaves room for every hint, so no case is cut.
  resize(400, 30);
  for (const auto& c : cases) {
    board->focus = c.focus;
    // insidePaneManager is a flag outside the board. It is set back to false after the cases so
    // the checks that follow run outside TUIOS.
    tui::insidePaneManager = c.tuios;
    EXPECT_EQ(plain(board->footerLine()), c.want);
  }
  tui::insidePaneManager = false;
  // At 80 columns the tail stays whole and the hints before it are cut.
  board->focus = 0;
  resize(80, 24);
  EXPECT_THAT(plain(board->footerLine()), EndsWith("  ? keys  q quit"));
}

// A refusal too long for one 80-column line shows whole on two: the second
// takes the panels' bottom borders, and the view keeps the window's height.
TEST_F(BoardView, ALongFailureTakesTwoLines) {
  // At 80 × 24 the failure text overflows one line. Joining the last two rows with a space gives
  // back "error: " plus the whole text, while row 21 still begins with a panel's side border.
  resize(80, 24);
  board->failed.fail("assign",
                     "ORVANE_BOARD_KEY is in ~/.config/environment.d/orvane.conf but not in this "
                     "program's environment: export it to write");
  auto lines = testsupport::screenLines(board->view());
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[22] + " " + lines[23], "error: " + board->failed.text);
  EXPECT_TRUE(lines[21].starts_with("│")) << "the panels keep their other lines";
}

TEST_F(BoardView, TreeGroupsAndTaskLines) {
  auto heading = [](std::string name) {
    std::string rule;
    for (std::size_t i = name.size() + 3; i < 40; ++i) rule += "─";
    return name + rule + " 1 ";
  };
  auto tree = board->treeLines(40);
  std::vector<std::string> got;
  for (auto& l : tree) got.push_back(plain(l));
  const std::vector<std::string> want = {
      heading("TODO"),
      "▸ TSK-1    · todo   unassigned      ",  // chosen and focused: padded to 40
      "     Title of TSK-1                      ",
      "",
      heading("IN PROGRESS"),
      "  TSK-2    ▶ running Builder",
      "     Title of TSK-2",
      "",
      heading("BLOCKED"),
      "  TSK-3    ■ blocked Builder",
      "     Title of TSK-3  [ready]",
      "",
      heading("IN REVIEW"),
      "  TSK-5    ◆ review person",
      "     Title of TSK-5",
      "",
      heading("DONE"),
      "  TSK-4    ✓ done   Builder",
      "     Title of TSK-4",
      "",
  };
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Entries 1 and 2 are the chosen row's two lines. The board pads them to the panel width, so
    // their width is checked on its own and their text is compared with trailing spaces trimmed.
    if (i == 1 || i == 2) {
      EXPECT_EQ(term::printedWidth(got[i]), 40) << i;
      EXPECT_EQ(std::string(base::trimRight(got[i], " ")),
                std::string(base::trimRight(want[i], " ")));
    } else {
      EXPECT_EQ(got[i], want[i]) << i;
    }
  }

  // Chosen while another panel has focus: marked, not padded.
  board->focus = 1;
  EXPECT_EQ(plain(board->treeLines(40)[1]), "▸ TSK-1    · todo   unassigned");

  // One group only: its heading, its rows and one empty line.
  board->rows = {row("a", "TSK-7", "todo"), row("b", "TSK-8", "backlog")};
  tree = board->treeLines(40);
  ASSERT_EQ(tree.size(), 6u);
  EXPECT_EQ(plain(tree[0]).rfind("TODO", 0), 0u);
  EXPECT_EQ(plain(tree[3]), "  TSK-8    · backlog Builder");
  EXPECT_EQ(tree[5], "");

  // Three empty states: no rows gives a message, loading gives no lines at all, and a filter that
  // matches nothing names the filter.
  board->rows.clear();
  EXPECT_EQ(plain(board->treeLines(40)[0]), "  no tasks in this project");
  board->loading = true;
  EXPECT_TRUE(board->treeLines(40).empty());
  board->loading = false;
  board->rows = {row("a", "TSK-7", "todo")};
  board->filter = "zzz";
  EXPECT_EQ(plain(board->treeLines(40)[0]), "  nothing matches zzz");
}

TEST_F(BoardView, LongTaskLinesAreCut) {
  board->rows = {row("a", "TSK-7", "todo"), row("b", "TSK-8", "todo")};
  board->rows[1].Issue.Title = std::string(60, 'x');
  auto tree = board->treeLines(30);
  // At width 30 the title line is the 5-space indent, 24 "x" and an ellipsis: 5 + 24 + 1 = 30
  // cells. Entry 4 is the second task's title line, after the heading and TSK-7's two lines.
  EXPECT_EQ(plain(tree[4]), "     " + std::string(24, 'x') + "…");
}

TEST_F(BoardView, ChosenSecondLineIsReadableOnBothPalettes) {
  term::setColorDepth(term::ColorDepth::TrueColor);
  // Assigning a palette to tui::active changes the palette for every later draw, so each of the
  // two is drawn in turn.
  for (const auto* p : {&tui::mocha, &tui::latte}) {
    tui::active = *p;
    auto second = board->treeLines(40)[2];
    // Turns "#rrggbb" into the "r;g;b" decimals of a true-colour escape; for example "#102030"
    // becomes "16;32;48".
    auto rgb = [](const std::string& hex) {
      return fmt::format("{};{};{}", std::stoi(hex.substr(1, 2), nullptr, 16),
                         std::stoi(hex.substr(3, 2), nullptr, 16),
                         std::stoi(hex.substr(5, 2), nullptr, 16));
    };
    EXPECT_NE(second.find("38;2;" + rgb(p->Text)), std::string::npos) << second;
    EXPECT_NE(second.find("48;2;" + rgb(p->Selection)), std::string::npos) << second;
    EXPECT_EQ(second.find("38;2;" + rgb(p->Base)), std::string::npos)
        << "Base on no background is unreadable";
    EXPECT_EQ(term::printedWidth(second), 40);
  }
}

TEST_F(BoardView, BlockerNotes) {
  struct Case {
    const char* name;
    std::string status;
    std::optional<orvane::BlockerInfo> blocker;
    std::string note;
  };
  // "[ready]" appears only when the status is still blocked and every blocker is done. A missing
  // diagnosis, a task no longer blocked, or a cancelled blocker (not all done, none unresolved)
  // all give no note.
  const Case cases[] = {
      {"no diagnosis", "blocked", std::nullopt, ""},
      {"unresolved", "blocked", blocker(2, false, {"TSK-9 in_progress", "TSK-11 todo"}),
       "waits on TSK-9 in_progress, TSK-11 todo"},
      {"all done and still blocked", "blocked", blocker(0, true, {"TSK-4 done"}), "[ready]"},
      {"all done, no longer blocked", "todo", blocker(0, true, {"TSK-4 done"}), ""},
      {"cancelled blocker", "blocked", blocker(0, false, {"TSK-4 cancelled"}), ""},
  };
  for (const auto& c : cases) {
    Row r = row("x", "TSK-1", c.status);
    r.Blocker = c.blocker;
    EXPECT_EQ(plain(tui::blockerNote(r)), c.note) << c.name;
  }
}

TEST_F(BoardView, Summary) {
  auto text = [&](int w) {
    std::vector<std::string> out;
    for (auto& l : board->summaryLines(w)) out.push_back(plain(l));
    return out;
  };
  // The cursor and detailID both point at TSK-3. Only when they agree are the runs and cost drawn
  // (see SummaryWaitsForTheChosenTasksDetail).
  board->cursor = 2;  // TSK-3, blocked, every blocker done
  board->detailID = "t3";
  board->rows[2].Issue.Description =
      tui::buildDescription("Body", "make test && make lint-everything-slowly", "TSK-4");
  board->runs = {orvane::Run{
      .Status = "succeeded", .Source = "assignment", .StartedAt = "2026-01-05T10:11:12Z"}};
  board->cost = orvane::Cost{.CostCents = 12, .OutputTokens = 300, .RunCount = 2};
  auto started = *base::parseRFC3339("2026-01-05T10:11:12Z");
  // The run's start time is formatted with the same helper the board uses, so the expected line
  // follows whatever hourMinute produces.
  std::vector<std::string> want = {
      "TSK-3  Title of TSK-3",
      "",
      " ■ blocked   assigned to Builder",
      " [ready to start] its blocker finished, but it is still marked blocked",
      "",
      " done when",
      "   make test && make",
      // Wider than the panel: cut where the panel ends.
      "   lint-everything-slow",
      "   ly",
      " last run succeeded · assignment · " + base::hourMinute(started),
      " cost 12 cent(s) over 2 run(s), 300 tokens out",
  };
  EXPECT_EQ(text(24), want);

  // No longer blocked, blockers finished: "waits on" with them all.
  board->rows[2].Issue.Status = "in_progress";
  board->rows[2].Issue.Description.clear();
  board->runs = {orvane::Run{.Status = "running", .Source = "timer", .StartedAt = "soon"}};
  board->cost = {};
  board->cursor = 0;
  // Copying TSK-3 into index 0 keeps its ID t3, which still matches detailID, so its runs are
  // shown with the cursor at 0. Having left the blocked state, it gets "waits on" with every
  // blocker listed.
  board->rows[0] = board->rows[2];  // keep it first in the list
  auto got = text(60);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[2], " ▶ running   assigned to Builder");
  EXPECT_EQ(got[3], " waits on TSK-4 done");
  EXPECT_EQ(got[5], " last run running · timer") << "an unreadable start time is left out";

  // A worker of "—" reads "assigned to nobody yet", and an empty run list reads " never run".
  board->rows[0] = row("t1", "TSK-1", "todo", "—");
  board->detailID = "t1";
  board->runs.clear();
  got = text(60);
  EXPECT_EQ(got[2], " · todo      assigned to nobody yet");
  EXPECT_EQ(got.back(), " never run");

  // A cursor past the five rows chooses nothing.
  board->cursor = 9;
  EXPECT_EQ(text(60), std::vector<std::string>{" nothing chosen"});
}

TEST_F(BoardView, NeedsList) {
  auto text = [&](int h) {
    std::vector<std::string> out;
    for (auto& l : board->needsLines(40, h)) out.push_back(plain(l));
    return out;
  };
  // TSK-3 is ready; TSK-5 is in review and also held by a person: it appears
  // twice. The filter does not apply here.
  board->filter = "nothing";
  // Each waiting item takes two lines, the task and its reason. The blank line and the count
  // follow only when the whole list fits.
  std::vector<std::string> want = {
      " [TSK-3] Title of TSK-3",
      "   its blocker finished; it is still marked blocked",
      " [TSK-5] Title of TSK-5",
      "   waiting for a review",
      " [TSK-5] Title of TSK-5",
      "   assigned to you",
      "",
      " 3 things waiting",
  };
  EXPECT_EQ(text(20), want);

  // More than fit: the list stops and no "waiting" line follows.
  EXPECT_EQ(text(4), std::vector<std::string>(want.begin(), want.begin() + 4));
  EXPECT_EQ(text(3), std::vector<std::string>(want.begin(), want.begin() + 4))
      << "a match started below the height still adds both its lines";

  board->rows = {row("a", "TSK-1", "done")};
  EXPECT_EQ(text(20), std::vector<std::string>{" nothing needs you"});
  board->rows = {row("a", "TSK-1", "in_review")};
  EXPECT_EQ(text(20).back(), " 1 thing waiting");

  // Long titles are cut to the width less 14.
  board->rows[0].Issue.Title = std::string(50, 'y');
  EXPECT_EQ(text(20)[0], " [TSK-1] " + std::string(25, 'y') + "…");
}

TEST_F(BoardView, ActivityList) {
  auto text = [&](int h) {
    std::vector<std::string> out;
    for (auto& l : board->activityLines(40, h)) out.push_back(plain(l));
    return out;
  };
  board->detailID = "t1";
  // With detailID matching the chosen task and no activity yet, the panel shows this message
  // instead of " reading…".
  EXPECT_EQ(text(20), std::vector<std::string>{" nothing recorded for this task yet"});
  for (int i = 0; i < 15; ++i)
    board->activity.push_back({"a", i == 0 ? "user" : "agent", fmt::format("step {}", i),
                               i == 0 ? "2026-01-05T10:11:12Z" : "yesterday"});
  // Height 30 gives ten lines out of fifteen entries, and height 6 gives five, so the list stops
  // at ten entries and at one line less than the height. Entries keep the order they were pushed
  // in.
  auto got = text(30);
  ASSERT_EQ(got.size(), 10u);
  // Only a readable RFC 3339 time becomes an hour and minute. "yesterday" is shown as given, and
  // the actor "user" is shown as "you".
  EXPECT_EQ(got[0], " " + base::hourMinute(*base::parseRFC3339("2026-01-05T10:11:12Z")) +
                        "  you      step 0");
  EXPECT_EQ(got[1], " yesterday  agent    step 1");
  EXPECT_EQ(text(6).size(), 5u) << "one line less than the height";
}

TEST_F(BoardView, Overlays) {
  // "c" asks to cancel the chosen task. The question holds that task, so moving the cursor to 9
  // afterwards does not change the name it shows.
  board->update(key("c"));
  auto v = plain(board->view());
  EXPECT_NE(v.find("cancel TSK-1  Title of TSK-1?"), std::string::npos);
  EXPECT_NE(v.find("the task's status becomes cancelled and it stops being work"),
            std::string::npos);
  // The question names the task it was asked for, wherever the cursor is now.
  board->cursor = 9;
  EXPECT_NE(plain(board->view()).find("cancel TSK-1  Title of TSK-1?"), std::string::npos);
  board->cursor = 0;
  // Resetting confirmCancel closes the question before the next overlay is tried.
  board->confirmCancel.reset();

  board->toolMenuOpen = true;
  EXPECT_NE(plain(board->view()).find("open a tool pane here"), std::string::npos);
  board->toolMenuOpen = false;
  board->showHelp = true;
  v = plain(board->view());
  EXPECT_NE(v.find("keys of the board"), std::string::npos);
  EXPECT_NE(v.find("unblock it, when its blocker has finished"), std::string::npos);
}

// The help is made from the key tables: in a window tall enough for all of
// it, every row of the board's table and of the filter's is there (a long
// row wraps in the box; its start stays on one line).
TEST_F(BoardView, HelpHoldsEveryRowOfBothTables) {
  // 160 × 80 is tall enough for the whole help. Only the first 24 characters of each description
  // are looked for, because a long row wraps inside the box.
  resize(160, 80);
  board->showHelp = true;
  const std::string v = plain(board->view());
  for (const auto& [keys, what] : tui::helpRows(board->keys()))
    EXPECT_THAT(v, HasSubstr(what.substr(0, 24)));
  EXPECT_THAT(v, HasSubstr("while typing the filter"));
  for (const auto& [keys, what] : tui::helpRows(board->filterKeys()))
    EXPECT_THAT(v, HasSubstr(what.substr(0, 24)));
  EXPECT_THAT(v, HasSubstr("(that needs TUIOS or tmux)"));
}

TEST_F(BoardView, NeedsPanelShowsTheActiveTab) {
  // Tab 1 is the activity list. The activity belongs to t1, the chosen task, so it is drawn, and
  // the waiting count from tab 0 is not.
  board->detailID = "t1";
  board->activity = {{"a", "system", "created", "x"}};
  board->needsTab = 1;
  auto v = plain(board->view());
  EXPECT_NE(v.find("x  system   created"), std::string::npos);
  EXPECT_EQ(v.find("things waiting"), std::string::npos);
}

TEST_F(BoardView, ClickOnARowsFirstLineChoosesIt) {
  auto v = screenLines(board->view());
  // lineIndex gives the first screen line containing TSK-5, the task's first line in the tree, and
  // x is the column where that identifier starts.
  std::size_t y = testsupport::lineIndex(v, "TSK-5");
  ASSERT_LT(y, v.size());
  const int x = static_cast<int>(columnsOf(v[y], "TSK-5")[0]);

  auto press = [](int x, int y, term::MouseButton b = term::MouseButton::Left) {
    return term::MouseMsg{x, static_cast<int>(y), b, term::MouseAction::Press};
  };
  // The second line of a row, a right press and a release are all ignored: update returns no
  // command and the cursor stays at 0.
  EXPECT_FALSE(board->update(press(x, y + 1))) << "the second line is not clickable";
  EXPECT_FALSE(board->update(press(x, y, term::MouseButton::Right)));
  EXPECT_FALSE(board->update(
      term::MouseMsg{x, static_cast<int>(y), term::MouseButton::Left, term::MouseAction::Release}));
  EXPECT_EQ(board->cursor, 0);

  // Under the help overlay the mouse does nothing.
  board->showHelp = true;
  EXPECT_FALSE(board->update(press(x, y)));
  EXPECT_EQ(board->cursor, 0);
  board->showHelp = false;
  // A left press on the first line moves the cursor to TSK-5's index, 3, and returns a command.
  EXPECT_TRUE(board->update(press(x, y)));
  EXPECT_EQ(board->cursor, 3);
  EXPECT_EQ(board->selectedID(), "t5");
}

// The needs-you panel's tabs are clickable where either layout draws them.
TEST_F(BoardView, ClickingANeedsTabShowsIt) {
  // 120 × 40 draws the normal layout and 160 × 48 the three-panel one, so both placements of the
  // tabs are clicked.
  for (auto [w, h] : {std::pair{120, 40}, std::pair{160, 48}}) {
    SCOPED_TRACE(fmt::format("{}×{}", w, h));
    resize(w, h);
    board->needsTab = 0;
    auto v = screenLines(board->view());
    const std::size_t y = testsupport::lineIndex(v, " activity ");
    ASSERT_LT(y, v.size());
    // Two columns in from the start of " activity " lands inside the label, not on its padding.
    const auto x = static_cast<int>(columnsOf(v[y], " activity ")[0]) + 2;
    auto click = [&](int at, int line) {
      board->update(term::MouseMsg{at, line, term::MouseButton::Left, term::MouseAction::Press});
    };
    click(x, static_cast<int>(y) + 1);
    EXPECT_EQ(board->needsTab, 0) << "below the border is no tab";
    click(x, static_cast<int>(y));
    EXPECT_EQ(board->needsTab, 1);
    click(static_cast<int>(columnsOf(v[y], "decisions")[0]), static_cast<int>(y));
    EXPECT_EQ(board->needsTab, 0);
  }
}

// The wheel moves the task cursor over the task panel only: the other two
// panels show what fits and do not scroll.
TEST_F(BoardView, TheWheelMovesTheCursorOverTheTaskList) {
  for (auto [w, h] : {std::pair{120, 40}, std::pair{160, 48}}) {
    SCOPED_TRACE(fmt::format("{}×{}", w, h));
    resize(w, h);
    board->cursor = 0;
    board->detailOut = false;
    auto wheel = [&](int x, int y, term::MouseButton b) {
      return board->update(term::MouseMsg{x, y, b, term::MouseAction::Press});
    };
    // A wheel step moves the cursor three tasks: 0 to 3, then 3 to 4 where the list ends, and from
    // 4 back up to 1. Wheel events at w − 5, over the other panels, change nothing and return no
    // command.
    EXPECT_TRUE(wheel(5, 5, term::MouseButton::WheelDown)) << "the new task's detail is asked for";
    EXPECT_EQ(board->cursor, 3);
    EXPECT_FALSE(wheel(w - 5, 5, term::MouseButton::WheelDown));
    EXPECT_FALSE(wheel(w - 5, h - 5, term::MouseButton::WheelUp));
    EXPECT_EQ(board->cursor, 3);
    wheel(5, 5, term::MouseButton::WheelDown);
    EXPECT_EQ(board->cursor, 4) << "held at the last task";
    board->showHelp = true;
    wheel(5, 5, term::MouseButton::WheelUp);
    EXPECT_EQ(board->cursor, 4) << "not under the help";
    board->showHelp = false;
    wheel(5, 5, term::MouseButton::WheelUp);
    EXPECT_EQ(board->cursor, 1);
  }
}

TEST_F(BoardView, LongListIsCutAtThePanel) {
  // A hundred tasks at 120 × 30: the heading and the first task start the panel, and its bottom
  // border stays on row 28 with the footer below it.
  board->rows.clear();
  for (int i = 0; i < 100; ++i)
    board->rows.push_back(row(fmt::format("id{}", i), fmt::format("TSK-{:03}", i), "todo"));
  resize(120, 30);
  auto v = screenLines(board->view());
  ASSERT_EQ(v.size(), 30u);
  EXPECT_NE(v[2].find("TODO"), std::string::npos);
  EXPECT_NE(v[3].find("TSK-000"), std::string::npos);
  EXPECT_EQ(v[28].rfind("╰", 0), 0u);
}

// Sixty tasks at 80 × 24, thirty to a group: the task panel shows twenty
// lines, screen rows 2 to 21, in its first 34 columns.
TEST_F(BoardView, ChosenTaskStaysInView) {
  board->rows.clear();
  for (int i = 0; i < 60; ++i)
    board->rows.push_back(
        row(fmt::format("id{}", i), fmt::format("TSK-{:03}", i), i < 30 ? "todo" : "in_progress"));
  resize(80, 24);
  auto panelLines = [&] {
    auto v = screenLines(board->view());
    std::vector<std::string> out;
    // Only screen rows 2 to 21 and the first 34 code points are kept, so each entry is one line of
    // the task panel, its side borders included.
    for (std::size_t y = 2; y < 22 && y < v.size(); ++y)
      out.push_back(base::firstCodePoints(v[y], 34));
    return out;
  };
  auto chosenAt = [](const std::vector<std::string>& lines) {
    return testsupport::lineIndex(lines, "▸ TSK-");
  };

  // Down: once past the first page, the chosen task's two lines are the last
  // ones shown, headings scrolling along with their tasks.
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    if (i > 0) board->update(key("j"));
    ASSERT_EQ(board->cursor, i);
    auto lines = panelLines();
    ASSERT_EQ(lines.size(), 20u);
    std::size_t at = chosenAt(lines);
    ASSERT_LT(at + 1, lines.size()) << "the chosen task is not drawn";
    EXPECT_NE(lines[at].find(fmt::format("TSK-{:03}", i)), std::string::npos) << lines[at];
    EXPECT_NE(lines[at + 1].find(fmt::format("Title of TSK-{:03}", i)), std::string::npos);
    if (i >= 9) {
      EXPECT_EQ(at, 18u);
    }
    if (i == 30) {
      EXPECT_EQ(lines[16], "│" + std::string(32, ' ') + "│") << "the blank line after a group";
      EXPECT_NE(lines[17].find("IN PROGRESS"), std::string::npos) << lines[17];
    }
  }

  // Up: the list stays put while the chosen task is in view, then follows
  // it, bringing a group's heading back with the group's first task.
  auto before = panelLines();
  for (int i = 58; i >= 0; --i) {
    SCOPED_TRACE(i);
    board->update(key("k"));
    auto lines = panelLines();
    std::size_t at = chosenAt(lines);
    ASSERT_LT(at + 1, lines.size()) << "the chosen task is not drawn";
    EXPECT_NE(lines[at].find(fmt::format("TSK-{:03}", i)), std::string::npos) << lines[at];
    if (chosenAt(before) >= 4) {
      EXPECT_EQ(lines[0], before[0]) << "no jump while the chosen task is visible";
    }
    if (i == 30) {
      ASSERT_GE(at, 1u);
      EXPECT_NE(lines[at - 1].find("IN PROGRESS"), std::string::npos);
    }
    before = lines;
  }
  auto lines = panelLines();
  EXPECT_NE(lines[0].find("TODO"), std::string::npos) << lines[0];
  EXPECT_EQ(chosenAt(lines), 1u);
}

TEST_F(BoardView, ClickOnAScrolledRowChoosesThatRow) {
  board->rows.clear();
  for (int i = 0; i < 60; ++i)
    board->rows.push_back(row(fmt::format("id{}", i), fmt::format("TSK-{:03}", i), "todo"));
  resize(80, 24);
  // Setting the cursor directly to 40 makes the view scroll when drawn. lineIndex returns the line
  // count when nothing matches, so the first check shows TSK-000 is off screen.
  board->cursor = 40;
  auto v = screenLines(board->view());
  EXPECT_EQ(testsupport::lineIndex(v, "TSK-000"), v.size()) << "scrolled past the first rows";
  std::size_t y = testsupport::lineIndex(v, "TSK-035");
  ASSERT_LT(y, v.size());
  const int x = static_cast<int>(columnsOf(v[y], "TSK-035")[0]);
  // The click is mapped through the scroll offset, so it chooses the row drawn there, id35, not
  // the row that was at that height before scrolling.
  EXPECT_TRUE(board->update(
      term::MouseMsg{x, static_cast<int>(y), term::MouseButton::Left, term::MouseAction::Press}));
  EXPECT_EQ(board->selectedID(), "id35");
}

// What the footer and the task panel's title say about the filter and the
// last failure: typing wins over the failure, the failure over the hints.
TEST_F(BoardView, FooterAndTitleFollowTheFilterAndTheFailure) {
  resize(120, 40);
  struct Case {
    const char* name;
    bool typing;
    std::string filter;
    std::optional<std::string> err;
    std::string footer;  // the start of the footer
    std::string title;
  };
  // Typing shows the filter being typed and hides the failure. A failure otherwise replaces the
  // hints. The title names an applied filter even when a failure is shown, but not while typing.
  const Case cases[] = {
      {"typing", true, "tsk-5", std::nullopt, "/tsk-5▌", "tasks"},
      {"typing, nothing yet", true, "", std::nullopt, "/▌", "tasks"},
      {"applied", false, "tsk", std::nullopt, "↑↓ move, enter open", "tasks · filter: tsk"},
      {"failed", false, "", "no workspace called \"Reply\"", "error: no workspace called \"Reply\"",
       "tasks"},
      {"typing while failed", true, "ab", "boom", "/ab▌", "tasks"},
      {"applied and failed", false, "tsk", "boom", "error: boom", "tasks · filter: tsk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board->typing = c.typing;
    board->filter = c.filter;
    board->err = c.err;
    std::string footer = plain(board->footerLine());
    EXPECT_EQ(footer.rfind(c.footer, 0), 0u) << footer;
    auto v = screenLines(board->view());
    EXPECT_EQ(v.back(), footer);
    EXPECT_EQ(v[1].rfind("╭─ " + c.title + " ─", 0), 0u) << v[1];
    EXPECT_NE(v[0].find(c.err ? "last read failed" : "read "), std::string::npos) << v[0];
  }

  // A long failure is cut to the width.
  board->typing = false;
  board->filter.clear();
  // A 230-character failure is cut to exactly the 120-column width.
  board->err = "GET /api/issues returned 500: " + std::string(200, 'x');
  std::string footer = plain(board->footerLine());
  EXPECT_EQ(term::printedWidth(footer), 120) << footer;
  EXPECT_EQ(footer.rfind("error: GET /api/issues returned 500: xxx", 0), 0u) << footer;
}

// The runs, cost and activity shown are the chosen task's own, never those
// of the task chosen before it.
TEST_F(BoardView, SummaryWaitsForTheChosenTasksDetail) {
  board->detailID = "t1";
  board->runs = {orvane::Run{.Status = "succeeded", .Source = "assignment"}};
  board->cost = orvane::Cost{.CostCents = 12, .OutputTokens = 300, .RunCount = 2};
  board->activity = {{"a", "system", "created", "x"}};
  // The cursor moves to TSK-2 while the runs, cost and activity still belong to t1. The summary
  // and the activity show " reading…" instead of t1's data.
  board->cursor = 1;  // TSK-2: its detail has not arrived
  auto text = [&] {
    std::vector<std::string> out;
    for (auto& l : board->summaryLines(60)) out.push_back(plain(l));
    return out;
  };
  auto got = text();
  EXPECT_EQ(got.front(), "TSK-2  Title of TSK-2");
  EXPECT_EQ(got.back(), " reading…");
  for (const auto& line : got) {
    EXPECT_EQ(line.find("last run"), std::string::npos) << line;
    EXPECT_EQ(line.find("cost"), std::string::npos) << line;
  }
  auto activity = board->activityLines(40, 20);
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(plain(activity[0]), " reading…");
  board->needsTab = 1;
  EXPECT_EQ(plain(board->view()).find("created"), std::string::npos);

  // Back on t1, whose ID matches detailID, the stored run, cost and activity appear again.
  board->cursor = 0;
  got = text();
  EXPECT_EQ(got[got.size() - 2], " last run succeeded · assignment");
  EXPECT_EQ(got.back(), " cost 12 cent(s) over 2 run(s), 300 tokens out");
  EXPECT_NE(plain(board->view()).find("x  system   created"), std::string::npos);
}

TEST_F(BoardView, NothingNeedsYouOnlyAfterTheFirstLoad) {
  board->rows = {row("a", "TSK-1", "done")};
  // A zero read time means no load has finished yet. Even with nothing waiting, the panel says "
  // reading…" rather than " nothing needs you".
  board->readAt = {};
  EXPECT_EQ(plain(board->needsLines(40, 20)[0]), " reading…");
  board->readAt = std::chrono::system_clock::now();
  EXPECT_EQ(plain(board->needsLines(40, 20)[0]), " nothing needs you");
}

}  // namespace
