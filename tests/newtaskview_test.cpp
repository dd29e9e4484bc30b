// What the new task form draws, read with escape sequences stripped unless
// the colour is the point.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.hpp"
#include "term/width.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/view.hpp"
#include "tui/base/text.hpp"
#include "tui/screens/newtask.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::key;
using testsupport::lineIndex;
using testsupport::plain;
using testsupport::press;
using testsupport::screenLines;

// The colour sequence that starts text painted in `hex`, bold when asked.
std::string colourOf(const std::string& hex, bool bold = false) {
  // Rendering a one-letter sample and keeping everything before the letter yields only the opening
  // sequence, which the tests then look for right in front of a label. Without colour output that
  // prefix would be empty and every check built on it would pass trivially, which is why each
  // colour check first sets the depth to true colour.
  std::string painted = tui::fg(hex, bold).render("X");
  return painted.substr(0, painted.find('X'));
}

// The drawn line (with its colours) whose plain text holds `piece`.
std::string rawLineWith(const std::vector<std::string>& lines, std::string_view piece) {
  // The match is made on the stripped text, so an escape sequence inside `piece` cannot hide it.
  // The first matching line wins.
  for (const auto& line : lines) {
    if (term::stripEscapes(line).find(piece) != std::string::npos) return line;
  }
  // No line holds the piece: the empty result then fails any HasSubstr check on real text.
  return {};
}

// Each line goes through `plain`, so a whole form can be compared with literal text.
std::vector<std::string> plainLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(plain(line));
  return out;
}

// `n` code points of `s` from code point `from`.
std::string columns(const std::string& s, std::size_t from, std::size_t n) {
  // Slicing by code point rather than by byte keeps box-drawing characters and "·", several bytes
  // each in UTF-8, whole. Each code point is taken as one column, which holds for the characters
  // these tests slice. A start past the end gives an empty string.
  std::u32string cps = base::codePoints(s);
  std::string out;
  for (std::size_t i = from; i < cps.size() && i < from + n; ++i) base::appendUtf8(out, cps[i]);
  return out;
}

// Each test gets a fresh form for the project "Demo shop", already sized to 120 × 40, which is the
// wide layout.
class NewTaskView : public ::testing::Test {
 protected:
  void SetUp() override {
    orvane::Project project;
    project.ID = "p1";
    project.Name = "Demo shop";
    // The client is never asked anything here; it still points at the
    // loopback address only.
    form = tui::newTaskForm(orvane::Client("http://127.0.0.1:9", "c1", "token"), project, "a1");
    // Until a size arrives the view shows only "reading…", as the first test checks, so every test
    // starts from a drawn size.
    resize(120, 40);
  }

  // The size reaches the form through `update`, the same path a terminal resize takes.
  void resize(int w, int h) { form->update(term::WindowSizeMsg{w, h}); }
  std::vector<std::string> lines() { return screenLines(*form); }
  // Fills the body, command and blocker, leaving focus where it was.
  void describe(const std::string& body, const std::string& command, const std::string& blocker) {
    // Setting the values directly bypasses key handling, so focus, tab and scroll stay where they
    // were.
    form->inputs[tui::bodyField].setValue(body);
    form->inputs[tui::commandField].setValue(command);
    form->inputs[tui::blockerField].setValue(blocker);
  }

  testsupport::fixedLook look;
  std::unique_ptr<tui::newTaskModel> form;
};

// A width of zero stands for "no size received yet".
TEST_F(NewTaskView, TheSizeGuardComesFirst) {
  form->width = 0;
  EXPECT_EQ(form->view(), "reading…");
  struct guardCase {
    int w, h;
  };
  // Three windows that are too small: one too narrow, one too short, and one that is both.
  for (auto [w, h] : {guardCase{79, 30}, guardCase{80, 23}, guardCase{40, 10}}) {
    resize(w, h);
    auto all = lines();
    // Even the warning fills exactly `h` lines, and each line is exactly `w` columns wide.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(h)) << w << "x" << h;
    EXPECT_THAT(all[0], StartsWith("This workspace needs 80 × 24."));
    EXPECT_THAT(all[1], StartsWith(fmt::format("This panel is {} × {}.", w, h)));
    for (const auto& line : all) EXPECT_EQ(term::printedWidth(line), w) << w << "x" << h;
  }
  // 80 × 24 is the smallest size that draws the workspace instead of the warning.
  resize(80, 24);
  EXPECT_THAT(lines()[0], StartsWith("Author  ·  new task in Demo shop"));
}

