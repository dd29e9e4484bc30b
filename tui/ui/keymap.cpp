/*
 * Key tables for the screens: a keyTable is a list of bindings, each with key names, a help label
 * and an action. Screens fill one with addMotions, addCommonKeys and their own entries; pressKey
 * sends a key to its binding, while helpRows and footerHints describe the same table, so help and
 * footer follow what the keys do. insidePaneManager decides whether bindings marked needsPanes are
 * offered plainly or annotated.
 */
#include "tui/ui/keymap.hpp"

#include <algorithm>

#include "term/width.hpp"
#include "tui/base/text.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace tui {

// Read on every call of helpRows and footerHints, so a change shows the next time they are built.
bool insidePaneManager = false;

// Scans in table order and returns the first binding listing `key`, so when two bindings share a
// key the earlier one wins.
const binding* findBinding(const keyTable& table, std::string_view key) {
  for (const binding& b : table) {
    if (std::ranges::find(b.keys, key) != b.keys.end()) return &b;
  }
  return nullptr;
}

// nullopt means no binding has the key; a binding whose act returns an empty Cmd still counts as
// handled.
std::optional<term::Cmd> pressKey(const keyTable& table, std::string_view key) {
  const binding* b = findBinding(table, key);
  if (b == nullptr) return std::nullopt;
  return b->act(key);
}

namespace {

std::string shownKeys(const binding& b) {
  if (!b.shown.empty()) return std::string(b.shown);
  std::vector<std::string> names(b.keys.begin(), b.keys.end());
  return base::join(names, " ");
}

}  // namespace

std::vector<std::pair<std::string, std::string>> helpRows(const keyTable& table) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const binding& b : table) {
    std::string what(b.what);
    // Outside a pane manager these bindings stay listed, marked with what they need.
    if (b.needsPanes && !insidePaneManager) what += " (needs TUIOS or tmux)";
    rows.emplace_back(shownKeys(b), std::move(what));
  }
  return rows;
}

void addMotions(keyTable& table, std::string_view what, std::function<term::Cmd(motion)> move,
                bool gTaken) {
  // Each act hands motionOf the key it was pressed with, and only the keys listed here reach it
  // through findBinding.
  table.push_back({.keys = {"up", "k", "down", "j"},
                   .shown = "↑ ↓  k j",
                   .what = what,
                   .act = [move](std::string_view k) { return move(*motionOf(k)); }});
  table.push_back({.keys = {"pgup", "pgdown"},
                   .shown = "PgUp PgDn",
                   .what = "a page up, a page down",
                   .act = [move](std::string_view k) { return move(*motionOf(k)); }});
  // With gTaken the screen keeps "g" for itself, so it is left out of the keys and the label, and
  // gTaken is passed on to motionOf.
  binding ends{.shown = gTaken ? "Home End  G" : "Home End  g G",
               .what = "to the top, to the end",
               .act = [move, gTaken](std::string_view k) { return move(*motionOf(k, gTaken)); }};
  ends.keys = gTaken ? std::vector<std::string_view>{"home", "end", "G"}
                     : std::vector<std::string_view>{"home", "end", "g", "G"};
  table.push_back(std::move(ends));
}

void addCommonKeys(keyTable& table, const commonKeys& keys) {
  if (keys.reload) {
    table.push_back({.keys = {"r"},
                     .what = keys.reloadWhat,
                     .act = [reload = keys.reload](std::string_view) { return reload(); }});
  }
  if (keys.rebuild) {
    table.push_back({.keys = {"R"},
                     .what = "rebuild the program, lay the panes out again and leave",
                     .act = [rebuild = keys.rebuild](std::string_view) { return rebuild(); },
                     .needsPanes = true});
  }
  // The ? action writes through a reference to keys.help, so the commonKeys passed in must outlive
  // the table; it sets the flag and returns no command.
  table.push_back(
      {.keys = {"?"}, .what = "this list", .act = [&help = keys.help](std::string_view) {
         help = true;
         return term::Cmd{};
       }});
  table.push_back(
      {.keys = {"q", "ctrl+c"}, .shown = "q  ctrl+c", .what = "leave", .act = [](std::string_view) {
         return term::quit();
       }});
}

namespace {

// Whether `keys` is the key of a binding that needs a manager's pane.
bool needsPanes(const keyTable& table, std::string_view keys) {
  const binding* b = findBinding(table, keys);
  return b != nullptr && b->needsPanes;
}

// The muted note naming the keys of `table` that need a TUIOS or tmux pane;
// empty inside one or when there are none.
std::string managerNote(const keyTable& table) {
  if (insidePaneManager) return "";
  std::vector<std::string> keys;
  for (const binding& b : table) {
    if (b.needsPanes) keys.push_back(shownKeys(b));
  }
  if (keys.empty()) return "";
  return muted("needs TUIOS or tmux: " + base::join(keys, " "));
}

}  // namespace

std::string footerHints(const std::vector<std::pair<std::string_view, std::string_view>>& hints,
                        int width, const keyTable& table, std::string_view last) {
  const std::string separator = dimStyle().render(", ");
  const std::string tail =
      last.empty() ? keyHint("?", "keys") + "  " + keyHint("q", "quit") : std::string(last);
  // The tail always shows, and the note when there is room for it; the
  // hints fill what is left ahead of them, whole hints only.
  std::string note = managerNote(table);
  // Two cells go to the gap before the tail: at width 60 the default tail ("? keys  q quit", 14
  // cells) leaves 44 for hints and note.
  int room = width - term::printedWidth(tail) - 2;
  if (!note.empty() && term::printedWidth(note) + 2 <= room) {
    room -= term::printedWidth(note) + 2;
  } else {
    note.clear();
  }
  std::string front;
  for (auto [keys, what] : hints) {
    if (!insidePaneManager && needsPanes(table, keys)) continue;
    const std::string hint = keyHint(keys, what);
    const int needed = (front.empty() ? 0 : 2) + term::printedWidth(hint);
    // The first hint that does not fit ends the list; shorter hints after it are not tried, so the
    // order of `hints` decides what drops first.
    if (needed > room) break;
    front += (front.empty() ? "" : separator) + hint;
    room -= needed;
  }
  if (!note.empty()) front += (front.empty() ? "" : separator) + note;
  // With no hints or note fitting, the tail shows alone, cut to the width if even it is too wide.
  if (front.empty()) return fit(tail, width);
  return front + "  " + tail;
}

}  // namespace tui
