#include "tui/local/gitinfo.hpp"

#include <filesystem>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "standin/server.hpp"
#include "tests/support/files.hpp"
#include "tests/support/standin.hpp"
#include "tui/base/proc.hpp"

namespace fs = std::filesystem;

namespace {

// A temporary folder removed at the end of the test, with a git that reads
// no configuration of the machine it runs on.
class GitFolder : public testing::Test {
 protected:
  // Runs git on the folder with a fixed name and e-mail, so commits work without user
  // configuration; stderr is merged so a failure shows git's complaint. ASSERT_TRUE here returns
  // only from this helper, so the test goes on after a failed command.
  void git(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        "git", "-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@example.com"};
    argv.insert(argv.end(), args.begin(), args.end());
    base::RunOptions options;
    options.mergeStderr = true;
    auto out = base::run(argv, options);
    ASSERT_TRUE(out.has_value()) << out.error().message << ": " << out.error().output;
  }
  void write(const std::string& name, const std::string& text) {
    testsupport::writeFile(dir / name, text);
  }
  void commitAll(const std::string& message) {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }

  // Members are built in the order written: the git configuration is cut off before the folder
  // exists, and dir can copy tempDir's path only because tempDir comes first.
  testsupport::scopedEnv globalConfig{"GIT_CONFIG_GLOBAL", "/dev/null"};
  testsupport::scopedEnv noSystemConfig{"GIT_CONFIG_NOSYSTEM", "1"};
  testsupport::tempFolder tempDir{"gitinfo"};
  const fs::path dir = tempDir.path();
};

TEST_F(GitFolder, NotARepositoryLeavesEverythingZero) {
  write(".gitignore", ".orvane\n");
  // An existing folder with no .git and a path that does not exist must both come out all false.
  for (const std::string& folder : {dir.string(), (dir / "missing").string()}) {
    SCOPED_TRACE(folder);
    tui::gitState g = tui::readGitState(folder);
    EXPECT_FALSE(g.IsRepo);
    EXPECT_FALSE(g.HasCommit);
    EXPECT_FALSE(g.HasIgnore);  // not read outside a repository
    EXPECT_TRUE(g.Ignore.empty());
    EXPECT_EQ(g.Branch, "");
    EXPECT_FALSE(g.ready());
  }
}

TEST_F(GitFolder, FreshRepositoryHasUnbornBranch) {
  git({"init", "-q", "-b", "trunk"});
  write(".gitignore", ".orvane/\n");
  // A branch is reported before any commit, and the .gitignore, written but never added, is the
  // one untracked entry; only the missing commit keeps ready false.
  tui::gitState g = tui::readGitState(dir.string());
  EXPECT_TRUE(g.IsRepo);
  EXPECT_FALSE(g.HasCommit);
  EXPECT_EQ(g.Branch, "trunk");
  EXPECT_EQ(g.Commits, 0);
  EXPECT_TRUE(g.ignoresOrvaneWorktrees());
  EXPECT_FALSE(g.ready());
  EXPECT_EQ(g.Untracked, 1);
}

TEST_F(GitFolder, CommittedRepositoryWithDetachedHead) {
  git({"init", "-q", "-b", "main"});
  // Only /.orvane/ is kept from this file: the comment and blank lines are dropped and the padded
  // entry is trimmed.
  write(".gitignore", "# worktrees\n\n  /.orvane/  \n");
  commitAll("one");
  write("x", "x");
  commitAll("two");
  git({"remote", "add", "origin", "https://example.invalid/a.git"});
  git({"remote", "add", "backup", "https://example.invalid/b.git"});

  tui::gitState g = tui::readGitState(dir.string());
  EXPECT_TRUE(g.HasCommit);
  EXPECT_EQ(g.Branch, "main");
  EXPECT_EQ(g.Commits, 2);
  // Expected in name order, though origin was added first.
  EXPECT_EQ(g.Remotes, (std::vector<std::string>{"backup", "origin"}));
  EXPECT_TRUE(g.HasIgnore);
  EXPECT_EQ(g.Ignore, (std::vector<std::string>{"/.orvane/"}));
  EXPECT_TRUE(g.ready());

  // After detaching to the first commit the branch is empty, and only commits reachable from HEAD
  // are counted.
  git({"checkout", "-q", "--detach", "HEAD~1"});
  g = tui::readGitState(dir.string());
  EXPECT_TRUE(g.HasCommit);
  EXPECT_EQ(g.Branch, "");
  EXPECT_EQ(g.Commits, 1);
}

