// The log screen as a model: messages in, the view read back line by line;
// its load run against an in-process stand-in on the loopback address.
#include "tui/screens/log.hpp"
#include "tui/ui/keymap.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "standin/company.hpp"
#include "term/style.hpp"
#include "term/width.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/shop.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/tmux.hpp"
#include "tests/support/view.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/theme.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::titledTask;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::feedBack;
using testsupport::find;
using testsupport::press;
using testsupport::quits;
using testsupport::run;
using tui::logMsg;

// The sentence a load puts in diffErr when the task's workspace has no folder. The tests use it
// both as input and as the expected diffErr for t2, which has no workspace, and t3, whose cwd is
// empty.
constexpr std::string_view noWorktree = "this task has no worktree, so there is nothing to compare";

// Sets only the fields a run line shows. An empty finished time leaves out the " → end" part, and
// an empty error code leaves out the trailing code; the timed_out case shows the code after two
// spaces with no arrow.
orvane::Run aRun(std::string status, std::string source, std::string started,
                 std::string finished = "", std::string errorCode = "") {
  orvane::Run r;
  r.Status = std::move(status);
  r.Source = std::move(source);
  r.StartedAt = std::move(started);
  r.FinishedAt = std::move(finished);
  r.ErrorCode = std::move(errorCode);
  return r;
}

// ID stays empty because the view never shows it; only the time, actor type and action reach the
// line.
orvane::Activity entry(std::string created, std::string actor, std::string action) {
  return {.ID = "",
          .ActorType = std::move(actor),
          .Action = std::move(action),
          .CreatedAt = std::move(created)};
}

// Builds n agent entries one minute apart, "10:01" to "10:0n", each with action "step i". The
// times stay well-formed only while n is at most 59; the tests use at most 15.
std::vector<orvane::Activity> entries(int n) {
  std::vector<orvane::Activity> out;
  for (int i = 1; i <= n; ++i)
    out.push_back(
        entry(fmt::format("2026-01-05T10:{:02}:00Z", i), "agent", fmt::format("step {}", i)));
  return out;
}

// A successful load carrying only the task. ID "t1" matches the model's own task ID. Runs,
// activity, diff and diffErr are all empty, so the view shows the "never run", "nothing recorded"
// and "nothing yet" sentences.
logMsg loaded(std::string identifier, std::string status) {
  logMsg m;
  m.task.ID = "t1";
  m.task.Identifier = std::move(identifier);
  m.task.Status = std::move(status);
  return m;
}

// The text lines a view shows: the lines above the hint line, which is the
// view's last, without the blank lines that fill the room below the text.
std::vector<std::string> written(const std::string& view) {
  auto lines = testsupport::screenLines(view);
  // The check fails the test but does not stop it, so the early return below keeps pop_back away
  // from an empty vector.
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return lines;
  // A view that ends in anything but the hint line would have its last text line dropped silently,
  // so the hint is checked before popping it.
  EXPECT_TRUE(lines.back().ends_with("? keys  q quit")) << view;
  lines.pop_back();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A model that never loads: tests hand it the messages a load would send.
// Its client names a loopback port nothing serves.
class LogView : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed colour depth makes styled renders the same on every machine, so the expected style
    // escapes compare byte for byte.
    term::setColorDepth(term::ColorDepth::Ansi16);
    // 80×40 is above the 56×12 guard, so every test starts with a real view rather than the guard
    // message.
    resize(80, 40);
  }

  // The model only learns its size from this message, exactly as it would from the terminal.
  void resize(int w, int h) { model.update(term::WindowSizeMsg{w, h}); }
  std::vector<std::string> lines() { return written(model.view()); }

  // The task ID "t1" is the same one that loaded() gives its task.
  tui::logModel model{orvane::Client("http://127.0.0.1:9", "c1", "key"), "t1"};
};

