// Everything the agents screen draws from its model. The only trace a
// drawing leaves is the scroll offset, held to what the active tab shows.
// Texts of the agent's raw record reach the screen only through here, so they
// are made one-line printable text here; every other record was cleaned by
// the client where it arrived.
#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "term/width.hpp"
#include "tui/base/clean.hpp"
#include "tui/base/clock.hpp"
#include "tui/base/text.hpp"
#include "tui/orvane/agentrecord.hpp"
#include "tui/screens/agents.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/runs.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

// A row with its leading blank turned into the cursor mark, padded to the
// width in the selected style.
std::string chosenRow(std::string_view row, int width) {
  // Builds each tab's lines from the model: the roster, the runs, a run's log, and the chosen
  // agent's settings, skills and extensions. view() picks the tab's builder and hands the lines to
  // drawPage with frame(). The log tab asks only for the lines in view, while the other tabs build
  // every line and are cut at the scroll offset. Rows start with a blank that chosenRow turns into
  // the cursor mark, so an empty row gives the mark alone. The two picker tabs share noRows and
  // noteLines for their empty and note lines.
  std::string marked = "▸" + std::string(row.substr(row.empty() ? 0 : 1));
  return paletteSelectedStyle().render(padTo(marked, width));
}

// " %-10s %-11s %-9s %-12s %-8s %s", the state already padded (and perhaps
// coloured) by the caller.
std::string runColumns(std::string_view when, std::string_view agent, std::string_view state,
                       std::string_view source, std::string_view took, std::string_view task) {
  // runLines pads the state to 9 before it may colour it, so the column's width is that of the
  // plain word.
  return " " + base::padRight(when, 10) + " " + base::padRight(agent, 11) + " " +
         std::string(state) + " " + base::padRight(source, 12) + " " + base::padRight(took, 8) +
         " " + std::string(task);
}

// "%-26s %s" of a picker row's name and its state word.
std::string pickerRow(std::string_view name, std::string_view word, const std::string& colour,
                      bool chosen, int width) {
  // The name is made one line, then cut and padded to 26, so the state words line up in one
  // column.
  std::string left = base::padRight(truncate(base::oneLine(name), 26), 26) + " ";
  // The chosen row is rendered whole in the selected style with its word uncoloured; the others
  // start with two blanks where the mark goes and colour only the word.
  if (chosen) return paletteSelectedStyle().render(padTo("▸ " + left + std::string(word), width));
  return "  " + left + paint(colour, word);
}

}  // namespace

page agentsModel::frame() {
  return {.title = "Agents",
          .subject = muted("who is working, on what, for how much"),
          .state = readState(readAt, false, spin.reading()),
          .panelTitle = fmt::format("agents · {} agent(s), {} run(s)", agents.size(), runs.size()),
          .tabs = agentTabs,
          .tab = tab,
          .footer = footerLine()};
}

std::string agentsModel::headerLine() {
  return pageHeader(frame(), width);
}

std::string agentsModel::footerLine() {
  // Errors of the skill and extension actions may name the operator's files.
  if (failed.shown()) return failed.lines(width);
  // A key note outranks an error, and both outrank the hints.
  if (!keyNote.empty()) return paint(active.Info, fit(keyNote, width));
  if (err) return paint(active.Error, fit("error: " + base::oneLine(*err), width));
  // The picker tabs hint space for toggling in place of enter and the agent actions.
  if (tab == agentSkillsTab || tab == agentExtensionsTab) {
    return footerHints(
        {{"( )", "tab"}, {"space", "toggle"}, {"↑↓", "move"}, {"r", "refresh"}, {"R", "rebuild"}},
        width, keys());
  }
  return footerHints({{"( )", "tab"},
                      {"enter", "open"},
                      {"p P w", "pause/resume/wake"},
                      {"r", "refresh"},
                      {"R", "rebuild"}},
                     width, keys());
}

std::vector<std::string> agentsModel::rosterLines(int w) const {
  std::vector<std::string> out{
      "", dim(fmt::format(" {} {} {} {} {}", base::padRight("agent", 16),
                          base::padRight("state", 10), base::padRight("working on", 18),
                          base::padLeft("spent", 8), base::padLeft("budget", 8)))};
  for (std::size_t i = 0; i < agents.size(); ++i) {
    const orvane::Agent& a = agents[i];
    std::string mark = a.Status == "idle" ? icons.Done : icons.Todo;
    std::string working = "—";
    // The first running run of this agent sets the mark and the task shown; the runs are searched
    // once per agent.
    for (const auto& run : runs) {
      if (run.AgentID == a.ID && run.Status == "running") {
        mark = icons.Running;
        working = truncate(taskLabel(run), 18);
        break;
      }
    }
    // Spent and budget are printed in six-digit fields, with c for cents.
    std::string row = fmt::format(" {} {} {} {} {:6d} c {:6d} c", mark, base::padRight(a.Name, 16),
                                  base::padRight(a.Status, 10), base::padRight(working, 18),
                                  a.SpentCents, a.BudgetCents);
    out.push_back(static_cast<int>(i) == rosterAt ? chosenRow(row, w) : row);
  }
  out.emplace_back("");
  out.push_back(dim(" c means cents. Budget is set in Orvane; change it there, not here."));
  return out;
}

