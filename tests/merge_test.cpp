// bin/merge against real git repositories and the stand-in control plane.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.hpp"
#include "tests/support/scripts.hpp"
#include "tui/base/proc.hpp"

namespace fs = std::filesystem;
using testsupport::contains;
using testsupport::doneWhen;
using testsupport::git;
using testsupport::readFile;
using testsupport::scriptRun;
using testsupport::writeFile;

namespace {

class Merge : public testsupport::scriptsFixture {
 protected:
  // Where the tests' checks leave their marks.
  fs::path marks() const { return root / "marks"; }

  // Everything a refused merge must leave as it found it.
  struct repoState {
    std::string base, branch, worktreeHead, projectStatus, worktreeStatus;
    bool operator==(const repoState&) const = default;
  };
  repoState state() {
    return {commitOf(project, "refs/heads/main"), commitOf(project, "refs/heads/tsk-1"),
            commitOf(worktree), git(project, {"status", "--porcelain"}),
            git(worktree, {"status", "--porcelain"})};
  }

  // The one comment the run left, which must begin with `heading`.
  std::string onlyComment(const std::string& heading) {
    auto all = comments();
    EXPECT_EQ(all.size(), 1u);
    if (all.empty()) return {};
    EXPECT_TRUE(all.back().starts_with(heading + "\n")) << all.back();
    return all.back();
  }
};

TEST_F(Merge, CleanMergeRebasesTheBranchAndFastForwardsTheBase) {
  commitFile(project, "later.txt", "after the branch was cut\n", "main moves on");
  const std::string oldBase = commitOf(project, "main");
  // The check runs the branch's code, which must not get the operator's key.
  task.description = doneWhen("test -f feature.txt && test -z \"${ORVANE_BOARD_KEY-}\"");

  scriptRun r = run("merge", {"TSK-1"});

  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "merge of TSK-1: merged into main at ")) << r.output;
  EXPECT_TRUE(contains(r.output, "merge of TSK-1: tsk-1 into main\n")) << r.output;
  for (const auto& line : r.lines()) {
    EXPECT_FALSE(contains(line, "refused") || contains(line, "stopped")) << line;
  }

  const std::string merged = commitOf(project, "main");
  EXPECT_EQ(merged, commitOf(project, "tsk-1"));
  EXPECT_EQ(commitOf(project, "main^"), oldBase) << "the branch was not rebased onto main";
  EXPECT_EQ(commitOf(worktree), merged);
  EXPECT_EQ(readFile(project / "feature.txt"), "the feature\n");
  EXPECT_EQ(readFile(project / "later.txt"), "after the branch was cut\n");
  EXPECT_EQ(git(project, {"status", "--porcelain"}), "");
  EXPECT_EQ(git(worktree, {"status", "--porcelain"}), "");

  std::string body = onlyComment("## Merged");
  EXPECT_TRUE(contains(body, "tsk-1 merged into main at " + merged)) << body;
  EXPECT_FALSE(contains(body, "critical")) << "the work screen shows such a verdict as an error";
  ASSERT_EQ(server().stats().writes.size(), 1u);
  EXPECT_EQ(server().stats().writes[0].method, "POST");
}

// The check is the description's, else the project folder's own verify.sh
// (never the copy in the worktree), else none; it runs in the worktree before
// the merge and in the project folder after it.
struct checkCase {
  const char* name;
  bool inDescription;
  bool verifyScript;
  std::vector<std::string> marks;  // "worktree" or "project", by the check's folder
};
void PrintTo(const checkCase& c, std::ostream* os) {
  *os << c.name;
}

class MergeCheck : public Merge, public testing::WithParamInterface<checkCase> {};

