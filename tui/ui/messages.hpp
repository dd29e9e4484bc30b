// The messages several screens share: one failure, a finished list of task
// rows, and a timer firing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.hpp"
#include "tui/base/clock.hpp"
#include "tui/tasks/rows.hpp"

namespace tui {

// What a screen that follows the board's choice says before there is one.
inline constexpr std::string_view noTaskChosen =
    "no task chosen: pick one on the Board, then press Enter";

// One failure, as screens show it.
struct errMsg {
  std::string err;
};

// A finished list of rows for a screen, and the diagnoses its next load may
// reuse (none: read them all).
struct rowsMsg {
  std::vector<Row> rows;
  std::optional<blockerMemo> memo;
};

// A timer fired at `time`.
struct tickMsg {
  base::Time time;
};

}  // namespace tui
