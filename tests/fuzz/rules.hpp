// The rules every fuzz target holds a reader's texts to: nothing that could
// act on a terminal (ESC, C0 controls but those the field keeps, DEL, C1),
// nothing drawn in another order than it is read (bidirectional overrides and
// isolates) or breaking a line unseen (U+2028, U+2029) and, where the reader
// promises it, valid UTF-8. Each rule answers with the first
// thing it finds broken, or empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace fuzzrules {

// What a field may hold beyond printable text.
struct textRule {
  bool keepsBreaks = false;  // "\n" is part of the field (descriptions, bodies, logs)
  bool utf8 = true;          // the reader promises valid UTF-8
};

inline constexpr textRule oneLine{};
inline constexpr textRule lines{.keepsBreaks = true};
inline constexpr textRule oneLineBytes{.utf8 = false};

// Whether `s` is valid UTF-8; when it is, `codePoints` (if given) gets how
// many code points it holds.
inline bool validUtf8(std::string_view s, std::size_t* codePoints = nullptr) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || b > 0xF4 || i + n > s.size()) return false;
    char32_t cp = n == 1 ? b : b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
    ++count;
  }
  if (codePoints) *codePoints = count;
  return true;
}

// The text with every byte outside printable ASCII as \xNN, cut at 80 bytes.
inline std::string shown(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size() && i < 80; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
      out.push_back(static_cast<char>(b));
    } else {
      out += fmt::format("\\x{:02x}", b);
    }
  }
  return out + (s.size() > 80 ? "\"…" : "\"");
}

// `what` names the field in the answer, e.g. "Issue.Title".
inline std::string textProblem(std::string_view what, std::string_view s, textRule rule) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b == '\n' && rule.keepsBreaks) continue;
    bool c1 = b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(s[i + 1]) < 0xA0;
    if (b < 0x20 || b == 0x7F || c1) {
      return fmt::format("{} holds control byte 0x{:02x} at {} of {}", what,
                         static_cast<unsigned char>(c1 ? s[i + 1] : s[i]), i, shown(s));
    }
  }
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) != 0xE2) continue;
    auto next = static_cast<unsigned char>(s[i + 1]), last = static_cast<unsigned char>(s[i + 2]);
    // U+2028 to U+202E, U+2066 to U+2069.
    if ((next == 0x80 && last >= 0xA8 && last <= 0xAE) ||
        (next == 0x81 && last >= 0xA6 && last <= 0xA9)) {
      char32_t cp = 0x2000 | (char32_t(next & 0x3F) << 6) | (last & 0x3F);
      return fmt::format("{} holds U+{:04X} at {} of {}", what, static_cast<std::uint32_t>(cp), i,
                         shown(s));
    }
  }
  if (rule.utf8 && !validUtf8(s)) return fmt::format("{} is not valid UTF-8", what);
  return {};
}

// The pieces of `data` between NUL bytes; "" gives one empty piece.
inline std::vector<std::string_view> splitOnNul(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = all.find('\0', start);
    if (end == std::string_view::npos) {
      pieces.push_back(all.substr(start));
      return pieces;
    }
    pieces.push_back(all.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace fuzzrules
