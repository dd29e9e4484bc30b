// What the repair screen draws, read with escape sequences stripped unless
// the colour is the point.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "term/width.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/view.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/local/rebuild.hpp"
#include "tui/local/toolpane.hpp"
#include "tui/screens/repair.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::press;
using testsupport::screenLines;
using testsupport::writeFile;

// Turns a fixed timestamp literal into a base::Time, so that each test row can carry its last-used
// time as readable text.
base::Time at(const char* rfc3339) {
  return *base::parseRFC3339(rfc3339);
}

// Builds a sessionRow in field order: name, pane count, last-used time, attached, protected. The
// defaults give a plain session that is neither attached nor protected.
tui::sessionRow session(std::string name, int panes, const char* lastUsed, bool attached = false,
                        bool isProtected = false) {
  return {std::move(name), panes, at(lastUsed), attached, isProtected};
}

// Each test gets its own temporary folder, a fixed look bound to it and a new repair model.
// Members are built in declaration order, so tmp exists before look reads its path.
class RepairView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client is never asked anything here; it still points at the
    // loopback address only.
    repair = std::make_unique<tui::repairModel>(orvane::Client("http://127.0.0.1:9", "c1", "token"),
                                                "/nowhere");
    // 120 × 40 is above the 80 × 24 minimum that the size guard checks, so every test starts from
    // a full frame.
    resize(120, 40);
  }

  // Sends the size through update as a window-size message, the same way a terminal resize
  // arrives, instead of setting width and height directly.
  void resize(int w, int h) { repair->update(term::WindowSizeMsg{w, h}); }
  std::vector<std::string> lines() { return screenLines(*repair); }
  // The body lines of the active tab as drawn, without the panel's frame.
  std::vector<std::string> body() { return testsupport::panelBody(*repair); }

  testsupport::tempFolder tmp{"repairview-test"};
  // Bound to the temporary folder, so anything the look reads or writes stays inside this test's
  // folder.
  testsupport::fixedLook look{tmp.path()};
  std::unique_ptr<tui::repairModel> repair;
};

// At 79 wide the guard replaces the frame, yet the frame still fills all 30 rows. At 80 × 23 the
// height alone trips it.
TEST_F(RepairView, SizeGuardAndFirstFrame) {
  resize(79, 30);
  EXPECT_THAT(lines()[0], StartsWith("This workspace needs 80 × 24."));
  EXPECT_THAT(lines()[1], HasSubstr("This panel is 79 × 30."));
  EXPECT_EQ(lines().size(), 30u);
  resize(80, 23);
  EXPECT_THAT(lines()[1], HasSubstr("This panel is 80 × 23."));
  // A height of zero means no size has arrived yet, so view returns the placeholder rather than
  // the guard text.
  repair->height = 0;
  EXPECT_EQ(repair->view(), "reading…");
}

TEST_F(RepairView, HeaderPanelAndHints) {
  auto all = lines();
  ASSERT_EQ(all.size(), 40u);
  EXPECT_THAT(all[0], StartsWith("Repair  ·  layout and health   "));
  EXPECT_THAT(all[0], EndsWith("   checking…"));
  // Counted in code points because "·" and "…" are multi-byte. On a 120-wide panel the header
  // spans 119.
  EXPECT_EQ(static_cast<int>(base::codePointCount(all[0])), 119);
  EXPECT_THAT(all[1], HasSubstr(" checks "));
  EXPECT_THAT(all[1], HasSubstr(" health   layout   rebuild log   cleanup "));
  // Outside TUIOS the keys that need it are named in one muted note.
  const bool wasInside = tui::insidePaneManager;
  tui::insidePaneManager = true;
  EXPECT_EQ(lines()[39], "( ) tab, R rebuild, ↑↓ scroll, r recheck  ? keys  q quit");
  tui::insidePaneManager = false;
  // Outside a pane manager, B and R drop out of the key list and are gathered into the single
  // "needs" note.
  EXPECT_EQ(lines()[39], "( ) tab, ↑↓ scroll, r recheck, needs TUIOS or tmux: B R  ? keys  q quit");
  // At the 80 × 24 minimum the full hint still fits, so it is drawn unchanged on the last row, row
  // 23.
  resize(80, 24);
  EXPECT_EQ(lines()[23], "( ) tab, ↑↓ scroll, r recheck, needs TUIOS or tmux: B R  ? keys  q quit");
  tui::insidePaneManager = wasInside;
  resize(120, 40);

  // Once readAt is set, "checking…" gives way to the read time, and the header keeps its width of
  // 119.
  repair->readAt = at("2026-03-07T14:05:09Z");
  all = lines();
  EXPECT_THAT(all[0], EndsWith("   read 14:05:09"));
  EXPECT_EQ(static_cast<int>(base::codePointCount(all[0])), 119);
}

