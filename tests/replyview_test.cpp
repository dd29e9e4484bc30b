// What the reply screen draws, read with escape sequences stripped unless the
// colour is the point.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "term/style.hpp"
#include "term/width.hpp"
#include "tests/support/view.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/screens/reply.hpp"
#include "tui/tasks/description.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::lineIndex;
using testsupport::lineWith;
using testsupport::rawLineWith;
using testsupport::screenLines;

// The colour sequence that starts text painted in `hex`, bold when asked.
std::string colourOf(const std::string& hex, bool bold = false) {
  // Renders one marker character in the colour and keeps only the bytes before it, which is the
  // opening escape sequence; tests then look for that sequence directly in front of the text it
  // should paint, in raw view output.
  std::string painted = tui::fg(hex, bold).render("X");
  return painted.substr(0, painted.find('X'));
}

// Builds a thread comment from its author type, body and creation time, the three fields the
// thread panel reads in these tests.
orvane::Comment comment(std::string type, std::string body, std::string at) {
  orvane::Comment c;
  c.AuthorType = std::move(type);
  c.Body = std::move(body);
  c.CreatedAt = std::move(at);
  return c;
}

// Each test starts from a model for task t171 sized to 80 × 24, with a fixed task, one known agent
// and the read time set to now; tests change fields on reply directly and then redraw.
class ReplyView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client is never asked anything here; it still points at the
    // loopback address only.
    reply = std::make_unique<tui::replyModel>(orvane::Client("http://127.0.0.1:9", "c1", "token"),
                                              "/nowhere", "t171");
    // Filled in by hand so the header and task panel have fixed text: status "in_progress" draws
    // as "▶ running", and assignee a1 resolves through names to "Builder".
    reply->task.ID = "t171";
    reply->task.Identifier = "TSK-171";
    reply->task.Title = "Show the basket total";
    reply->task.Status = "in_progress";
    reply->task.AssigneeAgent = "a1";
    reply->names = {{"a1", "Builder"}};
    // The header ends in "read " plus this time, which LayoutAt80By24And160By50 rebuilds with
    // base::clockTime.
    reply->readAt = std::chrono::system_clock::now();
    // With this false the footer carries the "needs TUIOS or tmux: R" hint that the footer
    // expectations below include.
    tui::insidePaneManager = false;
    // 80 × 24 is the smallest window the screen draws its frame in; SizeGuard shows that one
    // column or one row less gives the size message instead.
    resize(80, 24);
  }
  // Sizes reach the model only as a WindowSizeMsg through update, the same path a terminal resize
  // takes.
  void resize(int w, int h) { reply->update(term::WindowSizeMsg{w, h}); }
  std::vector<std::string> lines() { return screenLines(*reply); }

  // The body of the panel whose top line holds `title`, without its frame.
  std::vector<std::string> panelBody(std::string_view title) {
    auto all = lines();
    std::vector<std::string> out;
    // Starts on the row after the titled top border and stops at the first row holding a bottom
    // corner; when no row holds the title, lineIndex gives all.size(), so the loop starts past the
    // end and the result is empty.
    for (std::size_t i = lineIndex(all, title) + 1;
         i < all.size() && all[i].find("╰") == std::string::npos; ++i) {
      // "│ " … "│": three bytes a side for the border, one blank before.
      std::string inner = all[i].substr(4, all[i].size() - 7);
      // Trailing padding is dropped so expectations need no blanks at the end; leading blanks
      // stay, which is why task lines start with one space and thread body lines with two.
      out.push_back(std::string(base::trimRight(inner, " ")));
    }
    return out;
  }

  testsupport::fixedLook look;
  // Held by pointer so a test such as NoTaskChosenYet can replace the whole model.
  std::unique_ptr<tui::replyModel> reply;
};

