// bin/merge against real git repositories and the stand-in control plane.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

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

// Adds to the scripts fixture two checks the merge tests share: a snapshot of the repository, and
// the one comment a run left on the task. A test arranges project, worktree and task first, then
// takes the snapshot, then runs the script. A snapshot taken after the arrangement makes the
// arranged edits part of the starting state, so only what the script itself did can show up as a
// difference.
class Merge : public testsupport::scriptsFixture {
 protected:
  // Where the tests' checks leave their marks.
  fs::path marks() const { return root / "marks"; }

  // Everything a refused merge must leave as it found it.
  struct repoState {
    // base and branch are read by full ref name, refs/heads/main and refs/heads/tsk-1, so no other
    // ref with the same short name can be picked up. The two status strings catch staged and
    // untracked leftovers that the three commits alone would not show.
    std::string base, branch, worktreeHead, projectStatus, worktreeStatus;
    // The defaulted comparison checks all five strings, so a single EXPECT_EQ(state(), before)
    // fails when any one of them differs.
    bool operator==(const repoState&) const = default;
  };
  // Called before a run and again after it. Porcelain status is empty for a clean tree, so two
  // clean snapshots compare equal.
  repoState state() {
    return {commitOf(project, "refs/heads/main"), commitOf(project, "refs/heads/tsk-1"),
            commitOf(worktree), git(project, {"status", "--porcelain"}),
            git(worktree, {"status", "--porcelain"})};
  }

  // The one comment the run left, which must begin with `heading`.
  std::string onlyComment(const std::string& heading) {
    // Every comment on the task, oldest first; a test that needs two runs reads this list itself
    // instead.
    auto all = comments();
    // EXPECT rather than ASSERT, so a wrong count is reported and the heading and content checks
    // below still run.
    EXPECT_EQ(all.size(), 1u);
    // Guards the call to back(), which must not be made on an empty list.
    if (all.empty()) return {};
    // Appending "\n" makes the heading the whole first line. For example, the heading "## Merge"
    // then would not accept a comment that begins "## Merged".
    EXPECT_TRUE(all.back().starts_with(heading + "\n")) << all.back();
    // Even when the count is wrong, the newest comment is returned, so the caller's content checks
    // still print something useful.
    return all.back();
  }
};

// The branch tsk-1 holds one commit cut from an older main. Main then gains a commit of its own,
// so the merge can only fast-forward main after it has rebased the branch.
TEST_F(Merge, CleanMergeRebasesTheBranchAndFastForwardsTheBase) {
  // After this commit, main is M1 (adding later.txt) and the branch's commit B still sits on M0.
  // The merge is expected to leave main at B′, whose parent is M1.
  commitFile(project, "later.txt", "after the branch was cut\n", "main moves on");
  // Taken after main moves on, so the value is M1 and not the commit the branch was cut from.
  const std::string oldBase = commitOf(project, "main");
  // The check runs the branch's code, which must not get the operator's key.
  task.description = doneWhen("test -f feature.txt && test -z \"${ORVANE_BOARD_KEY-}\"");

  // A done-when check is set, so the run needs neither ocr nor --without-check.
  scriptRun r = run("merge", {"TSK-1"});

  // ASSERT, so the commit checks below do not run against a merge that failed.
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "merge of TSK-1: merged into main at ")) << r.output;
  EXPECT_TRUE(contains(r.output, "merge of TSK-1: tsk-1 into main\n")) << r.output;
  // No step of a successful run may report a refusal or a stop, even one the script recovered
  // from.
  for (const auto& line : r.lines()) {
    EXPECT_FALSE(contains(line, "refused") || contains(line, "stopped")) << line;
  }

  // Main equal to tsk-1 means main was fast-forwarded and no merge commit was made.
  const std::string merged = commitOf(project, "main");
  EXPECT_EQ(merged, commitOf(project, "tsk-1"));
  // main^ equal to M1 means that exactly the branch's one commit now sits on top of the moved
  // main.
  EXPECT_EQ(commitOf(project, "main^"), oldBase) << "the branch was not rebased onto main";
  // The worktree follows the rebased branch, so it ends at the merged commit as well.
  EXPECT_EQ(commitOf(worktree), merged);
  EXPECT_EQ(readFile(project / "feature.txt"), "the feature\n");
  EXPECT_EQ(readFile(project / "later.txt"), "after the branch was cut\n");
  // Both folders end clean: no stray, staged or conflicted files are left by the rebase or the
  // fast-forward.
  EXPECT_EQ(git(project, {"status", "--porcelain"}), "");
  EXPECT_EQ(git(worktree, {"status", "--porcelain"}), "");

  std::string body = onlyComment("## Merged");
  EXPECT_TRUE(contains(body, "tsk-1 merged into main at " + merged)) << body;
  EXPECT_FALSE(contains(body, "critical")) << "the work screen shows such a verdict as an error";
  // Exactly one write reached the server, the comment's POST, so the run changed nothing else on
  // the board.
  ASSERT_EQ(server().stats().writes.size(), 1u);
  EXPECT_EQ(server().stats().writes[0].method, "POST");
}

// The check is the description's, else the project folder's own verify.sh
// (never the copy in the worktree), else none; it runs in the worktree before
// the merge and in the project folder after it.
struct checkCase {
  // Used by PrintTo and as the generated test name, so it must be unique and contain only letters
  // and digits.
  const char* name;
  // Whether the task's description carries a done-when check that writes a mark.
  bool inDescription;
  // Whether the project folder gets a verify.sh that writes a mark; the worktree then also gets a
  // failing copy.
  bool verifyScript;
  std::vector<std::string> marks;  // "worktree" or "project", by the check's folder
};
// Lets gtest print the case by its name in failure messages, instead of as a dump of the struct's
// bytes.
void PrintTo(const checkCase& c, std::ostream* os) {
  *os << c.name;
}

// Joins the merge fixture with gtest's parameter support, so each checkCase runs on a freshly
// built repository.
class MergeCheck : public Merge, public testing::WithParamInterface<checkCase> {};

