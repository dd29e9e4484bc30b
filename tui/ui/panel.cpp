/*
 * Draws bordered panels with tab strips, group headings, the key help box and the too-small
 * messages. topBorder fits the title, tab strip and focus mark into the top border. render draws
 * from it, and tabAt measures the same pieces so clicks match what is drawn. helpOverlay wraps the
 * help rows, scrolls them through an optional scrollOffset and places the box in the window with
 * term::place.
 */
#include "tui/ui/panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "term/width.hpp"
#include "tui/base/text.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace tui {

namespace {

// The pieces of a panel's top border between its corners, fitted to its
// width: the title, the tab strip and the focus mark.
struct borderParts {
  std::string title, strip, mark;
};

borderParts topBorder(const panel& p) {
  auto markStyle = p.focused ? fg(active.Accent, true) : fg(active.Muted);
  borderParts b{.title = " " + p.title + " "};
  if (p.tabs.size() >= 2) {
    b.strip = " ";
    for (std::size_t i = 0; i < p.tabs.size(); ++i) {
      if (i > 0) b.strip += ' ';
      auto style = static_cast<int>(i) == p.active ? tabActiveStyle() : tabStyle();
      b.strip += style.render(" " + p.tabs[i] + " ");
    }
  }
  b.mark = p.focused ? markStyle.render("·focus· ") : "";

  // The two corners and the "─" after "╭" take 3 cells, leaving width−3 for the pieces.
  int avail = p.width - 3;
  int titleWidth = term::printedWidth(b.title);
  int stripWidth = term::printedWidth(b.strip);
  int markWidth = term::printedWidth(b.mark);
  // When space is short, the focus mark goes first. Then the title is cut to what the strip
  // leaves, and only a strip that alone does not fit is cut, with the title dropped. For example,
  // width 30 with title 10 and strip 20 drops the mark and cuts the title to 7.
  if (avail < titleWidth + stripWidth + markWidth) b.mark.clear();
  if (avail < titleWidth + stripWidth) {
    if (stripWidth < avail) {
      b.title = truncateVisible(b.title, p.width - stripWidth - 3);
    } else {
      b.strip = truncateVisible(b.strip, avail);
      b.title.clear();
    }
  }
  return b;
}

}  // namespace

std::optional<int> tabAt(const panel& p, int x) {
  if (p.tabs.size() < 2) return std::nullopt;
  const borderParts b = topBorder(p);
  // "╭─", the title, then the strip's leading space; each tab is its name
  // padded by a space on either side, one space apart.
  int from = 2 + term::printedWidth(b.title) + 1;
  const int stripEnd = 2 + term::printedWidth(b.title) + term::printedWidth(b.strip);
  for (std::size_t i = 0; i < p.tabs.size(); ++i) {
    const int to = from + term::printedWidth(p.tabs[i]) + 2;
    // The clamp to stripEnd keeps a tab cut short by truncation from answering clicks past the
    // drawn strip. from then skips the one space between tabs.
    if (x >= from && x < std::min(to, stripEnd)) return static_cast<int>(i);
    from = to + 1;
  }
  return std::nullopt;
}

std::string render(const panel& p, const std::vector<std::string>& lines) {
  // A focused panel's border takes the Accent colour, any other the Surface colour.
  auto border = term::Style{.fg = p.focused ? active.Accent : active.Surface};
  auto [title, strip, mark] = topBorder(p);
  int used = term::printedWidth(title) + term::printedWidth(strip) + term::printedWidth(mark);

  std::string out;
  out.reserve(static_cast<std::size_t>(p.width * 4 + 64) *
              static_cast<std::size_t>(p.bodyHeight() + 2));
  out += border.render("╭─");
  if (!title.empty()) out += panelTitleStyle().render(title);
  out += strip;
  // The rule fills whatever cells the pieces leave, so the ╮ lands at the right edge.
  out += border.render(repeat("─", p.width - 3 - used));
  out += mark;
  out += border.render("╮");

  auto side = border.render("│");
  // This is one cell less than bodyWidth, for the space written after the left border.
  int textWidth = p.bodyWidth() - 1;
  for (int i = 0; i < p.bodyHeight(); ++i) {
    out += '\n';
    out += side;
    out += ' ';
    out +=
        padTo(static_cast<std::size_t>(i) < lines.size() ? lines[static_cast<std::size_t>(i)] : "",
              textWidth);
    out += side;
  }
  out += '\n';
  out += border.render("╰" + repeat("─", p.width - 2) + "╯");
  return out;
}

std::string hintLine(const std::vector<std::string>& hints, int width) {
  auto separator = dimStyle().render(", ");
  std::string line;
  for (std::size_t i = 0; i < hints.size(); ++i) {
    if (i > 0) line += separator;
    line += hints[i];
  }
  return fit(line, width);
}

