/*
 * Runs the repair screen. A load checks the health first, then reads the workspace layout and the
 * session list for the session the health report names, and onLoaded copies the results into the
 * model. A timer reloads every few seconds. update hands each message to handle and then lets the
 * spinner follow whether a load is still running. Keys reach the close confirmation and the help
 * before the key table. On the cleanup tab, space ticks sessions and x asks before closeTicked
 * kills them one by one and reloads.
 */
#include "tui/screens/repair.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tui/base/paths.hpp"
#include "tui/local/rebuild.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/rebuildkey.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

// Each tick re-arms the timer, so the reloads go on for as long as the screen runs.
constexpr auto refreshEvery = std::chrono::seconds(8);
constexpr int tabCount = static_cast<int>(repairTabs.size());

// The health check comes first because its session name drives the layout and session reads. A
// failed layout read sets `err`, but the sessions are still listed.
repairMsg loadRepair(const orvane::Client& client, const std::string& folder,
                     std::chrono::milliseconds wait) {
  healthReport report = checkHealth(client, folder, wait);
  repairMsg out;
  out.checks = std::move(report.checks);
  if (auto rows = layoutRows(report.session, wait)) {
    out.workspaces = std::move(*rows);
  } else {
    out.err = rows.error();
  }
  out.sessions = listSessions(report.session, wait);
  return out;
}

}  // namespace

repairModel::repairModel(orvane::Client c, std::string f)
    : client(std::move(c)), folder(std::move(f)), scripts(base::exeDir()) {}

std::unique_ptr<term::Model> newRepairModel(orvane::Client client, std::string folder) {
  return std::make_unique<repairModel>(std::move(client), std::move(folder));
}

term::Cmd repairModel::init() {
  return term::batch({loads.start(load()), tickEvery(refreshEvery), windowSizeRequest()});
}

term::Cmd repairModel::load() const {
  // The lambda captures copies of client, folder and wait, so the load works with the values as
  // they were when the command was made.
  return [client = client, folder = folder, wait = tuiosWait]() -> term::Msg {
    return loadRepair(client, folder, wait);
  };
}

term::Cmd repairModel::reload() {
  return loads.start(load());
}

int repairModel::tickedCount() const {
  return static_cast<int>(
      std::count_if(ticked.begin(), ticked.end(), [](const auto& t) { return t.second; }));
}

term::Cmd repairModel::update(const term::Msg& msg) {
  term::Cmd next = handle(msg);  // first: it decides whether the screen waits
  // handle runs first so the spinner sees the load this message started or finished.
  return spin.follow(msg, std::move(next), waiting());
}

bool repairModel::waiting() const {
  return loads.running > 0;
}

term::Cmd repairModel::handle(const term::Msg& msg) {
  // Resizes, then rebuild failures, load results, ticks, keys and mouse, in that order; the first
  // that matches ends the handling.
  if (resized(msg, width, height)) return {};
  if (rebuildFailed(msg, failed)) return {};
  if (auto* loaded = msg.as<repairMsg>()) {
    // The load is marked done before its result is applied, so waiting() already reflects it.
    loads.done();
    onLoaded(*loaded);
    return {};
  }
  if (msg.is<tickMsg>()) {
    // Each tick offers the gate a fresh load, re-arms the timer and asks for the window size
    // again.
    return term::batch({loads.onTick(load()), tickEvery(refreshEvery), windowSizeRequest()});
  }
  if (auto* key = msg.as<term::KeyMsg>()) {
    // Any key, a paste included, marks the shown failure as seen.
    failed.seen();
    // A paste is text, and this screen takes none; pasted letters never act as keys.
    if (key->paste) return {};
    return onKey(key->key);
  }
  if (auto* mouse = msg.as<term::MouseMsg>()) return onMouse(*mouse);
  return {};
}

void repairModel::onLoaded(const repairMsg& loaded) {
  checks = loaded.checks;
  workspaces = loaded.workspaces;
  // A session list that could not be read keeps the last one on screen.
  if (!loaded.sessions.empty()) sessions = loaded.sessions;
  // The list may have shrunk, so the cursor is pulled back inside it.
  clampCursor(sessAt, static_cast<int>(sessions.size()));
  // Replaced on every load, so a later successful layout read clears an earlier error.
  err = loaded.err;
  readAt = std::chrono::system_clock::now();
}

term::Cmd repairModel::onKey(const std::string& k) {
  // An open overlay takes the key first; a key that no binding claims does nothing.
  if (auto taken = overlayKey(overlays(), k)) return *taken;
  return pressKey(keys(), k).value_or(term::Cmd{});
}

std::vector<overlay> repairModel::overlays() {
  // The confirmation comes before the help in this list.
  return {
      {.open = confirmKill,
       .key = [this](const std::string& k) { return onConfirmKey(k); },
       .draw = [this] { return confirmView(); }},
      helpOverlayEntry(showHelp, helpScroll, [this] { return helpView(); }),
  };
}