// Every case expects the check to run twice, first in the worktree and then in the project folder.
// The cases differ only in where the check comes from.
TEST_P(MergeCheck, RunsTheAgreedCheckBeforeAndAfterTheMerge) {
  const checkCase& c = GetParam();
  // The mark appends the check's working folder to the marks file. The file's lines therefore
  // record both how many times the check ran and where, in order.
  const std::string mark = "pwd >> '" + marks().string() + "'";
  if (c.inDescription) task.description = doneWhen(mark);
  if (c.verifyScript) {
    // The project folder's verify.sh writes the mark.
    writeFile(project / ".harness/verify.sh", mark + "\n");
    // The worktree's copy prints a line and exits 1. If the merge ran this copy, the check would
    // fail, the run would not exit 0, and no mark would be written for it.
    writeFile(worktree / ".harness/verify.sh", "echo the branch copy; exit 1\n");
  }

  // The run has no extra arguments, so it proceeds only if the check found by the script passes.
  scriptRun r = run("merge", {"TSK-1"});

  // ASSERT, because the marks file is read next and, after a failed merge, it may be missing or
  // incomplete.
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "merged into main")) << r.output;
  std::vector<std::string> ran;
  // Wrapping the file's text in a scriptRun reuses its line splitter; the status 0 given here is
  // not used.
  for (const auto& line : scriptRun{0, readFile(marks())}.lines()) {
    // Paths are compared with samePath rather than as plain strings, because the text written by
    // pwd and the fixture's paths may be spelled differently.
    if (testsupport::samePath(line, worktree)) {
      ran.push_back("worktree");
    } else if (testsupport::samePath(line, project)) {
      ran.push_back("project");
    } else {
      // A folder that is neither the worktree nor the project folder is kept as written, so it
      // appears in the failure message.
      ran.push_back(line);
    }
  }
  // The comparison covers both the order and the count: ["worktree", "project"] means one run
  // before the merge and one after it.
  EXPECT_EQ(ran, c.marks);
  // The "review decides" notice appears exactly when no check ran. Every case below has marks, so
  // here it must be absent.
  EXPECT_EQ(contains(r.output, "no check agreed: the review decides"), c.marks.empty()) << r.output;
  // Likewise, the merge comment mentions that no check was agreed only when no check ran.
  EXPECT_EQ(contains(onlyComment("## Merged"), "No check was agreed"), c.marks.empty());
}

// Three cases: only a description check, a description check next to a verify script (the
// description's check wins), and only the project folder's verify script. The last lambda turns
// each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Checks, MergeCheck,
    testing::Values(checkCase{"Description", true, false, {"worktree", "project"}},
                    checkCase{"DescriptionBeforeVerifyScript", true, true, {"worktree", "project"}},
                    checkCase{
                        "VerifyScriptOfTheProjectFolder", false, true, {"worktree", "project"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no check agreed and no ocr nothing verifies the change: the merge is
// refused, and goes ahead only on the operator's word, which it then tells.
TEST_F(Merge, NothingToVerifyTheChangeTakesTheOperatorsWord) {
  // No description check, no verify script and no ocr, so nothing verifies the change.
  const auto before = state();
  scriptRun refused = run("merge", {"TSK-1"});
  // Exit status 1 for a refusal; the usage errors tested further down exit with 2.
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_TRUE(contains(refused.lastLine(), "refused: nothing would verify the change"))
      << refused.output;
  // The refusal comes before any rebase, so the whole snapshot, branch and worktree included, is
  // unchanged.
  EXPECT_EQ(state(), before);
  // The refusal is still recorded on the task, as the run's only comment.
  onlyComment("## Merge refused");

  // --without-check is the operator's word; with it, the same unverified change may be merged.
  scriptRun merged = run("merge", {"--without-check", "TSK-1"});
  ASSERT_EQ(merged.status, 0) << merged.output;
  EXPECT_TRUE(contains(merged.lastLine(), "merged into main at ")) << merged.output;
  EXPECT_TRUE(contains(merged.lastLine(), "(merged without a check)")) << merged.output;
  // The list now holds both runs' comments, the refusal followed by the merge, so back() is the
  // newest one.
  auto all = comments();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all.back().starts_with("## Merged\n")) << all.back();
  // The merge comment says the merge went ahead without a check, not only the run's output.
  EXPECT_TRUE(contains(all.back(), "merged without a check")) << all.back();
}

// With ocr and no check, ocr's review decides, and no word is needed.
TEST_F(Merge, WithOcrAndNoCheckTheReviewDecides) {
  // Puts the fake ocr in reach of the script; OCR_FAKE_SAY below is the text it reports.
  withOcr();
  // The reported text has no critical finding, so the review passes.
  scriptRun r = run("merge", {"TSK-1"}, {"OCR_FAKE_SAY=No critical issues found."});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "no check agreed: the review decides")) << r.output;
  // Ocr approved the merge, so the last line must not say that it went ahead without a check.
  EXPECT_FALSE(contains(r.lastLine(), "without a check")) << r.output;
  EXPECT_TRUE(contains(onlyComment("## Merged"), "ocr reviewed it"));
}

// A check or ocr that refuses: nothing moves, and the refusal is recorded
// with what the tool said.
struct refusalCase {
  // Used by PrintTo and as the generated test name.
  const char* name;
  // A done-when check for the task; when it is empty, the task's description is left as the
  // fixture set it.
  std::string check;
  bool ocr = false;
  // Passed to the fake ocr through OCR_FAKE_SAY.
  std::string ocrSay;
  // Passed to the fake ocr through OCR_FAKE_STATUS.
  int ocrStatus = 0;
  // Extra environment for the run, such as a shorter check limit.
  std::vector<std::string> env;
  // Substrings, each of which the refusal comment must contain.
  std::vector<std::string> inComment;
  // Optional; changes the repository before the snapshot, so whatever it does counts as the
  // starting state.
  std::function<void(Merge&)> arrange;
};
// Makes gtest name the case in its output instead of dumping its bytes.
void PrintTo(const refusalCase& c, std::ostream* os) {
  *os << c.name;
}

// Runs each refusalCase on a freshly built repository.
class MergeRefusal : public Merge, public testing::WithParamInterface<refusalCase> {};

