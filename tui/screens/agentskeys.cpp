// The agents screen's keys, and the cursor and scroll they move.
#include <algorithm>
#include <utility>

#include "tui/base/clean.hpp"
#include "tui/base/text.hpp"
#include "tui/orvane/agentrecord.hpp"
#include "tui/screens/agents.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/rebuildkey.hpp"
#include "tui/ui/runs.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

using nlohmann::json;

// Handles the agents screen's keys and mouse, and keeps its cursor and scroll in step with them. A
// key goes first to a setting being typed, then to the help overlay, then to the screen's key
// table. That table's actions switch tabs, move the chosen row, start edits or toggles, or start
// loads. Each list tab keeps its own cursor index, while all tabs share one scroll offset that
// follow() pulls onto the chosen row and toTab() resets. An edit runs from startEdit() through
// typed keys to saveEdit() or esc, holding editing, editBuf and editFor meanwhile. fieldCount
// bounds the settings cursor.
constexpr int fieldCount = static_cast<int>(settingFields.size());

}  // namespace

// ---- Cursor and scroll ----

int agentsModel::shownLines() const {
  return pageBodyLines(height);
}

bool agentsModel::logShown() const {
  // A log held for an earlier run, or an empty one, is not shown once logRunID names another run.
  return !logRunID.empty() && logTextFor == logRunID && !logText.empty();
}

int agentsModel::logLineCount() const {
  const int head = static_cast<int>(logHead().size());
  if (!logShown()) return head;
  // Entries count only up to shownLogEntries, so a longer log adds no lines past that cap.
  return head + static_cast<int>(std::min(logEntries.size(), shownLogEntries));
}

int agentsModel::logEnd() const {
  // The offset that puts the last log line at the bottom of the body.
  return lastOffset(logLineCount(), shownLines());
}

void agentsModel::follow() {
  // The four lists draw a blank line and their column names above the rows.
  int c = 0;
  switch (tab) {
    case agentRosterTab:
      c = rosterAt;
      break;
    case agentRunsTab:
      c = runAt;
      break;
    case agentSkillsTab:
      c = skillsAt;
      break;
    case agentExtensionsTab:
      c = extsAt;
      break;
    default:
      // The settings and log tabs leave the offset as it is; go() scrolls the log itself.
      return;
  }
  int& at = scroll.at;
  // The list's first row sits two lines below its top, so a row above at + 2 pulls the view up to
  // show the header too: with at 10 and c 11, at becomes 9.
  if (c < at + 2) at = std::max(c - 2, 0);
  const int h = std::max(shownLines() - 3, 3);
  // Scrolls down just enough: with 20 body lines h is 17, and from at 0 a cursor at 15 exceeds 14,
  // so at becomes 1.
  if (c > at + h - 3) at = c - h + 3;
  at = std::max(at, 0);
}

// ---- Keys ----

std::vector<overlay> agentsModel::overlays() {
  return {helpOverlayEntry(showHelp, helpScroll, [this] { return helpView(); })};
}

term::Cmd agentsModel::onKey(const term::KeyMsg& key) {
  // A setting being typed takes every key before the overlay, so keys the overlay or the screen
  // would take go to the edit instead.
  if (!editing.empty()) return onEditKey(key);
  if (auto taken = overlayKey(overlays(), key.key)) return *taken;
  // A paste is text, and only an edited setting takes text.
  if (key.paste) return {};
  return onScreenKey(key.key);
}

term::Cmd agentsModel::onEditKey(const term::KeyMsg& key) {
  if (key.kind == term::KeyKind::Text) {
    // The value is drawn inside a panel line.
    base::appendPrintable(editBuf, key.key);
    return {};
  }
  return pressKey(editKeys(), key.key).value_or(term::Cmd{});
}

