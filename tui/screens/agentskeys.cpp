// The agents screen's keys, and the cursor and scroll they move.
#include <algorithm>
#include <utility>

#include "tui/base/clean.hpp"
#include "tui/base/text.hpp"
#include "tui/orvane/agentrecord.hpp"
#include "tui/screens/agents.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/rebuildkey.hpp"
#include "tui/ui/runs.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

using nlohmann::json;

constexpr int lastTab = static_cast<int>(agentTabs.size()) - 1;
constexpr int fieldCount = static_cast<int>(settingFields.size());

// `cursor` moved by `delta` over `count` items, stopping at both ends.
int stepped(int cursor, int delta, int count) {
  return std::max(std::min(cursor + delta, count - 1), 0);
}

}  // namespace

// ---- Cursor and scroll ----

int agentsModel::shownLines() const {
  return pageBodyLines(height);
}

bool agentsModel::logShown() const {
  return !logRunID.empty() && logTextFor == logRunID && !logText.empty();
}

int agentsModel::logLineCount() const {
  const int head = static_cast<int>(logHead().size());
  if (!logShown()) return head;
  return head + static_cast<int>(std::min(logEntries.size(), shownLogEntries));
}

int agentsModel::logEnd() const {
  return lastOffset(logLineCount(), shownLines());
}

void agentsModel::move(int delta) {
  switch (tab) {
    case agentRosterTab:
      moveTo(rosterAt + delta);
      return;
    case agentRunsTab:
      runAt = stepped(runAt, delta, static_cast<int>(runs.size()));
      break;
    case agentLogTab:
      scroll.by(delta);
      scroll.clampTo(logLineCount(), shownLines());
      break;
    case agentSettingsTab:
      settingAt = stepped(settingAt, delta, fieldCount);
      break;
    case agentSkillsTab:
      skillsAt = stepped(skillsAt, delta, static_cast<int>(skills.size()));
      break;
    case agentExtensionsTab:
      extsAt = stepped(extsAt, delta, static_cast<int>(exts.size()));
      break;
  }
  follow();
}

void agentsModel::moveTo(int i) {
  if (tab == agentRosterTab && !agents.empty()) {
    rosterAt = std::max(std::min(i, static_cast<int>(agents.size()) - 1), 0);
    // A note of another agent's skills or extensions says nothing of this one.
    if (auto agent = chosenAgent(); !agent || agent->ID != pickerNoteFor) pickerNote.clear();
  } else if (tab == agentRunsTab && !runs.empty()) {
    runAt = std::max(std::min(i, static_cast<int>(runs.size()) - 1), 0);
  }
  follow();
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
      return;
  }
  int& at = scroll.at;
  if (c < at + 2) at = std::max(c - 2, 0);
  const int h = std::max(shownLines() - 3, 3);
  if (c > at + h - 3) at = c - h + 3;
  at = std::max(at, 0);
}

// ---- Keys ----

std::vector<overlay> agentsModel::overlays() {
  return {helpOverlayEntry(showHelp, helpScroll, [this] { return helpView(); })};
}

term::Cmd agentsModel::onKey(const term::KeyMsg& key) {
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
  const std::string& k = key.key;
  if (k == "backspace") {
    base::dropLastCodePoint(editBuf);
  } else if (k == "esc") {
    editing.clear();
    editBuf.clear();
  } else if (k == "enter") {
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
  return {};
}

term::Cmd agentsModel::onScreenKey(const std::string& k) {
  if (k == "q" || k == "ctrl+c") return term::quit();
  if (k == "esc") return {};
  if (k == "?") {
    showHelp = true;
    return {};
  }
  if (int step = tabStep(k, true); step != 0) return step > 0 ? nextTab() : previousTab();
  if (k == "j" || k == "down") {
    move(1);
  } else if (k == "k" || k == "up") {
    move(-1);
  } else if (k == "g") {
    if (tab == agentLogTab) {
      scroll.top();
    } else {
      moveTo(0);
    }
  } else if (k == "G") {
    if (tab == agentLogTab) {
      scroll.at = logEnd();
    } else {
      moveTo(listLen() - 1);
    }
  } else if (k == "r") {
    if (tab == agentRunsTab) return loadRuns();
    if (tab == agentLogTab) return loadLog(logRunID);
    if (tab == agentSkillsTab || tab == agentExtensionsTab) {
      return term::batch({agentLoads.start(load()), loadKitRows()});
    }
    return term::batch({agentLoads.start(load()), askRecord()});
  } else if (k == "A") {
    showAll = !showAll;
    return loadRuns();
  } else if (k == "R") {
    return rebuildAndLeave(folder, scripts, failed);
  } else if (k == "p" || k == "P" || k == "w") {
    return agentAction(k);
  } else if (k == " ") {
    return toggle();
  } else if (k == "enter") {
    return onEnter();
  }
  return {};
}

term::Cmd agentsModel::nextTab() {
  if (tab >= lastTab) return {};
  const int left = tab++;
  scroll.top();
  if (left == agentRosterTab && runs.empty()) return loadRuns();
  if (tab == agentSkillsTab || tab == agentExtensionsTab) return loadKitRows();
  return askRecord();
}

term::Cmd agentsModel::previousTab() {
  if (tab <= 0) return {};
  --tab;
  scroll.top();
  return askRecord();
}

term::Cmd agentsModel::onEnter() {
  if (tab == agentRunsTab) {
    auto run = chosenRun();
    if (!run) return {};
    logRunID = run->ID;
    logErr.reset();
    tab = agentLogTab;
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
  if (field.key == "heartbeat") {
    return agentLoads.start(saveSetting(agent->ID, "heartbeat", "toggle"));
  }
  // An edit starts from the value on the server, never from nothing.
  const json* held = chosenRecord();
  if (!held) {
    keyNote = "reading the agent's settings…";
    return recordOut ? term::Cmd{} : askRecord();
  }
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
    return [client = client, agent, item = skills[static_cast<std::size_t>(skillsAt)],
            home = home]() -> term::Msg { return toggleSkill(client, agent, item, home); };
  }
  if (tab == agentExtensionsTab) {
    return [picker = pickerFor(client), agent, rows = exts, at = extsAt,
            home = home]() -> term::Msg { return toggleExtension(picker, agent, rows, at, home); };
  }
  return {};
}

}  // namespace tui