// The frame needs 80 columns and 24 rows; below either, rows 0 and 1 state the needed and the
// actual size, and at 80 × 24 the normal header returns.
TEST_F(ReplyView, SizeGuard) {
  resize(79, 30);
  EXPECT_THAT(lines()[0], StartsWith("This workspace needs 80 × 24."));
  EXPECT_THAT(lines()[1], HasSubstr("This panel is 79 × 30."));
  resize(80, 23);
  EXPECT_THAT(lines()[1], HasSubstr("This panel is 80 × 23."));
  resize(80, 24);
  EXPECT_THAT(lines()[0], StartsWith("Conversation"));
  // A zero width makes view return the bare placeholder text rather than any frame.
  reply->width = 0;
  EXPECT_EQ(reply->view(), "reading…");
}

TEST_F(ReplyView, NoTaskChosenYet) {
  // With an empty task ID the header ends in "reading…" where the read time would go, and the task
  // panel shows its own placeholder between two blank rows.
  reply = std::make_unique<tui::replyModel>(orvane::Client("http://127.0.0.1:9", "c1", "token"),
                                            "/nowhere", "");
  resize(80, 24);
  // The same error text shows twice: as the thread panel's first row and, prefixed with "error: ",
  // as the footer.
  reply->err = "no task chosen: pick one on the Board, then press Enter";
  auto all = lines();
  EXPECT_THAT(all[0], StartsWith("Conversation  ·  "));
  EXPECT_THAT(all[0], EndsWith("   reading…"));
  EXPECT_EQ(panelBody(" the task "), (std::vector<std::string>{"", "no task chosen yet", ""}));
  EXPECT_THAT(lineWith(all, " thread · "), HasSubstr(" thread · 0 messages "));
  EXPECT_EQ(panelBody(" thread · ").front(),
            "no task chosen: pick one on the Board, then press Enter");
  EXPECT_EQ(all.back(), "error: no task chosen: pick one on the Board, then press Enter");
}

// The whole frame at both sizes: every row, the panels where the heights put
// them, the composer's height from the window's.
TEST_F(ReplyView, LayoutAt80By24And160By50) {
  // threadTop and composerTop are the row indices of those panels' top borders; row 1 is the task
  // panel's in both sizes.
  struct sizeCase {
    int w, h;
    int threadTop, composerTop;
    std::string title;  // as the header shows it
  };
  const sizeCase cases[] = {
      // C = 6, thread 24 − 6 − 7 = 11; the title is cut to 80 − 60 columns.
      {80, 24, 6, 17, "TSK-171  Show the basket tot…"},
      // C = 9, thread 50 − 9 − 7 = 34.
      {160, 50, 6, 40, "TSK-171  Show the basket total"},
  };
  for (const auto& c : cases) {
    resize(c.w, c.h);
    auto all = lines();
    // The view has exactly one string per window row, no more and no fewer.
    ASSERT_EQ(static_cast<int>(all.size()), c.h) << c.w;
    // The spaces fill the header between the title and the read time: at 80 columns that is 80 −
    // 17 − 29 − 13 − 1 = 20 of them, 17 being the width of "Conversation  ·  " and 29 that of the
    // cut title.
    EXPECT_EQ(
        all[0],
        "Conversation  ·  " + c.title +
            std::string(static_cast<std::size_t>(c.w - 17 - term::printedWidth(c.title) - 13 - 1),
                        ' ') +
            "read " + base::clockTime(reply->readAt))
        << c.w;
    EXPECT_THAT(all[1], StartsWith("╭─ the task ─")) << c.w;
    // The thread has the keys when the screen opens, so only its frame carries the focus mark.
    EXPECT_THAT(all[c.threadTop], StartsWith("╭─ thread · 0 messages ─")) << c.w;
    EXPECT_THAT(all[c.threadTop], HasSubstr("·focus·")) << c.w;
    EXPECT_THAT(all[c.composerTop], StartsWith("╭─ reply · leaves the status alone ─")) << c.w;
    EXPECT_THAT(all[c.composerTop], Not(HasSubstr("·focus·"))) << c.w;
    // The composer's bottom border sits on the row just above the footer, so nothing lies between
    // the panels and the last row.
    EXPECT_THAT(all[c.h - 2], StartsWith("╰")) << c.w;
    // Rows 1 to h − 2, every framed row, are exactly as wide as the window; the header and footer
    // rows are left out of this check.
    for (int i = 1; i < c.h - 1; ++i) {
      EXPECT_EQ(term::printedWidth(all[static_cast<std::size_t>(i)]), c.w) << c.w << " row " << i;
    }
    // At 80 columns the note leaves no room for the last hint.
    EXPECT_EQ(all[c.h - 1], c.w == 80 ? "enter reply, s status, ↑↓ scroll, needs TUIOS or tmux: R  "
                                        "? keys  q quit"
                                      : "enter reply, s status, ↑↓ scroll, r refresh, needs TUIOS "
                                        "or tmux: R  ? keys  q quit")
        << c.w;
    auto thread = panelBody(" thread · ");
    // Row 0 of an empty thread is blank and row 1 holds the placeholder.
    ASSERT_GE(thread.size(), 2u);
    EXPECT_EQ(thread[1], "nothing said on this task yet");
    // The body is the gap between the two top borders less the two frame rows: at 80 × 24, 17 − 6
    // − 2 = 9 rows.
    EXPECT_EQ(static_cast<int>(thread.size()), c.composerTop - c.threadTop - 2) << c.w;
  }
}