// Each case makes the check, ocr or git refuse. The test then holds that main and the project
// folder did not move, and that the refusal comment quotes the tool.
TEST_P(MergeRefusal, LeavesEverythingWhereItWas) {
  const refusalCase& c = GetParam();
  if (!c.check.empty()) task.description = doneWhen(c.check);
  if (c.ocr) withOcr();
  // Copied because the parameter is const and two variables are added to it.
  std::vector<std::string> env = c.env;
  // Both fake-ocr variables are set for every case. Cases without ocr pass empty text and status
  // 0.
  env.push_back("OCR_FAKE_SAY=" + c.ocrSay);
  env.push_back("OCR_FAKE_STATUS=" + std::to_string(c.ocrStatus));
  // Runs before the snapshot, so a file the case adds is part of what must stay as it was.
  if (c.arrange) c.arrange(*this);
  const repoState before = state();

  // With neither a check nor ocr the refusal asked for is git's own.
  std::vector<std::string> args{"TSK-1"};
  // Without a check or ocr, a plain run would be refused for having nothing to verify the change.
  // The flag lets the FileInTheWay case get as far as git's fast-forward, which then refuses.
  if (c.check.empty() && !c.ocr) args.insert(args.begin(), "--without-check");
  scriptRun r = run("merge", args, env);

  // A refusal exits 1, whichever tool refused.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "merge of TSK-1 refused: ")) << r.output;
  EXPECT_FALSE(contains(r.output, "merged into")) << r.output;
  // When git refuses the fast-forward, the refusal must give git's reason, not its progress line.
  EXPECT_FALSE(contains(r.output, "Updating ")) << "git's progress, not its reason\n" << r.output;
  // Only main and the project folder's status are held equal here. By the time the check or ocr
  // refuses, the branch may already have been rebased, as the MergeMeanwhile cases show.
  EXPECT_EQ(state().base, before.base);
  EXPECT_EQ(state().projectStatus, before.projectStatus);
  // Each expected text must appear in the refusal comment; for example, the check's own output
  // "first words\nboom from the check\n".
  std::string body = onlyComment("## Merge refused");
  for (const auto& text : c.inComment) EXPECT_TRUE(contains(body, text)) << text << "\n" << body;
  // For ocr cases, the fixture checks that ocr reviewed the change exactly once, given main's
  // commit after the run.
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
                                  "cannot reach the model"}},
        // Ten megabytes on one line: the refusal is still recorded, cut.
        refusalCase{.name = "HugeOneLineOutput",
                    .check = "head -c 10000000 /dev/zero | tr '\\0' x; exit 3",
                    .inComment = {"the check failed with exit status 3 on tsk-1",
                                  std::string(1000, 'x') + "…"}},
        refusalCase{
            .name = "FileInTheWayOfTheFastForward",
            .inComment = {"main could not be fast-forwarded to tsk-1: Untracked working "
                          "tree file 'feature.txt' would be overwritten by merge"},
            .arrange =
                [](Merge& m) { writeFile(m.project / "feature.txt", "the operator's own\n"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Main and the branch both add feature.txt and both edit README.md, so rebasing the branch's one
// commit conflicts on two files.
TEST_F(Merge, ConflictOnRebaseStopsWithTheWorktreeAsItWas) {
  commitFile(project, "feature.txt", "main's own feature\n", "main adds the same file");
  commitFile(project, "README.md", "main's readme\n", "main edits the readme");
  // The branch's one commit edits it too, so that commit conflicts twice.
  writeFile(worktree / "README.md", "the branch's readme\n");
  // Amending folds the README edit into the branch's existing commit, instead of adding a second
  // commit.
  git(worktree, {"commit", "-q", "-a", "--amend", "--no-edit"});
  // An untracked file in the worktree, which stopping the rebase must keep.
  writeFile(worktree / "scratch.txt", "untracked, kept\n");
  // Taken after every change, so the rebase that was started and then abandoned must leave exactly
  // this state.
  const repoState before = state();

  // --without-check, so no check runs before the rebase and the run gets as far as the conflict.
  scriptRun r = run("merge", {"--without-check", "TSK-1"});

  EXPECT_EQ(r.status, 1) << r.output;
  // The files are listed in byte order, where "README.md" comes before "feature.txt" because 'R'
  // (0x52) sorts before 'f' (0x66).
  EXPECT_TRUE(contains(r.lineWith("merge of TSK-1 stopped: "),
                       "rebasing tsk-1 onto main conflicts in README.md, feature.txt; "))
      << r.output;
  EXPECT_FALSE(contains(r.output, "merged into")) << r.output;
  EXPECT_FALSE(contains(r.output, "hint: ")) << "git's advice on going on with the rebase\n"
                                             << r.output;
  // The whole snapshot is equal, branch and worktree HEAD included, so the rebase was wound back
  // and not left half done.
  EXPECT_EQ(state(), before);
  EXPECT_EQ(readFile(worktree / "feature.txt"), "the feature\n");
  EXPECT_EQ(readFile(worktree / "README.md"), "the branch's readme\n");
  EXPECT_EQ(readFile(worktree / "scratch.txt"), "untracked, kept\n");
  // rebase-merge and rebase-apply are the folders in which git keeps a rebase that is in progress.
  for (const char* dir : {"rebase-merge", "rebase-apply"}) {
    // --git-path gives the folder's place in the worktree's own git directory, which is not the
    // worktree's .git (there, .git is a file). --path-format=absolute makes the returned path
    // absolute.
    fs::path p = git(worktree, {"rev-parse", "--path-format=absolute", "--git-path", dir});
    EXPECT_FALSE(fs::exists(p)) << "a rebase is still in progress: " << p;
  }
  EXPECT_TRUE(contains(onlyComment("## Merge refused"), "conflicts in README.md, feature.txt"));
}

TEST_F(Merge, CheckFailingOnTheBaseUndoesTheMerge) {
  // Passes in the worktree; fails in the project folder, which alone has the file.
  task.description = doneWhen("test ! -e only-in-the-project");
  // The file exists only in the project folder, so the check passes in the worktree before the
  // merge and fails in the project folder after it.
  writeFile(project / "only-in-the-project", "untracked\n");
  // The project file is tracked here and holds the task the operator just
  // picked, not yet committed: the harness's own state, which neither
  // stops the merge nor is lost when it is undone.
  const std::string picked = "session = \"shop\"\nwatching = \"TSK-1\"\n";
  // Committed first, so the edit written next is a modification of a tracked file.
  commitFile(project, ".harness/harness.toml", "session = \"shop\"\n", "the project file");
  writeFile(project / ".harness/harness.toml", picked);
  // Main's commit before the run; after the undo, main must be back here.
  const std::string before = commitOf(project, "main");

  // The check passes on the branch, so the merge happens; it then fails on main, and the merge has
  // to be undone.
  scriptRun r = run("merge", {"TSK-1"});

  EXPECT_EQ(r.status, 1) << r.output;
  const std::string last = r.lastLine();
  EXPECT_TRUE(contains(last, "merge of TSK-1 stopped and undone: ")) << r.output;
  // The last line gives the commit in its first 7 characters, while the comment gives it in full.
  EXPECT_TRUE(contains(last, "main is back at " + before.substr(0, 7))) << last;
  EXPECT_FALSE(contains(r.output, "merged into")) << r.output;
  // Both the branch main and the project folder's checked-out commit are back where they were.
  EXPECT_EQ(commitOf(project, "main"), before);
  EXPECT_EQ(commitOf(project), before);
  // The file the merged commit added is gone again.
  EXPECT_FALSE(fs::exists(project / "feature.txt"));
  // The untracked file that made the check fail is kept.
  EXPECT_TRUE(fs::exists(project / "only-in-the-project"));
  // --untracked-files=no hides only-in-the-project. " M" means modified in the working tree but
  // not staged, so the pick kept its unstaged state through the undo.
  EXPECT_EQ(git(project, {"status", "--porcelain", "--untracked-files=no"}),
            " M .harness/harness.toml");
  EXPECT_EQ(readFile(project / ".harness/harness.toml"), picked);
  // An undone merge posts its own heading, distinct from both a refusal and a merge.
  std::string body = onlyComment("## Merge undone");
  EXPECT_TRUE(contains(body, "main is back at " + before)) << body;
  EXPECT_TRUE(contains(body, "the check failed with exit status 1 on main after the merge"))
      << body;
}

// What must hold before anything runs; each refusal comes before the check
// (which would leave a mark) and touches no branch, worktree or file.
struct preconditionCase {
  // Used by PrintTo and as the generated test name.
  const char* name;
  // Breaks one precondition of the fixture's repository or task.
  std::function<void(Merge&)> arrange;
  // A substring of both the refusal's last line and its comment.
  std::string reason;
};
// Makes gtest name the case in its output instead of dumping its bytes.
void PrintTo(const preconditionCase& c, std::ostream* os) {
  *os << c.name;
}

// Runs each preconditionCase on a freshly built repository.
class MergePrecondition : public Merge, public testing::WithParamInterface<preconditionCase> {};

// Each case breaks one thing that must hold before the merge starts. The script must refuse before
// the check runs, without touching any branch or folder.
TEST_P(MergePrecondition, RefusesBeforeAnythingRuns) {
  const preconditionCase& c = GetParam();
  // The check creates the marks file, so if that file exists, the check ran.
  task.description = doneWhen("touch '" + marks().string() + "'");
  c.arrange(*this);
  // Taken after the breakage, so the breakage itself counts as the starting state.
  const repoState before = state();

  scriptRun r = run("merge", {"TSK-1"});

  EXPECT_EQ(r.status, 1) << r.output;
  // The line must begin with the refusal, with no other text before it.
  EXPECT_TRUE(r.lastLine().starts_with("merge of TSK-1 refused: ")) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), c.reason)) << r.output;
  // The refusal came before the check.
  EXPECT_FALSE(fs::exists(marks())) << "the check ran";
  EXPECT_EQ(state(), before);
  // The same reason is recorded on the task.
  EXPECT_TRUE(contains(onlyComment("## Merge refused"), c.reason));
}