term::Cmd repairModel::onConfirmKey(const std::string& k) {
  confirmAnswer answer = confirmKey(k);
  // Keys that are neither yes nor no leave the confirmation open. Either answer closes it, and
  // only yes closes the sessions.
  if (answer == confirmAnswer::ignored) return {};
  confirmKill = false;
  if (answer == confirmAnswer::no) return {};
  return closeTicked();
}

keyTable repairModel::keys() {
  keyTable table{
      tabStripBinding(
          tab, tabCount, true, [this](int next) { return toTab(next); },
          "the next tab, the previous tab: health, layout, rebuild log, cleanup"),
      {.keys = {" "},
       .shown = "space",
       .what = "on the cleanup tab: tick the chosen session for closing, or untick it",
       .act = [this](std::string_view) { return tickChosen(); }},
      {.keys = {"x"},
       .what = "on the cleanup tab: close the ticked sessions, after a confirmation",
       .act = [this](std::string_view) -> term::Cmd {
         // Only the cleanup tab with at least one tick opens the confirmation; anywhere else x
         // does nothing.
         if (tab == cleanupTab && tickedCount() > 0) confirmKill = true;
         return {};
       }},
  };
  addMotions(table, "scroll; on the cleanup tab, the chosen session",
             [this](motion m) { return move(m); });
  table.push_back({.keys = {"B"},
                   .what = "add only the missing panes",
                   .act = [this](std::string_view) -> term::Cmd {
                     // The screen waits for the script: the panes it adds are
                     // what the layout tab shows next.
                     if (!failed.record("add panes", addMissingPanes(folder, scripts))) return {};
                     toTab(layoutTab);
                     return reload();
                   },
                   .needsPanes = true});
  addCommonKeys(table,
                commonKeys{.reload = [this] { return reload(); },
                           .rebuild = [this] { return rebuildAndLeave(folder, scripts, failed); },
                           .help = showHelp,
                           .reloadWhat = "check everything again"});
  return table;
}

term::Cmd repairModel::onMouse(const term::MouseMsg& mouse) {
  // An overlay covers the page; the mouse does not reach under it.
  if (overlayOpen(overlays())) return {};
  return followPageMouse(
      pageMouseAt(frame(), width, height, mouse), tab, [this](int next) { return toTab(next); },
      [this](motion m) { return move(m); });
}

term::Cmd repairModel::toTab(int next) {
  // The scroll goes back to the top only when the tab actually changes.
  if (next != tab) {
    tab = next;
    scroll.top();
  }
  return {};
}

term::Cmd repairModel::move(motion m) {
  const int page = pageBodyLines(height) - 1;
  if (tab != cleanupTab) {
    scroll.move(m, page);
    return {};
  }
  // On the cleanup tab the motions move the chosen session, not the scroll.
  moveCursor(sessAt, static_cast<int>(sessions.size()), m, page);
  // The rows start below a blank line and the column names; the cursor
  // stays off the panel's last three lines.
  const int v = std::max(pageBodyLines(height) - 2, 3);
  if (scroll.at + v - 3 < sessAt) scroll.at = sessAt - v + 3;
  scroll.at = std::max(std::min(sessAt - 2, scroll.at), 0);
  return {};
}

term::Cmd repairModel::tickChosen() {
  const int count = static_cast<int>(sessions.size());
  // Does nothing off the cleanup tab or when there are no sessions to choose from.
  if (tab != cleanupTab || count == 0) return {};
  clampCursor(sessAt, count);
  const sessionRow& s = sessions[static_cast<std::size_t>(sessAt)];
  // Protected or attached sessions are never ticked; the note explains why instead.
  if (s.isProtected || s.attached) {
    killNote = s.name + " is attached or is this project's session; it is not touched";
  } else if (ticked[s.name]) {
    ticked.erase(s.name);
  } else {
    ticked[s.name] = true;
  }
  return {};
}

// Closes the ticked sessions that are neither this project's nor in use,
// one after another, waiting for each. A session that would not close stays
// ticked, so "x" tries it again; every other tick is dropped.
term::Cmd repairModel::closeTicked() {
  int closed = 0;
  std::vector<std::string> failures;
  std::map<std::string, bool> stillTicked;
  for (const sessionRow& s : sessions) {
    auto t = ticked.find(s.name);
    // The protection and attachment checks run again here, since the list may have changed between
    // ticking and confirming.
    if (t == ticked.end() || !t->second || s.isProtected || s.attached) continue;
    if (auto killed = killSession(s.name, tuiosWait); !killed) {
      failures.push_back(killed.error());
      stillTicked[s.name] = true;
    } else {
      ++closed;
    }
  }
  // Only the sessions that would not close keep their ticks, and ticks for sessions no longer
  // listed are dropped.
  ticked = std::move(stillTicked);
  killNote = fmt::format("{} session(s) closed", closed);
  // A single failure is reported as it is. Several are folded into the first one's message with a
  // count of the rest.
  if (failures.size() == 1) {
    failed.fail("close", failures.front());
  } else if (!failures.empty()) {
    failed.fail("close", fmt::format("{} (and {} more that would not close)", failures.front(),
                                     failures.size() - 1));
  }
  // Reloads so the cleanup tab lists the sessions as they are after the kills.
  return reload();
}

}  // namespace tui
