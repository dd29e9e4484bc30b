// How screens keep their data fresh: the timer that drives every reload,
// the gate that keeps a hung control plane from piling loads up, and the
// load of the task list most screens share.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "term/msg.hpp"
#include "tui/base/clock.hpp"
#include "tui/orvane/client.hpp"
#include "tui/tasks/rows.hpp"

namespace tui {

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

// One turn of a spinner's timer.
struct spinMsg {};

// How often a spinner turns.
inline constexpr std::chrono::milliseconds spinEvery{150};

// The mark that turns beside a "reading…" while the screen waits on a load.
// Its timer runs only while the screen waits, so an idle screen never wakes
// for it.
struct spinner {
  int frame = 0;
  bool turning = false;  // the screen waited on a load after its last message
  bool armed = false;    // a turn is due

  // What a screen's update returns: `next`, and the next turn when the
  // screen now waits on a load and none is due. A turn itself moves the mark
  // on.
  term::Cmd follow(const term::Msg& msg, term::Cmd next, bool waiting);

  // `text` with the mark before it (after its indent) while the screen
  // waits; `text` alone otherwise.
  std::string reading(std::string_view text = "reading…") const;
};

// After `d`, delivers one tickMsg; screens re-arm it on every tickMsg.
term::Cmd tickEvery(std::chrono::milliseconds d);

// Asks for the terminal size as a window-size message.
term::Cmd windowSizeRequest();

// Whether `msg` is the window's size; if so, it is stored in `width` and
// `height`.
bool resized(const term::Msg& msg, int& width, int& height);

// The project's rows as a rowsMsg, or the failure as an errMsg: what every
// screen's load of the task list returns. `last` is the memo of the screen's
// last load, reused while it holds at `now`; none reads every diagnosis (a
// screen's first load, and "r"). The rowsMsg carries the new memo.
term::Msg loadRowsMsg(const orvane::Client& client, const orvane::Project& project,
                      const std::optional<blockerMemo>& last, base::Time now);

}  // namespace tui
