// The footer's notice of an action that failed (a merge, a review, a
// rebuild, a tool pane, a send, an assignment). It stays on every tab until
// the operator's next key or until the same action succeeds: a timer's
// reload never clears it, so a failure is never gone before it was seen.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tui {

struct failureNotice {
  std::string action;  // what failed, in the screen's own words: "merge", "tool pane", …
  std::string text;    // why, as the action reported it

  void fail(std::string_view what, std::string why);
  // `what` went through: its own earlier failure has nothing more to say.
  void succeeded(std::string_view what);
  // How `what` went: its failure shown, or its earlier one cleared. Returns
  // whether it went through.
  bool record(std::string_view what, const std::expected<void, std::string>& result);
  // A key was pressed: whatever was shown has been seen.
  void seen();
  bool shown() const { return !text.empty(); }
  // "error: " and the text in the Error colour, cut to `width` cells.
  std::string line(int width) const;
  // The same on two lines when it is wider than `width`: the second cut
  // to the width. A page draws the first over its panel's bottom border.
  std::string lines(int width) const;
};

// A command's report that the action it did for the operator failed.
struct actionFailedMsg {
  std::string action;
  std::string err;
};

}  // namespace tui
