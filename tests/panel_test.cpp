/*
 * Checks the bordered panel renderer, the cell-counting text helpers (truncate, truncateVisible,
 * padTo, fit, wrap), status pills, hints, palette-driven styles, the help overlay, size guards,
 * timer commands and tab hit-testing. The FrameTest fixture fixes the colour depth, palette and
 * glyph set before every test, so exact escape sequences can be compared. Most tests render, then
 * compare either the text with escapes stripped or the exact styled string, and check that each
 * line's printed width is what the layout promises. Tests that change the palette or glyphs rely
 * on SetUp to restore them for the next test.
 */
#include "tui/ui/panel.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/style.hpp"
#include "term/width.hpp"
#include "tui/base/text.hpp"

namespace {

using term::stripEscapes;

// Copies each line of the rendered text into its own string, so tests can index lines and compare
// them as vectors.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : term::splitLines(text)) out.emplace_back(line);
  return out;
}

class FrameTest : public ::testing::Test {
 protected:
  // These are process-wide settings that some tests change, such as StatusPill switching glyphs
  // and SharedStylesFollowTheActivePalette switching palettes. Resetting them here keeps each test
  // independent of the one before it.
  void SetUp() override {
    term::setColorDepth(term::ColorDepth::TrueColor);
    tui::active = tui::mocha;
    tui::icons = tui::nerdGlyphs;
  }
  // Shorthand for a foreground-only style, optionally bold, used to build the exact escapes the
  // renderer is expected to emit.
  static term::Style fg(const std::string& colour, bool bold = false) {
    return term::Style{.fg = colour, .bold = bold};
  }
};

TEST_F(FrameTest, PanelIsExactlyItsSizeWithAtLeastThreeLines) {
  struct Case {
    int width, height;
    std::size_t lines;
  };
  // A height below 3, including 0, still yields 3 lines: the top border, one body row and the
  // bottom border. Heights of 3 or more are honoured exactly, and a 4-cell width is honoured too.
  for (auto c : {Case{40, 10, 10}, Case{40, 3, 3}, Case{40, 2, 3}, Case{40, 0, 3}, Case{4, 5, 5}}) {
    tui::panel p{.title = "Runs", .focused = true, .width = c.width, .height = c.height};
    // Twenty styled lines exceed every height here, so the body is cut. The red escapes check that
    // width counting ignores them.
    std::vector<std::string> body(20, fg("#ff0000").render("a line of body text"));
    auto lines = linesOf(tui::render(p, body));
    ASSERT_EQ(lines.size(), c.lines) << c.width << "x" << c.height;
    for (const auto& l : lines) EXPECT_EQ(term::printedWidth(l), c.width) << l;
  }
}

TEST_F(FrameTest, PanelBodyLinesArePaddedOrCut) {
  tui::panel p{.title = "T", .width = 12, .height = 5};
  // At width 12 a row is the border and a space, 9 cells of text, one more padding cell, then the
  // border. "much too long for it" is cut to "much too…", which fills 10 cells, and the third body
  // row is blank padding.
  auto lines = linesOf(stripEscapes(tui::render(p, {"short", "much too long for it"})));
  EXPECT_EQ(lines, (std::vector<std::string>{"╭─ T ──────╮", "│ short    │", "│ much too…│",
                                             "│          │", "╰──────────╯"}));
}

