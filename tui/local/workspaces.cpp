/*
 * Sends each workspace operation to its TUIOS or tmux form, choosing by the environment each time
 * it is called rather than once at start-up. Pane operations first locate this pane with
 * currentWorkspace and fail with the outsideManagers message when neither manager is detected.
 * Layout and session operations need no pane, so they go to TUIOS whenever tmux is not detected.
 */
#include "tui/local/workspaces.hpp"

#include "tui/base/paths.hpp"
#include "tui/base/text.hpp"
#include "tui/local/tmuxpane.hpp"
#include "tui/local/toolpane.hpp"

namespace tui {

namespace {

// True only when both variables are non-empty; one of the pair alone does not count, so a half-set
// TUIOS environment falls through to the tmux check.
bool bothSet(const char* first, const char* second) {
  return !base::env(first).empty() && !base::env(second).empty();
}

// Every pane operation fails with this same fixed text when no manager is detected.
std::unexpected<std::string> outside() {
  return std::unexpected(std::string(outsideManagers));
}

}  // namespace

std::string_view managerName(paneManager manager) {
  return manager == paneManager::tmux ? "tmux" : "TUIOS";
}

paneManager runningManager() {
  // TUIOS is checked first, so with both pairs of variables set the program is treated as running
  // under TUIOS.
  if (bothSet("TUIOS_SESSION", "TUIOS_PANE_ID")) return paneManager::tuios;
  if (bothSet("TMUX", "TMUX_PANE")) return paneManager::tmux;
  return paneManager::none;
}

std::expected<paneWhere, std::string> currentWorkspace() {
  switch (runningManager()) {
    case paneManager::tuios:
      // Both variables are known to be non-empty here, because runningManager has just checked
      // them.
      return tuios::currentWorkspace(base::env("TUIOS_SESSION"), base::env("TUIOS_PANE_ID"));
    case paneManager::tmux:
      return tmux::currentWorkspace(base::env("TMUX_PANE"));
    case paneManager::none:
      break;
  }
  return outside();
}

std::expected<void, std::string> openTool(const std::string& folder, std::string_view name) {
  const tool* found = toolNamed(name);
  if (!found) return std::unexpected("no tool called " + base::quote(name));
  // Under tmux too the pane is first found in its window: a pane tmux does
  // not know opens nothing.
  auto where = currentWorkspace();
  if (!where) return std::unexpected(where.error());
  if (runningManager() == paneManager::tmux) {
    return tmux::openTool(base::env("TMUX_PANE"), folder, *found);
  }
  return tuios::openTool(*where, folder, *found);
}

std::expected<void, std::string> switchWorkspace(std::string_view name) {
  auto where = currentWorkspace();
  if (!where) return std::unexpected(where.error());
  // Under tmux the located workspace is only a check that the pane exists; tmux is then addressed
  // by TMUX_PANE rather than by the window found.
  if (runningManager() == paneManager::tmux) {
    return tmux::switchWorkspace(base::env("TMUX_PANE"), name);
  }
  return tuios::switchWorkspace(*where, name);
}

// The layout and the sessions never needed a pane of their own: under neither
// manager they are TUIOS's, as they always were.

std::expected<std::vector<layoutRow>, std::string> layoutRows(const std::string& session,
                                                              std::chrono::milliseconds deadline) {
  // Under paneManager::none this still calls TUIOS, because the session is passed in and no pane
  // is needed.
  if (runningManager() == paneManager::tmux) return tmux::layoutRows(session, deadline);
  return tuios::layoutRows(session, deadline);
}

std::vector<sessionRow> listSessions(std::string_view current, std::chrono::milliseconds deadline) {
  if (runningManager() == paneManager::tmux) return tmux::listSessions(current, deadline);
  return tuios::listSessions(current, deadline);
}

std::expected<void, std::string> killSession(const std::string& name,
                                             std::chrono::milliseconds deadline) {
  if (runningManager() == paneManager::tmux) return tmux::killSession(name, deadline);
  return tuios::killSession(name, deadline);
}

std::expected<void, std::string> switchSession(const std::string& session,
                                               const std::string& rowHost,
                                               std::chrono::milliseconds deadline) {
  if (runningManager() == paneManager::tmux) return tmux::switchSession(session, rowHost, deadline);
  return tuios::switchSession(session, rowHost, deadline);
}

}  // namespace tui