std::vector<std::string> agentsModel::runLines(int w) const {
  if (runs.empty()) return {"", muted("no runs recorded")};
  std::vector<std::string> out{
      "", dim(runColumns("when", "agent", base::padRight("state", 9), "woken by", "took", "task"))};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const orvane::AgentRun& run = runs[i];
    auto named = names.find(run.AgentID);
    // An agent missing from names leaves the column blank.
    std::string agent = named == names.end() ? std::string() : truncate(named->second, 11);
    std::string state = base::padRight(run.Status, 9);
    const bool chosen = static_cast<int>(i) == runAt;
    // Only unchosen rows colour the state, since the chosen row is rendered whole in the selected
    // style.
    if (!chosen) state = paint(runStateColour(run.Status), state);
    std::string row =
        runColumns(runTime(run.StartedAt), agent, state, run.Source,
                   took(run.Status, run.StartedAt, run.FinishedAt, "running"), taskLabel(run));
    out.push_back(chosen ? chosenRow(row, w) : row);
  }
  return out;
}

std::vector<std::string> agentsModel::logHead() const {
  // With no run chosen, this head is all the log tab shows.
  if (logRunID.empty()) return {"", muted("choose a run on the runs tab, then press enter")};
  std::vector<std::string> head{""};
  if (logErr) {
    head.push_back(paint(active.Error, "could not read this run's log: " + base::oneLine(*logErr)));
  }
  // The text is shown, or it arrived empty for this run, or it is still being read; after an error
  // with no text, only the error line stays.
  if (logShown()) {
    head.push_back(dim(" run " + shortID(logRunID)));
  } else if (logTextFor == logRunID) {
    head.push_back(muted("no output recorded for this run"));
  } else if (!logErr) {
    head.push_back(muted(spin.reading("reading this run's log…")));
  }
  return head;
}

std::vector<std::string> agentsModel::logLines(int w, int first, int count) const {
  std::span<const orvane::logEntry> entries;
  // The span stays empty unless the held log is this run's, so stale entries are not drawn.
  if (logShown()) entries = logEntries;
  // A plain chunk may hold several lines; the panel shows one.
  auto fitted = [w](std::string_view line) { return fit(base::oneLine(line), w); };
  return runLogLines(logHead(), entries, fitted, first, count);
}

// The width is unused; these lines are not cut to the panel here.
std::vector<std::string> agentsModel::settingLines(int /*width*/) const {
  auto agent = chosenAgent();
  if (!agent) return {"", muted("no agent chosen")};
  std::vector<std::string> out{"", dim(" " + agent->Name + "  ·  press enter to change a field")};
  // held is null until the record is read, and every value then shows as a dash.
  const nlohmann::json* held = chosenRecord();
  for (std::size_t i = 0; i < settingFields.size(); ++i) {
    const settingField& f = settingFields[i];
    // The field being typed shows the buffer with a caret and its hint, in place of the held
    // value.
    if (editing == f.key) {
      out.push_back(" ▸ " + fg(active.Accent, true).render(f.label) + ": " +
                    paint(active.Warning, base::oneLine(editBuf) + "▌"));
      out.push_back("     " + dim("enter saves, esc cancels · " + std::string(f.hint)));
      continue;
    }
    std::string value = held ? base::oneLine(orvane::settingValue(*held, f.key)) : std::string();
    if (value.empty()) value = "—";
    const std::string label = base::padRight(f.label, 14);
    if (static_cast<int>(i) == settingAt) {
      out.push_back(
          " ▸ " + paletteSelectedStyle().render(label + " " + std::string(f.label) + ": " + value));
    } else {
      out.push_back("   " + paint(active.Text, label + " " + value));
    }
  }
  out.emplace_back("");
  out.push_back(" " + muted("memory and extensions"));
  // A spinner stands in for the memory line until the record is read.
  if (held) {
    out.push_back("   " + paint(active.Text,
                                base::oneLine(memoryLine(recordExtensions, *held, recordMemory))));
  } else {
    out.push_back("   " + muted(spin.reading()));
  }
  out.push_back(
      "   " +
      dim(" read from the agent's command and the global pi settings; nothing is set here yet"));
  out.emplace_back("");
  out.push_back(dim(" a model change applies to that agent's next run, never to one in flight."));
  out.push_back(dim(" p pause · P resume · w wake: they act on the agent chosen here."));
  return out;
}

// The note of the last skill or extension action on `agentID`: an empty
// line and the note, red when the action failed; nothing for another agent.
void agentsModel::noteLines(std::vector<std::string>& out, const std::string& agentID) const {
  // A failed read of the picker rows shows for any agent; the last action's note shows only for
  // the agent it was about.
  if (pickerErr) {
    out.emplace_back("");
    out.push_back(paint(active.Error, " could not read them again: " + base::oneLine(*pickerErr)));
  }
  if (pickerNote.empty() || pickerNoteFor != agentID) return;
  out.emplace_back("");
  out.push_back(" " +
                paint(pickerNoteFailed ? active.Error : active.Success, base::oneLine(pickerNote)));
}

