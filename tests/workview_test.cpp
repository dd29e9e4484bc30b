// What the work screen draws, read with escape sequences stripped unless the
// colour is the point.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>

#include "term/width.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/view.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/local/rebuild.hpp"
#include "tui/screens/work.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::colourOf;
using testsupport::rawLineWith;
using testsupport::screenLines;
using testsupport::writeFile;

// Builds a run for the runs table; every run is woken by "assignment", the value the table's
// "woken by" column shows.
orvane::Run run(std::string id, std::string status, std::string started, std::string finished) {
  orvane::Run r;
  r.ID = std::move(id);
  r.Status = std::move(status);
  r.Source = "assignment";
  r.StartedAt = std::move(started);
  r.FinishedAt = std::move(finished);
  return r;
}

orvane::Comment comment(std::string body) {
  orvane::Comment c;
  c.Body = std::move(body);
  return c;
}

// Each test starts on a task read a moment ago, drawn on a 120 × 40 screen with the runs tab
// showing.
class WorkView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client is never asked anything here; it still points at the
    // loopback address only.
    work = std::make_unique<tui::workModel>(orvane::Client("http://127.0.0.1:9", "c1", "token"),
                                            "/nowhere", "TSK-171");
    work->task.ID = "t171";
    work->task.Identifier = "TSK-171";
    work->task.Title = "Show the basket total";
    work->task.Status = "in_progress";
    // A read time of now makes the header end in "read" and a clock time instead of "reading…".
    work->readAt = std::chrono::system_clock::now();
    work->heldFor = work->task.ID;  // what the tabs show was read for this task
    resize(120, 40);
  }
  // The size reaches the model as a window-size message through update, as it would from the
  // terminal.
  void resize(int w, int h) { work->update(term::WindowSizeMsg{w, h}); }
  std::vector<std::string> lines() { return screenLines(*work); }
  // The body lines of the active tab as drawn, without the panel's frame.
  std::vector<std::string> body() { return testsupport::panelBody(*work); }

  testsupport::tempFolder tmp{"workview-test"};
  // look is built from tmp's path, so tmp is declared before it.
  testsupport::fixedLook look{tmp.path()};
  std::unique_ptr<tui::workModel> work;
};

TEST_F(WorkView, SizeGuardAndFirstFrame) {
  // 79 columns is below the 80 × 24 minimum, and the message names both sizes; 80 × 23 fails on
  // height alone.
  resize(79, 30);
  EXPECT_THAT(lines()[0], ::testing::StartsWith("This workspace needs 80 × 24."));
  EXPECT_THAT(lines()[1], HasSubstr("This panel is 79 × 30."));
  resize(80, 23);
  EXPECT_THAT(lines()[1], HasSubstr("This panel is 80 × 23."));
  // A width of zero means no size has arrived yet, and the whole view is "reading…".
  work->width = 0;
  EXPECT_EQ(work->view(), "reading…");
}

TEST_F(WorkView, HeaderPanelAndHints) {
  // "task 2 of 3" comes from where task.ID, t171, sits in taskList.
  work->taskList.resize(3);
  work->taskList[0].ID = "t1";
  work->taskList[1].ID = "t171";
  work->taskList[2].ID = "t3";
  auto all = lines();
  ASSERT_EQ(all.size(), 40u);
  EXPECT_THAT(all[0],
              ::testing::StartsWith("Work  ·  TSK-171  Show the basket total   task 2 of 3"));
  EXPECT_THAT(all[0], ::testing::EndsWith("   read " + base::clockTime(work->readAt)));
  // Counted in code points, since "·" and the other marks take more than one byte; the header runs
  // to one column short of the screen's 120.
  EXPECT_EQ(static_cast<int>(base::codePointCount(all[0])), 119);
  EXPECT_THAT(all[1], HasSubstr(" the work · 0 runs "));
  EXPECT_THAT(all[1], HasSubstr(" runs   change   facts   review   log   merge "));
  EXPECT_THAT(all[39], ::testing::StartsWith("n p task, ( ) tab, ↑↓ scroll, enter log, o pick"));

  // A zero read time ends the header in "reading…", and on the facts tab the panel title drops the
  // run count.
  work->readAt = {};
  work->tab = tui::factsTab;
  all = lines();
  EXPECT_THAT(all[0], ::testing::EndsWith("   reading…"));
  EXPECT_THAT(all[1], HasSubstr(" the work "));
  EXPECT_THAT(all[1], Not(HasSubstr("0 runs")));
}