TEST_F(GitFolder, CountsTheFourStatusKinds) {
  git({"init", "-q", "-b", "main"});
  write("b", "1");
  write("c", "1");
  write("d", "1");
  commitAll("base");
  write("a", "new");  // ??
  write("b", "2");    // " M"
  write("c", "2");    // "M "
  write("d", "2");    // "MM"
  git({"add", "c", "d"});
  write("d", "3");
  // b is " M" and d "MM"; the counts take d as staged only, giving 2 staged and 1 unstaged.
  tui::gitState g = tui::readGitState(dir.string());
  EXPECT_EQ(g.Untracked, 1);
  EXPECT_EQ(g.Unstaged, 1);
  EXPECT_EQ(g.Staged, 2);
  EXPECT_FALSE(g.HasIgnore);
  EXPECT_FALSE(g.ready());
}

TEST_F(GitFolder, InsideTheGitFolderCountsAsRepository) {
  git({"init", "-q", "-b", "main"});
  tui::gitState g = tui::readGitState((dir / ".git").string());
  EXPECT_TRUE(g.IsRepo);
}

// Start-up reads only what readiness needs (started at once, read later); it
// must come out as the full read would, in every state a folder passes
// through on its way to ready.
TEST_F(GitFolder, ReadinessAgreesWithTheFullRead) {
  // Compares only the fields readiness needs. The deferred read is awaited with get() and must
  // match the quick one; readiness is returned so each step can assert it.
  auto same = [](const std::string& folder) {
    SCOPED_TRACE(folder);
    tui::gitState full = tui::readGitState(folder);
    tui::gitState quick = tui::readReadiness(folder);
    EXPECT_EQ(quick.IsRepo, full.IsRepo);
    EXPECT_EQ(quick.HasCommit, full.HasCommit);
    EXPECT_EQ(quick.HasIgnore, full.HasIgnore);
    EXPECT_EQ(quick.Ignore, full.Ignore);
    EXPECT_EQ(quick.ready(), full.ready());
    tui::gitState later = tui::readReadinessLater(folder).get();
    EXPECT_EQ(later.IsRepo, quick.IsRepo);
    EXPECT_EQ(later.HasCommit, quick.HasCommit);
    EXPECT_EQ(later.Ignore, quick.Ignore);
    return quick.ready();
  };
  write(".gitignore", ".orvane\n");
  EXPECT_FALSE(same(dir.string()));  // not a repository
  EXPECT_FALSE(same((dir / "missing").string()));
  git({"init", "-q", "-b", "main"});
  EXPECT_FALSE(same(dir.string()));  // no commit
  EXPECT_FALSE(same((dir / ".git").string()));
  commitAll("one");
  EXPECT_TRUE(same(dir.string()));
  // The committed .gitignore is rewritten without a commit, and readiness follows the file as it
  // now is.
  write(".gitignore", "build/\n");
  EXPECT_FALSE(same(dir.string()));  // the worktrees not ignored
}

// Git takes almost any byte in branch and remote names; what it reports is
// shown, so only printable text is kept.
TEST_F(GitFolder, NamesAndIgnoreEntriesAreCleaned) {
  // The literal is split so the hex escape does not take the 2 as a digit. The C1 control's two
  // bytes go as a whole, leaving feat2J.
  git({"init", "-q", "-b",
       "feat\xc2\x9b"
       "2J"});
  // The ESC [2J and OSC sequences go with their parameters, and BEL, CR and tab go too, leaving
  // .orvane and build.
  write(".gitignore", "\x1b[2J.orvane\x07\r\nbuild\t\x1b]2;PWNED\x07\n");
  commitAll("one");
  git({"remote", "add", "up\xc2\x9b", "https://example.invalid/a.git"});

  tui::gitState g = tui::readGitState(dir.string());
  EXPECT_EQ(g.Branch, "feat2J");
  EXPECT_EQ(g.Remotes, (std::vector<std::string>{"up"}));
  EXPECT_EQ(g.Ignore, (std::vector<std::string>{".orvane", "build"}));
  EXPECT_TRUE(g.ready());
}