TEST_F(LogView, TheSizeGuardComesFirst) {
  struct sizeCase {
    int width, height;
    std::string view;
  };
  // A zero width or height means no size has arrived yet, so the view shows "loading…". Below 56
  // columns or 12 rows it names the need and the actual size instead. For example, 56×11 fails on
  // height alone.
  const sizeCase cases[] = {
      {0, 0, "loading…"},
      {80, 0, "loading…"},
      {0, 40, "loading…"},
      {55, 30, "Window is too small.\nNeed 56×12, have 55×30."},
      {56, 11, "Window is too small.\nNeed 56×12, have 56×11."},
      {20, 5, "Window is too small.\nNeed 56×12, have 20×5."},
  };
  // The guard is tried after a load so it is seen to win over real content, not just an empty
  // model.
  model.update(loaded("TSK-7", "in_progress"));
  for (const auto& c : cases) {
    resize(c.width, c.height);
    EXPECT_EQ(model.view(), c.view) << c.width << "×" << c.height;
  }
  // Exactly 56×12 passes the guard.
  resize(56, 12);
  EXPECT_EQ(lines().front(), "TSK-7  in_progress  ·  log and diff");
}

// Run status is padded to 10 cells and source to 9; "assignment" has 10 characters, so it
// overflows and keeps only the single separating space. Times are shown verbatim, milliseconds and
// offsets included.
TEST_F(LogView, RunsActivityAndWorktreeAsTheyArrive) {
  auto m = loaded("TSK-7", "in_review");
  m.runs = {
      aRun("running", "on_demand", "2026-01-05T10:00:00.000Z"),
      aRun("succeeded", "assignment", "2026-01-05T08:00:00Z", "2026-01-05T08:30:00Z"),
      aRun("failed", "timer", "2026-01-04T23:59:59+02:00", "2026-01-05T00:10:00+02:00",
           "adapter_failed"),
      aRun("timed_out", "timer", "2026-01-04T20:00:00Z", "", "timeout"),
  };
  m.activity = {entry("2026-01-05T09:00:00Z", "user", "created the task"),
                entry("2026-01-05T09:05:00Z", "agent", "changed the status")};
  // The failed run's line is 2+11+10+25+3+25+16 = 92 cells, so at 80 columns it would be cut; 100
  // keeps every line whole.
  resize(100, 40);
  // The blank line between the branch and "no commits" stays in the view. The trailing newlines
  // only make blank lines that written() strips.
  m.diff =
      "worktree: /w/tsk-7\nbranch:   tsk-7   base: main\n\nno commits on this branch yet\n\n\n";
  model.update(m);

  EXPECT_THAT(
      lines(),
      ElementsAre("TSK-7  in_review  ·  log and diff", "", "runs",
                  "  running    on_demand 2026-01-05T10:00:00.000Z",
                  "  succeeded  assignment 2026-01-05T08:00:00Z → 2026-01-05T08:30:00Z",
                  "  failed     timer     2026-01-04T23:59:59+02:00 → 2026-01-05T00:10:00+02:00  "
                  "adapter_failed",
                  "  timed_out  timer     2026-01-04T20:00:00Z  timeout", "", "activity",
                  "  2026-01-05T09:00:00Z user             created the task",
                  "  2026-01-05T09:05:00Z agent            changed the status", "",
                  "diff and worktree", "worktree: /w/tsk-7", "branch:   tsk-7   base: main", "",
                  "no commits on this branch yet"));
}

TEST_F(LogView, EmptyPartsSayWhyInMutedText) {
  struct emptyCase {
    std::string name;
    std::string diff, diffErr;
    std::string diffLine;
  };
  // When both the diff text and diffErr are set, the error is shown and the text is not. With
  // neither set, the part says "nothing yet".
  const emptyCase cases[] = {
      {"no workspace", "", std::string(noWorktree), "  " + std::string(noWorktree)},
      {"a diff error wins over text", "worktree: /w\n", "git rev-parse: exit status 128",
       "  git rev-parse: exit status 128"},
      {"nothing gathered yet", "", "", "  nothing yet"},
  };
  for (const auto& c : cases) {
    auto m = loaded("TSK-7", "todo");
    m.diff = c.diff;
    m.diffErr = c.diffErr;
    model.update(m);
    EXPECT_THAT(lines(),
                ElementsAre("TSK-7  todo  ·  log and diff", "", "runs", "  never run", "",
                            "activity", "  nothing recorded", "", "diff and worktree", c.diffLine))
        << c.name;
    // Each of these sentences is muted, the headings are in the group style.
    const std::string view = model.view();
    // Matching each muted sentence with its newline shows that the whole line is one styled run,
    // indent included.
    for (const auto& text :
         {std::string("  never run"), std::string("  nothing recorded"), c.diffLine})
      EXPECT_THAT(view, HasSubstr(tui::mutedStyle.render(text) + "\n")) << c.name << ": " << text;
    for (const char* heading : {"runs", "activity", "diff and worktree"})
      EXPECT_THAT(view, HasSubstr("\n" + tui::groupStyle.render(heading) + "\n")) << heading;
    // The title is the very first thing in the view, styled on its own line.
    EXPECT_TRUE(view.starts_with(tui::titleStyle.render("TSK-7  todo  ·  log and diff") + "\n"));
  }
}