TEST_F(WorkView, RunsAndActivity) {
  work->runs = {run("r1", "failed", "2026-01-05T10:00:00Z", "2026-01-05T11:02:03Z"),
                run("r2", "running", "2026-01-05T12:00:00Z", ""),
                run("r3", "succeeded", "not a time", "2026-01-05T12:00:00Z")};
  // runAt 1 puts the cursor on the second run, whose row gains "▸ " and moves right by two
  // columns.
  work->runAt = 1;
  // 25 activities, more than the 20 the tab lists; the first is by a user and the second has a
  // time that does not parse.
  for (int i = 0; i < 25; ++i) {
    orvane::Activity a;
    a.ActorType = i == 0 ? "user" : "agent";
    a.Action = fmt::format("action {}", i);
    a.CreatedAt = i == 1 ? "yesterday" : "2026-01-05T09:30:00Z";
    work->activity.push_back(a);
  }
  auto b = body();
  ASSERT_GE(b.size(), 28u);
  EXPECT_EQ(b[0], "");
  EXPECT_EQ(b[1], "state              woken by     started    ended      took");
  // Worked: 10:00:00 to 11:02:03 is 1h2m3s; a running run has no end and so no duration, and a
  // start that does not parse gives "-" for both start and duration.
  EXPECT_EQ(b[2], "failed             assignment   10:00:00   11:02:03   1h2m3s");
  EXPECT_EQ(b[3], "▸ running            assignment   12:00:00   -          -");
  EXPECT_EQ(b[4], "succeeded          assignment   -          12:00:00   -");
  EXPECT_EQ(b[5], "");
  EXPECT_THAT(b[6], ::testing::StartsWith("ACTIVITY───"));
  EXPECT_THAT(b[6], ::testing::EndsWith(" 25"));
  // A user's activity shows as "you", and a time that cannot be read is shown as given.
  EXPECT_EQ(b[7], "09:30  you     action 0");
  EXPECT_EQ(b[8], "yesterday  agent   action 1");
  EXPECT_EQ(b[26], "09:30  agent   action 19");
  // b[7] to b[26] are activities 0 to 19; the other 5 are counted.
  EXPECT_EQ(b[27], "… 5 more");
  EXPECT_EQ(b.size(), 28u);

  term::setColorDepth(term::ColorDepth::TrueColor);
  std::string view = work->view();
  // Colour checks need true colour; the raw line holds the error colour's escape right before
  // "failed".
  EXPECT_THAT(rawLineWith(view, "1h2m3s"), HasSubstr(colourOf(tui::active.Error) + "failed"));
  EXPECT_THAT(rawLineWith(view, "not a time"),
              Not(HasSubstr(colourOf(tui::active.Success) + "succeeded")));
  // The succeeded row is found by its dash under "started" followed by its end time.
  EXPECT_THAT(rawLineWith(view, "-          12:00:00"),
              HasSubstr(colourOf(tui::active.Success) + "succeeded"));

  // An error replaces the whole tab.
  term::setColorDepth(term::ColorDepth::None);
  work->err = "task TSK-171: not found";
  EXPECT_EQ(body(), std::vector<std::string>{"error: task TSK-171: not found"});

  work->err.reset();
  work->runs.clear();
  work->activity.clear();
  b = body();
  // With no runs and no activity the tab keeps four lines, the second saying it never ran and the
  // last the activity heading with its count of 0.
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[1], "this task has never run");
  EXPECT_THAT(b[3], ::testing::EndsWith(" 0"));
}