TEST_F(FrameTest, FocusMarkAndBorderColour) {
  tui::panel p{.title = "Runs", .width = 40, .height = 3};
  auto top = linesOf(tui::render(p, {})).front();
  std::string dashes;
  // 31 = 40 - 2 for "╭─" - 6 for " Runs " - 1 for "╮".
  for (int i = 0; i < 31; ++i) dashes += "─";
  EXPECT_EQ(stripEscapes(top), "╭─ Runs " + dashes + "╮");
  // An unfocused panel draws its border in the Surface colour and has no focus mark.
  EXPECT_TRUE(top.starts_with(fg(tui::mocha.Surface).render("╭─")));
  EXPECT_EQ(top.find("focus"), std::string::npos);

  p.focused = true;
  top = linesOf(tui::render(p, {})).front();
  EXPECT_TRUE(top.starts_with(fg(tui::mocha.Accent).render("╭─")));
  // A focused panel switches the border to Accent and puts a bold "·focus· " just before the
  // corner.
  EXPECT_TRUE(top.ends_with(fg(tui::mocha.Accent, true).render("·focus· ") +
                            fg(tui::mocha.Accent).render("╮")));
  EXPECT_TRUE(stripEscapes(top).ends_with("─·focus· ╮"));
  EXPECT_EQ(term::printedWidth(top), 40);
  EXPECT_NE(top.find(tui::panelTitleStyle().render(" Runs ")), std::string::npos);
}

TEST_F(FrameTest, TabStripOnlyForTwoOrMoreTabs) {
  // A single tab draws no strip, so its name does not appear.
  tui::panel one{.title = "T", .tabs = {"runs"}, .width = 40, .height = 3};
  EXPECT_EQ(stripEscapes(tui::render(one, {})).find("runs"), std::string::npos);

  tui::panel two{.title = "T", .tabs = {"runs", "log"}, .active = 0, .width = 40, .height = 3};
  auto top = linesOf(tui::render(two, {})).front();
  // The strip is a space followed by each tab padded with spaces on both sides, separated by
  // single spaces. Only the active tab uses the active style.
  auto strip = " " + tui::tabActiveStyle().render(" runs ") + " " + tui::tabStyle().render(" log ");
  EXPECT_NE(top.find(tui::panelTitleStyle().render(" T ") + strip), std::string::npos);
  EXPECT_EQ(term::printedWidth(top), 40);

  two.active = 1;
  top = linesOf(tui::render(two, {})).front();
  EXPECT_NE(top.find(tui::tabActiveStyle().render(" log ")), std::string::npos);
  EXPECT_NE(top.find(tui::tabStyle().render(" runs ")), std::string::npos);
}

TEST_F(FrameTest, TopLineFitting) {
  struct Case {
    const char* name;
    tui::panel p;
    std::string top;
  };
  // The mark needs 8 cells. With the 10-cell title at width 20 the line would need 2 + 12 + 8 + 1
  // = 23 cells, so the mark is dropped. At width 22 the 9-cell title leaves exactly 8 cells, so it
  // stays with no dash before it.
  const Case cases[] = {
      {"title cut with an ellipsis",
       {.title = "a very long title indeed", .width = 20, .height = 3},
       "╭─ a very long tit…╮"},
      {"tabs alone fill the line: title dropped, tabs cut",
       {.title = "Title", .tabs = {"alpha", "beta"}, .width = 12, .height = 3},
       "╭─  alpha …╮"},
      {"title cut beside the tabs",
       {.title = "Title here", .tabs = {"a", "b"}, .width = 16, .height = 3},
       "╭─ Tit…  a   b ╮"},
      {"mark dropped when it does not fit",
       {.title = "abcdefghij", .focused = true, .width = 20, .height = 3},
       "╭─ abcdefghij ─────╮"},
      {"mark kept when it fits exactly",
       {.title = "abcdefghi", .focused = true, .width = 22, .height = 3},
       "╭─ abcdefghi ·focus· ╮"},
  };
  for (const auto& c : cases) {
    auto top = linesOf(tui::render(c.p, {})).front();
    EXPECT_EQ(stripEscapes(top), c.top) << c.name;
    EXPECT_EQ(term::printedWidth(top), c.p.width) << c.name;
  }
}