// Status words map to a mark and a word: "in_progress" to "▶ running", "cancelled" to "✕ gone".
TEST_F(ReplyView, TheTaskPanelAndItsDoneWhenLine) {
  EXPECT_EQ(panelBody(" the task "),
            (std::vector<std::string>{"", " TSK-171  ▶ running  assigned to Builder",
                                      " Show the basket total"}));
  // An assignee not among the agents, or none, reads "nobody yet".
  reply->task.AssigneeAgent = "ghost";
  reply->task.Status = "cancelled";
  EXPECT_EQ(panelBody(" the task ")[1], " TSK-171  ✕ gone  assigned to nobody yet");
  reply->task.AssigneeAgent.clear();
  EXPECT_EQ(panelBody(" the task ")[1], " TSK-171  ✕ gone  assigned to nobody yet");

  // With a check command the task panel grows by a row for it and the
  // thread panel gives that row up; the composer and footer stay put.
  struct heightCase {
    std::string description;
    std::string doneWhen;  // "" when no such line
    int threadTop, composerTop;
  };
  // A plain description gives no done-when row; one built with buildDescription does, as the task
  // panel's fourth body row, and the thread's top moves down from 6 to 7.
  const heightCase cases[] = {
      {"Just do it.", "", 6, 17},
      {tui::buildDescription("Do it.", "make test", ""), " done when make test", 7, 17},
      // The command alone: the blocker paragraph is no part of it.
      {tui::buildDescription("Do it.", "make test", "TSK-4"), " done when make test", 7, 17},
  };
  for (const auto& c : cases) {
    // Only the description changes between cases; each reading redraws from it.
    reply->task.Description = c.description;
    auto all = lines();
    ASSERT_EQ(all.size(), 24u);
    EXPECT_THAT(all[static_cast<std::size_t>(c.threadTop)], StartsWith("╭─ thread · "))
        << c.description;
    EXPECT_THAT(all[static_cast<std::size_t>(c.composerTop)], StartsWith("╭─ reply · "))
        << c.description;
    auto body = panelBody(" the task ");
    if (c.doneWhen.empty()) {
      EXPECT_EQ(body.size(), 3u) << c.description;
    } else {
      ASSERT_EQ(body.size(), 4u) << c.description;
      EXPECT_EQ(body[3], c.doneWhen);
    }
  }
  // After the last case the thread panel spans rows 7 to 16, ten rows whose body without its frame
  // is 10 − 2 = 8 rows.
  EXPECT_EQ(reply->threadVisible(), 8);

  // Colour output is switched to 24-bit here so the raw view carries sequences of the kind
  // colourOf produces from the theme's hex values.
  term::setColorDepth(term::ColorDepth::TrueColor);
  // Only the command is painted in the Info colour, with the reset right after it, so the words
  // "done when" keep the panel's colour.
  EXPECT_THAT(rawLineWith(reply->view(), "done when"),
              HasSubstr(colourOf(tui::active.Info) + "make test\x1b[0m"));
}

