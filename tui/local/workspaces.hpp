// The workspace manager whose panes hold this program, whichever it is:
// TUIOS, or tmux. Everything the screens ask of one goes through here: where
// this pane lives, tool panes opened beside it, workspaces brought into view,
// the project's layout, and the session list with closing or switching
// sessions. toolpane holds the TUIOS form, tmuxpane the tmux one.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tui/base/clock.hpp"

namespace tui {

// How long any manager call may take unless told otherwise; one still
// running then is killed and fails as "signal: killed". Most are made while
// the operator waits.
inline constexpr std::chrono::milliseconds managerDeadline{10000};

enum class paneManager { none, tuios, tmux };

// TUIOS when TUIOS_SESSION and TUIOS_PANE_ID are set, else tmux when TMUX and
// TMUX_PANE are, else none.
paneManager runningManager();

// The manager's name in what the screens say: "tmux" under tmux, else
// "TUIOS", whose calls the layout and the sessions make under neither.
std::string_view managerName(paneManager manager);

// What the pane operations say, running nothing, under neither manager.
inline constexpr std::string_view outsideManagers =
    "this is not running inside a TUIOS pane or a tmux session";

// Where this program's pane lives: the session, and the workspace (TUIOS) or
// window index (tmux) as decimal text.
struct paneWhere {
  std::string session;
  std::string workspace;
};

// One workspace (a tmux window) of the project's session.
struct layoutRow {
  int number = 0;
  std::string name;
  int panes = 0;
};

// One session on some host.
struct sessionRow {
  std::string name;
  int panes = 0;  // TUIOS panes, tmux windows
  base::Time lastUsed{};
  bool attached = false;     // in use here, or on another machine
  bool isProtected = false;  // the project's own session
};

std::expected<paneWhere, std::string> currentWorkspace();

// Opens the tool `name` of the tool table in a new pane of this pane's
// workspace, rooted in `folder`; the call that opens it is not waited for and
// writes what it says to the tool log.
std::expected<void, std::string> openTool(const std::string& folder, std::string_view name);

// Brings the first workspace of this session called `name` into view.
std::expected<void, std::string> switchWorkspace(std::string_view name);

// The workspaces of `session`.
std::expected<std::vector<layoutRow>, std::string> layoutRows(
    const std::string& session, std::chrono::milliseconds deadline = managerDeadline);

// Every session the manager knows, most recently used first; `current` names
// the protected one. None on failure, a call killed at its deadline included.
std::vector<sessionRow> listSessions(std::string_view current,
                                     std::chrono::milliseconds deadline = managerDeadline);

// Ends a session; the error is "could not kill %q: %v %s".
std::expected<void, std::string> killSession(const std::string& name,
                                             std::chrono::milliseconds deadline = managerDeadline);

// Moves the operator's client to `session`, on `rowHost` when that is another
// machine (TUIOS only); the error is "could not switch to %q: %v %s".
std::expected<void, std::string> switchSession(
    const std::string& session, const std::string& rowHost,
    std::chrono::milliseconds deadline = managerDeadline);

}  // namespace tui
