// Everything the project screen draws from its model. A drawing makes no
// request and runs no process: the projects tab reads the registry file and
// asks for the host name, the settings tab asks whether the project's verify
// script exists, and everything else comes from the last load.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "term/width.hpp"
#include "tui/base/clean.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/screens/project.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

constexpr std::string_view bars[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr int costBarWidth = 24;

// Label padded to 16 columns in the muted style, the value in Text.
std::string row(std::string_view label, std::string_view value) {
  return muted(base::padRight(label, 16)) + paint(active.Text, value);
}

// The git tab's labelled line: a 14-column label, the value in Warning when
// it needs the operator.
std::string gitRow(std::string_view label, std::string_view value, bool flagged) {
  return " " + muted(base::padRight(label, 14)) +
         paint(flagged ? active.Warning : active.Text, value);
}

// The first `limit` bytes of `s` and "…" when `s` is longer than `limit` + 1
// bytes; the cut backs off to the start of a character.
std::string cutBytes(std::string_view s, int limit) {
  // A string at most one byte over the limit is returned whole. With limit 5, "abcdef" (6 bytes)
  // comes back unchanged and "abcdefg" becomes "abcde…".
  if (static_cast<int>(s.size()) <= limit + 1) return std::string(s);
  // A negative limit, as width − 35 gives on a narrow panel, counts as zero, so the result is just
  // "…".
  std::size_t at = static_cast<std::size_t>(std::max(limit, 0));
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return std::string(s.substr(0, at)) + "…";
}

// `s` followed by spaces up to `w` printed columns; never cut.
std::string padCells(std::string_view s, int w) {
  // Counts printed columns rather than bytes, so wide or multi-byte names line up. When `s` is
  // already wider than `w`, the max keeps the padding at zero.
  int have = term::printedWidth(s);
  return std::string(s) + std::string(static_cast<std::size_t>(std::max(w - have, 0)), ' ');
}

// A key the project's file does not hold gives an empty string, so its row shows a blank value
// rather than failing.
std::string valueOf(const harnessKeys& cfg, const std::string& key) {
  auto found = cfg.find(key);
  return found == cfg.end() ? std::string() : found->second;
}

// The group's heading between blank lines.
void heading(std::vector<std::string>& out, std::string_view name, int width) {
  out.emplace_back("");
  out.push_back(groupHeading(name, width));
  out.emplace_back("");
}

std::string worktreeLine(const worktreeRow& wt, int width) {
  // The branch gets width − 35 bytes, leaving room for the state text after it. An empty branch
  // shows "(no branch)".
  std::string branch = cutBytes(wt.Branch.empty() ? "(no branch)" : wt.Branch, width - 35);
  // Starts with the changed-file count or "clean", then appends each of ahead, behind and merged
  // only when it applies. For example, Dirty 2 and Ahead 1 give "2 changed · 1 ahead".
  std::string state = wt.Dirty > 0 ? fmt::format("{} changed", wt.Dirty) : "clean";
  if (wt.Ahead > 0) state += fmt::format(" · {} ahead", wt.Ahead);
  if (wt.Behind > 0) state += fmt::format(" · {} behind", wt.Behind);
  if (wt.Merged) state += " · merged into base";
  return " " + paint(active.Text, branch) + dim("  " + state);
}

}  // namespace

std::string stat(std::string_view label, std::int64_t value, const std::string& colour) {
  // The value is drawn bold in `colour` and the label muted after one space; the overview and the
  // budget line build their counts from this.
  return fg(colour, true).render(fmt::format("{}", value)) + " " + muted(label);
}

std::string sparkline(const std::vector<orvane::RunActivityDay>& days) {
  // Peak is the largest daily total. An empty list, or one with no positive total, ends in the
  // muted message below instead of bars.
  std::int64_t peak = 0;
  for (const auto& d : days) peak = std::max(peak, d.Total);
  if (peak <= 0) return muted("no runs in the last two weeks");
  std::string out;
  for (const auto& d : days) {
    // Each day's total is scaled to the peak on 0..7 and truncated. With a peak of 10, a day of 5
    // runs gives 3.5 → 3, the peak day gives 7 (the full block) and a day of 0 gives 0. Negative
    // totals count as zero.
    int level = static_cast<int>(static_cast<double>(std::max<std::int64_t>(d.Total, 0)) /
                                 static_cast<double>(peak) * 7);
    // Keeps the index inside the eight glyphs of `bars`, whatever the arithmetic produced.
    level = std::clamp(level, 0, 7);
    // A day with any failed run is drawn in Warning, whatever its height; every other day is drawn
    // in Success.
    out += paint(d.Failed > 0 ? active.Warning : active.Success, bars[level]);
  }
  return out;
}

