/*
 * Tests how ZoneManager::mark wraps text in markers that take no cells, and how scan strips them
 * and records, for each id, the inclusive cell rectangle its text landed on. find and inBounds
 * then read those rectangles. Each scan replaces the zones of the one before.
 */
#include "term/zone.hpp"

#include <gtest/gtest.h>

#include <string>

#include "term/style.hpp"
#include "term/width.hpp"

namespace {

// A mouse event at cell column x, row y, with every other field left at its default.
term::MouseMsg at(int x, int y) {
  return term::MouseMsg{.x = x, .y = y};
}

TEST(Zones, MarkersAreZeroWidthAndScanRemovesThem) {
  term::ZoneManager zones;
  auto marked = zones.mark("row", "hello");
  EXPECT_EQ(term::printedWidth(marked), 5);
  // Cutting to 4 cells after "ab" must keep the same 2 cells of the marked text as cutting it
  // alone, so the markers cost no width.
  EXPECT_EQ(term::cutToWidth("ab" + marked, 4), "ab" + term::cutToWidth(marked, 2));
  EXPECT_EQ(zones.scan("> " + marked + " <"), "> hello <");
}

TEST(Zones, FoundAtTheirCellsAfterWideCharactersAndColour) {
  term::setColorDepth(term::ColorDepth::TrueColor);
  term::ZoneManager zones;
  auto red = term::Style{.fg = "#ff0000"}.render("日本");  // 4 cells
  std::string view = "top line\n" + red + " " +
                     zones.mark("ok", term::Style{.bold = true}.render("OK")) + "🚀" +
                     zones.mark("go", "go") + "\n";
  auto shown = zones.scan(view);
  EXPECT_EQ(term::stripEscapes(shown), "top line\n日本 OK🚀go\n");

  const auto* ok = zones.find("ok");
  ASSERT_NE(ok, nullptr);
  // Row 1 holds "日本" in cells 0 to 3 and a space in cell 4, so the bold "OK" fills columns 5 and
  // 6; colour and bold escapes add no cells.
  EXPECT_EQ((std::tuple{ok->x0, ok->y0, ok->x1, ok->y1}), (std::tuple{5, 1, 6, 1}));
  const auto* go = zones.find("go");
  ASSERT_NE(go, nullptr);
  // The two-cell rocket takes columns 7 and 8, which leaves "go" at 9 and 10.
  EXPECT_EQ((std::tuple{go->x0, go->x1}), (std::tuple{9, 10}));

  EXPECT_FALSE(zones.inBounds("ok", at(4, 1)));
  EXPECT_TRUE(zones.inBounds("ok", at(5, 1)));
  EXPECT_TRUE(zones.inBounds("ok", at(6, 1)));
  EXPECT_FALSE(zones.inBounds("ok", at(7, 1)));  // the rocket
  EXPECT_FALSE(zones.inBounds("ok", at(5, 0)));
  EXPECT_FALSE(zones.inBounds("nobody", at(5, 1)));
}

TEST(Zones, MultiLineZoneInsideJoinedBlocks) {
  term::ZoneManager zones;
  auto left = zones.mark("left", "aaa\nbbb\nccc");
  auto right = zones.mark("right", "xy\nzw");
  auto shown = zones.scan(term::joinHorizontal({left, " ", right}));
  // The right block has only two lines, so the third row is padded with three spaces.
  EXPECT_EQ(shown, "aaa xy\nbbb zw\nccc   ");
  EXPECT_TRUE(zones.inBounds("left", at(0, 0)));
  EXPECT_TRUE(zones.inBounds("left", at(2, 2)));
  EXPECT_FALSE(zones.inBounds("left", at(3, 1)));
  EXPECT_TRUE(zones.inBounds("right", at(4, 1)));
  EXPECT_TRUE(zones.inBounds("right", at(5, 0)));
  // Column 4 of row 2 is padding, outside the right zone's two rows.
  EXPECT_FALSE(zones.inBounds("right", at(4, 2)));
}

TEST(Zones, EachScanReplacesTheLast) {
  term::ZoneManager zones;
  zones.scan(zones.mark("a", "x") + zones.mark("b", "y"));
  EXPECT_TRUE(zones.inBounds("b", at(1, 0)));
  zones.scan("\n" + zones.mark("a", "x"));
  EXPECT_FALSE(zones.inBounds("b", at(1, 0)));
  EXPECT_FALSE(zones.inBounds("a", at(0, 0)));
  EXPECT_TRUE(zones.inBounds("a", at(0, 1)));
}

TEST(Zones, EmptyAndCutZones) {
  term::ZoneManager zones;
  // Nothing printed: no zone.
  zones.scan(zones.mark("empty", ""));
  EXPECT_EQ(zones.find("empty"), nullptr);
  // The closing marker lost to a cut: the zone ends where the text ends.
  auto marked = zones.mark("cut", "abcdef");
  auto shown = zones.scan(marked.substr(0, marked.find("def")));
  EXPECT_EQ(shown, "abc");
  ASSERT_NE(zones.find("cut"), nullptr);
  // x1 is inclusive: "abc" spans columns 0 to 2.
  EXPECT_EQ(zones.find("cut")->x1, 2);
  // Other escapes pass through untouched.
  EXPECT_EQ(zones.scan("\x1b[1mb\x1b[0m"), "\x1b[1mb\x1b[0m");
}

}  // namespace
