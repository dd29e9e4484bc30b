// The palettes and glyph sets every screen draws with, chosen once at
// start-up, and the older base styles in the terminal's numbered colours.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "term/msg.hpp"
#include "term/style.hpp"

namespace tui {

// Twelve colours, each "#rrggbb".
struct palette {
  std::string Base;
  std::string Surface;
  std::string Overlay;
  std::string Text;
  std::string Muted;
  std::string Accent;
  std::string Info;
  std::string Success;
  std::string Warning;
  std::string Error;
  std::string Mauve;
  std::string Selection;
};

// Fifteen glyphs, each a short text.
struct glyphSet {
  std::string Todo;
  std::string Running;
  std::string Blocked;
  std::string Review;
  std::string Done;
  std::string Cancelled;
  std::string Folder;
  std::string Branch;
  std::string Commit;
  std::string Cost;
  std::string Person;
  std::string Agent;
  std::string Arrow;
  std::string Dot;
  std::string Rule;
};

extern const palette mocha;  // dark, the default
extern const palette latte;  // light
extern const glyphSet nerdGlyphs;
extern const glyphSet plainGlyphs;

// Set once at start-up, before any screen exists; read by every view.
extern palette active;
extern glyphSet icons;

// The base styles, in the terminal's own numbered colours.
extern const term::Style titleStyle;
extern const term::Style groupStyle;
extern const term::Style selectedStyle;
extern const term::Style mutedStyle;
extern const term::Style blockedStyle;

// The palette for a `-theme` value, a COLORFGBG value (empty when unset) and
// the terminal's background colour (nullopt when it did not say), the first
// that decides winning; mocha when none does.
const palette& paletteFor(std::string_view force, std::string_view colorfgbg,
                          std::optional<term::RgbColor> background = std::nullopt);

// Whether `-theme` and COLORFGBG leave the palette to the terminal's
// background colour, which is then worth asking for.
bool paletteAsksTerminal(std::string_view force, std::string_view colorfgbg);

// Sets `active` from `-theme`, the environment's COLORFGBG and the
// terminal's background colour.
void choosePalette(std::string_view force, std::optional<term::RgbColor> background = std::nullopt);

// The glyph set for `-ascii`, `-icons` and the number of Nerd Font files
// installed: `-ascii` gives the plain set whatever else is given, `-icons`
// the icon-font set, and without either the icon-font set only when a Nerd
// Font is installed, since without one its glyphs are boxes.
const glyphSet& glyphsFor(bool ascii, bool iconFlag, int nerdFonts);

// Whether `-ascii` and `-icons` leave the glyphs to the installed fonts,
// which are then worth counting.
bool glyphsAskFonts(bool ascii, bool iconFlag);

// Sets `icons` to glyphsFor(ascii, iconFlag, nerdFonts).
void chooseGlyphs(bool ascii, bool iconFlag, int nerdFonts);

// The style every chosen row and active tab is drawn in: `coloured` where
// the terminal shows 256 colours or more, reverse video where it shows 16 or
// none.
term::Style highlight(term::Style coloured);

// Styles drawn from the active palette, read on every call. The muted and
// selected ones are the palette's counterparts of the numbered-colour base
// styles above.
term::Style panelTitleStyle();
term::Style tabStyle();
term::Style tabActiveStyle();
term::Style paletteMutedStyle();
term::Style dimStyle();
term::Style paletteSelectedStyle();

// A plain style with `colour` as its foreground, bold when asked.
term::Style fg(const std::string& colour, bool bold = false);

// `text` in `colour`; in the palette's Muted; in its Overlay (dim).
std::string paint(const std::string& colour, std::string_view text);
std::string muted(std::string_view text);
std::string dim(std::string_view text);

// Status icon and a nine-character word in the status colour.
std::string statusPill(std::string_view status);

// "[" + text + "]" in `colour`.
std::string badge(std::string_view text, std::string_view colour);

// `keys` in bold Accent, a space, `what` in Muted.
std::string keyHint(std::string_view keys, std::string_view what);

// The glyph and short word a task line shows for a status: done, backlog,
// blocked, gone, review, running, else todo.
std::pair<std::string, std::string_view> statusWord(std::string_view status);

}  // namespace tui