page projectModel::frame() {
  // Built afresh on each call. The footer is computed inside it, so the header, the page and the
  // footer all follow the current failure notice and spinner.
  return {.title = "Project",
          .subject = project.Name.empty() ? std::string() : paint(active.Text, project.Name),
          // The time of the last good load: a failed one keeps what that one read.
          .state = readState(readAt, err.has_value(), spin.reading()),
          .panelTitle = "the project",
          .tabs = projectTabs,
          .tab = tab,
          .footer = footerLine()};
}

std::string projectModel::headerLine() {
  return pageHeader(frame(), width);
}

// Reads only `dash`. Each group is a heading between blank lines followed by one line of stats
// separated by three spaces.
std::vector<std::string> projectModel::overviewLines(int w) const {
  std::vector<std::string> out;
  const std::string gap = "   ";
  heading(out, "agents", w);
  out.push_back(" " + stat("active", dash.Agents.Active, active.Text) + gap +
                stat("running", dash.Agents.Running, active.Info) + gap +
                stat("paused", dash.Agents.Paused, active.Warning) + gap +
                stat("error", dash.Agents.Error, active.Error));

  heading(out, "tasks", w);
  out.push_back(" " + stat("open", dash.Tasks.Open, active.Text) + gap +
                stat("in progress", dash.Tasks.InProgress, active.Info) + gap +
                stat("blocked", dash.Tasks.Blocked, active.Error) + gap +
                stat("done", dash.Tasks.Done, active.Success));

  heading(out, "money, this month", w);
  const auto& money = dash.Costs;
  // The percentage shows only when a month budget is set, with no decimals: 42.6 of 5000 gives
  // "43% of 5000 cents".
  std::string budget = money.MonthBudgetCents > 0
                           ? fmt::format("{:.0f}% of {} cents", money.MonthUtilizationPercent,
                                         money.MonthBudgetCents)
                           : "no company budget set";
  out.push_back(" " + stat("cents spent", money.MonthSpendCents, active.Text) + gap +
                muted(budget));
  out.push_back(" " + stat("pending approvals", dash.PendingApprovals, active.Warning));
  const auto& b = dash.Budgets;
  // The incident line appears only when at least one of the three counts is positive, so a quiet
  // month shows no zeros here.
  if (b.ActiveIncidents > 0 || b.PausedAgents > 0 || b.PausedProjects > 0) {
    out.push_back(" " + stat("budget incidents", b.ActiveIncidents, active.Error) +
                  muted(fmt::format("   paused: {} agent(s), {} project(s)", b.PausedAgents,
                                    b.PausedProjects)));
  }

  heading(out, "runs, last two weeks", w);
  const auto& days = dash.RunActivity;
  out.push_back(" " + sparkline(days));
  // `front` and `back` need at least one day, hence the check; the range line is left out for an
  // empty activity list.
  if (!days.empty()) {
    out.push_back(" " + dim(days.front().Date + " → " + days.back().Date +
                            "   one bar per day, taller is more runs"));
  }
  out.emplace_back("");
  out.push_back(dim(" read from Orvane's own dashboard, not counted here."));
  return out;
}

