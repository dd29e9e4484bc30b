// The tool table, and the TUIOS form of the workspace manager (see
// workspaces): where this pane lives, tool panes opened beside it, workspaces
// brought into view, the session list and closing or switching sessions.
// Every tuios command is an argument vector; only the fixed tool table below
// ever reaches a shell.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tui/base/file.hpp"
#include "tui/local/workspaces.hpp"

namespace tui {

// A terminal tool that opens in a new pane rooted in the project folder.
struct tool {
  std::string_view name;     // the menu entry and the new pane's name
  std::string_view command;  // a shell command line run in the pane
  std::string_view about;
};

// In menu order.
inline constexpr std::array<tool, 9> tools{{
    {"shell", "exec zsh -i", "a prompt in the project folder"},
    {"lazygit", "lazygit", "branches, commits, staging, history"},
    {"hunk", "hunk", "a change read as a review"},
    {"yazi", "yazi", "files"},
    {"nvim", "nvim", "editing one file"},
    {"fzf", "fzf", "picking anything"},
    {"ocr", "ocr review --color never; printf '\\npress enter to close\\n'; read -r _",
     "the review of the current change"},
    {"pi sessions", "yazi ~/.pi/orvanes", "every Pi conversation Orvane has recorded"},
    {"pi resume", "pi --resume", "Pi's own list of sessions; pick one and read it"},
}};

// The tool of that name, or nullptr.
const tool* toolNamed(std::string_view name);

// The tuios subcommands, as argument vectors.
std::vector<std::string> listWindowsArgs(const std::string& session);
std::vector<std::string> listWorkspacesArgs(const std::string& session);
std::vector<std::string> selectWorkspaceArgs(long long number, const std::string& session);
std::vector<std::string> newWindowArgs(const std::string& toolName, const std::string& session,
                                       const std::string& workspace, const std::string& folder,
                                       const std::string& script);
std::vector<std::string> listSessionsArgs();
std::vector<std::string> killSessionArgs(const std::string& name);
std::vector<std::string> switchSessionArgs(const std::string& json);

// The workspace number of `paneID` in a list-windows answer, or "".
std::string workspaceOf(std::string_view raw, std::string_view paneID);

// The log that receives the output of the last tool opened.
std::string toolLogPath();

// The shell script a tool's pane runs: the usual tool folders on PATH, then
// the tool's command.
std::string toolScript(const tool& t);

// The tool log opened for the call that opens `toolName` (the null device
// when the log cannot be), shared so the call's waiter can hold it.
std::expected<std::shared_ptr<const base::OwnedFd>, std::string> openToolLog(
    const std::string& toolName);

// A text scan of a list-workspaces answer; names stop at a comma.
std::vector<layoutRow> parseWorkspaces(std::string_view raw);
// The sessions of a `tuios ls --all-hosts --json` answer, most recently used
// first; `current` names the protected one. None when the answer is unreadable.
std::vector<sessionRow> parseSessions(std::string_view raw, std::string_view current);

// The switch-session argument: "name", and "host" when not empty, keys sorted.
std::string switchSessionJson(const std::string& session, const std::string& host);

// The host to name in a switch: `rowHost` unless it is empty or this machine
// (its full name or first label).
std::string switchHost(std::string_view rowHost, std::string_view hostName);
std::string localHostName();

// The operations of workspaces as TUIOS answers them, for the pane `paneID`
// of `session` where they need one.
namespace tuios {
std::expected<paneWhere, std::string> currentWorkspace(const std::string& session,
                                                       const std::string& paneID);
std::expected<void, std::string> openTool(const paneWhere& where, const std::string& folder,
                                          const tool& t);
std::expected<void, std::string> switchWorkspace(const paneWhere& where, std::string_view name);
std::expected<std::vector<layoutRow>, std::string> layoutRows(const std::string& session,
                                                              std::chrono::milliseconds deadline);
// Every session on every host (`tuios ls --all-hosts`).
std::vector<sessionRow> listSessions(std::string_view current, std::chrono::milliseconds deadline);
std::expected<void, std::string> killSession(const std::string& name,
                                             std::chrono::milliseconds deadline);
std::expected<void, std::string> switchSession(const std::string& session,
                                               const std::string& rowHost,
                                               std::chrono::milliseconds deadline);
}  // namespace tuios

}  // namespace tui