TEST_F(RepairView, HealthTabMarksEachCheckAndCountsTheFailures) {
  const std::string longDetail(100, 'd');
  repair->checks = {{"Orvane answers", "pass", "the control plane replied"},
                    {"project file", "fail", "no .harness/harness.toml: run bin/office"},
                    {"hunk", "fail", longDetail}};
  // At width 120 the detail is cut to 90 columns: 89 d's plus the ellipsis. The name column is
  // padded to 20.
  EXPECT_THAT(body(),
              ElementsAre("", " ✓ Orvane answers       the control plane replied",
                          " ✕ project file         no .harness/harness.toml: run bin/office",
                          " ✕ hunk                 " + std::string(89, 'd') + "…", "",
                          " 2 check(s) failing"));

  // The detail is cut at the width less 30, and never below 10.
  resize(80, 24);
  // At width 80 the cut is 80 − 30 = 50 columns, that is 49 d's and "…".
  EXPECT_EQ(body()[3], " ✕ hunk                 " + std::string(49, 'd') + "…");
  // Width is set directly and healthLines is called directly, because a 30-wide frame would only
  // show the size guard. 30 − 30 = 0 is raised to the floor of 10, giving 9 d's and "…".
  repair->width = 30;
  EXPECT_EQ(term::stripEscapes(repair->healthLines()[3]),
            " ✕ hunk                 " + std::string(9, 'd') + "…");
  resize(120, 40);

  // An error stands first, on one line, however many the script printed.
  repair->err = "adding the missing panes failed: exit status 3: no Reply\nworkspace";
  repair->checks = {{"git", "pass", "/usr/bin/git"}};
  EXPECT_THAT(body(), ElementsAre("",
                                  "layout: adding the missing panes failed: exit status 3: no "
                                  "Reply workspace",
                                  "", " ✓ git                  /usr/bin/git", "",
                                  " everything checked passes"));
}

TEST_F(RepairView, HealthTabColours) {
  term::setColorDepth(term::ColorDepth::TrueColor);
  repair->checks = {{"git", "pass", "/usr/bin/git"}, {"hunk", "fail", "not found"}};
  auto health = repair->healthLines();
  // The expected row is built from the same paint calls: the icon in Success, the name padded to
  // 20 in Text, and the detail muted.
  EXPECT_EQ(health[1], " " + tui::paint(tui::active.Success, tui::icons.Done) + " " +
                           tui::paint(tui::active.Text, base::padRight("git", 20)) + " " +
                           tui::muted("/usr/bin/git"));
  EXPECT_THAT(health[2], StartsWith(" " + tui::paint(tui::active.Error, tui::icons.Cancelled)));
  EXPECT_EQ(health.back(), " " + tui::paint(tui::active.Error, "1 check(s) failing"));
  repair->checks.pop_back();
  EXPECT_EQ(repair->healthLines().back(),
            " " + tui::paint(tui::active.Success, "everything checked passes"));
  repair->err = "signal: killed";
  // The error line is painted in Error as one piece, with the "layout: " prefix and no leading
  // space, unlike the check rows.
  EXPECT_EQ(repair->healthLines()[1], tui::paint(tui::active.Error, "layout: signal: killed"));
}