TEST_F(GitFolder, AnIgnoreFileThatCannotBeReadCountsAsNone) {
  git({"init", "-q", "-b", "main"});
  // A folder named .gitignore cannot be read as a file.
  fs::create_directories(dir / ".gitignore");
  tui::gitState g = tui::readGitState(dir.string());
  EXPECT_TRUE(g.IsRepo);
  EXPECT_FALSE(g.HasIgnore);
  EXPECT_TRUE(g.Ignore.empty());
}

TEST(GitState, IgnoresOrvaneWorktrees) {
  struct Case {
    std::vector<std::string> ignore;
    bool want;
  };
  const Case cases[] = {
      {{".orvane"}, true},           {{"/.orvane/"}, true},
      {{".orvane/*"}, true},         {{"//.orvane//"}, true},
      {{"build", ".orvane/"}, true}, {{".orvane*"}, false},
      {{"**/.orvane"}, false},       {{".orvane-old"}, false},
      {{"orvane"}, false},           {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.ignore));
    tui::gitState g{.IsRepo = true, .HasCommit = true};
    g.Ignore = c.ignore;
    EXPECT_EQ(g.ignoresOrvaneWorktrees(), c.want);
    EXPECT_EQ(g.ready(), c.want);
  }
}

TEST(GitOut, TrimsTrailingNewlinesAndReportsFailure) {
  // The trailing newline is trimmed, and git failing on a folder that does not exist gives no
  // value.
  auto version = tui::gitOut("", {"--version"});
  ASSERT_TRUE(version.has_value());
  EXPECT_TRUE(version->starts_with("git version"));
  EXPECT_FALSE(version->ends_with("\n"));
  EXPECT_FALSE(tui::gitOut("/nonexistent-folder-for-gitinfo", {"status"}).has_value());
}

}  // namespace

namespace {

using standin::json;

// Every field derives from n so rows can be traced: the record's branch is tsk-n, the readiness
// branch git-tsk-n, ahead is n and merged holds for even n. Dirty 2 and untracked 3 are expected
// to sum to a row's Dirty of 5.
standin::Workspace workspace(int n, std::string project, std::string status, std::string lastUsed) {
  standin::Workspace w;
  w.record = {{"id", fmt::format("ws-{}", n)},
              {"projectId", std::move(project)},
              {"status", std::move(status)},
              {"branchName", fmt::format("tsk-{}", n)},
              {"providerRef", fmt::format("/wt/ref-{}", n)},
              {"cwd", fmt::format("/wt/cwd-{}", n)},
              {"lastUsedAt", std::move(lastUsed)}};
  w.closeReadiness = {{"state", "ready"},
                      {"warnings", json::array({fmt::format("note {}", n), "second"})},
                      {"git",
                       {{"branchName", fmt::format("git-tsk-{}", n)},
                        {"workspacePath", fmt::format("/git/wt-{}", n)},
                        {"dirtyEntryCount", 2},
                        {"untrackedEntryCount", 3},
                        {"aheadCount", n},
                        {"behindCount", 1},
                        {"isMergedIntoBase", n % 2 == 0}}}};
  return w;
}

struct Worktrees : testing::Test {
  std::unique_ptr<testsupport::standinFixture> served;

