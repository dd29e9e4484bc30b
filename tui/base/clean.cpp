#include "tui/base/clean.hpp"

#include "tui/base/text.hpp"

namespace base {

namespace {

bool needsCleaning(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7f) return true;
    // C1 controls are U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F.
    if (b == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0) return true;
  }
  return false;
}

// Where the escape sequence that starts at `pos` ends: a CSI sequence runs to
// its final byte, a string sequence (OSC, DCS, APC, PM, SOS) to BEL or ESC \,
// any other escape takes one more character with it.
std::size_t afterEscape(std::string_view s, std::size_t pos) {
  ++pos;
  if (pos >= s.size()) return pos;
  char kind = s[pos++];
  if (kind == '[') {
    while (pos < s.size() && (s[pos] < 0x40 || s[pos] > 0x7e)) ++pos;
    return std::min(pos + 1, s.size());
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    while (pos < s.size()) {
      if (s[pos] == '\a') return pos + 1;
      if (s[pos] == 0x1b && pos + 1 < s.size() && s[pos + 1] == '\\') return pos + 2;
      ++pos;
    }
    return pos;
  }
  // `kind` may be the first byte of a longer character.
  return pos - 1 + base::decodeAt(s, pos - 1).length;
}

// Drops escape sequences and control characters; tabs become spaces, and so
// do line breaks unless `keepBreaks`, which keeps "\n" and drops "\r".
std::string clean(std::string_view s, bool keepBreaks) {
  if (!needsCleaning(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    auto b = static_cast<unsigned char>(s[pos]);
    if (b == 0x1b) {
      pos = afterEscape(s, pos);
      continue;
    }
    base::CodePoint cp = base::decodeAt(s, pos);
    pos += cp.length;
    if (keepBreaks && cp.value == '\n') {
      out.push_back('\n');
    } else if (keepBreaks && cp.value == '\r') {
      continue;
    } else if (cp.value == '\t' || cp.value == '\n' || cp.value == '\r') {
      out.push_back(' ');
    } else if (cp.value >= 0x20 && (cp.value < 0x7f || cp.value > 0x9f)) {
      base::appendUtf8(out, cp.value);
    }
  }
  return out;
}

}  // namespace

std::string oneLine(std::string_view s) {
  return clean(s, false);
}

std::string multiLine(std::string_view s) {
  return clean(s, true);
}

}  // namespace base