TEST_F(LogView, AtMostTwelveActivityEntries) {
  struct countCase {
    int entries;
    int shown;
    std::string more;  // empty for none
  };
  // The list is capped at twelve entries and the rest are counted. For example, 15 entries show 12
  // plus "  … 3 more", while exactly 12 show no count line.
  const countCase cases[] = {
      {1, 1, ""}, {12, 12, ""}, {13, 12, "  … 1 more"}, {15, 12, "  … 3 more"}};
  for (const auto& c : cases) {
    auto m = loaded("TSK-7", "todo");
    m.activity = entries(c.entries);
    model.update(m);
    auto shown = lines();
    auto first = testsupport::lineIndex(shown, "activity");
    // The section ends one line before the "diff and worktree" heading, skipping the blank line
    // that separates them.
    auto last = testsupport::lineIndex(shown, "diff and worktree") - 1;  // the blank before it
    // Keeps the slice below inside the shown lines if a heading is not found where expected.
    ASSERT_LT(last, shown.size());
    std::vector<std::string> section(shown.begin() + static_cast<long>(first) + 1,
                                     shown.begin() + static_cast<long>(last));
    std::vector<std::string> want;
    for (int i = 1; i <= c.shown; ++i)
      want.push_back(fmt::format("  2026-01-05T10:{:02}:00Z agent            step {}", i, i));
    if (!c.more.empty()) want.push_back(c.more);
    EXPECT_EQ(section, want) << c.entries << " entries";
    if (!c.more.empty()) {
      EXPECT_THAT(model.view(), HasSubstr(tui::mutedStyle.render(c.more))) << c.entries;
    }
  }
}

// Every line is cut to the window: runs, activity, diff lines and the error
// with "…", and the worktree's own error two cells narrower after its indent.
TEST_F(LogView, LongLinesAreCutToTheWidth) {
  const std::string longWord(200, 'x');
  // 56 is the narrowest width the guard allows; 57 and 90 check that cuts follow the width rather
  // than a fixed limit.
  for (int width : {56, 57, 90}) {
    resize(width, 40);
    // A 200-character word in the identifier, the run's error code, the activity action and one
    // diff line overflows every section at once.
    auto m = loaded("TSK-" + longWord, "in_progress");
    m.runs = {
        aRun("succeeded", "assignment", "2026-01-05T08:00:00Z", "2026-01-05T08:30:00Z", longWord)};
    m.activity = {entry("2026-01-05T09:00:00Z", "agent", longWord)};
    m.diff = "diff\n  +" + longWord + "\n  short line\n";
    model.update(m);
    auto shown = lines();
    // The twelve lines are the title, a blank, "runs", the run, a blank, "activity", the entry, a
    // blank, the heading, "diff", the long diff line and the short one. Indices 0, 3, 6 and 10 are
    // the overflowing ones.
    ASSERT_EQ(shown.size(), 12u) << width;
    for (std::size_t at : {0u, 3u, 6u, 10u}) {
      EXPECT_EQ(term::printedWidth(shown[at]), width) << width << ": " << shown[at];
      EXPECT_TRUE(shown[at].ends_with("…")) << shown[at];
    }
    // The cut removes only the tail, so a run line keeps its status, source, start time and arrow.
    EXPECT_TRUE(shown[3].starts_with("  succeeded  assignment 2026-01-05T08:00:00Z → "))
        << shown[3];
    EXPECT_TRUE(shown[10].starts_with("  +xxx")) << shown[10];
    // A line that fits is left alone, with no "…".
    EXPECT_EQ(shown[11], "  short line");

    // The diff error replaces the diff text as the last line. The load error after it inserts the
    // error line at index 1.
    m.diffErr = "git rev-parse --abbrev-ref HEAD: " + longWord;
    model.update(m);
    model.update(logMsg{.err = "GET /api/issues/t1 returned 500: " + longWord});
    shown = lines();
    EXPECT_EQ(term::printedWidth(shown[1]), width) << shown[1];
    EXPECT_TRUE(shown[1].starts_with("error: GET /api/issues/t1 returned 500: xxx")) << shown[1];
    EXPECT_EQ(term::printedWidth(shown.back()), width) << shown.back();
    EXPECT_TRUE(shown.back().starts_with("  git rev-parse")) << shown.back();
    EXPECT_TRUE(shown.back().ends_with("…")) << shown.back();
  }
}