TEST_F(NewTaskView, TheWideLayoutShowsFormGuidanceAndPreviewSideBySide) {
  struct wideCase {
    int w, h, left;
  };
  // `left` is the column where the right-hand panels begin less one. At 120 wide the form's corner
  // "╮" sits in column 68, column 69 is blank, and the guidance border starts at column 70.
  for (auto c : {wideCase{120, 40, 69}, wideCase{160, 50, 92}, wideCase{200, 30, 116},
                 wideCase{130, 41, 75}}) {
    resize(c.w, c.h);
    auto all = lines();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(c.h)) << c.w;
    // The panels fill the window between the header and the hints.
    for (std::size_t i = 1; i + 1 < all.size(); ++i)
      EXPECT_EQ(term::printedWidth(all[i]), c.w) << c.w << ": " << all[i];
    EXPECT_EQ(all[0], "Author  ·  new task in Demo shop");
    EXPECT_EQ(all.back(),
              "tab field, enter next/create, pgup/pgdn guidance, esc cancel  f1 keys  ctrl+c quit");

    const auto L = static_cast<std::size_t>(c.left);
    // Row 0 is the header and row h-1 the hints, so B is the last panel row. At 40 rows that is
    // row 38.
    const int B = c.h - 2;
    // The form on the left, focused and without tabs.
    EXPECT_THAT(all[1], StartsWith("╭─ new task ─"));
    EXPECT_EQ(columns(all[1], L - 9, 9), "·focus· ╮");
    EXPECT_EQ(columns(all[static_cast<std::size_t>(B)], 0, 1), "╰");
    // Row 1 is the top border and row 2 the form's leading blank line, so the title label is on
    // row 3, after the border and one pad column.
    EXPECT_EQ(columns(all[3], 0, 22), "│  ▸ Title (required) ");
    // One space, then the guidance over the top half and the preview below.
    EXPECT_EQ(columns(all[1], L, 1), " ");
    EXPECT_THAT(columns(all[1], L + 1, 200), StartsWith("╭─ what a task needs ─"));
    EXPECT_THAT(columns(all[1], L + 1, 200), Not(HasSubstr("focus")));
    // L+1 is the border and L+2 the pad. Row 2 holds the guidance's blank first line, and row 3
    // its first heading.
    EXPECT_THAT(columns(all[3], L + 3, 200), StartsWith("THE FIVE FIELDS─"));
    // The guidance takes rows 1 to B/2, which at 40 rows is row 19, and the preview starts on the
    // next row.
    EXPECT_EQ(columns(all[static_cast<std::size_t>(B / 2)], L + 1, 1), "╰");
    const auto previewTop = static_cast<std::size_t>(1 + B / 2);
    EXPECT_THAT(columns(all[previewTop], L + 1, 200), StartsWith("╭─ what will be sent ─"));
    EXPECT_THAT(columns(all[previewTop + 2], L + 3, 200), StartsWith(" the task's description"));
    // Both the trailing padding and the right border are trimmed, leaving only the text.
    EXPECT_EQ(base::trimRight(columns(all[previewTop + 4], L + 3, 200), " │"),
              " nothing written yet");
    EXPECT_EQ(columns(all[static_cast<std::size_t>(B)], L + 1, 1), "╰");
  }

  // The hidden tab changes nothing drawn.
  resize(120, 40);
  // In the wide layout all three panels are already shown, so ctrl+n may change the tab but
  // nothing drawn.
  const std::string before = form->view();
  press(*form, {"ctrl+n"});
  EXPECT_EQ(form->view(), before);
}

