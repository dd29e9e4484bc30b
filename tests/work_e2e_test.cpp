// The work screen as an operator uses it, in a real terminal (tmux) against
// the stand-in's demo company: it follows the task opened on the board,
// picks another, moves between its tabs, opens a run's log, merges through
// the merge script beside the program, and keeps answering keys at once
// while the control plane stops answering.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "standin/seed.hpp"
#include "standin/server.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/files.hpp"
#include "tests/support/tmux.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/local/rebuild.hpp"
#include "tui/orvane/client.hpp"
#include "tui/orvane/runlog.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using testsupport::has;
using testsupport::millis;
using testsupport::readFile;
using testsupport::rowOf;
using testsupport::rows;
using testsupport::shellWord;

// The demo company's project, as the project file names it.
constexpr const char* demoProjectKey = "demo";

// How long a key may take to show its effect while the control plane hangs,
// measured from send-keys to the changed screen. On this shared two-core
// machine, with the tests running two at a time, a single key now and then
// takes a few hundred milliseconds whatever the program does, so a key is
// held only to `anyKey`: a key that waited for a request would take the
// client's 20 seconds. Typical times are bench/leave.sh's.
constexpr auto anyKey = 1s;

class WorkEndToEnd : public testsupport::endToEnd {
 protected:
  WorkEndToEnd() : endToEnd("work_e2e") {}

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(
        testsupport::makeReadyProject(project, testsupport::projectFile("demo", demoProjectID())));

    // The program runs from a folder of its own, where the merge script
    // beside it is the fake: a link, so /proc/self/exe names this folder.
    fs::create_directories(programDir);
    std::error_code linked;
    fs::create_hard_link(HARNESS_BIN_DIR "/harness", programDir / "harness", linked);
    if (linked) fs::copy_file(HARNESS_BIN_DIR "/harness", programDir / "harness");
    fs::create_symlink(fs::path(HARNESS_SOURCE_DIR) / "tests/fakes/sibling", programDir / "merge");

    // The tmux servers started later inherit this environment; `serve`
    // names the control plane.
    programEnvironment();
    ::setenv("SIBLING_RECORD", (tmp / "sibling-calls").c_str(), 1);
    ::setenv("SIBLING_SAY", "rebased tsk onto main\nmerged into main", 1);
    ::unsetenv("SIBLING_STATUS");
  }

  // The id of the demo company's one project.
  static std::string demoProjectID() {
    return testsupport::projectIDOf(standin::demoCompany(std::chrono::system_clock::now()),
                                    demoProjectKey);
  }

  // The program beside the fake merge script, on the project folder, with
  // `options`, as a shell line.
  std::string harness(const std::string& options) const {
    return shellWord((programDir / "harness").string()) + " " + options + " -folder " +
           shellWord(project.string());
  }

  // The project's tasks in the control plane's order.
  std::vector<orvane::Issue> projectTasks() const {
    std::vector<orvane::Issue> out;
    auto all = client->Issues();
    EXPECT_TRUE(all.has_value());
    if (!all) return out;
    std::string id = demoProjectID();
    for (auto& t : *all)
      if (t.ProjectID == id) out.push_back(t);
    return out;
  }

  fs::path programDir = tmp / "bin";
};

