// Reading what a screen draws as a person would: escape sequences stripped,
// line by line.
#pragma once

#include <time.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.hpp"
#include "term/style.hpp"
#include "term/width.hpp"
#include "tests/support/files.hpp"
#include "tui/base/text.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace testsupport {

// The text without its escape sequences.
inline std::string plain(std::string_view s) {
  return term::stripEscapes(s);
}

// The colour sequence that starts text painted in `hex`.
inline std::string colourOf(const std::string& hex) {
  std::string painted = tui::paint(hex, "X");
  return painted.substr(0, painted.find('X'));
}

// The drawn line of `view` (with its colours) whose plain text holds `piece`.
inline std::string rawLineWith(std::string_view view, std::string_view piece) {
  for (auto line : term::splitLines(view)) {
    if (term::stripEscapes(line).find(piece) != std::string::npos) return std::string(line);
  }
  return {};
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

// The body lines of the panel that fills the screen below its first line, as
// drawn, without the frame and without trailing blanks and blank lines.
inline std::vector<std::string> panelBody(term::Model& model) {
  std::vector<std::string> out;
  auto all = screenLines(model);
  for (std::size_t i = 2; i + 2 < all.size(); ++i) {
    // "│ " … "│": three bytes a side for the border, one blank before.
    std::string inner = all[i].substr(4, all[i].size() - 7);
    out.push_back(std::string(base::trimRight(inner, " ")));
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Drawing that comes out the same on every machine: no colour, the dark
// palette, plain glyphs, times in UTC and, when given `tmp`, temporary files
// there. What was set before comes back at the end of its scope.
class fixedLook {
 public:
  explicit fixedLook(std::optional<std::filesystem::path> tmp = std::nullopt)
      : depth_(term::colorDepth()), palette_(tui::active), glyphs_(tui::icons) {
    if (tmp) tmpdir_.emplace("TMPDIR", tmp->string());
    ::tzset();
    term::setColorDepth(term::ColorDepth::None);
    tui::active = tui::mocha;
    tui::chooseGlyphs(true, false, 0);
  }
  fixedLook(const fixedLook&) = delete;
  fixedLook& operator=(const fixedLook&) = delete;
  ~fixedLook() {
    tui::icons = glyphs_;
    tui::active = palette_;
    term::setColorDepth(depth_);
  }

 private:
  // Declared first so it goes last: the zone is read again once TZ is back.
  struct rereadZone {
    ~rereadZone() { ::tzset(); }
  } reread_;
  scopedEnv zone_{"TZ", "UTC"};
  // Views that name the workspace manager draw as outside tmux, whatever
  // terminal the tests run in.
  scopedEnv tmux_{"TMUX", std::nullopt};
  scopedEnv tmuxPane_{"TMUX_PANE", std::nullopt};
  std::optional<scopedEnv> tmpdir_;
  term::ColorDepth depth_;
  tui::palette palette_;
  tui::glyphSet glyphs_;
};

}  // namespace testsupport
