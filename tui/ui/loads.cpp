#include "tui/ui/loads.hpp"

#include "tui/tasks/rows.hpp"
#include "tui/ui/messages.hpp"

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

bool resized(const term::Msg& msg, int& width, int& height) {
  const auto* size = msg.as<term::WindowSizeMsg>();
  if (!size) return false;
  width = size->width;
  height = size->height;
  return true;
}

}  // namespace tui
