/*
 * Builds commands screens share: the repeating tick, the task-list load, a size request, and a
 * rebuild whose command ends the program unless the rebuild reports a failure first.
 */
#include "tui/ui/messages.hpp"

#include <expected>
#include <future>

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
                          failureNotice& failed) {
  auto started = startRebuild(folder, scripts);
  if (!started) {
    failed.fail("rebuild", started.error());
    return {};
  }
  // The command waits at most one second for the rebuild to end. A finished rebuild that reports a
  // failure becomes rebuildFailedMsg; otherwise it quits.
  return [ended = started->ended]() -> term::Msg {
    if (ended.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
      if (const auto& end = ended.get()) return rebuildFailedMsg{rebuildFailure(*end)};
    }
    return term::QuitMsg{};
  };
}

}  // namespace tui
