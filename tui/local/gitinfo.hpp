// The project folder's git facts, whether it is ready for agent worktrees,
// and the project's live worktrees as the control plane reports them.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "tui/orvane/client.hpp"

namespace tui {

// Local git facts of a folder; a field whose git command fails keeps its zero value.
struct gitState {
  bool IsRepo = false;
  bool HasCommit = false;
  std::string Branch{};  // empty on a detached head
  int Commits = 0;
  std::vector<std::string> Remotes{};
  int Staged = 0;
  int Unstaged = 0;
  int Untracked = 0;
  bool HasIgnore = false;             // the folder's own .gitignore could be read
  std::vector<std::string> Ignore{};  // its entries, trimmed, without blanks and comments

  // The folder's own .gitignore names .orvane (as ".orvane", "/.orvane/", ".orvane/*" …).
  bool ignoresOrvaneWorktrees() const;
  // A repository with a commit that ignores the worktrees folder.
  bool ready() const;
};

// One live worktree of the project.
struct worktreeRow {
  std::string Branch;
  std::string Path;
  std::int64_t Dirty = 0;
  std::int64_t Ahead = 0;
  std::int64_t Behind = 0;
  bool Merged = false;
  std::string State;
  std::string Warning;
};

// Runs git with "-C folder" and `args`; the output without trailing newlines,
// or nullopt when git cannot start or exits non-zero.
std::optional<std::string> gitOut(const std::string& folder, const std::vector<std::string>& args);

// The git facts of `folder`.
gitState readGitState(const std::string& folder);

// Only what ready() looks at (IsRepo, HasCommit, the .gitignore), the rest
// left empty: one git command instead of six, for start-up's banner.
gitState readReadiness(const std::string& folder);
// The same, its git started at once on the calling thread and read on a
// thread of its own.
std::future<gitState> readReadinessLater(const std::string& folder);

// The project's live worktrees, most recently used first, at most `limit`
// when `limit` is above 0. Only the workspace list's failure is an error.
orvane::Result<std::vector<worktreeRow>> readWorktrees(const orvane::Client& client,
                                                       const std::string& projectID, int limit);

}  // namespace tui