  void start(standin::Company c) {
    c.id = "c0ffee00-0000-4000-8000-000000000000";
    served = std::make_unique<testsupport::standinFixture>(std::move(c));
  }
};

TEST_F(Worktrees, LiveOnesOfTheProjectNewestFirstUpToTheLimit) {
  standin::Company c;
  // Ten live workspaces of p1, used on days given out of order.
  const int days[] = {3, 9, 1, 7, 10, 2, 8, 4, 6, 5};
  // Odd n are active and even idle, and both count as live. p2's rows must not appear, and neither
  // must the archived and closed ones, though they are newest and differ in case. A limit of 8
  // drops days 2 and 1, workspaces 6 and 3; a limit of 0 returns all ten.
  for (int n = 1; n <= 10; ++n) {
    c.workspaces.push_back(workspace(n, "p1", n % 2 ? "active" : "idle",
                                     fmt::format("2026-01-{:02d}T00:00:00Z", days[n - 1])));
  }
  c.workspaces.push_back(workspace(11, "p2", "active", "2026-02-01T00:00:00Z"));
  c.workspaces.push_back(workspace(12, "p2", "active", "2026-02-02T00:00:00Z"));
  c.workspaces.push_back(workspace(13, "p1", "Archived", "2026-03-01T00:00:00Z"));
  c.workspaces.push_back(workspace(14, "p1", "CLOSED", "2026-03-02T00:00:00Z"));
  start(std::move(c));

  auto rows = tui::readWorktrees(served->client, "p1", 8);
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  std::vector<std::string> branches;
  for (const auto& r : *rows) branches.push_back(r.Branch);
  // Days 10, 9, 8, 7, 6, 5, 4, 3: workspaces 5, 2, 7, 4, 9, 10, 8, 1.
  EXPECT_EQ(branches,
            (std::vector<std::string>{"git-tsk-5", "git-tsk-2", "git-tsk-7", "git-tsk-4",
                                      "git-tsk-9", "git-tsk-10", "git-tsk-8", "git-tsk-1"}));
  const tui::worktreeRow& first = rows->front();
  EXPECT_EQ(first.Path, "/git/wt-5");
  // Workspace 5 gives dirty 2 + 3 = 5, ahead 5, and is odd, so not merged; workspace 2 is even and
  // merged. The warning is the first of its two.
  EXPECT_EQ(first.Dirty, 5);
  EXPECT_EQ(first.Ahead, 5);
  EXPECT_EQ(first.Behind, 1);
  EXPECT_FALSE(first.Merged);
  EXPECT_TRUE((*rows)[1].Merged);
  EXPECT_EQ(first.State, "ready");
  EXPECT_EQ(first.Warning, "note 5");

  auto all = tui::readWorktrees(served->client, "p1", 0);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 10u);
}

TEST_F(Worktrees, ReadinessFailuresEmptyOnlyTheirRow) {
  standin::Company c;
  c.workspaces.push_back(workspace(1, "p1", "active", "2026-01-03T00:00:00Z"));
  c.workspaces.push_back(workspace(2, "p1", "active", "2026-01-02T00:00:00Z"));
  c.workspaces.back().record["providerRef"] = "";
  c.workspaces.push_back(workspace(3, "p1", "active", "2026-01-01T00:00:00Z"));
  c.workspaces.back().closeReadiness["git"]["workspacePath"] = "";
  c.workspaces.back().closeReadiness["git"]["branchName"] = "";
  c.workspaces.back().closeReadiness["warnings"] = json::array();
  start(std::move(c));
  // Row 1's readiness gets a 500 and falls back to the record's branch and providerRef, with zero
  // counts and no state. Row 2's gets invalid JSON and, with providerRef emptied, takes the cwd.
  served->server.setFaults(
      {{"/api/execution-workspaces/ws-1/close-readiness", standin::FaultKind::status500},
       {"/api/execution-workspaces/ws-2/close-readiness", standin::FaultKind::invalidJSON}});

  auto rows = tui::readWorktrees(served->client, "p1", 8);
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].Branch, "tsk-1");
  EXPECT_EQ((*rows)[0].Path, "/wt/ref-1");
  EXPECT_EQ((*rows)[0].Dirty, 0);
  EXPECT_EQ((*rows)[0].State, "");
  EXPECT_EQ((*rows)[1].Path, "/wt/cwd-2");  // no providerRef: the cwd
  EXPECT_EQ((*rows)[2].Branch, "");         // the readiness's empty branch wins
  EXPECT_EQ((*rows)[2].Path, "/wt/ref-3");  // an empty workspacePath does not
  EXPECT_EQ((*rows)[2].Warning, "");

  // A failing list request fails the whole read, and its message carries the status.
  served->server.setFaults(
      {{"/api/companies/*/execution-workspaces", standin::FaultKind::status500}});
  auto failed = tui::readWorktrees(served->client, "p1", 8);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find("returned 500"), std::string::npos)
      << failed.error().message;
}

}  // namespace