TEST_F(NewTaskView, TheNarrowLayoutShowsOneTabAtATime) {
  // All three widths are under 120, the smallest wide case above, so they take the tabbed layout.
  for (int w : {80, 100, 119}) {
    resize(w, 30);
    // The tab is set back to the form because the fixture keeps one form across the loop, and the
    // previous width left it on the preview.
    form->tab = tui::formTab;
    auto all = lines();
    ASSERT_EQ(all.size(), 30u);
    for (std::size_t i = 1; i + 1 < all.size(); ++i)
      EXPECT_EQ(term::printedWidth(all[i]), w) << w << ": " << all[i];
    EXPECT_THAT(all[1], StartsWith("╭─ new task   form   guidance   preview ─"));
    EXPECT_THAT(all[1], HasSubstr("·focus· ╮"));
    // "╰" is three bytes in UTF-8, so a three-byte prefix is exactly the corner. Row 28 is the
    // last panel row at 30 rows.
    EXPECT_EQ(all[28].substr(0, 3), "╰");
    EXPECT_THAT(all[3], StartsWith("│  ▸ Title (required)"));
    // lineIndex returns the line count when nothing matches.
    EXPECT_EQ(lineIndex(all, "THE FIVE FIELDS"), all.size()) << "no guidance beside the form";

    // Each tab's lines, as built for the panel's text width.
    const std::pair<int, std::vector<std::string>> tabs[] = {
        {tui::guidanceTab, form->guidanceLines(w - 3)},
        {tui::previewTab, form->previewLines(w - 3)}};
    for (const auto& [tab, built] : tabs) {
      // ctrl+n moves from the form to the guidance, then from the guidance to the preview,
      // matching the order of `tabs`.
      press(*form, {"ctrl+n"});
      ASSERT_EQ(form->tab, tab);
      all = lines();
      // 26 body lines: 30 less the header, the hints and the two borders.
      for (std::size_t i = 0; i < 26 && i < built.size(); ++i) {
        // A line wider than the panel is cut as every panel cuts it.
        EXPECT_EQ(base::trimRight(columns(all[i + 2], 2, static_cast<std::size_t>(w - 3)), " "),
                  base::trimRight(plain(tui::fit(built[i], w - 3)), " "))
            << w << " tab " << tab << " line " << i;
      }
      EXPECT_EQ(lineIndex(all, "Title (required)"), all.size()) << "no form under " << tab;
    }
    // The loop ends on the preview tab, which still shows an empty description.
    EXPECT_NE(lineIndex(all, " nothing written yet"), all.size());
  }
  // esc brings the form back without leaving.
  EXPECT_FALSE(testsupport::quits(form->update(key("esc"))));
  EXPECT_THAT(lines()[3], StartsWith("│  ▸ Title (required)"));
}

TEST_F(NewTaskView, FormLinesShowTheFocusedFieldsLabelAndHint) {
  // The form holds one blank line, then per field a label, a value line, a hint only under the
  // focused field, and a blank line. The last entry is the status line, blank when there is
  // nothing to report.
  const std::vector<std::string> fresh{"",
                                       " ▸ Title (required)",
                                       "    ",  // the cursor on an empty field
                                       "   one line, the thing to be done",
                                       "",
                                       "   What it must do",
                                       "   ",
                                       "",
                                       "   Must finish first",
                                       "   ",
                                       "",
                                       "   A command that proves it (optional)",
                                       "   ",
                                       "",
                                       "   Assign to an agent",
                                       "   ",
                                       ""};
  EXPECT_EQ(plainLines(form->formLines()), fresh);

  // Two tabs move focus from the title to the third field, "Must finish first". The text key then
  // types into that field.
  press(*form, {"tab", "tab"});
  form->update(term::KeyMsg{"TSK-1", term::KeyKind::Text});
  // The title is set directly, to show an unfocused value drawn plainly, with no cursor column.
  form->inputs[tui::titleField].setValue("Add a changelog");
  auto got = plainLines(form->formLines());
  std::vector<std::string> want = fresh;
  want[1] = "   Title (required)";
  want[2] = "   Add a changelog";
  // The title loses its hint when it loses focus, so every later index moves up by one. The
  // blocker label was fresh[8] and is now want[7], and its value is want[8]. Its hint is inserted
  // at 9, followed by the trailing space the cursor takes.
  want.erase(want.begin() + 3);  // the title's hint goes with its focus
  want[7] = " ▸ Must finish first";
  want[8] = "   TSK-1 ";
  want.insert(want.begin() + 9, "   identifier of a task that must finish first, or empty");
  EXPECT_EQ(got, want);

  // Each field's hint under it while it has focus, and under no other.
  for (int i = 0; i < 5; ++i) {
    while (form->focus != i) press(*form, {"tab"});
    auto drawn = plainLines(form->formLines());
    for (int j = 0; j < 5; ++j) {
      // fieldHints is indexed in focus order, and each hint is drawn behind the same three-space
      // indent as the values.
      const std::string hint = "   " + std::string(tui::fieldHints[static_cast<std::size_t>(j)]);
      EXPECT_EQ(lineIndex(drawn, hint) != drawn.size(), i == j) << i << " " << j;
    }
  }

  // The last line: the error, else the note that a write is running.
  form->busy = true;
  EXPECT_EQ(plainLines(form->formLines()).back(), " writing to Orvane…");
  // An error takes the status line even while busy.
  form->err = "created TSK-9, but no task matches \"TSK-404\"";
  EXPECT_EQ(plainLines(form->formLines()).back(),
            " error: created TSK-9, but no task matches \"TSK-404\"");
  form->busy = false;
  form->err.reset();
  EXPECT_EQ(plainLines(form->formLines()).back(), "");

  // After a success its line leads the form.
  form->result = "created TSK-9, waiting on TSK-1";
  auto after = plainLines(form->formLines());
  ASSERT_GE(after.size(), 4u);
  EXPECT_EQ(after[0], "");
  EXPECT_EQ(after[1], " created TSK-9, waiting on TSK-1");
  EXPECT_EQ(after[2], "");
  EXPECT_EQ(after[3], "   Title (required)");
}