// What the skills or extensions tab shows in place of rows it has none of:
// `reading` until the chosen agent's are in, `none` when they were read and
// there are none.
std::string agentsModel::noRows(std::string_view reading, std::string_view none,
                                const std::string& problem) const {
  // Until the chosen agent's rows are shown, the reading text comes before any error or problem.
  if (!pickerShown()) return muted(spin.reading(reading));
  if (pickerErr) return paint(active.Error, " could not read them: " + base::oneLine(*pickerErr));
  if (!problem.empty()) return paint(active.Warning, " " + base::oneLine(problem));
  return muted(std::string(none));
}

std::vector<std::string> agentsModel::skillLines(int w) const {
  auto agent = chosenAgent();
  // The header is drawn even with no agent, saying that none is chosen.
  std::vector<std::string> out{"", dim(" " + (agent ? agent->Name : "no agent chosen") +
                                       "  ·  space toggles the chosen skill")};
  if (!agent) return out;
  // No rows yet, or none at all, gives one line from noRows in place of the list.
  if (!pickerShown() || skills.empty()) {
    out.push_back(noRows(" reading the skill lists…",
                         " no skills in ~/.agents/skills or in Orvane's library", skillsProblem));
    return out;
  }
  for (std::size_t i = 0; i < skills.size(); ++i) {
    const skillItem& s = skills[i];
    // The word goes by the first case that holds: on this agent in the success colour, in Orvane
    // muted, else not in Orvane as a warning.
    std::string_view word = "not in Orvane";
    std::string colour = active.Warning;
    if (s.onAgent) {
      word = "on this agent";
      colour = active.Success;
    } else if (s.inCompany) {
      word = "in Orvane";
      colour = active.Muted;
    }
    out.push_back(pickerRow(s.slug, word, colour, static_cast<int>(i) == skillsAt, w));
  }
  // Rows below the problem or failure they came with.
  if (!skillsProblem.empty()) {
    out.emplace_back("");
    out.push_back(" " + paint(active.Warning, base::oneLine(skillsProblem)));
  }
  noteLines(out, agent->ID);
  out.emplace_back("");
  out.push_back(dim(" a skill only this agent has is the point of having agents."));
  return out;
}

std::vector<std::string> agentsModel::extensionLines(int w) const {
  auto agent = chosenAgent();
  if (!agent) return {"", muted(" no agent chosen")};
  std::vector<std::string> out{"",
                               dim(" " + agent->Name + "  ·  space toggles the chosen extension")};
  if (!pickerShown() || exts.empty()) {
    out.push_back(
        noRows(" reading the extensions…", " nothing in ~/.agents/extensions", extsProblem));
    return out;
  }
  for (std::size_t i = 0; i < exts.size(); ++i) {
    const extensionItem& e = exts[i];
    out.push_back(pickerRow(e.name, e.on ? "on" : "off", e.on ? active.Success : active.Muted,
                            static_cast<int>(i) == extsAt, w));
  }
  noteLines(out, agent->ID);
  out.emplace_back("");
  out.push_back(dim(" written as a wrapper at ~/.local/share/orvane-harness/wrappers/"));
  out.push_back(dim(" and passed to Orvane as this agent's command."));
  return out;
}

std::string agentsModel::helpView() {
  // The help lists the screen's keys, a blank row, then the keys that act while a setting is
  // typed.
  auto rows = helpRows(keys());
  rows.emplace_back("", "");
  rows.emplace_back("", "while changing a setting:");
  for (auto& row : helpRows(editKeys())) rows.push_back(std::move(row));
  // The pointer lets the overlay keep its own scroll in helpScroll.
  return helpOverlay("keys of the agents screen", rows, width, height, &helpScroll);
}

std::string agentsModel::view() {
  // A terminal too small gets only the size note, and an open overlay takes the place of the whole
  // page.
  if (auto guard = sizeGuard(width, height, false)) return *guard;
  if (auto top = overlayView(overlays())) return *top;
  const int w = width - 4;
  std::vector<std::string> lines;
  if (tab == agentLogTab) {
    // A held log runs to 2000 entries; only the lines shown are drawn.
    const int shown = shownLines();
    // clampTo holds the offset within the log and gives the first line to draw, so an offset past
    // the end is pulled back first.
    lines = logLines(w, scroll.clampTo(logLineCount(), shown), shown);
  } else {
    std::vector<std::string> body;
    switch (tab) {
      case agentRosterTab:
        body = rosterLines(w);
        break;
      case agentRunsTab:
        body = runLines(w);
        break;
      case agentSettingsTab:
        body = settingLines(w);
        break;
      case agentSkillsTab:
        body = skillLines(w);
        break;
      // Any other tab here is the extensions tab; the log tab was drawn above.
      default:
        body = extensionLines(w);
        break;
    }
    // These tabs build all their lines; linesInView cuts them at the shared scroll offset.
    lines = linesInView(body, scroll, height);
  }
  return drawPage(frame(), lines, width, height);
}

}  // namespace tui