TEST_P(MergeCheck, RunsTheAgreedCheckBeforeAndAfterTheMerge) {
  const checkCase& c = GetParam();
  const std::string mark = "pwd >> '" + marks().string() + "'";
  if (c.inDescription) task.description = doneWhen(mark);
  if (c.verifyScript) {
    writeFile(project / ".harness/verify.sh", mark + "\n");
    writeFile(worktree / ".harness/verify.sh", "echo the branch copy; exit 1\n");
  }

  scriptRun r = run("merge", {"TSK-1"});

  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "merged into main")) << r.output;
  std::vector<std::string> ran;
  for (const auto& line : scriptRun{0, readFile(marks())}.lines()) {
    if (testsupport::samePath(line, worktree)) {
      ran.push_back("worktree");
    } else if (testsupport::samePath(line, project)) {
      ran.push_back("project");
    } else {
      ran.push_back(line);
    }
  }
  EXPECT_EQ(ran, c.marks);
  EXPECT_EQ(contains(r.output, "no check agreed: the review decides"), c.marks.empty()) << r.output;
  EXPECT_EQ(contains(onlyComment("## Merged"), "No check was agreed"), c.marks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Checks, MergeCheck,
    testing::Values(checkCase{"Description", true, false, {"worktree", "project"}},
                    checkCase{"DescriptionBeforeVerifyScript", true, true, {"worktree", "project"}},
                    checkCase{
                        "VerifyScriptOfTheProjectFolder", false, true, {"worktree", "project"}},
                    checkCase{"None", false, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A check or ocr that refuses: nothing moves, and the refusal is recorded
// with what the tool said.
struct refusalCase {
  const char* name;
  std::string check;
  bool ocr = false;
  std::string ocrSay;
  int ocrStatus = 0;
  std::vector<std::string> env;
  std::vector<std::string> inComment;
};
void PrintTo(const refusalCase& c, std::ostream* os) {
  *os << c.name;
}

class MergeRefusal : public Merge, public testing::WithParamInterface<refusalCase> {};

TEST_P(MergeRefusal, LeavesEverythingWhereItWas) {
  const refusalCase& c = GetParam();
  if (!c.check.empty()) task.description = doneWhen(c.check);
  if (c.ocr) withOcr();
  std::vector<std::string> env = c.env;
  env.push_back("OCR_FAKE_SAY=" + c.ocrSay);
  env.push_back("OCR_FAKE_STATUS=" + std::to_string(c.ocrStatus));
  const repoState before = state();

  scriptRun r = run("merge", {"TSK-1"}, env);

  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "merge of TSK-1 refused: ")) << r.output;
  EXPECT_FALSE(contains(r.output, "merged into")) << r.output;
  EXPECT_EQ(state().base, before.base);
  EXPECT_EQ(state().projectStatus, before.projectStatus);
  std::string body = onlyComment("## Merge refused");
  for (const auto& text : c.inComment) EXPECT_TRUE(contains(body, text)) << text << "\n" << body;
  if (c.ocr) expectOneOcrReviewSince(commitOf(project, "main"));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, MergeRefusal,
    testing::Values(
        refusalCase{.name = "FailingCheck",
                    .check = "echo first words; echo boom from the check; exit 3",
                    .inComment = {"the check failed with exit status 3 on tsk-1",
                                  "first words\nboom from the check\n"}},
        refusalCase{.name = "SlowCheck",
                    .check = "sleep 30",
                    .env = {"HARNESS_CHECK_SECONDS=1"},
                    .inComment = {"the check ran past the limit of 1 seconds"}},
        refusalCase{.name = "CriticalFinding",
                    .ocr = true,
                    .ocrSay = "src/a.cpp:3: minor: naming\nsrc/b.cpp:9: CRITICAL: use after free",
                    .inComment = {"ocr reports a critical finding",
                                  "src/b.cpp:9: CRITICAL: use after free"}},
        refusalCase{.name = "OcrFails",
                    .ocr = true,
                    .ocrSay = "cannot reach the model",
                    .ocrStatus = 2,
                    .inComment = {"ocr could not review the change", "exit status 2",
                                  "cannot reach the model"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Merge, ConflictOnRebaseStopsWithTheWorktreeAsItWas) {
  commitFile(project, "feature.txt", "main's own feature\n", "main adds the same file");
  commitFile(project, "README.md", "main's readme\n", "main edits the readme");
  // The branch's one commit edits it too, so that commit conflicts twice.
  writeFile(worktree / "README.md", "the branch's readme\n");
  git(worktree, {"commit", "-q", "-a", "--amend", "--no-edit"});
  writeFile(worktree / "scratch.txt", "untracked, kept\n");
  const repoState before = state();

  scriptRun r = run("merge", {"TSK-1"});

  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(contains(r.lineWith("merge of TSK-1 stopped: "),
                       "rebasing tsk-1 onto main conflicts in README.md, feature.txt; "))
      << r.output;
  EXPECT_FALSE(contains(r.output, "merged into")) << r.output;
  EXPECT_FALSE(contains(r.output, "hint: ")) << "git's advice on going on with the rebase\n"
                                             << r.output;
  EXPECT_EQ(state(), before);
  EXPECT_EQ(readFile(worktree / "feature.txt"), "the feature\n");
  EXPECT_EQ(readFile(worktree / "README.md"), "the branch's readme\n");
  EXPECT_EQ(readFile(worktree / "scratch.txt"), "untracked, kept\n");
  for (const char* dir : {"rebase-merge", "rebase-apply"}) {
    fs::path p = git(worktree, {"rev-parse", "--path-format=absolute", "--git-path", dir});
    EXPECT_FALSE(fs::exists(p)) << "a rebase is still in progress: " << p;
  }
  EXPECT_TRUE(contains(onlyComment("## Merge refused"), "conflicts in README.md, feature.txt"));
}

TEST_F(Merge, CheckFailingOnTheBaseUndoesTheMerge) {
  // Passes in the worktree; fails in the project folder, which alone has the file.
  task.description = doneWhen("test ! -e only-in-the-project");
  writeFile(project / "only-in-the-project", "untracked\n");
  // The project file is tracked here and holds the task the operator just
  // picked, not yet committed: the harness's own state, which neither
  // stops the merge nor is lost when it is undone.
  const std::string picked = "session = \"shop\"\nwatching = \"TSK-1\"\n";
  commitFile(project, ".harness/harness.toml", "session = \"shop\"\n", "the project file");
  writeFile(project / ".harness/harness.toml", picked);
  const std::string before = commitOf(project, "main");

  scriptRun r = run("merge", {"TSK-1"});

  EXPECT_EQ(r.status, 1) << r.output;
  const std::string last = r.lastLine();
  EXPECT_TRUE(contains(last, "merge of TSK-1 stopped and undone: ")) << r.output;
  EXPECT_TRUE(contains(last, "main is back at " + before.substr(0, 7))) << last;
  EXPECT_FALSE(contains(r.output, "merged into")) << r.output;
  EXPECT_EQ(commitOf(project, "main"), before);
  EXPECT_EQ(commitOf(project), before);
  EXPECT_FALSE(fs::exists(project / "feature.txt"));
  EXPECT_TRUE(fs::exists(project / "only-in-the-project"));
  EXPECT_EQ(git(project, {"status", "--porcelain", "--untracked-files=no"}),
            " M .harness/harness.toml");
  EXPECT_EQ(readFile(project / ".harness/harness.toml"), picked);
  std::string body = onlyComment("## Merge undone");
  EXPECT_TRUE(contains(body, "main is back at " + before)) << body;
  EXPECT_TRUE(contains(body, "the check failed with exit status 1 on main after the merge"))
      << body;
}

// What must hold before anything runs; each refusal comes before the check
// (which would leave a mark) and touches no branch, worktree or file.
struct preconditionCase {
  const char* name;
  std::function<void(Merge&)> arrange;
  std::string reason;
};
void PrintTo(const preconditionCase& c, std::ostream* os) {
  *os << c.name;
}

class MergePrecondition : public Merge, public testing::WithParamInterface<preconditionCase> {};

TEST_P(MergePrecondition, RefusesBeforeAnythingRuns) {
  const preconditionCase& c = GetParam();
  task.description = doneWhen("touch '" + marks().string() + "'");
  c.arrange(*this);
  const repoState before = state();

  scriptRun r = run("merge", {"TSK-1"});

  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(r.lastLine().starts_with("merge of TSK-1 refused: ")) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), c.reason)) << r.output;
  EXPECT_FALSE(fs::exists(marks())) << "the check ran";
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(contains(onlyComment("## Merge refused"), c.reason));
}

INSTANTIATE_TEST_SUITE_P(
    Preconditions, MergePrecondition,
    testing::Values(
        preconditionCase{"UncommittedChangeInTheProjectFolder",
                         [](Merge& m) { writeFile(m.project / "README.md", "edited\n"); },
                         "the project folder has uncommitted changes to tracked files"},
        preconditionCase{"StagedChangeInTheProjectFolder",
                         [](Merge& m) {
                           writeFile(m.project / "new.txt", "staged\n");
                           git(m.project, {"add", "new.txt"});
                         },
                         "the project folder has uncommitted changes to tracked files"},
        preconditionCase{"ProjectFolderOnAnotherBranch",
                         [](Merge& m) {
                           git(m.project, {"checkout", "-q", "-b", "other"});
                         },
                         "the project folder is on other, not main"},
        preconditionCase{"UncommittedChangeInTheWorktree",
                         [](Merge& m) { writeFile(m.worktree / "feature.txt", "edited\n"); },
                         "the worktree has uncommitted changes to tracked files"},
        preconditionCase{"WorktreeOnAnotherBranch",
                         [](Merge& m) {
                           git(m.worktree, {"checkout", "-q", "-b", "elsewhere"});
                         },
                         "is on elsewhere, not tsk-1"},
        preconditionCase{"WorktreeMissing",
                         [](Merge& m) { m.task.workspace["cwd"] = (m.root / "gone").string(); },
                         "/gone is missing"},
        preconditionCase{"WorktreeNotAbsolute", [](Merge& m) { m.task.workspace["cwd"] = "-rf"; },
                         "the worktree folder -rf is not an absolute path"},
        preconditionCase{"BranchGone", [](Merge& m) { m.task.workspace["branchName"] = "tsk-9"; },
                         "the repository has no branch tsk-9"},
        preconditionCase{"NoWorkspace", [](Merge& m) { m.task.workspace = nullptr; },
                         "the task has no worktree on this machine"},
        preconditionCase{"BranchLikeAnOption",
                         [](Merge& m) { m.task.workspace["branchName"] = "-x"; },
                         "the branch -x is not a branch name"},
        preconditionCase{"NothingToMerge",
                         [](Merge& m) {
                           git(m.worktree, {"reset", "-q", "--hard", "main"});
                         },
                         "tsk-1 has no commit that main lacks"}),
    [](const auto& info) { return std::string(info.param.name); });

// A branch name that is valid for git but means something to a shell is
// passed as one argument everywhere, and merges like any other.
class MergeNastyBranch : public Merge, public testing::WithParamInterface<const char*> {};

TEST_P(MergeNastyBranch, IsPassedAsOneArgument) {
  const std::string name = GetParam();
  git(worktree, {"branch", "-m", name});
  task.workspace["branchName"] = name;
  task.description = doneWhen("test -f feature.txt");

  scriptRun r = run("merge", {"TSK-1"});

  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "merged into main")) << r.output;
  EXPECT_EQ(commitOf(project, "main"), commitOf(project, "refs/heads/" + name));
  for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
    EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
  }
}