// Four blocks in turn: the folder's git state, the worktree policy from the project, a to-do list
// only while git is not ready, then the worktrees the load read.
std::vector<std::string> projectModel::gitLines(int w) const {
  std::vector<std::string> out{muted(" THIS FOLDER")};
  // Computed once: it decides both whether the .gitignore row is flagged and whether the advice
  // about .orvane/ is given.
  const bool ignored = git.ignoresOrvaneWorktrees();
  if (git.IsRepo) {
    out.push_back(gitRow("repository",
                         "yes · branch " + (git.Branch.empty() ? "(no branch yet)" : git.Branch),
                         false));
    // The count is flagged in Warning when there is no commit.
    out.push_back(gitRow("commits", fmt::format("{}", git.Commits), !git.HasCommit));
    if (git.Commits == 0) {
      out.emplace_back("                 no commit, so nothing to cut a worktree from");
    }
    out.push_back(gitRow(
        "remote",
        git.Remotes.empty() ? "none — not needed for worktrees" : base::join(git.Remotes, ", "),
        false));
    out.push_back(gitRow("changed",
                         fmt::format("{} staged · {} unstaged · {} untracked", git.Staged,
                                     git.Unstaged, git.Untracked),
                         false));
    if (git.HasIgnore) {
      // The entries are joined by two spaces and cut to w − 25 bytes. The row is flagged when the
      // ignore file does not cover the worktrees.
      std::string entries =
          git.Ignore.empty() ? "(no entries)" : cutBytes(base::join(git.Ignore, "  "), w - 25);
      out.push_back(gitRow(".gitignore", entries, !ignored));
    } else {
      out.push_back(gitRow(".gitignore", "missing — .orvane/ must be in it", true));
    }
  } else {
    out.push_back(gitRow("repository", "no — this folder is not a git repository", true));
  }
  out.emplace_back("");

  const auto& policy = project.ExecutionWorkspacePolicy;
  std::string worktrees = "not set";
  // Stays "not set" unless a policy exists and is enabled. Then it shows the default mode,
  // followed by the strategy type and base when each is present.
  if (policy && policy->Enabled) {
    worktrees = policy->DefaultMode;
    if (!policy->Strategy.Type.empty()) worktrees += " · " + policy->Strategy.Type;
    if (!policy->Strategy.Base.empty()) worktrees += " · base " + policy->Strategy.Base;
  }
  // The flag depends only on whether a policy exists with strategy type "git_worktree"; the
  // Enabled field plays no part in it.
  out.push_back(
      gitRow("worktrees", worktrees, !(policy && policy->Strategy.Type == "git_worktree")));
  out.emplace_back("");

  // Each piece of advice checks its own condition. The no-commit advice is reached only for a
  // repository, through the else-if below.
  if (!git.ready()) {
    out.push_back(muted(" WHAT TO DO"));
    if (!ignored) {
      out.emplace_back("  .orvane/ is not ignored: a commit would swallow every worktree.");
      out.push_back("  " + dim("t  lazygit · select .gitignore · e to edit · add  .orvane/"));
      out.emplace_back("");
    }
    if (!git.IsRepo) {
      out.emplace_back("  This folder is not a repository, so no task can have its own branch.");
      // One shell word, so the line can be pasted whatever the folder is called.
      out.push_back("  " +
                    dim("cd " + base::shellWord(base::oneLine(folder)) + " && git init -b main"));
      out.push_back("  " + dim("then commit something — in lazygit: t, then c"));
    } else if (!git.HasCommit) {
      out.emplace_back(
          "  This repository has no commit, so there is nothing to cut a worktree from.");
      out.push_back("  " + dim("t  lazygit · space to stage · c to commit"));
    }
    out.emplace_back("");
    out.push_back("  Then run " + keyHint("R", "rebuild") +
                  " so every pane is built against the new state.");
    out.emplace_back("");
  }

  out.push_back(muted(" WORKTREES, AS ORVANE SEES THEM"));
  // An empty list shows a placeholder. Each worktree with a warning gets one extra indented line
  // under it.
  if (wts.empty()) out.push_back(dim("  none yet — one is made when a task runs"));
  for (const worktreeRow& wt : wts) {
    out.push_back(worktreeLine(wt, w));
    if (!wt.Warning.empty()) out.push_back("   " + paint(active.Warning, wt.Warning));
  }
  out.emplace_back("");
  out.push_back(dim(" read from git in this folder, and from Orvane's scan of each worktree"));
  return out;
}

std::vector<std::string> projectModel::factLines() const {
  // The project rows appear only when a name was loaded, so a load that did not read the project
  // leaves them out instead of showing blanks.
  std::vector<std::string> out{""};
  if (!project.Name.empty()) {
    out.push_back(row("project", project.Name));
    out.push_back(row("project id", project.ID));
    out.push_back(row("status", project.Status));
  }
  out.push_back(row("folder", base::oneLine(folder)));
  out.push_back(row("machine", valueOf(cfg, "machine.host")));
  out.push_back(row("session", valueOf(cfg, "session")));
  out.emplace_back("");
  // The heading carries the agent count. This function takes no width, so it uses width − 4 like
  // the others.
  out.push_back(groupHeading("agents", static_cast<int>(agents.size()), width - 4));
  for (const orvane::Agent& a : agents) {
    const std::string& mark = a.Status == "idle" ? icons.Done : icons.Todo;
    out.push_back(" " + mark + " " + paint(active.Text, padCells(a.Name, 16)) + " " +
                  muted(a.Status));
  }
  return out;
}