TEST_F(WorkView, ChangeTabColoursBySectionAndCuts) {
  work->tab = tui::changeTab;
  work->diffErr = "this task has no worktree on this machine, so there is nothing to compare";
  // A diff error stands alone under the leading blank line.
  EXPECT_EQ(body(), (std::vector<std::string>{"", work->diffErr}));
  work->diffErr.clear();
  // No error and no diff text gives the waiting line.
  EXPECT_EQ(body(), (std::vector<std::string>{"", "nothing to compare yet"}));

  work->diff =
      "worktree: /srv/wt\n"
      "branch:   tsk-171   base: main\n\n"
      "commits\n"
      "  abc1234 Show the total\n\n"
      "diff\n"
      "  diff --git a/x b/x\n"
      "  --- a/x\n"
      "  +++ b/x\n"
      "  @@ -1 +1 @@\n"
      "  -old line\n"
      "  +new line\n"
      "- a list item outside the sections\n"
      "  " +
      std::string(200, 'w') + "\n\n\n";
  auto b = body();
  // The trailing blank lines are dropped, leaving 15 lines from the worktree line to the long one.
  ASSERT_EQ(b.size(), 15u);
  EXPECT_EQ(b[0], "worktree: /srv/wt");
  // Cut to the body's width: two spaces, 113 w and the ellipsis make 116 columns.
  EXPECT_EQ(b[14], "  " + std::string(113, 'w') + "…");

  term::setColorDepth(term::ColorDepth::TrueColor);
  std::string view = work->view();
  const std::string text = colourOf(tui::active.Text);
  // Each line must be preceded directly by its colour: added and removed lines take success and
  // error, the --- and +++ file lines are muted rather than taken as removal or addition, hunk
  // heads are info, and section names and commit lines stay plain text; a line starting with "-"
  // outside any section is still drawn as a removal.
  const struct {
    const char* line;
    std::string colour;
  } cases[] = {
      {"  +new line", colourOf(tui::active.Success)},
      {"  -old line", colourOf(tui::active.Error)},
      {"  --- a/x", colourOf(tui::active.Muted)},
      {"  +++ b/x", colourOf(tui::active.Muted)},
      {"  @@ -1 +1 @@", colourOf(tui::active.Info)},
      {"  abc1234 Show the total", text},
      {"commits", text},
      {"diff", text},
      {"- a list item outside the sections", colourOf(tui::active.Error)},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(rawLineWith(view, c.line), HasSubstr(c.colour + c.line)) << c.line;
  }
  // Rendering one letter in bold text and keeping what precedes it gives the exact escape that
  // must open the diff --git line.
  std::string bold = tui::fg(tui::active.Text, true).render("X");
  EXPECT_THAT(rawLineWith(view, "  diff --git"),
              HasSubstr(bold.substr(0, bold.find('X')) + "  diff --git"));
}

TEST_F(WorkView, Facts) {
  work->tab = tui::factsTab;
  work->cost.CostCents = 1234;
  work->cost.RunCount = 3;
  work->cost.OutputTokens = 5678;
  // Without a workspace the worktree row says there is no copy of the code; the cost row joins
  // cents, runs and output tokens.
  EXPECT_EQ(body(), (std::vector<std::string>{
                        "",
                        "task          TSK-171  Show the basket total",
                        "status        in_progress",
                        "worktree      none: this task has no copy of the code yet",
                        "cost          1234 cent(s), 3 run(s), 5678 tokens out",
                    }));
  // With a workspace, its folder, branch and base each get a row; with the identifier cleared, the
  // task and status rows are no longer drawn.
  work->task.Workspace = orvane::IssueWorkspace{"/srv/wt/tsk-171", "tsk-171", "main", "git"};
  work->task.Identifier.clear();
  EXPECT_EQ(body(), (std::vector<std::string>{
                        "",
                        "worktree      /srv/wt/tsk-171",
                        "branch        tsk-171",
                        "cut from      main",
                        "cost          1234 cent(s), 3 run(s), 5678 tokens out",
                    }));
}

