#include "tui/local/gitinfo.hpp"

#include <algorithm>
#include <charconv>

#include "tui/base/clean.hpp"
#include "tui/base/file.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"

namespace tui {

namespace {

// A decimal count, or 0 when the text is not one.
int parseCount(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

void countStatus(gitState& g, const std::string& porcelain) {
  for (const std::string& line : base::split(porcelain, "\n")) {
    if (line.size() <= 2) continue;
    if (line.starts_with("??")) {
      ++g.Untracked;
    } else if (line[0] == ' ') {
      ++g.Unstaged;
    } else {
      ++g.Staged;  // "MM" counts once, as staged
    }
  }
}

void readIgnore(gitState& g, const std::string& folder) {
  std::string path = folder.empty() ? ".gitignore" : folder + "/.gitignore";
  // A folder or an unreadable file counts as no .gitignore.
  auto text = base::readFile(path);
  if (!text) return;
  g.HasIgnore = true;
  for (const std::string& line : base::split(*text, "\n")) {
    std::string entry(base::trimSpace(base::oneLine(line)));
    if (entry.empty() || entry.starts_with("#")) continue;
    g.Ignore.push_back(std::move(entry));
  }
}

}  // namespace

bool gitState::ignoresOrvaneWorktrees() const {
  return std::ranges::any_of(Ignore, [](const std::string& entry) {
    std::string_view bare = base::trim(entry, "/");
    return bare == ".orvane" || bare.starts_with(".orvane/");
  });
}

bool gitState::ready() const {
  return IsRepo && HasCommit && ignoresOrvaneWorktrees();
}

std::optional<std::string> gitOut(const std::string& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git", "-C", folder};
  argv.insert(argv.end(), args.begin(), args.end());
  base::RunOptions options;
  // Never wait on a credential prompt; keep git's words untranslated.
  options.env = {"GIT_TERMINAL_PROMPT=0", "LC_ALL=C"};
  auto out = base::run(argv, options);
  if (!out) return std::nullopt;
  std::string text = std::move(*out);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

gitState readGitState(const std::string& folder) {
  gitState g;
  if (!gitOut(folder, {"rev-parse", "--is-inside-work-tree"})) return g;
  g.IsRepo = true;
  if (auto head = gitOut(folder, {"rev-parse", "--verify", "HEAD"})) g.HasCommit = !head->empty();
  // Branch and remote names are shown; git lets them hold almost any byte.
  if (auto branch = gitOut(folder, {"symbolic-ref", "--short", "HEAD"})) {
    g.Branch = base::oneLine(*branch);
  }
  if (auto count = gitOut(folder, {"rev-list", "--count", "HEAD"})) {
    g.Commits = parseCount(base::trimSpace(*count));
  }
  if (auto remotes = gitOut(folder, {"remote"}); remotes && !remotes->empty()) {
    for (const std::string& name : base::split(*remotes, "\n")) {
      g.Remotes.push_back(base::oneLine(name));
    }
  }
  if (auto status = gitOut(folder, {"status", "--porcelain=v1"})) countStatus(g, *status);
  readIgnore(g, folder);
  return g;
}

orvane::Result<std::vector<worktreeRow>> readWorktrees(const orvane::Client& client,
                                                       const std::string& projectID, int limit) {
  auto listed = client.ExecutionWorkspaces();
  if (!listed) return std::unexpected(listed.error());
  std::vector<orvane::ExecutionWorkspace> live;
  for (auto& ws : *listed) {
    std::string status = base::toLower(ws.Status);
    if (ws.ProjectID != projectID || status == "closed" || status == "archived") continue;
    live.push_back(std::move(ws));
  }
  std::ranges::stable_sort(live, std::ranges::greater{}, &orvane::ExecutionWorkspace::LastUsedAt);
  if (limit > 0 && static_cast<std::size_t>(limit) < live.size()) live.resize(limit);

  std::vector<worktreeRow> rows;
  rows.reserve(live.size());
  for (const auto& ws : live) {
    worktreeRow row;
    row.Branch = ws.BranchName;
    row.Path = ws.ProviderRef.empty() ? ws.Cwd : ws.ProviderRef;
    // A failed readiness read only leaves this row without its git facts.
    if (auto ready = client.CloseReadinessFor(ws.ID)) {
      row.Branch = ready->Git.BranchName;
      if (!ready->Git.WorkspacePath.empty()) row.Path = ready->Git.WorkspacePath;
      row.Dirty = ready->Git.DirtyEntryCount + ready->Git.UntrackedEntryCount;
      row.Ahead = ready->Git.AheadCount;
      row.Behind = ready->Git.BehindCount;
      row.Merged = ready->Git.IsMergedIntoBase;
      row.State = ready->State;
      if (!ready->Warnings.empty()) row.Warning = ready->Warnings.front();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tui
