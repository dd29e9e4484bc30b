/*
 * Shared key handling for lists, scrolling and tabs: key names become motions, which move either a
 * cursor clamped to the list or a scrollOffset. A scrollOffset may sit past the end after end() or
 * by(), and clampTo or keepInView pulls it back once the total and visible line counts are known
 * at drawing time. The tool menu reads its keys through listKey and draws itself with helpOverlay.
 */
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

std::optional<motion> motionOf(std::string_view key, bool gTaken) {
  if (key == "up" || key == "k") return motion::up;
  if (key == "down" || key == "j") return motion::down;
  if (key == "pgup") return motion::pageUp;
  if (key == "pgdown") return motion::pageDown;
  // Screens that use "g" for something else pass gTaken, so only "home" reaches the top there.
  if (key == "home" || (key == "g" && !gTaken)) return motion::top;
  if (key == "end" || key == "G") return motion::end;
  return std::nullopt;
}

void moveCursor(int& cursor, int count, motion m, int page) {
  // An empty list gives last 0, so the cursor settles at 0 and never at -1.
  const int last = std::max(count - 1, 0);
  page = std::max(page, 1);
  switch (m) {
    case motion::up:
      cursor -= 1;
      break;
    case motion::down:
      cursor += 1;
      break;
    case motion::pageUp:
      cursor -= page;
      break;
    case motion::pageDown:
      cursor += page;
      break;
    case motion::top:
      cursor = 0;
      break;
    case motion::end:
      cursor = last;
      break;
  }
  cursor = std::clamp(cursor, 0, last);
}

bool listKey(std::string_view key, int& cursor, int count, int page) {
  auto m = motionOf(key);
  if (!m) return false;
  moveCursor(cursor, count, *m, page);
  return true;
}

void clampCursor(int& cursor, int count) {
  // Unlike moveCursor, this moves nothing but only brings a cursor left out of range after the
  // list shrank back inside it.
  if (cursor >= count) cursor = count > 0 ? count - 1 : 0;
  if (cursor < 0) cursor = 0;
}

int lastOffset(int total, int visible) {
  return std::max(total - std::max(visible, 0), 0);
}

std::vector<std::string> linesFrom(const std::vector<std::string>& all, int from, int visible) {
  // `from` must lie within 0..all.size(); the count is cut so the slice never runs past the end.
  const auto first = all.begin() + from;
  return {first, first + std::min<std::ptrdiff_t>(std::max(visible, 0), all.end() - first)};
}

int scrollOffset::clampTo(int total, int visible) {
  at = std::clamp(at, 0, lastOffset(total, visible));
  return at;
}

int scrollOffset::keepInView(int first, int last, int total, int visible) {
  // With at 10, first 5, last 30 and visible 20, min gives 5 and max gives 11, so the last line
  // wins when the item is taller than the view; a negative first only clamps.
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
  // INT_MAX stands for "the end" until clampTo turns it into lastOffset(total, visible).
  at = INT_MAX;
}

void scrollOffset::move(motion m, int page) {
  page = std::max(page, 1);
  switch (m) {
    case motion::up:
      by(-1);
      break;
    case motion::down:
      by(1);
      break;
    case motion::pageUp:
      by(-page);
      break;
    case motion::pageDown:
      by(page);
      break;
    case motion::top:
      top();
      break;
    case motion::end:
      end();
      break;
  }
}

int tabStep(std::string_view key, bool tabKeyToo) {
  if (key == "]" || key == "l" || key == ")" || (tabKeyToo && key == "tab")) return 1;
  if (key == "[" || key == "h" || key == "(") return -1;
  return 0;
}

int stepTab(int tab, int step, int count, bool wrap) {
  if (count <= 0) return 0;
  // The double modulo keeps a negative sum in range: tab 0, step -1, count 3 gives ((-1 % 3) + 3)
  // % 3 = 2.
  if (wrap) return ((tab + step) % count + count) % count;
  return std::clamp(tab + step, 0, count - 1);
}

confirmAnswer confirmKey(std::string_view key) {
  if (key == "y") return confirmAnswer::yes;
  // "?" closes a confirm as well, the same as the keys that dismiss the help box.
  if (key == "n" || key == "q" || key == "esc" || key == "?") return confirmAnswer::no;
  return confirmAnswer::ignored;
}

// While help shows, any key closes it and is consumed, so it does nothing else.
bool helpTakesKey(bool& showHelp) {
  if (!showHelp) return false;
  showHelp = false;
  return true;
}

std::optional<std::string_view> toolMenuKey(std::string_view key, bool& open, int& at) {
  constexpr int count = static_cast<int>(tools.size());
  if (key == "esc" || key == "q" || key == "t" || key == "?") {
    open = false;
  } else if (key == "enter") {
    open = false;
    // at is clamped here, so an out-of-range cursor still picks a real tool.
    return tools[static_cast<std::size_t>(std::clamp(at, 0, count - 1))].name;
  } else {
    listKey(key, at, count);
  }
  return std::nullopt;
}

std::string toolMenu(int at, int width, int height) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    // The marker goes on the entry at `at`, which toolMenuKey keeps inside the tool list.
    std::string mark = static_cast<int>(i) == at ? "▸ " : "  ";
    entries.emplace_back(mark + std::string(tools[i].name), std::string(tools[i].about));
  }
  return helpOverlay("open a tool pane here", entries, width, height);
}

}  // namespace tui