TEST_F(LogView, AFailedLoadKeepsWhatWasShownUntilTheNextGoodOne) {
  auto first = loaded("TSK-7", "in_progress");
  first.runs = {aRun("running", "on_demand", "2026-01-05T10:00:00Z")};
  first.activity = entries(2);
  first.diffErr = std::string(noWorktree);
  model.update(first);
  auto before = lines();

  // A failed load asks for no follow-up command.
  EXPECT_FALSE(model.update(logMsg{.err = "cannot reach Orvane at http://127.0.0.1:9: refused"}));
  auto failed = lines();
  // The error adds exactly one line, right under the title, and everything else from the last good
  // load keeps its place.
  ASSERT_EQ(failed.size(), before.size() + 1);
  EXPECT_EQ(failed[0], before[0]);
  EXPECT_EQ(failed[1], "error: cannot reach Orvane at http://127.0.0.1:9: refused");
  EXPECT_EQ(std::vector<std::string>(failed.begin() + 2, failed.end()),
            std::vector<std::string>(before.begin() + 1, before.end()));
  // The error line is rendered whole in the blocked style.
  EXPECT_THAT(model.view(),
              HasSubstr("\n" +
                        tui::blockedStyle.render(
                            "error: cannot reach Orvane at http://127.0.0.1:9: refused") +
                        "\n"));

  // A second failure replaces the first message; it does not add a line.
  model.update(logMsg{.err = "GET /api/issues/t1 returned 500: injected fault"});
  // The second failure is still the line under the title, and the line count does not change.
  EXPECT_EQ(lines()[1], "error: GET /api/issues/t1 returned 500: injected fault");
  EXPECT_EQ(lines().size(), failed.size());

  // A good load clears the error and replaces the old runs and activity, even with empty ones.
  auto next = loaded("TSK-7", "in_review");
  next.diff = "worktree: /w\n";
  model.update(next);
  EXPECT_THAT(lines(), ElementsAre("TSK-7  in_review  ·  log and diff", "", "runs", "  never run",
                                   "", "activity", "  nothing recorded", "", "diff and worktree",
                                   "worktree: /w"));
}

// Forty-one lines in a window of twelve rows: eleven are the visible part,
// and the hint line is below them.
class LogScroll : public LogView {
 protected:
  // The 41 lines are the title, a blank, "runs", "never run", a blank, "activity", three entries,
  // a blank, the heading and the thirty diff lines.
  void SetUp() override {
    LogView::SetUp();
    auto m = loaded("TSK-7", "in_progress");
    m.activity = entries(3);
    for (int i = 1; i <= 30; ++i) m.diff += fmt::format("  diff line {}\n", i);
    model.update(m);
    // A 200-row window shows the whole text at once, so `all` is the full list that every scrolled
    // view is cut from. The window then drops to 12 rows: eleven text lines plus the hint.
    resize(80, 200);
    all = lines();
    ASSERT_EQ(all.size(), 41u);
    resize(80, 12);
  }

  // Clamps the end to the list, so a window near the bottom never reads past it.
  std::vector<std::string> from(std::size_t first, std::size_t count) const {
    return {all.begin() + static_cast<long>(first),
            all.begin() + static_cast<long>(std::min(first + count, all.size()))};
  }

  std::vector<std::string> all;
};

TEST_F(LogScroll, TheTopShowsTheVisiblePartAboveTheHints) {
  EXPECT_EQ(lines(), from(0, 11));
  const auto shown = testsupport::screenLines(model.view());
  ASSERT_EQ(shown.size(), 12u);
  // Scrollable text gets a longer hint that names the scroll keys before "? keys  q quit".
  EXPECT_EQ(shown.back(), "↑↓ scroll, g G top/end, r refresh  ? keys  q quit");
}

