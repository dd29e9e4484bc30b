#include "tui/ui/theme.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tui/base/text.hpp"

namespace tui {

const palette mocha{
    .Base = "#1e1e2e",
    .Surface = "#313244",
    .Overlay = "#6c7086",
    .Text = "#cdd6f4",
    .Muted = "#a6adc8",
    .Accent = "#89b4fa",
    .Info = "#94e2d5",
    .Success = "#a6e3a1",
    .Warning = "#f9e2af",
    .Error = "#f38ba8",
    .Mauve = "#cba6f7",
    .Selection = "#45475a",
};

const palette latte{
    .Base = "#eff1f5",
    .Surface = "#ccd0da",
    .Overlay = "#8c8fa1",
    .Text = "#4c4f69",
    .Muted = "#6c6f85",
    .Accent = "#1e66f5",
    .Info = "#179299",
    .Success = "#40a02b",
    .Warning = "#df8e1d",
    .Error = "#d20f39",
    .Mauve = "#8839ef",
    .Selection = "#bcc0cc",
};

const glyphSet nerdGlyphs{
    .Todo = "\uf10c",
    .Running = "\uf04b",
    .Blocked = "\uf05e",
    .Review = "\uf06e",
    .Done = "\uf00c",
    .Cancelled = "\uf00d",
    .Folder = "\uf07b",
    .Branch = "\uf126",
    .Commit = "\uf1d3",
    .Cost = "\uf155",
    .Person = "\uf007",
    .Agent = "\uf085",
    .Arrow = "\uf105",
    .Dot = "\uf111",
    .Rule = "\u2500",
};

const glyphSet plainGlyphs{
    .Todo = "\u00b7",
    .Running = "\u25b6",
    .Blocked = "\u25a0",
    .Review = "\u25c6",
    .Done = "\u2713",
    .Cancelled = "\u2715",
    .Folder = "/",
    .Branch = "branch",
    .Commit = "commit",
    .Cost = "cents",
    .Person = "you",
    .Agent = "agent",
    .Arrow = "\u203a",
    .Dot = "\u00b7",
    .Rule = "\u2500",
};

// Defined after the sets they copy, in the same file, so they start as copies.
palette active = mocha;
glyphSet icons = nerdGlyphs;

const term::Style titleStyle{.bold = true};
const term::Style groupStyle{.fg = "12", .bold = true};
const term::Style selectedStyle = highlight({.fg = "0", .bg = "12"});
const term::Style mutedStyle{.fg = "8"};
const term::Style blockedStyle{.fg = "9"};

namespace {

// The palette the settings ask for, or nullptr when they leave it open.
const palette* settledPalette(std::string_view force, std::string_view colorfgbg) {
  auto word = base::toLower(force);
  if (word == "dark") return &mocha;
  if (word == "light") return &latte;
  // COLORFGBG is "fg;bg" or "fg;default;bg": only the last part names the
  // background, and 15 or 7 is a light one. A part that is no colour number
  // ("default", empty) says nothing.
  auto last = colorfgbg.substr(colorfgbg.rfind(';') + 1);
  if (last.empty() || !std::ranges::all_of(last, [](char c) { return c >= '0' && c <= '9'; })) {
    return nullptr;
  }
  return last == "15" || last == "7" ? &latte : &mocha;
}

// Relative luminance as contrast is measured: the sRGB channels made linear
// and weighted by how bright each looks.
double luminance(term::RgbColor c) {
  auto linear = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

}  // namespace

const palette& paletteFor(std::string_view force, std::string_view colorfgbg,
                          std::optional<term::RgbColor> background) {
  if (const palette* settled = settledPalette(force, colorfgbg)) return *settled;
  if (background && luminance(*background) > 0.5) return latte;
  return mocha;
}

bool paletteAsksTerminal(std::string_view force, std::string_view colorfgbg) {
  return settledPalette(force, colorfgbg) == nullptr;
}

void choosePalette(std::string_view force, std::optional<term::RgbColor> background) {
  const char* fgbg = std::getenv("COLORFGBG");
  active = paletteFor(force, fgbg ? fgbg : "", background);
}

const glyphSet& glyphsFor(bool ascii, bool iconFlag, int nerdFonts) {
  if (ascii) return plainGlyphs;
  return iconFlag || nerdFonts > 0 ? nerdGlyphs : plainGlyphs;
}

bool glyphsAskFonts(bool ascii, bool iconFlag) {
  return !ascii && !iconFlag;
}

void chooseGlyphs(bool ascii, bool iconFlag, int nerdFonts) {
  icons = glyphsFor(ascii, iconFlag, nerdFonts);
}

// Sixteen colours show the palette's highlight as bold black on blue, which
// xterm draws grey on blue, and without colour nothing of it is left; reverse
// video stays readable on every terminal. The style decides when drawn, so
// the depth may be fixed after the style is made.
term::Style highlight(term::Style coloured) {
  coloured.highlight = true;
  return coloured;
}

term::Style fg(const std::string& colour, bool bold) {
  return term::Style{.fg = colour, .bold = bold};
}

std::string paint(const std::string& colour, std::string_view text) {
  return fg(colour).render(text);
}

std::string muted(std::string_view text) {
  return paletteMutedStyle().render(text);
}

std::string dim(std::string_view text) {
  return dimStyle().render(text);
}

term::Style panelTitleStyle() {
  return fg(active.Text, true);
}
term::Style tabStyle() {
  return fg(active.Muted);
}
term::Style tabActiveStyle() {
  return highlight({.fg = active.Base, .bg = active.Accent, .bold = true});
}
term::Style paletteMutedStyle() {
  return fg(active.Muted);
}
term::Style dimStyle() {
  return fg(active.Overlay);
}
term::Style paletteSelectedStyle() {
  return highlight({.fg = active.Base, .bg = active.Accent, .bold = true});
}

std::string statusPill(std::string_view status) {
  std::string label;
  const std::string* colour = &active.Text;
  if (status == "done") {
    label = icons.Done + " done    ", colour = &active.Success;
  } else if (status == "backlog") {
    label = icons.Todo + " backlog ", colour = &active.Muted;
  } else if (status == "blocked") {
    label = icons.Blocked + " blocked ", colour = &active.Error;
  } else if (status == "cancelled") {
    label = icons.Cancelled + " cancel  ", colour = &active.Overlay;
  } else if (status == "in_review") {
    label = icons.Review + " review  ", colour = &active.Warning;
  } else if (status == "in_progress") {
    label = icons.Running + " running ", colour = &active.Info;
  } else {
    label = icons.Todo + " todo    ";
  }
  return fg(*colour).render(label);
}

std::string badge(std::string_view text, std::string_view colour) {
  return term::Style{.fg = std::string(colour)}.render(fmt::format("[{}]", text));
}

std::string keyHint(std::string_view keys, std::string_view what) {
  return fg(active.Accent, true).render(keys) + " " + fg(active.Muted).render(what);
}

std::pair<std::string, std::string_view> statusWord(std::string_view status) {
  if (status == "done") return {icons.Done, "done"};
  if (status == "backlog") return {icons.Todo, "backlog"};
  if (status == "blocked") return {icons.Blocked, "blocked"};
  if (status == "cancelled") return {icons.Cancelled, "gone"};
  if (status == "in_review") return {icons.Review, "review"};
  if (status == "in_progress") return {icons.Running, "running"};
  return {icons.Todo, "todo"};
}

}  // namespace tui