TEST_F(NewTaskView, GuidanceLinesExplainEveryFieldAndWord) {
  struct entry {
    std::string name;
    std::string explanation;
    std::string example;  // none for the words
  };
  // The names, wording and order of the fields and the words are exactly what the guidance draws,
  // checked line by line below.
  const std::vector<entry> fields{
      {"Title", "One sentence naming the change. It becomes the task title in Orvane.",
       "Add a CHANGELOG.md with an Unreleased section"},
      {"What it must do",
       "The files to create or change, by path, and the exact behaviour. Mention what must NOT "
       "be touched.",
       "Create CHANGELOG.md at the repository root. One section titled Unreleased with three "
       "bullets. Change no other file. Commit it."},
      {"Must finish first",
       "The identifier of another task, for example TSK-171. Orvane then records a real blocker "
       "edge and will not let this task run before that one is done. Leave it empty when "
       "nothing must come first.",
       "TSK-171"},
      {"A command that proves it",
       "Optional. Most tasks need nothing here: the agent does the work, runs the project's own "
       "tests, and says what it did. Fill this in only when you want a hard gate that no agent "
       "can talk its way past.",
       "make test      or      ctest --test-dir build"},
      {"Assign to",
       "yes, or empty. yes hands the task to the configured agent as soon as it is created; "
       "empty leaves it for a person to assign on the board.",
       "yes"}};
  const std::vector<entry> words{
      {"blocker",
       "Another task that must reach done before this one may start. It is a link between two "
       "tasks in Orvane, not a sentence.",
       ""},
      {"verify command",
       "The command that decides the task is finished. Run in the task's worktree; exit 0 means "
       "finished.",
       ""},
      {"assign",
       "Giving the task to one agent. That is what wakes the agent and makes it start work.", ""},
      {"worktree",
       "The task's own copy of the repository, made by Orvane. Two tasks cannot overwrite each "
       "other because of it.",
       ""}};

  for (int w : {60, 97, 10}) {
    // Text wraps at four columns less than the width, and never below 8. At 60 it wraps at 56, and
    // at 10 it wraps at 8.
    const std::size_t wrapAt = static_cast<std::size_t>(std::max(8, w - 4));
    auto got = plainLines(form->guidanceLines(w));
    std::size_t at = 0;
    // Reading past the end gives "<end>", so output that is too short fails a comparison instead
    // of indexing out of range.
    auto next = [&] { return at < got.size() ? got[at++] : std::string("<end>"); };
    // A heading is the upper-cased name followed by a rule that fills it to w-2 columns. At 60
    // wide, "THE FIVE FIELDS" (15 columns) gets 43 dashes. At 10 wide the count is clamped to 0,
    // so there is no rule at all. The size is counted in bytes, which is correct for these ASCII
    // names.
    auto heading = [&](const std::string& name) {
      std::string upper = base::toUpper(name);
      EXPECT_EQ(next(),
                upper + tui::repeat("─", std::max(0, w - 2 - static_cast<int>(upper.size()))))
          << w;
      EXPECT_EQ(next(), "") << w;
    };
    // An entry: its name, its explanation wrapped, then the example.
    auto explained = [&](const entry& e) {
      EXPECT_EQ(next(), " " + e.name) << w;
      std::vector<std::string> pieces;
      // The explanation is every line indented three spaces, up to the example line or the next
      // entry's one-space name.
      while (at < got.size() && got[at].starts_with("   ") &&
             !got[at].starts_with("   example: ")) {
        std::string line = next();
        EXPECT_LE(static_cast<std::size_t>(term::printedWidth(line)), 3 + wrapAt)
            << "a line wider than the column: " << line;
        // Only the three-space indent is dropped, so the pieces keep their own text as drawn.
        pieces.push_back(line.substr(3));
      }
      // A word wider than the column is cut where the column ends, so the
      // pieces give the explanation back but for the spaces.
      auto unspaced = [](std::string s) {
        std::erase(s, ' ');
        return s;
      };
      EXPECT_EQ(unspaced(base::join(pieces, "")), unspaced(e.explanation)) << w;
      // At 60 and 97 no word is wider than the column. Every break then falls on a single space,
      // so joining the pieces with spaces gives the explanation back exactly.
      if (w >= 60) {
        EXPECT_EQ(base::join(pieces, " "), e.explanation) << w;
      }
      if (!e.example.empty()) {
        EXPECT_EQ(next(), "   example: " + e.example) << w;
      }
      EXPECT_EQ(next(), "") << w;
    };
    EXPECT_EQ(next(), "");
    heading("the five fields");
    for (const auto& e : fields) explained(e);
    heading("what these words mean");
    for (const auto& e : words) explained(e);
    // Nothing follows the last word's blank line.
    EXPECT_EQ(at, got.size()) << w;
  }
  // Wrapped at the width less four: the title's explanation at 60.
  auto got = plainLines(form->guidanceLines(60));
  // At 60 the wrap is at 56. "One sentence naming the change. It becomes the task" is 51 columns,
  // and adding " title" would make 57, so "title" starts the next line.
  EXPECT_EQ(got[4], "   One sentence naming the change. It becomes the task");
  EXPECT_EQ(got[5], "   title in Orvane.");
}