namespace {

std::string heading(std::string_view name, const std::string& countText, int width) {
  std::string upper = base::toUpper(name);
  // The rule is held at 0, so a long name or count gives no rule rather than a negative length.
  int rule = std::max(0, width - term::printedWidth(upper) - term::printedWidth(countText));
  return fg(active.Mauve, true).render(upper) + dim(repeat("─", rule)) + muted(countText);
}

}  // namespace

std::string groupHeading(std::string_view name, int count, int width) {
  return heading(name, fmt::format(" {} ", count), width);
}

std::string groupHeading(std::string_view name, int width) {
  return heading(name, "", width);
}

std::string helpOverlay(std::string_view title,
                        const std::vector<std::pair<std::string, std::string>>& entries, int w,
                        int h, scrollOffset* scroll) {
  // The box is the window less 6, at least 40 and at most 92, but never wider than the window. So
  // w 120 gives 92, w 60 gives 54, and w 30 gives 30.
  int boxWidth = std::min(std::min(std::max(w - 6, 40), 92), w);
  int keyColumn = 16, textColumn = boxWidth - 20;
  // A text column under 20 (a box under 40) narrows the key column to 8: a box of 30 gives keys 8
  // and text 18.
  if (boxWidth - 20 < 20) keyColumn = 8, textColumn = boxWidth - 12;
  int wrapAt = std::max(textColumn, 12);

  auto keyStyle = term::Style{.fg = active.Accent, .bold = true, .width = keyColumn};
  auto textStyle = fg(active.Text);
  std::string indent = " " + std::string(static_cast<std::size_t>(keyColumn), ' ');

  std::vector<std::string> rows;
  for (const auto& [keys, what] : entries) {
    auto wrapped = wrap(what, wrapAt);
    std::size_t from = 0;
    // An entry with empty keys continues the one before, so all its wrapped lines sit under the
    // text column.
    if (!keys.empty()) {
      rows.push_back(" " + keyStyle.render(keys) + textStyle.render(wrapped.front()));
      from = 1;
    }
    for (auto i = from; i < wrapped.size(); ++i)
      rows.push_back(indent + textStyle.render(wrapped[i]));
  }

  // The rows between a blank line above and, below, a blank line and the
  // closing words, inside the borders and two lines of the screen.
  const int room = std::max(h - 2 - 2 - 3, 1);
  const int total = static_cast<int>(rows.size());
  int from = 0;
  // Rows scroll only when they outnumber the room. Without a scroll pointer, the first room rows
  // show.
  if (total > room) {
    if (scroll) from = scroll->clampTo(total, room);
    rows = linesFrom(rows, from, room);
  }
  std::string closing = " esc or ? closes this";
  if (total > room) {
    // For example, from 10, room 20 and total 45 read "11–30 of 45".
    closing = fmt::format(" ↑↓ {}–{} of {}  ·  esc or ? closes this", from + 1,
                          from + static_cast<int>(rows.size()), total);
  }
  std::vector<std::string> lines{""};
  lines.insert(lines.end(), rows.begin(), rows.end());
  lines.emplace_back("");
  lines.push_back(dimStyle().render(closing));

  int boxHeight = static_cast<int>(lines.size()) + 2;
  // A box taller than the window less 2 is cut to fit, its lines to h−4, but it never goes below 3
  // rows.
  if (boxHeight > h - 2) {
    boxHeight = std::max(h - 2, 3);
    lines.resize(static_cast<std::size_t>(std::max(h - 4, 1)));
  }
  panel box{.title = std::string(title), .focused = true, .width = boxWidth, .height = boxHeight};
  return term::place(w, h, render(box, lines));
}

std::optional<std::string> sizeGuard(int width, int height, bool board) {
  // A zero size means no window-size message has come yet.
  if (width == 0 || height == 0) return "reading…";
  if (fullScreen.fits(width, height)) return std::nullopt;
  auto text = fmt::format("This workspace needs {} × {}.\nThis panel is {} × {}.", fullScreen.width,
                          fullScreen.height, width, height);
  if (board) text += "\n\nMake it larger, or use Tab and zoom.";
  return term::Style{.width = width, .height = height}.render(text);
}

std::optional<std::string> smallSizeGuard(int width, int height, bool bare) {
  if (width == 0 || height == 0) return "loading…";
  if (smallScreen.fits(width, height)) return std::nullopt;
  auto text = fmt::format("Window is too small.\nNeed {}×{}, have {}×{}.", smallScreen.width,
                          smallScreen.height, width, height);
  // With bare, the text comes back unstyled and not sized to the window.
  if (bare) return text;
  return term::Style{.width = width, .height = height}.render(text);
}

}  // namespace tui
