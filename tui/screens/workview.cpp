// Everything the work screen draws from its model. The only trace a drawing
// leaves is the scroll offset, held to what the active tab shows.
#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "term/width.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/local/rebuild.hpp"
#include "tui/screens/work.hpp"
#include "tui/tasks/description.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/runs.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

// `runsLines` lists at most this many activity entries and puts a count line in place of the rest:
// 25 entries show 20 rows and "… 5 more".
constexpr std::size_t shownActivity = 20;
// `reviewLines` shows at most this many verdict comments, the newest first; comments that are no
// verdict do not count towards it.
constexpr int shownVerdicts = 3;

// Fixed widths (18, 12, 10, 10) keep the heading row and every run row in the same columns; `took`
// comes last and is left unpadded.
std::string runColumns(std::string_view state, std::string_view source, std::string_view started,
                       std::string_view ended, std::string_view took) {
  return base::padRight(state, 18) + " " + base::padRight(source, 12) + " " +
         base::padRight(started, 10) + " " + base::padRight(ended, 10) + " " + std::string(took);
}

// A line of the worktree text in the colour of what it is; the two-blank
// indentation of the text's sections does not count.
std::string diffLine(std::string_view line) {
  // Only one leading two-blank indent is dropped, so "  +x" is judged as "+x" while the line is
  // still drawn as given.
  std::string_view body = line.starts_with("  ") ? line.substr(2) : line;
  // The "+++" and "---" file headers are tested before single "+" and "-", or they would be
  // coloured as added or removed lines.
  if (body.starts_with("+++") || body.starts_with("---")) return paint(active.Muted, line);
  if (body.starts_with("+")) return paint(active.Success, line);
  if (body.starts_with("-")) return paint(active.Error, line);
  if (body.starts_with("@@")) return paint(active.Info, line);
  if (body.starts_with("diff ") || body.starts_with("commit "))
    return fg(active.Text, true).render(line);
  return paint(active.Text, line);
}

// A comment counts as a review verdict only when its body begins with one of these headings; any
// other comment is skipped by `reviewLines`.
bool isVerdict(std::string_view body) {
  return body.starts_with("## Review") || body.starts_with("## Merge refused") ||
         body.starts_with("## Merged") || body.starts_with("## Merge undone") ||
         body.starts_with("## Merge needs a hand");
}

// Whether a verdict tells of a failure: a merge refused or left for the
// operator to put right, or a verdict line ("TSK-1: critical: …", the first
// line after the heading) that says critical. What the body quotes below it
// (ocr's "No critical issues found.") is no verdict.
bool badVerdict(std::string_view body) {
  // These cases are bad whatever the verdict line says: "**high/" anywhere in the body is enough.
  if (body.starts_with("## Merge refused") || body.starts_with("## Merge needs a hand") ||
      body.contains("**high/")) {
    return true;
  }
  std::vector<std::string> lines = base::split(body, "\n");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!base::trimSpace(lines[i]).empty()) return lines[i].contains(": critical");
  }
  return false;
}

std::string mergeLineColour(std::string_view line) {
  // Failure words are checked first, so a line holding both "refused" and "finished" is drawn as
  // an error.
  if (line.contains("refused") || line.contains("stopped")) return active.Error;
  if (line.contains("merged into") || line.contains("finished")) return active.Success;
  return active.Text;
}

std::string factRow(std::string_view label, std::string_view value) {
  // The label is padded before it is muted, so the escapes added by painting do not shorten the
  // padding.
  return muted(base::padRight(label, 14)) + paint(active.Text, value);
}

}  // namespace

page workModel::frame() {
  std::string subject;
  if (task.ID.empty() && err && !wanted.empty()) {
    // The task asked for could not be read: say so rather than read for ever.
    subject = paint(active.Error, truncateVisible(wanted, 40) +
                                      (notFound ? "  not found" : "  could not be read"));
  } else if (!task.Identifier.empty()) {
    // The title gets the width left over after 60 columns but never fewer than 10: width 100
    // allows 40, width 50 allows 10.
    subject = paint(active.Text, task.Identifier) +
              muted("  " + truncateVisible(task.Title, std::max(width - 60, 10)));
  }
  // "task i of n" is added only when the shown task's ID is found in `taskList`; the first match
  // gives the position, counted from 1.
  for (std::size_t i = 0; i < taskList.size(); ++i) {
    if (taskList[i].ID == task.ID) {
      subject += muted(fmt::format("   task {} of {}", i + 1, taskList.size()));
      break;
    }
  }
  // The run count joins the panel title only on the runs tab and only while `held()` is true, so
  // another task's runs are never counted under this header.
  return {.title = "Work",
          .subject = std::move(subject),
          .state = readState(readAt, err.has_value(), spin.reading()),
          .panelTitle = tab == runsTab && held()
                            ? "the work · " + fmtCount(static_cast<int>(runs.size()), "run", "runs")
                            : "the work",
          .tabs = workTabs,
          .tab = tab,
          .footer = footerLine()};
}

