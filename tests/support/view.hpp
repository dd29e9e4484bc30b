// Reading what a screen draws as a person would: escape sequences stripped,
// line by line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.hpp"
#include "term/style.hpp"
#include "term/width.hpp"

namespace testsupport {

// The text without its escape sequences.
inline std::string plain(std::string_view s) {
  return term::stripEscapes(s);
}

// The lines of a view, each without its escape sequences.
inline std::vector<std::string> screenLines(std::string_view view) {
  std::vector<std::string> out;
  for (auto line : term::splitLines(view)) out.push_back(term::stripEscapes(line));
  return out;
}

// The lines the model draws now.
inline std::vector<std::string> screenLines(term::Model& model) {
  return screenLines(model.view());
}

// Index of the first line containing `piece`; lines.size() when none does.
inline std::size_t lineIndex(const std::vector<std::string>& lines, std::string_view piece) {
  std::size_t at = 0;
  while (at < lines.size() && lines[at].find(piece) == std::string::npos) ++at;
  return at;
}

// The first line containing `piece`; empty when none does.
inline std::string lineWith(const std::vector<std::string>& lines, std::string_view piece) {
  std::size_t at = lineIndex(lines, piece);
  return at < lines.size() ? lines[at] : std::string();
}

}  // namespace testsupport