std::string nastyName(const testing::TestParamInfo<const char*>& info) {
  static const char* const names[] = {"Semicolon", "Substitution", "Backquotes"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Names, MergeNastyBranch,
                         testing::Values("a;touch${IFS}pwned", "$(touch${IFS}pwned)",
                                         "x`touch${IFS}pwned`"),
                         nastyName);

TEST_F(Merge, StaysMergedWhenTheVerdictCannotBeRecorded) {
  options.faults = {{"/api/issues/*/comments", standin::FaultKind::status500}};

  scriptRun r = run("merge", {"TSK-1"});

  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "merged into main")) << r.output;
  EXPECT_TRUE(contains(r.output, "returned 500")) << r.output;
  EXPECT_EQ(commitOf(project, "main"), commitOf(project, "tsk-1"));
}

// Both scripts: what comes before any request.
class Scripts : public testsupport::scriptsFixture {};

TEST_F(Scripts, HostileCommandLinesRunNothingAndAskNothing) {
  struct lineCase {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::vector<lineCase> cases = {
      {{"TSK-1;touch x"}, 1, "is not a task identifier"},
      {{"$(touch x)"}, 1, "is not a task identifier"},
      {{"`touch x`"}, 1, "is not a task identifier"},
      {{"TSK-1 x"}, 1, "is not a task identifier"},
      {{"../TSK-1"}, 1, "is not a task identifier"},
      {{""}, 1, "is not a task identifier"},
      {{"-rf"}, 2, "unknown option -rf"},
      {{"TSK-1", "TSK-2"}, 2, "give one task identifier"},
      {{}, 2, "-h tells how"},
  };
  task.description = doneWhen("touch '" + (root / "marks").string() + "'");
  for (const char* script : {"merge", "review"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(script) + " " + (c.args.empty() ? "" : c.args.front()));
      scriptRun r = run(script, c.args);
      EXPECT_EQ(r.status, c.status) << r.output;
      EXPECT_TRUE(contains(r.output, c.says)) << r.output;
      EXPECT_TRUE(r.output.starts_with(std::string(script) + ": ")) << r.output;
    }
  }
  EXPECT_EQ(server().stats().requests, 0);
  EXPECT_FALSE(fs::exists(project / "x"));
  EXPECT_FALSE(fs::exists(root / "marks"));
}

