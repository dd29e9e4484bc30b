// Everything the reply screen draws from its model. The only trace a drawing
// leaves is the thread's scroll offset, held to what its panel shows.
#include <algorithm>
#include <string_view>
#include <utility>

#include "term/style.hpp"
#include "term/width.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/screens/reply.hpp"
#include "tui/tasks/description.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

// The task panel's height without a check command to show, and with one.
constexpr int taskRows = 5;
constexpr int taskRowsWithCheck = 6;

// Who wrote a comment, in the colour of the kind of author.
std::string authorLabel(std::string_view type) {
  if (type == "user") return fg(active.Info, true).render("you");
  if (type == "agent") return fg(active.Mauve, true).render("agent");
  if (type == "system") return fg(active.Muted, true).render("system");
  return fg(active.Accent, true).render("person");
}

// The check command on one line: a description written with a blocker too
// gives the command and that paragraph, whose line breaks a single row of the
// panel cannot hold.
std::string checkOnOneLine(std::string_view check) {
  std::vector<std::string> parts;
  for (const std::string& line : base::split(check, "\n")) {
    std::string_view trimmed = base::trimSpace(line);
    if (!trimmed.empty()) parts.emplace_back(trimmed);
  }
  return base::join(parts, "  ");
}

}  // namespace

int replyModel::taskPanelHeight() const {
  return verifyFromDescription(task.Description).empty() ? taskRows : taskRowsWithCheck;
}

int replyModel::composerHeight() const {
  return std::max(5, std::min(9, height / 4));
}

int replyModel::threadHeight() const {
  return height - composerHeight() - 7 - (taskPanelHeight() - taskRows);
}

int replyModel::threadVisible() const {
  return std::max(1, threadHeight() - 2);
}

int replyModel::threadEnd() const {
  return lastOffset(static_cast<int>(threadLines(width - 4).size()), threadVisible());
}

std::string replyModel::headerLine() const {
  std::string left = titleStyle.render("Conversation") + muted("  ·  ");
  if (!task.ID.empty()) {
    left +=
        paint(active.Text, task.Identifier + "  " + truncate(task.Title, std::max(10, width - 60)));
  }
  return tui::headerLine(left, muted(readState(readAt, false, spin.reading())), width);
}

std::vector<std::string> replyModel::headerLines(int w) const {
  if (task.ID.empty()) return {"", muted("no task chosen yet")};
  auto [glyph, word] = statusWord(task.Status);
  auto named = names.find(task.AssigneeAgent);
  std::string who =
      task.AssigneeAgent.empty() || named == names.end() ? "nobody yet" : named->second;
  std::vector<std::string> out{
      "",
      " " + fg(active.Text, true).render(task.Identifier) + "  " + glyph + " " + std::string(word) +
          "  " + muted("assigned to " + who),
      " " + truncate(task.Title, std::max(8, w - 2)),
  };
  if (std::string check = verifyFromDescription(task.Description); !check.empty()) {
    out.push_back(" " + dim("done when ") + paint(active.Info, checkOnOneLine(check)));
  }
  return out;
}

std::vector<std::string> replyModel::threadLines(int w) const {
  if (err) return {paint(active.Error, *err)};
  if (thread.empty()) return {"", muted("nothing said on this task yet")};
  std::vector<std::string> out;
  const int wrapAt = std::max(8, w - 2);
  for (const orvane::Comment& c : thread) {
    auto at = base::parseRFC3339(c.CreatedAt);
    out.push_back(authorLabel(c.AuthorType) + dim("  " + (at ? base::hourMinute(*at) : "")));
    for (const std::string& line : base::split(c.Body, "\n")) {
      for (const std::string& piece : wrap(line, wrapAt)) {
        out.push_back("  " + paint(active.Text, piece));
      }
    }
    out.emplace_back("");
  }
  return out;
}

std::vector<std::string> replyModel::composerLines(int w, int h) const {
  if (box.empty()) return {muted("write a reply, then press enter")};
  std::vector<std::string> pieces;
  for (const std::string& line : base::split(box, "\n")) {
    // A word wider than the box is cut into pieces, so the cursor after it
    // stays in sight.
    auto wrapped = wrap(line, w);
    pieces.insert(pieces.end(), wrapped.begin(), wrapped.end());
  }
  pieces.back() += paint(active.Accent, "▌");
  if (static_cast<int>(pieces.size()) > h) pieces.erase(pieces.begin(), pieces.end() - h);
  return pieces;
}

std::string replyModel::footerLine() {
  if (failed.shown()) return failed.lines(width);
  if (err) return fit(paint(active.Error, "error: " + *err), width);
  if (sending) return muted("sending…");
  if (!notice.empty()) return paint(active.Success, notice);
  // In the box "?" and "q" are letters: its hints end with the way out of it.
  if (inBox) {
    return footerHints({{"enter", "send"}, {"alt+enter", "newline"}}, width, composerKeys(),
                       keyHint("esc", "close"));
  }
  return footerHints(
      {{"enter", "reply"}, {"s", "status"}, {"↑↓", "scroll"}, {"r", "refresh"}, {"R", "rebuild"}},
      width, keys());
}

std::string replyModel::helpView() {
  auto rows = helpRows(keys());
  rows.emplace_back("", "");
  rows.emplace_back("", "while writing in the box (q and ? are letters there):");
  for (auto& row : helpRows(composerKeys())) rows.push_back(std::move(row));
  return helpOverlay("keys of the conversation", rows, width, height, &helpScroll);
}

std::string replyModel::view() {
  if (auto guard = sizeGuard(width, height, false)) return *guard;
  if (auto top = overlayView(overlays())) return *top;
  panel taskPanel{.title = "the task", .width = width, .height = taskPanelHeight()};

  panel threadPanel{
      .title = "thread · " + fmtCount(static_cast<int>(thread.size()), "message", "messages"),
      .focused = !inBox,
      .width = width,
      .height = threadHeight()};
  const std::vector<std::string> all = threadLines(width - 4);
  const int shown = threadVisible();
  // While a failure stands in for the thread the position is left alone, so
  // the thread comes back where it was.
  const int from = err ? 0 : scroll.clampTo(static_cast<int>(all.size()), shown);
  std::vector<std::string> visible = linesFrom(all, from, shown);

  const int c = composerHeight();
  panel composer{.title = "reply · " + (next.empty() ? std::string("leaves the status alone")
                                                     : "also sets the status to " + next),
                 .focused = inBox,
                 .width = width,
                 .height = c};

  // A failure too long for one line takes the composer's bottom border too.
  std::string footer = footerLine();
  std::string box = render(composer, composerLines(width - 4, std::max(1, c - 2)));
  if (footer.find('\n') != std::string::npos) box.erase(box.rfind('\n'));
  return headerLine() + "\n" + render(taskPanel, headerLines(width - 3)) + "\n" +
         render(threadPanel, visible) + "\n" + box + "\n" + footer;
}

}  // namespace tui
