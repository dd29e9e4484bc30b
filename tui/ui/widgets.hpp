// The parts every screen's keys are made of, described once: a list cursor,
// a scroll offset held to its panel, the tab strip keys, a yes/no
// confirmation, the key help and the tool menu. Each works on the plain
// fields of a screen's model, so a model keeps its own state in view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

// ---- Moving through a list or a text ----

enum class motion { up, down, pageUp, pageDown, top, end };

// The motion `key` asks for: ↑↓/k j, PgUp/PgDn, Home/End and g/G (unless
// `gTaken`); nullopt for any other key.
std::optional<motion> motionOf(std::string_view key, bool gTaken = false);

// `cursor` over `count` items moved as `m` asks, `page` items to a page,
// stopping at both ends.
void moveCursor(int& cursor, int count, motion m, int page);

// ---- A cursor over a list ----

// Moves `cursor` over `count` items for the motion keys (`motionOf`), `page`
// items to a page, stopping at both ends; returns whether the key was one of
// these, moved or not.
bool listKey(std::string_view key, int& cursor, int count, int page = 10);

// Keeps `cursor` inside a list of `count` items: past the end goes to the
// last item, and an empty list leaves it at 0.
void clampCursor(int& cursor, int count);

// ---- A scroll offset ----

// The last offset at which a panel of `visible` lines over `total` lines is
// full; 0 when everything fits.
int lastOffset(int total, int visible);

// The lines a panel shows from offset `from` (already clamped): at most
// `visible` of them.
std::vector<std::string> linesFrom(const std::vector<std::string>& all, int from, int visible);

// A scroll offset as drawing holds it: between 0 and the last full offset.
// The view clamps it each time it draws; keys then move from the clamped
// value, so "G" then one "k" shows the page just above the last one.
struct scrollOffset {
  int at = 0;

  // Drawing: clamps `at` for this panel and returns it.
  int clampTo(int total, int visible);
  // Drawing a list with a chosen item on lines `first`..`last` (none when
  // `first` is negative): moves no further than needed to show them, keeping
  // the last ones when they do not all fit; then clamps as clampTo.
  int keepInView(int first, int last, int total, int visible);
  // Keys: "G" stores a value past every end, which the next drawing clamps.
  void by(int lines);
  void top();
  void end();
  // A motion key: one line, `page` lines, the top or the end.
  void move(motion m, int page);
};

// ---- The tab strip ----

// The step a tab-strip key asks for: +1 for "]", "l", ")" and, when
// `tabKeyToo`, "tab"; −1 for "[", "h", "("; 0 for any other key.
int tabStep(std::string_view key, bool tabKeyToo);

// The tab after taking `step` from `tab` among `count`: round past the ends
// when `wrap`, else stopping there.
int stepTab(int tab, int step, int count, bool wrap);

// ---- Overlays: they take every key while shown ----

enum class confirmAnswer { yes, no, ignored };

// A yes/no confirmation: "y" acts; "n", "q", "esc" and "?" close; every other key
// is ignored and the confirmation stays.
confirmAnswer confirmKey(std::string_view key);

// Any key closes the key help. Returns whether the help was open and so took
// the key.
bool helpTakesKey(bool& showHelp);

// The tool menu's keys while it is open (`open`): "j"/"down", "k"/"up", "g",
// "G" move `at` over the tool table; "t", "q", "esc" and "?" close; "enter" closes
// and returns the chosen tool's name. Other keys are ignored.
std::optional<std::string_view> toolMenuKey(std::string_view key, bool& open, int& at);

// The tool menu overlay; `at` is the highlighted entry.
std::string toolMenu(int at, int width, int height);

}  // namespace tui
