// The tmux form of the workspace manager (see workspaces): a session is a
// tmux session, a workspace a window named as the layout names it, a pane a
// pane. The tmux client finds its server through TMUX, which the program
// inherits from the pane it runs in. Every call is an argument vector; names
// from outside are single arguments, sessions matched exactly ("=name").
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/local/toolpane.hpp"
#include "tui/local/workspaces.hpp"

namespace tui {

// The tmux commands, as argument vectors. Fields are asked for
// tab-separated, the name last, so a name holding a tab is still read whole.
std::vector<std::string> tmuxWhereArgs(const std::string& pane);
std::vector<std::string> tmuxSplitArgs(const std::string& pane, const std::string& folder,
                                       const std::string& script);
std::vector<std::string> tmuxWindowsArgs(const std::string& target);
std::vector<std::string> tmuxSelectWindowArgs(const std::string& windowID);
std::vector<std::string> tmuxSessionsArgs();
std::vector<std::string> tmuxKillSessionArgs(const std::string& name);
std::vector<std::string> tmuxSwitchClientArgs(const std::string& name);

// A session name as tmux keeps it: tmux spells "." and ":" as "_" (bin/board
// makes the project's session under that name), so a name from a project
// file is spelt so before tmux is asked about it.
std::string tmuxSessionName(std::string_view name);

// One window of a list-windows answer.
struct tmuxWindow {
  std::string id;  // "@3"
  int index = 0;
  int panes = 0;
  std::string name;
};

// The readers of tmux's answers, with no tmux run. Lines that do not read
// (too few fields, a number that is not one) are skipped; names are cleaned.
std::optional<paneWhere> parseTmuxWhere(std::string_view raw);
std::vector<tmuxWindow> parseTmuxWindows(std::string_view raw);
// Most recently used first; `current` names the protected one.
std::vector<sessionRow> parseTmuxSessions(std::string_view raw, std::string_view current);

namespace tmux {
std::expected<paneWhere, std::string> currentWorkspace(const std::string& pane);
// A pane split from `pane`; the split's answer (the new pane's id) and
// errors go to the tool log.
std::expected<void, std::string> openTool(const std::string& pane, const std::string& folder,
                                          const tool& t);
std::expected<void, std::string> switchWorkspace(const std::string& pane, std::string_view name);
std::expected<std::vector<layoutRow>, std::string> layoutRows(const std::string& session,
                                                              std::chrono::milliseconds deadline);
std::vector<sessionRow> listSessions(std::string_view current, std::chrono::milliseconds deadline);
std::expected<void, std::string> killSession(const std::string& name,
                                             std::chrono::milliseconds deadline);
// Only on this machine: a session elsewhere cannot be reached from here.
std::expected<void, std::string> switchSession(const std::string& session,
                                               const std::string& rowHost,
                                               std::chrono::milliseconds deadline);
// What `tmux -V` says ("tmux 3.3a"), on one line.
std::expected<std::string, std::string> version(std::chrono::milliseconds deadline);
}  // namespace tmux

}  // namespace tui
