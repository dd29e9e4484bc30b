// The messages several screens share: one failure, a finished list of task
// rows, and the timer that drives every reload.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/msg.hpp"
#include "tui/base/clock.hpp"
#include "tui/tasks/rows.hpp"
#include "tui/ui/notice.hpp"

namespace tui {

// What a screen that follows the board's choice says before there is one.
inline constexpr std::string_view noTaskChosen =
    "no task chosen: pick one on the Board, then press Enter";

// One failure, as screens show it.
struct errMsg {
  std::string err;
};

// A finished list of rows for a screen.
struct rowsMsg {
  std::vector<Row> rows;
};

// A timer fired at `time`.
struct tickMsg {
  base::Time time;
};

// The loads of one kind still running on a screen. A tick starts a load only
// when none is, so loads waiting on a hung control plane never pile up and
// the workers stay free for what the operator asks; the operator's own "r"
// always starts one.
struct loadGate {
  int running = 0;
  term::Cmd start(term::Cmd load) {
    ++running;
    return load;
  }
  term::Cmd onTick(term::Cmd load) { return running == 0 ? start(std::move(load)) : term::Cmd{}; }
  // One load's answer (or failure) arrived.
  void done() {
    if (running > 0) --running;
  }
};

// After `d`, delivers one tickMsg; screens re-arm it on every tickMsg.
term::Cmd tickEvery(std::chrono::milliseconds d);

// The project's rows as a rowsMsg, or the failure as an errMsg: what every
// screen's load of the task list returns.
term::Msg loadRowsMsg(const orvane::Client& client, const orvane::Project& project);

// Asks for the terminal size as a window-size message.
term::Cmd windowSizeRequest();

// A rebuild that ended badly within its first second; `err` is the
// script's own words.
struct rebuildFailedMsg {
  std::string err;
};

// "R" on every screen: starts the rebuild and, unless the script fails within
// its first second (outside a workspace pane, say), leaves, since the rebuild
// replaces this pane. The waiting is the command's, so keys go on meanwhile;
// a failure comes back as a rebuildFailedMsg and the screen stays. When the
// script cannot start at all, the screen's notice says why at once, and
// there is no command.
term::Cmd rebuildAndLeave(const std::string& folder, const std::string& scripts,
                          failureNotice& failed);

}  // namespace tui