TEST_F(FrameTest, TruncateVisibleKeepsEscapes) {
  struct Case {
    std::string s;
    int w;
    std::string want;
  };
  // A cut ends with "…" and a reset, even at width 0. A string that fits comes back untouched,
  // with no reset added.
  const Case cases[] = {
      {"hello world", 5, "hell…\x1b[0m"},
      {"hello", 1, "…\x1b[0m"},
      {"hello", 0, "…\x1b[0m"},
      {"\x1b[1mab\x1b[0mcdef", 3, "\x1b[1mab…\x1b[0m"},
      {"\x1b[38;2;1;2;3mabc", 3, "\x1b[38;2;1;2;3mab…\x1b[0m"},
      {"日本語日本", 3, "日…\x1b[0m"},
      {"abc", 5, "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(tui::truncateVisible(c.s, c.w), c.want) << c.s;
}

TEST_F(FrameTest, PadToCutsAndFills) {
  auto red = fg("#ff0000").render("abcdefghij");
  // padTo cuts like truncateVisible and keeps the opening colour sequence.
  auto cut = tui::padTo(red, 5);
  EXPECT_EQ(cut, "\x1b[38;2;255;0;0mabcd…\x1b[0m");
  EXPECT_EQ(term::printedWidth(cut), 5);

  EXPECT_EQ(tui::padTo("ab", 5), "ab   ");
  EXPECT_EQ(tui::padTo(fg("1").render("ab"), 4), "\x1b[31mab\x1b[0m  ");
  // Two wide characters fill 4 cells, and one space makes up the fifth.
  EXPECT_EQ(tui::padTo("日本", 5), "日本 ");
  EXPECT_EQ(tui::padTo("abcde", 5), "abcde");
  // Six wide characters squeezed into 4 cells still print exactly 4 cells wide.
  EXPECT_EQ(term::printedWidth(tui::padTo("日本語日本語", 4)), 4);
}

// Cuts count printed cells: the result with its "…" fits in `w`, and a wide
// character that would straddle the edge is left out (padTo fills its cell).
TEST_F(FrameTest, CutsCountPrintedCells) {
  const std::string cut = "…\x1b[0m";  // how truncateVisible ends a cut
  // 33 wide characters, or 66 cells.
  const std::string thirtyThree = tui::repeat("日本語", 11);
  struct Case {
    const char* name;
    std::string s;
    int w;
    std::string visible;  // truncateVisible
    std::string padded;   // padTo
    std::string plain;    // truncate
  };
  // In "cjk straddles", "a日" plus "…" takes 4 cells, and adding 本 would need 6, so 本 is left out.
  // padTo then fills the spare fifth cell with a space. "emoji straddles" works the same way at
  // width 4.
  const Case cases[] = {
      {"ascii", "abcdefghij", 5, "abcd" + cut, "abcd" + cut, "abcd…"},
      {"ascii fits", "abc", 5, "abc", "abc  ", "abc"},
      {"cjk", "日本語日本語", 5, "日本" + cut, "日本" + cut, "日本…"},
      {"cjk at one cell", "日本", 1, cut, cut, "…"},
      {"cjk at three", "日本語日本語", 3, "日" + cut, "日" + cut, "日…"},
      {"cjk fits", "日本", 5, "日本", "日本 ", "日本"},
      {"cjk exactly full", "日本語", 6, "日本" + cut, "日本語", "日本語"},
      {"cjk straddles", "a日本語", 5, "a日" + cut, "a日" + cut + " ", "a日…"},
      {"33 cjk in a narrow column", thirtyThree, 9, "日本語日" + cut, "日本語日" + cut,
       "日本語日…"},
      {"emoji", "🚀🎉🚀🎉", 5, "🚀🎉" + cut, "🚀🎉" + cut, "🚀🎉…"},
      {"emoji straddles", "🚀🎉🚀🎉", 4, "🚀" + cut, "🚀" + cut + " ", "🚀…"},
      {"mixed", "go 🚀 日本", 5, "go " + cut, "go " + cut + " ", "go …"},
      {"mixed wider", "go 🚀 日本", 7, "go 🚀 " + cut, "go 🚀 " + cut, "go 🚀 …"},
      {"combining mark stays with its letter", "cafe\u0301 au lait", 5, "cafe\u0301" + cut,
       "cafe\u0301" + cut, "cafe\u0301…"},
  };
  // All three cutters run on every case: truncateVisible and truncate may print narrower than w,
  // but padTo must print exactly w.
  for (const auto& c : cases) {
    auto visible = tui::truncateVisible(c.s, c.w);
    auto padded = tui::padTo(c.s, c.w);
    auto plain = tui::truncate(c.s, c.w);
    EXPECT_EQ(visible, c.visible) << c.name;
    EXPECT_EQ(padded, c.padded) << c.name;
    EXPECT_EQ(plain, c.plain) << c.name;
    EXPECT_LE(term::printedWidth(visible), c.w) << c.name;
    EXPECT_EQ(term::printedWidth(padded), c.w) << c.name;
    EXPECT_LE(term::printedWidth(plain), c.w) << c.name;
  }

  // Styled wide text keeps its opening sequence and ends with the reset.
  auto red = fg("#ff0000").render("日本語日本語");
  EXPECT_EQ(tui::truncateVisible(red, 5), "\x1b[38;2;255;0;0m日本" + cut);
  EXPECT_EQ(tui::padTo(red, 4), "\x1b[38;2;255;0;0m日" + cut + " ");
  // Twelve cells fit in 12, so fit returns the styled string unchanged.
  EXPECT_EQ(tui::fit(red, 12), red);
}

// A long title of wide characters, in the body and on the top line, leaves
// every line of the panel exactly its width.
TEST_F(FrameTest, PanelWithWideTextKeepsItsWidth) {
  // 66 cells, wider than every panel width tried.
  const std::string title = tui::repeat("日本語", 11);
  // Widths 40 and 41 differ by one cell, so at one of them a wide character cannot end exactly at
  // the border; 27 is narrower still.
  for (int width : {40, 41, 27}) {
    tui::panel p{.title = title, .focused = true, .width = width, .height = 4};
    auto lines = linesOf(tui::render(p, {title, "TSK-1 " + fg("#ff0000").render(title)}));
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& l : lines) EXPECT_EQ(term::printedWidth(l), width) << width << ": " << l;
  }
}

TEST_F(FrameTest, TruncateShortIDAndCount) {
  EXPECT_EQ(tui::truncate("abcdef", 4), "abc…");
  EXPECT_EQ(tui::truncate("abcdef", 1), "…");
  // Unlike truncateVisible, truncate gives an empty string at width 0 or below rather than a lone
  // ellipsis.
  EXPECT_EQ(tui::truncate("abcdef", 0), "");
  EXPECT_EQ(tui::truncate("abcdef", -3), "");
  EXPECT_EQ(tui::truncate("abcdef", 6), "abcdef");
  EXPECT_EQ(tui::truncate("日本語です", 3), "日…");

  // shortID keeps the first 8 characters and leaves shorter IDs, including the empty one, as they
  // are.
  EXPECT_EQ(tui::shortID("0123456789abcdef"), "01234567");
  EXPECT_EQ(tui::shortID("01234567"), "01234567");
  EXPECT_EQ(tui::shortID(""), "");

  // Only a count of exactly 1 takes the singular; 0 and -1 take the plural.
  EXPECT_EQ(tui::fmtCount(1, "task", "tasks"), "1 task");
  EXPECT_EQ(tui::fmtCount(0, "task", "tasks"), "0 tasks");
  EXPECT_EQ(tui::fmtCount(12, "run", "runs"), "12 runs");
  EXPECT_EQ(tui::fmtCount(-1, "run", "runs"), "-1 runs");
}

// Wrapping counts printed cells: wide characters take two, and a word wider
// than the line is cut at the width, so no line is wider than the width.
TEST_F(FrameTest, Wrap) {
  using L = std::vector<std::string>;
  const std::string url =
      "https://git.example.com/shop/cart/-/merge_requests/1234/diffs?commit_id="
      "3f2a9c1e5b7d4e8f9a0b1c2d3e4f5a6b7c8d9e0f&view=parallel&w=1&s=0#note_9876543210";
  // At 150 characters the 40-wide pieces come out as 40, 40, 40 and 30.
  ASSERT_EQ(url.size(), 150u);
  const std::string longWord(30, 'x');
  struct wrapCase {
    std::string name, in;
    int width;
    L want;
  };
  // Widths below 4, including 0 and negatives, wrap as if the width were 4. For example, "a b c d
  // e" at width 1 gives "a b", "c d" and "e".
  const std::vector<wrapCase> cases = {
      {"ASCII", "one two three four", 9, {"one two", "three", "four"}},
      {"spaces and breaks", "  spaced\t\nwords  ", 40, {"spaced words"}},
      {"CJK without spaces",
       "日本語のテキストはスペースがありません",
       10,
       {"日本語のテ", "キストはス", "ペースがあ", "りません"}},
      {"CJK words by cells", "日本 語で す", 5, {"日本", "語で", "す"}},
      {"a wide character never straddles the edge", "日本語", 5, {"日本", "語"}},
      {"emoji", "done 🎉 ok 👍", 6, {"done", "🎉 ok", "👍"}},
      {"emoji without spaces", "🎉🎉🎉🎉🎉", 4, {"🎉🎉", "🎉🎉", "🎉"}},
      {"a combining mark stays with its letter", "cafe\u0301s", 4, {"cafe\u0301", "s"}},
      {"long URL",
       url,
       40,
       {url.substr(0, 40), url.substr(40, 40), url.substr(80, 40), url.substr(120)}},
      {"long word among words",
       "short then " + longWord + " end",
       10,
       {"short then", std::string(10, 'x'), std::string(10, 'x'), std::string(10, 'x'), "end"}},
      {"words after a long word's last piece", "abcdefghijklm no", 10, {"abcdefghij", "klm no"}},
      {"empty line", "", 10, {""}},
      {"blank line", " \t ", 10, {""}},
      {"a word exactly the width", "abcdefghij k", 10, {"abcdefghij", "k"}},
      {"one cell over the width", "abcdefghijk", 10, {"abcdefghij", "k"}},
      {"width below 4", "a b c d e", 1, {"a b", "c d", "e"}},
      {"width below 4, long word", "abcdefghi", 2, {"abcd", "efgh", "i"}},
      {"width 0", "abcdef", 0, {"abcd", "ef"}},
      {"negative width", "abcdef", -3, {"abcd", "ef"}},
  };
  for (const auto& c : cases) {
    const L got = tui::wrap(c.in, c.width);
    EXPECT_EQ(got, c.want) << c.name;
    for (const std::string& line : got) {
      // The bound is the width, raised to 4 for the narrow cases.
      EXPECT_LE(term::printedWidth(line), std::max(c.width, 4)) << c.name << ": " << line;
    }
  }
  // A long word comes back whole when its pieces are put together.
  EXPECT_EQ(base::join(tui::wrap(url, 40), ""), url);
}

TEST_F(FrameTest, StatusPill) {
  tui::icons = tui::plainGlyphs;
  struct Case {
    std::string status, label, colour;
  };
  const Case cases[] = {
      {"done", "✓ done    ", tui::mocha.Success},
      {"backlog", "· backlog ", tui::mocha.Muted},
      {"blocked", "■ blocked ", tui::mocha.Error},
      {"cancelled", "✕ cancel  ", tui::mocha.Overlay},
      {"in_review", "◆ review  ", tui::mocha.Warning},
      {"in_progress", "▶ running ", tui::mocha.Info},
      {"todo", "· todo    ", tui::mocha.Text},
      {"whatever", "· todo    ", tui::mocha.Text},
  };
  for (const auto& c : cases) EXPECT_EQ(tui::statusPill(c.status), fg(c.colour).render(c.label));
  tui::icons = tui::nerdGlyphs;
  // With nerd glyphs the same pill uses a private-use glyph in place of "✓".
  EXPECT_EQ(stripEscapes(tui::statusPill("done")), "\uf00c done    ");
}

TEST_F(FrameTest, BadgeKeyHintAndHintLine) {
  // A badge is the text in brackets, coloured as given.
  EXPECT_EQ(tui::badge("x", "#ff0000"), "\x1b[38;2;255;0;0m[x]\x1b[0m");
  EXPECT_EQ(tui::keyHint("q", "quit"),
            "\x1b[1;38;2;137;180;250mq\x1b[0m \x1b[38;2;166;173;200mquit\x1b[0m");

  std::vector<std::string> hints{tui::keyHint("q", "quit"), tui::keyHint("?", "help")};
  auto line = tui::hintLine(hints, 80);
  // Hints are joined with a dimmed ", " separator.
  EXPECT_EQ(line, hints[0] + tui::dimStyle().render(", ") + hints[1]);
  EXPECT_EQ(stripEscapes(line), "q quit, ? help");

  // At 8 cells the joined line is cut with a styled ellipsis, as truncateVisible does.
  auto cut = tui::hintLine(hints, 8);
  EXPECT_EQ(stripEscapes(cut), "q quit,…");
  EXPECT_TRUE(cut.ends_with("…\x1b[0m"));
  EXPECT_EQ(tui::hintLine({}, 10), "");
}

// Styles read the active palette when they are called, so switching to latte changes every colour
// returned after the switch.
TEST_F(FrameTest, SharedStylesFollowTheActivePalette) {
  tui::active = tui::latte;
  EXPECT_EQ(tui::dimStyle().fg, "#8c8fa1");
  EXPECT_EQ(tui::paletteMutedStyle().fg, "#6c6f85");
  EXPECT_EQ(tui::panelTitleStyle().fg, "#4c4f69");
  EXPECT_TRUE(tui::panelTitleStyle().bold);
  auto sel = tui::paletteSelectedStyle();
  EXPECT_EQ((std::tuple{sel.fg, sel.bg, sel.bold}), (std::tuple{"#eff1f5", "#1e66f5", true}));
  auto tab = tui::tabActiveStyle();
  EXPECT_EQ((std::tuple{tab.fg, tab.bg, tab.bold}), (std::tuple{"#eff1f5", "#1e66f5", true}));
  EXPECT_EQ(tui::tabStyle().fg, "#6c6f85");
}

// The box's top line in the placed overlay, and where it starts.
struct Box {
  // The stripped top border line, from "╭" through "╮".
  std::string top;
  // The index of the overlay line where the box starts.
  std::size_t row;
  int width;
};

// Returns the first line containing "╭", taken from that corner up to and including the first "╮"
// on the line. If no line has a corner it returns an empty Box, with width 0.
Box findBox(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto at = lines[i].find("╭");
    if (at == std::string::npos) continue;
    auto top = lines[i].substr(at, lines[i].find("╮") + std::string("╮").size() - at);
    return {top, i, term::printedWidth(top)};
  }
  return {};
}

