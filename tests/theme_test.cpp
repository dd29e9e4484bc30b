/*
 * Checks how the palette and glyph set are chosen and how the shared styles render. paletteFor
 * ranks a theme word over COLORFGBG over the terminal's reported background, and
 * paletteAsksTerminal says whether that report is needed at all; glyphsFor and glyphsAskFonts do
 * the same for flags and installed fonts. Several tests write the globals tui::active, tui::icons
 * and the colour depth directly.
 */
#include "tui/ui/theme.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "term/style.hpp"
#include "term/width.hpp"
#include "tests/support/files.hpp"

namespace {

// The theme word is read without case, and only dark or light decide; auto, an unknown word or
// none falls to COLORFGBG, whose last field is the background: "0;15" and "0;default;7" give
// latte, "15;0" mocha. A last field that does not read, such as "0;" or "0;15 ", leaves the dark
// default.
TEST(PaletteFor, ThemeWordAndColorfgbg) {
  struct Case {
    std::string force, colorfgbg;
    const tui::palette* want;
  };
  const Case cases[] = {
      {"", "", &tui::mocha},      {"dark", "", &tui::mocha},     {"light", "", &tui::latte},
      {"LIGHT", "", &tui::latte}, {"Dark", "0;15", &tui::mocha}, {"auto", "0;15", &tui::latte},
      {"sepia", "", &tui::mocha}, {"", "0;15", &tui::latte},     {"", "0;default;7", &tui::latte},
      {"", "15;0", &tui::mocha},  {"", "0;15 ", &tui::mocha},    {"", "15", &tui::latte},
      {"", "0;", &tui::mocha},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(&tui::paletteFor(c.force, c.colorfgbg), c.want)
        << "theme '" << c.force << "' COLORFGBG '" << c.colorfgbg << "'";
  }
}

// -theme first, then COLORFGBG, then the terminal's background colour; the
// terminal is asked only when the first two leave it open.
TEST(PaletteFor, ThemeThenColorfgbgThenTheTerminalsAnswer) {
  // Channels run from 0 to 1: grey at 0.5 still reads as dark, light grey at 0.75 as light.
  const term::RgbColor white{1, 1, 1}, black{0, 0, 0}, grey{0.5, 0.5, 0.5};
  const term::RgbColor lightGrey{0.75, 0.75, 0.75}, solarizedLight{0.992, 0.965, 0.890};
  const term::RgbColor solarizedDark{0, 0.169, 0.212}, paleYellow{1, 1, 0.6};
  struct Case {
    std::string force, colorfgbg;
    std::optional<term::RgbColor> background;
    const tui::palette* want;
    bool asks;
  };
  const Case cases[] = {
      {"", "", std::nullopt, &tui::mocha, true},    {"", "", white, &tui::latte, true},
      {"", "", black, &tui::mocha, true},           {"", "", grey, &tui::mocha, true},
      {"", "", lightGrey, &tui::latte, true},       {"", "", solarizedLight, &tui::latte, true},
      {"", "", solarizedDark, &tui::mocha, true},   {"", "", paleYellow, &tui::latte, true},
      {"auto", "", white, &tui::latte, true},       {"dark", "", white, &tui::mocha, false},
      {"light", "", black, &tui::latte, false},     {"", "15;0", white, &tui::mocha, false},
      {"", "0;15", black, &tui::latte, false},      {"", "0;default;7", black, &tui::latte, false},
      {"", "15;default", white, &tui::latte, true}, {"", "0;", white, &tui::latte, true},
      {"", "0;15 ", white, &tui::latte, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("theme '" + c.force + "' COLORFGBG '" + c.colorfgbg + "' answer " +
                 (c.background ? std::to_string(c.background->red) : "none"));
    EXPECT_EQ(&tui::paletteFor(c.force, c.colorfgbg, c.background), c.want);
    EXPECT_EQ(tui::paletteAsksTerminal(c.force, c.colorfgbg), c.asks);
  }
}

// With no theme word, choosePalette reads COLORFGBG itself; once that is unset, an empty word
// gives the dark default unless a background answer is passed. The last call leaves the dark
// palette active.
TEST(ChoosePalette, ReadsColorfgbgFromTheEnvironment) {
  testsupport::scopedEnv colorfgbg("COLORFGBG", "0;15");
  tui::choosePalette("");
  EXPECT_EQ(tui::active.Base, "#eff1f5");
  tui::choosePalette("dark");
  EXPECT_EQ(tui::active.Base, "#1e1e2e");
  ::unsetenv("COLORFGBG");
  tui::choosePalette("light");
  EXPECT_EQ(tui::active.Text, "#4c4f69");
  tui::choosePalette("");
  EXPECT_EQ(tui::active.Text, "#cdd6f4");
  tui::choosePalette("", term::RgbColor{1, 1, 1});
  EXPECT_EQ(tui::active.Text, "#4c4f69");
  tui::choosePalette("");
}

// The last call leaves the icon set active; each icon is three bytes and one cell wide.
TEST(ChooseGlyphs, SwitchesEveryGlyph) {
  tui::chooseGlyphs(true, false, 0);
  EXPECT_EQ(tui::icons.Done, "✓");
  EXPECT_EQ(tui::icons.Branch, "branch");
  tui::chooseGlyphs(false, true, 0);
  EXPECT_EQ(tui::icons.Done, "\uf00c");
  // The icon glyphs are one private-use code point of one cell each.
  for (const auto* g : {&tui::nerdGlyphs.Todo, &tui::nerdGlyphs.Running, &tui::nerdGlyphs.Blocked,
                        &tui::nerdGlyphs.Review, &tui::nerdGlyphs.Done, &tui::nerdGlyphs.Cancelled,
                        &tui::nerdGlyphs.Folder, &tui::nerdGlyphs.Branch, &tui::nerdGlyphs.Commit,
                        &tui::nerdGlyphs.Cost, &tui::nerdGlyphs.Person, &tui::nerdGlyphs.Agent,
                        &tui::nerdGlyphs.Arrow, &tui::nerdGlyphs.Dot}) {
    EXPECT_EQ(g->size(), 3u) << *g;
    EXPECT_EQ(term::printedWidth(*g), 1) << *g;
  }
}

// -ascii wins, then -icons, then whether a Nerd Font is installed; the fonts
// are counted only when neither flag settles it.
TEST(GlyphsFor, FlagsThenInstalledFonts) {
  struct Case {
    bool ascii, iconFlag;
    int nerdFonts;
    const tui::glyphSet* want;
    bool asks;
  };
  // ascii wins whatever else is given, then the icon flag; only when neither is set does the font
  // count decide (0 plain, 4 icons) and fonts need counting.
  const Case cases[] = {
      {false, false, 0, &tui::plainGlyphs, true}, {false, false, 4, &tui::nerdGlyphs, true},
      {false, true, 0, &tui::nerdGlyphs, false},  {false, true, 4, &tui::nerdGlyphs, false},
      {true, false, 4, &tui::plainGlyphs, false}, {true, true, 0, &tui::plainGlyphs, false},
      {true, true, 4, &tui::plainGlyphs, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "ascii " << c.ascii << " icons " << c.iconFlag << " fonts " << c.nerdFonts);
    EXPECT_EQ(&tui::glyphsFor(c.ascii, c.iconFlag, c.nerdFonts), c.want);
    EXPECT_EQ(tui::glyphsAskFonts(c.ascii, c.iconFlag), c.asks);
  }
}

// On a 16-colour terminal each palette keeps its meaning: the status colours
// stay apart, and text and borders stay visible on the base.
TEST(PalettesOnSixteenColours, KeepTheirMeaning) {
  // code turns a colour into its SGR parameter at 16 colours; the greys are the standard black,
  // bright black, white and bright white codes.
  auto code = [](const std::string& colour) {
    return term::colorParams(colour, false, term::ColorDepth::Ansi16);
  };
  const std::set<std::string> greys = {"30", "90", "37", "97"};
  for (const auto* p : {&tui::mocha, &tui::latte}) {
    const char* name = p == &tui::mocha ? "mocha" : "latte";
    std::set<std::string> status;
    for (const auto* c : {&p->Error, &p->Success, &p->Warning, &p->Info, &p->Mauve}) {
      status.insert(code(*c));
    }
    EXPECT_EQ(status.size(), 5u) << name;

    auto base = code(p->Base);
    EXPECT_TRUE(greys.contains(base)) << name << " base " << base;
    EXPECT_TRUE(greys.contains(code(p->Text))) << name << " text " << code(p->Text);
    EXPECT_NE(code(p->Text), base) << name;
    EXPECT_NE(code(p->Muted), base) << name;
    EXPECT_NE(code(p->Surface), base) << name;  // unfocused borders
  }
}

// Every chosen row's and active tab's style is a highlight: its colours from
// 256 up, reverse video on 16 colours or none.
TEST(Highlights, ReverseVideoBelow256Colours) {
  // The highlight styles read their colours from the active palette, so it is fixed first.
  tui::active = tui::mocha;
  struct Case {
    const char* name;
    term::Style style;
    std::string coloured;  // at 256 colours
    std::string reversed;  // at 16 and none
  };
  // At 256 colours the palette styles give 38;5 and 48;5 indexed colours, while selectedStyle
  // keeps numbered colours; below that each falls back to reverse video, keeping its bold.
  const Case cases[] = {
      {"selected", tui::selectedStyle, "\x1b[30;104ms\x1b[0m", "\x1b[7ms\x1b[0m"},
      {"palette selected", tui::paletteSelectedStyle(), "\x1b[1;38;5;235;48;5;111ms\x1b[0m",
       "\x1b[1;7ms\x1b[0m"},
      {"active tab", tui::tabActiveStyle(), "\x1b[1;38;5;235;48;5;111ms\x1b[0m",
       "\x1b[1;7ms\x1b[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    term::setColorDepth(term::ColorDepth::Ansi256);
    EXPECT_EQ(c.style.render("s"), c.coloured);
    for (auto depth : {term::ColorDepth::Ansi16, term::ColorDepth::None}) {
      term::setColorDepth(depth);
      EXPECT_EQ(c.style.render("s"), c.reversed);
    }
  }
  EXPECT_EQ(tui::tabStyle().render("t"), "t") << "inactive tabs are no highlight";
}

// Even at true colour these styles use the terminal's numbered colours, so they follow its own
// scheme.
TEST(BaseStyles, UseTheTerminalsNumberedColours) {
  term::setColorDepth(term::ColorDepth::TrueColor);
  EXPECT_EQ(tui::titleStyle.render("t"), "\x1b[1mt\x1b[0m");
  EXPECT_EQ(tui::groupStyle.render("g"), "\x1b[1;94mg\x1b[0m");
  EXPECT_EQ(tui::selectedStyle.render("s"), "\x1b[30;104ms\x1b[0m");
  EXPECT_EQ(tui::mutedStyle.render("m"), "\x1b[90mm\x1b[0m");
  EXPECT_EQ(tui::blockedStyle.render("b"), "\x1b[91mb\x1b[0m");
}

}  // namespace
