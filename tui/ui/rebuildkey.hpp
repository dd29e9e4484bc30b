// "R", the key every screen answers by rebuilding the workspace's panes.
#pragma once

#include <string>

#include "term/msg.hpp"
#include "tui/ui/notice.hpp"

namespace tui {

// A rebuild that ended badly within its first second; `err` is the
// script's own words.
struct rebuildFailedMsg {
  std::string err;
};

// Whether `msg` tells of a rebuild that failed; if so, the notice says why.
bool rebuildFailed(const term::Msg& msg, failureNotice& failed);

// "R" on every screen: starts the rebuild and, unless the script fails within
// its first second (outside a workspace pane, say), leaves, since the rebuild
// replaces this pane. The waiting is the command's, so keys go on meanwhile;
// a failure comes back as a rebuildFailedMsg and the screen stays. When the
// script cannot start at all, the screen's notice says why at once, and
// there is no command.
term::Cmd rebuildAndLeave(const std::string& folder, const std::string& scripts,
                          failureNotice& failed);

}  // namespace tui