TEST_F(RepairView, LayoutTabListsWorkspacesWithPanes) {
  repair->tab = tui::layoutTab;
  repair->workspaces = {{1, "Board", 3}, {2, "", 1}, {3, "Gone", 0}, {12, "Reply", 2}};
  // The number is padded to 10 columns and the name to 15. An empty name shows as "(unnamed)", and
  // workspace 3, with zero panes, is not listed.
  EXPECT_THAT(body(),
              ElementsAre("", " workspace name           panes", " 1         Board          3",
                          " 2         (unnamed)      1", " 12        Reply          2", "",
                          " a workspace with no panes is removed by TUIOS and the rest renumber,",
                          " so every panel is found by name, never by number."));
}

TEST_F(RepairView, LayoutFromAnAnswerWithAStrayBrace) {
  // A brace in a name ends that workspace's piece: its pane count is in the
  // next piece, which is not a workspace, so it shows no panes and is left
  // out. A brace on its own between two workspaces changes nothing.
  repair->workspaces =
      tui::parseWorkspaces(R"({"workspaces":[{"workspace":1,"name":"a{b","window_count":2},{ )"
                           R"({"workspace":2,"name":"Reply","window_count":1},)"
                           R"({"workspace":3,"name":"Notes, old","window_count":4}]})");
  // All three pieces still parse as workspaces. The first keeps only "a", the text before its
  // brace, and has no pane count.
  ASSERT_EQ(repair->workspaces.size(), 3u);
  EXPECT_EQ(repair->workspaces[0].name, "a");
  EXPECT_EQ(repair->workspaces[0].panes, 0);
  auto layout = repair->layoutLines();
  EXPECT_THAT(layout, Contains(" 2         Reply          1"));
  EXPECT_THAT(layout, Contains(" 3         Notes          4"));  // cut at the comma
  // A workspace with no panes is not drawn, so no row begins with number 1.
  EXPECT_THAT(layout, Not(Contains(HasSubstr(" 1   "))));
}

TEST_F(RepairView, CleanupTabListsSessionsWithTheirState) {
  repair->tab = tui::cleanupTab;
  repair->sessions = {session("proj", 4, "2026-03-07T14:05:00Z", false, true),
                      session("here", 2, "2026-03-07T11:00:00Z", true),
                      session("old", 1, "2026-02-10T09:30:00Z"),
                      session(std::string(40, 'n'), 12, "2025-12-24T18:00:00Z")};
  repair->ticked = {{"old", true}, {"gone", true}};
  repair->sessAt = 0;
  const std::string header = " " + base::padRight("session", 34) + "  panes last used    state";
  auto row = [](const std::string& name, const std::string& rest) {
    return base::padRight(name, 34) + rest;
  };
  // Names are padded to 34, and the 40-character name is cut to 33 plus "…". Pane counts are
  // right-aligned in 7 columns. The date is padded to 12 before a space, so "10 Feb 09:30" leaves
  // one space and "7 Mar 14:05" leaves two. The state text follows a precedence shown here:
  // protected, then attached, then ticked. A ticked name that has no session, here "gone", draws
  // nothing.
  EXPECT_THAT(
      body(),
      ElementsAre("", header, "▸" + row("proj", "      4 7 Mar 14:05  this project's session"),
                  "   " + row("here", "      2 7 Mar 11:00  attached, or on another machine"),
                  "*  " + row("old", "      1 10 Feb 09:30 ticked for closing"),
                  "   " + row(std::string(33, 'n') + "…", "     12 24 Dec 18:00"), "",
                  " space ticks a session, x closes the ticked ones after asking.",
                  " closing a TUIOS session ends its panes. It does not delete anything in",
                  " ~/.pi/orvanes, where every Pi conversation is kept."));

  {
    // With both tmux variables set inside this block, the closing note names tmux instead of
    // TUIOS.
    testsupport::scopedEnv server("TMUX", "/tmp/tmux-0/default,1,0");
    testsupport::scopedEnv pane("TMUX_PANE", "%1");
    EXPECT_EQ(body()[8], " closing a tmux session ends its panes. It does not delete anything in");
  }

  // The note stands above the explanation.
  repair->killNote = "2 session(s) closed";
  auto lines = body();
  EXPECT_EQ(lines[7], " 2 session(s) closed");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], " space ticks a session, x closes the ticked ones after asking.");
}

