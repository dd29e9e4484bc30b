#include "tui/local/workspaces.hpp"

#include "tui/base/paths.hpp"
#include "tui/base/text.hpp"
#include "tui/local/tmuxpane.hpp"
#include "tui/local/toolpane.hpp"

namespace tui {

namespace {

bool bothSet(const char* first, const char* second) {
  return !base::env(first).empty() && !base::env(second).empty();
}

std::unexpected<std::string> outside() {
  return std::unexpected(std::string(outsideManagers));
}

}  // namespace

paneManager runningManager() {
  if (bothSet("TUIOS_SESSION", "TUIOS_PANE_ID")) return paneManager::tuios;
  if (bothSet("TMUX", "TMUX_PANE")) return paneManager::tmux;
  return paneManager::none;
}

std::expected<paneWhere, std::string> currentWorkspace() {
  switch (runningManager()) {
    case paneManager::tuios:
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
  if (runningManager() == paneManager::tmux) {
    return tmux::switchWorkspace(base::env("TMUX_PANE"), name);
  }
  return tuios::switchWorkspace(*where, name);
}

std::expected<std::vector<layoutRow>, std::string> layoutRows(const std::string& session,
                                                              std::chrono::milliseconds deadline) {
  switch (runningManager()) {
    case paneManager::tuios:
      return tuios::layoutRows(session, deadline);
    case paneManager::tmux:
      return tmux::layoutRows(session, deadline);
    case paneManager::none:
      break;
  }
  return outside();
}

std::vector<sessionRow> listSessions(std::string_view current, std::chrono::milliseconds deadline) {
  switch (runningManager()) {
    case paneManager::tuios:
      return tuios::listSessions(current, deadline);
    case paneManager::tmux:
      return tmux::listSessions(current, deadline);
    case paneManager::none:
      break;
  }
  return {};
}

std::expected<void, std::string> killSession(const std::string& name,
                                             std::chrono::milliseconds deadline) {
  switch (runningManager()) {
    case paneManager::tuios:
      return tuios::killSession(name, deadline);
    case paneManager::tmux:
      return tmux::killSession(name, deadline);
    case paneManager::none:
      break;
  }
  return outside();
}

std::expected<void, std::string> switchSession(const std::string& session,
                                               const std::string& rowHost,
                                               std::chrono::milliseconds deadline) {
  switch (runningManager()) {
    case paneManager::tuios:
      return tuios::switchSession(session, rowHost, deadline);
    case paneManager::tmux:
      return tmux::switchSession(session, rowHost, deadline);
    case paneManager::none:
      break;
  }
  return outside();
}

}  // namespace tui