TEST_F(FrameTest, HelpOverlayWidthsAndKeyColumn) {
  std::vector<std::pair<std::string, std::string>> entries{
      {"q", "quit the program"},
      {"", "a paragraph without a key"},
  };
  struct Case {
    int w;
    int box;
    int keyColumn;
  };
  // The box width depends on the window: 200 gives 92, 50 gives 44, and a 30-wide window gives a
  // 30-wide box with the key column narrowed from 16 to 8.
  for (auto c : {Case{200, 92, 16}, Case{50, 44, 16}, Case{30, 30, 8}}) {
    auto lines = linesOf(stripEscapes(tui::helpOverlay("Keys", entries, c.w, 30)));
    ASSERT_EQ(lines.size(), 30u);
    for (const auto& l : lines) EXPECT_EQ(term::printedWidth(l), c.w);
    auto box = findBox(lines);
    EXPECT_EQ(box.width, c.box) << c.w;
    EXPECT_NE(box.top.find(" Keys "), std::string::npos);
    EXPECT_NE(box.top.find("·focus·"), std::string::npos);

    // After "│  " the key "q" takes one cell, and keyColumn - 1 spaces follow it, so the text
    // starts keyColumn cells after the key's start. A paragraph with no key starts at the same
    // column.
    std::string keyLine =
        "│  q" + std::string(static_cast<std::size_t>(c.keyColumn - 1), ' ') + "quit the program";
    std::string paragraph =
        "│  " + std::string(static_cast<std::size_t>(c.keyColumn), ' ') + "a paragraph";
    auto body = stripEscapes(tui::helpOverlay("Keys", entries, c.w, 30));
    EXPECT_NE(body.find(keyLine), std::string::npos) << c.w;
    EXPECT_NE(body.find(paragraph), std::string::npos) << c.w;
    EXPECT_NE(body.find("│  esc or ? closes this"), std::string::npos) << c.w;
    // Centred vertically in the 30 lines.
    EXPECT_EQ(box.row, 11u) << c.w;
  }
}