TEST_F(LogScroll, GoesToTheBottomAndMovesFromThere) {
  // The bottom offset is 41 − 11 = 30, so the last diff line sits on the last text row.
  press(model, {"G"});
  // The bottom: the last full visible part.
  EXPECT_EQ(lines(), from(41 - 11, 11));
  EXPECT_EQ(lines().back(), "  diff line 30");
  press(model, {"up"});
  EXPECT_EQ(lines(), from(41 - 12, 11));
  // Downs past the bottom are clamped, not stored. One "up" then gives offset 29, not 31.
  press(model, {"down", "down", "down"});
  EXPECT_EQ(lines(), from(41 - 11, 11)) << "held at the bottom";
  press(model, {"up"});
  EXPECT_EQ(lines(), from(41 - 12, 11)) << "the extra downs were not kept";
  press(model, {"g"});
  EXPECT_EQ(lines(), from(0, 11));
  press(model, {"up"});
  EXPECT_EQ(lines(), from(0, 11)) << "held at the top";
  press(model, {"down", "down"});
  EXPECT_EQ(lines(), from(2, 11));
}

// The list keys every scrolled text answers, and the wheel: a page is the
// visible part less one line.
TEST_F(LogScroll, PageKeysAndTheWheel) {
  struct Step {
    term::Msg msg;
    std::size_t first;
  };
  auto wheel = [](term::MouseButton b) {
    return term::Msg{term::MouseMsg{3, 3, b, term::MouseAction::Press}};
  };
  // A page is 11 − 1 = 10 lines. pgdown goes 0→10, j goes to 11, k back to 10, pgup to 0, end to
  // 30 and home to 0. A wheel notch moves three lines, and wheel-up clamps back to 0.
  const Step steps[] = {
      {term::KeyMsg{"pgdown"}, 10},
      {term::KeyMsg{"j"}, 11},
      {term::KeyMsg{"k"}, 10},
      {term::KeyMsg{"pgup"}, 0},
      {term::KeyMsg{"end"}, 30},
      {term::KeyMsg{"home"}, 0},
      {wheel(term::MouseButton::WheelDown), 3},
      {wheel(term::MouseButton::WheelUp), 0},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    model.update(steps[i].msg);
    EXPECT_EQ(lines(), from(steps[i].first, 11)) << "step " << i;
  }
}

TEST_F(LogScroll, HelpListsTheTableAndOtherKeysDoNothing) {
  press(model, {"down", "down", "down"});
  const auto before = model.view();
  // Unbound keys return no command and leave the view byte for byte the same.
  for (const char* name : {"esc", "enter", "x", "R", " ", "t"}) {
    EXPECT_FALSE(press(model, {name})) << name;
    EXPECT_EQ(model.view(), before) << name;
  }
  // A pasted "q" is text, not the key.
  term::KeyMsg pasted{"q", term::KeyKind::Text};
  // With the paste flag set, the "q" is treated as text and neither quits nor changes the view.
  pasted.paste = true;
  EXPECT_FALSE(model.update(pasted));
  EXPECT_EQ(model.view(), before);

  // A 40-row window gives the help room to list every row.
  resize(80, 40);
  press(model, {"?"});
  ASSERT_TRUE(model.showHelp);
  const std::string help = term::stripEscapes(model.view());
  EXPECT_THAT(help, HasSubstr("keys of the log"));
  // Every row built from the model's key table appears in the help, matched on at most the first
  // 24 characters of its description.
  for (const auto& [keys, what] : tui::helpRows(model.keys()))
    EXPECT_THAT(help, HasSubstr(what.substr(0, 24)));
  // The wheel does not reach under the help; "q" only closes it.
  const int at = model.scroll.at;
  model.update(term::MouseMsg{3, 3, term::MouseButton::WheelDown, term::MouseAction::Press});
  // With help open, "q" closes the help and does not quit.
  EXPECT_FALSE(quits(press(model, {"q"})));
  EXPECT_FALSE(model.showHelp);
  EXPECT_EQ(model.scroll.at, at);
}

TEST_F(LogView, QuitKeys) {
  // Both quit keys work even before anything has loaded.
  EXPECT_TRUE(quits(press(model, {"q"})));
  EXPECT_TRUE(quits(press(model, {"ctrl+c"})));
}