TEST_F(NewTaskView, ThePreviewIsTheDescriptionWrapped) {
  // An empty description is shown by the words "nothing written yet", not by an empty line.
  EXPECT_EQ(form->descriptionPreview(), "nothing written yet");
  EXPECT_EQ(
      plainLines(form->previewLines(60)),
      (std::vector<std::string>{"", " the task's description, exactly as the agent receives it", "",
                                " nothing written yet"}));
  // White space alone is nothing written; the title is not part of it.
  form->inputs[tui::titleField].setValue("A title");
  describe("   ", " ", "  ");
  EXPECT_EQ(form->descriptionPreview(), "nothing written yet");

  // Each part is trimmed. The command is set off by a line before it and indented four spaces, and
  // the blocker comes last.
  describe("  Write CHANGELOG.md.  ", " make test ", " TSK-171 ");
  EXPECT_EQ(form->descriptionPreview(),
            "Write CHANGELOG.md.\n\nDone when this command succeeds:\n\n    make test\n\n"
            "Must finish first: TSK-171");
  // Every preview line gets a one-space lead. Blank lines become a lone space, and the command's
  // four-space indent does not survive the wrap.
  EXPECT_EQ(plainLines(form->previewLines(60)),
            (std::vector<std::string>{
                "", " the task's description, exactly as the agent receives it", "",
                " Write CHANGELOG.md.", " ", " Done when this command succeeds:", " ", " make test",
                " ", " Must finish first: TSK-171"}));

  // Each line wrapped on its own to the width less two.
  describe("one two three four five six seven eight nine ten", "", "");
  // At width 20 the wrap is at 18. "one two three four" is exactly 18 columns, and adding " five"
  // would overflow. The caption is not wrapped, though it is wider than 20.
  EXPECT_EQ(
      plainLines(form->previewLines(20)),
      (std::vector<std::string>{"", " the task's description, exactly as the agent receives it", "",
                                " one two three four", " five six seven", " eight nine ten"}));
  describe("a", "", "");
  // At width 4 the wrap leaves two columns, which still hold a one-letter description.
  EXPECT_EQ(plainLines(form->previewLines(4)).back(), " a");
}

TEST_F(NewTaskView, Colours) {
  // Colours are emitted only at a set depth. True colour makes the opening sequences that colourOf
  // builds match what the form draws.
  term::setColorDepth(term::ColorDepth::TrueColor);
  form->result = "created TSK-9";
  form->err = "boom";
  auto formDrawn = form->formLines();
  EXPECT_THAT(rawLineWith(formDrawn, "Title (required)"),
              HasSubstr(colourOf(tui::active.Accent, true) + " ▸ Title (required)"));
  EXPECT_THAT(rawLineWith(formDrawn, "What it must do"),
              HasSubstr(colourOf(tui::active.Muted) + "What it must do"));
  EXPECT_THAT(rawLineWith(formDrawn, "one line, the thing"),
              HasSubstr(colourOf(tui::active.Overlay) + "one line, the thing to be done"));
  EXPECT_THAT(rawLineWith(formDrawn, "created TSK-9"),
              HasSubstr(colourOf(tui::active.Success, true) + "created TSK-9"));
  EXPECT_THAT(rawLineWith(formDrawn, "error: boom"),
              HasSubstr(colourOf(tui::active.Error) + "error: boom"));
  form->err.reset();
  form->busy = true;
  EXPECT_THAT(rawLineWith(form->formLines(), "writing to Orvane"),
              HasSubstr(colourOf(tui::active.Muted) + "writing to Orvane…"));

  auto guide = form->guidanceLines(60);
  EXPECT_THAT(rawLineWith(guide, "Must finish first"),
              HasSubstr(colourOf(tui::active.Accent, true) + "Must finish first"));
  EXPECT_THAT(rawLineWith(guide, "example: TSK-171"),
              HasSubstr(colourOf(tui::active.Overlay) + "example: TSK-171"));
  EXPECT_THAT(rawLineWith(guide, "title in Orvane."),
              HasSubstr(colourOf(tui::active.Muted) + "title in Orvane."));
  EXPECT_THAT(rawLineWith(guide, "verify command"),
              HasSubstr(colourOf(tui::active.Text) + "verify command"));
  EXPECT_THAT(rawLineWith(guide, "THE FIVE FIELDS"),
              HasSubstr(colourOf(tui::active.Mauve, true) + "THE FIVE FIELDS"));

  describe("Write it.", "", "");
  auto preview = form->previewLines(60);
  EXPECT_THAT(rawLineWith(preview, "Write it."),
              HasSubstr(colourOf(tui::active.Text) + "Write it."));
  EXPECT_THAT(rawLineWith(preview, "exactly as the agent"),
              HasSubstr(colourOf(tui::active.Overlay) + " the task's description"));

  const std::string header = form->headerLine();
  EXPECT_THAT(header, StartsWith(tui::titleStyle.render("Author")));
  EXPECT_THAT(header, HasSubstr(colourOf(tui::active.Muted) + "  ·  new task in Demo shop"));
}

