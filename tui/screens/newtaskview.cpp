// Everything the new task form draws from its model: the form, what each
// field means and the description as it will be sent.
#include <algorithm>
#include <string_view>
#include <utility>

#include "term/style.hpp"
#include "tui/base/text.hpp"
#include "tui/screens/newtask.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

// One field's entry in the guidance text: its name as a heading, an explanation wrapped to the
// panel and an example drawn dim below it.
struct guidanceEntry {
  std::string_view name;
  std::string_view explanation;
  std::string_view example;
};

// The second command is one of a CMake build's, the house toolchain.
constexpr guidanceEntry fieldGuidance[] = {
    {"Title", "One sentence naming the change. It becomes the task title in Orvane.",
     "Add a CHANGELOG.md with an Unreleased section"},
    {"What it must do",
     "The files to create or change, by path, and the exact behaviour. Mention what must NOT be "
     "touched.",
     "Create CHANGELOG.md at the repository root. One section titled Unreleased with three "
     "bullets. Change no other file. Commit it."},
    {"Must finish first",
     "The identifier of another task, for example TSK-171. Orvane then records a real blocker "
     "edge and will not let this task run before that one is done. Leave it empty when nothing "
     "must come first.",
     "TSK-171"},
    {"A command that proves it",
     "Optional. Most tasks need nothing here: the agent does the work, runs the project's own "
     "tests, and says what it did. Fill this in only when you want a hard gate that no agent can "
     "talk its way past.",
     "make test      or      ctest --test-dir build"},
    {"Assign to",
     "yes, or empty. yes hands the task to the configured agent as soon as it is created; empty "
     "leaves it for a person to assign on the board.",
     "yes"},
};

// Word and explanation pairs listed under "what these words mean", after the five field entries.
constexpr std::pair<std::string_view, std::string_view> terms[] = {
    {"blocker",
     "Another task that must reach done before this one may start. It is a link between two tasks "
     "in Orvane, not a sentence."},
    {"verify command",
     "The command that decides the task is finished. Run in the task's worktree; exit 0 means "
     "finished."},
    {"assign",
     "Giving the task to one agent. That is what wakes the agent and makes it start work."},
    {"worktree",
     "The task's own copy of the repository, made by Orvane. Two tasks cannot overwrite each "
     "other because of it."},
};

// A column of `lines` single spaces.
std::string gap(int lines) {
  // Lines are joined by "\n", so gap(3) is " \n \n ": three rows one cell wide, which the wide
  // layout puts between the form and the right-hand panels.
  std::string out;
  for (int i = 0; i < lines; ++i) out += i == 0 ? " " : "\n ";
  return out;
}

// The lines of `all` that a body of `rows` lines shows from `scroll`, which
// is clamped here so keys move from what was last drawn.
std::vector<std::string> scrolled(const std::vector<std::string>& all, scrollOffset& scroll,
                                  int rows) {
  // The clamped offset is written back into `scroll`, so the next key moves from the offset that
  // was actually drawn.
  return linesFrom(all, scroll.clampTo(static_cast<int>(all.size()), rows), rows);
}

}  // namespace

// Wide windows give the form 58% of the columns, at least 50: 150 columns give 87 and 120 give 69.
// Narrow windows give it the whole width.
int formPanelWidth(int width) {
  return width >= wideFrom ? std::max(50, width * 58 / 100) : width;
}

int newTaskModel::pageRows() const {
  // The window's height less the header line and the footer line that view adds around the body.
  const int B = height - 2;
  // The borders take two lines of each panel.
  return std::max(1, (width >= wideFrom ? B / 2 : B) - 2);
}

std::string newTaskModel::headerLine() const {
  return markReadOnly(titleStyle.render("Author") + muted("  ·  new task in " + proj.Name));
}

std::string newTaskModel::footerLine() {
  // While the discard question is open, it replaces every key hint, fitted to the window's width.
  if (askDiscard) {
    return fit(fg(active.Warning, true).render("discard this task? y/n") +
                   muted("  y leaves, n or esc keeps it"),
               width);
  }
  // Nothing is typed on the reading tabs, so "?" opens the help there; "q"
  // does not leave, esc goes back to the form.
  if (reading()) {
    // The hints are drawn from readingKeys here, because the form's keys do not act on these tabs.
    return footerHints({{"j/k", "scroll"}, {"g/G", "top/end"}, {"ctrl+n", "tab"}}, width,
                       readingKeys(), keyHint("?", "keys") + "  " + keyHint("esc", "form"));
  }
  // On the form "?" and "q" are letters.
  const std::string last = keyHint("f1", "keys") + "  " + keyHint("ctrl+c", "quit");
  // Once a task exists, enter finishes that task, so the hint names it instead of promising a new
  // one.
  const std::string enter = unfinished ? "next/update " + unfinished->identifier : "next/create";
  // The tabs exist only in narrow windows, so wide ones show the page keys that scroll the
  // guidance panel instead of ctrl+n.
  if (width >= wideFrom) {
    return footerHints(
        {{"tab", "field"}, {"enter", enter}, {"pgup/pgdn", "guidance"}, {"esc", "cancel"}}, width,
        formKeys(), last);
  }
  return footerHints({{"tab", "field"}, {"enter", enter}, {"ctrl+n", "tab"}, {"esc", "cancel"}},
                     width, formKeys(), last);
}