TEST_F(Scripts, WithoutAnyKeyTheySayWhatTheProgramSays) {
  for (const char* script : {"merge", "review"}) {
    SCOPED_TRACE(script);
    scriptRun r = run(script, {"TSK-1"}, {"ORVANE_BOARD_KEY=", "ORVANE_API_KEY="});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, std::string(script) +
                            ": no key found: set ORVANE_BOARD_KEY, or put it in "
                            "~/.config/environment.d/*.conf\n");
  }
  EXPECT_EQ(server().stats().requests, 0);
}

TEST_F(Scripts, HelpTellsHowToRunThem) {
  const std::pair<const char*, const char*> usages[] = {
      {"merge", "usage: merge <identifier>"},
      {"review", "usage: review <identifier> [--post]"},
      {"office", "usage: office <folder> [--project ID-or-urlKey] [--session NAME]"},
      {"board", "usage: board --folder FOLDER [--replace]"},
  };
  for (const auto& [script, usage] : usages) {
    SCOPED_TRACE(script);
    scriptRun r = run(script, {"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.output.starts_with(usage)) << r.output;
  }
  EXPECT_EQ(server().stats().requests, 0);
}

// Whether `file` is a shell script: a "#!" line naming a shell, or the
// directive that a sourced file carries.
bool shellScript(const fs::path& file) {
  std::string text = readFile(file);
  std::string first = text.substr(0, text.find('\n'));
  return (first.starts_with("#!") && first.ends_with("sh")) ||
         contains(text, "# shellcheck shell=");
}

// Every shell script of the source bin/ folder, as shellcheck reads them from
// the repository's top (where their "source=" directives point).
TEST(ScriptsLint, ShellcheckFindsNothing) {
  if (!base::lookPath("shellcheck")) GTEST_SKIP() << "shellcheck is not installed";
  std::vector<std::string> argv = {"shellcheck", "-x", "-s", "bash"};
  for (const auto& entry : fs::directory_iterator(fs::path(HARNESS_SOURCE_DIR) / "bin")) {
    if (entry.is_regular_file() && shellScript(entry.path()))
      argv.push_back("bin/" + entry.path().filename().string());
  }
  ASSERT_GE(argv.size(), 8u) << "common.bash, change.bash, merge and review at least";
  base::RunOptions options;
  options.dir = HARNESS_SOURCE_DIR;
  options.mergeStderr = true;
  auto out = base::run(argv, options);
  EXPECT_TRUE(out.has_value()) << out.error().message << "\n" << out.error().output;
}

}  // namespace