// ---- The load, against the stand-in ----

standin::Run storedRun(std::string id, std::string issue, std::string status, std::string createdAt,
                       std::string finishedAt, std::string errorCode) {
  // Agent "a1" and source "assignment" are fixed, so run lines differ only in status, times and
  // error code.
  standin::Run r;
  r.id = std::move(id);
  r.agentId = "a1";
  r.issueId = std::move(issue);
  r.status = std::move(status);
  r.invocationSource = "assignment";
  r.createdAt = std::move(createdAt);
  r.finishedAt = std::move(finishedAt);
  r.errorCode = std::move(errorCode);
  return r;
}

// A repository on the branch tsk-1 with one commit beyond main.
void makeRepository(const fs::path& dir) {
  base::RunOptions here{.dir = dir.string()};
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-c", "user.name=t", "-c", "user.email=t@t"});
    auto done = base::run(args, here);
    ASSERT_TRUE(done.has_value()) << base::join(args, " ") << ": " << done.error().message;
  };
  fs::create_directories(dir);
  git({"init", "-q", "-b", "main"});
  testsupport::writeFile(dir / "README.md", "shop\n");
  git({"add", "-A"});
  git({"commit", "-qm", "Start"});
  // The branch gets one commit that changes the tracked README, so its diff against main holds
  // "+with a cart" and its log holds "Add the cart".
  git({"checkout", "-qb", "tsk-1"});
  testsupport::writeFile(dir / "README.md", "shop\nwith a cart\n");
  git({"commit", "-qam", "Add the cart"});
}

class LogLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Same fixed colour depth as LogView, so styled output compares alike.
    term::setColorDepth(term::ColorDepth::Ansi16);
    ::setenv("ORVANE_BOARD_KEY", "demo-board-key", 1);

    standin::Company c;
    c.id = "c1";
    c.userId = "u1";
    c.projects.push_back({"p1", "Demo", "demo", "in_progress", "TSK", nullptr});
    auto t1 = titledTask("t1", "TSK-1", "in_progress");
    // The repository and t1's workspace exist only where git is installed; elsewhere t1 has no
    // workspace and the git-dependent tests skip.
    if (testsupport::installed("git")) {
      makeRepository(tmp / "wt");
      t1.currentExecutionWorkspace = {{"cwd", (tmp / "wt").string()},
                                      {"branchName", "tsk-1"},
                                      {"baseRef", "main"},
                                      {"strategyType", "git_worktree"}};
    }
    auto t2 = titledTask("t2", "TSK-2", "todo");
    auto t3 = titledTask("t3", "TSK-3", "in_review");
    // A workspace with an empty cwd counts as no worktree, giving the noWorktree sentence.
    t3.currentExecutionWorkspace = {{"cwd", ""}, {"branchName", "tsk-3"}, {"baseRef", "main"}};
    // Text that would move the terminal, in every field this screen shows.
    auto t4 = titledTask("t4", "TSK-4\x1b]0;x\x07", "todo\x1b[2J");
    // Control sequences in the identifier, status, title, a run's status and error code, and an
    // activity action cover every field the screen shows.
    t4.title = "\x1b]0;x\x07";
    c.tasks = {t1, t2, t3, t4};
    // r1 and r2 belong to t1, and r3 to t4. t2 and t3 have no runs.
    c.runs = {storedRun("r1", "t1", "succeeded", "2026-01-05T08:00:00.000Z",
                        "2026-01-05T08:30:00.000Z", ""),
              storedRun("r2", "t1", "running", "2026-01-05T09:00:00.000Z", "", ""),
              storedRun("r3", "t4", "failed\x1b]0;x\x07", "2026-01-05T09:00:00.000Z",
                        "2026-01-05T09:01:00.000Z", "boom\x07")};
    c.activity = {{"e1", "t1", "user", "created the task", "2026-01-05T07:00:00.000Z"},
                  {"e2", "t1", "agent", "commented", "2026-01-05T09:10:00.000Z"},
                  {"e3", "t4", "agent", "renamed \x1b]0;x\x07 it", "2026-01-05T09:10:00.000Z"}};
    stand = std::make_unique<testsupport::standinFixture>(std::move(c));
  }

  void TearDown() override {
    model.reset();
    stand.reset();
  }

  tui::logModel& open(const std::string& issue) {
    // Each call replaces the previous model with a fresh one for the given task.
    model = std::make_unique<tui::logModel>(stand->client, issue);
    // 100×60 leaves room for every line of these small companies, so no test here has to scroll.
    model->update(term::WindowSizeMsg{100, 60});
    return *model;
  }

  // The load's message, run now.
  logMsg loadNow(const tui::logModel& m) {
    // Runs the load's command now and returns its logMsg. If none comes back, the failed
    // expectation is recorded and an empty logMsg is returned.
    auto msgs = run(m.load());
    const auto* out = find<logMsg>(msgs);
    EXPECT_NE(out, nullptr);
    return out ? *out : logMsg{};
  }

  testsupport::tempFolder tmp{"log_test"};
  std::unique_ptr<testsupport::standinFixture> stand;
  std::unique_ptr<tui::logModel> model;
};

