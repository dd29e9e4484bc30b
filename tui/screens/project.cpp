#include "tui/screens/project.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "tui/base/paths.hpp"
#include "tui/tasks/description.hpp"
#include "tui/ui/keymap.hpp"
#include "tui/ui/loads.hpp"
#include "tui/ui/page.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/rebuildkey.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"
#include "tui/ui/widgets.hpp"

namespace tui {

namespace {

constexpr auto refreshEvery = std::chrono::seconds(10);
constexpr int tabCount = static_cast<int>(projectTabs.size());

}  // namespace

projectMsg loadProject(const orvane::Client& client, const std::string& folder) {
  projectMsg out;
  auto file = readHarnessFile(folder);
  if (!file) {
    out.err = file.error();
    return out;
  }
  out.cfg = std::move(*file);

  auto named = out.cfg.find("orvane.project");
  auto project = client.ResolveProject(named == out.cfg.end() ? "" : named->second);
  if (!project) {
    out.err = project.error().message;
    return out;
  }
  out.project = std::move(*project);

  // Agents that cannot be read only leave the lists of agents empty.
  auto agents = client.Agents();
  auto all = client.Issues();
  if (!all) {
    out.err = all.error().message;
    return out;
  }
  if (agents) out.agents = std::move(*agents);

  std::vector<orvane::Issue> mine;
  for (orvane::Issue& t : *all) {
    if (t.ProjectID == out.project.ID) mine.push_back(std::move(t));
  }
  // The most recent tasks are the last ones the control plane lists; a task
  // whose cost cannot be read is left out.
  for (auto t = mine.rbegin(); t != mine.rend() && out.costs.size() < projectCostRows; ++t) {
    if (auto cost = client.CostSummary(t->ID)) {
      out.costs.push_back({t->Identifier, t->Status, cost->CostCents, cost->RunCount});
    }
  }
  // Kept for the settings tab's verify command, which then asks for nothing.
  out.tasks = std::move(mine);

  if (auto dash = client.DashboardSummary()) out.dash = std::move(*dash);
  out.git = readGitState(folder);
  if (auto wts = readWorktrees(client, out.project.ID, projectWorktreeLimit)) {
    out.wts = std::move(*wts);
  }
  return out;
}

bool onThisMachine(std::string_view rowHost, std::string_view hostName) {
  std::string_view label = hostName.substr(0, hostName.find('.'));
  return rowHost == hostName || rowHost == label;
}

projectModel::projectModel(orvane::Client c, std::string f)
    : client(std::move(c)), folder(std::move(f)), scripts(base::exeDir()) {}

std::unique_ptr<term::Model> newProjectModel(orvane::Client client, std::string folder) {
  return std::make_unique<projectModel>(std::move(client), std::move(folder));
}

term::Cmd projectModel::init() {
  return term::batch({loads.start(load()), tickEvery(refreshEvery), windowSizeRequest()});
}

term::Cmd projectModel::load() const {
  return [client = client, folder = folder]() -> term::Msg { return loadProject(client, folder); };
}

std::string projectModel::verifyCommand() const {
  if (tasks) {
    for (const orvane::Issue& t : *tasks) {
      if (t.ProjectID != project.ID) continue;
      if (std::string check = verifyFromDescription(t.Description); !check.empty()) {
        return check + "   (from " + t.Identifier + ")";
      }
    }
  }
  if (hasVerifyScript(folder)) return ".harness/verify.sh";
  return "none agreed: this would pass on an agent's word";
}

term::Cmd projectModel::update(const term::Msg& msg) {
  term::Cmd next = handle(msg);  // first: it decides whether the screen waits
  return spin.follow(msg, std::move(next), waiting());
}

bool projectModel::waiting() const {
  return loads.running > 0;
}

term::Cmd projectModel::handle(const term::Msg& msg) {
  if (resized(msg, width, height)) return {};
  if (rebuildFailed(msg, failed)) return {};
  if (auto* loaded = msg.as<projectMsg>()) {
    loads.done();
    onLoaded(*loaded);
    return {};
  }
  if (msg.is<tickMsg>()) {
    // Whatever overlay is open; a load still out makes this tick only re-arm.
    return term::batch({loads.onTick(load()), tickEvery(refreshEvery)});
  }
  if (auto* key = msg.as<term::KeyMsg>()) {
    failed.seen();
    // A paste is text, and this screen takes none; pasted letters never act as keys.
    if (key->paste) return {};
    return onKey(key->key);
  }
  if (auto* mouse = msg.as<term::MouseMsg>()) return onMouse(*mouse);
  return {};
}

void projectModel::onLoaded(const projectMsg& loaded) {
  regs = readRegistry();
  clampCursor(regAt, static_cast<int>(regs.size()));
  // A failed load keeps what the last good one read, and when it read it:
  // a control plane that failed once never blanks the figures.
  if (loaded.err) {
    err = loaded.err;
    return;
  }
  dash = loaded.dash;
  project = loaded.project;
  cfg = loaded.cfg;
  agents = loaded.agents;
  costs = loaded.costs;
  git = loaded.git;
  wts = loaded.wts;
  tasks = loaded.tasks;
  err.reset();
  readAt = std::chrono::system_clock::now();
}

term::Cmd projectModel::onKey(const std::string& k) {
  if (auto taken = overlayKey(overlays(), k)) return *taken;
  return pressKey(keys(), k).value_or(term::Cmd{});
}

std::vector<overlay> projectModel::overlays() {
  return {
      toolMenuEntry(toolMenuOpen, toolAt, folder, failed, width, height),
      {.open = confirmSwitch,
       .key =
           [this](const std::string& k) {
             confirmAnswer answer = confirmKey(k);
             if (answer == confirmAnswer::ignored) return term::Cmd{};
             confirmSwitch = false;
             if (answer == confirmAnswer::yes) switchToChosen();
             return term::Cmd{};
           },
       .draw = [this] { return confirmView(); }},
      helpOverlayEntry(showHelp, helpScroll, [this] { return helpView(); }),
  };
}

keyTable projectModel::keys() {
  keyTable table{
      tabStripBinding(tab, tabCount, false, [this](int next) { return toTab(next); }),
  };
  addMotions(
      table, "scroll; on the projects tab, the chosen project",
      [this](motion m) { return move(m); }, true);
  table.push_back(
      {.keys = {"enter"},
       .what = runningManager() == paneManager::tmux
                   ? "on the projects tab: move your tmux client to that project's session"
                   : "on the projects tab: move your TUIOS client to that project's session",
       .act = [this](std::string_view) -> term::Cmd {
         if (tab != projectTab::projects) return {};
         regs = readRegistry();
         if (regAt >= 0 && regAt < static_cast<int>(regs.size())) confirmSwitch = true;
         return {};
       },
       .needsPanes = true});
  table.push_back(toolMenuBinding(toolMenuOpen));
  table.push_back(lazygitBinding(folder, failed));
  addCommonKeys(table,
                commonKeys{.reload = [this] { return loads.start(load()); },
                           .rebuild = [this] { return rebuildAndLeave(folder, scripts, failed); },
                           .help = showHelp});
  return table;
}

term::Cmd projectModel::onMouse(const term::MouseMsg& mouse) {
  // An overlay covers the page; the mouse does not reach under it.
  if (overlayOpen(overlays())) return {};
  return followPageMouse(
      pageMouseAt(frame(), width, height, mouse), tab, [this](int next) { return toTab(next); },
      [this](motion m) { return move(m); });
}

term::Cmd projectModel::toTab(int next) {
  if (next != tab) {
    tab = next;
    scroll.top();
  }
  return {};
}

// The offset stays inside what the active tab shows now, so a key past
// either end is undone by the next key the other way.
term::Cmd projectModel::move(motion m) {
  const int page = shownLines() - 1;
  if (tab == projectTab::projects) moveCursor(regAt, static_cast<int>(regs.size()), m, page);
  scroll.move(m, page);
  scroll.clampTo(static_cast<int>(bodyLines().size()), shownLines());
  return {};
}

void projectModel::switchToChosen() {
  if (regAt < 0 || regAt >= static_cast<int>(regs.size())) return;
  const registryRow& row = regs[static_cast<std::size_t>(regAt)];
  // The machine is judged as the projects tab marks it.
  failed.record("switch",
                switchSession(row.session, switchHost(row.host, hostName()), switchDeadline));
}

}  // namespace tui
