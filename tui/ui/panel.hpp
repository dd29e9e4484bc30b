// The framed box every screen draws in, the lines around it (headings, key
// hints, the help box) and the size a screen needs before it draws at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/ui/widgets.hpp"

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

// The tab drawn at column `x` of the panel's top border (0 its left
// corner), or nullopt when none is there.
std::optional<int> tabAt(const panel& p, int x);

// The hints joined by a dim ", ", cut to `width` when wider.
std::string hintLine(const std::vector<std::string>& hints, int width);

// A section heading: the name in capitals, a rule and the count.
std::string groupHeading(std::string_view name, int count, int width);
// The same without a count: the rule runs to the width.
std::string groupHeading(std::string_view name, int width);

// A help box of (keys, explanation) entries centred in a w × h area. When
// the entries do not fit, the box shows them from `scroll` (clamped here),
// or only the first ones when there is none.
std::string helpOverlay(std::string_view title,
                        const std::vector<std::pair<std::string, std::string>>& entries, int w,
                        int h, scrollOffset* scroll = nullptr);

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