std::vector<std::string> projectModel::costLines() const {
  // With no rows there is no column header, only a blank line and the note.
  if (costs.empty()) return {"", muted("no recorded spend for recent tasks")};
  std::vector<std::string> out{
      "", dim(base::padRight("task", 10) + " " + base::padRight("state", 10) + " " +
              fmt::format("{:>6} {:>5}  {}", "cents", "runs", "share of the largest"))};
  // Starting at 1 keeps the division below off zero even when every task's cents are zero.
  std::int64_t peak = 1;
  for (const taskCost& c : costs) peak = std::max(peak, c.Cents);
  std::int64_t cents = 0, runs = 0;
  for (const taskCost& c : costs) {
    std::string bar;
    if (c.Cents > 0) {
      // Bars scale to costBarWidth. With a peak of 400, a 100-cent task gets 6 cells. Spend too
      // small to round to a cell still shows "▏", and a task with no spend shows no bar.
      int n =
          static_cast<int>(static_cast<double>(c.Cents) / static_cast<double>(peak) * costBarWidth);
      bar = n > 0 ? repeat("█", n) : "▏";
    }
    out.push_back(base::padRight(c.Identifier, 10) + " " + base::padRight(c.Status, 10) + " " +
                  fmt::format("{:>6} {:>5}  ", c.Cents, c.Runs) + paint(active.Accent, bar));
    // The totals cover exactly the listed rows, not the company's whole spend.
    cents += c.Cents;
    runs += c.Runs;
  }
  out.emplace_back("");
  out.push_back(row("total, recent", fmt::format("{} cent(s) over {} run(s)", cents, runs)));
  out.push_back(dim("   costs come from Orvane; nothing is added up twice"));
  return out;
}

std::vector<std::string> projectModel::settingLines() const {
  // The 6 in the heading counts the six rows that follow; a row added here needs that number
  // changed.
  std::vector<std::string> out{"", groupHeading("this project's own file", 6, width - 4)};
  out.push_back(row("session", valueOf(cfg, "session")));
  out.push_back(row("machine", valueOf(cfg, "machine.host")));
  out.push_back(row("folder", valueOf(cfg, "machine.folder")));
  out.push_back(row("orvane", valueOf(cfg, "orvane.project")));
  out.push_back(row("watching", valueOf(cfg, "watching")));
  // Worked out at draw time from the tasks of the last load; it may be a warning instead of a
  // command.
  out.push_back(row("verify command", verifyCommand()));
  out.emplace_back("");
  out.push_back(dim(" .harness/harness.toml is the only thing this project keeps for itself."));
  out.push_back(dim(" Orvane owns tasks, blockers, comments, runs, cost and worktrees."));
  out.emplace_back("");
  out.push_back(groupHeading("limits held by Orvane", static_cast<int>(agents.size()), width - 4));
  for (const orvane::Agent& a : agents) {
    out.push_back(row(a.Name, fmt::format("{} · monthly budget {} cents · spent {}", a.Status,
                                          a.BudgetCents, a.SpentCents)));
  }
  out.emplace_back("");
  out.push_back(dim(" change a budget in Orvane, not here: it is their fact, and a second"));
  out.push_back(dim(" copy of it is how two screens start disagreeing."));
  return out;
}

