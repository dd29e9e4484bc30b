#include "tui/base/clean.hpp"

#include <cstdint>
#include <cstring>

#include "tui/base/text.hpp"

namespace base {

namespace {

// Whether bytes [from, to) of `s` hold a control character (C0 but "\n"
// when `keepBreaks`, ESC among them), DEL, or C1 (0xC2 0x80 to 0xC2 0x9F).
bool hasControl(std::string_view s, std::size_t from, std::size_t to, bool keepBreaks) {
  for (std::size_t i = from; i < to; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7f) {
      if (b == '\n' && keepBreaks) continue;
      return true;
    }
    if (b == 0xc2 && i + 1 < s.size()) {
      auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next < 0xa0) return true;
    }
  }
  return false;
}

using block = unsigned char __attribute__((vector_size(16)));

block load(const char* p) {
  block b;
  std::memcpy(&b, p, sizeof b);
  return b;
}

template <class Mask>
bool any(Mask m) {
  std::uint64_t half[2];
  std::memcpy(half, &m, sizeof half);
  return (half[0] | half[1]) != 0;
}

constexpr std::uint64_t everyByte = 0x0101010101010101;

std::uint64_t loadWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether a byte of `w` is below 0x20, DEL or 0xC2: the usual tests for a
// zero byte and for a byte below a bound, which never miss one.
bool suspectWord(std::uint64_t w) {
  constexpr std::uint64_t high = everyByte * 0x80;
  auto hasZero = [](std::uint64_t v) { return (v - everyByte) & ~v & high; };
  std::uint64_t below = (w - everyByte * 0x20) & ~w & high;
  return (below | hasZero(w ^ (everyByte * 0x7f)) | hasZero(w ^ (everyByte * 0xc2))) != 0;
}

// Every text of every answer passes here and is nearly always clean, so the
// scan reads sixteen bytes at a time and looks at single bytes only where a
// block holds a control (a kept "\n" aside) or 0xC2, which also leads "©",
// "°" and NBSP.
bool needsCleaning(std::string_view s, bool keepBreaks) {
  const char* p = s.data();
  const std::size_t n = s.size();
  block kept;
  std::memset(&kept, keepBreaks ? '\n' : 0xff, sizeof kept);
  auto suspect = [kept](block b) {
    // `kept` is below 0x20, so xor takes it out of the controls.
    return ((b < 0x20) ^ (b == kept)) | (b == 0x7f) | (b == 0xc2);
  };
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    auto hits = suspect(load(p + i)) | suspect(load(p + i + 16)) | suspect(load(p + i + 32)) |
                suspect(load(p + i + 48));
    if (any(hits) && hasControl(s, i, i + 64, keepBreaks)) return true;
  }
  for (; i + 16 <= n; i += 16) {
    if (any(suspect(load(p + i))) && hasControl(s, i, i + 16, keepBreaks)) return true;
  }
  if (i == n) return false;
  if (n >= 16) {
    // The rest within the last sixteen bytes, read straight from the text.
    return any(suspect(load(p + n - 16))) && hasControl(s, n - 16, n, keepBreaks);
  }
  // Most fields (ids, names, times, status words) are this short: two
  // overlapping words, eight bytes each, flag any byte below 0x20 (a kept
  // "\n" too), DEL or 0xC2.
  if (n >= 8) {
    return (suspectWord(loadWord(p)) || suspectWord(loadWord(p + n - 8))) &&
           hasControl(s, 0, n, keepBreaks);
  }
  return hasControl(s, 0, n, keepBreaks);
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
  if (!needsCleaning(s, keepBreaks)) return std::string(s);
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