// The board in one terminal, the work screen in another, both on the same
// project: "enter" on the board moves the work screen to that task at its
// next five-second reload.
TEST_F(WorkEndToEnd, FollowsTheTaskOpenedOnTheBoard) {
  serve(standin::demoCompany(std::chrono::system_clock::now()));
  auto& work = terminal("work_e2e_work", 120, 30);
  auto& board = terminal("work_e2e_board", 120, 40);

  ASSERT_TRUE(work.enter(harness("-screen work")));
  ASSERT_TRUE(work.waitForText("error: no task chosen: pick one on the Board, then press Enter"))
      << work.screen();

  ASSERT_TRUE(board.enter(harness("-project demo")));
  ASSERT_TRUE(board.waitForText("▸ TSK-16")) << board.screen();
  auto pressed = Clock::now();
  ASSERT_TRUE(board.keys({"Enter"}));
  // One reload period, and the load that follows it.
  bool followed = work.waitFor(
      [](const std::string& s) { return rows(s).front().starts_with("Work  ·  TSK-16  "); }, 6s);
  auto took = Clock::now() - pressed;
  ASSERT_TRUE(followed) << work.screen();
  EXPECT_EQ(tui::watchedTask(project.string()), "TSK-16");
  std::printf("board enter to work screen: %.0f ms\n", millis(took));
  RecordProperty("follow_ms", fmt::format("{:.0f}", millis(took)));

  auto s = work.screen();
  EXPECT_TRUE(has(rows(s).front(), "Rate-limit the public API")) << s;
  EXPECT_FALSE(has(s, "no task chosen")) << "a successful load clears the error\n" << s;
  EXPECT_TRUE(has(s, "the work · 0 runs")) << s;
}

// Picking a task, walking the tabs, opening a run's log at its end and
// merging through the merge script.
TEST_F(WorkEndToEnd, PickTabsLogAndMerge) {
  serve(standin::demoCompany(std::chrono::system_clock::now()));
  auto tasks = projectTasks();
  ASSERT_GE(tasks.size(), 2u);
  const orvane::Issue& picked = tasks[1];
  auto runs = client->Runs(picked.ID);
  ASSERT_TRUE(runs && runs->size() == 1u) << "the second task should have one run";
  auto log = client->RunLog(runs->front().ID, 8388608);
  ASSERT_TRUE(log && !log->empty()) << "its run should have a transcript";
  auto entries = orvane::decodeRunLog(*log);
  ASSERT_GT(entries.size(), 30u) << "a transcript longer than the panel";

  auto& term = terminal("work_e2e", 120, 30);
  ASSERT_TRUE(term.enter(harness("-screen work")));
  ASSERT_TRUE(term.waitForText("error: no task chosen")) << term.screen();

  // "o" opens the picker on the first task; "j" then "enter" chooses the second.
  ASSERT_TRUE(term.keys({"o"}));
  ASSERT_TRUE(term.waitForText("choose a task to look at")) << term.screen();
  EXPECT_TRUE(has(term.screen(), "▸ " + tasks[0].Identifier + " ")) << term.screen();
  ASSERT_TRUE(term.keys({"j"}));
  ASSERT_TRUE(term.waitForText("▸ " + picked.Identifier + " ")) << term.screen();
  ASSERT_TRUE(term.keys({"Enter"}));
  const std::string header = "Work  ·  " + picked.Identifier + "  " + picked.Title;
  ASSERT_TRUE(term.waitFor([&](const std::string& s) {
    return rows(s).front().starts_with(header) &&
           has(s, fmt::format("task 2 of {}", tasks.size())) && has(s, "the work · 1 run");
  })) << term.screen();
  EXPECT_FALSE(has(term.screen(), "choose a task to look at"));
  EXPECT_EQ(tui::watchedTask(project.string()), picked.Identifier);

  // ")" and "(" walk the tabs: runs, change, facts and back.
  struct tabStop {
    const char* key;
    std::string shows;  // a text only that tab draws
  };
  const std::vector<tabStop> walk = {
      {")", "this task has no worktree on this machine, so there is nothing to compare"},
      {")", "status        " + picked.Status},
      {"(", "this task has no worktree on this machine"},
      {"(", "woken by"},
  };
  for (const auto& stop : walk) {
    ASSERT_TRUE(term.keys({stop.key}));
    ASSERT_TRUE(term.waitForText(stop.shows)) << stop.key << " should show " << stop.shows << "\n"
                                              << term.screen();
    auto s = term.screen();
    EXPECT_EQ(has(s, "the work · 1 run"), stop.shows == "woken by") << "the title names the runs "
                                                                       "on the runs tab only\n"
                                                                    << s;
  }

  // "enter" on the run opens its log, scrolled to its end: the last decoded
  // entry on the panel's last row, the run's heading scrolled off the top.
  ASSERT_TRUE(term.keys({"Enter"}));
  const std::string last = entries.back().line;
  ASSERT_TRUE(term.waitFor([&](const std::string& s) {
    return has(s, "The check passes. Committing and asking for a review.");
  })) << term.screen();
  auto s = term.screen();
  EXPECT_EQ(rowOf(s, " " + last + " "), rowOf(s, "╰") - 1) << "the log opens at its end\n" << s;
  EXPECT_FALSE(has(s, " run " + runs->front().ID.substr(0, 8))) << s;
  EXPECT_FALSE(has(s, "\"chunk\"")) << "the transcript is shown decoded\n" << s;

  // The mouse: the wheel over the panel scrolls the log up from its end, and
  // a click on a tab opens that tab (SGR reports, 1-based cells).
  ASSERT_TRUE(term.type("\x1b[<64;40;12M"));
  ASSERT_TRUE(term.waitFor([&](const std::string& now) {
    return rowOf(now, " " + last + " ") == -1 || rowOf(now, " " + last + " ") < rowOf(now, "╰") - 1;
  })) << term.screen();
  const std::u32string border = base::codePoints(rows(term.screen())[1]);
  const std::size_t facts = border.find(U" facts ");
  ASSERT_NE(facts, std::u32string::npos) << term.screen();
  ASSERT_TRUE(term.type(fmt::format("\x1b[<0;{};2M\x1b[<0;{};2m", facts + 2, facts + 2)));
  ASSERT_TRUE(term.waitForText("status        " + picked.Status)) << term.screen();

  // "m" asks, "y" starts the merge script beside the program; the merge tab
  // shows its log.
  ASSERT_TRUE(term.keys({"m"}));
  ASSERT_TRUE(term.waitForText("merge " + picked.Identifier + " into main?")) << term.screen();
  ASSERT_TRUE(term.keys({"y"}));
  ASSERT_TRUE(term.waitFor([&](const std::string& s) {
    return has(s, "merge of " + picked.Identifier + " started") && has(s, "merged into main") &&
           has(s, "merge finished");
  })) << term.screen();
  s = term.screen();
  EXPECT_TRUE(has(s, tui::mergeLogPath())) << s;
  EXPECT_TRUE(has(s, "rebased tsk onto main")) << s;
  auto calls =
      base::split(std::string(base::trimRight(readFile(tmp / "sibling-calls"), "\n")), "\n");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], fmt::format("merge\x1f{}\x1fown-session\x1f{}\x1f", project.string(),
                                  picked.Identifier));

  ASSERT_TRUE(term.keys({"q"}));
  ASSERT_TRUE(term.waitForShell()) << term.screen();
}