// Each case breaks one precondition: a dirty project folder or worktree, a wrong branch, or a
// worktree path, branch name or workspace that is unusable. WorktreeMissing checks only the "/gone
// is missing" suffix, because the full path depends on the fixture's root.
INSTANTIATE_TEST_SUITE_P(
    Preconditions, MergePrecondition,
    testing::Values(
        preconditionCase{"UncommittedChangeInTheProjectFolder",
                         [](Merge& m) { writeFile(m.project / "README.md", "edited\n"); },
                         "the project folder has uncommitted changes to tracked files"},
        preconditionCase{"StagedChangeInTheProjectFolder",
                         [](Merge& m) {
                           // A new file that is only staged still counts as an uncommitted change
                           // to tracked files.
                           writeFile(m.project / "new.txt", "staged\n");
                           git(m.project, {"add", "new.txt"});
                         },
                         "the project folder has uncommitted changes to tracked files"},
        preconditionCase{"ProjectFolderOnAnotherBranch",
                         [](Merge& m) {
                           // Creates and checks out "other" at main's commit, so the project
                           // folder is no longer on main.
                           git(m.project, {"checkout", "-q", "-b", "other"});
                         },
                         "the project folder is on other, not main"},
        preconditionCase{"UncommittedChangeInTheWorktree",
                         [](Merge& m) { writeFile(m.worktree / "feature.txt", "edited\n"); },
                         "the worktree has uncommitted changes to tracked files"},
        preconditionCase{"WorktreeOnAnotherBranch",
                         [](Merge& m) {
                           // Moves the worktree onto "elsewhere", so it is no longer on tsk-1.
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
                           // Puts tsk-1 at main, so the branch has no commit that main lacks.
                           git(m.worktree, {"reset", "-q", "--hard", "main"});
                         },
                         "tsk-1 has no commit that main lacks"}),
    [](const auto& info) { return std::string(info.param.name); });

// A branch name that is valid for git but means something to a shell is
// passed as one argument everywhere, and merges like any other.
class MergeNastyBranch : public Merge, public testing::WithParamInterface<const char*> {};

// Each parameter is a branch name that git accepts but that a shell would treat as a command.
// Passed through any shell unquoted, it would create a file named pwned.
TEST_P(MergeNastyBranch, IsPassedAsOneArgument) {
  // Taken from the parameter list: a semicolon, a $( ) substitution, or backquotes.
  const std::string name = GetParam();
  // Renames the worktree's checked-out branch, so the worktree stays clean and on the branch the
  // task names.
  git(worktree, {"branch", "-m", name});
  // The task must name the new branch, or the precondition check would refuse the merge.
  task.workspace["branchName"] = name;
  // The check runs in a folder that has feature.txt both before and after the merge, so it passes.
  task.description = doneWhen("test -f feature.txt");

  scriptRun r = run("merge", {"TSK-1"});

  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "merged into main")) << r.output;
  // Resolved by full ref name; a name like these could not be given safely as a bare argument.
  EXPECT_EQ(commitOf(project, "main"), commitOf(project, "refs/heads/" + name));
  // The whole test root is searched, because a shell injection would create "pwned" in whatever
  // folder it ran in.
  for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
    EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
  }
}

// gtest test names allow only letters, digits and underscores, so these names are taken from the
// parameter's index rather than from the branch name itself.
std::string nastyName(const testing::TestParamInfo<const char*>& info) {
  static const char* const names[] = {"Semicolon", "Substitution", "Backquotes"};
  return names[info.index];
}

// The order of the values matches the order of the names in nastyName.
INSTANTIATE_TEST_SUITE_P(Names, MergeNastyBranch,
                         testing::Values("a;touch${IFS}pwned", "$(touch${IFS}pwned)",
                                         "x`touch${IFS}pwned`"),
                         nastyName);

// The merge is made before its comment is posted, so a server error on the comment must not undo
// it.
TEST_F(Merge, StaysMergedWhenTheVerdictCannotBeRecorded) {
  // Every request to an issue's comments endpoint answers 500.
  options.faults = {{"/api/issues/*/comments", standin::FaultKind::status500}};

  scriptRun r = run("merge", {"--without-check", "TSK-1"});

  // Exit 0: the merge stands even though its record failed.
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "merged into main")) << r.output;
  // The failure to record is still reported, with its status.
  EXPECT_TRUE(contains(r.output, "returned 500")) << r.output;
  EXPECT_EQ(commitOf(project, "main"), commitOf(project, "tsk-1"));
}

// The check is a script of the test's own; the worktree's .git is a file and
// the project folder's a folder, which tells the check where it runs.
std::string checkScript(Merge& m, const std::string& inWorktree, const std::string& inProject) {
  // Kept under the fixture's root rather than in either folder, so neither git tree sees the file.
  const fs::path script = m.root / "check.sh";
  // inWorktree and inProject are inserted as shell lines, so either may hold several commands.
  writeFile(script, "if [ -f .git ]; then\n" + inWorktree + "\nelse\n" + inProject + "\nfi\n");
  // The returned command line becomes the task's check through doneWhen.
  return "bash '" + script.string() + "'";
}

// Whether the process `pid` still runs (a zombie does not); one that does is
// killed, so that a failing test leaves nothing behind.
bool running(const std::string& pid) {
  // In /proc/<pid>/stat, the state letter is the field right after the command name, which is in
  // parentheses.
  std::string stat = readFile(fs::path("/proc") / pid / "stat");
  // rfind, because the command name may itself contain ')'. For example, in "123 (sleep) S 1 …"
  // the last ')' is at index 10, and index 12 holds 'S'.
  std::size_t paren = stat.rfind(')');
  // With no ')' in the text, or nothing after it, the process counts as gone. 'Z' (a zombie) also
  // counts as gone.
  bool alive = paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
  // A survivor is killed at once, so that a failed check does not leave a 600-second sleep behind.
  if (alive) ::kill(std::stoi(pid), SIGKILL);
  return alive;
}