TEST_F(LogLoad, RunsActivityAndTheWorktreeTextArrive) {
  if (!testsupport::installed("git")) GTEST_SKIP() << "git is not installed";
  auto& m = open("t1");
  // init's commands are run and their messages handed to the model, so the fields below hold a
  // finished load.
  feedBack(m, m.init());
  EXPECT_FALSE(m.err);
  EXPECT_EQ(m.task.Identifier, "TSK-1");
  ASSERT_EQ(m.runs.size(), 2u);
  ASSERT_EQ(m.activity.size(), 2u);
  EXPECT_EQ(m.diffErr, "");

  auto shown = written(m.view());
  // Times as the control plane sent them.
  EXPECT_EQ(testsupport::lineWith(shown, "succeeded"),
            "  succeeded  assignment 2026-01-05T08:00:00.000Z → 2026-01-05T08:30:00.000Z");
  EXPECT_EQ(testsupport::lineWith(shown, "running"),
            "  running    assignment 2026-01-05T09:00:00.000Z");
  EXPECT_EQ(testsupport::lineWith(shown, "commented"),
            "  2026-01-05T09:10:00.000Z agent            commented");
  auto diff = std::vector<std::string>(
      shown.begin() + static_cast<long>(testsupport::lineIndex(shown, "diff and worktree")) + 1,
      shown.end());
  ASSERT_GE(diff.size(), 4u);
  EXPECT_EQ(diff[0], "worktree: " + (tmp / "wt").string());
  EXPECT_EQ(diff[1], "branch:   tsk-1   base: main");
  // lineIndex returns the list's size when no line matches, so "not equal to size" means the line
  // was found.
  EXPECT_NE(testsupport::lineIndex(diff, "Add the cart"), diff.size()) << m.diff;
  EXPECT_NE(testsupport::lineIndex(diff, "+with a cart"), diff.size()) << m.diff;
}

TEST_F(LogLoad, WhatFailsOrIsMissingLeavesItsPartEmpty) {
  struct loadCase {
    std::string name;
    std::string issue;
    std::vector<standin::Fault> faults;
    std::size_t runs, activity;
    std::string diffErr;  // "" for the worktree text of the repository
    bool needsGit;
  };
  const loadCase cases[] = {
      {"no runs or activity and no workspace", "t2", {}, 0, 0, std::string(noWorktree), false},
      {"a workspace without a folder", "t3", {}, 0, 0, std::string(noWorktree), false},
      {"runs refused",
       "t1",
       {{"/api/issues/t1/runs", standin::FaultKind::status500}},
       0,
       2,
       "",
       true},
      {"activity unreadable",
       "t1",
       {{"/api/issues/t1/activity", standin::FaultKind::wrongType}},
       2,
       0,
       "",
       true},
  };
  for (const auto& c : cases) {
    if (c.needsGit && !testsupport::installed("git")) continue;
    // Each case replaces the faults, and an empty list clears them. Case four relies on this: its
    // runs come back even though case three refused them.
    stand->server.setFaults(c.faults);
    auto got = loadNow(open(c.issue));
    // A refused or malformed runs or activity request leaves only its own part empty and sets no
    // error.
    EXPECT_FALSE(got.err) << c.name << ": " << got.err.value_or("");
    EXPECT_FALSE(got.task.ID.empty()) << c.name;
    EXPECT_EQ(got.runs.size(), c.runs) << c.name;
    EXPECT_EQ(got.activity.size(), c.activity) << c.name;
    EXPECT_EQ(got.diffErr, c.diffErr) << c.name;
    if (c.diffErr.empty()) {
      EXPECT_THAT(got.diff, HasSubstr("branch:   tsk-1")) << c.name;
    }
  }

  // The task itself refused: only the error comes back.
  stand->server.setFaults({{"/api/issues/t1", standin::FaultKind::status500}});
  auto failed = loadNow(open("t1"));
  ASSERT_TRUE(failed.err);
  EXPECT_THAT(*failed.err, HasSubstr("500"));
  // Once the task itself is refused, nothing else is gathered: diffErr stays empty rather than
  // holding the worktree sentence.
  EXPECT_TRUE(failed.task.ID.empty());
  EXPECT_TRUE(failed.runs.empty());
  EXPECT_TRUE(failed.activity.empty());
  EXPECT_EQ(failed.diffErr, "");
}

