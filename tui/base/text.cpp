/*
 * Works on UTF-8 text one code point at a time. decodeAt is the one decoder: every other helper
 * walks a string by adding each returned length to a byte index, so an invalid byte advances by
 * exactly one and reads as U+FFFD, and appendUtf8 is the matching encoder. Escapes, spaces and
 * printability follow Go's rules, with utf8proc supplying categories and case maps. The trimming
 * helpers return views into their argument, which must outlive the result.
 */
#include "tui/base/text.hpp"

#include <utf8proc.h>

#include <algorithm>

#include <fmt/format.h>

namespace base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// True for a byte of the form 10xxxxxx, the only form allowed after a lead byte.
bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Printable as Go's unicode.IsPrint sees it: letters, marks, numbers,
// punctuation, symbols and the ASCII space; other spaces are escaped.
bool isPrintable(char32_t r) {
  if (r == U' ') return true;
  // Control, format, private-use, surrogate, unassigned and separator categories other than the
  // ASCII space reach default and are escaped by quote.
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

// Go's unicode.IsSpace.
bool isSpace(char32_t r) {
  switch (r) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // Covers U+2000 through U+200A; U+200B is not a space here.
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Decodes the cutset on every call, so trimming costs the text's length times the cutset's. An
// invalid byte in the cutset reads as U+FFFD and therefore also matches invalid bytes in the text.
bool inCutset(char32_t r, std::string_view cutset) {
  for (std::size_t i = 0; i < cutset.size();) {
    CodePoint c = decodeAt(cutset, i);
    if (c.value == r) return true;
    i += c.length;
  }
  return false;
}

void appendEscaped(std::string& out, char32_t r) {
  // Quote and backslash are printable, so they must be caught before the printable check or they
  // would be copied bare.
  if (r == U'"' || r == U'\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (isPrintable(r)) {
    appendUtf8(out, r);
    return;
  }
  switch (r) {
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < U' ' || r == 0x7F) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
  } else if (r < 0x10000) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
  } else {
    out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
  }
}

// A text already at or over the width gets no padding and is never cut.
std::string spaces(std::size_t have, std::size_t want) {
  return have < want ? std::string(want - have, ' ') : std::string();
}

}  // namespace

// Reads p[0] without a bounds check, so callers loop only while pos < size. Example: "é" is C3 A9;
// b0 = 0xC3 gives full = 2, and cp = (0x03 << 6) | 0x29 = 0xE9, returned with length 2.
CodePoint decodeAt(std::string_view s, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const std::size_t left = s.size() - pos;
  const unsigned char b0 = p[0];
  const CodePoint invalid{kReplacement, 1};
  if (b0 < 0x80) return {b0, 1};
  if (b0 < 0xC2 || b0 > 0xF4) return invalid;  // continuation, overlong lead or past U+10FFFF

  // The second byte's range rules out overlongs, surrogates and values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  // Lead bytes 0xC2 to 0xDF start two-byte sequences, 0xE0 to 0xEF three-byte ones, and 0xF0 to
  // 0xF4 four-byte ones.
  const std::size_t full = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  // A truncated or broken sequence reads one byte at a time.
  if (left < 2 || p[1] < lo || p[1] > hi) return invalid;
  for (std::size_t i = 2; i < full; ++i) {
    // On failure only the lead byte is consumed, so the following bytes are tried again as starts
    // of their own.
    if (i >= left || !isContinuation(p[i])) return invalid;
  }
  char32_t cp = 0;
  switch (full) {
    case 2:
      cp = (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
      break;
    case 3:
      cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      break;
    default:
      cp = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
           (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      break;
  }
  return {cp, full};
}

std::u32string codePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    CodePoint c = decodeAt(s, i);
    out += c.value;
    i += c.length;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t codePointCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += decodeAt(s, i).length;
  return n;
}

std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    CodePoint cp = decodeAt(s, i);
    // An invalid byte reads as U+FFFD of length one; a real one is kept whole.
    if (cp.value == 0xFFFD && cp.length == 1) {
      appendUtf8(out, cp.value);
    } else {
      // Copying the original bytes keeps a literal U+FFFD from the input, which decodes with
      // length 3 and so takes this branch.
      out.append(s.substr(i, cp.length));
    }
    i += cp.length;
  }
  return out;
}

void dropLastCodePoint(std::string& s) {
  if (s.empty()) return;
  std::size_t at = s.size() - 1;
  // Steps back over at most three continuation bytes, the most a sequence can have after its lead,
  // and never past the first byte.
  for (int back = 0; at > 0 && back < 3 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
       ++back)
    --at;
  // Bytes that are not one whole character go one at a time.
  if (decodeAt(s, at).length != s.size() - at) at = s.size() - 1;
  // Example: for "a" followed by a stray A9, at steps back to 'a', which decodes with length 1
  // instead of 2, so at returns to the last byte and only A9 is erased; for "aé" at lands on C3,
  // the length 2 matches, and both bytes go.
  s.erase(at);
}

