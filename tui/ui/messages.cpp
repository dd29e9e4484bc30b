#include "tui/ui/messages.hpp"

namespace tui {

term::Cmd tickEvery(std::chrono::milliseconds d) {
  return term::tick(
      d, [](std::chrono::system_clock::time_point t) -> term::Msg { return tickMsg{t}; });
}

term::Cmd windowSizeRequest() {
  return term::windowSize();
}

}  // namespace tui