std::string workModel::headerLine() {
  return pageHeader(frame(), width);
}

std::string workModel::footerLine() {
  // A failure that has not yet been seen takes the whole footer, in place of the key hints.
  if (failed.shown()) return failed.lines(width);
  return footerHints({{"n p", "task"},
                      {"( )", "tab"},
                      {"↑↓", "scroll"},
                      {"enter", "log"},
                      {"o", "pick"},
                      {"m", "merge"},
                      {"v", "review"},
                      {"t", "tools"},
                      {"r", "refresh"},
                      {"R", "rebuild"}},
                     width, keys());
}

std::vector<std::string> workModel::runsLines(int w) const {
  // A failed load replaces the whole runs tab, activity included, with the error.
  if (err) return {paint(active.Error, "error: " + *err)};
  std::vector<std::string> out;
  if (runs.empty()) {
    out = {"", muted("this task has never run")};
  } else {
    out = {"", dim(runColumns("state", "woken by", "started", "ended", "took"))};
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const orvane::Run& run = runs[i];
      std::string started = runTime(run.StartedAt);
      // A run with no finish time shows "-" as its end, and `took` is given "-" to use as its
      // fallback.
      std::string ended = run.FinishedAt.empty() ? "-" : runTime(run.FinishedAt);
      std::string spent = took(run.Status, run.StartedAt, run.FinishedAt, "-");
      // The selected run (`runAt`) is padded to the full width and drawn in the selected style
      // with a "▸ " marker. The other rows get only their state coloured.
      if (static_cast<int>(i) == runAt) {
        out.push_back(paletteSelectedStyle().render(
            padTo("▸ " + runColumns(run.Status, run.Source, started, ended, spent), w)));
      } else {
        // The state padded before it is painted: the padding counts escapes.
        std::string state = paint(runStateColour(run.Status), base::padRight(run.Status, 18));
        out.push_back(runColumns(state, run.Source, started, ended, spent));
      }
    }
  }
  // The activity section follows even when the task has never run.
  out.emplace_back("");
  out.push_back(groupHeading("activity", static_cast<int>(activity.size()), w));
  for (std::size_t i = 0; i < activity.size(); ++i) {
    if (i == shownActivity) {
      out.push_back(dim(fmt::format("… {} more", activity.size() - shownActivity)));
      break;
    }
    const orvane::Activity& a = activity[i];
    auto t = base::parseRFC3339(a.CreatedAt);
    // A time that does not parse as RFC 3339 is shown as the raw text.
    std::string when = t ? base::hourMinute(*t) : a.CreatedAt;
    std::string actor = a.ActorType == "user" ? "you" : a.ActorType;
    out.push_back(dim(when) + "  " + muted(base::padRight(actor, 7)) + " " +
                  paint(active.Text, a.Action));
  }
  return out;
}

std::vector<std::string> workModel::diffLines(int w) const {
  // A worktree read failure wins over any diff text held, and an empty diff shows a placeholder
  // instead.
  if (!diffErr.empty()) return {"", muted(diffErr)};
  if (diff.empty()) return {"", muted("nothing to compare yet")};
  std::vector<std::string> out;
  // Trailing newlines are trimmed so no empty last line is drawn. Each line is fitted to the width
  // before `diffLine` colours it.
  for (const std::string& line : base::split(base::trimRight(diff, "\n"), "\n")) {
    out.push_back(diffLine(fit(line, w)));
  }
  return out;
}

std::vector<std::string> workModel::factsLines() const {
  std::vector<std::string> out{""};
  if (!task.Identifier.empty()) {
    out.push_back(factRow("task", task.Identifier + "  " + task.Title));
    out.push_back(factRow("status", task.Status));
  }
  // The three worktree rows appear only when the task has a workspace; otherwise a single row says
  // there is no copy of the code.
  if (task.Workspace) {
    out.push_back(factRow("worktree", task.Workspace->CWD));
    out.push_back(factRow("branch", task.Workspace->Branch));
    out.push_back(factRow("cut from", task.Workspace->BaseRef));
  } else {
    out.push_back(factRow("worktree", "none: this task has no copy of the code yet"));
  }
  out.push_back(factRow("cost", fmt::format("{} cent(s), {} run(s), {} tokens out", cost.CostCents,
                                            cost.RunCount, cost.OutputTokens)));
  return out;
}

