#include "term/renderer.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <utility>

#include "term/ansi.hpp"
#include "term/width.hpp"

namespace term {

namespace {

using Cell = Renderer::Cell;
using CellKind = Renderer::CellKind;
using Row = Renderer::Row;

constexpr std::string_view blankText = " ";
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// A cell as compared and written: its text, its style, which half it is.
struct CellView {
  std::string_view text;
  std::string_view style;
  CellKind kind = CellKind::Narrow;
  bool operator==(const CellView&) const = default;
};

CellView cellAt(const Row& row, int column) {
  if (column >= static_cast<int>(row.cells.size())) return {blankText, {}, CellKind::Narrow};
  const Cell& c = row.cells[static_cast<std::size_t>(column)];
  return {std::string_view(row.glyphs).substr(c.at, c.length), row.styles[c.style], c.kind};
}

bool isBlank(const CellView& c) {
  return c.kind == CellKind::Narrow && c.text == blankText && c.style.empty();
}

// SGR: a CSI sequence of parameters only, ending in "m".
bool isSgr(std::string_view seq) {
  if (seq.size() < 3 || seq[1] != '[' || seq.back() != 'm') return false;
  auto params = seq.substr(2, seq.size() - 3);
  return params.find_first_not_of("0123456789;:") == std::string_view::npos;
}

// The style after `seq`. A style is the SGR sequences since the last reset,
// so writing it after a reset puts the terminal in the same state. Setting
// the same thing twice changes nothing, so a repeat is not kept.
std::string applySgr(const std::string& style, std::string_view seq) {
  auto params = seq.substr(2, seq.size() - 3);
  if (params.find_first_not_of('0') == std::string_view::npos) return {};
  auto first = params.substr(0, params.find_first_of(";:"));
  if (first.find_first_not_of('0') == std::string_view::npos) return std::string(seq);
  if (style.ends_with(seq)) return style;
  return style + std::string(seq);
}

std::uint32_t headOf(std::string_view text) {
  std::uint32_t head = 0;
  for (std::size_t i = 0; i < text.size() && i < 4; ++i) {
    head |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  }
  return head;
}

// `line` as cells, cut to `width` the way cutToWidth cuts it: a wide
// character that would straddle the edge is left out. Escape sequences other
// than SGR and control characters draw nothing and are dropped; zero-width
// marks join the character before them.
void readRow(std::string_view line, int width, Row& row) {
  row.raw.assign(line);
  row.glyphs.clear();
  // Filled by index and cut to size at the end: pushing each cell costs more
  // than the rest of the read.
  row.cells.resize(static_cast<std::size_t>(width));
  std::size_t count = 0;
  row.styles.resize(1);
  row.styles[0].clear();
  std::uint32_t style = 0;
  int used = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c >= 0x20 && c < 0x7f) {  // printable ASCII, most of any view
      if (used + 1 > width) break;
      row.cells[count++] = Cell{static_cast<std::uint32_t>(row.glyphs.size()),
                                1,
                                c,
                                static_cast<std::uint32_t>(i),
                                style,
                                CellKind::Narrow};
      row.glyphs += static_cast<char>(c);
      ++used;
      ++i;
      continue;
    }
    if (auto esc = escapeLength(line, i)) {
      auto seq = line.substr(i, esc);
      i += esc;
      if (!isSgr(seq)) continue;
      auto next = applySgr(row.styles[style], seq);
      if (next != row.styles[style]) {
        row.styles.push_back(std::move(next));
        style = static_cast<std::uint32_t>(row.styles.size() - 1);
      }
      continue;
    }
    if (c < 0x80) {  // control characters
      ++i;
      continue;
    }
    std::string_view text;
    std::size_t length = 1;
    utf8proc_int32_t cp = 0;
    auto got = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(line.data() + i),
                                static_cast<utf8proc_ssize_t>(line.size() - i), &cp);
    if (got <= 0) {
      // An invalid byte is drawn as U+FFFD, written whole so that it cannot
      // join the bytes that follow it on the wire.
      cp = 0xFFFD;
      text = replacement;
    } else {
      length = static_cast<std::size_t>(got);
      text = line.substr(i, length);
    }
    i += length;
    if (cp < 0xA0) continue;  // C1 controls
    int w = runeWidth(static_cast<char32_t>(cp));
    if (w == 0) {
      // A mark joins the last character, whose text ends the glyphs (a wide
      // tail holds none).
      if (count > 0) {
        auto owner = count - (row.cells[count - 1].kind == CellKind::WideTail ? 2 : 1);
        auto& cell = row.cells[owner];
        row.glyphs += text;
        cell.length += static_cast<std::uint32_t>(text.size());
        cell.head = headOf(std::string_view(row.glyphs).substr(cell.at, cell.length));
      }
      continue;
    }
    if (used + w > width) break;
    auto at = static_cast<std::uint32_t>(row.glyphs.size());
    auto from = static_cast<std::uint32_t>(i - length);
    row.cells[count++] =
        Cell{at,    static_cast<std::uint32_t>(text.size()),       headOf(text), from,
             style, w == 2 ? CellKind::WideHead : CellKind::Narrow};
    row.glyphs += text;
    if (w == 2) {
      row.cells[count++] = Cell{
          static_cast<std::uint32_t>(row.glyphs.size()), 0, 0, from, style, CellKind::WideTail};
    }
    used += w;
  }
  row.cells.resize(count);
}

