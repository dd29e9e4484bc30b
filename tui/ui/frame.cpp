/*
 * Text helpers every screen draws with, measured in printed cells rather than bytes so escape
 * sequences and wide characters keep columns aligned. fit, padTo, truncateVisible and wrap size
 * text to a width; the style functions read the active palette on each call, so a palette change
 * shows on the next draw. render builds the framed panel from these pieces, and helpOverlay and
 * the size guards compose them into whole views.
 */
#include "tui/ui/frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "term/width.hpp"
#include "tui/base/text.hpp"
#include "tui/ui/theme.hpp"

namespace tui {

namespace {

constexpr std::string_view ellipsis = "…";

}  // namespace

std::string repeat(std::string_view piece, int n) {
  std::string out;
  if (n <= 0) return out;
  out.reserve(piece.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += piece;
  return out;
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

// Cuts only when wider than w, so text that fills w exactly stays whole, unlike a direct
// truncateVisible call.
std::string fit(std::string_view s, int w) {
  if (term::printedWidth(s) > w) return truncateVisible(s, w);
  return std::string(s);
}

term::Style panelTitleStyle() {
  return fg(active.Text, true);
}
term::Style tabStyle() {
  return fg(active.Muted);
}
term::Style tabActiveStyle() {
  return term::Style{.fg = active.Base, .bg = active.Accent, .bold = true};
}
term::Style paletteMutedStyle() {
  return fg(active.Muted);
}
term::Style dimStyle() {
  return fg(active.Overlay);
}
term::Style paletteSelectedStyle() {
  return term::Style{.fg = active.Base, .bg = active.Accent, .bold = true};
}

// Walks glyph by glyph against w-1 cells, copying escape sequences whole while room is left; any
// stop before the end adds "…" and a reset so the cut text's colour does not run on. With w 4,
// "ab漢" keeps "ab" (the 2-cell 漢 would need 4 > 3 cells) and gives "ab…", one cell short of w.
std::string truncateVisible(std::string_view s, int w) {
  std::string out;
  out.reserve(s.size() + 8);
  const int room = w - 1;  // cells for the text, the "…" takes the last one
  int used = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (std::size_t esc = term::escapeLength(s, i)) {
      if (used >= room) break;
      out.append(s.substr(i, esc));
      i += esc;
      continue;
    }
    // A wide character that would straddle the edge is left out; a combining
    // mark still joins the letter before it.
    auto g = term::glyphAt(s, i);
    if (used + g.width > room) break;
    out.append(s.substr(i, g.length));
    used += g.width;
    i += g.length;
  }
  if (i < s.size()) {
    out += ellipsis;
    out += term::sgrReset;
  }
  return out;
}

// A cut can leave the text a cell short of w when a wide character is dropped at the edge; the
// padding makes that up.
std::string padTo(std::string_view s, int w) {
  std::string out = fit(s, w);
  int width = term::printedWidth(out);
  if (width < w) out.append(static_cast<std::size_t>(w - width), ' ');
  return out;
}

std::string truncate(std::string_view s, int w) {
  if (w <= 0) return {};
  if (term::printedWidth(s) <= w) return std::string(s);
  return term::cutToWidth(s, w - 1) + std::string(ellipsis);
}

std::string shortID(std::string_view id) {
  return std::string(id.size() > 8 ? id.substr(0, 8) : id);
}

// `used` is kept as the printed width of `current`, so a word joins it only if a space and the
// word still fit. At w 4, "a bbbbbbbbbb c" gives "a", "bbbb", "bbbb", "bb c", the long word's last
// piece taking "c".
std::vector<std::string> wrap(std::string_view s, int w) {
  const int limit = std::max(w, 4);
  std::vector<std::string> lines;
  std::string current;
  int used = 0;  // cells of `current`
  for (const std::string& word : base::fields(s)) {
    const int cells = term::printedWidth(word);
    if (!current.empty() && used + 1 + cells <= limit) {
      current += ' ';
      current += word;
      used += 1 + cells;
      continue;
    }
    if (!current.empty()) lines.push_back(std::exchange(current, {}));
    if (cells <= limit) {
      current = word;
      used = cells;
      continue;
    }
    // A word wider than a line (a URL, a sentence of CJK, which has no
    // spaces) goes on in pieces of a line each; its last piece takes the
    // words after it like any word.
    std::size_t start = 0, pos = 0;
    // Restarts for the pieces and, after the loop, holds the width of the last piece, which is
    // what the following words are measured against.
    used = 0;
    while (pos < word.size()) {
      // Escape sequences take no cells and are never a cut point, so each stays with the piece it
      // follows.
      if (std::size_t esc = term::escapeLength(word, pos); esc > 0) {
        pos += esc;
        continue;
      }
      term::Glyph g = term::glyphAt(word, pos);
      // A character wider than the whole line still takes a line of its own.
      if (used + g.width > limit && pos > start) {
        lines.emplace_back(word, start, pos - start);
        start = pos;
        used = 0;
      }
      pos += g.length;
      used += g.width;
    }
    current = word.substr(start);
  }
  // Pushed unconditionally because `current` is always the open last line; with no words at all
  // this is the single empty line.
  lines.push_back(std::move(current));
  return lines;
}

// The top line is "╭─", title, tab strip, rule, focus mark and "╮"; each body line is "│ ", text
// padded to width-3 cells and "│", so every line is exactly width cells. At width 30, focused,
// title "Tasks" and no tabs: avail 27, title 7 plus mark 8 is 15, and the rule gets 30-3-15 = 12
// cells.
std::string render(const panel& p, const std::vector<std::string>& lines) {
  auto border = term::Style{.fg = p.focused ? active.Accent : active.Surface};
  auto markStyle = p.focused ? fg(active.Accent, true) : fg(active.Muted);

  std::string title = " " + p.title + " ";
  std::string strip;
  if (p.tabs.size() >= 2) {
    strip = " ";
    for (std::size_t i = 0; i < p.tabs.size(); ++i) {
      if (i > 0) strip += ' ';
      auto style = static_cast<int>(i) == p.active ? tabActiveStyle() : tabStyle();
      strip += style.render(" " + p.tabs[i] + " ");
    }
  }
  std::string mark = p.focused ? markStyle.render("·focus· ") : "";

  int avail = p.width - 3;
  int titleWidth = term::printedWidth(title);
  int stripWidth = term::printedWidth(strip);
  int markWidth = term::printedWidth(mark);
  // Room is given up in order: the focus mark first, then the title is cut to what the strip
  // leaves, and only when the strip alone is too wide is the strip cut and the title dropped.
  if (avail < titleWidth + stripWidth + markWidth) mark.clear();
  if (avail < titleWidth + stripWidth) {
    if (stripWidth < avail) {
      title = truncateVisible(title, p.width - stripWidth - 3);
    } else {
      strip = truncateVisible(strip, avail);
      title.clear();
    }
  }
  int used = term::printedWidth(title) + term::printedWidth(strip) + term::printedWidth(mark);

  // A capacity guess of four bytes per cell plus some per line for escape codes; it does not limit
  // the output.
  std::string out;
  out.reserve(static_cast<std::size_t>(p.width * 4 + 64) *
              static_cast<std::size_t>(p.bodyHeight() + 2));
  out += border.render("╭─");
  if (!title.empty()) out += panelTitleStyle().render(title);
  out += strip;
  out += border.render(repeat("─", p.width - 3 - used));
  out += mark;
  out += border.render("╮");

  auto side = border.render("│");
  int textWidth = p.bodyWidth() - 1;
  // Rows with no line of their own are drawn blank, so the box always has its full body height.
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

std::string hintLine(const std::vector<std::string>& hints, int width) {
  auto separator = dimStyle().render(", ");
  std::string line;
  for (std::size_t i = 0; i < hints.size(); ++i) {
    if (i > 0) line += separator;
    line += hints[i];
  }
  return fit(line, width);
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

namespace {

// The rule takes what the name and count leave, never below zero: name "Done", count 3 (" 3 ", 3
// cells) and width 20 give 20-4-3 = 13 cells, filling the width exactly.
std::string heading(std::string_view name, const std::string& countText, int width) {
  std::string upper = base::toUpper(name);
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

std::string fmtCount(int n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string helpOverlay(std::string_view title,
                        const std::vector<std::pair<std::string, std::string>>& entries, int w,
                        int h) {
  // The box is w-6 wide, held between 40 and 92 cells and never wider than w: w 120 gives 92, w 50
  // gives 44, w 30 gives 30.
  int boxWidth = std::min(std::min(std::max(w - 6, 40), 92), w);
  // An entry line is a space, the key column and the text within a body of boxWidth-3 cells, so
  // text gets boxWidth-20 beside a 16-cell key column; below 20 cells the key column shrinks to 8
  // and text gets boxWidth-12 (w 30: 18 cells).
  int keyColumn = 16, textColumn = boxWidth - 20;
  if (boxWidth - 20 < 20) keyColumn = 8, textColumn = boxWidth - 12;
  int wrapAt = std::max(textColumn, 12);

  auto keyStyle = term::Style{.fg = active.Accent, .bold = true, .width = keyColumn};
  auto textStyle = fg(active.Text);
  std::string indent = " " + std::string(static_cast<std::size_t>(keyColumn), ' ');

  std::vector<std::string> lines{""};
  for (const auto& [keys, what] : entries) {
    auto wrapped = wrap(what, wrapAt);
    std::size_t from = 0;
    // An entry with no keys puts all its lines under the text column, as continuation lines.
    if (!keys.empty()) {
      lines.push_back(" " + keyStyle.render(keys) + textStyle.render(wrapped.front()));
      from = 1;
    }
    for (auto i = from; i < wrapped.size(); ++i)
      lines.push_back(indent + textStyle.render(wrapped[i]));
  }
  lines.emplace_back("");
  lines.push_back(dimStyle().render(" esc or ? closes this"));

  int boxHeight = static_cast<int>(lines.size()) + 2;
  // Too tall for h: the box is held to h-2 lines and the body cut to h-4 (at least 1), dropping
  // the closing hint and any entries below the cut.
  if (boxHeight > h - 2) {
    boxHeight = h - 2;
    lines.resize(static_cast<std::size_t>(std::max(h - 4, 1)));
  }
  panel box{.title = std::string(title), .focused = true, .width = boxWidth, .height = boxHeight};
  return term::place(w, h, render(box, lines));
}

std::optional<std::string> sizeGuard(int width, int height, bool board) {
  // A zero size means no size message has come yet; the plain word shows until one does.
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
  // The log screen takes the text bare; the tree screen gets it sized to the window as sizeGuard
  // does.
  if (bare) return text;
  return term::Style{.width = width, .height = height}.render(text);
}

}  // namespace tui
