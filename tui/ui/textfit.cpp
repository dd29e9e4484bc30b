#include "tui/ui/textfit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "term/style.hpp"
#include "term/width.hpp"
#include "tui/base/text.hpp"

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

std::string fit(std::string_view s, int w) {
  if (term::printedWidth(s) > w) return truncateVisible(s, w);
  return std::string(s);
}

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
    used = 0;
    while (pos < word.size()) {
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
  lines.push_back(std::move(current));
  return lines;
}

std::string fmtCount(int n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace tui