// A control plane that stops answering once the review tab has its
// comments: every load from then on waits. Keys on the review tab still show
// their effect at once, and "q" leaves at once.
TEST_F(WorkEndToEnd, ReviewTabKeysAnswerAtOnceWhileTheControlPlaneHangs) {
  auto company = standin::demoCompany(std::chrono::system_clock::now());
  // Verdicts long enough that the review tab scrolls in an 80 × 24 terminal.
  std::string taskID;
  for (const auto& t : company.tasks)
    if (t.identifier == "TSK-11") taskID = t.id;
  ASSERT_FALSE(taskID.empty());
  for (int i = 1; i <= 3; ++i) {
    std::string body = fmt::format("## Review\n\nVerdict: approve, round {}", i);
    for (int f = 1; f <= 12; ++f)
      body += fmt::format("\n- low: finding {} of round {} about the stock badge's wording", f, i);
    company.comments.push_back({fmt::format("long-verdict-{}", i), taskID, body, "agent", "", "",
                                standin::rfc3339(std::chrono::system_clock::now())});
  }
  // "slow" answers after a minute: far past the client's time-out and this test.
  serve(std::move(company), standin::Options{.slowMs = 60000});

  auto& term = terminal("work_e2e_hung", 80, 24);
  ASSERT_TRUE(term.enter(harness("-screen work -issue TSK-11")));
  ASSERT_TRUE(term.waitForText("Work  ·  TSK-11")) << term.screen();
  ASSERT_TRUE(term.keys({")", ")", ")"}));
  ASSERT_TRUE(term.waitForText("finding 1 of round 3")) << term.screen();
  server->setFaults({{"*", standin::FaultKind::slow}});
  // "r" sends a load and a read of the comments into the silence.
  ASSERT_TRUE(term.keys({"r"}));
  auto until = Clock::now() + 5s;
  while (server->stats().inFlight < 2 && Clock::now() < until) std::this_thread::sleep_for(5ms);
  ASSERT_GE(server->stats().inFlight, 2) << "the reload should be waiting on the control plane";
  const std::string heading = "verdicts recorded on this task";
  const int headingRow = rowOf(term.screen(), heading);
  ASSERT_GT(headingRow, 0);

  // Each key and what it shows, pressed in this order for several rounds.
  const std::vector<testsupport::keyEffect> round = {
      {"j", [&](const std::string& s) { return rowOf(s, heading) == headingRow - 1; }},
      {"k", [&](const std::string& s) { return rowOf(s, heading) == headingRow; }},
      {"(", [&](const std::string& s) { return has(s, "status        ") && !has(s, heading); }},
      {")",
       [&](const std::string& s) {
         return rowOf(s, heading) == headingRow && has(s, "finding 1 of round 3");
       }},
      {"?", [&](const std::string& s) { return has(s, "keys of the work screen"); }},
      // Any key closes the help.
      {"x",
       [&](const std::string& s) {
         return !has(s, "keys of the work screen") && rowOf(s, heading) == headingRow;
       }},
  };
  ASSERT_NO_FATAL_FAILURE(
      testsupport::timeKeys(term, "review tab keys under a hung control plane", round, 7, anyKey));

  // "q": the shell's screen is back at once, and the program has ended.
  ASSERT_NO_FATAL_FAILURE(testsupport::timeLeaving(term, "Work  ·  TSK-11", "loads", anyKey));
  EXPECT_GE(server->stats().inFlight, 2) << "the loads should still be waiting";
}

