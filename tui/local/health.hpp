// The workstation's health as the repair screen checks it: the control plane
// answers, the project file names a project, the program and the tools it
// drives can be found (inside tmux, tmux in place of TUIOS), and the icon
// font is installed. Also the session the project's panes live in.
#pragma once

#include <array>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/orvane/client.hpp"

namespace tui {

// One check: what was checked, "pass" or "fail", and what was found or what
// to do.
struct checkResult {
  std::string name;
  std::string state;
  std::string detail;
};

// The session a project without one of its own uses.
inline constexpr std::string_view defaultSession = "orvane-harness";

// The commands whose presence is checked, in order. cmake is what the sibling
// scripts rebuild this program with.
inline constexpr std::array<std::string_view, 6> checkedTools{"git",   "cmake",   "ocr",
                                                              "tuios", "lazygit", "hunk"};

// Where a command lives: on the search path, else in the usual folders of a
// per-user or Nix install (~/.local/bin, ~/.nix-profile/bin,
// /run/current-system/sw/bin, /etc/profiles/per-user/$USER/bin); nullopt when
// none has it.
std::optional<std::string> findTool(std::string_view name);

// How often "nerd" occurs in fc-list's output, case ignored: every
// occurrence, not every line.
int nerdFontCount(std::string_view fcList);

// nerdFontCount of what fc-list lists, for start-up's choice of glyphs; 0
// when fc-list is missing, fails or is killed at `deadline`. fc-list starts
// on the calling thread at once, and is read and waited for on a thread of
// its own.
std::future<int> countNerdFonts(std::chrono::milliseconds deadline);

// The checks of one load in order, and the session they settle: the
// project file's `session` when that file checks out and names one, else
// defaultSession.
struct healthReport {
  std::vector<checkResult> checks;
  std::string session;
};

// Runs every check; a command it runs (fc-list, tmux -V) is killed at
// `deadline`.
healthReport checkHealth(const orvane::Client& client, const std::string& folder,
                         std::chrono::milliseconds deadline);

}  // namespace tui