// The author type picks the label: "user" reads "you", "agent" and "system" read as themselves, an
// empty type reads "person"; the time is the HH:MM of the timestamp, with or without fractions and
// offset, and an unreadable time leaves the label alone.
TEST_F(ReplyView, AuthorsTimesAndBodies) {
  reply->thread = {
      comment("user", "Can you check the totals?", "2026-01-05T10:01:00Z"),
      comment("agent", "Done.\nThe totals now include tax.", "2026-01-05T11:30:45.5+00:00"),
      comment("system", "status changed", "not a time"),
      comment("", "from the web", "2026-01-05T23:59:00Z"),
  };
  // At 160 × 50 the thread body has 34 rows, enough for all 13 expected lines.
  resize(160, 50);
  auto body = panelBody(" thread · ");
  // Each comment is a label row, its body indented by two with one row per body line, then a blank
  // row.
  std::vector<std::string> expected = {
      "you  10:01",
      "  Can you check the totals?",
      "",
      "agent  11:30",
      "  Done.",
      "  The totals now include tax.",
      "",
      "system",
      "  status changed",
      "",
      "person  23:59",
      "  from the web",
      "",
  };
  // The panel pads below the last comment with empty rows; cutting to the expected length compares
  // only the thread's own lines.
  body.resize(expected.size());
  EXPECT_EQ(body, expected);
  EXPECT_THAT(lineWith(lines(), " thread · "), HasSubstr(" thread · 4 messages "));

  term::setColorDepth(term::ColorDepth::TrueColor);
  const std::string view = reply->view();
  struct colourCase {
    const char* label;
    std::string colour;
  };
  const colourCase colours[] = {{"you  10:01", tui::active.Info},
                                {"agent  11:30", tui::active.Mauve},
                                {"system", tui::active.Muted},
                                {"person  23:59", tui::active.Accent}};
  for (const auto& c : colours) {
    // The label's first word, or all of it when there is no space, as with "system".
    std::string label = std::string(c.label).substr(0, std::string(c.label).find(' '));
    // The label starts with its author's colour in bold; the time after it is not checked here.
    EXPECT_THAT(rawLineWith(view, c.label), HasSubstr(colourOf(c.colour, true) + label)) << c.label;
  }
  // Body text is painted in the theme's Text colour, not bold.
  EXPECT_THAT(rawLineWith(view, "include tax"),
              HasSubstr(colourOf(tui::active.Text) + "The totals now include tax."));
}

TEST_F(ReplyView, ABodyWrapsToThePanel) {
  std::string words;
  // Thirty words "word00 " to "word29 ", seven characters each counting the trailing space.
  for (int i = 0; i < 30; ++i) words += fmt::format("word{:02d} ", i);
  reply->thread = {comment("agent", words, "2026-01-05T10:00:00Z")};
  auto body = panelBody(" thread · ");
  // Wrapped at 80 − 4 − 2 = 74 characters, each piece indented by two.
  ASSERT_GE(body.size(), 5u);
  // Ten words take 10 × 6 + 9 = 69 characters; an eleventh would need 76, past the 74 available,
  // so each row holds ten.
  EXPECT_EQ(body[1], "  word00 word01 word02 word03 word04 word05 word06 word07 word08 word09");
  EXPECT_EQ(body[2], "  word10 word11 word12 word13 word14 word15 word16 word17 word18 word19");
  EXPECT_EQ(body[3], "  word20 word21 word22 word23 word24 word25 word26 word27 word28 word29");
  // The row after the last wrapped piece is the blank that closes every comment.
  EXPECT_EQ(body[4], "");
}

TEST_F(ReplyView, AThreadTallerThanItsPanel) {
  // Twelve comments of three lines each: label, body, blank.
  for (int i = 1; i <= 12; ++i) {
    reply->thread.push_back(comment("agent", fmt::format("message {}", i), "2026-01-05T10:00:00Z"));
  }
  // 36 lines in 9: the end shows the last three comments.
  reply->scroll.end();
  auto body = panelBody(" thread · ");
  ASSERT_EQ(body.size(), 9u);
  EXPECT_EQ(body[0], "agent  10:00");
  EXPECT_EQ(body[1], "  message 10");
  EXPECT_EQ(body[7], "  message 12");
  EXPECT_EQ(reply->scroll.at, 27) << "the drawing holds the offset to the last full one";

  // A failed read shows its message instead; the thread comes back where
  // it was.
  reply->err = "cannot reach Orvane";
  EXPECT_EQ(panelBody(" thread · ")[0], "cannot reach Orvane");
  reply->err.reset();
  EXPECT_EQ(panelBody(" thread · ")[7], "  message 12");

  reply->scroll.at = 0;
  body = panelBody(" thread · ");
  EXPECT_EQ(body[1], "  message 1");
  EXPECT_EQ(body[8], "");
}

