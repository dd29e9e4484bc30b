#include "tui/ui/messages.hpp"

#include "tui/local/rebuild.hpp"

namespace tui {

term::Cmd tickEvery(std::chrono::milliseconds d) {
  return term::tick(
      d, [](std::chrono::system_clock::time_point t) -> term::Msg { return tickMsg{t}; });
}

term::Msg loadRowsMsg(const orvane::Client& client, const orvane::Project& project) {
  auto rows = loadRows(client, project);
  if (!rows) return errMsg{rows.error().message};
  return rowsMsg{std::move(*rows)};
}

term::Cmd windowSizeRequest() {
  return term::windowSize();
}

term::Cmd rebuildAndLeave(const std::string& folder, const std::string& scripts,
                          std::optional<std::string>& err) {
  if (auto started = startRebuild(folder, scripts); !started) {
    err = started.error();
    return {};
  }
  return term::quit();
}

}  // namespace tui
