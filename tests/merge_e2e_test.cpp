// The work screen driving the real merge and review scripts beside the
// program, in a real terminal (tmux), on the demo project as scripts/demo
// makes it: a git folder with a worktree per task being worked on, and the
// stand-in's demo company pointing each task at its worktree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "standin/seed.hpp"
#include "standin/server.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/files.hpp"
#include "tests/support/tmux.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::has;

// The text of `git -C folder args…`, trimmed.
std::string git(const fs::path& folder, std::vector<std::string> args) {
  std::vector<std::string> argv = {"git", "-C", folder.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = base::run(argv);
  return out ? std::string(base::trimSpace(*out)) : "git failed: " + out.error().message;
}

class MergeEndToEnd : public testsupport::endToEnd {
 protected:
  MergeEndToEnd() : endToEnd("merge-e2e", {"tmux", "git", "jq", "curl", "make"}) {
    project = tmp / "demo";
  }

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;
    auto made = base::run({HARNESS_SOURCE_DIR "/scripts/demo-project", project.string(),
                           HARNESS_BIN_DIR "/orvane-standin"},
                          {.mergeStderr = true});
    ASSERT_TRUE(made) << made.error().message << ": " << made.error().output;

    auto company = standin::demoCompany(std::chrono::system_clock::now());
    standin::moveDemo(company, project.string());
    serve(std::move(company));
    programEnvironment();
  }
};

// "m" then "y" merges the task in review into main through the real merge
// script, and the merge tab shows its log ending in "merged into main"; "v"
// then records a review, which the review tab shows as the newest verdict.
TEST_F(MergeEndToEnd, MergesAndReviewsTheDemoTask) {
  const fs::path worktree = project / ".orvane/wt/tsk-11";
  const std::string branchTip = git(worktree, {"rev-parse", "HEAD"});
  const std::string mainBefore = git(project, {"rev-parse", "main"});
  ASSERT_NE(branchTip, mainBefore);

  ASSERT_TRUE(terminal("merge_e2e", 120, 34).started());
  ASSERT_TRUE(term->enter(harness("-screen work -issue TSK-11")));
  ASSERT_TRUE(term->waitForText("Work  ·  TSK-11")) << term->screen();

  ASSERT_TRUE(term->keys({"m"}));
  ASSERT_TRUE(term->waitForText("merge TSK-11 into main?")) << term->screen();
  ASSERT_TRUE(term->keys({"y"}));
  ASSERT_TRUE(term->waitFor(
      [](const std::string& s) { return has(s, "merged into main") && has(s, "merge finished"); },
      60s))
      << term->screen();
  auto s = term->screen();
  EXPECT_TRUE(has(s, "merge of TSK-11")) << s;
  EXPECT_FALSE(has(s, "refused")) << s;
  EXPECT_EQ(git(project, {"rev-parse", "main"}), branchTip) << "main is fast-forwarded";
  EXPECT_EQ(git(project, {"rev-parse", "--verify", "refs/heads/tsk-11"}), branchTip)
      << "the branch is kept";
  auto comments = endToEnd::comments("TSK-11");
  ASSERT_FALSE(comments.empty());
  EXPECT_TRUE(comments.back().starts_with("## Merged")) << comments.back();

  // The demo's task already holds an older review; the new one (of a branch
  // now merged, so with nothing left to review) comes first.
  ASSERT_TRUE(term->keys({"v"}));
  const std::string verdict = "## Review · · TSK-11: nothing to review";
  ASSERT_TRUE(term->waitFor([&](const std::string& s) { return has(s, verdict); }, 60s))
      << term->screen();
  s = term->screen();
  EXPECT_TRUE(has(s, "verdicts recorded on this task")) << s;
  EXPECT_LT(testsupport::rowOf(s, verdict), testsupport::rowOf(s, "## Merged")) << s;
  EXPECT_LT(testsupport::rowOf(s, "## Merged"), testsupport::rowOf(s, "## Review · · Verdict"))
      << s;
  comments = endToEnd::comments("TSK-11");
  EXPECT_TRUE(comments.back().starts_with("## Review")) << comments.back();

  ASSERT_TRUE(term->keys({"q"}));
}

}  // namespace