std::vector<std::string> projectModel::projectListLines(int w) const {
  // Read afresh: another pane's bin/office may have adopted a project since.
  const std::vector<registryRow> rows = readRegistry();
  // Asked once per drawing and compared against every row's host.
  const std::string host = hostName();
  std::vector<std::string> out{
      "", dim(" " + base::padRight("project", 26) + " " + base::padRight("machine", 12) + " " +
              base::padRight("session", 14) + " folder")};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const registryRow& r = rows[i];
    // Fixed columns: name 26, host 12 and session 14. The folder gets what is left, w − 60, but
    // never less than 10.
    std::string line = " " + base::padRight(truncate(r.name, 26), 26) + " " +
                       base::padRight(r.host, 12) + " " +
                       base::padRight(truncate(r.session, 14), 14) + " " +
                       truncate(r.folder, std::max(w - 60, 10)) +
                       (onThisMachine(r.host, host) ? "  (this machine)" : "");
    // The chosen row swaps its leading space for "▸" and is padded to the full width, so the
    // highlight spans the line. `regAt` indexes this freshly read list.
    if (static_cast<int>(i) == regAt) {
      out.push_back(paletteSelectedStyle().render(padTo("▸" + line.substr(1), w)));
    } else {
      out.push_back(std::move(line));
    }
  }
  if (rows.empty()) out.push_back(" " + muted("none adopted yet: bin/office <folder> adds one"));
  out.emplace_back("");
  // The closing notes depend on which pane manager is running; anything other than tmux gets the
  // TUIOS wording.
  if (runningManager() == paneManager::tmux) {
    out.push_back(dim(" enter switches your tmux client to that project's session."));
    out.push_back(
        dim(" a session on another machine switches only in TUIOS; attach to it by hand."));
  } else {
    out.push_back(dim(" enter switches your TUIOS client to that project's session."));
    out.push_back(dim(" a session on another machine switches only when that machine is in your"));
    out.push_back(dim(" ~/.config/tuios hosts table; otherwise attach to it by hand."));
  }
  return out;
}

std::vector<std::string> projectModel::bodyLines() const {
  std::vector<std::string> out;
  // The load's error sits above the tab's lines, so a failed load still shows what the last good
  // load read.
  if (err) {
    // Not cut: the panel shows as much as fits. A missing project file's
    // error names the folder, which nothing cleaned on its way in.
    out.push_back(paint(active.Error, "error: " + base::oneLine(*err)));
    out.emplace_back("");
  }
  // Passed to the tabs that take a width; the others compute width − 4 themselves.
  const int w = width - 4;
  std::vector<std::string> body;
  switch (tab) {
    case projectTab::overview:
      body = overviewLines(w);
      break;
    case projectTab::git:
      body = gitLines(w);
      break;
    case projectTab::facts:
      body = factLines();
      break;
    case projectTab::costs:
      body = costLines();
      break;
    case projectTab::settings:
      body = settingLines();
      break;
    // Covers the projects tab and also any out-of-range tab value.
    default:
      body = projectListLines(w);
      break;
  }
  out.insert(out.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
  return out;
}

std::string projectModel::footerLine() {
  // A failure not yet seen takes the whole footer in place of the key hints.
  if (failed.shown()) return failed.lines(width);
  return footerHints({{"( )", "tab"},
                      {"t", "tools"},
                      {"g", "lazygit"},
                      {"↑↓", "scroll"},
                      {"r", "refresh"},
                      {"R", "rebuild"}},
                     width, keys());
}

int projectModel::shownLines() const {
  return pageBodyLines(height);
}

std::string projectModel::confirmView() const {
  // The list changed under the cursor since enter: there is nothing to switch to.
  if (regAt < 0 || regAt >= static_cast<int>(regs.size())) {
    return helpOverlay("switch?",
                       {{"", "that project is no longer in the list"}, {"esc or n", "stay here"}},
                       width, height);
  }
  const registryRow& r = regs[static_cast<std::size_t>(regAt)];
  // The details come from `regs`, the model's copy of the list, not from a fresh registry read.
  return helpOverlay("switch to " + r.session + "?",
                     {{"what happens", fmt::format("your {} client moves to that session",
                                                   managerName(runningManager()))},
                      {"session", r.session},
                      {"machine", r.host},
                      {"folder", r.folder},
                      {"y", "switch"},
                      {"esc or n", "stay here"}},
                     width, height);
}

std::string projectModel::helpView() {
  return helpOverlay("keys of the project screen", helpRows(keys()), width, height, &helpScroll);
}

std::string projectModel::view() {
  // A terminal that is too small gets the guard's message first. Then an open overlay replaces the
  // whole page. Otherwise the body is drawn through the current scroll.
  if (auto guard = sizeGuard(width, height, false)) return *guard;
  if (auto top = overlayView(overlays())) return *top;
  return drawPage(frame(), linesInView(bodyLines(), scroll, height), width, height);
}

}  // namespace tui
