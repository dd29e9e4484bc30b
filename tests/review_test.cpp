// bin/review against real git repositories and the stand-in control plane.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.hpp"
#include "tests/support/scripts.hpp"

namespace fs = std::filesystem;
using testsupport::contains;
using testsupport::doneWhen;
using testsupport::git;
using testsupport::scriptRun;
using testsupport::writeFile;

namespace {

// The tests run bin/review through run and read back what the server received through comments and
// server().stats().
class Review : public testsupport::scriptsFixture {
 protected:
  // What a review must never change.
  std::vector<std::string> repoState() {
    // Tips of main and tsk-1, the worktree's commit, and both porcelain statuses; a review that
    // committed, moved a branch or touched a file would change one of them.
    return {commitOf(project, "refs/heads/main"), commitOf(project, "refs/heads/tsk-1"),
            commitOf(worktree), git(project, {"status", "--porcelain"}),
            git(worktree, {"status", "--porcelain"})};
  }
};

// The verdicts a posted review records. The work screen shows a verdict that
// names "critical" as an error, so only a critical one may name it.
struct verdictCase {
  // Shown in failure messages through PrintTo and used to name each instance.
  const char* name;
  std::string check;  // in the description
  // ocr switches the run to the ocr reviewer with withOcr; ocrSay is what that reviewer prints,
  // passed as OCR_FAKE_SAY.
  bool ocr = false;
  std::string ocrSay;
  // Whether the word "critical" is expected in both the verdict line and the comment.
  bool critical = false;
  std::vector<std::string> said;  // in the comment and the output
};
// gtest calls this to print a parameter, so failures show the case name instead of the structure's
// bytes.
void PrintTo(const verdictCase& c, std::ostream* os) {
  *os << c.name;
}

class ReviewVerdict : public Review, public testing::WithParamInterface<verdictCase> {};

TEST_P(ReviewVerdict, PostsOneReviewComment) {
  const verdictCase& c = GetParam();
  // Without a check the task keeps the description the fixture gives it.
  if (!c.check.empty()) task.description = doneWhen(c.check);
  if (c.ocr) withOcr();
  const auto before = repoState();

  scriptRun r = run("review", {"TSK-1", "--post"}, {"OCR_FAKE_SAY=" + c.ocrSay});

  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.lastLine().starts_with("review of TSK-1: ")) << r.output;
  EXPECT_EQ(contains(r.lastLine(), "critical"), c.critical) << r.lastLine();
  // The repository state must be identical before and after the run.
  EXPECT_EQ(repoState(), before) << "a review changed a repository";

  auto all = comments();
  ASSERT_EQ(all.size(), 1u) << r.output;
  const std::string& body = all[0];
  EXPECT_TRUE(body.starts_with("## Review\n")) << body;
  EXPECT_EQ(contains(body, "critical"), c.critical) << body;
  // The change: its commit and the file it changed.
  EXPECT_TRUE(contains(body, "add the feature")) << body;
  EXPECT_TRUE(contains(body, "feature.txt")) << body;
  for (const auto& text : c.said) {
    EXPECT_TRUE(contains(body, text)) << text << "\n" << body;
    EXPECT_TRUE(contains(r.output, text)) << text << "\n" << r.output;
  }
  // The comment is the run's only write to the server.
  EXPECT_EQ(server().stats().writes.size(), 1u);

  // When ocr runs it must have been asked exactly once, about the change since the worktree head's
  // parent.
  if (c.ocr) expectOneOcrReviewSince(commitOf(worktree, "HEAD^"));
}

