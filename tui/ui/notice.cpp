#include "tui/ui/notice.hpp"

#include <utility>

#include "tui/base/clean.hpp"
#include "tui/ui/panel.hpp"
#include "tui/ui/textfit.hpp"
#include "tui/ui/theme.hpp"

namespace tui {

void failureNotice::fail(std::string_view what, std::string why) {
  action = what;
  text = std::move(why);
}

void failureNotice::succeeded(std::string_view what) {
  if (action == what) seen();
}

bool failureNotice::record(std::string_view what, const std::expected<void, std::string>& result) {
  if (!result) {
    fail(what, result.error());
    return false;
  }
  succeeded(what);
  return true;
}

void failureNotice::seen() {
  action.clear();
  text.clear();
}

std::string failureNotice::line(int width) const {
  // The reason may quote a file, a script or a server: one clean line.
  return fit(paint(active.Error, "error: " + base::oneLine(text)), width);
}

}  // namespace tui
