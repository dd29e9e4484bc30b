/*
 * Starts the rebuild script and gives back a command that waits up to a second for it to end, so a
 * failure reaches the screen as a message its failure notice can show.
 */
#include "tui/ui/rebuildkey.hpp"

#include <chrono>
#include <future>

#include "tui/local/rebuild.hpp"

namespace tui {

bool rebuildFailed(const term::Msg& msg, failureNotice& failed) {
  const auto* rebuild = msg.as<rebuildFailedMsg>();
  if (!rebuild) return false;
  failed.fail("rebuild", rebuild->err);
  return true;
}

term::Cmd rebuildAndLeave(const std::string& folder, const std::string& scripts,
                          failureNotice& failed) {
  auto started = startRebuild(folder, scripts);
  if (!started) {
    failed.fail("rebuild", started.error());
    return {};
  }
  return [ended = started->ended]() -> term::Msg {
    // A script still running after a second counts as going well and the screen quits; only an end
    // result that tests true within that second becomes a rebuildFailedMsg.
    if (ended.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
      if (const auto& end = ended.get()) return rebuildFailedMsg{rebuildFailure(*end)};
    }
    return term::QuitMsg{};
  };
}

}  // namespace tui
