/*
 * Tests the terminal styling layer: how a Style turns colour and attribute fields into escape
 * sequences at each colour depth, how depth is picked from the environment, and how width, height,
 * joining and placing lay out blocks of lines. The colour depth is global state set with
 * setColorDepth, so the StyleTest fixture resets it before each of its tests and the depth table
 * sets it per case. Layout checks count cells the way the terminal does, with wide characters
 * taking two and escape sequences none.
 */
#include "term/style.hpp"

#include <gtest/gtest.h>

#include <string>

#include "term/width.hpp"

namespace {

using term::ColorDepth;

class StyleTest : public ::testing::Test {
 protected:
  // Depth is global and the table test changes it, so without this reset a later test would
  // inherit whatever depth the last case left behind.
  void SetUp() override { term::setColorDepth(ColorDepth::TrueColor); }
};

struct DepthCase {
  ColorDepth depth;
  term::Style style;
  std::string want;
};

TEST_F(StyleTest, RendersColoursAtEachDepth) {
  // Each case renders the single character "x", so the expected string is just the opening
  // sequence, "x" and the reset; a hex colour such as #89b4fa shows as its bytes 137, 180 and 250,
  // and bold comes before any colour.
  const DepthCase cases[] = {
      {ColorDepth::TrueColor, {.fg = "#89b4fa"}, "\x1b[38;2;137;180;250mx\x1b[0m"},
      {ColorDepth::TrueColor, {.bg = "#1e1e2e"}, "\x1b[48;2;30;30;46mx\x1b[0m"},
      {ColorDepth::TrueColor, {.fg = "12"}, "\x1b[94mx\x1b[0m"},
      {ColorDepth::TrueColor, {.fg = "3"}, "\x1b[33mx\x1b[0m"},
      {ColorDepth::TrueColor, {.fg = "200"}, "\x1b[38;5;200mx\x1b[0m"},
      {ColorDepth::TrueColor, {.fg = "0", .bg = "12"}, "\x1b[30;104mx\x1b[0m"},
      {ColorDepth::TrueColor, {.fg = "#cdd6f4", .bold = true}, "\x1b[1;38;2;205;214;244mx\x1b[0m"},
      // Nearest of the 256: the cube's pure red and blue, the grey ramp.
      {ColorDepth::Ansi256, {.fg = "#ff0000"}, "\x1b[38;5;196mx\x1b[0m"},
      {ColorDepth::Ansi256, {.fg = "#0000ff"}, "\x1b[38;5;21mx\x1b[0m"},
      {ColorDepth::Ansi256, {.fg = "#808080"}, "\x1b[38;5;244mx\x1b[0m"},
      {ColorDepth::Ansi256, {.bg = "#1e1e2e"}, "\x1b[48;5;235mx\x1b[0m"},
      // Nearest of the 16.
      {ColorDepth::Ansi16, {.fg = "#ff0000"}, "\x1b[91mx\x1b[0m"},
      {ColorDepth::Ansi16, {.fg = "#800000"}, "\x1b[31mx\x1b[0m"},
      {ColorDepth::Ansi16, {.fg = "#f0f0f0"}, "\x1b[97mx\x1b[0m"},
      {ColorDepth::Ansi16, {.bg = "#000010"}, "\x1b[40mx\x1b[0m"},
      {ColorDepth::Ansi16, {.fg = "196"}, "\x1b[91mx\x1b[0m"},
      // No colour keeps the attributes that carry none.
      {ColorDepth::None, {.fg = "#ff0000", .bg = "4"}, "x"},
      {ColorDepth::None, {.fg = "#ff0000", .bold = true}, "\x1b[1mx\x1b[0m"},
      {ColorDepth::None, {.reverse = true}, "\x1b[7mx\x1b[0m"},
      // A highlight keeps its colours from 256 up and is reverse video below.
      {ColorDepth::TrueColor,
       {.fg = "#1e1e2e", .bg = "#89b4fa", .bold = true, .highlight = true},
       "\x1b[1;38;2;30;30;46;48;2;137;180;250mx\x1b[0m"},
      {ColorDepth::Ansi256,
       {.fg = "#1e1e2e", .bg = "#89b4fa", .bold = true, .highlight = true},
       "\x1b[1;38;5;235;48;5;111mx\x1b[0m"},
      {ColorDepth::Ansi16,
       {.fg = "#1e1e2e", .bg = "#89b4fa", .bold = true, .highlight = true},
       "\x1b[1;7mx\x1b[0m"},
      {ColorDepth::Ansi16, {.fg = "0", .bg = "12", .highlight = true}, "\x1b[7mx\x1b[0m"},
      {ColorDepth::None, {.fg = "#cdd6f4", .bg = "#45475a", .highlight = true}, "\x1b[7mx\x1b[0m"},
      // Unreadable colours draw nothing.
      {ColorDepth::TrueColor, {.fg = "#12345"}, "x"},
      {ColorDepth::TrueColor, {.fg = "256"}, "x"},
      {ColorDepth::TrueColor, {.fg = "red"}, "x"},
  };
  // The depth is set per case before rendering because render reads the global depth rather than a
  // field of the style.
  for (const auto& c : cases) {
    term::setColorDepth(c.depth);
    EXPECT_EQ(c.style.render("x"), c.want)
        << "depth " << static_cast<int>(c.depth) << " fg " << c.style.fg << " bg " << c.style.bg;
  }
}

// On 16 colours a colour keeps its hue, so failure, success and warning stay
// apart; lightness picks bright or normal, and greys go by lightness alone.
TEST(SixteenColours, MatchByHueThenLightness) {
  struct Case {
    const char* name;
    std::string colour;
    std::string fg, bg;
  };
  const Case cases[] = {
      {"pure red", "#ff0000", "91", "101"},
      {"dark red", "#800000", "31", "41"},
      {"pinkish red", "#f38ba8", "91", "101"},
      {"orange", "#ffa500", "93", "103"},
      {"dark orange", "#df8e1d", "33", "43"},
      {"pastel green", "#a6e3a1", "92", "102"},
      {"teal", "#008080", "36", "46"},
      {"sky blue", "#89b4fa", "94", "104"},
      {"navy", "#000080", "34", "44"},
      {"violet", "#8000ff", "95", "105"},
      {"indigo", "#4b0082", "35", "45"},
      {"pink", "#ff69b4", "95", "105"},
      {"mid grey", "#808080", "90", "100"},
      {"light grey", "#c0c0c0", "37", "47"},
      {"bluish near white", "#cdd6f4", "97", "107"},
      {"near white", "#f0f0f0", "97", "107"},
      {"near black", "#101010", "30", "40"},
      {"bluish near black", "#1e1e2e", "30", "40"},
  };
  for (const auto& c : cases) {
    // The second argument selects background; in every row the background code is the foreground
    // code plus ten, for example 91 and 101 for red.
    EXPECT_EQ(term::colorParams(c.colour, false, ColorDepth::Ansi16), c.fg) << c.name;
    EXPECT_EQ(term::colorParams(c.colour, true, ColorDepth::Ansi16), c.bg) << c.name;
  }
  // Numbered colours past the first 16 are matched the same way.
  EXPECT_EQ(term::colorParams("214", false, ColorDepth::Ansi16), "93");  // orange
  // Expected to give the same 90 as "#808080", so a number from the grey ramp lands where the
  // matching hex grey does.
  EXPECT_EQ(term::colorParams("244", false, ColorDepth::Ansi16), "90");  // grey ramp
}

TEST(ColorDepthDetection, Table) {
  struct Case {
    std::string colorterm, termName;
    bool noColor, tty;
    ColorDepth want;
  };
  // A set noColor flag or a missing tty gives None even when the other two fields would allow true
  // colour.
  const Case cases[] = {
      {"truecolor", "xterm", false, true, ColorDepth::TrueColor},
      {"24bit", "xterm-256color", false, true, ColorDepth::TrueColor},
      {"", "xterm-256color", false, true, ColorDepth::Ansi256},
      {"", "tmux-256color", false, true, ColorDepth::Ansi256},
      {"", "xterm", false, true, ColorDepth::Ansi16},
      {"yes", "linux", false, true, ColorDepth::Ansi16},
      {"truecolor", "xterm-256color", true, true, ColorDepth::None},
      {"truecolor", "xterm-256color", false, false, ColorDepth::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(term::detectColorDepth(c.colorterm, c.termName, c.noColor, c.tty), c.want)
        << c.colorterm << " " << c.termName << " " << c.noColor << c.tty;
  }
}

TEST_F(StyleTest, WidthPadsEachLineAndNeverWraps) {
  term::Style s{.width = 6};
  // The width is counted in cells: "ab" takes two and gets four spaces, while each character of 日本
  // takes two, so that line needs only two.
  EXPECT_EQ(s.render("ab\n日本"), "ab    \n日本  ");
  EXPECT_EQ(s.render("much too long"), "much too long");
  // The padding carries the style, so a background fills the width.
  term::Style bg{.bg = "4", .width = 3};
  // Background 4 gives 44, and the two padding spaces sit before the reset, inside the coloured
  // span.
  EXPECT_EQ(bg.render("a"), "\x1b[44ma  \x1b[0m");
}

TEST_F(StyleTest, HeightPadsWithBlankLines) {
  EXPECT_EQ((term::Style{.height = 3}.render("a")), "a\n\n");
  // Without a width the added lines are empty; with width 2 each added line becomes two spaces,
  // and a height below the line count, as in the next check, cuts nothing.
  EXPECT_EQ((term::Style{.width = 2, .height = 3}.render("a")), "a \n  \n  ");
  EXPECT_EQ((term::Style{.height = 1}.render("a\nb")), "a\nb");
}

TEST_F(StyleTest, EachLineStyledOnItsOwn) {
  // So that a renderer cutting or rewriting one line never leaks colour.
  term::Style s{.fg = "1"};
  EXPECT_EQ(s.render("a\nb"), "\x1b[31ma\x1b[0m\n\x1b[31mb\x1b[0m");
  // An empty string renders to an empty string, with no opening or reset sequence around nothing.
  EXPECT_EQ(s.render(""), "");
}

TEST_F(StyleTest, JoinHorizontalTopAlignsAndPadsEachBlock) {
  auto red = term::Style{.fg = "1"}.render("ab");
  auto joined = term::joinHorizontal({red + "\nabcd", "x\ny\nz", "日"});
  // The blocks are 4, 1 and 2 cells wide and 2, 3 and 1 lines tall; shorter blocks get blank lines
  // below, and the colour sequences around "ab" add no width, so it is padded to four like plain
  // text.
  EXPECT_EQ(term::stripEscapes(joined), "ab  x日\nabcdy  \n    z  ");
  EXPECT_EQ(term::joinHorizontal({}), "");
}

TEST_F(StyleTest, JoinVerticalLeftAligns) {
  EXPECT_EQ(term::joinVertical({"abc", "d\nef"}), "abc\nd  \nef ");
  EXPECT_EQ(term::joinVertical({"x"}), "x");
}

TEST_F(StyleTest, PlaceCentresTheBlock) {
  // A 5 by 3 area around "x" leaves a gap of four cells across and two lines down, split evenly as
  // two cells either side and one line above and below.
  EXPECT_EQ(term::place(5, 3, "x"), "     \n  x  \n     ");
  // Odd gaps put the extra cell right and below.
  EXPECT_EQ(term::place(4, 4, "ab\nc"), "    \n ab \n c  \n    ");
  // Too large: left as it is on that axis.
  EXPECT_EQ(term::place(2, 1, "abcd\nef"), "abcd\nef  ");
  auto placed = term::place(10, 4, term::Style{.fg = "#ff0000"}.render("日本"));
  // The coloured 日本 is four cells, so a width of 10 confirms that the escape sequences added by
  // the style are not counted when the block is centred.
  EXPECT_EQ(term::printedWidth(placed), 10);
  EXPECT_EQ(term::splitLines(placed).size(), 4u);
}

}  // namespace
