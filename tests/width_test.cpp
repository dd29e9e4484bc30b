/*
 * Tests term's width helpers, which measure how many terminal cells text fills. printedWidth skips
 * escape sequences and reports the widest line, while runeWidth, glyphAt and escapeLength measure
 * one code point, glyph or sequence. cutToWidth trims text to a cell budget.
 */
#include "term/width.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct WidthCase {
  const char* name;
  std::string text;
  int width;
};

// "ab\n日本語\nc" gives 6 because only the widest line counts. Tab and DEL add no cells, and the
// invalid byte 0xff counts as one cell, as glyphAt also reports.
TEST(PrintedWidth, CountsCellsAndSkipsEscapes) {
  const WidthCase cases[] = {
      {"empty", "", 0},
      {"ascii", "hello", 5},
      {"cjk", "日本語", 6},
      {"hangul", "한글", 4},
      {"emoji", "🚀", 2},
      {"emoji with text", "go 🎉!", 6},
      {"icon glyph", "\uf10c", 1},
      {"plain glyphs", "·▶■◆✓✕›─", 8},
      {"combining accent", "e\u0301", 1},
      {"colour sequences", "\x1b[38;2;1;2;3mred\x1b[0m", 3},
      {"osc title", "\x1b]0;title\aab", 2},
      {"zone marker", "\x1b[<3zab\x1b[>3z", 2},
      {"widest line wins", "ab\n日本語\nc", 6},
      {"control characters", "a\tb\x7f", 2},
      {"invalid byte", "a\xffz", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(term::printedWidth(c.text), c.width) << c.name;
}

// Private-use code points such as U+E000 and U+F8FF count as one cell, like the icon glyph above.
// The zero-width joiner and variation selector U+FE0F count as zero.
TEST(RuneWidth, Table) {
  EXPECT_EQ(term::runeWidth(U'a'), 1);
  EXPECT_EQ(term::runeWidth(U'界'), 2);
  EXPECT_EQ(term::runeWidth(U'\u0301'), 0);
  EXPECT_EQ(term::runeWidth(U'\u200d'), 0);
  EXPECT_EQ(term::runeWidth(U'\ufe0f'), 0);
  EXPECT_EQ(term::runeWidth(U'\U0001F600'), 2);
  EXPECT_EQ(term::runeWidth(U'\uE000'), 1);
  EXPECT_EQ(term::runeWidth(U'\uF8FF'), 1);
}

TEST(GlyphAt, LengthAndCells) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t pos, length;
    int width;
  };
  const Case cases[] = {
      {"ascii", "ab", 1, 1, 1},          {"tab", "\t", 0, 1, 0},
      {"cjk", "a日", 1, 3, 2},           {"emoji", "🚀", 0, 4, 2},
      {"combining", "e\u0301", 1, 2, 0}, {"invalid byte", "\xff", 0, 1, 1},
  };
  for (const auto& c : cases) {
    auto g = term::glyphAt(c.text, c.pos);
    EXPECT_EQ(g.length, c.length) << c.name;
    EXPECT_EQ(g.width, c.width) << c.name;
  }
}

struct CutCase {
  const char* name;
  std::string text;
  int width;
  std::string want;
};

// "a日本" cut to 2 keeps only "a": a uses one cell and 日 needs two more, so it is dropped rather
// than split.
TEST(CutToWidth, KeepsEscapesAndDropsStraddlingWideCharacters) {
  const CutCase cases[] = {
      {"fits", "abc", 5, "abc"},
      {"ascii cut", "abcdef", 3, "abc"},
      {"zero width", "abc", 0, ""},
      {"wide straddles edge", "a日本", 2, "a"},
      {"wide fits", "a日本", 3, "a日"},
      {"escapes after the cut kept", "\x1b[1mabcdef\x1b[0m", 2, "\x1b[1mab\x1b[0m"},
      {"combining mark stays with its letter", "ae\u0301x", 2, "ae\u0301"},
  };
  for (const auto& c : cases) {
    auto got = term::cutToWidth(c.text, c.width);
    EXPECT_EQ(got, c.want) << c.name;
    // Each result must also fit its budget when measured by printedWidth.
    EXPECT_LE(term::printedWidth(got), c.width) << c.name;
  }
}

// Lengths are bytes from the given position. The OSC hyperlink ends at ESC backslash, so its
// length is 15.
TEST(EscapeLength, SequenceForms) {
  EXPECT_EQ(term::escapeLength("x", 0), 0u);
  EXPECT_EQ(term::escapeLength("\x1b[31mX", 0), 5u);
  EXPECT_EQ(term::escapeLength("\x1b[?2026hX", 0), 8u);
  EXPECT_EQ(term::escapeLength("\x1b]8;;http://a\x1b\\X", 0), 15u);
  // The literal is split so that 7 is not read into the hex escape \x1b.
  EXPECT_EQ(term::escapeLength("\x1b"
                               "7X",
                               0),
            2u);
  // Unterminated at the end of the text: the rest is the sequence.
  EXPECT_EQ(term::escapeLength("\x1b[31", 0), 4u);
  EXPECT_EQ(term::escapeLength("\x1b", 0), 1u);
  EXPECT_EQ(term::stripEscapes("\x1b[1;31mhi\x1b[0m there"), "hi there");
}

}  // namespace