TEST_F(RepairView, TheCursorLineFillsTheWidthInTheSelectedStyle) {
  term::setColorDepth(term::ColorDepth::TrueColor);
  repair->sessions = {session(std::string(40, 'n'), 1, "2026-03-07T14:05:00Z"),
                      session("old", 1, "2026-03-07T14:00:00Z")};
  repair->ticked = {{"old", true}};
  // Called directly with a width of 100, so the width of the cursor line can be checked exactly.
  auto cleanup = repair->cleanupLines(100);
  // One style over the whole line: the cut name leaves no reset behind it.
  const std::string plain = "▸" + std::string(33, 'n') + "…" + "      1 7 Mar 14:05  ";
  // The plain text is padded to 100 and then rendered once in the selected style, so its printed
  // width comes out at exactly 100.
  EXPECT_EQ(cleanup[2], tui::paletteSelectedStyle().render(tui::padTo(plain, 100)));
  EXPECT_EQ(term::printedWidth(cleanup[2]), 100);
  // A ticked row that is not under the cursor carries the "*" marker and none of the cursor
  // styling.
  EXPECT_THAT(term::stripEscapes(cleanup[3]), StartsWith("*  old "));
}

TEST_F(RepairView, RebuildLogTabShowsTheLogsEnd) {
  repair->tab = tui::rebuildLogTab;
  // With no log file, the tab shows the path, a "no rebuild" message and the hint.
  EXPECT_THAT(body(), ElementsAre("", " " + tui::rebuildLogPath(), "", "",
                                  "  no rebuild has been run since this machine started", "",
                                  " press R on any screen to rebuild every pane"));

  std::string log = "rebuild started 2026-03-07 14:05:00\n";
  for (int i = 1; i <= 40; ++i) log += fmt::format("pane {}\n", i);
  writeFile(tui::rebuildLogPath(), log);
  resize(100, 24);
  auto lines = repair->logLines();
  // The last (height − 6) lines of the log, between the path and the hint.
  ASSERT_EQ(lines.size(), 3u + 18u + 2u);
  EXPECT_EQ(lines[3], " pane 23");
  EXPECT_EQ(lines[20], " pane 40");
  EXPECT_EQ(lines.back(), " press R on any screen to rebuild every pane");
}