// A slow control plane: after "p" the header names the previous task at
// once, and until that task's own answers arrive the runs tab says it is
// reading; the run of the task left behind is never drawn under it.
TEST_F(WorkEndToEnd, AChosenTaskNeverShowsTheLastOnesRuns) {
  // Every answer waits half a second. The screen reads a task's answers one
  // after another, so the wait for the chosen task's lasts a few seconds,
  // and what of the last task's reads is still on its way lands within it.
  serve(standin::demoCompany(std::chrono::system_clock::now()), standin::Options{.latencyMs = 500});
  auto tasks = projectTasks();
  auto at = std::find_if(tasks.begin(), tasks.end(),
                         [](const orvane::Issue& t) { return t.Identifier == "TSK-11"; });
  ASSERT_NE(at, tasks.end());
  const std::string previous = (at == tasks.begin() ? tasks.back() : *std::prev(at)).Identifier;
  // TSK-11's one run took sixteen minutes; the task before it has no run
  // that took as long.
  const std::string leftBehind = "16m0s";

  auto& term = terminal("work_e2e_slow", 120, 30);
  ASSERT_TRUE(term.enter(harness("-screen work -issue TSK-11")));
  ASSERT_TRUE(term.waitFor([&](const std::string& s) { return has(s, leftBehind); }, 20s))
      << term.screen();
  ASSERT_TRUE(term.keys({"p"}));

  bool sawReading = false;
  bool arrived = false;
  auto until = Clock::now() + 20s;
  while (!arrived && Clock::now() < until) {
    std::string s = term.screen();
    if (!rows(s).front().starts_with("Work  ·  " + previous + "  ")) continue;
    EXPECT_FALSE(has(s, leftBehind)) << "TSK-11's run under " << previous << "'s header\n" << s;
    sawReading = sawReading || has(s, " reading…");
    arrived = !has(s, " reading…");
  }
  EXPECT_TRUE(sawReading) << "the wait for the chosen task's answers was never seen";
  EXPECT_TRUE(arrived) << term.screen();
}

}  // namespace