TEST_F(WorkView, ReviewShowsTheThreeNewestVerdicts) {
  work->tab = tui::reviewTab;
  // Before the first answer for this task.
  EXPECT_EQ(body(), (std::vector<std::string>{"", " verdicts recorded on this task", " reading…"}));

  // Marks the comments as read for t171, so the tab draws them instead of "reading…".
  work->commentsFor = "t171";
  // Listed oldest first. Comments without a "##" heading are left out, and the newest three
  // verdicts are drawn newest first, each as its heading and first body line joined by " · "; the
  // "## Merged" one does not appear.
  work->comments = {comment("## Review\nfirst, oldest"),
                    comment("just talk"),
                    comment("## Merged\ninto main"),
                    comment("## Review\nTSK-171: all good · ocr: No critical issues found."),
                    comment("## Merge refused\nchecks failed"),
                    comment("## Review\nTSK-171: critical: one finding"),
                    comment("more talk")};
  auto b = body();
  EXPECT_EQ(b, (std::vector<std::string>{"", " verdicts recorded on this task",
                                         " ## Review · TSK-171: critical: one finding", "",
                                         " ## Merge refused · checks failed", "",
                                         " ## Review · TSK-171: all good · ocr: No critical issues "
                                         "found."}));
  term::setColorDepth(term::ColorDepth::TrueColor);
  std::string view = work->view();
  // A critical review and a refused merge are both drawn in the error colour.
  EXPECT_THAT(rawLineWith(view, "one finding"), HasSubstr(colourOf(tui::active.Error)));
  EXPECT_THAT(rawLineWith(view, "checks failed"), HasSubstr(colourOf(tui::active.Error)));
  // A quoted "critical" below the verdict line is no critical verdict.
  EXPECT_THAT(rawLineWith(view, "all good"), HasSubstr(colourOf(tui::active.Success)));
  // A merge that needs a hand is drawn as a failure too.
  work->comments = {comment("## Merge needs a hand\nTSK-171: main could not be put back")};
  EXPECT_THAT(rawLineWith(work->view(), "put back"), HasSubstr(colourOf(tui::active.Error)));
  term::setColorDepth(term::ColorDepth::None);

  // With no verdict the tab says so and gives the command to record one, built from the
  // identifier.
  work->comments = {comment("just talk")};
  EXPECT_EQ(body(), (std::vector<std::string>{"", " verdicts recorded on this task",
                                              " no review recorded for this task yet", "",
                                              " run one with:  bin/review TSK-171 --post"}));

  work->commentsErr = "task t171: connection refused";
  // A read error takes the last line.
  EXPECT_EQ(body().back(), " task t171: connection refused");

  // The review log's tail, when it names this task, comes first.
  writeFile(tui::reviewLogPath(), "review of TSK-171 started 10:00:00\nlooking\n");
  work->commentsErr.reset();
  b = body();
  ASSERT_GE(b.size(), 6u);
  EXPECT_EQ(b[2], "");
  EXPECT_EQ(b[3], " the last review started from here:");
  // The tail's lines follow its own heading, each indented by one space.
  EXPECT_EQ(b[4], " review of TSK-171 started 10:00:00");
  EXPECT_EQ(b[5], " looking");

  work->task.Identifier.clear();
  // Without an identifier there is no task to match against, and the last line says so.
  EXPECT_EQ(body().back(), " no task chosen");
}

