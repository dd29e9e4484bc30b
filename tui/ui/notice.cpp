/*
 * Keeps one failure notice: fail replaces whatever was shown, while succeeded and seen clear it.
 * line and lines draw it in the Error colour.
 */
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
  // Only the action that failed clears it, so another action's success leaves an unrelated failure
  // showing.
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

std::string failureNotice::lines(int width) const {
  const std::string all = "error: " + base::oneLine(text);
  std::vector<std::string> wrapped = wrap(all, width);
  // The first wrapped line is painted whole. The rest are joined with spaces into one second line
  // cut to the width.
  if (wrapped.size() <= 1) return line(width);
  std::string rest;
  for (std::size_t i = 1; i < wrapped.size(); ++i) rest += (i > 1 ? " " : "") + wrapped[i];
  return paint(active.Error, wrapped[0]) + "\n" + fit(paint(active.Error, rest), width);
}

}  // namespace tui