// Edits made in the project folder while the check runs there after the
// merge: an undo keeps them, and when it cannot, it touches nothing and says
// how to put the base back by hand.
struct duringUndoCase {
  // Used by PrintTo and as the generated test name.
  const char* name;
  // Run by the check in the project folder, before it rewrites the pick and fails.
  std::string edit;  // shell commands run by the check in the project folder
  // The heading the run's only comment must begin with.
  std::string heading;
  // A substring of the run's last line.
  std::string lastLine;
  // Whether main should end back at its old commit; otherwise it stays at the merged commit.
  bool baseBack;
  std::vector<std::pair<std::string, std::string>> files;  // path, bytes after
  std::string trackedStatus;                               // of the project folder after
  // Substrings of the comment; the word BEFORE in them is replaced by main's commit taken before
  // the run.
  std::vector<std::string> inComment;
};
// Makes gtest name the case in its output instead of dumping its bytes.
void PrintTo(const duringUndoCase& c, std::ostream* os) {
  *os << c.name;
}

// Runs each duringUndoCase on a freshly built repository.
class MergeEditsDuringTheCheck : public Merge,
                                 public testing::WithParamInterface<duringUndoCase> {};

// The check passes in the worktree. In the project folder, after the merge, it makes the case's
// edit, writes a new pick and fails, so an undo has to deal with files changed since the merge.
TEST_P(MergeEditsDuringTheCheck, SurviveTheUndo) {
  const duringUndoCase& c = GetParam();
  // The project file is tracked and holds the operator's pick, uncommitted,
  // and the harness writes a new pick while the check runs.
  commitFile(project, ".harness/harness.toml", "session = \"shop\"\n", "the project file");
  writeFile(project / ".harness/harness.toml", "session = \"shop\"\nwatching = \"TSK-1\"\n");
  // The branch side is "exit 0". The project side runs the edit, overwrites harness.toml with a
  // TSK-2 pick, then fails with status 1.
  task.description = doneWhen(checkScript(
      *this, "exit 0",
      c.edit + "\nprintf 'session = \"shop\"\\nwatching = \"TSK-2\"\\n' > .harness/harness.toml" +
          "\necho the check fails on main; exit 1"));
  // main before the run; the undo either returns main here or leaves it at the merged commit.
  const std::string before = commitOf(project, "main");

  scriptRun r = run("merge", {"TSK-1"});

  // Exit 1 in both cases: the merge was undone, or it needs a hand.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), c.lastLine)) << r.output;
  EXPECT_FALSE(contains(r.output, "merged into")) << r.output;
  // tsk-1 after the run is the rebased commit that main was fast-forwarded to.
  const std::string merged = commitOf(project, "tsk-1");
  // When the undo is possible, main returns to its old commit. When it is not, main stays at the
  // merge and nothing is touched.
  EXPECT_EQ(commitOf(project, "main"), c.baseBack ? before : merged);
  // The checked-out commit follows main in both outcomes.
  EXPECT_EQ(commitOf(project), commitOf(project, "main"));
  // HEAD is still the branch main, not a detached commit.
  EXPECT_EQ(git(project, {"symbolic-ref", "--short", "HEAD"}), "main");
  for (const auto& [path, bytes] : c.files) {
    EXPECT_EQ(readFile(project / path), bytes) << path;
  }
  // The pick written during the check survives in both cases.
  EXPECT_EQ(readFile(project / ".harness/harness.toml"),
            "session = \"shop\"\nwatching = \"TSK-2\"\n");
  // Untracked files are left out, so only the tracked edits are compared.
  EXPECT_EQ(git(project, {"status", "--porcelain", "--untracked-files=no"}), c.trackedStatus);
  std::string body = onlyComment(c.heading);
  EXPECT_TRUE(contains(body, "the check failed with exit status 1 on main after the merge"))
      << body;
  // Each case's texts are checked after its BEFORE words are replaced.
  for (const auto& text : c.inComment) {
    // Copied because the case's texts are const.
    std::string want = text;
    // Each search starts from the beginning again. This still ends, because a commit id is
    // lowercase hex and can never contain "BEFORE". For example, "main is back at BEFORE" becomes
    // "main is back at" followed by the 40-character id.
    for (auto at = want.find("BEFORE"); at != std::string::npos; at = want.find("BEFORE"))
      want.replace(at, 6, before);
    // The expected text goes into the message, so a failure shows the commit that was put in.
    EXPECT_TRUE(contains(body, want)) << want << "\n" << body;
  }
}

