#include "tui/base/clean.hpp"

#include <cstdint>
#include <cstring>

#include <simdjson.h>

#include "tui/base/text.hpp"

namespace base {

namespace {

constexpr char32_t replacement = 0xfffd;

// Whether the character at byte `i` of `s` is one cleaning drops or changes:
// a C0 control (but "\n" when `keepBreaks`), DEL, a C1 control (0xC2 0x80 to
// 0xC2 0x9F), a line or paragraph separator or a bidirectional override or
// isolate (0xE2 0x80 0xA8 to 0xAE, 0xE2 0x81 0xA6 to 0xA9). Read from the
// bytes alone, so a byte past the text's end is never read.
bool actsAt(std::string_view s, std::size_t i, bool keepBreaks) {
  auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
  auto b = at(i);
  if (b < 0x20 || b == 0x7f) return !(b == '\n' && keepBreaks);
  if (b == 0xc2) return at(i + 1) >= 0x80 && at(i + 1) < 0xa0;
  if (b == 0xe2) {
    auto next = at(i + 1), last = at(i + 2);
    return (next == 0x80 && last >= 0xa8 && last <= 0xae) ||
           (next == 0x81 && last >= 0xa6 && last <= 0xa9);
  }
  return false;
}

// Whether bytes [from, to) of `s` start a character that cleaning drops or
// changes.
bool hasControl(std::string_view s, std::size_t from, std::size_t to, bool keepBreaks) {
  for (std::size_t i = from; i < to; ++i) {
    if (actsAt(s, i, keepBreaks)) return true;
  }
  return false;
}

// Whether `s`, walked one character at a time, holds a character cleaning
// drops or changes, or a byte that is not UTF-8: the way for short texts.
bool needsCleaningByCharacter(std::string_view s, bool keepBreaks) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      if (actsAt(s, i, keepBreaks)) return true;
      ++i;
      continue;
    }
    base::CodePoint cp = base::decodeAt(s, i);
    // A real U+FFFD is three bytes; an invalid byte reads as one.
    if (cp.value == replacement && cp.length == 1) return true;
    if (actsAt(s, i, keepBreaks)) return true;
    i += cp.length;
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

// The first test, cheap and never missing one: a control (a kept "\n"
// aside), DEL, or a lead byte that may begin a dropped character (0xC2,
// 0xE2). `kept` is "\n" when line breaks stay, else 0xFF, which is no control.
auto roughSuspect(block b, block kept) {
  // A kept "\n" is below 0x20, so xor takes it out of the controls; 0xC2
  // and 0xE2 differ in bit 0x20 alone.
  return ((b < 0x20) ^ (b == kept)) | (b == 0x7f) | ((b & 0xdf) == 0xc2);
}

// The exact test for the sixteen characters starting at `p`, which may read
// two bytes past them: it tells "©", "·", "…", "—" and box drawing, which
// share their lead bytes with what is dropped, from the dropped.
bool exactSuspect(const char* p, block kept) {
  block b = load(p), next = load(p + 1), last = load(p + 2);
  auto controls = ((b < 0x20) ^ (b == kept)) | (b == 0x7f);
  auto c1 = (b == 0xc2) & (next >= 0x80) & (next < 0xa0);
  auto separatorOrOverride = (next == 0x80) & (last >= 0xa8) & (last <= 0xae);
  auto isolate = (next == 0x81) & (last >= 0xa6) & (last <= 0xa9);
  return any(controls | c1 | ((b == 0xe2) & (separatorOrOverride | isolate)));
}

constexpr std::uint64_t everyByte = 0x0101010101010101;
constexpr std::uint64_t highBits = everyByte * 0x80;

std::uint64_t loadWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether a byte of `w` is below 0x20, DEL or not ASCII: the usual tests for
// a zero byte and for a byte below a bound, which never miss one.
bool suspectWord(std::uint64_t w) {
  auto hasZero = [](std::uint64_t v) { return (v - everyByte) & ~v & highBits; };
  std::uint64_t below = (w - everyByte * 0x20) & ~w & highBits;
  return (below | hasZero(w ^ (everyByte * 0x7f)) | (w & highBits)) != 0;
}

// Every text of every answer passes here and is nearly always clean, so the
// scan reads sixteen bytes at a time, looks closer only at blocks where the
// rough test fires, and checks UTF-8 (with simdjson) only when a byte is not
// ASCII.
bool needsCleaning(std::string_view s, bool keepBreaks) {
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n < 16) {
    // Most fields (ids, names, times, status words) are this short: two
    // overlapping words, eight bytes each, flag a control (a kept "\n" too),
    // DEL or a byte outside ASCII, and only those texts are walked.
    if (n >= 8 && !suspectWord(loadWord(p)) && !suspectWord(loadWord(p + n - 8))) return false;
    return needsCleaningByCharacter(s, keepBreaks);
  }
  block kept;
  std::memset(&kept, keepBreaks ? '\n' : 0xff, sizeof kept);
  block seen{};  // every byte's bits, or'ed: a high bit means UTF-8 to check
  // A block at `i` found rough looks closer; the exact test reads two bytes
  // past the block, so the text's last blocks are looked at byte by byte.
  auto closer = [&](std::size_t i, std::size_t size) {
    if (i + size + 2 > n) return hasControl(s, i, i + size, keepBreaks);
    for (std::size_t k = i; k < i + size; k += 16) {
      if (exactSuspect(p + k, kept)) return true;
    }
    return false;
  };
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    block a = load(p + i), b = load(p + i + 16), c = load(p + i + 32), d = load(p + i + 48);
    seen |= a | b | c | d;
    auto hits = roughSuspect(a, kept) | roughSuspect(b, kept) | roughSuspect(c, kept) |
                roughSuspect(d, kept);
    if (any(hits) && closer(i, 64)) return true;
  }
  for (; i + 16 <= n; i += 16) {
    block a = load(p + i);
    seen |= a;
    if (any(roughSuspect(a, kept)) && closer(i, 16)) return true;
  }
  if (i < n) {
    // The rest within the last sixteen bytes, read straight from the text.
    block a = load(p + n - 16);
    seen |= a;
    if (any(roughSuspect(a, kept)) && hasControl(s, n - 16, n, keepBreaks)) return true;
  }
  block high;
  std::memset(&high, 0x80, sizeof high);
  return any(seen & high) && !simdjson::validate_utf8(p, n);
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

bool isBidiControl(char32_t cp) {
  return (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

// Drops escape sequences, control characters and bidirectional controls;
// tabs become spaces, and so do line breaks (the Unicode separators among
// them) unless `keepBreaks`, which keeps "\n" and drops "\r". Invalid bytes
// come out as U+FFFD.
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
    if (keepBreaks && (cp.value == '\n' || cp.value == 0x2028 || cp.value == 0x2029)) {
      out.push_back('\n');
    } else if (keepBreaks && cp.value == '\r') {
      continue;
    } else if (cp.value == '\t' || cp.value == '\n' || cp.value == '\r' || cp.value == 0x2028 ||
               cp.value == 0x2029) {
      out.push_back(' ');
    } else if (isPrintable(cp.value) && !isBidiControl(cp.value)) {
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

bool isPrintable(char32_t cp) {
  return cp >= 0x20 && cp != 0x7f && !(cp >= 0x80 && cp < 0xa0);
}

void appendPrintable(std::string& to, std::string_view typed) {
  for (std::size_t i = 0; i < typed.size();) {
    auto cp = base::decodeAt(typed, i);
    if (isPrintable(cp.value)) to.append(typed, i, cp.length);
    i += cp.length;
  }
}

}  // namespace base