std::vector<std::string> workModel::reviewLines(int w) const {
  std::vector<std::string> out{"", dim(" verdicts recorded on this task")};
  // The local review log tail is shown before the task check, so it appears even when no task is
  // chosen.
  if (auto tail = reviewLogTailFor(task.Identifier); !tail.empty()) {
    out.emplace_back("");
    out.push_back(dim(" the last review started from here:"));
    for (const std::string& line : tail) out.push_back(" " + muted(truncateVisible(line, w - 2)));
  }
  if (task.Identifier.empty()) {
    out.push_back(muted(" no task chosen"));
    return out;
  }
  // The comments come from a read of their own; until its first answer for
  // this task there is nothing to judge.
  if (commentsFor != task.ID) {
    out.push_back(muted(spin.reading(" reading…")));
    return out;
  }
  if (commentsErr) {
    out.push_back(" " + paint(active.Error, *commentsErr));
    return out;
  }
  int shown = 0;
  // The walk goes from the newest comment to the oldest and stops after `shownVerdicts` verdicts.
  for (auto c = comments.rbegin(); c != comments.rend() && shown < shownVerdicts; ++c) {
    if (!isVerdict(c->Body)) continue;
    ++shown;
    const bool bad = badVerdict(c->Body);
    // The body's lines are joined with " · " into one flat line, then wrapped to `w - 2` to leave
    // room for the one-blank indent.
    std::string flat = base::join(base::split(c->Body, "\n"), " · ");
    for (const std::string& line : wrap(flat, w - 2)) {
      out.push_back(" " + paint(bad ? active.Error : active.Success, line));
    }
    out.emplace_back("");
  }
  // When no comment is a verdict, the tab ends with a hint naming the command that records one.
  if (shown == 0) {
    out.push_back(muted(" no review recorded for this task yet"));
    out.emplace_back("");
    out.push_back(dim(" run one with:  bin/review " + task.Identifier + " --post"));
  }
  return out;
}

namespace {

// The log tab's lines before its entries.
std::vector<std::string> logHead(const workModel& m) {
  // The checks run in order: no run chosen, then a read error, then empty text. Empty text shows
  // "no output" once an answer came, and "reading…" before that.
  if (m.logRunID.empty()) return {"", muted(" choose a run on the runs tab, then press enter")};
  std::vector<std::string> head{""};
  if (m.logErr) {
    head.push_back(" " + paint(active.Error, "error: " + *m.logErr));
    // An error with older text still held keeps that text on screen below the error.
    if (m.logText.empty()) return head;
  } else if (m.logText.empty()) {
    head.push_back(m.logFetched ? muted(" no output recorded for this run")
                                : muted(m.spin.reading(" reading…")));
    return head;
  }
  head.push_back(dim(" run " + shortID(m.logRunID)));
  head.emplace_back("");
  return head;
}

}  // namespace

// `view` clamps the log scroll against this count. It is the head's lines plus at most
// `shownLogEntries` entries, and only the head when no run or no text is held.
int workModel::logLineCount() const {
  const int head = static_cast<int>(logHead(*this).size());
  if (logRunID.empty() || logText.empty()) return head;
  return head + static_cast<int>(std::min(logEntries.size(), shownLogEntries));
}

std::vector<std::string> workModel::transcriptLines(int w, int first, int count) const {
  std::span<const orvane::logEntry> entries;
  // With no run or no text, `entries` stays empty and only the head is drawn.
  if (!logRunID.empty() && !logText.empty()) entries = logEntries;
  // Entry lines are cut to `w - 10` visible columns.
  auto fitted = [w](std::string_view line) { return truncateVisible(line, w - 10); };
  return runLogLines(logHead(*this), entries, fitted, first, count);
}