TEST_F(FrameTest, HelpOverlayWrapsAndKeepsWithinTheHeight) {
  std::vector<std::pair<std::string, std::string>> entries;
  // 30 short entries plus one long one give the 32 rows counted in the footer.
  for (int i = 0; i < 30; ++i) entries.emplace_back(fmt::format("k{}", i), "does a thing");
  entries.emplace_back("x", std::string(60, 'w') + " and then more words to wrap");

  auto lines = linesOf(stripEscapes(tui::helpOverlay("Keys", entries, 80, 12)));
  ASSERT_EQ(lines.size(), 12u);
  auto box = findBox(lines);
  EXPECT_EQ(box.row, 1u);  // 10 lines of box in 12
  EXPECT_NE(lines[2].find("│  "), std::string::npos);
  EXPECT_NE(lines[3].find("k0"), std::string::npos);
  EXPECT_NE(lines[7].find("k4"), std::string::npos);
  EXPECT_NE(lines[9].find("↑↓ 1–5 of 32  ·  esc or ? closes this"), std::string::npos);
  EXPECT_NE(lines[10].find("╰"), std::string::npos);

  // Scrolled, it shows the rows from the offset, held to the last full page.
  tui::scrollOffset scroll{.at = 100};
  lines = linesOf(stripEscapes(tui::helpOverlay("Keys", entries, 80, 12, &scroll)));
  // An offset of 100 is held to 27, which is 32 rows minus the 5 shown.
  EXPECT_EQ(scroll.at, 27);
  EXPECT_NE(lines[3].find("k27"), std::string::npos);
  EXPECT_NE(lines[9].find("↑↓ 28–32 of 32"), std::string::npos);

  // A long explanation wraps under the text column.
  auto tall =
      stripEscapes(tui::helpOverlay("Keys", {{"x", "alpha beta gamma delta epsilon"}}, 40, 24));
  // Box 40 wide: key column 16, text column 20, so two words per line.
  EXPECT_NE(tall.find("│  x               alpha beta gamma"), std::string::npos);
  EXPECT_NE(tall.find("│                  delta epsilon"), std::string::npos);
}

