/*
 * Measures text the way a terminal prints it. Escape sequences take no cells and neither do ASCII
 * controls; every other code point takes the cells runeWidth gives. runeWidth first applies its
 * own rules for the private-use, joiner, variation-selector and emoji ranges, then asks utf8proc.
 * escapeLength is the one scanner for escape sequences, so lineWidth, printedWidth, cutToWidth and
 * stripEscapes all skip the same bytes. Invalid UTF-8 counts as U+FFFD, one byte long.
 */
#include "term/width.hpp"

#include <utf8proc.h>

#include <algorithm>

namespace term {

namespace {

// Emoji blocks drawn two cells wide by current terminals, whatever the
// Unicode tables of the installed utf8proc say.
bool isWideEmoji(char32_t cp) {
  return (cp >= 0x1F300 && cp <= 0x1F64F) || (cp >= 0x1F680 && cp <= 0x1F6FF) ||
         (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x1FA70 && cp <= 0x1FAFF);
}

struct Decoded {
  char32_t cp;
  std::size_t length;
};

// An invalid byte reads as U+FFFD of length 1.
Decoded decode(std::string_view s, std::size_t pos) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                            static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  // A failed decode uses up one byte, so callers always move forward.
  if (n <= 0) return {0xFFFD, 1};
  return {static_cast<char32_t>(cp), static_cast<std::size_t>(n)};
}

int lineWidth(std::string_view line) {
  int width = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    if (auto esc = escapeLength(line, i)) {
      i += esc;
      continue;
    }
    auto c = static_cast<unsigned char>(line[i]);
    // ASCII takes the fast path; DEL and bytes below 0x20 print nothing.
    if (c < 0x80) {
      width += (c >= 0x20 && c != 0x7f) ? 1 : 0;
      ++i;
      continue;
    }
    auto d = decode(line, i);
    width += runeWidth(d.cp);
    i += d.length;
  }
  return width;
}

}  // namespace

Glyph glyphAt(std::string_view s, std::size_t pos) {
  // s[pos] is read without a check, so pos must be below s.size().
  auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return {1, (c >= 0x20 && c != 0x7f) ? 1 : 0};
  auto d = decode(s, pos);
  return {d.length, runeWidth(d.cp)};
}

int runeWidth(char32_t cp) {
  if (cp >= 0xE000 && cp <= 0xF8FF) return 1;  // icon-font glyphs
  if (cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F)) return 0;
  if (isWideEmoji(cp)) return 2;
  // Values past U+10FFFF are not code points; they get one cell without reaching utf8proc.
  if (cp > 0x10FFFF) return 1;
  int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
  // Clamped so the result stays within 0 to 2, whatever utf8proc returns.
  return std::clamp(w, 0, 2);
}

std::size_t escapeLength(std::string_view s, std::size_t pos) {
  if (pos >= s.size() || s[pos] != '\x1b') return 0;
  // A lone ESC at the end is one byte.
  if (pos + 1 >= s.size()) return 1;
  char kind = s[pos + 1];
  std::size_t i = pos + 2;
  if (kind == '[') {
    // Parameter and intermediate bytes, then one final byte.
    while (i < s.size()) {
      auto c = static_cast<unsigned char>(s[i]);
      // For "\x1b[31m", '3' and '1' are parameter bytes and 'm' is the final byte, so the length
      // is 5.
      if (c >= 0x40 && c <= 0x7e) return i + 1 - pos;
      if (c < 0x20 || c > 0x3f) return i - pos;  // malformed: stop before it
      ++i;
    }
    // An unfinished CSI takes the rest of the string.
    return s.size() - pos;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    // String sequences end with BEL or ST (ESC \).
    while (i < s.size()) {
      if (s[i] == '\a') return i + 1 - pos;
      if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '\\') return i + 2 - pos;
      ++i;
    }
    // An unterminated string sequence takes the rest of the string.
    return s.size() - pos;
  }
  // Any other byte after ESC makes a two-byte sequence.
  return 2;
}

std::string stripEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (auto esc = escapeLength(s, i)) {
      i += esc;
      continue;
    }
    out += s[i++];
  }
  return out;
}

int printedWidth(std::string_view s) {
  int widest = 0;
  std::size_t start = 0;
  while (true) {
    // Each line is measured on its own; an empty string or a trailing newline adds a line of width
    // 0.
    auto nl = s.find('\n', start);
    auto line = s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    widest = std::max(widest, lineWidth(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return widest;
}

std::string cutToWidth(std::string_view s, int width) {
  std::string out;
  out.reserve(s.size());
  int used = 0;
  bool full = false;  // once a character no longer fits, only escapes are kept
  std::size_t i = 0;
  while (i < s.size()) {
    if (auto esc = escapeLength(s, i)) {
      // Escapes are kept even past the cut, so a style reset at the end still closes what was
      // opened.
      out.append(s.substr(i, esc));
      i += esc;
      continue;
    }
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    int w = 0;
    if (c < 0x80) {
      w = (c >= 0x20 && c != 0x7f) ? 1 : 0;
    } else {
      auto d = decode(s, i);
      len = d.length;
      w = runeWidth(d.cp);
    }
    // Once full, later characters are dropped even if they are narrower, so the result stays a
    // prefix: with width 3, "ab" then a two-cell character then "c" gives "ab".
    if (!full && used + w > width) full = true;
    if (!full) {
      out.append(s.substr(i, len));
      used += w;
    }
    i += len;
  }
  return out;
}

}  // namespace term