TEST_F(NewTaskView, TheFooterNamesTheKeysOfWhatIsShown) {
  struct footerCase {
    const char* name;
    int w;
    int tab;
    bool unfinished;
    bool asking;
    std::string footer;
  };
  // Wide and narrow differ only in how the guidance is reached: pgup/pgdn versus ctrl+n. The
  // reading tabs list their own keys. An unfinished task turns "create" into "update", naming its
  // identifier, but only on the form. The discard question replaces the whole footer on any tab.
  const footerCase cases[] = {
      {"wide", 120, tui::formTab, false, false,
       "tab field, enter next/create, pgup/pgdn guidance, esc cancel  f1 keys  ctrl+c quit"},
      {"narrow form", 80, tui::formTab, false, false,
       "tab field, enter next/create, ctrl+n tab, esc cancel  f1 keys  ctrl+c quit"},
      {"narrow guidance", 80, tui::guidanceTab, false, false,
       "j/k scroll, g/G top/end, ctrl+n tab  ? keys  esc form"},
      {"narrow preview", 100, tui::previewTab, true, false,
       "j/k scroll, g/G top/end, ctrl+n tab  ? keys  esc form"},
      {"a task made, wide", 160, tui::formTab, true, false,
       "tab field, enter next/update TSK-9, pgup/pgdn guidance, esc cancel  f1 keys  ctrl+c quit"},
      {"a task made, narrow", 80, tui::formTab, true, false,
       "tab field, enter next/update TSK-9, ctrl+n tab, esc cancel  f1 keys  ctrl+c quit"},
      {"asking, wide", 120, tui::formTab, true, true,
       "discard this task? y/n  y leaves, n or esc keeps it"},
      {"asking, narrow", 80, tui::guidanceTab, false, true,
       "discard this task? y/n  y leaves, n or esc keeps it"},
  };
  for (const auto& c : cases) {
    resize(c.w, 24);
    form->tab = c.tab;
    form->askDiscard = c.asking;
    // The cleared task and the values set each case keep the cases independent, since one form is
    // used for all of them.
    form->unfinished.reset();
    if (c.unfinished) form->unfinished = tui::unfinishedTask{"t9", "TSK-9", ""};
    EXPECT_EQ(lines().back(), c.footer) << c.name;
  }
  // The question stands out in the Warning colour.
  term::setColorDepth(term::ColorDepth::TrueColor);
  EXPECT_THAT(form->footerLine(),
              StartsWith(colourOf(tui::active.Warning, true) + "discard this task? y/n"));
}