TEST_F(FrameTest, SizeGuards) {
  // A zero width or height gives "reading…" whichever flag is passed.
  EXPECT_EQ(tui::sizeGuard(0, 30, false), "reading…");
  EXPECT_EQ(tui::sizeGuard(100, 0, true), "reading…");
  // 80 × 24 is the minimum and passes; anything larger passes too.
  EXPECT_EQ(tui::sizeGuard(80, 24, true), std::nullopt);
  EXPECT_EQ(tui::sizeGuard(200, 60, false), std::nullopt);

  // One column short fails. The message is padded to the whole panel: 30 lines, each 79 cells.
  auto small = tui::sizeGuard(79, 30, false);
  ASSERT_TRUE(small);
  auto lines = linesOf(*small);
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[0], "This workspace needs 80 × 24." + std::string(50, ' '));
  EXPECT_EQ(lines[1], "This panel is 79 × 30." + std::string(57, ' '));
  EXPECT_EQ(lines[2], std::string(79, ' '));

  // With the flag set and the height too small, a third line suggesting Tab and zoom follows the
  // blank one.
  auto board = tui::sizeGuard(100, 20, true);
  ASSERT_TRUE(board);
  lines = linesOf(*board);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(base::trimSpace(lines[1]), "This panel is 100 × 20.");
  EXPECT_EQ(base::trimSpace(lines[2]), "");
  EXPECT_EQ(base::trimSpace(lines[3]), "Make it larger, or use Tab and zoom.");

  // smallSizeGuard needs 56×12. With the flag set it returns the bare two-line text; without it
  // the text is padded to the window, which here gives 11 lines of 60 cells.
  EXPECT_EQ(tui::smallSizeGuard(0, 0, true), "loading…");
  EXPECT_EQ(tui::smallSizeGuard(56, 12, false), std::nullopt);
  EXPECT_EQ(tui::smallSizeGuard(55, 40, true), "Window is too small.\nNeed 56×12, have 55×40.");
  auto tree = tui::smallSizeGuard(60, 11, false);
  ASSERT_TRUE(tree);
  lines = linesOf(*tree);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[1], "Need 56×12, have 60×11." + std::string(37, ' '));
}

