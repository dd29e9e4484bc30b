#include "tui/orvane/jsontext.hpp"

#include "tui/base/text.hpp"

namespace orvane::jsontext {

namespace {

constexpr std::string_view replacementBytes = "\xef\xbf\xbd";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the "\uXXXX" escape at `pos`, or -1 when there is none.
long escapeAt(std::string_view s, std::size_t pos) {
  if (pos + 6 > s.size() || s[pos] != '\\' || s[pos + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    int d = hexDigit(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool isHigh(long v) {
  return v >= 0xd800 && v <= 0xdbff;
}
bool isLow(long v) {
  return v >= 0xdc00 && v <= 0xdfff;
}

}  // namespace

std::string repaired(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  std::size_t pos = 0;
  while (pos < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b == '\\') {
      long v = escapeAt(s, pos);
      if (v < 0) {
        // Any other escape is copied whole, so an escaped backslash before
        // a "u" is never read as the start of a \u escape.
        std::size_t n = pos + 1 < s.size() && static_cast<unsigned char>(s[pos + 1]) < 0x80 ? 2 : 1;
        out.append(s.substr(pos, n));
        pos += n;
      } else if (isHigh(v) && isLow(escapeAt(s, pos + 6))) {
        out.append(s.substr(pos, 12));
        pos += 12;
      } else {
        if (isHigh(v) || isLow(v)) {
          out += "\\uFFFD";
        } else {
          out.append(s.substr(pos, 6));
        }
        pos += 6;
      }
      continue;
    }
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    base::CodePoint cp = base::decodeAt(s, pos);
    if (cp.length == 1) {
      out += replacementBytes;  // an invalid byte, read alone
    } else {
      out.append(s.substr(pos, cp.length));
    }
    pos += cp.length;
  }
  return out;
}

simdjson::simdjson_result<simdjson::dom::element> parse(simdjson::dom::parser& parser,
                                                        std::string_view text, bool padded) {
  auto first = parser.parse(text.data(), text.size(), !padded);
  if (first.error() != simdjson::UTF8_ERROR && first.error() != simdjson::STRING_ERROR) {
    return first;
  }
  // The parser copies the text it is given, so the repaired copy may go.
  std::string fixed = repaired(text);
  return parser.parse(fixed.data(), fixed.size(), true);
}

}  // namespace orvane::jsontext