std::string firstCodePoints(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  // Stops at the end of s, so an n beyond the count returns the whole text; a valid sequence is
  // never split.
  for (std::size_t k = 0; k < n && i < s.size(); ++k) i += decodeAt(s, i).length;
  return std::string(s.substr(0, i));
}

// The width is counted in code points, not terminal columns.
std::string padRight(std::string_view s, std::size_t n) {
  return std::string(s) + spaces(codePointCount(s), n);
}

std::string padLeft(std::string_view s, std::size_t n) {
  return spaces(codePointCount(s), n) + std::string(s);
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    CodePoint c = decodeAt(s, i);
    if (c.value == kReplacement && c.length == 1) {
      // An invalid byte is shown as itself, not as the replacement character.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
    } else {
      appendEscaped(out, c.value);
    }
    i += c.length;
  }
  out += '"';
  return out;
}

std::string shellWord(std::string_view s) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+@%:,=").find(c) != std::string_view::npos;
  };
  // An empty text fails the non-empty test and comes out as ''.
  if (!s.empty() && std::all_of(s.begin(), s.end(), plain)) return std::string(s);
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      // Closes the quote, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string listV(const std::vector<std::string>& items) {
  return "[" + join(items, " ") + "]";
}

namespace {

// Each code point is mapped on its own and map returns one code point, so only one-to-one case
// mappings apply; invalid bytes come out as the three-byte encoding of U+FFFD.
std::string mapCase(std::string_view s, utf8proc_int32_t (*map)(utf8proc_int32_t)) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    CodePoint c = decodeAt(s, i);
    appendUtf8(out, static_cast<char32_t>(map(static_cast<utf8proc_int32_t>(c.value))));
    i += c.length;
  }
  return out;
}

}  // namespace

std::string toLower(std::string_view s) {
  return mapCase(s, utf8proc_tolower);
}

std::string toUpper(std::string_view s) {
  return mapCase(s, utf8proc_toupper);
}

std::string_view trimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    CodePoint c = decodeAt(s, start);
    if (!isSpace(c.value)) break;
    start += c.length;
  }
  // Walk back from the end, so a long text costs only its trailing blanks.
  std::size_t end = s.size();
  while (end > start) {
    std::size_t first = end - 1;
    // Backs up over at most three continuation bytes, never before start, to reach the lead byte
    // of the last sequence.
    while (first > start && end - first < 4 &&
           (static_cast<unsigned char>(s[first]) & 0xC0) == 0x80) {
      --first;
    }
    CodePoint c = decodeAt(s, first);
    // A last byte that is not the end of a whole sequence reads as U+FFFD.
    if (first + c.length != end || !isSpace(c.value)) break;
    end = first;
  }
  return s.substr(start, end - start);
}

std::string_view trimLeft(std::string_view s, std::string_view cutset) {
  std::size_t start = 0;
  while (start < s.size()) {
    CodePoint c = decodeAt(s, start);
    if (!inCutset(c.value, cutset)) break;
    start += c.length;
  }
  return s.substr(start);
}

std::string_view trimRight(std::string_view s, std::string_view cutset) {
  // end holds the byte just after the last code point not in the cutset, so one forward pass is
  // enough; when every code point is in the cutset, end stays 0 and the view is empty.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    CodePoint c = decodeAt(s, i);
    i += c.length;
    if (!inCutset(c.value, cutset)) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s, std::string_view cutset) {
  return trimRight(trimLeft(s, cutset), cutset);
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  if (sep.empty()) {
    // An empty separator splits into code points.
    for (std::size_t i = 0; i < s.size();) {
      std::size_t len = decodeAt(s, i).length;
      out.emplace_back(s.substr(i, len));
      i += len;
    }
    return out;
  }
  std::size_t start = 0;
  for (std::size_t at; (at = s.find(sep, start)) != std::string_view::npos;) {
    out.emplace_back(s.substr(start, at - start));
    // Matches never overlap: "aaa" split at "aa" gives "" and "a".
    start = at + sep.size();
  }
  // The remainder is always added, so a trailing separator yields an empty last item.
  out.emplace_back(s.substr(start));
  return out;
}

std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  // npos means the scan is currently between words.
  std::size_t wordStart = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    CodePoint c = decodeAt(s, i);
    if (isSpace(c.value)) {
      if (wordStart != std::string_view::npos) {
        out.emplace_back(s.substr(wordStart, i - wordStart));
        wordStart = std::string_view::npos;
      }
    } else if (wordStart == std::string_view::npos) {
      wordStart = i;
    }
    i += c.length;
  }
  // Adds the last word when the text does not end in white space.
  if (wordStart != std::string_view::npos) out.emplace_back(s.substr(wordStart));
  return out;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace base
