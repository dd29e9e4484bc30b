#include "tui/ui/widgets.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "tui/local/toolpane.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace tui {

bool listKey(std::string_view key, int& cursor, int count) {
  const int last = std::max(count - 1, 0);
  if (key == "up" || key == "k") {
    cursor = std::max(cursor - 1, 0);
  } else if (key == "down" || key == "j") {
    cursor = std::min(cursor + 1, last);
  } else if (key == "g") {
    cursor = 0;
  } else if (key == "G") {
    cursor = last;
  } else {
    return false;
  }
  return true;
}

void clampCursor(int& cursor, int count) {
  if (cursor >= count) cursor = count > 0 ? count - 1 : 0;
  if (cursor < 0) cursor = 0;
}

int lastOffset(int total, int visible) {
  return std::max(total - std::max(visible, 0), 0);
}

std::vector<std::string> linesFrom(const std::vector<std::string>& all, int from, int visible) {
  const auto first = all.begin() + from;
  return {first, first + std::min<std::ptrdiff_t>(std::max(visible, 0), all.end() - first)};
}

int scrollOffset::clampTo(int total, int visible) {
  at = std::clamp(at, 0, lastOffset(total, visible));
  return at;
}

int scrollOffset::keepInView(int first, int last, int total, int visible) {
  if (first >= 0) at = std::max(std::min(at, first), last - visible + 1);
  return clampTo(total, visible);
}

void scrollOffset::by(int lines) {
  // Saturating, so a run of "j" past "G" cannot overflow.
  long long next = static_cast<long long>(at) + lines;
  at = static_cast<int>(std::clamp<long long>(next, 0, INT_MAX));
}

void scrollOffset::top() {
  at = 0;
}

void scrollOffset::end() {
  at = INT_MAX;
}

int tabStep(std::string_view key, bool tabKeyToo) {
  if (key == "]" || key == "l" || key == ")" || (tabKeyToo && key == "tab")) return 1;
  if (key == "[" || key == "h" || key == "(") return -1;
  return 0;
}

int stepTab(int tab, int step, int count, bool wrap) {
  if (count <= 0) return 0;
  if (wrap) return ((tab + step) % count + count) % count;
  return std::clamp(tab + step, 0, count - 1);
}

confirmAnswer confirmKey(std::string_view key) {
  if (key == "y") return confirmAnswer::yes;
  if (key == "n" || key == "q" || key == "esc") return confirmAnswer::no;
  return confirmAnswer::ignored;
}

bool helpTakesKey(bool& showHelp) {
  if (!showHelp) return false;
  showHelp = false;
  return true;
}

std::optional<std::string_view> toolMenuKey(std::string_view key, bool& open, int& at) {
  constexpr int count = static_cast<int>(tools.size());
  if (key == "esc" || key == "q" || key == "t") {
    open = false;
  } else if (key == "enter") {
    open = false;
    return tools[static_cast<std::size_t>(std::clamp(at, 0, count - 1))].name;
  } else {
    listKey(key, at, count);
  }
  return std::nullopt;
}

std::string toolMenu(int at, int width, int height) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    std::string mark = static_cast<int>(i) == at ? "▸ " : "  ";
    entries.emplace_back(mark + std::string(tools[i].name), std::string(tools[i].about));
  }
  return helpOverlay("open a tool pane here", entries, width, height);
}

}  // namespace tui
