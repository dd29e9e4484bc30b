#include "tui/ui/theme.hpp"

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
const term::Style selectedStyle{.fg = "0", .bg = "12"};
const term::Style mutedStyle{.fg = "8"};
const term::Style blockedStyle{.fg = "9"};

const palette& paletteFor(std::string_view force, std::string_view colorfgbg) {
  auto word = base::toLower(force);
  if (word == "dark") return mocha;
  if (word == "light") return latte;
  // COLORFGBG is "fg;bg" or "fg;default;bg": only the last part names the
  // background, and 15 or 7 is a light one.
  if (!colorfgbg.empty()) {
    auto last = colorfgbg.substr(colorfgbg.rfind(';') + 1);
    if (last == "15" || last == "7") return latte;
  }
  return mocha;
}

void choosePalette(std::string_view force) {
  const char* fgbg = std::getenv("COLORFGBG");
  active = paletteFor(force, fgbg ? fgbg : "");
}

void chooseGlyphs(bool ascii) {
  icons = ascii ? plainGlyphs : nerdGlyphs;
}

}  // namespace tui