// Writes cells, setting the style only where it changes. `style` is the SGR
// state the terminal is in.
struct Painter {
  std::string& out;
  std::string style;

  void setStyle(std::string_view next) {
    if (next == style) return;
    if (next.empty()) {
      out += ansi::sgrReset;
    } else if (!style.empty() && next.starts_with(style)) {
      out += next.substr(style.size());
    } else {
      if (!style.empty()) out += ansi::sgrReset;
      out += next;
    }
    style.assign(next);
  }

  // Cells [from, to) of `row`; `from` is never a wide tail.
  void cells(const Row& row, int from, int to) {
    for (int c = from; c < to; ++c) {
      auto cell = cellAt(row, c);
      if (cell.kind == CellKind::WideTail) continue;
      setStyle(cell.style);
      out += cell.text;
    }
  }
};

int digits(int n) {
  int d = 1;
  while (n >= 10) n /= 10, ++d;
  return d;
}

// Moves from the end of the last run to `to` on the same row, over cells that
// did not change: rewritten when that is shorter than the cursor move.
void skip(Painter& paint, const Row& now, int from, int to) {
  int gap = to - from;
  auto moveCost = static_cast<std::size_t>(3 + digits(gap));
  if (static_cast<std::size_t>(gap) < moveCost) {
    std::string rewrite;
    Painter trial{rewrite, paint.style};
    trial.cells(now, from, to);
    if (rewrite.size() <= moveCost) {
      paint.out += rewrite;
      paint.style = std::move(trial.style);
      return;
    }
  }
  ansi::appendCursorForward(paint.out, gap);
}

// Whether a column shows the same in two rows: the cell's fields first, the
// style texts only for a pair of styles not compared just before.
class SameCells {
 public:
  SameCells(const Row& was, const Row& now) : was_(was), now_(now) {}

  bool operator()(int column) {
    auto c = static_cast<std::size_t>(column);
    bool inWas = c < was_.cells.size();
    bool inNow = c < now_.cells.size();
    if (!inWas || !inNow) return inWas == inNow || isBlank(cellAt(inWas ? was_ : now_, column));
    const Cell& x = was_.cells[c];
    const Cell& y = now_.cells[c];
    if (x.head != y.head || x.kind != y.kind || x.length != y.length) return false;
    if (x.length > 4 && was_.glyphs.compare(x.at, x.length, now_.glyphs, y.at, y.length) != 0) {
      return false;
    }
    if (x.style != wasStyle_ || y.style != nowStyle_) {
      wasStyle_ = x.style;
      nowStyle_ = y.style;
      styleSame_ = was_.styles[x.style] == now_.styles[y.style];
    }
    return styleSame_;
  }

 private:
  const Row& was_;
  const Row& now_;
  std::uint32_t wasStyle_ = UINT32_MAX;
  std::uint32_t nowStyle_ = UINT32_MAX;
  bool styleSame_ = false;
};

// One past the last column before `end` that changed.
int lastChange(SameCells& same, int end) {
  while (end > 0 && same(end - 1)) --end;
  return end;
}

// The first cell of `row` that starts at or after `offset` in its line.
std::size_t cellFrom(const Row& row, std::size_t offset) {
  auto it = std::partition_point(row.cells.begin(), row.cells.end(),
                                 [&](const Cell& c) { return c.from < offset; });
  return static_cast<std::size_t>(it - row.cells.begin());
}