// The composer body is 4 rows at 80 × 24; the cases differ only in the box text.
TEST_F(ReplyView, TheComposer) {
  struct composerCase {
    const char* what;
    std::string box;
    std::vector<std::string> shown;
  };
  // An empty box shows a hint with no cursor; otherwise the cursor "▌" follows the last character
  // of the last shown line.
  const composerCase cases[] = {
      {"empty", "", {"write a reply, then press enter"}},
      {"one line", "hello", {"hello▌"}},
      // The box keeps both spaces; the drawing collapses them.
      {"a tab's two spaces", "a  b", {"a b▌"}},
      {"an empty last line", "first\n", {"first", "▌"}},
      // Six lines in a body of four: the last four, the cursor on the last.
      {"taller than the box",
       "one\ntwo\nthree\nfour\nfive\nsix",
       {"three", "four", "five", "six▌"}},
      // A word wider than the box is cut so the cursor stays in sight.
      {"a long word", std::string(100, 'x'), {std::string(76, 'x'), std::string(24, 'x') + "▌"}},
  };
  // The 100-character word fills 76 columns of one row and puts the other 24, with the cursor, on
  // the next.
  for (const auto& c : cases) {
    reply->box = c.box;
    auto body = panelBody(" reply · ");
    ASSERT_EQ(body.size(), 4u) << c.what;
    // Rows after those a case expects are dropped, so a one-line case need not spell out the blank
    // rows under it.
    body.erase(body.begin() + static_cast<long>(c.shown.size()), body.end());
    EXPECT_EQ(body, c.shown) << c.what;
  }

  // Focus follows the keys: the composer's frame while it has them.
  reply->inBox = true;
  auto all = lines();
  EXPECT_THAT(lineWith(all, " reply · "), HasSubstr("·focus·"));
  EXPECT_THAT(lineWith(all, " thread · "), Not(HasSubstr("·focus·")));

  term::setColorDepth(term::ColorDepth::TrueColor);
  reply->box = "hello";
  // With true colour on, the cursor is painted in the Accent colour.
  EXPECT_THAT(rawLineWith(reply->view(), "hello"), HasSubstr(colourOf(tui::active.Accent) + "▌"));
}

TEST_F(ReplyView, TheFooterSaysOneThingInOrder) {
  struct footerCase {
    const char* what;
    std::optional<std::string> err;
    bool sending;
    std::string notice;
    bool inBox;
    std::string shown;
  };
  // The footer shows the first that applies: an error, then sending, then a notice, then the
  // composer's keys while inBox, then the screen's keys; each case also sets the later conditions,
  // to show the earlier one wins.
  const footerCase cases[] = {
      {"an error first", "task TSK-171: not found", true, "sent", true,
       "error: task TSK-171: not found"},
      {"then sending", std::nullopt, true, "sent", true, "sending…"},
      {"then a notice", std::nullopt, false, "nothing to send yet", true, "nothing to send yet"},
      {"then the composer's keys", std::nullopt, false, "", true,
       "enter send, alt+enter newline  esc close"},
      {"else the screen's keys", std::nullopt, false, "", false,
       "enter reply, s status, ↑↓ scroll, needs TUIOS or tmux: R  ? keys  q quit"},
      {"a long error is cut to the width", std::string(100, 'e'), false, "", false,
       "error: " + std::string(72, 'e') + "…"},
  };
  // The cut error is "error: " (7) + 72 + "…" (1) = 80 columns, the window's width.
  for (const auto& c : cases) {
    reply->err = c.err;
    reply->sending = c.sending;
    reply->notice = c.notice;
    reply->inBox = c.inBox;
    EXPECT_EQ(lines().back(), c.shown) << c.what;
  }

  term::setColorDepth(term::ColorDepth::TrueColor);
  reply->err = "refused";
  // footerLine gives the footer with its colour codes: an error in the Error colour, the "sent"
  // notice in the Success colour.
  EXPECT_THAT(reply->footerLine(), StartsWith(colourOf(tui::active.Error) + "error: refused"));
  reply->err.reset();
  reply->sending = false;
  reply->notice = "sent";
  EXPECT_THAT(reply->footerLine(), StartsWith(colourOf(tui::active.Success) + "sent"));
}

