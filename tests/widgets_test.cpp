// The shared screen parts: keys in, the model's plain fields out.
#include "tui/ui/widgets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/local/toolpane.hpp"

namespace {

TEST(ListKey, MovesStopAtBothEndsAndOtherKeysAreNotTaken) {
  struct Case {
    int from, count;
    std::string key;
    bool taken;
    int want;
  };
  const std::vector<Case> cases = {
      {0, 5, "down", true, 1}, {0, 5, "j", true, 1},      {4, 5, "j", true, 4},
      {3, 5, "up", true, 2},   {3, 5, "k", true, 2},      {0, 5, "k", true, 0},
      {3, 5, "g", true, 0},    {1, 5, "G", true, 4},      {0, 0, "G", true, 0},
      {0, 0, "j", true, 0},    {2, 5, "enter", false, 2}, {2, 5, "h", false, 2},
  };
  for (const auto& c : cases) {
    int cursor = c.from;
    EXPECT_EQ(tui::listKey(c.key, cursor, c.count), c.taken) << c.key << " from " << c.from;
    EXPECT_EQ(cursor, c.want) << c.key << " from " << c.from;
  }
}

TEST(ClampCursor, KeepsTheIndexInsideTheList) {
  struct Case {
    int from, count, want;
  };
  for (const auto& c : std::vector<Case>{{3, 5, 3}, {7, 5, 4}, {2, 0, 0}, {-1, 3, 0}}) {
    int cursor = c.from;
    tui::clampCursor(cursor, c.count);
    EXPECT_EQ(cursor, c.want) << c.from << " of " << c.count;
  }
}

TEST(ScrollOffset, DrawingClampsAndKeysMoveFromTheClampedValue) {
  EXPECT_EQ(tui::lastOffset(100, 20), 80);
  EXPECT_EQ(tui::lastOffset(10, 20), 0);
  EXPECT_EQ(tui::lastOffset(10, -3), 10);

  tui::scrollOffset s;
  s.end();
  EXPECT_EQ(s.clampTo(100, 20), 80);
  // One line up from the end shows the page just above the last one.
  s.by(-1);
  EXPECT_EQ(s.clampTo(100, 20), 79);
  // Past the top stops at 0; down from there counts from 0, not below it.
  s.by(-500);
  EXPECT_EQ(s.clampTo(100, 20), 0);
  s.by(3);
  EXPECT_EQ(s.clampTo(100, 20), 3);
  // A list that shrank pulls the offset back when it is drawn.
  s.end();
  s.by(5);
  EXPECT_EQ(s.clampTo(30, 20), 10);
  s.top();
  EXPECT_EQ(s.at, 0);
  // Content that fits never scrolls.
  s.by(4);
  EXPECT_EQ(s.clampTo(5, 20), 0);
}

TEST(ScrollOffset, KeepsAChosenItemInViewMovingNoFurtherThanNeeded) {
  tui::scrollOffset s;
  // Ten lines in a window of four: an item on lines 5..6 pulls the top to 3.
  EXPECT_EQ(s.keepInView(5, 6, 10, 4), 3);
  // An item already in view moves nothing.
  EXPECT_EQ(s.keepInView(4, 5, 10, 4), 3);
  // Going up, the top follows the item's first line.
  EXPECT_EQ(s.keepInView(1, 2, 10, 4), 1);
  // An item taller than the window keeps its last lines.
  EXPECT_EQ(s.keepInView(2, 8, 10, 4), 5);
  // No chosen item: only the clamp, so a list that shrank pulls the top back.
  EXPECT_EQ(s.keepInView(-1, -1, 6, 4), 2);
  EXPECT_EQ(s.keepInView(-1, -1, 3, 4), 0);
}

TEST(TabStrip, KeysStepAndWrapOrStop) {
  for (const char* k : {"]", "l", ")"}) EXPECT_EQ(tui::tabStep(k, false), 1) << k;
  for (const char* k : {"[", "h", "("}) EXPECT_EQ(tui::tabStep(k, true), -1) << k;
  EXPECT_EQ(tui::tabStep("tab", true), 1);
  EXPECT_EQ(tui::tabStep("tab", false), 0);
  EXPECT_EQ(tui::tabStep("j", true), 0);

  struct Case {
    int tab, step, count;
    bool wrap;
    int want;
  };
  const std::vector<Case> cases = {
      {0, 1, 6, false, 1}, {5, 1, 6, false, 5}, {0, -1, 6, false, 0}, {5, 1, 6, true, 0},
      {0, -1, 3, true, 2}, {1, 0, 3, true, 1},  {0, 1, 0, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tui::stepTab(c.tab, c.step, c.count, c.wrap), c.want)
        << c.tab << (c.step > 0 ? "+" : "-") << " of " << c.count << (c.wrap ? " wrapping" : "");
  }
}

TEST(Overlays, ConfirmationAndHelpTakeEveryKey) {
  using tui::confirmAnswer;
  EXPECT_EQ(tui::confirmKey("y"), confirmAnswer::yes);
  for (const char* k : {"n", "q", "esc"}) EXPECT_EQ(tui::confirmKey(k), confirmAnswer::no) << k;
  for (const char* k : {"Y", "enter", "ctrl+c", "j", " "})
    EXPECT_EQ(tui::confirmKey(k), confirmAnswer::ignored) << k;

  bool shown = true;
  EXPECT_TRUE(tui::helpTakesKey(shown));
  EXPECT_FALSE(shown);
  EXPECT_FALSE(tui::helpTakesKey(shown));
}

TEST(ToolMenu, KeysMoveCloseAndChoose) {
  const int last = static_cast<int>(tui::tools.size()) - 1;
  bool open = true;
  int at = 0;
  EXPECT_FALSE(tui::toolMenuKey("k", open, at));
  EXPECT_EQ(at, 0);
  EXPECT_FALSE(tui::toolMenuKey("G", open, at));
  EXPECT_EQ(at, last);
  EXPECT_FALSE(tui::toolMenuKey("down", open, at));
  EXPECT_EQ(at, last);
  EXPECT_FALSE(tui::toolMenuKey("up", open, at));
  EXPECT_FALSE(tui::toolMenuKey("x", open, at));
  EXPECT_TRUE(open);
  EXPECT_EQ(at, last - 1);

  auto chosen = tui::toolMenuKey("enter", open, at);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, tui::tools[static_cast<std::size_t>(last - 1)].name);
  EXPECT_FALSE(open);

  for (const char* k : {"t", "q", "esc"}) {
    open = true;
    EXPECT_FALSE(tui::toolMenuKey(k, open, at)) << k;
    EXPECT_FALSE(open) << k;
    EXPECT_EQ(at, last - 1) << "the cursor stays for the next opening";
  }

  // "g" is the first tool here, never the lazygit shortcut.
  open = true;
  EXPECT_FALSE(tui::toolMenuKey("g", open, at));
  EXPECT_EQ(at, 0);
  EXPECT_TRUE(open);
}

}  // namespace