TEST_F(WorkView, LogTab) {
  work->tab = tui::logTab;
  // The log tab's states in order: no run chosen, chosen but not yet read, a read error, and read
  // with nothing recorded.
  EXPECT_EQ(body(),
            (std::vector<std::string>{"", " choose a run on the runs tab, then press enter"}));
  work->logRunID = "0123456789abcdef";
  // Only the first eight characters of the run ID appear in the heading, as " run 01234567" shows
  // below.
  EXPECT_EQ(body(), (std::vector<std::string>{"", " reading…"}));
  work->logErr = "run log returned 500: boom";
  EXPECT_EQ(body(), (std::vector<std::string>{"", " error: run log returned 500: boom"}));
  work->logErr.reset();
  work->logFetched = true;
  EXPECT_EQ(body(), (std::vector<std::string>{"", " no output recorded for this run"}));

  work->logText = "raw";
  // 2005 entries alternate between no kind and "tool", then one 300-character prompt entry ends
  // the list.
  for (int i = 0; i < 2005; ++i)
    work->logEntries.push_back({"10:00:00", i % 2 ? "tool" : "", fmt::format("entry {}", i)});
  work->logEntries.push_back({"10:00:01", "prompt", std::string(300, 'p')});
  work->scroll.at = 0;
  // Worked: of 2006 entries the last 2000 are kept, entries 6 to 2004 and the prompt, so the first
  // entry drawn is entry 6.
  auto b = body();
  EXPECT_EQ(b[1], " run 01234567");
  // The last 2000 entries only.
  EXPECT_EQ(b[3], " 10:00:00 entry 6");
  // G jumps to the end of the transcript.
  work->update(testsupport::key("G"));
  b = body();
  // The prompt line is cut to 116 columns: " 10:00:01 " takes 10, then 105 p and the ellipsis.
  EXPECT_EQ(b.back(), " 10:00:01 " + std::string(105, 'p') + "…");

  // The drawing builds only the lines it shows: any window of them is the
  // same part of the whole list.
  const auto all = work->transcriptLines(116);
  ASSERT_EQ(static_cast<int>(all.size()), work->logLineCount());
  ASSERT_EQ(all.size(), 2003u);
  // Windows may run past the end: {1998, 50} is clipped to the last five lines and {2003, 4}
  // starts at the end and is empty; std::min cuts the expected slices the same way.
  for (auto [first, count] : {std::pair{0, 5}, {2, 3}, {1990, 36}, {1998, 50}, {2003, 4}}) {
    std::vector<std::string> part(all.begin() + std::min<int>(first, 2003),
                                  all.begin() + std::min(first + count, 2003));
    EXPECT_EQ(work->transcriptLines(116, first, count), part) << first;
  }

  term::setColorDepth(term::ColorDepth::TrueColor);
  std::string view = work->view();
  // Entry 2003 is odd, so its kind is "tool" and it takes the warning colour; the prompt takes the
  // info colour.
  EXPECT_THAT(rawLineWith(view, "entry 2003"), HasSubstr(colourOf(tui::active.Warning)));
  EXPECT_THAT(rawLineWith(view, "pppp"), HasSubstr(colourOf(tui::active.Info)));
}

TEST_F(WorkView, MergeTab) {
  work->tab = tui::mergeTab;
  // Before any merge log exists, the last merge is quoted as "none".
  const std::vector<std::string> anotherTask{"",
                                             " no merge has been run from this screen for TSK-171",
                                             "",
                                             " the last merge recorded was for another task:",
                                             " none",
                                             "",
                                             " press m to merge this task"};
  EXPECT_EQ(body(), anotherTask);

  // A log for another task is quoted by its first line only.
  writeFile(tui::mergeLogPath(), "merge of TSK-160 started 10:00:00\nrebased\nmerged into main\n");
  auto quoted = anotherTask;
  quoted[4] = " merge of TSK-160 started 10:00:00";
  EXPECT_EQ(body(), quoted);

  writeFile(tui::mergeLogPath(),
            "merge of TSK-171 started 10:00:00\nrebased\nreview refused the merge\n\nmerge "
            "finished 10:01:00\n");
  // A log for this task is drawn whole, blank line included, below its path and above the hint.
  auto b = body();
  EXPECT_EQ(b, (std::vector<std::string>{
                   "", " " + tui::mergeLogPath(), "", " merge of TSK-171 started 10:00:00",
                   " rebased", " review refused the merge", "", " merge finished 10:01:00", "",
                   " m runs the checks and merges this task; the log above is what it did"}));
  term::setColorDepth(term::ColorDepth::TrueColor);
  std::string view = work->view();
  // A refusal takes the error colour, the finishing line the success colour, and other lines plain
  // text.
  EXPECT_THAT(rawLineWith(view, "review refused"), HasSubstr(colourOf(tui::active.Error)));
  EXPECT_THAT(rawLineWith(view, "merge finished"), HasSubstr(colourOf(tui::active.Success)));
  EXPECT_THAT(rawLineWith(view, "rebased"), HasSubstr(colourOf(tui::active.Text)));
}