TEST_F(ReplyView, KeyHelp) {
  // showHelp makes the whole screen a key list instead of the panels.
  reply->showHelp = true;
  auto all = lines();
  EXPECT_THAT(lineWith(all, "keys of the conversation"), HasSubstr("keys of the conversation"));
  for (const char* row :
       {"write a reply", "a new line inside the box", "choose the status to send with it",
        "read the thread", "read the task and its thread again", "rebuild the program", "leave",
        "this list"}) {
    // Each row of the list is found by its description.
    EXPECT_NE(lineIndex(all, row), all.size()) << row;
  }
  EXPECT_EQ(lineIndex(all, "thread · "), all.size()) << "the help replaces the screen";

  // In a window tall enough for all of it, every row of both tables.
  resize(160, 60);
  all = lines();
  EXPECT_NE(lineIndex(all, "while writing in the box"), all.size());
  // keys() and composerKeys() are the two tables the list is drawn from; helpRows turns each into
  // key-and-description pairs.
  for (const tui::keyTable& table : {reply->keys(), reply->composerKeys()}) {
    for (const auto& [keys, what] : tui::helpRows(table)) {
      // Only a 24-byte prefix of each description is looked for, so a row whose end is cut still
      // counts as shown.
      EXPECT_NE(lineIndex(all, what.substr(0, 24)), all.size()) << what;
    }
  }
}

// The thread scrolls by the list keys and by the wheel over it, not over
// the task panel or the composer.
TEST_F(ReplyView, TheThreadScrollsByKeysAndTheWheel) {
  // Twenty comments give a thread of 60 lines, far taller than its 9 body rows at 80 × 24.
  for (int i = 0; i < 20; ++i)
    reply->thread.push_back(comment("agent", fmt::format("line {}", i), "2026-01-05T10:00:00Z"));
  // One drawing comes before threadEnd, threadVisible and taskPanelHeight are asked, as in the
  // test above where the drawing sets the scroll offset.
  lines();
  const int end = reply->threadEnd();
  // More than ten rows past the top leaves room for page and wheel moves that land short of the
  // end.
  ASSERT_GT(end, 10);
  struct Step {
    term::Msg msg;
    int at;
  };
  // A press of a wheel button at column 10 of row y, the form in which wheel turns arrive.
  auto wheel = [](int y, term::MouseButton b) {
    return term::Msg{term::MouseMsg{10, y, b, term::MouseAction::Press}};
  };
  // The header row, the task panel and the thread's top border come first, so this row is the
  // first inside the thread panel.
  const int threadY = 1 + reply->taskPanelHeight() + 1;
  // Steps run in order and each is checked against scroll.at after it: pgdown moves a page less
  // one row, a wheel turn three rows, turns over rows 2 and 23, outside the thread panel, move
  // nothing, and an unbound "x" moves nothing.
  const Step steps[] = {
      {term::KeyMsg{"end"}, end},
      {term::KeyMsg{"home"}, 0},
      {term::KeyMsg{"pgdown"}, reply->threadVisible() - 1},
      {term::KeyMsg{"g"}, 0},
      {wheel(threadY, term::MouseButton::WheelDown), 3},
      {wheel(2, term::MouseButton::WheelDown), 3},
      {wheel(23, term::MouseButton::WheelDown), 3},
      {wheel(threadY, term::MouseButton::WheelUp), 0},
      {term::KeyMsg{"G"}, end},
      {term::KeyMsg{"x"}, end},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    reply->update(steps[i].msg);
    EXPECT_EQ(reply->scroll.at, steps[i].at) << "step " << i;
  }
}

}  // namespace
