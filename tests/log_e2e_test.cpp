// The log screen in a real terminal (tmux) against the stand-in's demo
// company: one task's runs, activity and worktree text, and a control plane
// that refuses the task, asked once every five seconds however long it lasts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

using testsupport::writeFile;

class LogEndToEnd : public testsupport::endToEnd {
 protected:
  LogEndToEnd() : endToEnd("log_e2e") {}

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;

    // A ready project repository, so no git banner covers the first line,
    // and TSK-10's worktree in it with one commit on its own branch.
    worktree = project / ".orvane" / "wt" / "tsk-10";
    writeFile(project / ".harness" / "harness.toml", "session = \"demo\"\n");
    writeFile(project / ".gitignore", ".orvane/\n");
    writeFile(project / "README.md", "shop\n");
    git(project, {"init", "-q", "-b", "main"});
    git(project, {"add", "-A"});
    git(project, {"commit", "-qm", "Start the shop"});
    git(project, {"worktree", "add", "-q", "-b", "tsk-10", worktree.string()});
    writeFile(worktree / "checkout.txt", "reserve the stock\n");
    git(worktree, {"add", "-A"});
    git(worktree, {"commit", "-qm", "Reserve stock at checkout"});

    auto company = standin::demoCompany(std::chrono::system_clock::now());
    for (auto& t : company.tasks) {
      if (t.identifier != "TSK-10") continue;
      taskID = t.id;
      t.currentExecutionWorkspace = {{"cwd", worktree.string()},
                                     {"branchName", "tsk-10"},
                                     {"baseRef", "main"},
                                     {"strategyType", "git_worktree"}};
    }
    ASSERT_FALSE(taskID.empty());
    for (const auto& r : company.runs)
      if (r.issueId == taskID) runs.push_back(r);
    ASSERT_FALSE(runs.empty());
    serve(std::move(company));

    // The tmux server started below inherits this environment.
    programEnvironment();
    ASSERT_TRUE(terminal("log_e2e", 120, 40).started());
  }

  static void git(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-c", "user.name=t", "-c", "user.email=t@t"});
    auto done = base::run(args, {.dir = dir.string(), .mergeStderr = true});
    ASSERT_TRUE(done.has_value()) << base::join(args, " ") << ": " << done.error().message << "\n"
                                  << done.error().output;
  }

  // Reads of the task itself (not its runs or activity) so far.
  std::int64_t reads(const std::string& rest = "") {
    auto byPath = server->stats().requestsByPath;
    auto it = byPath.find("/api/issues/" + taskID + rest);
    return it == byPath.end() ? 0 : it->second;
  }

  void leaves() {
    ASSERT_TRUE(term->keys({"q"}));
    ASSERT_TRUE(term->waitWithout("log and diff")) << screen();
    ASSERT_TRUE(term->waitForShell()) << "the program has ended";
    EXPECT_EQ(term->flag("alternate_on"), "0");
  }

  fs::path worktree;
  std::string taskID;
  std::vector<standin::Run> runs;
};

TEST_F(LogEndToEnd, ShowsTheTasksRunsActivityAndWorktree) {
  ASSERT_TRUE(term->enter(harness("-screen log -issue TSK-10")));
  ASSERT_TRUE(waitForText("TSK-10  in_review  ·  log and diff")) << screen();
  ASSERT_TRUE(waitForText("worktree: " + worktree.string())) << screen();
  auto s = screen();

  // Each run with its times exactly as the control plane sent them.
  for (const auto& r : runs) {
    std::string line = "  " + base::padRight(r.status, 10) + " " +
                       base::padRight(r.invocationSource, 9) + " " + r.createdAt;
    if (!r.finishedAt.empty()) line += " → " + r.finishedAt;
    EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
  }
  for (const char* action :
       {"created the task", "changed the status from in_progress to in_review", "commented"})
    EXPECT_NE(s.find(action), std::string::npos) << action << "\n" << s;
  EXPECT_NE(s.find("branch:   tsk-10   base: main"), std::string::npos) << s;
  EXPECT_NE(s.find("Reserve stock at checkout"), std::string::npos) << s;

  // In a window too low for all of it, "G" shows the end of the worktree
  // text and "g" the title again.
  ASSERT_TRUE(term->resize(100, 16));
  ASSERT_TRUE(term->waitWithout("+reserve the stock")) << screen();
  ASSERT_TRUE(term->keys({"G"}));
  ASSERT_TRUE(waitForText("+reserve the stock")) << screen();
  ASSERT_TRUE(term->waitWithout("TSK-10  in_review  ·  log and diff")) << screen();
  ASSERT_TRUE(term->keys({"g"}));
  ASSERT_TRUE(waitForText("TSK-10  in_review  ·  log and diff")) << screen();

  leaves();
}

TEST_F(LogEndToEnd, ARefusingControlPlaneIsAskedOnceEveryFiveSeconds) {
  server->setFaults({{"/api/issues/" + taskID, standin::FaultKind::status500}});
  ASSERT_TRUE(term->enter(harness("-screen log -issue TSK-10")));
  ASSERT_TRUE(waitForText("error: ")) << screen();
  EXPECT_EQ(reads(), 1);

  // The error stays on screen; the five-second timer alone retries. Each
  // retry is waited for as it comes: one read at a time, about five seconds
  // after the one before (not sooner, as a second timer would ask, nor
  // much later).
  auto last = std::chrono::steady_clock::now();
  for (std::int64_t want : {2, 3}) {
    bool errorStayed = true;
    bool retried = term->waitFor(
        [&](const std::string& s) {
          errorStayed = errorStayed && s.find("error: ") != std::string::npos;
          return !errorStayed || reads() >= want;
        },
        8s);
    auto now = std::chrono::steady_clock::now();
    ASSERT_TRUE(errorStayed) << screen();
    ASSERT_TRUE(retried) << "no read " << want << " within eight seconds of the last";
    EXPECT_EQ(reads(), want) << "more than one read at a time";
    EXPECT_GE(now - last, 4s) << "read " << want << " came too soon";
    last = now;
  }
  // A refused task ends the load before its runs and activity are asked for.
  EXPECT_EQ(reads("/runs"), 0);
  EXPECT_EQ(reads("/activity"), 0);

  leaves();
}

}  // namespace