// README.md is not part of the merge, so its edit and the new staged file are carried through the
// undo; "A " means added to the index. feature.txt came with the merge, so editing it makes the
// undo impossible. The comment then gives the stash and reset --keep commands, and quotes "not
// uptodate" from git.
INSTANTIATE_TEST_SUITE_P(
    Edits, MergeEditsDuringTheCheck,
    testing::Values(
        duringUndoCase{
            .name = "EditAndStagedNewFileAreKept",
            .edit = "echo edited during the check > README.md\n"
                    "echo new > staged.txt && git add staged.txt",
            .heading = "## Merge undone",
            .lastLine = "merge of TSK-1 stopped and undone: ",
            .baseBack = true,
            .files = {{"README.md", "edited during the check\n"}, {"staged.txt", "new\n"}},
            .trackedStatus = " M .harness/harness.toml\n M README.md\nA  staged.txt",
            .inComment = {"main is back at BEFORE"}},
        duringUndoCase{.name = "EditOfAMergedFileNeedsAHand",
                       .edit = "echo edited during the check > feature.txt",
                       .heading = "## Merge needs a hand",
                       .lastLine = "undo the merge by hand",
                       .baseBack = false,
                       .files = {{"feature.txt", "edited during the check\n"}},
                       .trackedStatus = " M .harness/harness.toml\n M feature.txt",
                       .inComment = {"main could not be put back at BEFORE", "git stash\n",
                                     "git reset --keep BEFORE\n", "not uptodate"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What happens while the check or the review runs never leads to a merge of
// anything but the pinned commit into a base still checked out: the merge is
// refused, the base is where it was, and the refusal says whether the
// agent's branch was rebased already.
struct meanwhileCase {
  // Used by PrintTo and as the generated test name.
  const char* name;
  std::string check;  // run in the worktree by the check; empty for none
  std::string ocr;    // the fake ocr's commands, run in the worktree; empty for none
  // The refusal's last line must begin with this text after the task prefix.
  std::string reason;
  // Whether the refusal should say the agent's branch was already rebased. The check runs before
  // the rebase and the review after it, so review cases say yes and a change made during the
  // branch check says no.
  bool rebased;
  // Extra checks run at the end, given main's commit from before the run.
  std::function<void(Merge&, const std::string& mainBefore)> after;
  bool mainMovesOn = false;  // by a commit of its own, made while the merge runs
};
// Makes gtest name the case in its output instead of dumping its bytes.
void PrintTo(const meanwhileCase& c, std::ostream* os) {
  *os << c.name;
}

// Runs each meanwhileCase on a freshly built repository.
class MergeMeanwhile : public Merge, public testing::WithParamInterface<meanwhileCase> {};

// Each case changes the project folder, the branch or main while the check or the review runs. The
// merge must then be refused, with main left where it was.
TEST_P(MergeMeanwhile, IsRefusedAndTheBaseStays) {
  const meanwhileCase& c = GetParam();
  // main moves on, so the branch is rebased before the review.
  commitFile(project, "later.txt", "after the branch was cut\n", "main moves on");
  // Main's commit after it moved on and before the run; main has to stay here.
  const std::string mainBefore = commitOf(project, "main");
  // The check does its work only in the worktree; in the project folder it just exits 0.
  if (!c.check.empty()) task.description = doneWhen(checkScript(*this, c.check, "exit 0"));
  // The fake ocr first runs the case's commands and then says "looks fine", so the review passes
  // and only the change it made can refuse the merge.
  if (!c.ocr.empty()) writeFile(fakes / "ocr", "#!/bin/sh\n" + c.ocr + "\necho looks fine\n");
  // owner_all makes the fake ocr executable.
  if (!c.ocr.empty()) fs::permissions(fakes / "ocr", fs::perms::owner_all);

  // PROJECT lets commands that run in the worktree reach the project folder.
  scriptRun r = run("merge", {"TSK-1"}, {"PROJECT=" + project.string()});

  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(r.lastLine().starts_with("merge of TSK-1 refused: " + c.reason)) << r.output;
  EXPECT_FALSE(contains(r.output, "merged into")) << r.output;
  // When main moved on by a commit of its own, main^ must be the old main. Otherwise main itself
  // must be.
  EXPECT_EQ(commitOf(project, c.mainMovesOn ? "main^" : "main"), mainBefore);
  // The branch's file never reached the project folder.
  EXPECT_FALSE(fs::exists(project / "feature.txt"));
  const std::string note = "the agent's branch tsk-1 was rebased onto main";
  // The note appears exactly when the case says the branch was rebased.
  EXPECT_EQ(contains(r.lastLine(), note), c.rebased) << r.lastLine();
  std::string body = onlyComment("## Merge refused");
  EXPECT_TRUE(contains(body, c.reason)) << body;
  // The comment carries the same note, under the same condition.
  EXPECT_EQ(contains(body, note), c.rebased) << body;
  // Each case's own checks that the change made meanwhile was kept.
  c.after(*this, mainBefore);
}

// Edits and branch switches in the project folder are refused by the same checks that run before
// the merge. A branch amended or a main moved on is refused with "run the merge again".
INSTANTIATE_TEST_SUITE_P(
    Changes, MergeMeanwhile,
    testing::Values(
        meanwhileCase{.name = "ProjectFolderEdited",
                      .check = "echo edited during the check > \"$PROJECT/README.md\"",
                      .reason = "the project folder has uncommitted changes to tracked files",
                      .rebased = true,
                      .after =
                          [](Merge& m, const std::string&) {
                            // The edit made during the check is kept, not reset.
                            EXPECT_EQ(readFile(m.project / "README.md"),
                                      "edited during the check\n");
                          }},
        meanwhileCase{.name = "ProjectFolderSwitchedToAnotherBranch",
                      .check = "git -C \"$PROJECT\" switch -q -c other",
                      .reason = "the project folder is on other, not main",
                      .rebased = true,
                      .after =
                          [](Merge& m, const std::string& mainBefore) {
                            // "other" was created at main and did not move.
                            EXPECT_EQ(m.commitOf(m.project, "other"), mainBefore) << "other moved";
                            // The project folder stays on the branch it was switched to.
                            EXPECT_EQ(git(m.project, {"symbolic-ref", "--short", "HEAD"}), "other");
                            // No merge or rebase leftovers in the project folder.
                            EXPECT_EQ(git(m.project, {"status", "--porcelain"}), "");
                          }},
        meanwhileCase{
            .name = "BranchAmendedDuringTheCheck",
            .check = "git commit -q --amend -m amended",
            .reason = "tsk-1 moved while it was being merged; run the merge again",
            .rebased = false,
            .after =
                [](Merge& m, const std::string&) {
                  // The amended commit is kept; the merge did not reset the branch.
                  EXPECT_EQ(git(m.project, {"log", "-1", "--format=%s", "tsk-1"}), "amended");
                }},
        meanwhileCase{
            .name = "MainMovedOnDuringTheReview",
            .ocr = "git -C \"$PROJECT\" commit -q --allow-empty -m 'main moves on'",
            .reason = "main moved while tsk-1 was being merged; run the merge again",
            .rebased = true,
            .after =
                [](Merge& m, const std::string&) {
                  // main's newest commit is the one made during the review, so nothing was
                  // fast-forwarded over it.
                  EXPECT_EQ(git(m.project, {"log", "-1", "--format=%s", "main"}), "main moves on");
                  // The moved main is left clean.
                  EXPECT_EQ(git(m.project, {"status", "--porcelain"}), "");
                },
            .mainMovesOn = true},
        meanwhileCase{
            .name = "BranchAmendedDuringTheReview",
            .ocr = "git commit -q --amend -m amended",
            .reason = "tsk-1 moved while it was being merged; run the merge again",
            .rebased = true,
            .after =
                [](Merge& m, const std::string&) {
                  EXPECT_EQ(git(m.project, {"log", "-1", "--format=%s", "tsk-1"}), "amended");
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// Started in a subfolder, the script still merges the whole repository, and it runs verify.sh at
// the top of the project folder.
TEST_F(Merge, RunFromASubfolderMergesAtTheTopLevel) {
  // Commits a file, so the docs folder exists in the project folder.
  commitFile(project, "docs/guide.md", "the guide\n", "a subfolder");
  // verify.sh records where it runs.
  writeFile(project / ".harness/verify.sh", "pwd >> '" + marks().string() + "'\n");

  // runIn starts the script in project/docs instead of the project folder.
  scriptRun r = runIn(project / "docs", "merge", {"TSK-1"});

  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "merge of TSK-1: merged into main at ")) << r.output;
  EXPECT_EQ(commitOf(project, "main"), commitOf(project, "tsk-1"));
  EXPECT_EQ(readFile(project / "feature.txt"), "the feature\n");
  auto ran = scriptRun{0, readFile(marks())}.lines();
  // Exactly two runs of the check, before and after the merge.
  ASSERT_EQ(ran.size(), 2u) << readFile(marks());
  EXPECT_TRUE(testsupport::samePath(ran[0], worktree)) << ran[0];
  // After the merge, the check runs at the project's top, not in docs where the script was
  // started.
  EXPECT_TRUE(testsupport::samePath(ran[1], project)) << ran[1];
  onlyComment("## Merged");
}

// Two merges in one repository: the second says whose merge it waits for,
// and goes on only when that one has finished (here finding nothing left to
// merge), or gives up after its wait.
TEST_F(Merge, SecondMergeWaitsForTheFirst) {
  // One way the second merge may end: after the first one, or when its own wait runs out.
  struct waitCase {
    const char* name;
    std::string wait;  // HARNESS_MERGE_WAIT_SECONDS of the second
    bool secondAfterFirst;
    std::string secondSays;
  };
  // With a wait of 600 seconds, the second merge outlasts the first and then finds nothing left to
  // merge. With 1 second, it gives up while the first is still held by the check.
  const waitCase cases[] = {
      {"UntilTheFirstEnds", "600", true,
       "merge of TSK-1 refused: tsk-1 has no commit that main lacks: there is nothing to merge"},
      {"ForItsWaitOnly", "1", false,
       "merge of TSK-1 refused: the merge of TSK-1 in this repository did not finish within 1 "
       "seconds; run the merge again when it has"},
  };
  // The first merge's check waits on a FIFO until the second is waiting.
  task.description = doneWhen(
      "if [ ! -e \"$ROOT/started\" ]; then : > \"$ROOT/started\"; "
      "cat \"$ROOT/release\" > /dev/null; fi");
  // main before either merge; each round resets main back here.
  const std::string before = commitOf(project, "main");
  // Both rounds share one repository; each starts again from the old main.
  for (const auto& c : cases) {
    // Tags each failure with the round's name.
    SCOPED_TRACE(c.name);
    // Removes the file that lets the check pass the FIFO, so the first merge is held again in this
    // round.
    fs::remove(root / "started");
    // --keep moves main back without discarding working files, so there is again one commit to
    // merge.
    git(project, {"reset", "-q", "--keep", before});
    // The branch after the first round is already on top of the old main, so no rebase rewrites
    // it, and this commit is where main should end.
    const std::string branch = commitOf(project, "tsk-1");
    // Only the comments posted after this count are this round's.
    const std::size_t earlier = comments().size();
    // The second is waited for before the first is let go when its own wait
    // is to run out, after it otherwise.
    scriptRun r = shell(
        R"(
      rm -f "$ROOT/release"; mkfifo "$ROOT/release"
      "$BIN/merge" TSK-1 > "$ROOT/first.out" 2>&1 & first=$!
      until [ -e "$ROOT/started" ] || ! kill -0 $first 2>/dev/null; do sleep 0.05; done
      HARNESS_MERGE_WAIT_SECONDS=$WAIT "$BIN/merge" TSK-1 > "$ROOT/second.out" 2>&1 &
      second=$!
      until grep -q 'waiting for the merge' "$ROOT/second.out" || ! kill -0 $second 2>/dev/null
      do sleep 0.05; done
      if [ "$AFTER_FIRST" = no ]; then wait $second; s=$?; fi
      echo go > "$ROOT/release"
      wait $first; echo "first $?"
      if [ "$AFTER_FIRST" = yes ]; then wait $second; s=$?; fi
      echo "second $s"
    )",
        {"WAIT=" + c.wait, std::string("AFTER_FIRST=") + (c.secondAfterFirst ? "yes" : "no")});

    // The first merge exits 0 and the second exits 1 in both rounds.
    EXPECT_EQ(r.output, "first 0\nsecond 1\n") << r.output;
    // Each merge's output was captured to its own file.
    scriptRun first{0, readFile(root / "first.out")};
    scriptRun second{0, readFile(root / "second.out")};
    EXPECT_TRUE(contains(first.lastLine(), "merge of TSK-1: merged into main at ")) << first.output;
    // The second merge says whose merge it waits for before it does anything.
    EXPECT_TRUE(
        contains(second.output, "merge of TSK-1: waiting for the merge of TSK-1 to finish\n"))
        << second.output;
    // Compared as a whole line, wait time included.
    EXPECT_EQ(second.lastLine(), c.secondSays) << second.output;
    // main now holds the branch's commit.
    EXPECT_EQ(commitOf(project, "main"), branch);
    // tsk-1 itself was not rewritten.
    EXPECT_EQ(commitOf(project, "tsk-1"), branch);
    auto all = comments();
    // Each round adds exactly two comments, one per merge.
    ASSERT_EQ(all.size(), earlier + 2);
    // The comments in the order the merges ended.
    const std::string merged = "## Merged\n", refused = "## Merge refused\n";
    // When the second waits until the first ends, the first one's "## Merged" is posted first.
    // When the second gives up while the first is still held, its refusal comes first.
    EXPECT_TRUE(all[earlier].starts_with(c.secondAfterFirst ? merged : refused)) << all[earlier];
    EXPECT_TRUE(all[earlier + 1].starts_with(c.secondAfterFirst ? refused : merged))
        << all[earlier + 1];
  }
}

// A merge told to stop stops its check's whole process group, and leaves the
// base as it was, or puts it back when it had moved.
struct stopCase {
  // Used by PrintTo and as the generated test name.
  const char* name;
  bool onTheBase;  // stopped during the check in the project folder
  // The heading of the run's only comment.
  std::string heading;
  // What the merge's last line must begin with.
  std::string lastLine;
};
// Makes gtest name the case in its output instead of dumping its bytes.
void PrintTo(const stopCase& c, std::ostream* os) {
  *os << c.name;
}

// Runs each stopCase on a freshly built repository.
class MergeStopped : public Merge, public testing::WithParamInterface<stopCase> {};

// The check holds on a background sleep in one folder while the merge receives SIGTERM. Neither
// the check's shell nor its sleep may outlive the merge.
TEST_P(MergeStopped, StopsItsCheckAndLeavesTheBase) {
  const stopCase& c = GetParam();
  // Writes the check's shell pid ($$), then its background sleep's pid ($!), then creates
  // "started" and waits. The sleep is a child that the stop has to reach as well.
  const std::string hold =
      "echo $$ > \"$ROOT/check.pid\"; sleep 600 & echo $! >> \"$ROOT/check.pid\"\n"
      ": > \"$ROOT/started\"; wait";
  // The hold goes to the branch's folder or the project folder, according to the case; the other
  // folder just exits 0.
  task.description =
      doneWhen(checkScript(*this, c.onTheBase ? "exit 0" : hold, c.onTheBase ? hold : "exit 0"));
  // main before the run; after the stop it must be here, whether it was left alone or put back.
  const std::string before = commitOf(project, "main");

  scriptRun r = shell(R"(
    "$BIN/merge" TSK-1 > "$ROOT/merge.out" 2>&1 & m=$!
    until [ -e "$ROOT/started" ] || ! kill -0 $m 2>/dev/null; do sleep 0.05; done
    kill -TERM $m
    wait $m; echo "merge $?"
  )");

  // A stopped merge exits 1.
  EXPECT_EQ(r.output, "merge 1\n");
  scriptRun merge{0, readFile(root / "merge.out")};
  // Either a refusal, or "stopped and undone" with the commit main is back at.
  EXPECT_TRUE(merge.lastLine().starts_with(c.lastLine)) << merge.output;
  EXPECT_FALSE(contains(merge.output, "merged into")) << merge.output;
  EXPECT_EQ(commitOf(project, "main"), before);
  EXPECT_EQ(commitOf(project), before);
  EXPECT_FALSE(fs::exists(project / "feature.txt"));
  // Clean: neither a partial merge nor a partial undo is left.
  EXPECT_EQ(git(project, {"status", "--porcelain"}), "");
  auto pids = scriptRun{0, readFile(root / "check.pid")}.lines();
  // Both the shell and the sleep wrote their pids, so the hold was reached.
  EXPECT_EQ(pids.size(), 2u);
  // running() also kills any survivor, so a failure here does not leave processes behind.
  for (const auto& pid : pids) EXPECT_FALSE(running(pid)) << "the check's process " << pid;
  // The comment names the signal that stopped the merge.
  EXPECT_TRUE(contains(onlyComment(c.heading), "the merge was stopped by SIGTERM"));
}

// A stop during the check on the branch refuses the merge. A stop during the check on main undoes
// the merge and reports the commit main is back at.
INSTANTIATE_TEST_SUITE_P(
    Stages, MergeStopped,
    testing::Values(stopCase{"DuringTheCheckOnTheBranch", false, "## Merge refused",
                             "merge of TSK-1 refused: the merge was stopped by SIGTERM"},
                    stopCase{"DuringTheCheckOnTheBase", true, "## Merge undone",
                             "merge of TSK-1 stopped and undone: the merge was stopped by "
                             "SIGTERM; main is back at "}),
    [](const auto& info) { return std::string(info.param.name); });

// What the check leaves running is stopped when the check ends, so it holds
// neither the merge nor the folder.
TEST_F(Merge, WhatTheCheckLeavesRunningIsStopped) {
  // The check starts a 40-second sleep in the background, records its pid and exits at once. The
  // sleep is left running after the check ends.
  task.description =
      doneWhen("sleep 40 & echo $! >> '" + (root / "left.pid").string() + "'; echo started");

  // With a 2-second limit, a merge that waited on the sleep would run out of time and be refused.
  // Exit 0 shows it did not wait.
  scriptRun r = run("merge", {"TSK-1"}, {"HARNESS_CHECK_SECONDS=2"});

  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "merge of TSK-1: merged into main at ")) << r.output;
  EXPECT_EQ(commitOf(project, "main"), commitOf(project, "tsk-1"));
  // One pid per run of the check.
  auto pids = scriptRun{0, readFile(root / "left.pid")}.lines();
  EXPECT_EQ(pids.size(), 2u) << "the check ran in the worktree and in the project folder";
  // running() kills any sleep that is still alive.
  for (const auto& pid : pids) EXPECT_FALSE(running(pid)) << "left running: " << pid;
}

// Both scripts: what comes before any request.
class Scripts : public testsupport::scriptsFixture {};

// Every malformed command line is turned away before any request or check. Bad identifiers exit 1;
// usage errors exit 2.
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
  // If either script ran the check, it would create the marks file.
  task.description = doneWhen("touch '" + (root / "marks").string() + "'");
  // The same table is run against both scripts.
  for (const char* script : {"merge", "review"}) {
    for (const auto& c : cases) {
      // Tags each failure with the script and its first argument.
      SCOPED_TRACE(std::string(script) + " " + (c.args.empty() ? "" : c.args.front()));
      scriptRun r = run(script, c.args);
      EXPECT_EQ(r.status, c.status) << r.output;
      EXPECT_TRUE(contains(r.output, c.says)) << r.output;
      // Every message is prefixed with the script's name.
      EXPECT_TRUE(r.output.starts_with(std::string(script) + ": ")) << r.output;
    }
  }
  // No case reached the server.
  EXPECT_EQ(server().stats().requests, 0);
  // None of the injected "touch x" commands ran.
  EXPECT_FALSE(fs::exists(project / "x"));
  EXPECT_FALSE(fs::exists(root / "marks"));
}

// Both key variables are set empty. Each script must then say where a key may come from, and make
// no request.
TEST_F(Scripts, WithoutAnyKeyTheySayWhatTheProgramSays) {
  for (const char* script : {"merge", "review"}) {
    SCOPED_TRACE(script);
    // Empty values rather than unset ones, so that keys in the test's own environment do not leak
    // in.
    scriptRun r = run(script, {"TSK-1"}, {"ORVANE_BOARD_KEY=", "ORVANE_API_KEY="});
    EXPECT_EQ(r.status, 1);
    // The whole output is compared, so nothing else may be printed.
    EXPECT_EQ(r.output, std::string(script) +
                            ": no key found: set ORVANE_BOARD_KEY, or put it in "
                            "~/.config/environment.d/*.conf\n");
  }
  EXPECT_EQ(server().stats().requests, 0);
}

// -h prints each script's usage and exits 0, without a request.
TEST_F(Scripts, HelpTellsHowToRunThem) {
  const std::pair<const char*, const char*> usages[] = {
      {"merge", "usage: merge [--without-check] <identifier>"},
      {"review", "usage: review <identifier> [--post]"},
      {"office", "usage: office <folder> [--project ID-or-urlKey] [--session NAME]"},
      {"board", "usage: board --folder FOLDER [--replace]"},
  };
  for (const auto& [script, usage] : usages) {
    SCOPED_TRACE(script);
    scriptRun r = run(script, {"-h"});
    // Help is not an error, unlike the usage errors above that exit 2.
    EXPECT_EQ(r.status, 0);
    // Only the usage line is fixed; the text after it may vary.
    EXPECT_TRUE(r.output.starts_with(usage)) << r.output;
  }
  // Asking for help makes no request.
  EXPECT_EQ(server().stats().requests, 0);
}

// Whether `file` is a shell script: a "#!" line naming a shell, or the
// directive that a sourced file carries.
bool shellScript(const fs::path& file) {
  // The whole file is read, because the directive may be on any line.
  std::string text = readFile(file);
  // Without a newline, find returns npos and the whole text is the first line.
  std::string first = text.substr(0, text.find('\n'));
  // Accepts any "#!" line ending in "sh", such as /bin/sh, /bin/bash or an env line naming bash.
  // The shellcheck directive covers sourced files that have no "#!" line.
  return (first.starts_with("#!") && first.ends_with("sh")) ||
         contains(text, "# shellcheck shell=");
}

// Every shell script of the source bin/ folder, as shellcheck reads them from
// the repository's top (where their "source=" directives point).
TEST(ScriptsLint, ShellcheckFindsNothing) {
  // Skipped rather than failed when shellcheck is not installed.
  if (!base::lookPath("shellcheck")) GTEST_SKIP() << "shellcheck is not installed";
  // -x follows the scripts' source directives; -s bash sets the shell dialect.
  std::vector<std::string> argv = {"shellcheck", "-x", "-s", "bash"};
  // Only the bin folder itself is read, not any folder below it.
  for (const auto& entry : fs::directory_iterator(fs::path(HARNESS_SOURCE_DIR) / "bin")) {
    if (entry.is_regular_file() && shellScript(entry.path()))
      argv.push_back("bin/" + entry.path().filename().string());
  }
  // The four options plus at least the four files named in the message make 8.
  ASSERT_GE(argv.size(), 8u) << "common.bash, change.bash, merge and review at least";
  base::RunOptions options;
  // Runs from the source top, so the "bin/…" paths and the source directives resolve from there.
  options.dir = HARNESS_SOURCE_DIR;
  options.mergeStderr = true;
  // stderr is merged, so shellcheck's whole report reaches the failure message.
  auto out = base::run(argv, options);
  EXPECT_TRUE(out.has_value()) << out.error().message << "\n" << out.error().output;
}

}  // namespace
