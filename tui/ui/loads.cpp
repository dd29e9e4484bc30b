/*
 * Turns timer firings, task-list loads and window sizes into the messages screens read, and keeps
 * a spinner's state between them. A screen passes every message its update sees to follow, which
 * returns the update's own command plus at most one pending turn. reading then draws the current
 * frame beside a waiting text.
 */
#include "tui/ui/loads.hpp"

#include "tui/tasks/rows.hpp"
#include "tui/ui/messages.hpp"

namespace tui {

term::Cmd tickEvery(std::chrono::milliseconds d) {
  return term::tick(
      d, [](std::chrono::system_clock::time_point t) -> term::Msg { return tickMsg{t}; });
}

term::Msg loadRowsMsg(const orvane::Client& client, const orvane::Project& project,
                      const std::optional<blockerMemo>& last, base::Time now) {
  auto loaded = loadRows(client, project, last, now);
  if (!loaded) return errMsg{loaded.error().message};
  return rowsMsg{std::move(loaded->rows), std::move(loaded->memo)};
}

// A spinMsg clears armed, so the next waiting message schedules the following turn. While armed,
// later messages add no timer, so at most one turn is ever pending.
term::Cmd spinner::follow(const term::Msg& msg, term::Cmd next, bool waiting) {
  if (msg.is<spinMsg>()) {
    armed = false;
    ++frame;
  }
  turning = waiting;
  if (!waiting || armed) return next;
  armed = true;
  return term::batch({std::move(next),
                      term::tick(spinEvery, [](std::chrono::system_clock::time_point) -> term::Msg {
                        return spinMsg{};
                      })});
}

std::string spinner::reading(std::string_view text) const {
  static constexpr std::string_view marks[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
  if (!turning) return std::string(text);
  // The mark goes after the text's indent, so it stays in its column.
  const std::size_t indent = std::min(text.find_first_not_of(' '), text.size());
  return std::string(text.substr(0, indent)) +
         std::string(marks[static_cast<std::size_t>(frame) % std::size(marks)]) + " " +
         std::string(text.substr(indent));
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