// The columns that can differ between two rows, found from the bytes the two
// lines share at their start and end, so that a long row with one change is
// not compared cell by cell. Cells read from a shared start are the same. A
// shared end gives the same cells when it begins, in both lines, on a
// character at the same column in the same style: from there on the lines
// are read alike.
std::pair<int, int> changedColumns(const Row& was, const Row& now) {
  std::string_view a = was.raw;
  std::string_view b = now.raw;
  std::size_t shorter = std::min(a.size(), b.size());
  std::size_t prefix = 0;
  while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  // A character read from the last three shared bytes may go on past them,
  // and the one before it may take marks from past them.
  std::size_t first = cellFrom(now, prefix > 3 ? prefix - 3 : 0);
  if (first > 0) first = cellFrom(now, now.cells[first - 1].from);

  std::size_t end = std::max(was.cells.size(), now.cells.size());
  std::size_t wasTail = cellFrom(was, a.size() - suffix);
  std::size_t nowTail = cellFrom(now, b.size() - suffix);
  if (wasTail == nowTail && wasTail < was.cells.size() && nowTail < now.cells.size()) {
    const Cell& x = was.cells[wasTail];
    const Cell& y = now.cells[nowTail];
    if (a.size() - x.from == b.size() - y.from && was.styles[x.style] == now.styles[y.style]) {
      end = wasTail;
    }
  }
  return {static_cast<int>(std::min(first, end)), static_cast<int>(end)};
}

// Writes the runs of cells that differ between `was` and `now` on screen row
// `y`; false when there are none.
bool drawRow(const Row& was, const Row& now, int y, int width, Painter& paint) {
  auto [first, end] = changedColumns(was, now);
  SameCells same(was, now);
  auto wideHead = [&](int c) {
    return cellAt(was, c).kind == CellKind::WideHead || cellAt(now, c).kind == CellKind::WideHead;
  };
  auto wideTail = [&](int c) {
    return cellAt(was, c).kind == CellKind::WideTail || cellAt(now, c).kind == CellKind::WideTail;
  };
  // From here to the edge the row is blank: one erase clears it.
  int blankFrom = static_cast<int>(now.cells.size());
  while (blankFrom > 0 && isBlank(cellAt(now, blankFrom - 1))) --blankFrom;

  int cursor = -1;
  int c = first;
  while (c < end) {
    if (same(c)) {
      ++c;
      continue;
    }
    // A run takes whole characters, old and new: writing over half of a wide
    // one would leave the terminal to decide what the other half shows.
    int from = c;
    while (from > 0 && wideTail(from)) --from;
    int to = c + 1;
    for (;;) {
      if (to < end && !same(to)) {
        ++to;
      } else if (to < width && wideHead(to - 1)) {
        ++to;
      } else {
        break;
      }
    }
    if (cursor < 0) {
      ansi::appendCursorTo(paint.out, y + 1, from + 1);
    } else if (from > cursor) {
      skip(paint, now, cursor, from);
    }
    int blanks = std::max(from, blankFrom);
    if (to > blankFrom &&
        lastChange(same, end) - blanks > static_cast<int>(ansi::eraseLineRight.size())) {
      paint.cells(now, from, blanks);
      paint.setStyle({});
      paint.out += ansi::eraseLineRight;
      return true;
    }
    paint.cells(now, from, to);
    cursor = to;
    c = to;
  }
  return cursor >= 0;
}

}  // namespace

std::string Renderer::frame(std::string_view view, int width, int height) {
  if (width <= 0 || height <= 0) {
    reset();
    return {};
  }
  bool full = !drawn_ || width != width_ || height != height_;
  std::string body;
  if (full) {
    rows_.assign(static_cast<std::size_t>(height), Row{});
    body.append(ansi::sgrReset).append(ansi::cursorHome).append(ansi::eraseScreen);
  }
  Painter paint{body, {}};
  int touched = 0;
  std::size_t start = 0;
  for (int row = 0; row < height; ++row) {
    // Lines past the view are blank; lines past the height are not drawn.
    std::string_view line;
    if (start < view.size()) {
      std::size_t end = view.find('\n', start);
      if (end == std::string_view::npos) end = view.size();
      line = view.substr(start, end - start);
      start = end + 1;
    } else {
      start = view.size();
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto& was = rows_[static_cast<std::size_t>(row)];
    if (line == was.raw) continue;
    readRow(line, width, next_);
    if (drawRow(was, next_, row, width, paint)) ++touched;
    std::swap(was, next_);
  }
  // Colours end with the frame, so nothing else written meets them.
  paint.setStyle({});
  width_ = width;
  height_ = height;
  drawn_ = true;
  if (body.empty()) return {};
  // A change on one row is one short write the terminal shows whole; the
  // wrapper would cost more than the change (a cursor blink).
  if (!full && touched == 1) return body;
  std::string out;
  out.reserve(body.size() + ansi::syncBegin.size() + ansi::syncEnd.size());
  out.append(ansi::syncBegin).append(body).append(ansi::syncEnd);
  return out;
}

void Renderer::reset() {
  rows_.clear();
  width_ = 0;
  height_ = 0;
  drawn_ = false;
}

}  // namespace term
