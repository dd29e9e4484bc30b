#include "tui/local/gitinfo.hpp"

#include <algorithm>
#include <expected>
#include <functional>
#include <future>

#include "tui/base/file.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"
#include "tui/local/gitoutput.hpp"

namespace tui {

namespace {

// git with "-C folder" and `args`, as every read of ours runs it.
std::vector<std::string> gitArgv(const std::string& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git", "-C", folder};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Never wait on a credential prompt; keep git's words untranslated.
const base::RunOptions gitOptions{.env = {"GIT_TERMINAL_PROMPT=0", "LC_ALL=C"}};

std::expected<std::string, base::ProcError> runGit(const std::string& folder,
                                                   const std::vector<std::string>& args) {
  return base::run(gitArgv(folder, args), gitOptions);
}

void readIgnore(gitState& g, const std::string& folder) {
  std::string path = folder.empty() ? ".gitignore" : folder + "/.gitignore";
  // A folder or an unreadable file counts as no .gitignore.
  auto text = base::readFile(path);
  if (!text) return;
  g.HasIgnore = true;
  g.Ignore = ignoreEntries(*text);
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
  auto out = runGit(folder, args);
  if (!out) return std::nullopt;
  std::string text = std::move(*out);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

namespace {

// One git answers both of readiness's questions: it prints whether the folder
// is inside a work tree ("true" or "false", as long as it is a repository at
// all), then the commit HEAD names, and fails when there is none.
const std::vector<std::string> readinessArgs = {"rev-parse", "--is-inside-work-tree", "--verify",
                                                "HEAD"};

gitState readinessFrom(const std::expected<std::string, base::ProcError>& out,
                       const std::string& folder) {
  std::string printed = out ? *out : out.error().output;
  std::string_view first = std::string_view(printed).substr(0, printed.find('\n'));
  gitState g;
  if (first != "true" && first != "false") return g;
  g.IsRepo = true;
  g.HasCommit = out && printed.find('\n') + 1 < printed.size();
  readIgnore(g, folder);
  return g;
}

}  // namespace

gitState readReadiness(const std::string& folder) {
  return readinessFrom(runGit(folder, readinessArgs), folder);
}

std::future<gitState> readReadinessLater(const std::string& folder) {
  // The answer is read by whoever waits for it.
  return std::async(std::launch::deferred,
                    [out = base::runLater(gitArgv(folder, readinessArgs), gitOptions),
                     folder]() mutable { return readinessFrom(out.get(), folder); });
}

gitState readGitState(const std::string& folder) {
  // The commands do not depend on one another, so they run at once (on a
  // machine with no thread to spare, one after another when asked for);
  // outside a repository the others' answers are dropped.
  auto ask = [&folder](std::vector<std::string> args) {
    return std::async(std::launch::async | std::launch::deferred, gitOut, std::cref(folder),
                      std::move(args));
  };
  auto head = ask({"rev-parse", "--verify", "HEAD"});
  auto branch = ask({"symbolic-ref", "--short", "HEAD"});
  auto count = ask({"rev-list", "--count", "HEAD"});
  auto remotes = ask({"remote"});
  auto status = ask({"status", "--porcelain=v1"});

  gitState g;
  if (!gitOut(folder, {"rev-parse", "--is-inside-work-tree"})) return g;
  g.IsRepo = true;
  if (auto out = head.get()) g.HasCommit = !out->empty();
  // Branch and remote names are shown; git lets them hold almost any byte.
  if (auto out = branch.get()) g.Branch = branchName(*out);
  if (auto out = count.get()) g.Commits = commitCount(*out);
  if (auto out = remotes.get()) g.Remotes = remoteNames(*out);
  if (auto out = status.get()) {
    statusCounts counts = countStatus(*out);
    g.Staged = counts.Staged;
    g.Unstaged = counts.Unstaged;
    g.Untracked = counts.Untracked;
  }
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