TEST_F(WorkView, Overlays) {
  work->task.Description = "Show it.\n\nDone when `make test` passes.";
  // confirm holds its own copy of the task, taken when the merge is asked for.
  work->confirm = work->task;
  auto all = lines();
  EXPECT_THAT(all, Contains(HasSubstr("merge TSK-171 into main?")));
  // With no workspace there is no branch yet, and the target is main.
  EXPECT_THAT(all, Contains(HasSubstr("(no branch yet) → main")));
  EXPECT_THAT(all, Contains(HasSubstr("project check: ")));
  // The confirmation shows the task as it was when "m" was pressed; what a
  // reload brings meanwhile does not change it.
  work->task.Identifier = "TSK-172";
  work->task.Workspace = orvane::IssueWorkspace{"/srv/wt", "tsk-171", "develop", "git"};
  work->task.Description = "No check here.";
  all = lines();
  EXPECT_THAT(all, Contains(HasSubstr("merge TSK-171 into main?")));
  EXPECT_THAT(all, Contains(HasSubstr("(no branch yet) → main")));
  // Copying the task again brings its new branch, base and description into the confirmation.
  work->confirm = work->task;
  all = lines();
  EXPECT_THAT(all, Contains(HasSubstr("tsk-171 → develop")));
  EXPECT_THAT(all, Contains(HasSubstr("no project check: the review decides")));
  work->confirm.reset();
  work->task.Identifier = "TSK-171";

  work->picking = true;
  work->pickList.resize(2);
  work->pickList[0].Identifier = "TSK-1";
  work->pickList[0].Status = "todo";
  work->pickList[0].Title = "First";
  work->pickList[1].Identifier = "TSK-2";
  work->pickList[1].Status = "done";
  work->pickList[1].Title = "Second";
  // pickAt 1 puts the cursor on the second task.
  work->pickAt = 1;
  all = lines();
  EXPECT_THAT(all, Contains(HasSubstr("choose a task to look at")));
  EXPECT_THAT(all, Contains(HasSubstr("  TSK-1")));
  EXPECT_THAT(all, Contains(HasSubstr("▸ TSK-2")));
  // The overlay wraps its texts, which joins the blanks.
  EXPECT_THAT(all, Contains(HasSubstr("▸ TSK-2         done Second")));

  // More tasks than the box holds: the cursor stays in sight.
  work->pickList.resize(60);
  for (int i = 0; i < 60; ++i) work->pickList[i].Identifier = fmt::format("TSK-{}", i + 1);
  work->pickAt = 50;
  all = lines();
  EXPECT_THAT(all, Contains(HasSubstr("▸ TSK-51")));
  // The trailing space keeps TSK-10 to TSK-19 from matching: with the cursor on the 51st of 60,
  // the list has scrolled the first task out of sight.
  EXPECT_THAT(all, Not(Contains(HasSubstr("TSK-1 "))));
  work->pickAt = 0;
  // Moving the cursor back to the top brings the first task into view again.
  EXPECT_THAT(lines(), Contains(HasSubstr("▸ TSK-1 ")));
  work->picking = false;

  work->toolMenuOpen = true;
  EXPECT_THAT(lines(), Contains(HasSubstr("open a tool pane here")));
  // The tool menu is closed before help opens, so each title comes from its own overlay.
  work->toolMenuOpen = false;
  work->showHelp = true;
  all = lines();
  EXPECT_THAT(all, Contains(HasSubstr("keys of the work screen")));
  EXPECT_THAT(all, Contains(HasSubstr("the next tab, the previous tab")));
}

}  // namespace