// The control plane's text is cleaned where the client reads it; the
// screen's own view must never carry a sequence that moves the terminal.
TEST_F(LogLoad, EscapesInTheTaskNeverReachTheView) {
  auto& m = open("t4");
  feedBack(m, m.init());
  ASSERT_FALSE(m.err) << *m.err;
  const std::string view = m.view();
  EXPECT_EQ(view.find("\x1b]"), std::string::npos) << view;
  EXPECT_EQ(view.find('\x07'), std::string::npos) << view;
  EXPECT_EQ(view.find("\x1b[2J"), std::string::npos) << view;
  auto shown = written(view);
  // The title shows the identifier and status with their sequences removed.
  EXPECT_EQ(shown[0], "TSK-4  todo  ·  log and diff");
  // Removing the sequence leaves the two spaces that surrounded it.
  EXPECT_NE(testsupport::lineIndex(shown, "renamed  it"), shown.size()) << view;
}

// One load at a time from the timer: a tick while one is out only re-arms
// the timer, an answer (good or failed) frees the next tick, and "r" always
// reads.
TEST_F(LogLoad, TheTimerStartsALoadOnlyWhenNoneIsOut) {
  auto& m = open("t2");
  // init starts a load and arms the timer together, so both messages come back from one run.
  const term::Cmd first = m.init();
  auto started = run(first);
  EXPECT_NE(find<logMsg>(started), nullptr);
  EXPECT_NE(find<term::TimerMsg>(started), nullptr);

  // The first load has not answered yet.
  auto whileOut = run(m.update(tui::tickMsg{}));
  EXPECT_EQ(find<logMsg>(whileOut), nullptr) << "no second load while one is out";
  EXPECT_NE(find<term::TimerMsg>(whileOut), nullptr) << "the timer is re-armed all the same";

  // "r" reads at once even so.
  auto asked = run(press(m, {"r"}));
  ASSERT_NE(find<logMsg>(asked), nullptr);

  // Both answers arrive; the next tick loads again.
  m.update(*find<logMsg>(started));
  m.update(*find<logMsg>(asked));
  // Once both answers are fed back, the next tick may load again.
  auto afterAnswer = run(m.update(tui::tickMsg{}));
  ASSERT_NE(find<logMsg>(afterAnswer), nullptr);
  EXPECT_NE(find<term::TimerMsg>(afterAnswer), nullptr);

  // A failed answer frees the gate too, so a refusing control plane is
  // asked once per tick.
  stand->server.setFaults({{"/api/issues/t2", standin::FaultKind::status500}});
  auto refused = run(m.update(tui::tickMsg{}));
  EXPECT_EQ(find<logMsg>(refused), nullptr) << "the previous tick's load is still out";
  // Handing over that answer opens the gate, so the next tick loads and meets the fault.
  m.update(*find<logMsg>(afterAnswer));
  refused = run(m.update(tui::tickMsg{}));
  ASSERT_NE(find<logMsg>(refused), nullptr);
  ASSERT_TRUE(find<logMsg>(refused)->err);
  m.update(*find<logMsg>(refused));
  EXPECT_THAT(written(m.view())[1], HasSubstr("error: ")) << m.view();
  // A failed answer opens the gate just like a good one, so each tick asks again.
  auto again = run(m.update(tui::tickMsg{}));
  EXPECT_NE(find<logMsg>(again), nullptr);
  EXPECT_NE(find<term::TimerMsg>(again), nullptr);
}

}  // namespace