term::Cmd agentsModel::saveEdit() {
  // The edit's state is cleared first, so the edit ends whether the value is sent or refused; id
  // is the agent chosen when the edit began.
  std::string field = std::exchange(editing, std::string());
  std::string value = std::exchange(editBuf, std::string());
  std::string id = std::exchange(editFor, std::string());
  // A budget that is no number is refused before the control plane is asked.
  if (auto body = orvane::settingBody(json::object(), field, value); !body) {
    failed.fail("save", body.error());
    return {};
  }
  return agentLoads.start(saveSetting(id, field, value));
}

term::Cmd agentsModel::onScreenKey(const std::string& k) {
  return pressKey(keys(), k).value_or(term::Cmd{});
}

keyTable agentsModel::keys() {
  // Built anew on each call, with actions that capture this; the help view and the footer hints
  // read this same table.
  keyTable table{
      tabStripBinding(tab, static_cast<int>(agentTabs.size()), false,
                      [this](int next) { return toTab(next); }),
      {.keys = {"enter"},
       .what = "the chosen run's log, change a setting, toggle a skill or extension",
       .act = [this](std::string_view) { return onEnter(); }},
      {.keys = {" "},
       .shown = "space",
       .what = "on the skills or extensions tab: toggle the chosen one for this agent",
       .act = [this](std::string_view) { return toggle(); }},
      {.keys = {"p", "P"},
       .shown = "p P",
       .what = "pause the agent, resume it (on the runs tab: the chosen run's agent)",
       .act = [this](std::string_view k) { return agentAction(std::string(k)); }},
      {.keys = {"w"},
       .what = "wake the agent now",
       .act = [this](std::string_view k) { return agentAction(std::string(k)); }},
      {.keys = {"A"},
       .what = "on the runs tab: this project's runs, or the whole company's",
       .act =
           [this](std::string_view) {
             showAll = !showAll;
             return loadRuns();
           }},
  };
  addMotions(table, "the chosen row; on the log tab, scroll", [this](motion m) { return go(m); });
  addCommonKeys(table,
                commonKeys{.reload = [this] { return reload(); },
                           .rebuild = [this] { return rebuildAndLeave(folder, scripts, failed); },
                           .help = showHelp,
                           .reloadWhat = "read what the tab shows again"});
  return table;
}

keyTable agentsModel::editKeys() {
  return {
      {.keys = {"enter"},
       .what = "save the value",
       .act = [this](std::string_view) { return saveEdit(); }},
      {.keys = {"esc"},
       .what = "cancel: the setting keeps its value",
       .act =
           [this](std::string_view) {
             editing.clear();
             editBuf.clear();
             return term::Cmd{};
           }},
      {.keys = {"backspace"},
       .what = "delete the last character",
       .act =
           [this](std::string_view) {
             base::dropLastCodePoint(editBuf);
             return term::Cmd{};
           }},
  };
}

term::Cmd agentsModel::reload() {
  if (tab == agentRunsTab) return loadRuns();
  if (tab == agentLogTab) return loadLog(logRunID);
  if (tab == agentSkillsTab || tab == agentExtensionsTab) {
    return term::batch({agentLoads.start(load()), loadKitRows()});
  }
  return term::batch({agentLoads.start(load()), askRecord()});
}

term::Cmd agentsModel::go(motion m) {
  // A page is one line short of the body, so a line stays in view across a page move.
  const int page = shownLines() - 1;
  switch (tab) {
    case agentRosterTab:
      moveCursor(rosterAt, static_cast<int>(agents.size()), m, page);
      // A note of another agent's skills or extensions says nothing of this one.
      if (auto agent = chosenAgent(); !agent || agent->ID != pickerNoteFor) pickerNote.clear();
      break;
    case agentRunsTab:
      moveCursor(runAt, static_cast<int>(runs.size()), m, page);
      break;
    case agentLogTab:
      // The log has no cursor: motions move the offset, and the clamp holds it within the log.
      scroll.move(m, page);
      scroll.clampTo(logLineCount(), shownLines());
      return {};
    case agentSettingsTab:
      moveCursor(settingAt, fieldCount, m, page);
      break;
    case agentSkillsTab:
      moveCursor(skillsAt, static_cast<int>(skills.size()), m, page);
      break;
    case agentExtensionsTab:
      moveCursor(extsAt, static_cast<int>(exts.size()), m, page);
      break;
  }
  follow();
  return {};
}

