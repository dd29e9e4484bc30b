// A screen's keys as one table: the key handling looks a pressed key up in
// it, and the help and the hint line are drawn from it, so what the help
// says and what the keys do cannot drift apart.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/msg.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

// One row of a key table: the names the decoder gives the keys ("j",
// "down"), how the help writes them ("↓ j"; empty: the names joined), what
// they do, and the action, which gets the name of the key pressed.
struct binding {
  std::vector<std::string_view> keys;
  std::string_view shown;
  std::string_view what;
  std::function<term::Cmd(std::string_view key)> act;
  bool needsPanes = false;  // opens or arranges TUIOS or tmux panes
};

using keyTable = std::vector<binding>;

// The row of `table` that answers `key`, or nullptr.
const binding* findBinding(const keyTable& table, std::string_view key);

// The answer of the row that answers `key`, or nullopt when none does and
// the key is not the screen's.
std::optional<term::Cmd> pressKey(const keyTable& table, std::string_view key);

// The help's (keys, what) rows for `table`, in its order. Outside a TUIOS or
// tmux pane the rows of keys that need one say so.
std::vector<std::pair<std::string, std::string>> helpRows(const keyTable& table);

// ---- Moving through a list or a text ----

// The rows every list and scrolled text answers: ↑↓/j k, PgUp/PgDn, and
// Home/End with g/G, unless `gTaken` says the screen binds "g" to something
// else (then only Home, End and G).
void addMotions(keyTable& table, std::string_view what, std::function<term::Cmd(motion)> move,
                bool gTaken = false);

// What the keys every screen answers do there.
struct commonKeys {
  std::function<term::Cmd()> reload;   // "r"; none on a screen that reads nothing
  std::function<term::Cmd()> rebuild;  // "R"; none where it is not offered
  bool& help;                          // "?" opens the help
  std::string_view reloadWhat = "read everything again";
};

// The rows of `keys`, then "?" and "q"/"ctrl+c", which leaves at once.
void addCommonKeys(keyTable& table, const commonKeys& keys);

// Whether this program runs in a pane of a workspace manager (TUIOS or tmux);
// set once at start-up.
extern bool insidePaneManager;

// The hint line: the (keys, what) pairs, then, outside a TUIOS or tmux pane,
// a muted note naming the keys of `table` that need one ("needs TUIOS or
// tmux: t R") in place of their hints; then "? keys  q quit" (or `last` when
// given), which always shows: the other hints are cut first when the width
// is short.
std::string footerHints(const std::vector<std::pair<std::string_view, std::string_view>>& hints,
                        int width, const keyTable& table = {}, std::string_view last = "");

}  // namespace tui