// OcrCritical carries a check that would fail, yet only ocr's findings decide: one critical line
// of two gives "1 critical finding"; OcrClean's single minor line leaves the verdict without
// "critical".
INSTANTIATE_TEST_SUITE_P(
    Verdicts, ReviewVerdict,
    testing::Values(
        verdictCase{.name = "CheckPasses",
                    .check = "test -f feature.txt && echo all good",
                    .said = {"the check passed", "test -f feature.txt"}},
        verdictCase{.name = "CheckFails",
                    .check = "echo two tests failed; exit 4",
                    .critical = true,
                    .said = {"the check failed with exit status 4", "two tests failed"}},
        verdictCase{.name = "NoCheck", .said = {"no check agreed"}},
        verdictCase{.name = "OcrCritical",
                    .check = "exit 1",  // not run: ocr decides
                    .ocr = true,
                    .ocrSay = "src/a.cpp:3: minor: naming\nsrc/b.cpp:9: critical: use after free",
                    .critical = true,
                    .said = {"1 critical finding", "src/b.cpp:9: critical: use after free"}},
        verdictCase{.name = "OcrClean",
                    .ocr = true,
                    .ocrSay = "src/a.cpp:3: minor: naming",
                    .said = {"src/a.cpp:3: minor: naming"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without --post the same review goes to the output only, verdict included, and nothing is
// written.
TEST_F(Review, WithoutPostItOnlyPrints) {
  withOcr();
  scriptRun r = run("review", {"TSK-1"}, {"OCR_FAKE_SAY=x.cpp:1: critical: leak"});

  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "add the feature")) << r.output;
  EXPECT_TRUE(contains(r.output, "feature.txt | 1 +")) << r.output;
  EXPECT_TRUE(contains(r.output, "x.cpp:1: critical: leak")) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), "review of TSK-1: critical")) << r.output;
  EXPECT_TRUE(server().stats().writes.empty());
}

TEST_F(Review, LongOcrOutputIsCutInTheComment) {
  withOcr();
  std::string say;
  // 200 lines "note 1" to "note 200" joined by newlines, with no newline after the last.
  for (int n = 1; n <= 200; ++n) say += (n > 1 ? "\nnote " : "note ") + std::to_string(n);

  scriptRun r = run("review", {"--post", "TSK-1"}, {"OCR_FAKE_SAY=" + say});

  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "note 200\n")) << "the log shows it whole";
  auto all = comments();
  ASSERT_EQ(all.size(), 1u);
  // The comment keeps ocr's first 60 lines and counts the rest: 200 − 60 = 140 more lines.
  EXPECT_TRUE(contains(all[0], "note 60\n")) << all[0];
  EXPECT_FALSE(contains(all[0], "note 61\n")) << all[0];
  EXPECT_TRUE(contains(all[0], "140 more lines")) << all[0];
}

// A check that prints megabytes on one line still gets its review recorded:
// the comment quotes the end of it, cut to a readable size.
TEST_F(Review, HugeCheckOutputIsCutNotLost) {
  // Ten million "x" bytes on one line, then a short last line, then exit status 3.
  task.description =
      doneWhen("head -c 10000000 /dev/zero | tr '\\0' x; echo; echo the last words; exit 3");

  scriptRun r = run("review", {"TSK-1", "--post"});

  EXPECT_EQ(r.status, 0) << r.lastLine();
  EXPECT_TRUE(contains(r.lastLine(), "critical: the check failed with exit status 3"))
      << r.lastLine();
  EXPECT_TRUE(contains(r.lastLine(), "recorded on the task")) << r.lastLine();
  auto all = comments();
  ASSERT_EQ(all.size(), 1u) << r.lastLine();
  // The comment stays under 70,000 bytes; the giant line is cut to 1000 characters plus "…" while
  // the final line survives.
  EXPECT_LT(all[0].size(), 70000u);
  EXPECT_TRUE(contains(all[0], "the last words")) << all[0].substr(0, 2000);
  EXPECT_TRUE(contains(all[0], std::string(1000, 'x') + "…")) << "the long line is cut";
  EXPECT_FALSE(contains(all[0], std::string(1001, 'x')));
}

// A comment is capped in all as well: the middle of a long one goes, its
// heading and the end of what it quotes stay.
TEST_F(Review, LongCommentLosesItsMiddle) {
  withOcr();
  // Seventy commits with messages of about a thousand bytes each, so the change's log alone passes
  // the 65,536-byte cap.
  for (int n = 1; n <= 70; ++n)
    git(worktree, {"commit", "-q", "--allow-empty", "-m",
                   "step " + std::to_string(n) + std::string(990, 'c')});
  std::string say;
  // say ends in a newline, so ocr's output counts 101 lines: 60 are kept and 41 left out.
  for (int n = 1; n <= 100; ++n)
    say += "note " + std::to_string(n) + " " + std::string(1100, 'y') + "\n";

  scriptRun r = run("review", {"TSK-1", "--post"}, {"OCR_FAKE_SAY=" + say});

  ASSERT_EQ(r.status, 0) << r.lastLine();
  auto all = comments();
  ASSERT_EQ(all.size(), 1u);
  // Past the 65,536-byte cap the comment's middle gives way to a " lines left out" line, while its
  // heading and the end of the ocr excerpt remain.
  EXPECT_LE(all[0].size(), 65536u + 100);
  EXPECT_TRUE(all[0].starts_with("## Review\n")) << all[0].substr(0, 200);
  EXPECT_TRUE(contains(all[0], " lines left out\n")) << all[0];
  EXPECT_TRUE(contains(all[0], "note 60 ")) << "the last line ocr's excerpt keeps";
  EXPECT_TRUE(contains(all[0], "\n… 41 more lines\n")) << "and how many it left out";
  EXPECT_TRUE(all[0].ends_with("```")) << "the closing fence stays";
}