// On the form "?" and "q" are letters and F1 opens the help; on the reading
// tabs, where nothing is typed, "?" opens it. The help holds every row of
// both tables, and any key closes it without doing anything else.
TEST_F(NewTaskView, TheHelpOpensByF1OnTheFormAndByQuestionMarkOnTheReadingTabs) {
  resize(80, 60);
  form->update(term::KeyMsg{"?", term::KeyKind::Text});
  form->update(term::KeyMsg{"q", term::KeyKind::Text});
  EXPECT_FALSE(form->showHelp);
  EXPECT_EQ(form->inputs[tui::titleField].value(), "?q");

  // F1 returns no command; it only opens the help.
  EXPECT_FALSE(form->update(key("f1")));
  ASSERT_TRUE(form->showHelp);
  const std::string help = plain(form->view());
  EXPECT_THAT(help, HasSubstr("keys of the new task form"));
  EXPECT_THAT(help, HasSubstr("on the guidance and preview tabs"));
  for (const tui::keyTable& table : {form->formKeys(), form->readingKeys()}) {
    for (const auto& [keys, what] : tui::helpRows(table)) {
      // Only the first 24 bytes are looked for, so a description the help cuts short still
      // matches.
      EXPECT_THAT(help, HasSubstr(what.substr(0, 24))) << what;
    }
  }
  form->update(key("enter"));
  EXPECT_FALSE(form->showHelp);
  // Enter would otherwise move focus to the next field.
  EXPECT_EQ(form->focus, tui::titleField) << "the key that closed the help did nothing else";

  press(*form, {"ctrl+n"});
  ASSERT_EQ(form->tab, tui::guidanceTab);
  // No command is returned, so q does not leave.
  EXPECT_FALSE(form->update(term::KeyMsg{"q", term::KeyKind::Text})) << "q does not leave";
  form->update(term::KeyMsg{"?", term::KeyKind::Text});
  EXPECT_TRUE(form->showHelp);
  form->update(key("esc"));
  EXPECT_FALSE(form->showHelp);
  EXPECT_EQ(form->tab, tui::guidanceTab);
}

TEST_F(NewTaskView, ATaskAlreadyMadeIsNamedUnderTheFields) {
  form->err = "created TSK-9, but no task matches \"TSK-404\"";
  form->unfinished = tui::unfinishedTask{"t9", "TSK-9", ""};
  auto drawn = plainLines(form->formLines());
  ASSERT_GE(drawn.size(), 2u);
  // An error sits second to last, and the note that the task exists takes the last line.
  EXPECT_EQ(drawn[drawn.size() - 2], " error: created TSK-9, but no task matches \"TSK-404\"");
  EXPECT_EQ(drawn.back(), " enter updates TSK-9: it already exists");
  form->busy = true;
  form->err.reset();
  drawn = plainLines(form->formLines());
  // The note stays while a write runs, under the busy line.
  EXPECT_EQ(drawn[drawn.size() - 2], " writing to Orvane…");
  EXPECT_EQ(drawn.back(), " enter updates TSK-9: it already exists");
  term::setColorDepth(term::ColorDepth::TrueColor);
  EXPECT_THAT(rawLineWith(form->formLines(), "enter updates"),
              HasSubstr(colourOf(tui::active.Muted) + "enter updates TSK-9"));
}

// At the smallest window the guidance is longer than its tab: j shows the
// rest, down to the glossary's last word, and letters edit no field.
TEST_F(NewTaskView, TheGuidanceTabScrollsToItsEndAt80x24) {
  resize(80, 24);
  const std::vector<std::string> typedIn{"A title", "a body", "TSK-1", "make test", "yes"};
  // inputs is indexed in field order, so each value is typed into a different field.
  for (std::size_t i = 0; i < typedIn.size(); ++i) form->inputs[i].setValue(typedIn[i]);
  press(*form, {"ctrl+n"});
  ASSERT_EQ(form->tab, tui::guidanceTab);
  auto shows = [&](std::string_view piece) {
    auto all = lines();
    return lineIndex(all, piece) != all.size();
  };
  // The panel's border and pad come before each guidance line.
  const std::string assignEntry = "│  Assign to", lastWord = "│  worktree",
                    lastLine = "other because of it.";
  EXPECT_TRUE(shows("THE FIVE FIELDS"));
  EXPECT_FALSE(shows(assignEntry));
  EXPECT_FALSE(shows(lastWord));

  // j until the view stops changing: the end.
  const int total = static_cast<int>(form->guidanceLines(77).size());
  bool sawAssign = false;
  std::vector<std::string> shown = lines();
  for (int presses = 0; presses <= total; ++presses) {
    press(*form, {"j"});
    auto next = lines();
    if (next == shown) break;
    shown = std::move(next);
    sawAssign = sawAssign || shows(assignEntry);
  }
  EXPECT_TRUE(sawAssign);
  EXPECT_TRUE(shows(lastWord));
  EXPECT_TRUE(shows(lastLine));
  // 24 rows less the header, the hints and the two borders leave 20 body lines, so the last offset
  // is the line count less 20.
  EXPECT_EQ(form->guidanceScroll.at, total - 20) << "20 body lines at 24 rows";
  // The end stops it; letters, pastes and editing keys change nothing.
  const auto atEnd = lines();
  // On a reading tab none of these keys edits a field: tab does not move focus, and enter submits
  // nothing.
  press(*form, {"j", "down", "x", "q", "a", "backspace", "ctrl+u", "enter", "tab", "pgdown"});
  form->update(term::KeyMsg{"typed words", term::KeyKind::Text});
  // The third value marks the text as pasted.
  form->update(term::KeyMsg{"pasted", term::KeyKind::Text, true});
  EXPECT_EQ(lines(), atEnd);
  for (std::size_t i = 0; i < typedIn.size(); ++i)
    EXPECT_EQ(form->inputs[i].value(), typedIn[i]) << i;
  EXPECT_EQ(form->focus, tui::titleField);
}