std::vector<std::string> workModel::mergeLines(int w) const {
  // The tail asked for is the body height less 2, and never fewer than 6 lines.
  std::vector<std::string> tail = mergeLogTail(std::max(bodyLines() - 2, 6));
  // When the tail never names the shown task, the last merge was for another task. In that case
  // only its first "merge of " line is quoted, with a prompt to merge this one. With no task
  // identifier, the tail is shown as it is.
  if (!task.Identifier.empty() && !base::join(tail, "\n").contains(task.Identifier)) {
    return {"",
            " " + muted("no merge has been run from this screen for " + task.Identifier),
            "",
            " " + dim("the last merge recorded was for another task:"),
            " " + dim(firstLineWith(tail, "merge of ")),
            "",
            " " + dim("press m to merge this task")};
  }
  std::vector<std::string> out{"", dim(" " + mergeLogPath()), ""};
  for (const std::string& line : tail) {
    out.push_back(" " + paint(mergeLineColour(line), truncateVisible(line, w - 2)));
  }
  out.emplace_back("");
  out.push_back(dim(" m runs the checks and merges this task; the log above is what it did"));
  return out;
}

std::string workModel::helpView() {
  return helpOverlay("keys of the work screen", helpRows(keys()), width, height, &helpScroll);
}

std::string workModel::confirmView() const {
  // What "m" saw, whatever a reload has brought since.
  const orvane::Issue& merged = *confirm;
  // The defaults stand in wherever the workspace, or one of its fields, is missing.
  std::string branch = "(no branch yet)";
  std::string base = "main";
  if (merged.Workspace) {
    if (!merged.Workspace->Branch.empty()) branch = merged.Workspace->Branch;
    if (!merged.Workspace->BaseRef.empty()) base = merged.Workspace->BaseRef;
  }
  // The project check is whatever command the task's description names after its "done when"
  // marker; with none, the review decides.
  std::string check = verifyFromDescription(merged.Description);
  check = check.empty() ? "no project check: the review decides" : "project check: " + check;
  std::vector<std::pair<std::string, std::string>> entries{
      {"what is merged", branch + " → " + base},
      {"what happens", "rebase the branch onto the base, then merge it"},
      {"", check}};
  if (confirmUnchecked) {
    entries.emplace_back("", "nothing verifies it: no check agreed, no ocr on this machine");
    entries.emplace_back("", "y merges it unverified, on your word");
  } else {
    entries.emplace_back("", "ocr reviews the change; a critical finding refuses the merge");
    entries.emplace_back("", "merge, then re-run the checks on the base branch");
  }
  entries.emplace_back("y", "do it");
  entries.emplace_back("esc or n", "do nothing");
  return helpOverlay("merge " + merged.Identifier + " into " + base + "?", entries, width, height);
}

std::string workModel::pickView() const {
  // A project with more tasks than the box holds shows the part around
  // the cursor, so the cursor never moves out of sight.
  const std::size_t fits = static_cast<std::size_t>(std::max(bodyLines() - 3, 1));
  const std::size_t at = static_cast<std::size_t>(std::max(pickAt, 0));
  const std::size_t from = at >= fits ? at - fits + 1 : 0;
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::size_t i = from; i < pickList.size() && i < from + fits; ++i) {
    const orvane::Issue& t = pickList[i];
    entries.emplace_back((static_cast<int>(i) == pickAt ? "▸ " : "  ") + t.Identifier,
                         t.Status + "  " + t.Title);
  }
  return helpOverlay("choose a task to look at", entries, width, height);
}

std::string workModel::view() {
  // The size guard comes first, then any open overlay; either one replaces the whole screen.
  if (auto guard = sizeGuard(width, height, false)) return *guard;
  if (auto top = overlayView(overlays())) return *top;

  const int w = width - 4;
  const int shown = bodyLines();
  std::vector<std::string> lines;
  // Until `held()` is true, every tab shows only the error or "reading…".
  if (!held()) {
    // Nothing held belongs to the task in the header: another task's runs,
    // log or verdicts are never drawn under it.
    lines = {err ? paint(active.Error, "error: " + *err) : muted(spin.reading(" reading…"))};
  } else if (tab == logTab) {
    // A held log runs to 2000 lines; only the ones shown are drawn.
    lines = transcriptLines(w, scroll.clampTo(logLineCount(), shown), shown);
  } else {
    std::vector<std::string> body;
    switch (tab) {
      case runsTab:
        body = runsLines(w);
        break;
      case changeTab:
        body = diffLines(w);
        break;
      case factsTab:
        body = factsLines();
        break;
      case reviewTab:
        body = reviewLines(w);
        break;
      // `default` covers the merge tab and any other tab value.
      default:
        body = mergeLines(w);
        break;
    }
    // The other tabs build all their lines, and `linesInView` cuts out the scrolled part for the
    // height.
    lines = linesInView(body, scroll, height);
  }
  return drawPage(frame(), lines, width, height);
}

}  // namespace tui