// The key is masked wherever the review quotes it: a check that names it
// shows "…" in its place, in the comment and on the verdict line.
TEST_F(Review, TheKeyIsMaskedInTheComment) {
  // A key that stands out in any text the review produces.
  const std::string key = "sk-live-RECOGNISABLE-7f3a9c2e51";
  options.boardKey = key;
  // The check both contains the key and prints it, so it appears in the quoted command and in the
  // quoted output.
  task.description = doneWhen("echo token " + key + "; exit 3");

  scriptRun r = run("review", {"TSK-1", "--post"});

  EXPECT_EQ(r.status, 0) << r.output;
  auto all = comments();
  ASSERT_EQ(all.size(), 1u) << r.output;
  EXPECT_FALSE(contains(all[0], key)) << all[0];
  EXPECT_TRUE(contains(all[0], "`echo token …; exit 3`")) << all[0];
  EXPECT_TRUE(contains(all[0], "\ntoken …\n")) << all[0];
  EXPECT_FALSE(contains(r.lastLine(), key)) << r.lastLine();
}

// A review that cannot be made says why, on a last line naming the task, and
// records nothing.
struct failCase {
  const char* name;
  // arrange changes the fixture before the run; says is a part the last line must contain.
  std::function<void(Review&)> arrange;
  std::string says;
};
void PrintTo(const failCase& c, std::ostream* os) {
  *os << c.name;
}

class ReviewFailure : public Review, public testing::WithParamInterface<failCase> {};

TEST_P(ReviewFailure, IsNotRecorded) {
  GetParam().arrange(*this);

  // The failing ocr settings go to every case; only the case that calls withOcr meets them.
  scriptRun r =
      run("review", {"TSK-1", "--post"}, {"OCR_FAKE_STATUS=3", "OCR_FAKE_SAY=the model is away"});

  // A review that cannot be made exits with status 1 and writes nothing.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(r.lastLine().starts_with("review of TSK-1 could not be made: ")) << r.output;
  EXPECT_TRUE(contains(r.lastLine(), GetParam().says)) << r.output;
  EXPECT_TRUE(server().stats().writes.empty());
}

// Each case breaks one thing review needs: the task's workspace, its worktree directory, its base
// branch, a usable branch name, or a working ocr.
INSTANTIATE_TEST_SUITE_P(
    Failures, ReviewFailure,
    testing::Values(
        failCase{"NoWorkspace", [](Review& t) { t.task.workspace = nullptr; },
                 "the task has no worktree on this machine"},
        failCase{"WorktreeGone",
                 [](Review& t) { t.task.workspace["cwd"] = (t.root / "gone").string(); },
                 "/gone is missing"},
        failCase{"NoBase", [](Review& t) { t.task.workspace["baseRef"] = "develop"; },
                 "the repository has no branch develop"},
        failCase{"BranchLikeAnOption", [](Review& t) { t.task.workspace["branchName"] = "-x"; },
                 "the branch -x is not a branch name"},
        failCase{"OcrFails", [](Review& t) { t.withOcr(); },
                 "ocr could not review the change: ocr failed with exit status 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Review, NothingToReviewOnABranchWithoutCommits) {
  // Resetting the worktree to main leaves tsk-1 with nothing main lacks; that still exits 0 and
  // records a review comment.
  git(worktree, {"reset", "-q", "--hard", "main"});

  scriptRun r = run("review", {"TSK-1", "--post"});

  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.lastLine(),
            "review of TSK-1: nothing to review: tsk-1 has no commit that main lacks; recorded on "
            "the task");
  auto all = comments();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].starts_with("## Review\n")) << all[0];
}

}  // namespace
