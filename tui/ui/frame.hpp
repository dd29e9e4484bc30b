// The bordered panel every screen draws with, and the small view helpers that
// keep separately written screens lined up to the column.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/style.hpp"

namespace tui {

// One framed box, built by a view each time it draws.
struct panel {
  std::string title{};
  std::vector<std::string> tabs{};  // a strip is drawn only for two or more
  int active = 0;                   // the highlighted tab
  bool focused = false;
  int width = 0;   // total, borders included
  int height = 0;  // total, borders included

  int bodyHeight() const { return height - 2 > 1 ? height - 2 : 1; }
  int bodyWidth() const { return width - 2 > 1 ? width - 2 : 1; }
};

// The framed box: exactly max(height, 3) lines of `width` cells, joined by
// "\n"; lines beyond the body are not drawn.
std::string render(const panel& p, const std::vector<std::string>& lines);

// `s` cut as truncateVisible when wider than `w`, then padded with spaces to
// `w` cells.
std::string padTo(std::string_view s, int w);

// `s` cut to `w` cells ending in "…" and a reset, escape sequences kept whole
// (those after the cut are dropped); a wide character that would straddle the
// edge is left out, and `w` of 1 or less gives just "…". Text that fills
// exactly `w` cells is cut too; fit keeps it whole.
std::string truncateVisible(std::string_view s, int w);

// Plain cut to `w` cells for unstyled text, ending in "…" when cut; a wide
// character that would straddle the edge is left out.
std::string truncate(std::string_view s, int w);

// The first 8 bytes of a run id.
std::string shortID(std::string_view id);

// Greedy word wrap at max(w, 4) printed cells, words joined by single
// spaces. A word wider than that starts a new line and is cut at the width,
// the next words joining its last piece, so no line is wider (but for a
// single character wider than the whole line). An empty or blank text gives
// one empty line.
std::vector<std::string> wrap(std::string_view s, int w);

// `s` as it is when it fits in `w` cells, else cut as truncateVisible.
std::string fit(std::string_view s, int w);

// `piece` written `n` times; nothing when `n` is 0 or less.
std::string repeat(std::string_view piece, int n);

// Styles drawn from the active palette, read on every call. The muted and
// selected ones are the palette's counterparts of the numbered-colour base
// styles in theme.hpp.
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

// The hints joined by a dim ", ", cut to `width` when wider.
std::string hintLine(const std::vector<std::string>& hints, int width);

// The glyph and short word a task line shows for a status: done, backlog,
// blocked, gone, review, running, else todo.
std::pair<std::string, std::string_view> statusWord(std::string_view status);

// A section heading: the name in capitals, a rule and the count.
std::string groupHeading(std::string_view name, int count, int width);
// The same without a count: the rule runs to the width.
std::string groupHeading(std::string_view name, int width);

// "1 task", "0 tasks", "3 tasks".
std::string fmtCount(int n, std::string_view one, std::string_view many);

// A help box of (keys, explanation) entries centred in a w × h area.
std::string helpOverlay(std::string_view title,
                        const std::vector<std::pair<std::string, std::string>>& entries, int w,
                        int h);

// The least window a screen draws in; in a smaller one it shows only its
// size guard.
struct screenSize {
  int width = 0;
  int height = 0;
  bool fits(int w, int h) const { return w >= width && h >= height; }
};
// What most screens need, and what the tree and log screens need.
inline constexpr screenSize fullScreen{80, 24};
inline constexpr screenSize smallScreen{56, 12};

// The view to show instead of the screen's own while the window is unknown
// (width or height 0) or smaller than fullScreen; nullopt when the screen
// may draw. The board adds a hint about zooming.
std::optional<std::string> sizeGuard(int width, int height, bool board);

// The same for the tree and log screens, which need only smallScreen; the
// log screen shows its text bare, the tree screen in a window-sized area.
std::optional<std::string> smallSizeGuard(int width, int height, bool bare);

}  // namespace tui