term::Cmd agentsModel::onMouse(const term::MouseMsg& mouse) {
  // An overlay or a setting being typed holds the screen; the mouse waits.
  if (overlayOpen(overlays()) || !editing.empty()) return {};
  return followPageMouse(
      pageMouseAt(frame(), width, height, mouse), tab, [this](int next) { return toTab(next); },
      [this](motion m) { return go(m); });
}

term::Cmd agentsModel::toTab(int next) {
  if (next == tab) return {};
  const int left = std::exchange(tab, next);
  // All tabs share one scroll offset, so a new tab starts at its top.
  scroll.top();
  // The runs are read the first time the operator leaves the roster.
  term::Cmd runsRead = left == agentRosterTab && runs.empty() ? loadRuns() : term::Cmd{};
  // The skill and extension rows are read together: back from the
  // extensions tab, the skills' are held already.
  if ((tab == agentSkillsTab || tab == agentExtensionsTab) && left != agentExtensionsTab) {
    return term::batch({runsRead, loadKitRows()});
  }
  return term::batch({runsRead, askRecord()});
}

term::Cmd agentsModel::onEnter() {
  if (tab == agentRunsTab) {
    auto run = chosenRun();
    if (!run) return {};
    logRunID = run->ID;
    logErr.reset();
    // The tab is set directly, not through toTab, so no record is asked for and the scroll is
    // placed here.
    tab = agentLogTab;
    // If the held text is for another run, logShown is false and this end counts only the head
    // lines.
    scroll.at = logEnd();
    openAtEnd = run->ID;
    return loadLog(run->ID);
  }
  if (tab == agentSettingsTab) {
    if (settingAt < 0 || settingAt >= fieldCount) return {};
    return startEdit(settingFields[static_cast<std::size_t>(settingAt)]);
  }
  if (tab == agentSkillsTab || tab == agentExtensionsTab) return toggle();
  return {};
}

term::Cmd agentsModel::startEdit(const settingField& field) {
  auto agent = chosenAgent();
  if (!agent) {
    keyNote = "no agent chosen";
    return {};
  }
  // Heartbeat is not typed: enter sends a toggle at once and opens no edit.
  if (field.key == "heartbeat") {
    return agentLoads.start(saveSetting(agent->ID, "heartbeat", "toggle"));
  }
  // An edit starts from the value on the server, never from nothing.
  const json* held = chosenRecord();
  if (!held) {
    keyNote = "reading the agent's settings…";
    // A read already out is not asked for again; no edit starts, so enter must be pressed again
    // once the record is in.
    return recordOut ? term::Cmd{} : askRecord();
  }
  // A record that is not a JSON object gives no field values, so no edit starts.
  if (!held->is_object()) {
    failed.fail("save", "could not read this agent's settings; press r to read them again");
    return {};
  }
  editing = std::string(field.key);
  editBuf = orvane::settingValue(*held, field.key);
  editFor = agent->ID;
  return {};
}

term::Cmd agentsModel::toggle() {
  // Only rows drawn for the chosen agent are acted on.
  if (!pickerShown()) return {};
  auto agent = chosenAgent();
  if (tab == agentSkillsTab) {
    if (skillsAt < 0 || skillsAt >= static_cast<int>(skills.size())) return {};
    // The command captures copies of the client, the agent, the chosen row and home, so it acts on
    // the row as it was when the key was pressed.
    return [client = client, agent, item = skills[static_cast<std::size_t>(skillsAt)],
            home = home]() -> term::Msg { return toggleSkill(client, agent, item, home); };
  }
  if (tab == agentExtensionsTab) {
    // Extensions hand toggleExtension the whole row list and the cursor index as they were at the
    // press.
    return [picker = pickerFor(client), agent, rows = exts, at = extsAt,
            home = home]() -> term::Msg { return toggleExtension(picker, agent, rows, at, home); };
  }
  return {};
}

}  // namespace tui
