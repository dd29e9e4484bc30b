#include "term/zone.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "term/width.hpp"

namespace term {

namespace {

// Private CSI forms no terminal prints: ESC [ < n z opens zone n and
// ESC [ > n z closes it.
struct Marker {
  int number;
  bool open;
};

std::optional<Marker> readMarker(std::string_view seq) {
  if (seq.size() < 5 || seq[1] != '[' || seq.back() != 'z') return std::nullopt;
  if (seq[2] != '<' && seq[2] != '>') return std::nullopt;
  auto digits = seq.substr(3, seq.size() - 4);
  int n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return Marker{n, seq[2] == '<'};
}

// A zone being scanned: where it started and the last cell it printed.
struct Open {
  int number;
  int startX = 0, startY = 0;
  int lastX = -1, lastY = -1;
  bool printed = false;
};

}  // namespace

int ZoneManager::numberFor(std::string_view id) {
  auto it = numbers_.find(std::string(id));
  if (it != numbers_.end()) return it->second;
  int n = static_cast<int>(ids_.size());
  ids_.emplace_back(id);
  numbers_.emplace(std::string(id), n);
  return n;
}

std::string ZoneManager::mark(std::string_view id, std::string_view text) {
  int n = numberFor(id);
  return fmt::format("\x1b[<{}z{}\x1b[>{}z", n, text, n);
}

std::string ZoneManager::scan(std::string_view view) {
  rects_.clear();
  std::vector<Open> open;
  std::string out;
  out.reserve(view.size());
  int x = 0, y = 0;

  auto close = [&](std::size_t at) {
    const auto& z = open[at];
    if (z.printed) {
      // From the first cell to the last; a ragged multi-line zone whose last
      // line ends left of its start still spans both columns.
      ZoneRect r{std::min(z.startX, z.lastX), z.startY, std::max(z.startX, z.lastX), z.lastY};
      rects_[z.number] = r;
    }
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
  };

  std::size_t i = 0;
  while (i < view.size()) {
    if (auto esc = escapeLength(view, i)) {
      auto seq = view.substr(i, esc);
      i += esc;
      auto m = readMarker(seq);
      if (!m) {
        out += seq;
        continue;
      }
      if (m->open) {
        open.push_back({.number = m->number});
      } else {
        auto it = std::find_if(open.rbegin(), open.rend(),
                               [&](const Open& z) { return z.number == m->number; });
        if (it != open.rend()) close(static_cast<std::size_t>(open.rend() - it - 1));
      }
      continue;
    }
    char c = view[i];
    if (c == '\n') {
      out += c;
      ++i;
      x = 0;
      ++y;
      continue;
    }
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(view.data() + i),
                              static_cast<utf8proc_ssize_t>(view.size() - i), &cp);
    std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 1;
    int w = n > 0 ? runeWidth(static_cast<char32_t>(cp)) : 1;
    if (n > 0 && cp < 0x20) w = 0;
    out.append(view.substr(i, len));
    i += len;
    if (w == 0) continue;
    // A character belongs to every zone open around it; a zone starts at its
    // first printed cell, so leading line breaks do not widen it.
    for (auto& z : open) {
      if (!z.printed) z.startX = x, z.startY = y;
      z.printed = true;
      z.lastX = x + w - 1;
      z.lastY = y;
    }
    x += w;
  }
  // A zone whose closing marker was cut away ends where the view ends.
  while (!open.empty()) close(open.size() - 1);
  return out;
}

const ZoneRect* ZoneManager::find(std::string_view id) const {
  auto it = numbers_.find(std::string(id));
  if (it == numbers_.end()) return nullptr;
  auto r = rects_.find(it->second);
  return r == rects_.end() ? nullptr : &r->second;
}

bool ZoneManager::inBounds(std::string_view id, const MouseMsg& mouse) const {
  const auto* r = find(id);
  return r && r->contains(mouse.x, mouse.y);
}

}  // namespace term