TEST_F(RepairView, HelpAndTheClosingConfirmation) {
  repair->showHelp = true;
  auto all = lines();
  EXPECT_THAT(all, Contains(HasSubstr(" keys of the repair screen ")));
  // Every row of the key table is in the help.
  const std::string help = repair->view();
  // Each binding's description from the key table must appear somewhere in the help frame.
  for (const tui::binding& b : repair->keys()) {
    EXPECT_THAT(help, HasSubstr(std::string(b.what))) << b.what;
  }
  repair->showHelp = false;

  // Only entries ticked true are counted, so "dropped" is left out and the title says 2.
  repair->ticked = {{"zeta", true}, {"alpha", true}, {"dropped", false}};
  repair->confirmKill = true;
  all = lines();
  EXPECT_THAT(all, Contains(HasSubstr(" close 2 sessions? ")));
  const std::vector<std::pair<std::string, std::string>> confirm = {
      {"what happens", "these TUIOS sessions are closed and their panes end"},
      {"", "nothing in ~/.pi/orvanes is deleted; that is your Pi history"},
      {"", "this project's session and attached sessions are never touched"},
      {"y", "close them"},
      {"esc or n", "do nothing"}};
  for (const auto& [keys, what] : confirm) {
    EXPECT_THAT(all, Contains(HasSubstr("│  " + base::padRight(keys, 16) + what + " "))) << what;
  }
  // Alpha is drawn above zeta even though zeta was ticked first. The second comparison keeps
  // zeta's index inside the frame.
  auto alpha = testsupport::lineIndex(all, "│  " + std::string(16, ' ') + "alpha ");
  auto zeta = testsupport::lineIndex(all, "│  " + std::string(16, ' ') + "zeta ");
  EXPECT_LT(alpha, zeta);
  EXPECT_LT(zeta, all.size());
  EXPECT_THAT(all, Not(Contains(HasSubstr("dropped"))));
  repair->ticked = {{"alpha", true}};
  // With a single ticked session the title uses the singular "session".
  EXPECT_THAT(lines(), Contains(HasSubstr(" close 1 session? ")));
}

TEST_F(RepairView, DrawingHoldsTheScrollAndKeysMoveFromThere) {
  resize(100, 24);  // 20 body lines
  for (int i = 0; i < 40; ++i) repair->checks.push_back({fmt::format("check {}", i), "pass", "ok"});
  // A scroll far past the end is clamped while the frame is drawn.
  repair->scroll.at = 1000;
  auto shown = body();
  // 1 + 40 + 2 lines: the last 20 of them.
  EXPECT_EQ(repair->scroll.at, 23);
  EXPECT_EQ(shown.front(), " ✓ check 22             ok");
  EXPECT_EQ(shown.back(), " everything checked passes");
  // k moves up one from the clamped 23, not from 1000, so it lands on 22.
  press(*repair, {"k"});
  EXPECT_EQ(repair->scroll.at, 22);
  EXPECT_EQ(body().front(), " ✓ check 21             ok");
}

TEST_F(RepairView, TextsFromOutsideAreDrawnOnOneLine) {
  term::setColorDepth(term::ColorDepth::TrueColor);
  repair->err = "could not kill \"a\": exit status 1 \x1b]2;PWNED\x07gone\r\nfor good";
  repair->checks = {{"tu\tios", "fail", "line\none\x1b[2J"}};
  repair->workspaces = {{1, "Bo\x1b[31mard", 1}};
  repair->sessions = {session("we\nb\x07", 1, "2026-03-07T14:05:00Z"),
                      session("sec\x1b[2Jond", 1, "2026-03-07T14:05:00Z")};
  repair->killNote = "x\x1b[2J";
  // Every line of all four tabs, once styling is stripped, must be free of bell, escape, carriage
  // return and tab characters. The text inside the bracketed sequence must not appear either.
  for (int tab = 0; tab < 4; ++tab) {
    repair->tab = tab;
    std::string frame = repair->view();
    for (auto line : term::splitLines(frame)) {
      std::string plain = term::stripEscapes(line);
      EXPECT_EQ(plain.find_first_of("\x07\x1b\r\t"), std::string::npos) << tab << ": " << plain;
      EXPECT_THAT(plain, Not(HasSubstr("PWNED")));
    }
  }
  repair->tab = tui::healthTab;
  // The whole sequence, including its text, is dropped, and "\r\n" becomes two spaces, giving
  // "gone  for good".
  EXPECT_THAT(body(), Contains("layout: could not kill \"a\": exit status 1 gone  for good"));
  // The tab and the newline each become a space, and the clear-screen sequence is removed.
  EXPECT_THAT(body(), Contains(HasSubstr("tu ios               line one")));
  repair->tab = tui::cleanupTab;
  // The sequence is removed from inside the name, joining "sec" and "ond".
  EXPECT_THAT(body(), Contains(HasSubstr("   second ")));
}

}  // namespace