TEST_F(FrameTest, TickEveryAndWindowSizeRequest) {
  // tickEvery returns a command; running it yields a TimerMsg, and firing that timer puts the
  // given time into a tickMsg.
  auto cmd = tui::tickEvery(std::chrono::seconds(5));
  ASSERT_TRUE(cmd);
  auto armed = cmd();
  const auto* timer = armed.as<term::TimerMsg>();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->after, std::chrono::milliseconds(5000));
  base::Time when{std::chrono::seconds(1234)};
  auto fired = timer->fire(when);
  ASSERT_TRUE(fired.is<tui::tickMsg>());
  EXPECT_EQ(fired.as<tui::tickMsg>()->time, when);

  // The command asks the terminal for its size with a WindowSizeRequestMsg.
  auto size = tui::windowSizeRequest();
  ASSERT_TRUE(size);
  EXPECT_TRUE(size().is<term::WindowSizeRequestMsg>());
}

}  // namespace

namespace {

// Columns: "╭─" is 0–1, " the work " 2–11, the gap 12, " runs " 13–18, the gap 19 and " change "
// 20–27. Gaps and borders answer no tab.
TEST(PanelTabs, AClickFindsTheTabDrawnUnderIt) {
  tui::panel p{.title = "the work", .tabs = {"runs", "change"}, .width = 60, .height = 5};
  // "╭─", " the work ", the strip's space, " runs ", a space, " change ".
  ASSERT_TRUE(stripEscapes(tui::render(p, {})).starts_with("╭─ the work   runs   change ─"));
  struct {
    int x;
    std::optional<int> tab;
  } cases[] = {{0, {}}, {11, {}}, {12, {}}, {13, 0}, {18, 0}, {19, {}}, {20, 1}, {27, 1}, {28, {}}};
  for (const auto& c : cases) EXPECT_EQ(tui::tabAt(p, c.x), c.tab) << c.x;
  // A panel too narrow for its strip cuts the strip; a cut tab still answers where drawn.
  p.width = 20;  // the title cut to one cell
  // At width 20 the title is cut to one cell, so the tabs sit further left: x 3 is before the
  // strip, while 5 and 12 land on the two tabs.
  EXPECT_EQ(tui::tabAt(p, 3), std::nullopt);
  EXPECT_EQ(tui::tabAt(p, 5), 0);
  EXPECT_EQ(tui::tabAt(p, 12), 1);
  p.width = 12;  // no title, the strip cut after "c"
  EXPECT_EQ(tui::tabAt(p, 3), 0);
  EXPECT_EQ(tui::tabAt(p, 10), 1);
  EXPECT_EQ(tui::tabAt(p, 11), std::nullopt);
  // With one tab no strip is drawn, so no column answers a tab.
  p.tabs = {"only"};
  EXPECT_EQ(tui::tabAt(p, 13), std::nullopt);
}

}  // namespace