TEST_F(NewTaskView, ScrollKeysMoveTheShownTabsText) {
  resize(80, 24);
  press(*form, {"ctrl+n"});
  // The assertion below keeps the 24 and 25 used in the cases inside the range that is scrolled.
  const int last = static_cast<int>(form->guidanceLines(77).size()) - 20;
  ASSERT_GT(last, 25);
  struct scrollCase {
    const char* key;
    int from, to;
  };
  // 20 lines shown: a page moves 19, keeping one line in sight.
  const scrollCase cases[] = {
      {"j", 5, 6},     {"down", 5, 6},    {"k", 5, 4},       {"up", 5, 4},
      {"k", 0, 0},     {"j", last, last}, {"pgdown", 5, 24}, {"pgdown", last - 3, last},
      {"pgup", 25, 6}, {"pgup", 5, 0},    {"g", 17, 0},      {"home", 17, 0},
      {"G", 5, last},  {"end", 5, last},  {"x", 5, 5},       {"enter", 5, 5},
  };
  for (const auto& c : cases) {
    form->guidanceScroll.at = c.from;
    press(*form, {c.key});
    // A key may push the offset past the end. Drawing brings it back, so the offset is read only
    // after a draw.
    lines();  // drawing clamps
    EXPECT_EQ(form->guidanceScroll.at, c.to) << c.key << " from " << c.from;
  }

  // The preview tab keeps an offset of its own and shows its text from it.
  form->guidanceScroll.at = 3;
  // 300 words make the preview longer than the panel. The guidance offset of 3 is set first to
  // show the two offsets are kept apart.
  describe(base::join(std::vector<std::string>(300, "word"), " "), "make test", "TSK-1");
  press(*form, {"ctrl+n"});
  ASSERT_EQ(form->tab, tui::previewTab);
  press(*form, {"j", "j"});
  auto all = lines();
  const auto built = form->previewLines(77);
  ASSERT_GT(built.size(), 22u);
  EXPECT_EQ(form->previewScroll.at, 2);
  EXPECT_EQ(form->guidanceScroll.at, 3);
  EXPECT_EQ(base::trimRight(columns(all[2], 2, 77), " "),
            base::trimRight(plain(tui::fit(built[2], 77)), " "));
}

// Side by side the fields take the letters and arrows, so the page keys
// scroll the guidance panel.
TEST_F(NewTaskView, TheWideGuidancePanelScrollsByPage) {
  resize(120, 40);
  auto shows = [&](std::string_view piece) {
    auto all = lines();
    return lineIndex(all, piece) != all.size();
  };
  EXPECT_TRUE(shows("THE FIVE FIELDS"));
  EXPECT_FALSE(shows("│  worktree"));
  // At 120 wide the right-hand panels start at column 70 and are 50 columns wide, which leaves a
  // text width of 47.
  const int total = static_cast<int>(form->guidanceLines(47).size());
  // Bounded by the line count, so the loop ends even if the page keys did nothing.
  for (int presses = 0; presses < total && !shows("│  worktree"); ++presses)
    press(*form, {"pgdown"});
  EXPECT_TRUE(shows("│  worktree"));
  EXPECT_TRUE(shows("other because of it."));
  EXPECT_FALSE(shows("THE FIVE FIELDS"));
  // 17 body lines in the panel: one pgup goes back 16.
  const int end = form->guidanceScroll.at;
  press(*form, {"pgup"});
  lines();
  // Clamped at 0 for an end offset under 16.
  EXPECT_EQ(form->guidanceScroll.at, std::max(0, end - 16));
  for (int presses = 0; presses < total && !shows("THE FIVE FIELDS"); ++presses)
    press(*form, {"pgup"});
  EXPECT_EQ(form->guidanceScroll.at, 0);
  // The title field kept its cursor and nothing was typed.
  EXPECT_EQ(form->focus, tui::titleField);
  // The page keys reached only the guidance panel: every field is still empty.
  for (const auto& input : form->inputs) EXPECT_EQ(input.value(), "");
}

}  // namespace