std::string newTaskModel::helpView() {
  // The help lists the form's keys, then a note on typed keys, then the reading tabs' keys, so
  // both sets appear whichever layout is open.
  auto rows = helpRows(formKeys());
  rows.emplace_back("", "any other key, q and ? among them, goes into the field");
  rows.emplace_back("", "");
  rows.emplace_back("", "on the guidance and preview tabs, where nothing is typed:");
  for (auto& row : helpRows(readingKeys())) rows.push_back(std::move(row));
  return helpOverlay("keys of the new task form", rows, width, height, &helpScroll);
}

std::vector<std::string> newTaskModel::formLines() const {
  // A blank first line, the last success if there is one, then each field with its label and
  // input. Only the focused field gets the marker and the hint line.
  std::vector<std::string> out{""};
  if (!result.empty()) {
    out.push_back(" " + fg(active.Success, true).render(result));
    out.emplace_back("");
  }
  for (int i = 0; i < static_cast<int>(inputs.size()); ++i) {
    const auto at = static_cast<std::size_t>(i);
    std::string label(fieldNames[at]);
    if (i == titleField) label += " (required)";
    if (i == focus) {
      out.push_back(fg(active.Accent, true).render(" ▸ " + label));
    } else {
      out.push_back("   " + muted(label));
    }
    out.push_back("   " + inputs[at].view());
    if (i == focus) out.push_back("   " + dim(fieldHints[at]));
    out.emplace_back("");
  }
  // An error takes the place of the busy line; the note about the unfinished task is added under
  // either one.
  if (err) {
    out.push_back(" " + paint(active.Error, "error: " + *err));
  } else if (busy) {
    out.push_back(" " + muted("writing to Orvane…"));
  }
  if (unfinished) {
    out.push_back(" " + muted("enter updates " + unfinished->identifier + ": it already exists"));
  }
  return out;
}

std::vector<std::string> newTaskModel::guidanceLines(int w) const {
  // The text is indented three cells and wraps four cells short of the width, with a floor of 8
  // columns: w = 60 wraps at 56.
  const int wrapAt = std::max(8, w - 4);
  std::vector<std::string> out{"", groupHeading("the five fields", w - 2), ""};
  for (const guidanceEntry& e : fieldGuidance) {
    out.push_back(" " + fg(active.Accent, true).render(e.name));
    for (const std::string& line : wrap(e.explanation, wrapAt)) out.push_back("   " + muted(line));
    out.push_back("   " + dim("example: " + std::string(e.example)));
    out.emplace_back("");
  }
  out.push_back(groupHeading("what these words mean", w - 2));
  out.emplace_back("");
  for (auto [word, explanation] : terms) {
    out.push_back(" " + paint(active.Text, word));
    for (const std::string& line : wrap(explanation, wrapAt)) out.push_back("   " + muted(line));
    out.emplace_back("");
  }
  return out;
}

std::vector<std::string> newTaskModel::previewLines(int w) const {
  std::vector<std::string> out{"", dim(" the task's description, exactly as the agent receives it"),
                               ""};
  // Wrapping joins words with single spaces, so the command's indent is not
  // shown here; an empty line stays one line.
  for (const std::string& line : base::split(descriptionPreview(), "\n")) {
    // Each line wraps two cells short of the width so the one-cell indent fits.
    for (const std::string& piece : wrap(line, std::max(8, w - 2))) {
      out.push_back(" " + paint(active.Text, piece));
    }
  }
  return out;
}

std::string newTaskModel::view() {
  // A window that is too small shows only sizeGuard's message, and an open overlay replaces the
  // whole page.
  if (auto guard = sizeGuard(width, height, false)) return *guard;
  if (auto top = overlayView(overlays())) return *top;
  const int B = height - 2;
  std::string body;
  // The form's height is B. The guidance panel gets B/2, and the preview gets height - B/2 - 2,
  // which is B - B/2. With height 41, B is 39, so the panels are 19 and 20 and together match the
  // form.
  if (width >= wideFrom) {
    const int left = formPanelWidth(width);
    // The right-hand panels are R - 1 wide, because the gap column takes one cell. At 150 columns:
    // form 87, gap 1, right panels 62.
    const int R = width - left;
    panel form{.title = "new task", .focused = true, .width = left, .height = B};
    panel guide{.title = "what a task needs", .width = R - 1, .height = B / 2};
    panel sent{.title = "what will be sent", .width = R - 1, .height = height - B / 2 - 2};
    body = term::joinHorizontal(
        {render(form, formLines()), gap(B),
         term::joinVertical(
             {render(guide, scrolled(guidanceLines(R - 4), guidanceScroll, guide.bodyHeight())),
              render(sent, previewLines(R - 4))})});
  } else {
    // Narrow windows use one tabbed panel. The guidance and preview tabs each keep their own
    // scroll offset, and the form tab shows the fields unscrolled.
    panel one{.title = "new task",
              .tabs = {authorTabs.begin(), authorTabs.end()},
              .active = tab,
              .focused = true,
              .width = width,
              .height = B};
    std::vector<std::string> lines;
    if (tab == guidanceTab) {
      lines = scrolled(guidanceLines(width - 3), guidanceScroll, one.bodyHeight());
    } else if (tab == previewTab) {
      lines = scrolled(previewLines(width - 3), previewScroll, one.bodyHeight());
    } else {
      lines = formLines();
    }
    body = render(one, lines);
  }
  // These are the two lines outside the body that B and pageRows subtract.
  return headerLine() + "\n" + body + "\n" + footerLine();
}

}  // namespace tui
